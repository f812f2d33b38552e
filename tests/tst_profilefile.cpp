#include "genlib.h"
#include "testfiles.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace GenLib;

class tst_ProfileFile : public QObject
{
    Q_OBJECT

private slots:
    void readINI_data();
    void readINI();
    void readINIMissingFile();
    void writeINI_data();
    void writeINI();
    void writeINIThenRead();
    void writeINICreatesMissingFile();
    void unchangedWriteDoesNotRewrite();
    void unsafeInputIsRefused_data();
    void unsafeInputIsRefused();
    void unreadableFileIsNeverReplaced();
    void failedSaveIsReported();
    void groupMatchesSingleWrites_data();
    void groupMatchesSingleWrites();
    void failedGroupLeavesFileAsItWas();
    void stripNull();
};

static QByteArray longValueFile(const QByteArray &value)
{
    return "[Config]\r\nBotName = " + value + "\r\n";
}

void tst_ProfileFile::readINI_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("clean-form") << QByteArray("[Config]\r\nBotName = Abc\r\n") << QByteArray("BotName") << QByteArray("Abc");
    QTest::newRow("no-blanks") << QByteArray("[Config]\r\nBotName=Abc\r\n") << QByteArray("BotName") << QByteArray("Abc");
    QTest::newRow("blanks-and-tabs-trimmed") << QByteArray("[Config]\r\n\t BotName \t=  \tAbc d \t \r\n") << QByteArray("BotName") << QByteArray("Abc d");
    QTest::newRow("only-blanks") << QByteArray("[Config]\r\nBotName =    \r\n") << QByteArray("BotName") << QByteArray("");
    QTest::newRow("empty-value") << QByteArray("[Config]\r\nBotName =\r\n") << QByteArray("BotName") << QByteArray("");
    QTest::newRow("missing-key") << QByteArray("[Config]\r\nOther = 1\r\n") << QByteArray("BotName") << QByteArray("");
    QTest::newRow("missing-section") << QByteArray("[Other]\r\nBotName = x\r\n") << QByteArray("BotName") << QByteArray("");
    QTest::newRow("key-before-any-header") << QByteArray("BotName = x\r\n[Config]\r\n") << QByteArray("BotName") << QByteArray("");
    QTest::newRow("names-ignore-ascii-case") << QByteArray("[CONFIG]\r\nbotname = x\r\n") << QByteArray("BotName") << QByteArray("x");
    QTest::newRow("whole-key-names-only") << QByteArray("[Config]\r\nBotNameX = x\r\nBot = y\r\n") << QByteArray("BotName") << QByteArray("");
    QTest::newRow("whole-section-names-only") << QByteArray("[Config2]\r\nBotName = x\r\n") << QByteArray("BotName") << QByteArray("");
    QTest::newRow("header-indented-name-trimmed") << QByteArray("  [ Config ] trailing\r\nBotName = x\r\n") << QByteArray("BotName") << QByteArray("x");
    QTest::newRow("header-without-bracket") << QByteArray("[Config\r\nBotName = x\r\n") << QByteArray("BotName") << QByteArray("x");
    QTest::newRow("first-key-wins") << QByteArray("[Config]\r\nBotName = one\r\nBotName = two\r\n") << QByteArray("BotName") << QByteArray("one");
    QTest::newRow("first-block-only") << QByteArray("[Config]\r\nA = 1\r\n[Other]\r\n[Config]\r\nBotName = x\r\n") << QByteArray("BotName") << QByteArray("");
    QTest::newRow("hash-is-plain-text") << QByteArray("[Config]\r\nircAdminChannel = #admins\r\n") << QByteArray("ircAdminChannel") << QByteArray("#admins");
    QTest::newRow("semicolon-is-plain-text") << QByteArray("[Config]\r\nBotName = a ; b\r\n") << QByteArray("BotName") << QByteArray("a ; b");
    QTest::newRow("double-quotes-removed") << QByteArray("[Config]\r\nBotName = \"x\" \r\n") << QByteArray("BotName") << QByteArray("x");
    QTest::newRow("single-quotes-removed") << QByteArray("[Config]\r\nBotName = ' x '\r\n") << QByteArray("BotName") << QByteArray("x");
    QTest::newRow("one-pair-only") << QByteArray("[Config]\r\nBotName = \"\"x\"\"\r\n") << QByteArray("BotName") << QByteArray("\"x\"");
    QTest::newRow("mismatched-quotes-kept") << QByteArray("[Config]\r\nBotName = \"x'\r\n") << QByteArray("BotName") << QByteArray("\"x'");
    QTest::newRow("lone-quote-kept") << QByteArray("[Config]\r\nBotName = \"\r\n") << QByteArray("BotName") << QByteArray("\"");
    QTest::newRow("vertical-tab-is-a-blank") << QByteArray("\v[\vConfig\v]\r\n\vBotName\v=\vx\v\r\n") << QByteArray("BotName") << QByteArray("x");
    QTest::newRow("split-at-first-equals") << QByteArray("[Config]\r\nBotName = a = b\r\n") << QByteArray("BotName") << QByteArray("a = b");
    QTest::newRow("lf-endings") << QByteArray("[Config]\nA = 1\nBotName = x\n") << QByteArray("BotName") << QByteArray("x");
    QTest::newRow("lone-cr-endings") << QByteArray("[Config]\rA = 1\rBotName = x\r") << QByteArray("BotName") << QByteArray("x");
    QTest::newRow("last-line-unterminated") << QByteArray("[Config]\r\nBotName = x") << QByteArray("BotName") << QByteArray("x");
    QTest::newRow("byte-order-mark-skipped") << QByteArray("\xEF\xBB\xBF[Config]\r\nBotName = x\r\n") << QByteArray("BotName") << QByteArray("x");
    QTest::newRow("bytes-beyond-ascii-kept") << QByteArray("[Config]\r\nBotName = Caf\xC3\xA9 \xE9\r\n") << QByteArray("BotName") << QByteArray("Caf\xC3\xA9 \xE9");
    QTest::newRow("nul-cuts-value") << raw("[Config]\r\nBotName = ab\0cd\r\n") << QByteArray("BotName") << QByteArray("ab");
    QTest::newRow("value-253-kept") << longValueFile(QByteArray(253, 'x')) << QByteArray("BotName") << QByteArray(253, 'x');
    QTest::newRow("value-254-kept") << longValueFile(QByteArray(254, 'x')) << QByteArray("BotName") << QByteArray(254, 'x');
    QTest::newRow("value-255-cut-to-254") << longValueFile(QByteArray(255, 'x')) << QByteArray("BotName") << QByteArray(254, 'x');
    QTest::newRow("cut-then-trimmed") << longValueFile(QByteArray(253, 'x') + "  y") << QByteArray("BotName") << QByteArray(253, 'x');
}

void tst_ProfileFile::readINI()
{
    QFETCH(QByteArray, fileText);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(writeFile(path, fileText));
    QCOMPARE(ReadINI("Config", key, path, ""), expected);
    QCOMPARE(readFile(path), fileText);
}

void tst_ProfileFile::readINIMissingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QCOMPARE(ReadINI("Config", "BotName", path), QByteArray());
    QCOMPARE(ReadINI("Config", "BotName", path, "fallback"), QByteArray("fallback"));
    QVERIFY(!QFileInfo::exists(path));
}

void tst_ProfileFile::writeINI_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("replace-keeps-spelling-and-separator")
        << QByteArray("# head\r\n[Config]\r\n  botname\t=  old  \r\nNext = 1\r\n") << QByteArray("BotName") << QByteArray("new")
        << QByteArray("# head\r\n[Config]\r\n  botname\t=  new\r\nNext = 1\r\n");
    QTest::newRow("replace-keeps-line-ending")
        << QByteArray("[Config]\r\nA = 1\nBotName = old\rB = 2") << QByteArray("BotName") << QByteArray("new")
        << QByteArray("[Config]\r\nA = 1\nBotName = new\rB = 2");
    QTest::newRow("replace-unterminated-last-line")
        << QByteArray("[Config]\r\nBotName = old") << QByteArray("BotName") << QByteArray("new")
        << QByteArray("[Config]\r\nBotName = new");
    QTest::newRow("replace-empty-value")
        << QByteArray("[Config]\r\nBotName = \r\n") << QByteArray("BotName") << QByteArray("x")
        << QByteArray("[Config]\r\nBotName = x\r\n");
    QTest::newRow("trimmed-clean-form-gets-its-blank-back")
        << QByteArray("[Config]\r\nircAdminChannel =\r\n") << QByteArray("ircAdminChannel") << QByteArray("#admins")
        << QByteArray("[Config]\r\nircAdminChannel = #admins\r\n");
    QTest::newRow("no-blanks-form-kept")
        << QByteArray("[Config]\r\nircAdminChannel=\r\n") << QByteArray("ircAdminChannel") << QByteArray("#admins")
        << QByteArray("[Config]\r\nircAdminChannel=#admins\r\n");
    QTest::newRow("write-empty-value")
        << QByteArray("[Config]\r\nBotName = old\r\n") << QByteArray("BotName") << QByteArray("")
        << QByteArray("[Config]\r\nBotName = \r\n");
    QTest::newRow("value-written-untrimmed")
        << QByteArray("[Config]\r\nBotName = old\r\n") << QByteArray("BotName") << QByteArray(" a b ")
        << QByteArray("[Config]\r\nBotName =  a b \r\n");
    QTest::newRow("only-first-occurrence-changes")
        << QByteArray("[Config]\r\nBotName = one\r\nBotName = two\r\n") << QByteArray("BotName") << QByteArray("new")
        << QByteArray("[Config]\r\nBotName = new\r\nBotName = two\r\n");
    QTest::newRow("insert-after-last-key-line")
        << QByteArray("[Config]\r\nA = 1\r\n\r\n# trailing comment\r\n[Other]\r\nB = 2\r\n") << QByteArray("BotName") << QByteArray("x")
        << QByteArray("[Config]\r\nA = 1\r\nBotName = x\r\n\r\n# trailing comment\r\n[Other]\r\nB = 2\r\n");
    QTest::newRow("insert-under-header-without-keys")
        << QByteArray("[Config]\r\n# no keys yet\r\n[Other]\r\n") << QByteArray("BotName") << QByteArray("x")
        << QByteArray("[Config]\r\nBotName = x\r\n# no keys yet\r\n[Other]\r\n");
    QTest::newRow("insert-into-first-block-only")
        << QByteArray("[Config]\r\nA = 1\r\n[Other]\r\n[config]\r\nC = 3\r\n") << QByteArray("BotName") << QByteArray("x")
        << QByteArray("[Config]\r\nA = 1\r\nBotName = x\r\n[Other]\r\n[config]\r\nC = 3\r\n");
    QTest::newRow("insert-after-unterminated-last-line")
        << QByteArray("[Config]\r\nA = 1") << QByteArray("BotName") << QByteArray("x")
        << QByteArray("[Config]\r\nA = 1\r\nBotName = x\r\n");
    QTest::newRow("append-missing-section")
        << QByteArray("[Other]\r\nA = 1\r\n") << QByteArray("BotName") << QByteArray("x")
        << QByteArray("[Other]\r\nA = 1\r\n[Config]\r\nBotName = x\r\n");
    QTest::newRow("append-after-unterminated-last-line")
        << QByteArray("[Other]\r\nA = 1") << QByteArray("BotName") << QByteArray("x")
        << QByteArray("[Other]\r\nA = 1\r\n[Config]\r\nBotName = x\r\n");
    QTest::newRow("empty-file-gets-crlf")
        << QByteArray() << QByteArray("BotName") << QByteArray("x")
        << QByteArray("[Config]\r\nBotName = x\r\n");
    QTest::newRow("lf-file-stays-lf")
        << QByteArray("[Config]\nA = 1\n[Other]\n") << QByteArray("BotName") << QByteArray("x")
        << QByteArray("[Config]\nA = 1\nBotName = x\n[Other]\n");
    QTest::newRow("lf-file-appended-section")
        << QByteArray("[Other]\nA = 1") << QByteArray("BotName") << QByteArray("x")
        << QByteArray("[Other]\nA = 1\n[Config]\nBotName = x\n");
    QTest::newRow("byte-order-mark-dropped")
        << QByteArray("\xEF\xBB\xBF[Config]\r\nBotName = old\r\n") << QByteArray("BotName") << QByteArray("new")
        << QByteArray("[Config]\r\nBotName = new\r\n");
    QTest::newRow("quotes-written-verbatim")
        << QByteArray("[Config]\r\nBotName = old\r\n") << QByteArray("BotName") << QByteArray("\"a b\"")
        << QByteArray("[Config]\r\nBotName = \"a b\"\r\n");
    QTest::newRow("other-bytes-untouched")
        << raw("; odd line\r\n[Config]\r\nName = Caf\xE9\r\nBin = a\0b\r\nBotName = old\r\n\r\n[Other]\r\nBotName = keep\r\n")
        << QByteArray("BotName") << QByteArray("new")
        << raw("; odd line\r\n[Config]\r\nName = Caf\xE9\r\nBin = a\0b\r\nBotName = new\r\n\r\n[Other]\r\nBotName = keep\r\n");
}

void tst_ProfileFile::writeINI()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(writeFile(path, before));
    const FileResult result = WriteINI("Config", key, value, path);
    QVERIFY2(result.ok, qPrintable(result.errorString));
    QCOMPARE(readFile(path), after);
}

void tst_ProfileFile::writeINIThenRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(writeFile(path, "[Config]\r\nBotName = old\r\n"));
    QVERIFY(WriteINI("Config", "BotName", "first", path));
    QVERIFY(WriteINI("Config", "BotName", "second", path));
    QVERIFY(WriteINI("Config", "IrcPort", "6667", path));
    QCOMPARE(ReadINI("Config", "BotName", path), QByteArray("second"));
    QCOMPARE(ReadINI("Config", "IrcPort", path), QByteArray("6667"));
}

void tst_ProfileFile::writeINICreatesMissingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(WriteINI("Config", "BotName", "x", path));
    QCOMPARE(readFile(path), QByteArray("[Config]\r\nBotName = x\r\n"));
}

void tst_ProfileFile::unchangedWriteDoesNotRewrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(writeFile(path, "[Config]\r\nBotName = same\r\n"));
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const auto stamp = QFileInfo(path).fileTime(QFileDevice::FileModificationTime);

    QVERIFY(WriteINI("Config", "BotName", "same", path));
    QCOMPARE(QFileInfo(path).fileTime(QFileDevice::FileModificationTime), stamp);

    QVERIFY(WriteINI("Config", QList<KeyValue>{{"BotName", "other"}, {"BotName", "same"}}, path));
    QCOMPARE(QFileInfo(path).fileTime(QFileDevice::FileModificationTime), stamp);
}

void tst_ProfileFile::unsafeInputIsRefused_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("value-with-crlf") << QByteArray("Config") << QByteArray("BotName") << QByteArray("x\r\nIrcServer = evil");
    QTest::newRow("value-with-lf") << QByteArray("Config") << QByteArray("BotName") << QByteArray("x\n[Other]");
    QTest::newRow("value-with-cr") << QByteArray("Config") << QByteArray("BotName") << QByteArray("x\ry");
    QTest::newRow("value-with-nul") << QByteArray("Config") << QByteArray("BotName") << QByteArray("x\0y", 3);
    QTest::newRow("key-with-lf") << QByteArray("Config") << QByteArray("Bot\nName") << QByteArray("x");
    QTest::newRow("section-with-lf") << QByteArray("Con\nfig") << QByteArray("BotName") << QByteArray("x");
}

void tst_ProfileFile::unsafeInputIsRefused()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);

    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    const QByteArray before = "[Config]\r\nBotName = old\r\n";
    QVERIFY(writeFile(path, before));

    const FileResult single = WriteINI(section, key, value, path);
    QVERIFY(!single.ok);
    QVERIFY2(single.errorString.contains("galvor.cfg"), qPrintable(single.errorString));
    const FileResult group = WriteINI(section, {{"IrcPort", "1"}, {key, value}}, path);
    QVERIFY(!group.ok);
    QCOMPARE(readFile(path), before);
}

void tst_ProfileFile::unreadableFileIsNeverReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(QDir(dir.path()).mkdir("galvor.cfg"));

    QCOMPARE(ReadINI("Config", "BotName", path, "fallback"), QByteArray("fallback"));
    const ProfileFile file = ProfileFile::load(path);
    QVERIFY(file.isUnreadable());
    QVERIFY(!WriteINI("Config", "BotName", "x", path).ok);
    QVERIFY(QFileInfo(path).isDir());
}

void tst_ProfileFile::failedSaveIsReported()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("notadir"), "file"));
    const QString path = dir.filePath("notadir/galvor.cfg");
    const FileResult result = WriteINI("Config", "BotName", "x", path);
    QVERIFY(!result.ok);
    QCOMPARE(result.errorString.count(QDir::toNativeSeparators(path)), 1);
}

void tst_ProfileFile::groupMatchesSingleWrites_data()
{
    QTest::addColumn<QByteArray>("before");

    QTest::newRow("missing-file") << QByteArray();
    QTest::newRow("empty-file") << QByteArray("");
    QTest::newRow("some-keys-present")
        << QByteArray("# comment\r\n[Config]\r\nIrcServer=old\r\nNickAuth = 0\r\n\r\n# end\r\n[Other]\r\nIrcPort = 1\r\n");
    QTest::newRow("lf-without-section") << QByteArray("A = 1\nB = 2");
}

void tst_ProfileFile::groupMatchesSingleWrites()
{
    QFETCH(QByteArray, before);

    const QList<KeyValue> writes = {
        {"IrcServer", "irc.example.net"}, {"IrcPort", "6667"}, {"BotName", "Galvor"},
        {"NickAuth", "1"}, {"Qauth", "0"}, {"Nickservauth", "identify pw"},
        {"ircAdminChannel", "#admins"}, {"ircAdminChannelKey", ""}, {"IrcServer", "irc2.example.net"},
    };
    QTemporaryDir dir;
    const QString singlePath = dir.filePath("single.cfg");
    const QString groupPath = dir.filePath("group.cfg");
    if (!before.isNull()) {
        QVERIFY(writeFile(singlePath, before));
        QVERIFY(writeFile(groupPath, before));
    }
    for (const KeyValue &write : writes)
        QVERIFY(WriteINI("Config", write.key, write.value, singlePath));
    QVERIFY(WriteINI("Config", writes, groupPath));
    QCOMPARE(readFile(groupPath), readFile(singlePath));
    QCOMPARE(ReadINI("Config", "IrcServer", groupPath), QByteArray("irc2.example.net"));
}

void tst_ProfileFile::failedGroupLeavesFileAsItWas()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    const QByteArray before = "[Config]\r\nIrcServer = old\r\n";
    QVERIFY(writeFile(path, before));
    {
        FailingSaves failing(path, 8);
        QVERIFY(!WriteINI("Config", {{"IrcServer", "new"}, {"IrcPort", "6667"}}, path).ok);
    }
    QCOMPARE(readFile(path), before);
}

void tst_ProfileFile::stripNull()
{
    QByteArray text("ab\0cd", 5);
    QCOMPARE(StripNull(text), QByteArray("ab"));
    QCOMPARE(text, QByteArray("ab"));
    QByteArray plain("abc");
    QCOMPARE(StripNull(plain), QByteArray("abc"));
}

QTEST_GUILESS_MAIN(tst_ProfileFile)
#include "tst_profilefile.moc"
