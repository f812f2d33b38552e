/*
 * Starts gvconfig as a process of its own on a temporary bot folder and judges it by its exit
 * status, its two output streams and the bytes it leaves behind. init() lays out a fresh folder
 * with Settings as galvor.cfg before every test and data row, and run() passes that folder with
 * -C, collects the result and is the one way the tests reach the program. The expected status is 0
 * when the command did its work, 1 when it refused, had no value to print or found a problem, and
 * 2 when it was called wrongly. Files are compared as bytes, because the line ends and the
 * encoding are part of what gvconfig must preserve.
 */
#include "ircserver.h"
#include "testfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// gvconfig driven as a user drives it, on a bot folder of its own.
class tst_GvConfig : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this by its name before each test function and each data row. It is not a
    // test, and it has nothing to do with the "init" command that the tests named init...
    // exercise.
    void init();
    void showMasksSecrets();
    void showAsJson();
    void getPrintsTheBotsReading_data();
    void getPrintsTheBotsReading();
    void setChangesOnlyItsLines();
    void whatTheBotCannotSeeIsNotLeftSo_data();
    void whatTheBotCannotSeeIsNotLeftSo();
    void setIsRefusedWithTheFileUntouched_data();
    void setIsRefusedWithTheFileUntouched();
    void check_data();
    void check();
    void checkAsJson();
    void cleanKeepsABackup();
    void checkFixMendsAndSaysSo();
    void initMakesANewBotFolder();
    void initRefuses_data();
    void initRefuses();
    void initAsksWhatIsMissing();
    void initConnectsToARealNetwork();
    void moderators();
    void markThatHidesConfigIsSaid();
    void notepadsUnicodeModeratorList();
    void usageErrors_data();
    void usageErrors();
    void changeReports_data();
    void changeReports();
    void verboseSaysWhatEachKeyDid();
    void dryRunWritesNothing();
    void diffOfTheFile();
    void diffIsWhatDiffUGives_data();
    void diffIsWhatDiffUGives();
    void secretsOffTheCommandLine_data();
    void secretsOffTheCommandLine();
    void refusalsSaySo_data();
    void refusalsSaySo();
    void leftoversAreReported();
    void folderWithoutTheFile();
    void helpListsWhatWorks();

private:
    // What one call of gvconfig left. exitCode stays -1 when the process did not end by itself, a
    // value that no test expects, so such a run fails the caller's check.
    struct Run {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    // input is what the program reads on standard input, and each entry of environment has the
    // form NAME=value.
    Run run(const QStringList &arguments, const QByteArray &input = {}, const QStringList &environment = {});

    // Replaced by init(); assigning a new folder destroys the previous one together with its
    // files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_settings;
};

namespace {

// Each line stands for a case: a ";" comment, a key in other letter case without blanks around
// "=", a value in quotes, a password, a key that is not one of the bot's, and a BotName in another
// section that must not be taken for the bot's own. Tests derive their expected files from this
// text with replace(), so a change here reaches many of them.
const QByteArray Settings = crlf("; the bot's settings\n[Config]\nIrcServer = irc.example.net\nircport=6667\n"
                                 "BotName = \"Galvor\"\nNickservauth = identify s3cret\nFDSLogFilePath = C:\\log.txt\n"
                                 "Custom = mine\n\n[Other]\nBotName = other\n");

} // namespace

tst_GvConfig::Run tst_GvConfig::run(const QStringList &arguments, const QByteArray &input, const QStringList &environment)
{
    QProcess process;
    // Starts from the environment of the test itself and adds to it, so a variable that a test
    // expects to be unset must not be set on the machine either.
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    // Splits at the first "=" only: "A=b=c" sets A to "b=c".
    for (const QString &variable : environment)
        variables.insert(variable.section('=', 0, 0), variable.section('=', 1));
    process.setProcessEnvironment(variables);
    // -C and the folder come first, so a test passes just the command and its options. GV_GVCONFIG
    // has to be a string literal, as QStringLiteral takes nothing else.
    process.start(QStringLiteral(GV_GVCONFIG), QStringList{"-C", m_dir->path()} + arguments);
    process.write(input);
    // Closing the channel gives the program an end of input. Without it a command that reads
    // standard input would wait until the time limit.
    process.closeWriteChannel();
    Run result;
    const bool finished = process.waitForFinished(30000);
    // Only a warning for the log; the test itself fails when it compares the exit code, which is
    // -1 in both cases.
    if (!finished || process.exitStatus() != QProcess::NormalExit)
        qWarning("gvconfig %s: %s", qPrintable(arguments.join(' ')), qPrintable(process.errorString()));
    // After 30 seconds the run is given up. The QProcess is destroyed on return, which kills a
    // program that is still running.
    if (!finished)
        return result;
    // A crash is reported as -1 as well, but what the program printed before it is still
    // collected.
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
    // When this check fails, Qt Test skips the test function that would have followed.
    QVERIFY(writeFile(m_settings, Settings));
}

void tst_GvConfig::showMasksSecrets()
{
    const Run masked = run({"show"});
    QCOMPARE(masked.exitCode, 0);
    QVERIFY(masked.err.isEmpty());
    // trimmed() removes the last line end, which would otherwise make split() return an empty line
    // at the end.
    const QList<QByteArray> lines = masked.out.trimmed().split('\n');
    // One line per setting, whether it is set or not. The same 23 keys make up the sound file in
    // check_data().
    QCOMPARE(lines.size(), 23);
    QVERIFY2(lines[0].startsWith("IrcServer") && lines[0].endsWith("irc.example.net"), lines[0].constData());
    // BotName is the third setting. The value is shown as the bot reads it, so the quotes in the
    // file are gone.
    QVERIFY2(lines[2].endsWith(" Galvor"), lines[2].constData());
    QVERIFY(masked.out.contains("********"));
    QVERIFY(!masked.out.contains("s3cret"));
    // BotMode, for one, is missing from Settings; it is listed all the same and marked as not set.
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
    // The report spells the key its own way although the file says "ircport", and gives the number
    // as a string. A setting that is not set is null, not an empty string.
    QCOMPARE(object.value("IrcPort").toString(), "6667");
    QCOMPARE(object.value("Nickservauth").toString(), "********");
    QVERIFY(object.value("BotMode").isNull());
}

void tst_GvConfig::getPrintsTheBotsReading_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");

    // One value per row, printed as the bot reads it and followed by a line end. Letter case in
    // the key does not matter.
    QTest::newRow("known-key") << "IrcServer" << 0 << QByteArray("irc.example.net\n");
    QTest::newRow("any-case") << "IRCPORT" << 0 << QByteArray("6667\n");
    QTest::newRow("quotes-dropped") << "botname" << 0 << QByteArray("Galvor\n");
    // Unlike show, get prints a password in clear without --reveal, since this one value was asked
    // for by name.
    QTest::newRow("secret-unmasked") << "Nickservauth" << 0 << QByteArray("identify s3cret\n");
    QTest::newRow("key-of-its-own") << "Custom" << 0 << QByteArray("mine\n");
    // BotMode is a setting the bot has but the file lacks: status 1 and nothing on either stream.
    // For a name that is no setting at all there is a message, as refusalsSaySo_data() shows.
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
    // Four cases in one call: a key written differently in the file, a key of the file's own, a
    // setting that is not there yet and a value with an accent. custom needs no --new, because the
    // file already holds that key.
    const Run set = run({"set", "IrcPort=7000", "custom=yours", "BotMode=LFDS", "FDSLogFilePath=C:\\Café.txt"});
    QCOMPARE(set.exitCode, 0);
    QVERIFY(set.out.isEmpty());
    QVERIFY(set.err.isEmpty());
    // Lines that exist keep their spelling and blanks, so "ircport=" stays as it is. "é" is stored
    // as the single byte E9. BotMode goes behind the last line of [Config], before the blank line.
    // The order of the replacements matters: the last one looks for "Custom = yours", which the
    // second one produced.
    QCOMPARE(readFile(m_settings),
             QByteArray(Settings)
                 .replace("ircport=6667", "ircport=7000")
                 .replace("Custom = mine", "Custom = yours")
                 .replace("C:\\log.txt", "C:\\Caf\xE9.txt")
                 .replace("Custom = yours\r\n", "Custom = yours\r\nBotMode = LFDS\r\n"));
    QCOMPARE(run({"get", "BotMode"}).out, QByteArray("LFDS\n"));

    // A name that is neither a setting of the bot nor already in the file needs --new.
    QCOMPARE(run({"set", "--new", "Brand=new"}).exitCode, 0);
    QCOMPARE(run({"get", "brand"}).out, QByteArray("new\n"));

    // A key given twice takes its last value, on its one line.
    const QByteArray before = readFile(m_settings);
    // Both spellings mean the same key, so 1 is overridden by 2 and the line that held 7000 ends
    // as "ircport=2".
    QCOMPARE(run({"set", "IrcPort=1", "ircport=2"}).exitCode, 0);
    QCOMPARE(readFile(m_settings), QByteArray(before).replace("ircport=7000", "ircport=2"));
}

void tst_GvConfig::whatTheBotCannotSeeIsNotLeftSo_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // on standard output or error
    QTest::addColumn<QByteArray>("after");

    // In the row below, IrcPort has the wanted value already. The change is the removal of the
    // three bytes of the mark, so the file afterwards is config without them.
    const QByteArray config = crlf("[Config]\nIrcPort = 6667\n");
    // Behind the mark the bot reads no [Config]: a value set already is still a change.
    QTest::newRow("set-as-it-is-behind-a-mark")
        << "\xEF\xBB\xBF" + config << QStringList{"--json", "set", "IrcPort=6667"} << 0 << "\"changed\": true" << config;
    const QByteArray bare = crlf("[Config]\nIrcServer\nIrcPort = 6667\n");
    QTest::newRow("set-below-a-bare-key") << bare << QStringList{"set", "IrcServer=irc.example.net"} << 1
                                          << "line 2 holds \"IrcServer\" without \"=\", which the bot takes for that setting"
                                          << bare;
    // The bot's reader trims the blanks around a key alone as around any.
    const QByteArray indented = crlf("[Config]\n  IrcServer\t\nIrcPort = 6667\n");
    QTest::newRow("set-below-an-indented-bare-key") << indented << QStringList{"set", "IrcServer=irc.example.net"} << 1
                                                    << "line 2 holds \"IrcServer\" without \"=\"" << indented;
    // Adds a zero byte behind each ASCII character, which makes the text UTF-16 in little-endian
    // order, but without the bytes FF FE that would announce it.
    QByteArray unmarked;
    for (const char c : crlf("[Config]\nIrcPort = 6667\n"))
        unmarked.append(c).append('\0');
    QTest::newRow("set-in-utf16-without-its-mark")
        << unmarked << QStringList{"set", "IrcPort=7000"} << 1 << "it is UTF-16 text without a byte-order mark" << unmarked;
    // The same bytes given to check: it reports as a problem what set refuses to edit.
    QTest::newRow("check-of-utf16-without-its-mark")
        << unmarked << QStringList{"check"} << 1 << "problem: the file is UTF-16 text without a byte-order mark" << unmarked;
    QTest::newRow("check-of-a-bare-key") << bare << QStringList{"check"} << 1
                                         << "galvor.cfg:2: problem: IrcServer (Server) stands without \"=\"" << bare;
}

// A change leaves nothing the bot would not read as it looks, and check
// says where the bot reads otherwise.
void tst_GvConfig::whatTheBotCannotSeeIsNotLeftSo()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QFETCH(QByteArray, after);
    QVERIFY(writeFile(m_settings, before));
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    // Searches both streams, as check prints its findings on standard output while a refused set
    // explains itself on standard error.
    QVERIFY2(QString::fromUtf8(result.out + result.err).contains(said), (result.out + result.err).constData());
    QCOMPARE(readFile(m_settings), after);
}

void tst_GvConfig::setIsRefusedWithTheFileUntouched_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // IrcPort=1 alone would be fine. The unknown second key makes the whole call fail, and the
    // first value must not be written either.
    QTest::newRow("unknown-key") << QStringList{"set", "IrcPort=1", "IrcPrt=7000"} << "no setting IrcPrt; did you mean IrcPort?";
    // Written as given, the value would end its line early, and the rest would become a line of
    // its own that sets IrcPort.
    QTest::newRow("line-break") << QStringList{"set", "IrcServer=a\nIrcPort = 1"}
                                << "the setting \"IrcServer\" holds a line break";
    QTest::newRow("unstorable") << QStringList{"set", "BotName=Бот"}
                                << "the setting \"BotName\" holds \"Б\", which its Windows-1252 text cannot store";
    // Contrast with the row above, where the message quotes the character: for a password it says
    // that one cannot be stored, but not which.
    QTest::newRow("secret-not-quoted") << QStringList{"set", "RenRemLinuxPassword=пароль"}
                                       << "holds a character that its Windows-1252 text cannot store";
}

void tst_GvConfig::setIsRefusedWithTheFileUntouched()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
#ifdef Q_OS_WIN
    // U+0411 is "Б" and U+043F is "п", the letters that begin the two values above. Just those
    // rows are skipped; the others run on Windows too.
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
    QTest::addColumn<QByteArray>("moderators"); // none when empty
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("findings");

    QByteArray sound = "[Config]\r\n";
    for (const char *line : {"IrcServer = irc",
                             "IrcPort = 6667",
                             "BotName = b",
                             "NickAuth = 1",
                             "Qauth = 0",
                             "Nickservauth = identify x",
                             "ircAdminChannel = #a",
                             "ircAdminChannelKey = ",
                             "ircPublicChannel = #p",
                             "ircPublicChannelKey = ",
                             "Qusername = b",
                             "Qpassword = ",
                             "operEnable = 0",
                             "operAuthUser = ",
                             "operAuthPass = ",
                             "BotMode = Win32",
                             "RenRemLinuxHost = h",
                             "RenRemLinuxPort = 4848",
                             "RenRemLinuxPassword = p",
                             "FDSLogFilePath = l",
                             "FDSConfigFile = c",
                             "prefixIRCMessages = 1",
                             "showTeamChatInPublicChan = 0"})
        sound += QByteArray(line) + "\r\n";

    QTest::newRow("sound") << sound << QByteArray() << 0 << QStringList{};
    QTest::newRow("byte-order-mark") << "\xEF\xBB\xBF" + sound << QByteArray() << 1
                                     << QStringList{"galvor.cfg:1: problem: a byte-order mark stands before [Config]"};
    // What is missing has no line to point to, so the finding names the file alone.
    QTest::newRow("no-config") << QByteArray("[Other]\r\nA = 1\r\n") << QByteArray() << 1
                               << QStringList{"galvor.cfg: problem: there is no [Config] section"};
    QTest::newRow("above-the-first-header")
        << "IrcPort = 1\r\n" + sound << QByteArray() << 1
        << QStringList{"galvor.cfg:1: problem: IrcPort (IRC Port) stands above the first section header"};
    QTest::newRow("second-config-block") << sound + "[Config]\r\nBotMode = LFDS\r\n"
                                         << QByteArray() << 1
                                         << QStringList{
                                                "galvor.cfg:26: problem: BotMode (Bot Mode) is in a second [Config] section"};
    QTest::newRow("second-copy")
        << sound + "IrcPort = 7000\r\n"
        << QByteArray() << 1
        << QStringList{"galvor.cfg:25: problem: IrcPort (IRC Port) is set a second time; the bot reads only line 3"};
    QTest::newRow("port") << QByteArray(sound).replace("= 6667", "= six") << QByteArray() << 1
                          << QStringList{
                                 "galvor.cfg:3: problem: IrcPort (IRC Port) is \"six\", not a port number from 1 to 65535"};
    // The replacement spells out the key, because "= 1" also occurs in the line of
    // prefixIRCMessages.
    QTest::newRow("flag") << QByteArray(sound).replace("NickAuth = 1", "NickAuth = yes") << QByteArray() << 1
                          << QStringList{"galvor.cfg:5: problem: NickAuth (Auth with NickServ) is \"yes\", neither 0 nor 1"};
    QTest::newRow("bot-mode") << QByteArray(sound).replace("= Win32", "= Linux") << QByteArray() << 1
                              << QStringList{"galvor.cfg:17: problem: BotMode (Bot Mode) is \"Linux\", neither Win32 nor LFDS"};
    // The length is given because the text holds a zero byte, at which QByteArray would otherwise
    // stop. FE FF is the big-endian mark, and 00 5B is "[" in that order.
    QTest::newRow("utf-16-big-endian") << QByteArray("\xFE\xFF\0[", 4) << QByteArray() << 1
                                       << QStringList{"galvor.cfg: problem: the file is UTF-16 text in big-endian byte order"};
    QTest::newRow("notes-only")
        << QByteArray(sound).replace("BotName = b", "BotName = \"b\"").replace("Qpassword = \r\n", "#c\r\n") << QByteArray() << 0
        << QStringList{"galvor.cfg:4: note: BotName (Nickname) is in quotes",
                       "galvor.cfg: note: Qpassword (Q account password) is not set",
                       "galvor.cfg:13: note: the settings window will offer to clean this file up"};
    // "ë" is C3 AB in UTF-8. The bot reads each byte as a character of its own, which gives "Ã«".
    QTest::newRow("utf8-value")
        << QByteArray(sound).replace("BotName = b", "BotName = Zo\xC3\xAB") << QByteArray() << 1
        << QStringList{
               QString::fromUtf8("galvor.cfg:4: problem: BotName (Nickname) holds UTF-8 text, which the bot reads as \"ZoÃ«\"")};
    // The settings are sound here, so the single problem comes from the moderator list: check
    // looks at both files.
    QTest::newRow("second-admins-block")
        << sound << QByteArray("[ADMINS]\r\nOwner\r\n[ADMINS]\r\nMallory\r\n") << 1
        << QStringList{"Moderators.cfg:3: problem: [ADMINS] is given a second time here; the bot reads only the first one"};
}

void tst_GvConfig::check()
{
    QFETCH(QByteArray, fileText);
    QFETCH(QByteArray, moderators);
    QFETCH(int, exitCode);
    QFETCH(QStringList, findings);

    QVERIFY(writeFile(m_settings, fileText));
    // Rows without a list leave the folder with galvor.cfg alone.
    if (!moderators.isEmpty())
        QVERIFY(writeFile(m_dir->filePath("Moderators.cfg"), moderators));
    const Run checked = run({"check"});
    QCOMPARE(checked.exitCode, exitCode);
    // The findings expected come first, in order; besides them only notes
    // of keys the file lacks.
    const QStringList lines = QString::fromUtf8(checked.out).split('\n', Qt::SkipEmptyParts);
    // Without this the loop over the remaining lines would let notes pass for a file that should
    // produce no output at all.
    if (findings.isEmpty())
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
    // Has to hold before the loop below reads lines by index.
    QVERIFY(lines.size() >= findings.size());
    for (qsizetype i = 0; i < findings.size(); ++i)
        QVERIFY2(lines[i].startsWith(findings[i]), qPrintable(lines[i]));
    for (qsizetype i = findings.size(); i < lines.size(); ++i)
        QVERIFY2(lines[i].contains(" is not set; the bot uses its own default"), qPrintable(lines[i]));
    // A plain check reads and does not write, whatever it found.
    QCOMPARE(readFile(m_settings), fileText);
}

void tst_GvConfig::checkAsJson()
{
    // IrcPort stands above the header, and [Config] itself is empty.
    QVERIFY(writeFile(m_settings, "IrcPort = 1\r\n[Config]\r\n"));
    const Run checked = run({"check", "--json"});
    QCOMPARE(checked.exitCode, 1);
    const QJsonArray findings = QJsonDocument::fromJson(checked.out).array();
    // One problem for the misplaced line, plus one note for each of the 23 settings that [Config]
    // does not hold. The misplaced IrcPort counts as not set.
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
    // Settings gives clean nothing to do, even though it holds a ";" comment and a blank line. The
    // "#" line added next is what makes it act.
    QCOMPARE(readFile(m_settings), Settings);
    const QByteArray unclean = "# comment\r\n" + Settings;
    QVERIFY(writeFile(m_settings, unclean));
    const Run cleaned = run({"clean"});
    QCOMPARE(cleaned.exitCode, 0);
    QCOMPARE(readFile(m_settings + ".bak"), unclean);
    // Settings itself holds no "#", so finding one would mean that the added comment survived.
    QVERIFY(!readFile(m_settings).contains("#"));
    QCOMPARE(run({"get", "BotName"}).out, QByteArray("Galvor\n"));
}

// A file with all three problems the check mends: the mark before
// [Config], a UTF-8 nickname and a second [Config] block.
void tst_GvConfig::checkFixMendsAndSaysSo()
{
    if (!botReadsWesternEuropean())
        QSKIP("the file is written for the Western European code page");
    // Handed to the runs below as their environment, so that the locale of the machine does not
    // decide the outcome.
    const QStringList western{"LC_ALL=en_US.UTF-8"};
    const QByteArray broken = "\xEF\xBB\xBF"
        + crlf("[Config]\nIrcServer = irc.example.net\nBotName = J\xC3\xBCrgenBot\n"
               "Nickservauth = identify p\xC3\xA4ss\n\n[Other]\nA = 1\n\n"
               "[Config]\nircAdminChannel = #admins\n");
    // The setting of the second block has moved up behind the last line of the first one, and the
    // second header is gone. "ü" and "ä" are now one byte each. [Other] and its blank lines are as
    // before.
    const QByteArray mended = crlf("[Config]\nIrcServer = irc.example.net\nBotName = J\xFCrgenBot\n"
                                   "Nickservauth = identify p\xE4ss\nircAdminChannel = #admins\n\n[Other]\nA = 1\n\n");
    QVERIFY(writeFile(m_settings, broken));

    const Run dry = run({"--json", "-n", "check", "--fix"}, {}, western);
    // Status 0 although the file has three problems now: the status judges the text as it would be
    // after the fix.
    QCOMPARE(dry.exitCode, 0);
    const QJsonObject report = QJsonDocument::fromJson(dry.out).object();
    QVERIFY(report.value("changed").toBool());
    // Each old value is what the bot read before. For BotName that is the UTF-8 text misread byte
    // by byte, and for ircAdminChannel null, because the bot did not reach the second section. The
    // password is masked on both sides, so "changed" is the only sign that it was stored anew.
    QCOMPARE(QJsonDocument(report.value("changes").toArray()).toJson(QJsonDocument::Compact),
             QByteArray(R"([{"changed":true,"line":1,"new":"[Config]","old":"ï»¿[Config]"},)"
                        R"({"changed":true,"key":"BotName","line":3,"new":"JürgenBot","old":"JÃ¼rgenBot"},)"
                        R"({"changed":true,"key":"Nickservauth","line":4,"new":"********","old":"********"},)"
                        R"({"changed":true,"key":"ircAdminChannel","line":10,"new":"#admins","old":null}])"));
    // The check that follows is of the file as mended: notes alone.
    const QJsonArray findings = report.value("findings").toArray();
    // Guards the loop, which would pass without checking anything if there were no findings.
    QVERIFY(!findings.isEmpty());
    for (const QJsonValue &finding : findings)
        QCOMPARE(finding.toObject().value("severity").toString(), QStringLiteral("note"));
    // The dry run must leave the broken file and make no backup.
    QCOMPARE(readFile(m_settings), broken);
    QVERIFY(!QFileInfo::exists(m_settings + ".bak"));

    const Run fixed = run({"check", "--fix"}, {}, western);
    QCOMPARE(fixed.exitCode, 0);
    // What was fixed comes first, in the order of the lines in the old file, and then the notes
    // that remain. The line for the password says that it was stored again but does not quote it.
    QVERIFY2(fixed.out.startsWith("galvor.cfg:1: fixed: the byte-order mark before [Config] is removed, so the bot reads "
                                  "that section\n"
                                  "galvor.cfg:3: fixed: BotName (Nickname) is stored again as the bot reads it: \"JürgenBot\"\n"
                                  "galvor.cfg:4: fixed: Nickservauth (Password) is stored again as the bot reads it\n"
                                  "galvor.cfg:10: fixed: ircAdminChannel (Admin Channel) is moved into the first [Config] "
                                  "section, where the bot reads it\n"
                                  "galvor.cfg: note: "),
             fixed.out.constData());
    // Looks for the password both as it should read and as the bot misread it; C3 83 C2 A4 is the
    // misread "Ã¤" written out in UTF-8.
    QVERIFY(!fixed.out.contains("p\xC3\xA4ss") && !fixed.out.contains("p\xC3\x83\xC2\xA4ss"));
    QCOMPARE(readFile(m_settings), mended);
    QCOMPARE(readFile(m_settings + ".bak"), broken);
    // Checks the point of the repair by the bot's own reading of the file, not just by the bytes.
    QCOMPARE(botReads(m_settings, "BotName"), QByteArray("J\xFCrgenBot"));
    QCOMPARE(botReads(m_settings, "ircAdminChannel"), QByteArray("#admins"));

    const Run again = run({"--json", "check", "--fix"}, {}, western);
    QCOMPARE(again.exitCode, 0);
    // A second run finds nothing to mend: fixing a fixed file changes nothing.
    QVERIFY(!QJsonDocument::fromJson(again.out).object().value("changed").toBool());
    QCOMPARE(readFile(m_settings), mended);

    // What cannot be mended stays a problem: exit status 1.
    QVERIFY(writeFile(m_settings, crlf("[Config]\nIrcPort = six\n")));
    const Run unmendable = run({"check", "--fix"}, {}, western);
    QCOMPARE(unmendable.exitCode, 1);
    QVERIFY(unmendable.out.startsWith("galvor.cfg:2: problem: IrcPort"));
    // "six" cannot be repaired, so nothing is saved and no backup of this text is made. A backup
    // that exists is still the one from the earlier fix.
    QVERIFY(!QFileInfo::exists(m_settings + ".bak") || readFile(m_settings + ".bak") == broken);
}

// What a freshly unpacked bot holds, with what the owner gave, in the
// package's layout: the bot reads each setting as meant, the check finds
// nothing, and the first admin is listed.
void tst_GvConfig::initMakesANewBotFolder()
{
    // The init() slot has just written a galvor.cfg, and the init command refuses a folder that
    // has one.
    QVERIFY(QFile::remove(m_settings));
    // The password travels in the variable PW, and the command line carries only that name.
    const Run made = run({"init", "--server", "irc.example.net", "--nick", "MyBot", "--admin-channel", "#mybot-admins",
                          "--public-channel", "#mybot", "--nickserv-password-env", "PW", "--admin", "ServerOwner"},
                         {}, {"PW=s3cret password"});
    QCOMPARE(made.exitCode, 0);
    QVERIFY(made.out.isEmpty());
    // The message goes to standard error, which leaves standard output empty on success.
    QCOMPARE(made.err,
             "gvconfig: created galvor.cfg and Moderators.cfg in " + QDir::toNativeSeparators(m_dir->path()).toUtf8() + "\n");
#ifdef Q_OS_WIN
    // init picks the mode for the system it runs on, so the expected value differs between the two
    // builds.
    const QByteArray mode = "Win32";
#else
    const QByteArray mode = "LFDS";
#endif
    // The values given on the command line, and the defaults for what was left out. The password
    // is stored behind "identify ", the command that the bot sends to NickServ.
    const std::pair<const char *, QByteArray> expected[] = {
        {"IrcServer", "irc.example.net"},
        {"IrcPort", "6667"},
        {"BotName", "MyBot"},
        {"NickAuth", "1"},
        {"Qauth", "0"},
        {"Nickservauth", "identify s3cret password"},
        {"ircAdminChannel", "#mybot-admins"},
        {"ircAdminChannelKey", ""},
        {"ircPublicChannel", "#mybot"},
        {"operEnable", "0"},
        {"BotMode", mode},
        {"RenRemLinuxHost", "127.0.0.1"},
        {"RenRemLinuxPort", "4848"},
        {"FDSLogFilePath", ""},
        {"prefixIRCMessages", "1"},
        {"showTeamChatInPublicChan", "0"},
    };
    for (const auto &[key, value] : expected)
        QCOMPARE(botReads(m_settings, key), value);
    const QByteArray written = readFile(m_settings);
    QVERIFY(written.startsWith("; Settings of the Galvor IRC bot"));
    QVERIFY(written.endsWith("showTeamChatInPublicChan = 0\r\n"));
    // Every LF belongs to a CR LF pair if the two counts agree, so no line ends in a bare LF.
    QCOMPARE(written.count("\r\n"), written.count('\n'));
    QCOMPARE(readFile(m_dir->filePath("Moderators.cfg")),
             QByteArray("[ADMINS]\r\n\r\nServerOwner\r\n\r\n\r\n[FULL_MODS]\r\n\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n"));
    // Sound as made: no problem and no note, and no clean-up to offer.
    const Run checked = run({"check"});
    QCOMPARE(checked.exitCode, 0);
    // No output also means that all 23 settings were written, the empty ones included, since a
    // missing one would bring a note.
    QCOMPARE(checked.out, QByteArray());

    // The JSON report holds every value written, the password masked.
    QVERIFY(QFile::remove(m_settings));
    // A dry run with the password on standard input. No --admin is given, because Moderators.cfg
    // still exists from the first run.
    const Run json = run({"--json", "-n", "init", "--server", "irc.example.net", "--nick", "MyBot", "--admin-channel", "#a",
                          "--nickserv-password-stdin"},
                         "s3cret\n");
    QCOMPARE(json.exitCode, 0);
    QVERIFY(!QFileInfo::exists(m_settings));
    const QJsonArray changes = QJsonDocument::fromJson(json.out).object().value("changes").toArray();
    // One entry per setting, defaults included. Entry 5 is the sixth setting, Nickservauth; its
    // old value is null, as there was no file before.
    QCOMPARE(changes.size(), 23);
    QCOMPARE(QJsonDocument(changes[5].toObject()).toJson(QJsonDocument::Compact),
             QByteArray(R"({"changed":true,"key":"Nickservauth","new":"********","old":null})"));
    QVERIFY(!json.out.contains("s3cret"));
}

void tst_GvConfig::initRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("said");

    // Everything init requires except the password, so a row that adds no source for it fails for
    // that reason alone.
    const QStringList needed{"--server", "irc.example.net", "--nick", "MyBot", "--admin-channel", "#a"};
    QTest::newRow("no-server") << QStringList{"--nick", "MyBot", "--admin-channel", "#a", "--nickserv-password-stdin"}
                               << QByteArray("pw\n") << QByteArray("--server is needed: the bot cannot come online without it");
    QTest::newRow("no-password") << needed << QByteArray()
                                 << QByteArray("the NickServ password (--nickserv-password-stdin or --nickserv-password-env "
                                               "VAR) is needed");
    // The option is there but the input is empty. That is an error of its own and is not taken as
    // an empty password.
    QTest::newRow("empty-standard-input") << needed + QStringList{"--nickserv-password-stdin"} << QByteArray()
                                          << QByteArray("standard input holds no NickServ password");
    // Works as long as GV_NOT_SET is absent from the environment the tests are started in, which
    // run() passes on.
    QTest::newRow("unset-variable") << needed + QStringList{"--nickserv-password-env", "GV_NOT_SET"} << QByteArray()
                                    << QByteArray("the variable GV_NOT_SET is not set");
    // 70000 lies above 65535, the highest port number.
    QTest::newRow("port-that-is-none") << needed + QStringList{"--port", "70000", "--nickserv-password-stdin"}
                                       << QByteArray("pw\n") << QByteArray("--port is \"70000\", not a port number");
    QTest::newRow("channel-without-its-mark")
        << QStringList{"--server", "s", "--nick", "n", "--admin-channel", "admins", "--nickserv-password-stdin"}
        << QByteArray("pw\n") << QByteArray("IRC channels start with \"#\"");
    // A line starting with "[" is a section header to the bot, so such an admin could not be read
    // back. The row asks only that the message shows the bracket.
    QTest::newRow("admin-the-bot-cannot-read")
        << needed + QStringList{"--admin", "[x", "--nickserv-password-stdin"} << QByteArray("pw\n") << QByteArray("[");
}

// Nothing is written where init refuses, and a file that exists is never touched.
void tst_GvConfig::initRefuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, said);
    QVERIFY(QFile::remove(m_settings));
    const Run refused = run(QStringList{"init"} + arguments, input);
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains(said), refused.err.constData());
    // The refusal of an admin's name is worded differently, so its row, recognised by "[", need
    // not contain this phrase.
    QVERIFY2(refused.err.contains("nothing was written") || said == "[", refused.err.constData());
    // The folder must be completely empty, hidden files included, so no lock file or half-made
    // file may remain after a refusal.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());

    // An existing galvor.cfg, or a Moderators.cfg --admin would change.
    const QStringList whole{"init", "--server", "s", "--nick", "n", "--admin-channel", "#a", "--nickserv-password-stdin"};
    QVERIFY(writeFile(m_settings, Settings));
    // A complete and valid call, so that the existing file is the only thing left to refuse.
    const Run existing = run(whole, "pw\n");
    QCOMPARE(existing.exitCode, 1);
    QVERIFY2(existing.err.contains(QDir::toNativeSeparators(m_settings).toUtf8() + " exists already"), existing.err.constData());
    QCOMPARE(readFile(m_settings), Settings);
    QVERIFY(QFile::remove(m_settings));
    const QString moderators = m_dir->filePath("Moderators.cfg");
    QVERIFY(writeFile(moderators, "[ADMINS]\r\nOwner\r\n"));
    // The list exists and --admin would have to change it. The refusal covers both files, and
    // galvor.cfg is not created either.
    QCOMPARE(run(whole + QStringList{"--admin", "Me"}, "pw\n").exitCode, 1);
    QVERIFY(!QFileInfo::exists(m_settings));
    // Without --admin the list is left as it is.
    const Run beside = run(whole, "pw\n");
    QCOMPARE(beside.exitCode, 0);
    QVERIFY2(beside.err.contains("Moderators.cfg exists already and is left as it is"), beside.err.constData());
    QCOMPARE(readFile(moderators), QByteArray("[ADMINS]\r\nOwner\r\n"));
}

// --interactive asks for what is missing, again where an answer cannot be used.
void tst_GvConfig::initAsksWhatIsMissing()
{
    QVERIFY(QFile::remove(m_settings));
    // The answers in the order of the questions: server, NickServ password, a channel without "#",
    // the channel again and the first admin. The nickname is given as an option and so is not
    // asked for; one question more or less would shift every later answer.
    const Run asked = run({"init", "--interactive", "--nick", "MyBot"}, "irc.example.net\nhunter2\nadmins\n#admins\nOwner\n");
    QCOMPARE(asked.exitCode, 0);
    QVERIFY2(asked.err.contains("IRC server (such as irc.example.net): "), asked.err.constData());
    QVERIFY(!asked.err.contains("The bot's nickname"));
    QVERIFY2(asked.err.contains("Admin Channel is \"admins\", which is no channel name"), asked.err.constData());
    // The password must not be repeated in the dialogue.
    QVERIFY(!asked.err.contains("hunter2"));
    QCOMPARE(botReads(m_settings, "IrcServer"), QByteArray("irc.example.net"));
    QCOMPARE(botReads(m_settings, "Nickservauth"), QByteArray("identify hunter2"));
    QCOMPARE(botReads(m_settings, "ircAdminChannel"), QByteArray("#admins"));
    QVERIFY(readFile(m_dir->filePath("Moderators.cfg")).contains("\r\nOwner\r\n"));

    QVERIFY(QFile::remove(m_settings));
    // The input ends after the first answer. init has to give up then instead of asking on without
    // end, and it writes nothing.
    const Run ended = run({"init", "--interactive"}, "irc.example.net\n");
    QCOMPARE(ended.exitCode, 1);
    QVERIFY(!QFileInfo::exists(m_settings));
}

// Against a real network with services: a good password brings the bot
// online, a wrong one is named.
void tst_GvConfig::initConnectsToARealNetwork()
{
    IrcTestServer network(IrcTestServer::Kind::Anope, "GV_IRC_ANOPE_PORT");
    QVERIFY2(network.start(), qPrintable(network.errorString()));
    // The nickname has to be registered before the bot logs in, because its password is what
    // --connect is tested with.
    QVERIFY(network.registerNicks({"InitBot"}, "init-password"));
    QVERIFY(QFile::remove(m_settings));
    const QStringList init{"init",   "--server", "127.0.0.1",       "--port",   QString::number(network.port()),
                           "--nick", "InitBot",  "--admin-channel", "#initbot", "--nickserv-password-env",
                           "PW",     "--connect"};
    const Run online = run(init, {}, {"PW=init-password"});
    // Shows the findings when it fails, which a plain comparison of the exit code would not.
    QVERIFY2(online.exitCode == 0, online.out.constData());
    QVERIFY2(!online.out.contains("problem: IrcServer") && !online.out.contains("problem: Nickservauth"), online.out.constData());
    // Both files of the first run have to go, as init refuses to replace an existing galvor.cfg.
    QVERIFY(QFile::remove(m_settings));
    QVERIFY(QFile::remove(m_dir->filePath("Moderators.cfg")));
    const Run wrong = run(init, {}, {"PW=guessed"});
    QCOMPARE(wrong.exitCode, 1);
    // The problem is tied to the line of the new file that holds the password, and that line must
    // not reveal the value.
    QVERIFY2(wrong.out.contains("galvor.cfg:15: problem: Nickservauth"), wrong.out.constData());
    QVERIFY(!wrong.out.contains("guessed"));
}

void tst_GvConfig::moderators()
{
    const QString path = m_dir->filePath("Moderators.cfg");
    QVERIFY(writeFile(path, "[ADMINS]\r\nOwner\r\n[HALF_MODS]\r\nHelper\r\n"));
    // One name per line behind the name of its list. The file has no [FULL_MODS] yet, and the add
    // that follows has to create it.
    QCOMPARE(run({"mods", "list"}).out, QByteArray("admin Owner\nhalf Helper\n"));
    QCOMPARE(run({"mods", "add", "full", "Mod One"}).exitCode, 0);
    QCOMPARE(run({"mods", "remove", "half", "Helper"}).exitCode, 0);
    const QJsonObject lists = QJsonDocument::fromJson(run({"mods", "list", "--json"}).out).object();
    QCOMPARE(lists.value("admin").toArray(), QJsonArray{"Owner"});
    QCOMPARE(lists.value("full").toArray(), QJsonArray{"Mod One"});
    QCOMPARE(lists.value("half").toArray(), QJsonArray{});
    // The backup is one save behind. The last save was the removal of Helper, so the backup
    // already holds Mod One from the save before.
    QVERIFY(readFile(path + ".bak").contains("Mod One"));

    const QByteArray before = readFile(path);
    const Run tagged = run({"mods", "add", "admin", "[GV]Tagged"});
    QCOMPARE(tagged.exitCode, 1);
    QVERIFY2(tagged.err.contains("cannot be added"), tagged.err.constData());
    // Removing a name that is not listed is no error: the wanted state is there already, and the
    // file is not rewritten.
    QCOMPARE(run({"mods", "remove", "admin", "Nobody"}).exitCode, 0);
    QCOMPARE(readFile(path), before);
}

void tst_GvConfig::markThatHidesConfigIsSaid()
{
    // Cuts off the comment in front so that the mark stands directly before [Config], where it
    // hides the header from the bot. On a comment line it would not.
    QVERIFY(writeFile(m_settings, "\xEF\xBB\xBF" + Settings.sliced(Settings.indexOf("[Config]"))));
    for (const QStringList &command : {QStringList{"get", "IrcServer"}, QStringList{"show"}}) {
        const Run got = run(command);
        QCOMPARE(got.exitCode, 0);
        // gvconfig sees through the mark and still finds the values, so the warning is what tells
        // the user that the bot does not. It goes to standard error, and the value on standard
        // output stays usable for a script.
        QVERIFY2(got.err.contains("the bot reads none of these values until a save"), got.err.constData());
    }
    const Run value = run({"get", "IrcServer"});
    QCOMPARE(value.out, QByteArray("irc.example.net\n"));
    QCOMPARE(value.exitCode, 0);
}

void tst_GvConfig::notepadsUnicodeModeratorList()
{
    const QString path = m_dir->filePath("Moderators.cfg");
    // The encoder writes no mark here, so FF FE is put in front by hand, as Notepad does for its
    // Unicode files.
    const auto utf16 = [](const char *text) {
        QStringEncoder encoder(QStringConverter::Utf16LE);
        return "\xFF\xFE" + QByteArray(encoder(QString::fromUtf8(text)));
    };
    QVERIFY(writeFile(path, utf16("[ADMINS]\r\nRené\r\n[FULL_MODS]\r\n")));
    QCOMPARE(run({"mods", "list"}).out, QString::fromUtf8("admin René\n").toUtf8());
    QCOMPARE(run({"mods", "add", "full", "Mod"}).exitCode, 0);
    // The added name is written in the encoding of the file and the mark stays: a change does not
    // convert the list. What gvconfig prints is UTF-8 in either case.
    QCOMPARE(readFile(path), utf16("[ADMINS]\r\nRené\r\n[FULL_MODS]\r\nMod\r\n"));
}

void tst_GvConfig::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Still gets -C and the folder from run(), so this is a call with an option but without a
    // command.
    QTest::newRow("no-command") << QStringList{};
    QTest::newRow("unknown-command") << QStringList{"frobnicate"};
    QTest::newRow("get-without-key") << QStringList{"get"};
    QTest::newRow("set-without-equals") << QStringList{"set", "IrcPort"};
    QTest::newRow("unknown-list") << QStringList{"mods", "add", "owner", "x"};
    QTest::newRow("unknown-option") << QStringList{"show", "--colour"};
    // --fix belongs to check, and the options of init belong to init. Used elsewhere they are
    // errors, not something to ignore silently.
    QTest::newRow("fix-without-check") << QStringList{"clean", "--fix"};
    QTest::newRow("init-option-elsewhere") << QStringList{"show", "--server", "irc.example.net"};
    QTest::newRow("password-from-two-places")
        << QStringList{"init", "--nickserv-password-stdin", "--nickserv-password-env", "PW"};
}

void tst_GvConfig::usageErrors()
{
    QFETCH(QStringList, arguments);
    const Run wrong = run(arguments);
    // 2 keeps a call that was not understood apart from one that was understood and refused, which
    // is 1.
    QCOMPARE(wrong.exitCode, 2);
    QVERIFY(wrong.out.isEmpty());
    QVERIFY2(wrong.err.contains("usage: gvconfig"), wrong.err.constData());
    QCOMPARE(readFile(m_settings), Settings);
}

void tst_GvConfig::changeReports_data()
{
    // Qt keeps the members of a JSON object sorted by name, so the expected text has to list them
    // alphabetically: changed, key, new, old.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QByteArray>("changes"); // the JSON array, compact
    QTest::addColumn<QByteArray>("after");

    const QByteArray moderators = "[ADMINS]\r\nOwner\r\n";
    // A setting that already has the value is reported too, with changed false; the report has one
    // entry per assignment, in the order given.
    QTest::newRow("set-one-of-two") << QStringList{"set", "IrcPort=7000", "BotName=Galvor"} << true
                                    << QByteArray(R"([{"changed":true,"key":"IrcPort","new":"7000","old":"6667"},)"
                                                  R"({"changed":false,"key":"BotName","new":"Galvor","old":"Galvor"}])")
                                    << QByteArray(Settings).replace("ircport=6667", "ircport=7000");
    // The bot reads "Galvor" as Galvor: the line stays.
    QTest::newRow("set-as-the-bot-reads-it")
        << QStringList{"set", "BotName=Galvor"} << false
        << QByteArray(R"([{"changed":false,"key":"BotName","new":"Galvor","old":"Galvor"}])") << Settings;
    QTest::newRow("set-as-it-is") << QStringList{"set", "IrcPort=6667"} << false
                                  << QByteArray(R"([{"changed":false,"key":"IrcPort","new":"6667","old":"6667"}])") << Settings;
    // Both sides are masked and look alike, so changed is what tells that the password is a
    // different one.
    QTest::newRow("set-password-masked") << QStringList{"set", "Nickservauth=identify other"} << true
                                         << QByteArray(
                                                R"([{"changed":true,"key":"Nickservauth","new":"********","old":"********"}])")
                                         << QByteArray(Settings).replace("identify s3cret", "identify other");
    QTest::newRow("set-password-revealed")
        << QStringList{"--reveal", "set", "Nickservauth=identify other"} << true
        << QByteArray(R"([{"changed":true,"key":"Nickservauth","new":"identify other","old":"identify s3cret"}])")
        << QByteArray(Settings).replace("identify s3cret", "identify other");
    QTest::newRow("set-new-setting") << QStringList{"set", "BotMode=LFDS"} << true
                                     << QByteArray(R"([{"changed":true,"key":"BotMode","new":"LFDS","old":null}])")
                                     << QByteArray(Settings).replace("Custom = mine\r\n", "Custom = mine\r\nBotMode = LFDS\r\n");
    // The report repeats the key as it was typed, "custom", while the line found in the file says
    // "Custom".
    QTest::newRow("unset")
        << QStringList{"unset", "custom", "IrcServer"} << true
        << QByteArray(R"([{"changed":true,"key":"custom","new":null,"old":"mine"},)"
                      R"({"changed":true,"key":"IrcServer","new":null,"old":"irc.example.net"}])")
        << QByteArray(Settings).replace("Custom = mine\r\n", "").replace("IrcServer = irc.example.net\r\n", "");
    // Unsetting what is not set counts as done, with status 0 and an entry that says nothing
    // changed.
    QTest::newRow("unset-what-is-not-set") << QStringList{"unset", "BotMode"} << false
                                           << QByteArray(R"([{"changed":false,"key":"BotMode","new":null,"old":null}])")
                                           << Settings;
    QTest::newRow("mods-add") << QStringList{"mods", "add", "admin", "Helper"} << true
                              << QByteArray(R"([{"changed":true,"list":"admin","name":"Helper","new":"Helper","old":null}])")
                              << moderators + "Helper\r\n";
    QTest::newRow("mods-add-listed") << QStringList{"mods", "add", "admin", "Owner"} << false
                                     << QByteArray(
                                            R"([{"changed":false,"list":"admin","name":"Owner","new":"Owner","old":"Owner"}])")
                                     << moderators;
    // The header stays when its last name goes.
    QTest::newRow("mods-remove") << QStringList{"mods", "remove", "admin", "Owner"} << true
                                 << QByteArray(R"([{"changed":true,"list":"admin","name":"Owner","new":null,"old":"Owner"}])")
                                 << QByteArray("[ADMINS]\r\n");
    QTest::newRow("mods-remove-not-listed") << QStringList{"mods", "remove", "half", "Nobody"} << false
                                            << QByteArray(
                                                   R"([{"changed":false,"list":"half","name":"Nobody","new":null,"old":null}])")
                                            << moderators;
    QTest::newRow("clean") << QStringList{"clean"} << true
                           << QByteArray(
                                  R"([{"changed":true,"line":1,"new":null,"old":"# unclean"},)"
                                  R"({"changed":true,"line":2,"new":null,"old":"; the bot's settings"},)"
                                  R"({"changed":true,"line":7,"new":"Nickservauth = ********","old":"Nickservauth=********"},)"
                                  R"({"changed":true,"line":10,"new":null,"old":""}])")
                           << QByteArray(Settings)
                                  .replace("; the bot's settings\r\n", "")
                                  .replace("\r\n\r\n", "\r\n")
                                  .replace("identify s3cret", "#s3cret");
}

void tst_GvConfig::changeReports()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, changed);
    QFETCH(QByteArray, changes);
    QFETCH(QByteArray, after);

    // The first argument decides which of the two files the row is about.
    const bool moderators = arguments.front() == "mods";
    const QString path = moderators ? m_dir->filePath("Moderators.cfg") : m_settings;
    if (moderators)
        QVERIFY(writeFile(path, "[ADMINS]\r\nOwner\r\n"));
    // Settings alone would leave clean nothing to do. The extra first line shifts the others down
    // by one, on which the line numbers of that row depend.
    if (arguments.front() == "clean")
        QVERIFY(writeFile(
            path, "# unclean\r\n" + QByteArray(Settings).replace("Nickservauth = identify s3cret", "Nickservauth=#s3cret")));
    // --json stands before the command here and behind it in other tests; both places have to
    // work.
    const Run done = run(QStringList{"--json"} + arguments);
    QCOMPARE(done.exitCode, 0);
    QVERIFY2(done.err.isEmpty(), done.err.constData());
    const QJsonObject report = QJsonDocument::fromJson(done.out).object();
    QCOMPARE(report.value("changed").toBool(), changed);
    QCOMPARE(QJsonDocument(report.value("changes").toArray()).toJson(QJsonDocument::Compact), changes);
    QCOMPARE(readFile(path), after);
}

void tst_GvConfig::verboseSaysWhatEachKeyDid()
{
    const Run set = run({"-v", "set", "IrcPort=7000", "BotName=Galvor", "RenRemLinuxPassword=pw"});
    QCOMPARE(set.exitCode, 0);
    QVERIFY(set.out.isEmpty());
    // A changed setting shows the old and the new value, masked for a password. An unchanged one
    // is only named. This goes to standard error, so standard output stays empty.
    QCOMPARE(set.err,
             QByteArray("changed: IrcPort 6667 -> 7000\nunchanged: BotName\n"
                        "changed: RenRemLinuxPassword (not set) -> ********\n"));
    QVERIFY(writeFile(m_dir->filePath("Moderators.cfg"), "[ADMINS]\r\nOwner\r\n"));
    QCOMPARE(run({"-v", "mods", "add", "full", "Helper"}).err, QByteArray("changed: full +Helper\n"));
    // The same call once more: Helper is listed since the line above, so nothing changes.
    QCOMPARE(run({"-v", "mods", "add", "full", "Helper"}).err, QByteArray("unchanged: full Helper\n"));
}

// A dry run reads under the lock, says what a change would do, and leaves
// the file, its time and its inode, and the folder as they are: no backup,
// no lock file.
void tst_GvConfig::dryRunWritesNothing()
{
    QVERIFY(writeFile(m_dir->filePath("Moderators.cfg"), "[ADMINS]\r\nOwner\r\n"));
    // The "#" line gives clean something to do; without it that command would report no change
    // below.
    QVERIFY(writeFile(m_settings, "# unclean\r\n" + Settings));
    // Includes hidden files, so a lock file or a temporary file left behind would show up in the
    // comparison.
    const QStringList files = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
    QHash<QString, std::pair<QDateTime, QByteArray>> before;
    for (const QString &file : files)
        before.insert(file, {QFileInfo(m_dir->filePath(file)).lastModified(), readFile(m_dir->filePath(file))});
    // The time of the folder changes when an entry is created, renamed or deleted in it, so it
    // also betrays a file that existed only for a moment.
    const QDateTime folderTime = QFileInfo(m_dir->path()).lastModified();
#ifdef Q_OS_UNIX
    // A save that puts a new file in the place of the old one changes the inode even where text
    // and time are the same.
    const auto inode = [&](const QString &file) {
        struct stat st = {};
        ::stat(QFile::encodeName(m_dir->filePath(file)).constData(), &st);
        return st.st_ino;
    };
    const auto settingsInode = inode("galvor.cfg");
#endif
    for (const QStringList &command : {QStringList{"set", "IrcPort=1"}, QStringList{"unset", "Custom"}, QStringList{"clean"},
                                       QStringList{"mods", "add", "admin", "Helper"}}) {
        const Run dry = run(QStringList{"--json", "-n"} + command);
        QCOMPARE(dry.exitCode, 0);
        // Each command must have had something to do, or leaving the files alone would prove
        // nothing.
        QVERIFY2(QJsonDocument::fromJson(dry.out).object().value("changed").toBool(), qPrintable(command.join(' ')));
    }
    QCOMPARE(run({"--dry-run", "set", "IrcPort=2"}).exitCode, 0);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), files);
    QCOMPARE(QFileInfo(m_dir->path()).lastModified(), folderTime);
    for (const QString &file : files) {
        QCOMPARE(readFile(m_dir->filePath(file)), before[file].second);
        QCOMPARE(QFileInfo(m_dir->filePath(file)).lastModified(), before[file].first);
    }
#ifdef Q_OS_UNIX
    QCOMPARE(inode("galvor.cfg"), settingsInode);
#endif
    QVERIFY(lockIsFree(m_settings));
    QVERIFY(!QFileInfo::exists(m_settings + ".bak"));
}

void tst_GvConfig::diffOfTheFile()
{
    const Run diff = run({"--diff", "-n", "set", "IrcPort=7000", "Nickservauth=identify new"});
    QCOMPARE(diff.exitCode, 0);
    QCOMPARE(diff.out,
             QByteArray("--- galvor.cfg\n+++ galvor.cfg\n@@ -1,9 +1,9 @@\n"
                        " ; the bot's settings\r\n [Config]\r\n IrcServer = irc.example.net\r\n"
                        "-ircport=6667\r\n+ircport=7000\r\n BotName = \"Galvor\"\r\n"
                        "-Nickservauth = ********\r\n+Nickservauth = ********\r\n"
                        " FDSLogFilePath = C:\\log.txt\r\n Custom = mine\r\n \r\n"));
    QCOMPARE(readFile(m_settings), Settings);
    QVERIFY(run({"--diff", "--reveal", "set", "IrcPort=7000"}).out.contains("-ircport=6667\r\n+ircport=7000\r\n"));
    // The call before this one had no -n and saved 7000, so there is no difference left to print.
    QCOMPARE(run({"--diff", "set", "IrcPort=7000"}).out, QByteArray());
    QVERIFY(
        run({"--diff", "--reveal", "-n", "set", "Nickservauth=identify new"}).out.contains("+Nickservauth = identify new\r\n"));
}

void tst_GvConfig::diffIsWhatDiffUGives_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("arguments");

    QByteArray filler;
    // Far more lines than the context around a change, so the first and the last setting end up in
    // hunks of their own.
    for (int i = 0; i < 2100; ++i)
        filler += "; note " + QByteArray::number(i) + "\r\n";
    QByteArray many;
    // Two lines per pass, 70000 in all, between two small changes.
    for (int i = 0; i < 35000; ++i)
        many += "; line " + QByteArray::number(i) + "\r\nKey" + QByteArray::number(i) + " = " + QByteArray::number(i) + "\r\n";
    QTest::newRow("one-value") << Settings << QStringList{"set", "IrcPort=7000"};
    QTest::newRow("empty-file") << QByteArray("") << QStringList{"set", "IrcPort=7000"};
    // The last line has no line end, a case that diff marks with a line of its own.
    QTest::newRow("no-line-end-at-the-end") << QByteArray("[Config]\r\nIrcPort = 6667") << QStringList{"set", "BotName=Galvor"};
    QTest::newRow("line-end-gained") << QByteArray("[Config]\nIrcPort = 6667\r\n")
                                     << QStringList{"set", "IrcPort=7000", "BotName=Galvor"};
    // diff splits at LF alone, so to it this whole file is a single line without an end, although
    // gvconfig finds the setting in it.
    QTest::newRow("cr-only-lines") << QByteArray("[Config]\rIrcPort = 6667\r") << QStringList{"set", "IrcPort=7000"};
    QTest::newRow("changes-2100-lines-apart") << "[Config]\r\nIrcServer = a\r\n" + filler + "IrcPort = 1\r\n"
                                              << QStringList{"set", "IrcServer=b", "IrcPort=2"};
    QTest::newRow("two-changes-in-70000-lines") << "[Config]\r\nIrcServer = a\r\n" + many + "IrcPort = 1\r\n"
                                                << QStringList{"set", "IrcServer=b", "IrcPort=2"};
    QTest::newRow("clean-up") << crlf("[Config]\n# one\nIrcPort = 6667\n# two\n# three\nBotName = b\n") << QStringList{"clean"};
    QTest::newRow("fix") << crlf("[Config]\nIrcPort = 1\n; a\n[Other]\nA=1\n[Config]\nBotName = b\n; b\n")
                         << QStringList{"check", "--fix"};
}

// The diff is the one "diff -u" gives of the file before and after, line
// ends and all, so that patch applies it.
void tst_GvConfig::diffIsWhatDiffUGives()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, arguments);
#ifdef Q_OS_WIN
    QSKIP("diff is a program of the system the package is built on");
#endif
    const QString diffTool = QStandardPaths::findExecutable("diff");
    if (diffTool.isEmpty())
        QSKIP("no diff here to compare with");
    QVERIFY(writeFile(m_settings, before));
    // --reveal is needed for the comparison: masked values would differ from what diff reads in
    // the files.
    const Run ours = run(QStringList{"--diff", "--reveal"} + arguments);
    QCOMPARE(ours.exitCode, 0);
    const QString old = m_dir->filePath("old.cfg");
    // A second copy of the old text, since gvconfig has already changed the first one in place.
    QVERIFY(writeFile(old, before));
    QProcess diff;
    // The labels replace the paths and times that diff would otherwise print in its two header
    // lines.
    diff.start(diffTool, {"-u", "--label", "galvor.cfg", "--label", "galvor.cfg", old, m_settings});
    QVERIFY(diff.waitForFinished(30000));
    const QByteArray expected = diff.readAllStandardOutput();
    // Each row has to change something, or two empty outputs would count as a match.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(ours.out, expected);
}

void tst_GvConfig::secretsOffTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("after");

    // The setting is new to the file and goes behind Custom, the last line of [Config]. The blank
    // inside the password is kept.
    const QByteArray passwordSet
        = QByteArray(Settings).replace("Custom = mine\r\n", "Custom = mine\r\nRenRemLinuxPassword = p4ss w0rd\r\n");
    // Only the first line of the input counts, without its CR LF; "more" is ignored.
    QTest::newRow("stdin") << QStringList{"set", "--stdin", "RenRemLinuxPassword"} << QByteArray("p4ss w0rd\r\nmore\n")
                           << QStringList{} << 0 << passwordSet;
    QTest::newRow("env") << QStringList{"set", "--env", "RenRemLinuxPassword=RA_PASSWORD"} << QByteArray()
                         << QStringList{"RA_PASSWORD=p4ss w0rd"} << 0 << passwordSet;
    // All three sources in one call. The input has no line end and is still taken whole. The value
    // Bot replaces "Galvor" together with its quotes.
    QTest::newRow("mixed") << QStringList{"set", "IrcPort=7000", "--env", "RenRemLinuxPassword=RA_PASSWORD", "--stdin", "BotName"}
                           << QByteArray("Bot") << QStringList{"RA_PASSWORD=p4ss w0rd"} << 0
                           << QByteArray(passwordSet).replace("ircport=6667", "ircport=7000").replace("\"Galvor\"", "Bot");
    // The valid IrcPort is not saved either: a source that cannot be read stops the whole call.
    QTest::newRow("unset-variable-writes-nothing")
        << QStringList{"set", "IrcPort=7000", "--env", "RenRemLinuxPassword=NOT_SET_HERE"} << QByteArray() << QStringList{} << 1
        << Settings;
    // No input is refused instead of being stored as an empty password.
    QTest::newRow("empty-input-writes-nothing")
        << QStringList{"set", "--stdin", "RenRemLinuxPassword"} << QByteArray() << QStringList{} << 1 << Settings;
}

void tst_GvConfig::secretsOffTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, after);

    const Run done = run(arguments, input, environment);
    QCOMPARE(done.exitCode, exitCode);
    QCOMPARE(readFile(m_settings), after);
    // Holds for the refused rows too, so an error message may not quote the password either.
    QVERIFY(!done.out.contains("p4ss") && !done.err.contains("p4ss"));
}

void tst_GvConfig::refusalsSaySo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // on stderr; empty: silent

    QTest::newRow("get-no-setting") << QStringList{"get", "Foo"} << 1 << "gvconfig: no setting Foo in galvor.cfg\n";
    // A name close to a setting brings a suggestion. Foo, in the row above, resembles none and
    // gets no guess.
    QTest::newRow("get-near-miss") << QStringList{"get", "IrcPrt"} << 1
                                   << "gvconfig: no setting IrcPrt in galvor.cfg; did you mean IrcPort?\n";
    // BotMode is a real setting without a value, so the status says enough and no message is
    // printed.
    QTest::newRow("get-setting-not-set") << QStringList{"get", "BotMode"} << 1 << "";
    // Here the hint is --new, since no similar setting can be offered.
    QTest::newRow("set-far-miss") << QStringList{"set", "Foo=1"} << 1
                                  << "gvconfig: no setting Foo (--new adds a key of its own)\n";
    // --new lifts the check for known names, but not this one: the line would be read as something
    // other than a setting. The rows below do the same for the two comment signs and for "]"
    // inside a name.
    QTest::newRow("new-header") << QStringList{"set", "--new", "[Evil]=y"} << 1
                                << "gvconfig: \"[Evil]\" cannot be a setting: the bot reads a line that starts with \"[\" as a "
                                   "section header; nothing was written\n";
    QTest::newRow("new-comment") << QStringList{"set", "--new", "#Hidden=x"} << 1
                                 << "gvconfig: \"#Hidden\" cannot be a setting: the bot reads a line that starts with \"#\" as a "
                                    "comment; nothing was written\n";
    QTest::newRow("new-semicolon") << QStringList{"set", "--new", ";Hidden=x"} << 1
                                   << "gvconfig: \";Hidden\" cannot be a setting: the bot reads a line that starts with \";\" as "
                                      "a comment; nothing was written\n";
    QTest::newRow("new-bracket") << QStringList{"set", "--new", "a]b=x"} << 1
                                 << "gvconfig: \"a]b\" cannot be a setting: its name cannot hold \"]\"; nothing was written\n";
    // The wording is the one the moderator window uses for blanks, without "gvconfig: " in front.
    QTest::newRow("empty-name") << QStringList{"mods", "add", "admin", ""} << 1
                                << "\"\" cannot be added: the bot skips a line that is empty or holds only blanks.\n";
    QTest::newRow("blank-name") << QStringList{"mods", "add", "admin", "  "} << 1
                                << "\"  \" cannot be added: the bot skips a line that is empty or holds only blanks.\n";
}

void tst_GvConfig::refusalsSaySo()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    const Run refused = run(arguments);
    QCOMPARE(refused.exitCode, exitCode);
    // Compares the whole of standard error, so any additional line fails the test as well.
    QCOMPARE(QString::fromUtf8(refused.err), message);
    QVERIFY(refused.out.isEmpty());
    QCOMPARE(readFile(m_settings), Settings);
    // The folder has no list at the start, and a refused add must not leave an empty one behind.
    QVERIFY(!QFileInfo::exists(m_dir->filePath("Moderators.cfg")));
}

void tst_GvConfig::leftoversAreReported()
{
    // Looks like what a save leaves when it was interrupted: the name of the file with ".new-" and
    // six characters behind it.
    QVERIFY(writeFile(m_settings + ".new-Ab12Cd", "the text being saved"));
    const Run got = run({"get", "IrcServer"});
    // Reading still works, with the message beside it on standard error.
    QCOMPARE(got.exitCode, 0);
    QVERIFY2(got.err.startsWith("gvconfig: A save of ") && got.err.contains("galvor.cfg.new-Ab12Cd holds the whole text"),
             got.err.constData());
    const Run checked = run({"check"});
    // For check the same leftover is a problem and decides the status. It appears among the
    // findings and again on standard error, where the other commands say it.
    QCOMPARE(checked.exitCode, 1);
    QVERIFY2(checked.out.contains("galvor.cfg: problem: A save of ") && checked.out.contains("galvor.cfg.new-Ab12Cd"),
             checked.out.constData());
    QVERIFY2(checked.err.startsWith("gvconfig: A save of ") && checked.err.contains("galvor.cfg.new-Ab12Cd"),
             checked.err.constData());
}

void tst_GvConfig::folderWithoutTheFile()
{
    QVERIFY(QFile::remove(m_settings));
    for (const QStringList &command : {QStringList{"show"}, QStringList{"get", "IrcServer"}}) {
        const Run refused = run(command);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY(refused.out.isEmpty());
        QVERIFY2(refused.err.startsWith("gvconfig: there is no galvor.cfg in "), refused.err.constData());
    }
    QCOMPARE(run({"check"}).exitCode, 1);
    // None of the commands that read may create the file they did not find.
    QVERIFY(!QFileInfo::exists(m_settings));
    const Run created = run({"set", "IrcServer=irc.example.net"});
    QCOMPARE(created.exitCode, 0);
    QVERIFY2(created.err.startsWith("gvconfig: created galvor.cfg in "), created.err.constData());
    // set does create it, with the section header and the one setting, and says so on standard
    // error.
    QCOMPARE(readFile(m_settings), QByteArray("[Config]\r\nIrcServer = irc.example.net\r\n"));
}

void tst_GvConfig::helpListsWhatWorks()
{
    const Run help = run({"--help"});
    QCOMPARE(help.exitCode, 0);
    // Qt's command line parser can offer an option of this name. It is neither listed in the help
    // nor accepted, which the last line of this test checks.
    QVERIFY(!help.out.contains("--help-all"));
    for (const char *option : {"--json", "--reveal", "--new", "--verbose", "--dry-run", "--diff", "--stdin", "--env"})
        QVERIFY2(help.out.contains(option), option);
    QCOMPARE(run({"--help-all"}).exitCode, 2);
}

// Needs no display: gvconfig runs as a separate program, and the test uses no widgets.
QTEST_GUILESS_MAIN(tst_GvConfig)
#include "tst_gvconfig.moc"
