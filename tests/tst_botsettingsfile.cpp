#include "botsettingsfile.h"
#include "fileio.h"
#include "profilefile.h"
#include "testfiles.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using Values = BotSettingsFile::Values;
using SaveGroup = BotSettingsFile::SaveGroup;
using Edits = QList<QPair<QString, QString>>;

class tst_BotSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void keyTable();
    void flags_data();
    void flags();
    void readValues_data();
    void readValues();
    void cleanForm_data();
    void cleanForm();
    void missingFileIsCleanAndNotCreated();
    void cleanedText_data();
    void cleanedText();
    void cleanUpKeepsEverySettingOfTheSample();
    void cleanINIKeepsBackup();
    void cleanINIOnUnreadableFile();
    void saveWritesOnlyWhatChanged_data();
    void saveWritesOnlyWhatChanged();
    void saveKeepsChangesMadeOnDisk();
    void savedValuesBecomeTheNewBaseline();
    void savesWaitForEachOther();
    void staleLockIsTakenOver();
};

namespace {

QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

QByteArray valueOf(const QByteArray &fileText, const char *key)
{
    return ProfileFile::fromBytes(fileText).value(BotSettingsFile::Section, key).value_or("missing");
}

} // namespace

void tst_BotSettingsFile::keyTable()
{
    QSet<QByteArray> names;
    for (const BotSettingsFile::Key &key : BotSettingsFile::Keys)
        names.insert(key.name);
    QCOMPARE(names.size(), 23);
    QCOMPARE(BotSettingsFile::labelOf("RenRemLinuxPort"), "Remote administration port");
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
    QCOMPARE(BotSettingsFile::isFlagOn(value), on);
}

void tst_BotSettingsFile::readValues_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<Edits>("expected");

    const QByteArray longValue = QByteArray(300, 'p');
    QTest::newRow("long-value-whole") << crlf("[Config]\nRenRemLinuxPassword = " + longValue + "\n")
                                      << Edits{{"RenRemLinuxPassword", QString::fromLatin1(longValue)}};
    QTest::newRow("utf8-character-across-byte-254")
        << crlf("[Config]\nBotName = " + QByteArray(253, 'n') + "\xC3\xA9\n")
        << Edits{{"BotName", QString(253, 'n') + QString::fromUtf8("é")}};
    QTest::newRow("quoted-flag-is-on") << crlf("[Config]\nNickAuth = 0\nQauth = \"1\"\noperEnable = '1'\n")
                                       << Edits{{"NickAuth", "0"}, {"Qauth", "1"}, {"operEnable", "1"}};
    QTest::newRow("quoted-identify-line") << crlf("[Config]\nNickservauth = \"identify s3cret\"\n")
                                          << Edits{{"Nickservauth", "s3cret"}};
    QTest::newRow("one-pair-of-quotes-only") << crlf("[Config]\nIrcServer = \"\"x\"\"\nIrcPort = \"6667'\nBotName = \"\n")
                                             << Edits{{"IrcServer", "\"x\""}, {"IrcPort", "\"6667'"}, {"BotName", "\""}};
    QTest::newRow("vertical-tab-is-a-blank") << crlf("[Config]\n\vIrcServer\v=\virc.example.net\v\n")
                                             << Edits{{"IrcServer", "irc.example.net"}};
    QTest::newRow("identify-removed-only-in-front")
        << crlf("[Config]\nNickservauth = identify pass identify word\n") << Edits{{"Nickservauth", "pass identify word"}};
    QTest::newRow("identify-alone-is-an-empty-password") << crlf("[Config]\nNickservauth = identify\n")
                                                         << Edits{{"Nickservauth", ""}};
}

void tst_BotSettingsFile::readValues()
{
    QFETCH(QByteArray, fileText);
    QFETCH(Edits, expected);

    const Values values = BotSettingsFile::readValues(ProfileFile::fromBytes(fileText));
    for (const auto &[key, value] : expected)
        QCOMPARE(values.value(key), value);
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

    QCOMPARE(BotSettingsFile::isCleanText(fileText), clean);
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(writeFile(path, fileText));
    QCOMPARE(BotSettingsFile::IsClean(path), clean);
}

void tst_BotSettingsFile::missingFileIsCleanAndNotCreated()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(BotSettingsFile::IsClean(path));
    QVERIFY(BotSettingsFile::CleanINI(path));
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
    QTest::newRow("settings-in-other-forms-are-kept")
        << crlf("[Config]\nircPublicChannel=#galvor\nircPublicChannelKey=\noperAuthUser =\nQpassword\t=\t\"x\"\n#c\n")
        << crlf("[Config]\nircPublicChannel = #galvor\nircPublicChannelKey = \noperAuthUser = \nQpassword = \"x\"\n\n");
    QTest::newRow("example-setting-of-the-block-is-kept")
        << crlf("[Config]\n#c\nBotName = Example: x\n") << crlf("[Config]\nBotName = Example: x\n\n");
    QTest::newRow("byte-order-mark-dropped")
        << QByteArray("\xEF\xBB\xBF[Config]\r\nA = 1\r\n#c\r\n") << QByteArray("[Config]\r\nA = 1\r\n\r\n");
    QTest::newRow("lines-above-the-block-do-not-hide-its-settings")
        << crlf("IrcServer = stray\n[Plugins]\nircserver = plugin\nOnlyHere = 1\n[Config]\nIrcServer=real\n#c\n")
        << crlf("[Config]\nOnlyHere = 1\nIrcServer = real\n\n");
    QTest::newRow("headers-holding-blanked-equals-dropped")
        << crlf("[Config] ; a = b\nA = 1\n[Other = x]\nB = 2\n#c\n") << crlf("[Config]\nA = 1\nB = 2\n\n");
    QTest::newRow("only-the-first-of-a-key-is-normalised")
        << crlf("[Config]\nA=1\nA = 2\nA=3\n#c\n") << crlf("[Config]\nA = 1\nA = 2\n\n");
}

void tst_BotSettingsFile::cleanedText()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QVERIFY(!before.isEmpty());
    QCOMPARE(BotSettingsFile::cleanedText(before), after);
    QVERIFY(BotSettingsFile::isCleanText(after));
}

void tst_BotSettingsFile::cleanUpKeepsEverySettingOfTheSample()
{
    const QByteArray sample = readFile(GV_SAMPLE_DIR "/galvor.cfg");
    QVERIFY(!BotSettingsFile::isCleanText(sample));
    const QByteArray cleaned = BotSettingsFile::cleanedText(sample);
    QVERIFY(BotSettingsFile::isCleanText(cleaned));
    for (const BotSettingsFile::Key &key : BotSettingsFile::Keys)
        QCOMPARE(valueOf(cleaned, key.name), valueOf(sample, key.name));
    QCOMPARE(valueOf(cleaned, "ircPublicChannel"), QByteArray("#galvor"));
}

void tst_BotSettingsFile::cleanINIKeepsBackup()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    const QByteArray original = readFile(GV_TEST_DATA "/hand-edited.cfg");
    QVERIFY(writeFile(path, original));
    QVERIFY(writeFile(path + ".bak", "an older backup"));

    QVERIFY(BotSettingsFile::CleanINI(path));
    QCOMPARE(readFile(path), readFile(GV_TEST_DATA "/hand-edited.ref"));
    QCOMPARE(readFile(path + ".bak"), original);
    QVERIFY(!QFileInfo::exists(path + ".lock"));
}

void tst_BotSettingsFile::cleanINIOnUnreadableFile()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("galvor.cfg"));
    const FileResult result = BotSettingsFile::CleanINI(dir.filePath("galvor.cfg"));
    QVERIFY(!result.ok);
    QVERIFY(!QFileInfo::exists(dir.filePath("galvor.cfg.bak")));
}

void tst_BotSettingsFile::saveWritesOnlyWhatChanged_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<int>("group");
    QTest::addColumn<QByteArray>("after");

    const int irc = int(SaveGroup::Irc);
    const int general = int(SaveGroup::General);
    const QByteArray ircGroup = crlf("[Config]\nIrcServer = irc\nIrcPort = 6667\nBotName = Bot\nNickAuth = 1\nQauth = 0\n"
                                     "Nickservauth = identify pw\nircAdminChannel = #a\nircAdminChannelKey = \n"
                                     "ircPublicChannel = #p\nircPublicChannelKey = \noperEnable = 0\n");
    const QByteArray longValue(300, 'p');
    QTest::newRow("long-value-untouched")
        << crlf("[Config]\nRenRemLinuxPassword = " + longValue + "\nRenRemLinuxHost = h\n") << Edits{{"RenRemLinuxHost", "new"}}
        << general
        << crlf("[Config]\nRenRemLinuxPassword = " + longValue + "\nRenRemLinuxHost = new\nBotMode = Win32\n"
                "RenRemLinuxPort = \nFDSLogFilePath = \nFDSConfigFile = \nprefixIRCMessages = 0\nshowTeamChatInPublicChan = 0\n");
    QTest::newRow("utf8-across-byte-254-untouched")
        << QByteArray(ircGroup).replace("BotName = Bot", "BotName = " + QByteArray(253, 'n') + "\xC3\xA9")
        << Edits{{"IrcServer", "new"}} << irc
        << QByteArray(ircGroup).replace("BotName = Bot", "BotName = " + QByteArray(253, 'n') + "\xC3\xA9").replace("= irc\r", "= new\r");
    QTest::newRow("quoted-q-login-kept")
        << QByteArray(ircGroup).replace("NickAuth = 1", "NickAuth = 0").replace("Qauth = 0", "Qauth = \"1\"")
               .replace("Nickservauth = identify pw", "Qusername = Bot\r\nQpassword = qp")
        << Edits{} << irc
        << QByteArray(ircGroup).replace("NickAuth = 1", "NickAuth = 0").replace("Qauth = 0", "Qauth = \"1\"")
               .replace("Nickservauth = identify pw", "Qusername = Bot\r\nQpassword = qp");
    QTest::newRow("quoted-operator-login-kept")
        << QByteArray(ircGroup).replace("operEnable = 0", "operEnable = \"1\"\r\noperAuthUser = op\r\noperAuthPass = 'x'")
        << Edits{} << irc
        << QByteArray(ircGroup).replace("operEnable = 0", "operEnable = \"1\"\r\noperAuthUser = op\r\noperAuthPass = 'x'");
    QTest::newRow("quoted-identify-line-kept")
        << QByteArray(ircGroup).replace("identify pw", "\"identify s3cret\"") << Edits{{"IrcPort", "7000"}} << irc
        << QByteArray(ircGroup).replace("identify pw", "\"identify s3cret\"").replace("6667", "7000");
    QTest::newRow("changed-password-is-written")
        << QByteArray(ircGroup).replace("identify pw", "\"identify s3cret\"") << Edits{{"Nickservauth", "new"}} << irc
        << QByteArray(ircGroup).replace("identify pw", "identify new");
    QTest::newRow("odd-spelling-kept")
        << QByteArray(ircGroup).replace("IrcPort = 6667", "ircport\t=  6667  ") << Edits{{"IrcServer", "x"}} << irc
        << QByteArray(ircGroup).replace("IrcPort = 6667", "ircport\t=  6667  ").replace("= irc\r", "= x\r");
    QTest::newRow("switch-to-q-writes-the-q-account")
        << ircGroup << Edits{{"NickAuth", "0"}, {"Qauth", "1"}} << irc
        << QByteArray(ircGroup).replace("NickAuth = 1", "NickAuth = 0").replace("Qauth = 0", "Qauth = 1")
               .replace("operEnable = 0", "operEnable = 0\r\nQusername = Bot\r\nQpassword = pw");
    QTest::newRow("operator-box-alone-keeps-stored-login")
        << QByteArray(ircGroup).replace("operEnable = 0", "operEnable = 0\r\noperAuthUser = op\r\noperAuthPass = pass")
        << Edits{{"operEnable", "1"}} << irc
        << QByteArray(ircGroup).replace("operEnable = 0", "operEnable = 1\r\noperAuthUser = op\r\noperAuthPass = pass");
    QTest::newRow("byte-order-mark-dropped-by-a-change")
        << "\xEF\xBB\xBF" + ircGroup << Edits{{"IrcServer", "new"}} << irc
        << QByteArray(ircGroup).replace("= irc\r", "= new\r");
    QTest::newRow("byte-order-mark-kept-without-a-change")
        << "\xEF\xBB\xBF" + ircGroup << Edits{} << irc << "\xEF\xBB\xBF" + ircGroup;
    QTest::newRow("empty-file-receives-the-whole-group")
        << QByteArray() << Edits{} << general
        << crlf("[Config]\nBotMode = Win32\nRenRemLinuxHost = \nRenRemLinuxPort = \nRenRemLinuxPassword = \n"
                "FDSLogFilePath = \nFDSConfigFile = \nprefixIRCMessages = 0\nshowTeamChatInPublicChan = 0\n");
}

void tst_BotSettingsFile::saveWritesOnlyWhatChanged()
{
    QFETCH(QByteArray, before);
    QFETCH(Edits, edits);
    QFETCH(int, group);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(writeFile(path, before));
    BotSettingsFile file(path);
    file.load();
    Values values = file.values();
    for (const auto &[key, value] : edits)
        values[key] = value;
    const FileResult result = file.save(SaveGroup(group), values);
    QVERIFY2(result.ok, qPrintable(result.errorString));
    QCOMPARE(readFile(path), after);
    QVERIFY(!QFileInfo::exists(path + ".lock"));
}

void tst_BotSettingsFile::saveKeepsChangesMadeOnDisk()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(writeFile(path, crlf("[Config]\nIrcServer = old\nIrcPort = 6667\nRenRemLinuxPort = 4848\n")));
    BotSettingsFile ircWindow(path);
    ircWindow.load();
    BotSettingsFile generalWindow(path);
    generalWindow.load();

    QVERIFY(writeFile(path, crlf("[Config]\nIrcServer = old\nIrcPort = 7000\nRenRemLinuxPort = 4848\n")));
    Values irc = ircWindow.values();
    irc["IrcServer"] = "new";
    QVERIFY(ircWindow.save(SaveGroup::Irc, irc));
    Values general = generalWindow.values();
    general["RenRemLinuxPort"] = "5000";
    QVERIFY(generalWindow.save(SaveGroup::General, general));

    const QByteArray saved = readFile(path);
    QCOMPARE(valueOf(saved, "IrcServer"), QByteArray("new"));
    QCOMPARE(valueOf(saved, "IrcPort"), QByteArray("7000"));
    QCOMPARE(valueOf(saved, "RenRemLinuxPort"), QByteArray("5000"));
}

void tst_BotSettingsFile::savedValuesBecomeTheNewBaseline()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(writeFile(path, crlf("[Config]\nIrcServer = old\n")));
    BotSettingsFile file(path);
    file.load();
    Values values = file.values();
    values["IrcServer"] = "new";
    QVERIFY(file.save(SaveGroup::Irc, values));

    // Changed on disk after the save: the next save keeps it, as the field
    // still shows what was saved.
    const QByteArray edited = QByteArray(readFile(path)).replace("IrcServer = new", "IrcServer = edited");
    QVERIFY(writeFile(path, edited));
    QVERIFY(file.save(SaveGroup::Irc, values));
    QCOMPARE(readFile(path), edited);
}

void tst_BotSettingsFile::savesWaitForEachOther()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(writeFile(path, crlf("[Config]\nIrcServer = old\nRenRemLinuxPort = 4848\n")));
    BotSettingsFile file(path);
    file.load();

    // Another copy reads, thinks for a while and writes, all under the lock.
    QAtomicInt locked;
    QThread *other = QThread::create([&] {
        const FileResult result = underLock(path, [&] {
            const QByteArray read = readFile(path);
            locked.storeRelease(1);
            QThread::msleep(300);
            return saveFileAtomically(path, QByteArray(read).replace("IrcServer = old", "IrcServer = other"));
        });
        QVERIFY(result.ok);
    });
    other->start();
    QTRY_VERIFY(locked.loadAcquire());

    Values values = file.values();
    values["RenRemLinuxPort"] = "5000";
    const FileResult result = file.save(SaveGroup::General, values);
    other->wait();
    delete other;

    QVERIFY2(result.ok, qPrintable(result.errorString));
    const QByteArray saved = readFile(path);
    QCOMPARE(valueOf(saved, "IrcServer"), QByteArray("other"));
    QCOMPARE(valueOf(saved, "RenRemLinuxPort"), QByteArray("5000"));
}

void tst_BotSettingsFile::staleLockIsTakenOver()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(writeFile(path, crlf("[Config]\nIrcServer = old\n")));
    // The lock of a copy that was killed an hour ago: its process is gone.
    QVERIFY(writeFile(path + ".lock", "999999999\ngvconfigurator\n" + QSysInfo::machineHostName().toUtf8() + "\n"));
    {
        QFile lock(path + ".lock");
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }

    BotSettingsFile file(path);
    file.load();
    Values values = file.values();
    values["IrcServer"] = "new";
    const FileResult result = file.save(SaveGroup::Irc, values);
    QVERIFY2(result.ok, qPrintable(result.errorString));
    QCOMPARE(valueOf(readFile(path), "IrcServer"), QByteArray("new"));
    QVERIFY(!QFileInfo::exists(path + ".lock"));
}

QTEST_GUILESS_MAIN(tst_BotSettingsFile)
#include "tst_botsettingsfile.moc"
