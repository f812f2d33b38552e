#include "moderatorfile.h"
#include "testfiles.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using ModeratorFile::Lists;
using Names = QList<QByteArray>;

Q_DECLARE_METATYPE(Lists)

static void compareLists(const Lists &actual, const Lists &expected)
{
    QCOMPARE(actual.admins, expected.admins);
    QCOMPARE(actual.fullMods, expected.fullMods);
    QCOMPARE(actual.halfMods, expected.halfMods);
}

class tst_ModeratorFile : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void read_data();
    void read();
    void readAppends();
    void writeKeepsBackupAndLineEndings();
    void missingFileReadsEmpty();
    void unreadableFileIsNeverReplaced();
    void nameWithLineBreakIsRefused();
};

void tst_ModeratorFile::layout_data()
{
    QTest::addColumn<Lists>("lists");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("two-admins-one-mod")
        << Lists{{"A1", "A2"}, {"M1"}, {}}
        << QByteArray("[ADMINS]\r\n\r\nA1\r\nA2\r\n\r\n\r\n[FULL_MODS]\r\n\r\nM1\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n");
    QTest::newRow("all-empty")
        << Lists{}
        << QByteArray("[ADMINS]\r\n\r\n\r\n\r\n[FULL_MODS]\r\n\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n");
    QTest::newRow("names-kept-as-they-are")
        << Lists{{" Spaced Name "}, {"Jos\xC3\xA9"}, {"Ren\xE9"}}
        << QByteArray("[ADMINS]\r\n\r\n Spaced Name \r\n\r\n\r\n[FULL_MODS]\r\n\r\nJos\xC3\xA9\r\n\r\n\r\n"
                      "[HALF_MODS]\r\n\r\nRen\xE9\r\n\r\n");
}

void tst_ModeratorFile::layout()
{
    QFETCH(Lists, lists);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(ModeratorFile::write(path, lists));
    QCOMPARE(readFile(path), expected);

    Lists back;
    QVERIFY(ModeratorFile::read(path, &back));
    compareLists(back, lists);
}

void tst_ModeratorFile::read_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<Lists>("expected");

    QTest::newRow("hand-written-lower-case-headers")
        << QByteArray("; moderators\n[admins]\nA1\n\n[full_mods]\nM1\nM2\n[half_mods]\nH1\n")
        << Lists{{"A1"}, {"M1", "M2"}, {"H1"}};
    QTest::newRow("another-section-between")
        << QByteArray("[ADMINS]\r\nA1\r\n[OWNERS]\r\nO1\r\n[FULL_MODS]\r\nM1\r\n")
        << Lists{{"A1"}, {"M1"}, {}};
    QTest::newRow("section-given-twice")
        << QByteArray("[ADMINS]\r\nA1\r\n[FULL_MODS]\r\nM1\r\n[Admins]\r\nA2\r\n")
        << Lists{{"A1", "A2"}, {"M1"}, {}};
    QTest::newRow("bracket-name-ends-its-list")
        << QByteArray("[ADMINS]\r\nA1\r\n[GV]Tagged\r\nA2\r\n[HALF_MODS]\r\nH1\r\n")
        << Lists{{"A1"}, {}, {"H1"}};
}

void tst_ModeratorFile::read()
{
    QFETCH(QByteArray, fileText);
    QFETCH(Lists, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(writeFile(path, fileText));
    Lists lists;
    QVERIFY(ModeratorFile::read(path, &lists));
    compareLists(lists, expected);
}

void tst_ModeratorFile::readAppends()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QByteArray text = "[ADMINS]\r\n";
    for (int i = 0; i < 1200; ++i)
        text += "Admin" + QByteArray::number(i) + "\r\n";
    QVERIFY(writeFile(path, text));

    Lists lists{{"Already"}, {}, {}};
    QVERIFY(ModeratorFile::read(path, &lists));
    QCOMPARE(lists.admins.size(), 1001);
    QCOMPARE(lists.admins.first(), QByteArray("Already"));
    QCOMPARE(lists.admins.last(), QByteArray("Admin999"));
}

void tst_ModeratorFile::writeKeepsBackupAndLineEndings()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    const QByteArray old = "# hand-written\n[ADMINS]\nA1\n";
    QVERIFY(writeFile(path, old));
    QVERIFY(ModeratorFile::write(path, Lists{{"A1"}, {}, {"H1"}}));
    QCOMPARE(readFile(path), QByteArray("[ADMINS]\n\nA1\n\n\n[FULL_MODS]\n\n\n\n[HALF_MODS]\n\nH1\n\n"));
    QCOMPARE(readFile(path + ".bak"), old);
}

void tst_ModeratorFile::missingFileReadsEmpty()
{
    QTemporaryDir dir;
    Lists lists;
    QVERIFY(ModeratorFile::read(dir.filePath("Moderators.cfg"), &lists));
    compareLists(lists, Lists{});
}

void tst_ModeratorFile::unreadableFileIsNeverReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(QDir(dir.path()).mkdir("Moderators.cfg"));
    Lists lists;
    QVERIFY(!ModeratorFile::read(path, &lists));
    QVERIFY(!ModeratorFile::write(path, lists));
    QVERIFY(QFileInfo(path).isDir());
}

void tst_ModeratorFile::nameWithLineBreakIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    const QByteArray old = "[ADMINS]\r\nA1\r\n";
    QVERIFY(writeFile(path, old));
    QVERIFY(!ModeratorFile::write(path, Lists{{"A1"}, {"M1\r\n[ADMINS]\r\nIntruder"}, {}}));
    QCOMPARE(readFile(path), old);
}

QTEST_GUILESS_MAIN(tst_ModeratorFile)
#include "tst_moderatorfile.moc"
