#include "testfiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

// gvconfig driven as a user drives it, on a bot folder of its own.
class tst_GvConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void showMasksSecrets();
    void showAsJson();
    void getPrintsTheBotsReading_data();
    void getPrintsTheBotsReading();
    void setChangesOnlyItsLines();
    void setIsRefusedWithTheFileUntouched_data();
    void setIsRefusedWithTheFileUntouched();
    void check_data();
    void check();
    void checkAsJson();
    void cleanKeepsABackup();
    void moderators();
    void markThatHidesConfigIsSaid();
    void notepadsUnicodeModeratorList();
    void usageErrors_data();
    void usageErrors();

private:
    struct Run {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Run run(const QStringList &arguments);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_settings;
};

namespace {


const QByteArray Settings = crlf("; the bot's settings\n[Config]\nIrcServer = irc.example.net\nircport=6667\n"
                                 "BotName = \"Galvor\"\nNickservauth = identify s3cret\nFDSLogFilePath = C:\\log.txt\n"
                                 "Custom = mine\n\n[Other]\nBotName = other\n");

} // namespace

tst_GvConfig::Run tst_GvConfig::run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(GV_GVCONFIG), QStringList{"-C", m_dir->path()} + arguments);
    Run result;
    if (!process.waitForFinished(30000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
#ifdef Q_OS_WIN
    // A console program's lines end in CR LF there.
    result.out.replace("\r\n", "\n");
    result.err.replace("\r\n", "\n");
#endif
    return result;
}

void tst_GvConfig::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = m_dir->filePath("galvor.cfg");
    QVERIFY(writeFile(m_settings, Settings));
}

void tst_GvConfig::showMasksSecrets()
{
    const Run masked = run({"show"});
    QCOMPARE(masked.exitCode, 0);
    QVERIFY(masked.err.isEmpty());
    const QList<QByteArray> lines = masked.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 23);
    QVERIFY2(lines[0].startsWith("IrcServer") && lines[0].endsWith("irc.example.net"), lines[0].constData());
    QVERIFY2(lines[2].endsWith(" Galvor"), lines[2].constData());
    QVERIFY(masked.out.contains("********"));
    QVERIFY(!masked.out.contains("s3cret"));
    QVERIFY(masked.out.contains("(not set)"));

    QVERIFY(run({"show", "--reveal"}).out.contains("identify s3cret"));
    QCOMPARE(readFile(m_settings), Settings);
}

void tst_GvConfig::showAsJson()
{
    const Run shown = run({"show", "--json"});
    QCOMPARE(shown.exitCode, 0);
    const QJsonObject object = QJsonDocument::fromJson(shown.out).object();
    QCOMPARE(object.size(), 23);
    QCOMPARE(object.value("IrcPort").toString(), "6667");
    QCOMPARE(object.value("Nickservauth").toString(), "********");
    QVERIFY(object.value("BotMode").isNull());
}

void tst_GvConfig::getPrintsTheBotsReading_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");

    QTest::newRow("known-key") << "IrcServer" << 0 << QByteArray("irc.example.net\n");
    QTest::newRow("any-case") << "IRCPORT" << 0 << QByteArray("6667\n");
    QTest::newRow("quotes-dropped") << "botname" << 0 << QByteArray("Galvor\n");
    QTest::newRow("secret-unmasked") << "Nickservauth" << 0 << QByteArray("identify s3cret\n");
    QTest::newRow("key-of-its-own") << "Custom" << 0 << QByteArray("mine\n");
    QTest::newRow("missing") << "BotMode" << 1 << QByteArray();
}

void tst_GvConfig::getPrintsTheBotsReading()
{
    QFETCH(QString, key);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    const Run got = run({"get", key});
    QCOMPARE(got.exitCode, exitCode);
    QCOMPARE(got.out, out);
    QVERIFY(got.err.isEmpty());
}

void tst_GvConfig::setChangesOnlyItsLines()
{
    const Run set = run({"set", "IrcPort=7000", "custom=yours", "BotMode=LFDS", "FDSLogFilePath=C:\\Café.txt"});
    QCOMPARE(set.exitCode, 0);
    QVERIFY(set.out.isEmpty());
    QVERIFY(set.err.isEmpty());
    QCOMPARE(readFile(m_settings),
             QByteArray(Settings).replace("ircport=6667", "ircport=7000").replace("Custom = mine", "Custom = yours")
                 .replace("C:\\log.txt", "C:\\Caf\xE9.txt").replace("Custom = yours\r\n", "Custom = yours\r\nBotMode = LFDS\r\n"));
    QCOMPARE(run({"get", "BotMode"}).out, QByteArray("LFDS\n"));

    QCOMPARE(run({"set", "--new", "Brand=new"}).exitCode, 0);
    QCOMPARE(run({"get", "brand"}).out, QByteArray("new\n"));

    // A key given twice takes its last value, on its one line.
    const QByteArray before = readFile(m_settings);
    QCOMPARE(run({"set", "IrcPort=1", "ircport=2"}).exitCode, 0);
    QCOMPARE(readFile(m_settings), QByteArray(before).replace("ircport=7000", "ircport=2"));
}

void tst_GvConfig::setIsRefusedWithTheFileUntouched_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown-key") << QStringList{"set", "IrcPort=1", "IrcPrt=7000"} << "no setting IrcPrt; did you mean IrcPort?";
    QTest::newRow("line-break") << QStringList{"set", "IrcServer=a\nIrcPort = 1"}
                                << "the setting \"IrcServer\" holds a line break";
    QTest::newRow("unstorable") << QStringList{"set", "BotName=Бот"}
                                << "the setting \"BotName\" holds \"Б\", which its Windows-1252 text cannot store";
    QTest::newRow("secret-not-quoted") << QStringList{"set", "RenRemLinuxPassword=пароль"}
                                       << "holds a character that its Windows-1252 text cannot store";
}

void tst_GvConfig::setIsRefusedWithTheFileUntouched()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
#ifdef Q_OS_WIN
    if (arguments.join(' ').contains(QChar(0x0411)) || arguments.join(' ').contains(QChar(0x043F)))
        QSKIP("Wine hands a Windows program its arguments in the system's code page");
#endif
    const Run refused = run(arguments);
    QCOMPARE(refused.exitCode, 1);
    QVERIFY(refused.out.isEmpty());
    QVERIFY2(QString::fromUtf8(refused.err).contains(message), refused.err.constData());
    QCOMPARE(readFile(m_settings), Settings);
}

void tst_GvConfig::check_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<QByteArray>("moderators");   // none when empty
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("findings");

    QByteArray sound = "[Config]\r\n";
    for (const char *line : {"IrcServer = irc", "IrcPort = 6667", "BotName = b", "NickAuth = 1", "Qauth = 0",
                             "Nickservauth = identify x", "ircAdminChannel = #a", "ircAdminChannelKey = ",
                             "ircPublicChannel = #p", "ircPublicChannelKey = ", "Qusername = b", "Qpassword = ",
                             "operEnable = 0", "operAuthUser = ", "operAuthPass = ", "BotMode = Win32",
                             "RenRemLinuxHost = h", "RenRemLinuxPort = 4848", "RenRemLinuxPassword = p",
                             "FDSLogFilePath = l", "FDSConfigFile = c", "prefixIRCMessages = 1", "showTeamChatInPublicChan = 0"})
        sound += QByteArray(line) + "\r\n";

    QTest::newRow("sound") << sound << QByteArray() << 0 << QStringList{};
    QTest::newRow("byte-order-mark") << "\xEF\xBB\xBF" + sound << QByteArray() << 1
                                     << QStringList{"galvor.cfg:1: problem: a byte-order mark stands before [Config]"};
    QTest::newRow("no-config") << QByteArray("[Other]\r\nA = 1\r\n") << QByteArray() << 1
                               << QStringList{"galvor.cfg: problem: there is no [Config] section"};
    QTest::newRow("above-the-first-header") << "IrcPort = 1\r\n" + sound << QByteArray() << 1
                                            << QStringList{"galvor.cfg:1: problem: IrcPort (IRC Port) stands above the first section header"};
    QTest::newRow("second-config-block") << sound + "[Config]\r\nBotMode = LFDS\r\n" << QByteArray() << 1
                                         << QStringList{"galvor.cfg:26: problem: BotMode (Bot Mode) is in a second [Config] section"};
    QTest::newRow("second-copy") << sound + "IrcPort = 7000\r\n" << QByteArray() << 1
                                 << QStringList{"galvor.cfg:25: problem: IrcPort (IRC Port) is set a second time; the bot reads only line 3"};
    QTest::newRow("port") << QByteArray(sound).replace("= 6667", "= six") << QByteArray() << 1
                          << QStringList{"galvor.cfg:3: problem: IrcPort (IRC Port) is \"six\", not a port number from 1 to 65535"};
    QTest::newRow("flag") << QByteArray(sound).replace("NickAuth = 1", "NickAuth = yes") << QByteArray() << 1
                          << QStringList{"galvor.cfg:5: problem: NickAuth (Auth with NickServ) is \"yes\", neither 0 nor 1"};
    QTest::newRow("bot-mode") << QByteArray(sound).replace("= Win32", "= Linux") << QByteArray() << 1
                              << QStringList{"galvor.cfg:17: problem: BotMode (Bot Mode) is \"Linux\", neither Win32 nor LFDS"};
    QTest::newRow("utf-16-big-endian") << QByteArray("\xFE\xFF\0[", 4) << QByteArray() << 1
                                       << QStringList{"galvor.cfg: problem: the file is UTF-16 text in big-endian byte order"};
    QTest::newRow("notes-only") << QByteArray(sound).replace("BotName = b", "BotName = \"b\"").replace("Qpassword = \r\n", "#c\r\n") << QByteArray() << 0
                                << QStringList{"galvor.cfg:4: note: BotName (Nickname) is in quotes",
                                               "galvor.cfg: note: Qpassword (Q account password) is not set",
                                               "galvor.cfg:13: note: the settings window will offer to clean this file up"};
    QTest::newRow("utf8-value") << QByteArray(sound).replace("BotName = b", "BotName = Zo\xC3\xAB") << QByteArray() << 1
        << QStringList{QString::fromUtf8("galvor.cfg:4: problem: BotName (Nickname) holds UTF-8 text, which the bot reads as \"ZoÃ«\"")};
    QTest::newRow("second-admins-block") << sound << QByteArray("[ADMINS]\r\nOwner\r\n[ADMINS]\r\nMallory\r\n") << 1
        << QStringList{"Moderators.cfg:3: problem: [ADMINS] is given a second time here; the bot reads only the first one"};
}

void tst_GvConfig::check()
{
    QFETCH(QByteArray, fileText);
    QFETCH(QByteArray, moderators);
    QFETCH(int, exitCode);
    QFETCH(QStringList, findings);

    QVERIFY(writeFile(m_settings, fileText));
    if (!moderators.isEmpty())
        QVERIFY(writeFile(m_dir->filePath("Moderators.cfg"), moderators));
    const Run checked = run({"check"});
    QCOMPARE(checked.exitCode, exitCode);
    // The findings expected come first, in order; besides them only notes
    // of keys the file lacks.
    const QStringList lines = QString::fromUtf8(checked.out).split('\n', Qt::SkipEmptyParts);
    if (findings.isEmpty())
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
    QVERIFY(lines.size() >= findings.size());
    for (qsizetype i = 0; i < findings.size(); ++i)
        QVERIFY2(lines[i].startsWith(findings[i]), qPrintable(lines[i]));
    for (qsizetype i = findings.size(); i < lines.size(); ++i)
        QVERIFY2(lines[i].contains(" is not set; the bot uses its own default"), qPrintable(lines[i]));
    QCOMPARE(readFile(m_settings), fileText);
}

void tst_GvConfig::checkAsJson()
{
    QVERIFY(writeFile(m_settings, "IrcPort = 1\r\n[Config]\r\n"));
    const Run checked = run({"check", "--json"});
    QCOMPARE(checked.exitCode, 1);
    const QJsonArray findings = QJsonDocument::fromJson(checked.out).array();
    QCOMPARE(findings.size(), 24);
    const QJsonObject first = findings[0].toObject();
    QCOMPARE(first.value("line").toInt(), 1);
    QCOMPARE(first.value("key").toString(), "IrcPort");
    QCOMPARE(first.value("severity").toString(), "problem");
    QCOMPARE(findings[1].toObject().value("severity").toString(), "note");
}

void tst_GvConfig::cleanKeepsABackup()
{
    QCOMPARE(run({"clean"}).exitCode, 0);
    QCOMPARE(readFile(m_settings), Settings);
    const QByteArray unclean = "# comment\r\n" + Settings;
    QVERIFY(writeFile(m_settings, unclean));
    const Run cleaned = run({"clean"});
    QCOMPARE(cleaned.exitCode, 0);
    QCOMPARE(readFile(m_settings + ".bak"), unclean);
    QVERIFY(!readFile(m_settings).contains("#"));
    QCOMPARE(run({"get", "BotName"}).out, QByteArray("Galvor\n"));
}

void tst_GvConfig::moderators()
{
    const QString path = m_dir->filePath("Moderators.cfg");
    QVERIFY(writeFile(path, "[ADMINS]\r\nOwner\r\n[HALF_MODS]\r\nHelper\r\n"));
    QCOMPARE(run({"mods", "list"}).out, QByteArray("admin Owner\nhalf Helper\n"));
    QCOMPARE(run({"mods", "add", "full", "Mod One"}).exitCode, 0);
    QCOMPARE(run({"mods", "remove", "half", "Helper"}).exitCode, 0);
    const QJsonObject lists = QJsonDocument::fromJson(run({"mods", "list", "--json"}).out).object();
    QCOMPARE(lists.value("admin").toArray(), QJsonArray{"Owner"});
    QCOMPARE(lists.value("full").toArray(), QJsonArray{"Mod One"});
    QCOMPARE(lists.value("half").toArray(), QJsonArray{});
    QVERIFY(readFile(path + ".bak").contains("Mod One"));

    const QByteArray before = readFile(path);
    const Run tagged = run({"mods", "add", "admin", "[GV]Tagged"});
    QCOMPARE(tagged.exitCode, 1);
    QVERIFY2(tagged.err.contains("cannot be added"), tagged.err.constData());
    QCOMPARE(run({"mods", "remove", "admin", "Nobody"}).exitCode, 0);
    QCOMPARE(readFile(path), before);
}

void tst_GvConfig::markThatHidesConfigIsSaid()
{
    QVERIFY(writeFile(m_settings, "\xEF\xBB\xBF" + Settings.sliced(Settings.indexOf("[Config]"))));
    for (const QStringList &command : {QStringList{"get", "IrcServer"}, QStringList{"show"}}) {
        const Run got = run(command);
        QCOMPARE(got.exitCode, 0);
        QVERIFY2(got.err.contains("the bot reads none of these values until a save"), got.err.constData());
    }
    QVERIFY(run({"get", "IrcServer"}).out == "irc.example.net\n");
}

void tst_GvConfig::notepadsUnicodeModeratorList()
{
    const QString path = m_dir->filePath("Moderators.cfg");
    const auto utf16 = [](const char *text) {
        QStringEncoder encoder(QStringConverter::Utf16LE);
        return "\xFF\xFE" + QByteArray(encoder(QString::fromUtf8(text)));
    };
    QVERIFY(writeFile(path, utf16("[ADMINS]\r\nRené\r\n[FULL_MODS]\r\n")));
    QCOMPARE(run({"mods", "list"}).out, QString::fromUtf8("admin René\n").toUtf8());
    QCOMPARE(run({"mods", "add", "full", "Mod"}).exitCode, 0);
    QCOMPARE(readFile(path), utf16("[ADMINS]\r\nRené\r\n[FULL_MODS]\r\nMod\r\n"));
}

void tst_GvConfig::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no-command") << QStringList{};
    QTest::newRow("unknown-command") << QStringList{"frobnicate"};
    QTest::newRow("get-without-key") << QStringList{"get"};
    QTest::newRow("set-without-equals") << QStringList{"set", "IrcPort"};
    QTest::newRow("unknown-list") << QStringList{"mods", "add", "owner", "x"};
    QTest::newRow("unknown-option") << QStringList{"show", "--colour"};
}

void tst_GvConfig::usageErrors()
{
    QFETCH(QStringList, arguments);
    const Run wrong = run(arguments);
    QCOMPARE(wrong.exitCode, 2);
    QVERIFY(wrong.out.isEmpty());
    QVERIFY2(wrong.err.contains("usage: gvconfig"), wrong.err.constData());
    QCOMPARE(readFile(m_settings), Settings);
}

QTEST_GUILESS_MAIN(tst_GvConfig)
#include "tst_gvconfig.moc"
