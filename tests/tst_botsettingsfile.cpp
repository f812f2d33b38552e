#include "botsettingsfile.h"
#include "testfiles.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace BotSettingsFile;

class tst_BotSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void keyTable();
    void flags_data();
    void flags();
    void cleanForm_data();
    void cleanForm();
    void missingFileIsCleanAndNotCreated();
    void cleanedText_data();
    void cleanedText();
    void cleanINIKeepsBackup();
    void cleanINIOnUnreadableFile();
};

void tst_BotSettingsFile::keyTable()
{
    QSet<QByteArray> names;
    for (const Key &key : Keys)
        names.insert(key.name);
    QCOMPARE(names.size(), 23);
}

void tst_BotSettingsFile::flags_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("on");

    QTest::newRow("one") << QByteArray("1") << true;
    QTest::newRow("one-as-decimal") << QByteArray("1.0") << true;
    QTest::newRow("zero") << QByteArray("0") << false;
    QTest::newRow("two") << QByteArray("2") << false;
    QTest::newRow("minus-one") << QByteArray("-1") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("not-a-number") << QByteArray("yes") << false;
    QTest::newRow("number-then-text") << QByteArray("1abc") << false;
}

void tst_BotSettingsFile::flags()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, on);
    QCOMPARE(isFlagOn(value), on);
}

void tst_BotSettingsFile::cleanForm_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<bool>("clean");

    QTest::newRow("empty-file") << QByteArray() << true;
    QTest::newRow("no-hash-anywhere-even-without-section") << QByteArray("A=1\r\nodd line\r\n") << true;
    QTest::newRow("comment-without-blanked-equals") << QByteArray("[Config]\r\n# comment\r\nA = 1\r\n") << false;
    QTest::newRow("channel-without-blanks") << QByteArray("[Config]\r\nircAdminChannel=#admins\r\n") << false;
    QTest::newRow("channel-in-clean-form") << QByteArray("[Config]\r\nircAdminChannel = #admins\r\n") << true;
    QTest::newRow("comment-holding-blanked-equals") << QByteArray("# a = b\r\n") << true;
    QTest::newRow("tab-is-not-a-blank-here") << QByteArray("A\t=\t#x\r\n") << false;
    QTest::newRow("lf-file-unclean") << QByteArray("A = 1\n#c\n") << false;
}

void tst_BotSettingsFile::cleanForm()
{
    QFETCH(QByteArray, fileText);
    QFETCH(bool, clean);

    QCOMPARE(isCleanText(fileText), clean);
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(writeFile(path, fileText));
    QCOMPARE(IsClean(path), clean);
}

void tst_BotSettingsFile::missingFileIsCleanAndNotCreated()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(IsClean(path));
    QVERIFY(!QFileInfo::exists(path));
}

void tst_BotSettingsFile::cleanedText_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("hand-edited-fixture") << readFile(GV_TEST_DATA "/hand-edited.cfg") << readFile(GV_TEST_DATA "/hand-edited.ref");
    QTest::newRow("clean-output-is-stable") << readFile(GV_TEST_DATA "/hand-edited.ref") << readFile(GV_TEST_DATA "/hand-edited.ref");
    QTest::newRow("nothing-survives") << QByteArray("# only comments\r\n") << QByteArray("[Config]\r\n\r\n");
    QTest::newRow("lf-file-keeps-lf") << QByteArray("#c\nA = 1\nB=2\n") << QByteArray("[Config]\nA = 1\n\n");
    QTest::newRow("byte-order-mark-stays-first") << QByteArray("\xEF\xBB\xBF" "A = 1\r\n#c\r\n") << QByteArray("\xEF\xBB\xBF[Config]\r\nA = 1\r\n\r\n");
}

void tst_BotSettingsFile::cleanedText()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QVERIFY(!before.isEmpty());
    QCOMPARE(BotSettingsFile::cleanedText(before), after);
    QVERIFY(isCleanText(after));
}

void tst_BotSettingsFile::cleanINIKeepsBackup()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    const QByteArray original = readFile(GV_TEST_DATA "/hand-edited.cfg");
    QVERIFY(writeFile(path, original));
    QVERIFY(writeFile(path + ".bak", "an older backup"));

    QVERIFY(CleanINI(path));
    QCOMPARE(readFile(path), readFile(GV_TEST_DATA "/hand-edited.ref"));
    QCOMPARE(readFile(path + ".bak"), original);
}

void tst_BotSettingsFile::cleanINIOnUnreadableFile()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("galvor.cfg"));
    const FileResult result = CleanINI(dir.filePath("galvor.cfg"));
    QVERIFY(!result.ok);
    QVERIFY(!QFileInfo::exists(dir.filePath("galvor.cfg.bak")));
}

QTEST_GUILESS_MAIN(tst_BotSettingsFile)
#include "tst_botsettingsfile.moc"
