/*
 * Tests how the bot's settings file is read, checked, cleaned, mended, created and saved. The
 * static functions of BotSettingsFile are run on bytes from data rows; the rest works on a
 * galvor.cfg in a temporary folder of its own. A typical save test loads the file, changes a copy
 * of settings() as the window would, saves one group and compares the bytes on disk. That
 * comparison rests on the object remembering what it loaded: only values that differ from this
 * baseline count as changed. Rows with accented letters mostly assume Windows-1252.
 */
#include "botsettingsfile.h"
#include "fileio.h"
#include "profilefile.h"
#include "testfiles.h"
#include "textlines.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QStringEncoder>
#include <QTest>
#include <QThread>

using Edits = QList<QPair<QString, QString>>;

// Qt Test runs the private slots in the order they are declared here; a slot ending in _data
// supplies the rows for the test of the same name.
class tst_BotSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void manyFindingsAreCounted();
    void portBounds_data();
    void portBounds();
    void keyTable();
    void flags_data();
    void flags();
    void readValues_data();
    void readValues();
    void longValuesAreShownCut();
    void cleanForm_data();
    void cleanForm();
    void missingFileIsCleanAndNotCreated();
    void cleanedText_data();
    void cleanedText();
    void cleanUpKeepsEverySettingOfTheSample();
    void cleanUpKeepsBackup();
    void cleanUpOfUnreadableFile();
    void fixedText_data();
    void fixedText();
    void fixKeepsABackupAndTheBotReadsWhatWasMeant();
    void newFileReadsAsGiven_data();
    void newFileReadsAsGiven();
    void unsafeTextIsRefused_data();
    void unsafeTextIsRefused();
    void typedTextInTheBotsCodePage_data();
    void typedTextInTheBotsCodePage();
    void utf16LittleEndianRoundTrips();
    void utf16ThatWouldNotComeBackIsLeftAlone();
    void utf16BigEndianIsLeftAlone();
    void saveWritesOnlyWhatChanged_data();
    void saveWritesOnlyWhatChanged();
    void saveKeepsChangesMadeOnDisk();
    void savedValuesBecomeTheNewBaseline();
    void saveWithNothingToWriteLeavesTheFile();
    void savesWaitForEachOther();
    void lockFileLeftBehindDoesNotBlock();
    void largeFilesAreCheckedOnlyOnRequest();
};

namespace {

// The key must match in letter case too. An unknown key ends the whole run, so a misspelled key in
// a data row cannot pass unnoticed.
Setting settingOf(const QString &key)
{
    for (int i = 0; i < SettingCount; ++i) {
        if (key == QLatin1StringView(infoOf(Setting(i)).key))
            return Setting(i);
    }
    qFatal("no setting %s", qPrintable(key));
}

// What a user does to the window's field for key.
void change(BotSettings &settings, const QString &key, const QString &value)
{
    const bool on = value == "1";
    switch (const Setting setting = settingOf(key)) {
    // NickAuth and Qauth are two views of one login choice, so turning either off selects the
    // other. A row that gives NickAuth "0" and then Qauth "1" sets the Q login twice, with the
    // same result.
    case Setting::NickAuth:
        settings.login = on ? BotSettings::Login::NickServ : BotSettings::Login::Q;
        break;
    case Setting::QAuth:
        settings.login = on ? BotSettings::Login::Q : BotSettings::Login::NickServ;
        break;
    case Setting::OperEnable:
        settings.operEnabled = on;
        break;
    case Setting::BotMode:
        settings.mode = value == "Linux" ? BotSettings::Mode::Linux : BotSettings::Mode::Win32;
        break;
    case Setting::PrefixIrcMessages:
        settings.prefixIrcMessages = on;
        break;
    case Setting::TeamChatInPublic:
        settings.teamChatInPublic = on;
        break;
    default:
        settings[setting] = value;
    }
}

// What the window's field for key shows.
QString shown(const BotSettings &settings, const QString &key)
{
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    switch (const Setting setting = settingOf(key)) {
    case Setting::NickAuth:
        return flag(settings.login == BotSettings::Login::NickServ);
    case Setting::QAuth:
        return flag(settings.login == BotSettings::Login::Q);
    case Setting::OperEnable:
        return flag(settings.operEnabled);
    // The rows of readValues() ask only for the login, the operator switch and text settings; the
    // mode and the two chat flags therefore have no case of their own here.
    default:
        return settings[setting];
    }
}

} // namespace

void tst_BotSettingsFile::keyTable()
{
    // Keys are gathered in lower case, so two that differ only in letter case would fall together
    // and make the set smaller than SettingCount.
    QSet<QByteArray> names;
    for (int i = 0; i < SettingCount; ++i)
        names.insert(TextLines::asciiLower(infoOf(Setting(i)).key));
    QCOMPARE(names.size(), SettingCount);
    QCOMPARE(infoOf(Setting::IrcServer).key, "IrcServer");
    QCOMPARE(infoOf(Setting::TeamChatInPublic).key, "showTeamChatInPublicChan");
    QCOMPARE(infoOf(Setting::BotMode).group, SaveGroup::General);
    QVERIFY(infoOf(Setting::RemotePassword).secret);
    // The way back from a key to its setting is tried with the lowered spelling, which shows that
    // settingNamed() ignores letter case. A key with a letter missing gives nothing rather than
    // the nearest match.
    for (int i = 0; i < SettingCount; ++i)
        QCOMPARE(settingNamed(TextLines::asciiLower(infoOf(Setting(i)).key)), std::optional(Setting(i)));
    QCOMPARE(settingNamed("IrcPrt"), std::nullopt);
}

void tst_BotSettingsFile::flags_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("on");

    // A flag is on when the whole value is a number equal to one: "1.0" passes, while "1abc" fails
    // for the text behind the number, and "2" and "-1" fail although they are not zero.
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
    // The 253 letters put the two \xE9 bytes at positions 254 and 255 of the value, and both must
    // come through as letters.
    QTest::newRow("code-page-character-at-byte-254") << crlf("[Config]\nBotName = " + QByteArray(253, 'n') + "\xE9\xE9\n")
                                                     << Edits{{"BotName", QString(253, 'n') + QString::fromUtf8("éé")}};
    // A UTF-8 editor's text is shown as the bot reads it.
    QTest::newRow("utf8-shown-as-the-bot-reads-it")
        << crlf("[Config]\nBotName = Zo\xC3\xAB\n") << Edits{{"BotName", QString::fromUtf8("ZoÃ«")}};
    // Single and double quotes are both taken off before a value is judged as a flag, so this file
    // logs in with Q and has the operator login on.
    QTest::newRow("quoted-flag-is-on") << crlf("[Config]\nNickAuth = 0\nQauth = \"1\"\noperEnable = '1'\n")
                                       << Edits{{"NickAuth", "0"}, {"Qauth", "1"}, {"operEnable", "1"}};
    // The quotes come off first and "identify" second; the other way round the word would not be
    // found at the front.
    QTest::newRow("quoted-identify-line") << crlf("[Config]\nNickservauth = \"identify s3cret\"\n")
                                          << Edits{{"Nickservauth", "s3cret"}};
    // One matching pair is removed at most. Two pairs leave one, a double quote closed by a single
    // one stays whole, and a lone quote is a value, not an empty pair.
    QTest::newRow("one-pair-of-quotes-only") << crlf("[Config]\nIrcServer = \"\"x\"\"\nIrcPort = \"6667'\nBotName = \"\n")
                                             << Edits{{"IrcServer", "\"x\""}, {"IrcPort", "\"6667'"}, {"BotName", "\""}};
    QTest::newRow("vertical-tab-is-a-blank")
        << crlf("[Config]\n\vIrcServer\v=\virc.example.net\v\n") << Edits{{"IrcServer", "irc.example.net"}};
    QTest::newRow("identify-removed-only-in-front")
        << crlf("[Config]\nNickservauth = identify pass identify word\n") << Edits{{"Nickservauth", "pass identify word"}};
    // The word is removed even with no blank and no password behind it, so the field shows empty
    // rather than "identify".
    QTest::newRow("identify-alone-is-an-empty-password")
        << crlf("[Config]\nNickservauth = identify\n") << Edits{{"Nickservauth", ""}};
}

void tst_BotSettingsFile::readValues()
{
    QFETCH(QByteArray, fileText);
    QFETCH(Edits, expected);

    const BotSettings settings = BotSettingsFile::settingsIn(fileText);
    // Only the keys a row names are compared; what the other settings show is left open.
    for (const auto &[key, value] : expected)
        QCOMPARE(shown(settings, key), value);
}

void tst_BotSettingsFile::longValuesAreShownCut()
{
    // The two lengths stand on either side of the limit: a value of exactly MaxShownBytes is shown
    // whole, one byte more is cut.
    const QByteArray longest(BotSettingsFile::MaxShownBytes, 'a');
    const QByteArray tooLong(BotSettingsFile::MaxShownBytes + 1, 'b');
    BotSettingsFile::CutSettings cut = {};
    const BotSettings settings
        = BotSettingsFile::settingsIn("[Config]\r\nIrcServer = " + longest + "\r\nBotName = " + tooLong
                                          + "\r\nNickAuth = 0\r\nQauth = 1\r\nQpassword = " + tooLong + "\r\n",
                                      &cut);
    QCOMPARE(settings[Setting::IrcServer], QString::fromLatin1(longest));
    QVERIFY(!cut[size_t(Setting::IrcServer)]);
    // A cut value keeps its beginning and is flagged in the array under its setting, so that the
    // window can tell it from the real value.
    QVERIFY(cut[size_t(Setting::BotName)]);
    QVERIFY(settings[Setting::BotName].size() < 2000);
    QVERIFY(settings[Setting::BotName].startsWith("bbbb"));
    // The password field shows the Q password.
    QVERIFY(cut[size_t(Setting::NickServAuth)]);

    // Saved unchanged, the long values keep their lines.
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    const QByteArray text = "[Config]\r\nIrcServer = x\r\nBotName = " + tooLong + "\r\n";
    QVERIFY(writeFile(path, text));
    BotSettingsFile file(path);
    file.load();
    // The copy holds the shortened BotName. As it equals what was loaded, the save must not count
    // it as a change, or the shortened text would replace the long value in the file.
    BotSettings changed = file.settings();
    changed[Setting::IrcServer] = "y";
    QVERIFY(file.save(SaveGroup::Irc, changed));
    QCOMPARE(configValue(readFile(path), "BotName"), tooLong);
}

void tst_BotSettingsFile::cleanForm_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<bool>("clean");

    // A line without "#" passes whatever it holds. A line with "#" passes only when an equals sign
    // with a plain blank on each side stands in it, so "ircAdminChannel=#admins" fails and even
    // the comment "# a = b" passes.
    QTest::newRow("empty-file") << QByteArray() << true;
    QTest::newRow("no-hash-anywhere-even-without-section") << QByteArray("A=1\r\nodd line\r\n") << true;
    QTest::newRow("comment-without-blanked-equals") << QByteArray("[Config]\r\n# comment\r\nA = 1\r\n") << false;
    QTest::newRow("channel-without-blanks") << QByteArray("[Config]\r\nircAdminChannel=#admins\r\n") << false;
    QTest::newRow("channel-in-clean-form") << QByteArray("[Config]\r\nircAdminChannel = #admins\r\n") << true;
    QTest::newRow("comment-holding-blanked-equals") << QByteArray("# a = b\r\n") << true;
    QTest::newRow("tab-is-not-a-blank-here") << QByteArray("A\t=\t#x\r\n") << false;
    QTest::newRow("lf-file-unclean") << QByteArray("A = 1\n#c\n") << false;
    // Each line is judged alone, whatever ends the one before.
    QTest::newRow("cr-only-file-unclean") << QByteArray("A = 1\r#c\r") << false;
    QTest::newRow("unclean-line-after-a-clean-one") << QByteArray("A = 1 #x\r\n#c\r\n") << false;
    // The last line counts without a line end: "B=#" has a hash and no blanks around its equals
    // sign.
    QTest::newRow("hash-in-the-last-line-without-an-end") << QByteArray("A = 1\r\nB=#") << false;
}

void tst_BotSettingsFile::cleanForm()
{
    QFETCH(QByteArray, fileText);
    QFETCH(bool, clean);

    QCOMPARE(BotSettingsFile::isCleanText(fileText), clean);
}

void tst_BotSettingsFile::missingFileIsCleanAndNotCreated()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    BotSettingsFile file(path);
    file.load();
    QVERIFY(file.isClean());
    QVERIFY(file.isMissing());
    // Cleaning a missing file succeeds and does nothing; it must not leave an empty file behind.
    QVERIFY(file.cleanUp());
    QVERIFY(!QFileInfo::exists(path));
}

void tst_BotSettingsFile::cleanedText_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("hand-edited-fixture") << readFile(GV_TEST_DATA "/hand-edited.cfg")
                                         << readFile(GV_TEST_DATA "/hand-edited.ref");
    // The section is found in any letter case: no second header is put on top.
    QTest::newRow("section-in-lower-case") << crlf("[config]\n#x\nA = 1\n") << crlf("[config]\nA = 1\n");
    QTest::newRow("clean-output-is-stable") << readFile(GV_TEST_DATA "/hand-edited.ref")
                                            << readFile(GV_TEST_DATA "/hand-edited.ref");
    // When only comments and blank lines were there, the result is empty: no [Config] header is
    // added for settings that do not exist.
    QTest::newRow("nothing-survives") << QByteArray("# only comments\r\n\r\n") << QByteArray("");
    QTest::newRow("lf-file-keeps-lf") << QByteArray("#c\n[Config]\nA = 1\nB=2\n") << QByteArray("[Config]\nA = 1\nB=2\n");
    // Only lines that hold a hash get their blanks. The empty "ircPublicChannelKey=" has none and
    // keeps its spelling, and the quotes around "#x" stay.
    QTest::newRow("settings-holding-a-hash-get-blanks")
        << crlf("[Config]\nircPublicChannel=#galvor\nQpassword\t=\t\"#x\"\nircPublicChannelKey=\n#c\n")
        << crlf("[Config]\nircPublicChannel = #galvor\nQpassword = \"#x\"\nircPublicChannelKey=\n");
    // Cleaning is stricter than isCleanText(): "# IrcServer = x" would pass that test, yet it is
    // removed as a comment, and so is the line that starts with a semicolon.
    QTest::newRow("comments-holding-blanked-equals-go")
        << crlf("[Config]\n# IrcServer = x\n; a = b\nBotName = Example: x\n") << crlf("[Config]\nBotName = Example: x\n");
    QTest::newRow("byte-order-mark-dropped")
        << QByteArray("\xEF\xBB\xBF[Config]\r\nA = 1\r\n#c\r\n") << QByteArray("[Config]\r\nA = 1\r\n");
    // A [Config] exists further down, so the stray line on top gets no header and stays outside
    // any section. Settings of the same name in other sections are neither merged nor dropped.
    QTest::newRow("every-section-keeps-its-settings")
        << crlf("IrcServer = stray\n[Plugins]\nircserver = plugin\n#c\n[Config]\nIrcServer=real\n[Config]\nBotMode = LFDS\n")
        << crlf("IrcServer = stray\n[Plugins]\nircserver = plugin\n[Config]\nIrcServer=real\n[Config]\nBotMode = LFDS\n");
    // The comment behind [Config] goes. "[Other = x]" is a header despite its equals sign, and
    // "[Odd#name] #" stays exactly as it is.
    QTest::newRow("headers-in-clean-form") << crlf("[Config] # main\nA = 1\n[Other = x]\n[Odd#name] #\nB = 2\n")
                                           << crlf("[Config]\nA = 1\n[Other = x]\n[Odd#name] #\nB = 2\n");
    // Here no [Config] exists anywhere, so one is put above the settings that stand before the
    // first header.
    QTest::newRow("settings-without-a-header-get-config")
        << crlf("# hand-written\nIrcServer = irc\nBotName=#bot\n[Other]\nA = 1\n")
        << crlf("[Config]\nIrcServer = irc\nBotName = #bot\n[Other]\nA = 1\n");
    // Repeated keys keep their number and order, because removing one could change which value is
    // read.
    QTest::newRow("duplicates-kept") << crlf("[Config]\nA=#1\nA = 2\nA=#3\n") << crlf("[Config]\nA = #1\nA = 2\nA = #3\n");
}

void tst_BotSettingsFile::cleanedText()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    // A fixture that cannot be read comes back empty, and two empty texts would compare as equal;
    // this stops such a row.
    QVERIFY(!before.isEmpty());
    QCOMPARE(BotSettingsFile::cleanedText(before), after);
    // The header with a hash in its name has no blanked equals sign, so its text cannot pass as
    // clean and is exempt.
    QVERIFY(BotSettingsFile::isCleanText(after) || after.contains("[Odd#name]"));
    // Cleaning what is already cleaned must change nothing.
    QCOMPARE(BotSettingsFile::cleanedText(after), after);
}

void tst_BotSettingsFile::cleanUpKeepsEverySettingOfTheSample()
{
    const QByteArray sample = readFile(GV_SAMPLE_DIR "/galvor.cfg");
    // The sample has to be unclean, or the comparisons below would hold without any cleaning done.
    QVERIFY(!BotSettingsFile::isCleanText(sample));
    const QByteArray cleaned = BotSettingsFile::cleanedText(sample);
    QVERIFY(BotSettingsFile::isCleanText(cleaned));
    // Compares the stored bytes of each known setting before and after. A key the sample lacks
    // reads as "missing" on both sides and passes too.
    for (int i = 0; i < SettingCount; ++i)
        QCOMPARE(configValue(cleaned, infoOf(Setting(i)).key), configValue(sample, infoOf(Setting(i)).key));
    QCOMPARE(configValue(cleaned, "ircPublicChannel"), QByteArray("#galvor"));
}

void tst_BotSettingsFile::cleanUpKeepsBackup()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    const QByteArray original = readFile(GV_TEST_DATA "/hand-edited.cfg");
    QVERIFY(writeFile(path, original));
    // An older backup is in the way on purpose: after cleaning, the .bak must hold the file as it
    // was just before, not this text.
    QVERIFY(writeFile(path + ".bak", "an older backup"));

    BotSettingsFile file(path);
    file.load();
    QVERIFY(!file.isClean());
    QVERIFY(file.cleanUp());
    QVERIFY(file.isClean());
    QCOMPARE(readFile(path), readFile(GV_TEST_DATA "/hand-edited.ref"));
    QCOMPARE(readFile(path + ".bak"), original);
    QVERIFY(lockIsFree(path));
}

void tst_BotSettingsFile::cleanUpOfUnreadableFile()
{
    QTemporaryDir dir;
    // A folder of that name exists but cannot be opened as a file, whatever rights the test runs
    // with.
    QVERIFY(QDir(dir.path()).mkdir("galvor.cfg"));
    BotSettingsFile file(dir.filePath("galvor.cfg"));
    file.load();
    QVERIFY(file.isUnreadable());
    QVERIFY(!file.cleanUp().ok);
    // The failure has to come before any backup is made.
    QVERIFY(!QFileInfo::exists(dir.filePath("galvor.cfg.bak")));
}

void tst_BotSettingsFile::fixedText_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after"); // empty: nothing to mend
    QTest::addColumn<QList<int>>("lines"); // of the fixes

    QTest::newRow("utf8-value") << crlf("[Config]\nBotName = J\xC3\xBCrgen\nIrcServer = irc\n")
                                << crlf("[Config]\nBotName = J\xFCrgen\nIrcServer = irc\n") << QList<int>{2};
    QTest::newRow("utf8-in-quotes-and-a-secret")
        << crlf("[Config]\nBotName=\"J\xC3\xBCrgen\"\nRenRemLinuxPassword = p\xC3\xA4ss\n")
        << crlf("[Config]\nBotName=\"J\xFCrgen\"\nRenRemLinuxPassword = p\xE4ss\n") << QList<int>{2, 3};
    // What the code page cannot hold, what the bot never reads, a key of
    // its own and another section stay as they are.
    QTest::newRow("utf8-left-where-it-cannot-be-meant")
        << crlf("[Config]\nBotName = \xCE\xA9\nBotName = J\xC3\xBCrgen\nCustom = J\xC3\xBCrgen\n[Other]\nBotName = "
                "J\xC3\xBCrgen\n")
        << QByteArray() << QList<int>{};
    QTest::newRow("mark-that-hides-config") << QByteArray("\xEF\xBB\xBF[Config]\r\nIrcPort = 1\r\n")
                                            << QByteArray("[Config]\r\nIrcPort = 1\r\n") << QList<int>{1};
    QTest::newRow("mark-that-hides-nothing")
        << QByteArray("\xEF\xBB\xBF; mine\r\n[Config]\r\nIrcPort = 1\r\n") << QByteArray() << QList<int>{};
    QTest::newRow("second-block-moves")
        << crlf("[Config]\nIrcServer = a\n\n[Other]\nX=1\n[config]\n; the channel\nircPublicChannel = #c\n\n[Last]\n")
        << crlf("[Config]\nIrcServer = a\n; the channel\nircPublicChannel = #c\n\n[Other]\nX=1\n\n[Last]\n") << QList<int>{8};
    // One clash keeps the whole block in place: BotName would be free to move, but "ircserver"
    // repeats IrcServer in another letter case.
    QTest::newRow("second-block-that-clashes-stays")
        << crlf("[Config]\nIrcServer = a\n[Config]\nBotName = b\nircserver = c\n") << QByteArray() << QList<int>{};
    QTest::newRow("clash-in-another-letter-case")
        << crlf("[Config]\nQauth = 0\n[Config]\nqauth = 1\n") << QByteArray() << QList<int>{};
    // The bot takes a key alone on its line for that setting.
    QTest::newRow("clash-with-a-key-alone") << crlf("[Config]\nBotName\n[Config]\nBotName = b\n") << QByteArray() << QList<int>{};
    QTest::newRow("third-block-that-clashes-with-the-second")
        << QByteArray("[Config]\nA=1\n[Config]\nIrcPort=2\n[Config]\nIrcPort=3\nBotName=b\n")
        << QByteArray("[Config]\nA=1\nIrcPort=2\n[Config]\nIrcPort=3\nBotName=b\n") << QList<int>{4};
    // The moved line had no line end. It gets one, so that whatever follows cannot run into it.
    QTest::newRow("moved-last-line-gets-a-line-end")
        << QByteArray("[Config]\nA=1\n[Config]\nIrcPort=2") << QByteArray("[Config]\nA=1\nIrcPort=2\n") << QList<int>{4};
    QTest::newRow("two-settings-move") << QByteArray("[Config]\nA=1\n[Config]\nIrcPort=2\nBotName=b\n")
                                       << QByteArray("[Config]\nA=1\nIrcPort=2\nBotName=b\n") << QList<int>{4, 5};
    // A hundred moved settings are listed, the rest counted.
    QByteArray many = "[Config]\nA=1\n[Config]\n";
    QList<int> listed;
    for (int i = 0; i < 150; ++i) {
        many += "K" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
        if (i < 100)
            listed.append(i + 4);
    }
    QTest::newRow("a-hundred-moved-settings-listed")
        << many << QByteArray(many).replace("A=1\n[Config]\n", "A=1\n") << listed + QList<int>{0};
    QTest::newRow("all-three-at-once") << QByteArray(
        "\xEF\xBB\xBF[Config]\nBotName = J\xC3\xBC\n[Config]\nircAdminChannel = #J\xC3\xBC\n")
                                       << QByteArray("[Config]\nBotName = J\xFC\nircAdminChannel = #J\xFC\n")
                                       << QList<int>{1, 2, 4, 4};
}

// Each fix mends a finding the check marks as fixable, and leaves none.
void tst_BotSettingsFile::fixedText()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QList<int>, lines);
    if (!botReadsWesternEuropean())
        QSKIP("the rows are written for the Western European code page");
    QList<BotSettingsFile::Fix> fixes;
    QString problem;
    const std::optional<QByteArray> fixed = BotSettingsFile::fixedText(before, &fixes, &problem);
    QVERIFY(problem.isEmpty());
    // A row's empty text stands for no result at all, which is what fixedText() gives when there
    // is nothing to mend.
    QCOMPARE(fixed.value_or(QByteArray()), after);
    QList<int> fixedLines;
    for (const BotSettingsFile::Fix &fix : std::as_const(fixes))
        fixedLines.append(fix.line);
    QCOMPARE(fixedLines, lines);
    for (const Finding &finding : BotSettingsFile::check(before)) {
        const bool mended = finding.line && lines.contains(finding.line);
        QVERIFY2(finding.fixable == mended, qPrintable(finding.message));
    }
    // What was mended must have no fixable finding left; where nothing was mended, the original
    // text is held to the same rule.
    for (const Finding &finding : BotSettingsFile::check(fixed.value_or(before)))
        QVERIFY2(!finding.fixable, qPrintable(finding.message));
}

void tst_BotSettingsFile::fixKeepsABackupAndTheBotReadsWhatWasMeant()
{
    if (!botReadsWesternEuropean())
        QSKIP("the file is written for the Western European code page");
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    const QByteArray original = crlf("[Config]\nBotName = J\xC3\xBCrgenBot\nIrcPort = 6667\n\n[Other]\nA = 1\n"
                                     "[Config]\nircAdminChannel = #admins\n");
    QVERIFY(writeFile(path, original));
    BotSettingsFile file(path);
    file.load();
    QCOMPARE(file.settings()[Setting::BotName], QString::fromUtf8("JÃ¼rgenBot"));
    QCOMPARE(std::count_if(file.findings().cbegin(), file.findings().cend(), [](const Finding &f) { return f.fixable; }), 2);

    FileChange change;
    // With true the fix is only tried out: change receives the text it would write, while the file
    // stays as it is and no backup appears.
    QVERIFY(file.fix(true, &change));
    QCOMPARE(readFile(path), original);
    QVERIFY(!QFileInfo::exists(path + ".bak"));
    QVERIFY(change.after);

    QList<BotSettingsFile::Fix> fixes;
    QVERIFY(file.fix(false, nullptr, &fixes));
    QCOMPARE(fixes.size(), 2);
    QCOMPARE(readFile(path + ".bak"), original);
    // The real run must write exactly what the trial showed.
    QCOMPARE(readFile(path), *change.after);
    QCOMPARE(botReads(path, "BotName"), QByteArray("J\xFCrgenBot"));
    QCOMPARE(botReads(path, "ircAdminChannel"), QByteArray("#admins"));
    QCOMPARE(botReads(path, "IrcPort"), QByteArray("6667"));
    // fix() also renews the settings and findings the object holds, so no second load() is needed
    // to see the mended name.
    QCOMPARE(file.settings()[Setting::BotName], QString::fromUtf8("JürgenBot"));
    QCOMPARE(file.settings()[Setting::AdminChannel], QStringLiteral("#admins"));
    QVERIFY(std::none_of(file.findings().cbegin(), file.findings().cend(), [](const Finding &f) { return f.fixable; }));
    QVERIFY(lockIsFree(path));
}

void tst_BotSettingsFile::newFileReadsAsGiven_data()
{
    QTest::addColumn<bool>("qLogin");
    QTest::addColumn<bool>("operatorOn");
    QTest::newRow("nickserv") << false << false;
    QTest::newRow("q-and-operator") << true << true;
}

// A new file shows what it was made of, is sound and clean as made, and
// is made only where there is none.
void tst_BotSettingsFile::newFileReadsAsGiven()
{
    QFETCH(bool, qLogin);
    QFETCH(bool, operatorOn);
    BotSettings settings = BotSettingsFile::shippedSettings();
    settings[Setting::IrcServer] = "irc.example.net";
    settings[Setting::BotName] = QString::fromUtf8("Jürgen");
    settings[Setting::NickServAuth] = "pass word";
    settings[Setting::AdminChannel] = "#admins";
    settings.login = qLogin ? BotSettings::Login::Q : BotSettings::Login::NickServ;
    settings.operEnabled = operatorOn;
    // Without the operator login both fields are left empty, since the whole text array is
    // compared with what is read back.
    settings[Setting::OperUser] = operatorOn ? "oper" : "";
    settings[Setting::OperPassword] = operatorOn ? "operpass" : "";
    QVERIFY(BotSettingsFile::creationProblems(settings).isEmpty());

    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    BotSettingsFile file(path);
    QVERIFY(file.create(settings));
    const QByteArray made = readFile(path);
    QVERIFY(BotSettingsFile::isCleanText(made));
    QVERIFY(made.endsWith("\r\n"));
    QVERIFY(BotSettingsFile::check(made).isEmpty());
    const BotSettings read = BotSettingsFile::settingsIn(made);
    QCOMPARE(read.text, settings.text);
    QCOMPARE(read.login, settings.login);
    QCOMPARE(read.operEnabled, settings.operEnabled);
    QCOMPARE(read.mode, settings.mode);
    // The window has one name and one password field for both logins. With Q the name is stored as
    // Qusername; with NickServ the password gets "identify " in front.
    QCOMPARE(botReads(path, qLogin ? "Qusername" : "Nickservauth"),
             qLogin ? QByteArray("J\xFCrgen") : QByteArray("identify pass word"));
    // create() also sets the baseline, so the object that made the file sees no unsaved change in
    // either group.
    QVERIFY(!file.hasChanges(SaveGroup::Irc, settings) && !file.hasChanges(SaveGroup::General, settings));

    settings[Setting::IrcServer] = "irc.other.net";
    // A second object that has loaded nothing must still notice the file on disk, refuse, and
    // leave its bytes alone.
    const FileResult again = BotSettingsFile(path).create(settings);
    QVERIFY(!again);
    QVERIFY2(again.errorString.contains("exists already"), qPrintable(again.errorString));
    QCOMPARE(readFile(path), made);

    // What a new file cannot be made without, each said by its setting.
    BotSettings empty = BotSettingsFile::shippedSettings();
    empty[Setting::IrcPort] = "six";
    empty[Setting::PublicChannel] = "public";
    QList<Setting> refused;
    for (const auto &[setting, why] : BotSettingsFile::creationProblems(empty))
        refused.append(setting);
    QCOMPARE(refused,
             (QList<Setting>{Setting::IrcServer, Setting::BotName, Setting::NickServAuth, Setting::AdminChannel, Setting::IrcPort,
                             Setting::PublicChannel}));
}

void tst_BotSettingsFile::unsafeTextIsRefused_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("problem");

    // The rows use two base files: one is plain ASCII, the other already holds a Windows-1252
    // byte, \xE9.
    const QByteArray ascii = "[Config]\r\nBotName = old\r\n";
    const QByteArray windows1252 = "[Config]\r\nBotName = Jos\xE9\r\n";
    // Written as it is, this value would end its line and add a setting of its own, here a second
    // IrcPort.
    QTest::newRow("crlf") << ascii << "IrcServer"
                          << "x\r\nIrcPort = 1"
                          << "the field \"Server\" holds a line break, which would start a line of its own in the file";
    QTest::newRow("lf") << ascii << "IrcServer"
                        << "x\n[Other]"
                        << "the field \"Server\" holds a line break, which would start a line of its own in the file";
    QTest::newRow("lone-cr") << ascii << "ircAdminChannel"
                             << "x\ry"
                             << "the field \"Admin Channel\" holds a line break, which would start a line of its own in the file";
    // The value is put together from parts because a plain literal would end at the NUL character.
    QTest::newRow("nul") << ascii << "IrcServer" << QString("x") + QChar(0) + "y"
                         << "the field \"Server\" holds a NUL character, which the file cannot store";
    QTest::newRow("unstorable") << windows1252 << "IrcServer" << QString::fromUtf8("сервер")
                                << QString::fromUtf8(
                                       "the field \"Server\" holds \"с\", which its Windows-1252 text cannot store");
    // For a password the message must not quote the offending character, unlike the row above, so
    // that no part of a secret is shown.
    QTest::newRow("unstorable-password-not-quoted")
        << windows1252 << "Nickservauth" << QString::fromUtf8("пароль")
        << "the field \"Password\" holds a character that its Windows-1252 text cannot store";
}

void tst_BotSettingsFile::unsafeTextIsRefused()
{
    QFETCH(QByteArray, fileText);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, problem);

    const BotSettings shown = BotSettingsFile::settingsIn(fileText);
    // The copy is changed while the original stays what the window first showed; applyGroup()
    // needs both to tell what was edited.
    BotSettings settings = shown;
    change(settings, key, value);
    // The Q login writes the nickname and the password a second time.
    for (const BotSettings::Login login : {BotSettings::Login::NickServ, BotSettings::Login::Q}) {
        // This replaces the login that the row's file gave. The refusal must read the same for
        // both logins, so a value that is stored under two keys is still reported once, by the
        // name of its field.
        settings.login = login;
        QString why;
        QVERIFY(!BotSettingsFile::applyGroup(fileText, SaveGroup::Irc, settings, shown, &why));
        QCOMPARE(why, problem);
    }
}

void tst_BotSettingsFile::saveWritesOnlyWhatChanged_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<int>("group");
    QTest::addColumn<QByteArray>("after");

    const int irc = int(SaveGroup::Irc);
    const int general = int(SaveGroup::General);
    // Holds each line an IRC save with the NickServ login needs, so such a save has nothing to add
    // and the expected text follows from the original by replacing single values.
    const QByteArray ircGroup = crlf("[Config]\nIrcServer = irc\nIrcPort = 6667\nBotName = Bot\nNickAuth = 1\nQauth = 0\n"
                                     "Nickservauth = identify pw\nircAdminChannel = #a\nircAdminChannelKey = \n"
                                     "ircPublicChannel = #p\nircPublicChannelKey = \noperEnable = 0\n");
    const QByteArray longValue(300, 'p');
    // A save also adds the keys of its group that the file lacks, with the values the window shows
    // for them. Here six lines follow the two present ones, and the 300-byte password keeps its
    // line.
    QTest::newRow("long-value-untouched") << crlf("[Config]\nRenRemLinuxPassword = " + longValue + "\nRenRemLinuxHost = h\n")
                                          << Edits{{"RenRemLinuxHost", "new"}} << general
                                          << crlf("[Config]\nRenRemLinuxPassword = " + longValue
                                                  + "\nRenRemLinuxHost = new\nBotMode = Win32\n"
                                                    "RenRemLinuxPort = \nFDSLogFilePath = \nFDSConfigFile = \nprefixIRCMessages "
                                                    "= 0\nshowTeamChatInPublicChan = 0\n");
    // The letter's two bytes fall on positions 254 and 255 of the value and must stay together.
    // The pattern "= irc\r" includes the line end so that it matches the server's value alone.
    QTest::newRow("utf8-across-byte-254-untouched")
        << QByteArray(ircGroup).replace("BotName = Bot", "BotName = " + QByteArray(253, 'n') + "\xC3\xA9")
        << Edits{{"IrcServer", "new"}} << irc
        << QByteArray(ircGroup)
               .replace("BotName = Bot", "BotName = " + QByteArray(253, 'n') + "\xC3\xA9")
               .replace("= irc\r", "= new\r");
    // A flag written as "1" in quotes means the same as the plain one, so a save without edits
    // must not rewrite it.
    QTest::newRow("quoted-q-login-kept") << QByteArray(ircGroup)
                                                .replace("NickAuth = 1", "NickAuth = 0")
                                                .replace("Qauth = 0", "Qauth = \"1\"")
                                                .replace("Nickservauth = identify pw", "Qusername = Bot\r\nQpassword = qp")
                                         << Edits{} << irc
                                         << QByteArray(ircGroup)
                                                .replace("NickAuth = 1", "NickAuth = 0")
                                                .replace("Qauth = 0", "Qauth = \"1\"")
                                                .replace("Nickservauth = identify pw", "Qusername = Bot\r\nQpassword = qp");
    QTest::newRow("quoted-operator-login-kept")
        << QByteArray(ircGroup).replace("operEnable = 0", "operEnable = \"1\"\r\noperAuthUser = op\r\noperAuthPass = 'x'")
        << Edits{} << irc
        << QByteArray(ircGroup).replace("operEnable = 0", "operEnable = \"1\"\r\noperAuthUser = op\r\noperAuthPass = 'x'");
    QTest::newRow("quoted-identify-line-kept")
        << QByteArray(ircGroup).replace("identify pw", "\"identify s3cret\"") << Edits{{"IrcPort", "7000"}} << irc
        << QByteArray(ircGroup).replace("identify pw", "\"identify s3cret\"").replace("6667", "7000");
    // Once the password itself changes, its line is written anew: the old quotes go and "identify
    // " is put in front of the new value.
    QTest::newRow("changed-password-is-written")
        << QByteArray(ircGroup).replace("identify pw", "\"identify s3cret\"") << Edits{{"Nickservauth", "new"}} << irc
        << QByteArray(ircGroup).replace("identify pw", "identify new");
    // The file's own key spelling, the tab and the blanks behind the number all survive, because
    // this line's value did not change.
    QTest::newRow("odd-spelling-kept")
        << QByteArray(ircGroup).replace("IrcPort = 6667", "ircport\t=  6667  ") << Edits{{"IrcServer", "x"}} << irc
        << QByteArray(ircGroup).replace("IrcPort = 6667", "ircport\t=  6667  ").replace("= irc\r", "= x\r");
    // The Q account is filled from the fields on show: Qusername takes BotName and Qpassword the
    // password without "identify". The new lines follow the last line of the group, and the
    // NickServ line stays for a switch back.
    QTest::newRow("switch-to-q-writes-the-q-account")
        << ircGroup << Edits{{"NickAuth", "0"}, {"Qauth", "1"}} << irc
        << QByteArray(ircGroup)
               .replace("NickAuth = 1", "NickAuth = 0")
               .replace("Qauth = 0", "Qauth = 1")
               .replace("operEnable = 0", "operEnable = 0\r\nQusername = Bot\r\nQpassword = pw");
    // The user name and password are already in the file, though the login is off. Turning it on
    // with the same values changes the flag and adds no second pair of lines.
    QTest::newRow("operator-login-shown-again-keeps-its-lines")
        << QByteArray(ircGroup).replace("operEnable = 0", "operEnable = 0\r\noperAuthUser = op\r\noperAuthPass = pass")
        << Edits{{"operEnable", "1"}, {"operAuthUser", "op"}, {"operAuthPass", "pass"}} << irc
        << QByteArray(ircGroup).replace("operEnable = 0", "operEnable = 1\r\noperAuthUser = op\r\noperAuthPass = pass");
    QTest::newRow("byte-order-mark-dropped-by-a-change")
        << "\xEF\xBB\xBF" + ircGroup << Edits{{"IrcServer", "new"}} << irc << QByteArray(ircGroup).replace("= irc\r", "= new\r");
    // Behind the mark the bot reads no [Config]: a save drops it even when it sets nothing else.
    QTest::newRow("byte-order-mark-dropped-without-a-change") << "\xEF\xBB\xBF" + ircGroup << Edits{} << irc << ircGroup;
    // With no file text at all, a save writes the header and each of the group's eight settings,
    // with CR LF line ends.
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
    // A copy is edited, as in the window; the object keeps its own values as the baseline for the
    // save.
    BotSettings settings = file.settings();
    for (const auto &[key, value] : edits)
        change(settings, key, value);
    const FileResult result = file.save(SaveGroup(group), settings);
    QVERIFY2(result.ok, qPrintable(result.errorString));
    // The whole file is compared byte for byte, so a line touched without need would show.
    QCOMPARE(readFile(path), after);
    QVERIFY(lockIsFree(path));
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

    // Changed behind the back of both objects: each still holds port 6667 from its load.
    QVERIFY(writeFile(path, crlf("[Config]\nIrcServer = old\nIrcPort = 7000\nRenRemLinuxPort = 4848\n")));
    BotSettings irc = ircWindow.settings();
    irc[Setting::IrcServer] = "new";
    // The port in irc is still 6667, but that equals the loaded value and is no edit. The save
    // must therefore read the file again and keep 7000 while it sets the server.
    QVERIFY(ircWindow.save(SaveGroup::Irc, irc));
    BotSettings general = generalWindow.settings();
    general[Setting::RemotePort] = "5000";
    // This object was loaded before the other one saved, and must not bring the old server name
    // back.
    QVERIFY(generalWindow.save(SaveGroup::General, general));

    const QByteArray saved = readFile(path);
    QCOMPARE(configValue(saved, "IrcServer"), QByteArray("new"));
    QCOMPARE(configValue(saved, "IrcPort"), QByteArray("7000"));
    QCOMPARE(configValue(saved, "RenRemLinuxPort"), QByteArray("5000"));
}

void tst_BotSettingsFile::savedValuesBecomeTheNewBaseline()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(writeFile(path, crlf("[Config]\nIrcServer = old\n")));
    BotSettingsFile file(path);
    file.load();
    BotSettings values = file.settings();
    values[Setting::IrcServer] = "new";
    QVERIFY(file.save(SaveGroup::Irc, values));

    // Changed on disk after the save: the next save keeps it, as the field
    // still shows what was saved.
    const QByteArray edited = QByteArray(readFile(path)).replace("IrcServer = new", "IrcServer = edited");
    QVERIFY(writeFile(path, edited));
    // If the baseline were still "old" from the load, "new" would count as an edit and replace
    // "edited" on disk.
    QVERIFY(file.save(SaveGroup::Irc, values));
    QCOMPARE(readFile(path), edited);
}

void tst_BotSettingsFile::saveWithNothingToWriteLeavesTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(writeFile(path, readFile(GV_SAMPLE_DIR "/galvor.cfg")));
    // Three days back, so that a rewrite would show in the time stamp however coarsely the file
    // system keeps it.
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // Read back instead of using the time that was set, as the file system may round it.
    const QDateTime stamp = QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
    BotSettingsFile file(path);
    file.load();
    QVERIFY(file.save(SaveGroup::Irc, file.settings()));
    QVERIFY(file.save(SaveGroup::General, file.settings()));
    // Setting a key to the value it already has must not write either.
    QVERIFY(file.setStoredValues({{"IrcPort", "6667"}}));
    QCOMPARE(QFileInfo(path).fileTime(QFileDevice::FileModificationTime), stamp);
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
            // Read before the pause on purpose: a save that did not wait for the lock would write
            // the port during the pause, and this older text would then replace it.
            const QByteArray read = readFile(path);
            locked.storeRelease(1);
            QThread::msleep(300);
            return saveFile(path, QByteArray(read).replace("IrcServer = old", "IrcServer = other"));
        });
        QVERIFY(result.ok);
    });
    other->start();
    // Goes on only when the other thread is inside the lock, so the save below is sure to meet it.
    QTRY_VERIFY(locked.loadAcquire());

    BotSettings values = file.settings();
    values[Setting::RemotePort] = "5000";
    const FileResult result = file.save(SaveGroup::General, values);
    // The thread uses variables of this function, so it must have ended before a failing check
    // below can return from here.
    other->wait();
    delete other;

    QVERIFY2(result.ok, qPrintable(result.errorString));
    const QByteArray saved = readFile(path);
    // The server name reached the disk after this object's load, so it survives only if the save
    // reads the file once it has the lock.
    QCOMPARE(configValue(saved, "IrcServer"), QByteArray("other"));
    QCOMPARE(configValue(saved, "RenRemLinuxPort"), QByteArray("5000"));
}

void tst_BotSettingsFile::lockFileLeftBehindDoesNotBlock()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(writeFile(path, crlf("[Config]\nIrcServer = old\n")));
    // What a copy that was killed while saving leaves: the lock goes with it.
    QVERIFY(writeFile(path + ".lock", "999999999\ngvconfigurator\n"));

    BotSettingsFile file(path);
    file.load();
    BotSettings values = file.settings();
    values[Setting::IrcServer] = "new";
    // If the mere presence of the lock file counted as a held lock, this save would wait out its
    // patience and fail.
    const FileResult result = file.save(SaveGroup::Irc, values);
    QVERIFY2(result.ok, qPrintable(result.errorString));
    QCOMPARE(configValue(readFile(path), "IrcServer"), QByteArray("new"));
    QVERIFY(lockIsFree(path));
}

void tst_BotSettingsFile::largeFilesAreCheckedOnlyOnRequest()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    // A setting above the first header is a problem that the check must report, which makes it
    // visible whether load() ran the check.
    const QByteArray problem = "IrcPort = 1\r\n[Config]\r\n";
    for (const qsizetype size : {BotSettingsFile::MaxCheckedBytes, BotSettingsFile::MaxCheckedBytes + 1}) {
        // Line feeds fill the text to exactly the wanted size: first the limit itself, which is
        // still checked, then one byte more, which is not.
        const QByteArray text = problem + QByteArray(size - problem.size(), '\n');
        QVERIFY(writeFile(path, text));
        BotSettingsFile file(path);
        file.load();
        const bool checked = size <= BotSettingsFile::MaxCheckedBytes;
        QCOMPARE(!file.findings().isEmpty(), checked);
        // Called directly, check() has no such limit and finds the problem at both sizes.
        QCOMPARE(BotSettingsFile::check(text).first().severity, Finding::Severity::Problem);
    }
}

void tst_BotSettingsFile::typedTextInTheBotsCodePage_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");

    const QByteArray ascii = "[Config]\r\nFDSLogFilePath = C:\\log.txt\r\n";
    // The locale chooses the code page, not the file's content: under en_US the letter é becomes
    // the one byte E9.
    QTest::newRow("ascii-file-english") << QByteArray("en_US.UTF-8") << ascii << QString::fromUtf8("C:\\Café.txt")
                                        << QByteArray("C:\\Caf\xE9.txt");
    // The same ASCII file under a Russian locale takes the Cyrillic code page, where the three
    // letters become C6, EE and F0.
    QTest::newRow("ascii-file-russian") << QByteArray("ru_RU.UTF-8") << ascii << QString::fromUtf8("C:\\Жор.txt")
                                        << QByteArray("C:\\\xC6\xEE\xF0.txt");
    // In the Polish code page B3 is "ł", the same byte the file already holds; in Windows-1252
    // that byte would be another sign.
    QTest::newRow("8-bit-file-polish") << QByteArray("pl_PL.UTF-8") << QByteArray("[Config]\r\nBotName = \xB3\r\n")
                                       << QString::fromUtf8("C:\\ł.txt") << QByteArray("C:\\\xB3.txt");
    // A UTF-8 editor's text in the file, or the mark of one, does not make
    // new text UTF-8: the bot reads it in its code page.
    QTest::newRow("utf8-file-takes-the-code-page")
        << QByteArray("en_US.UTF-8") << QByteArray("[Config]\r\nBotName = Zo\xC3\xAB\r\n") << QString::fromUtf8("C:\\Café.txt")
        << QByteArray("C:\\Caf\xE9.txt");
    QTest::newRow("marked-ascii-file-takes-the-code-page") << QByteArray("en_US.UTF-8") << QByteArray("\xEF\xBB\xBF[Config]\r\n")
                                                           << QString::fromUtf8("Zoë") << QByteArray("Zo\xEB");
}

void tst_BotSettingsFile::typedTextInTheBotsCodePage()
{
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, fileText);
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
#ifdef Q_OS_WIN
    QSKIP("On Windows the bot's code page is the system's, whatever the locale variables say");
#endif
    const QByteArray saved = qgetenv("LC_ALL");
    // LC_ALL outranks the other locale variables, so the outcome does not depend on how the
    // machine is set up.
    qputenv("LC_ALL", locale);
    const BotSettings shown = BotSettingsFile::settingsIn(fileText);
    BotSettings settings = shown;
    settings[Setting::LogFilePath] = typed;
    QString problem;
    const QByteArray edited
        = BotSettingsFile::applyGroup(fileText, SaveGroup::General, settings, shown, &problem).value_or(fileText);
    // Put back before the checks, since a failing one leaves the function at once and the next row
    // would run with the wrong locale.
    qputenv("LC_ALL", saved);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(configValue(edited, "FDSLogFilePath"), stored);
}

void tst_BotSettingsFile::utf16LittleEndianRoundTrips()
{
    const auto utf16 = [](const char *text) {
        // This encoder writes no byte order mark by default, so FF FE is put in front by hand.
        QStringEncoder encoder(QStringConverter::Utf16LE);
        return "\xFF\xFE" + QByteArray(encoder(QString::fromUtf8(text)));
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    const QByteArray original = utf16("; Notepad\r\n[Config]\r\nIrcServer = irc.example.net\r\nBotName=Жора#1\r\n");
    QVERIFY(writeFile(path, original));

    BotSettingsFile file(path);
    file.load();
    // "BotName=Жора#1" holds a hash without blanks around its equals sign, which makes the file
    // unclean.
    QVERIFY(!file.isClean());
    QCOMPARE(file.settings()[Setting::BotName], QString::fromUtf8("Жора#1"));
    BotSettings settings = file.settings();
    QVERIFY(file.save(SaveGroup::Irc, settings));
    // Nothing was edited, but the file lacks most keys of the group, so the save adds lines at the
    // end. Only the beginning can be compared with the original.
    QVERIFY(readFile(path).startsWith(original));

    // The bot's reader passes a UTF-16 file's text on in its code page
    // (Windows-1252 here): what it cannot pass on is refused.
    settings[Setting::IrcServer] = QString::fromUtf8("Łódź");
    const FileResult refused = file.save(SaveGroup::Irc, settings);
    QVERIFY(!refused);
    QVERIFY2(refused.errorString.contains(QString::fromUtf8("holds \"Ł\", which its Windows-1252 text cannot store")),
             qPrintable(refused.errorString));
    settings[Setting::IrcServer] = QString::fromUtf8("Zoë");
    QVERIFY(file.save(SaveGroup::Irc, settings));
    // The Cyrillic name does not fit Windows-1252 either, yet it stays, because only values that
    // are newly written are tested for that.
    QVERIFY(readFile(path).startsWith(utf16("; Notepad\r\n[Config]\r\nIrcServer = Zoë\r\nBotName=Жора#1\r\nIrcPort = \r\n")));

    QVERIFY(file.cleanUp());
    QVERIFY(file.isClean());
    // Cleaning removes the comment and adds the blanks, and the result is still UTF-16 with its
    // mark.
    QVERIFY(readFile(path).startsWith(utf16("[Config]\r\nIrcServer = Zoë\r\nBotName = Жора#1\r\nIrcPort = \r\n")));
    QCOMPARE(file.settings()[Setting::BotName], QString::fromUtf8("Жора#1"));
}

void tst_BotSettingsFile::utf16ThatWouldNotComeBackIsLeftAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    // A lone surrogate is no text: UTF-8 cannot hold it, so a save could not keep it.
    const QByteArray broken = QByteArray("\xFF\xFE[\0C\0o\0n\0f\0i\0g\0]\0\r\0\n\0A\0=\0\x00\xD8", 28);
    QVERIFY(writeFile(path, broken));
    BotSettingsFile file(path);
    file.load();
    BotSettings settings = file.settings();
    settings[Setting::IrcServer] = "new";
    const FileResult result = file.save(SaveGroup::Irc, settings);
    QVERIFY(!result.ok);
    QVERIFY2(result.errorString.contains("its UTF-16 text holds bytes that are no text"), qPrintable(result.errorString));
    // The failed save must not have touched a single byte.
    QCOMPARE(readFile(path), broken);
}

void tst_BotSettingsFile::utf16BigEndianIsLeftAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    // Again counted by hand: mark 2, header 16, line end 4 and a final "#" of 2 bytes make 24.
    const QByteArray bigEndian = QByteArray("\xFE\xFF\0[\0C\0o\0n\0f\0i\0g\0]\0\r\0\n\0#", 24);
    QVERIFY(writeFile(path, bigEndian));
    BotSettingsFile file(path);
    file.load();
    QVERIFY(file.isUnreadable());
    QVERIFY2(file.errorString().contains("big-endian"), qPrintable(file.errorString()));
    // The lone "#" would make a readable file unclean. A file that cannot be read counts as clean,
    // while a direct cleanUp() is still refused.
    QVERIFY(file.isClean());
    QVERIFY(!file.save(SaveGroup::Irc, file.settings()).ok);
    QVERIFY(!file.cleanUp().ok);
    QCOMPARE(readFile(path), bigEndian);
}

// A file of a great many misplaced lines lists a hundred of them and counts
// the rest, so that its check costs no more than any other's.
void tst_BotSettingsFile::manyFindingsAreCounted()
{
    QByteArray text;
    for (int i = 0; i < 150; ++i)
        text += "Key" + QByteArray::number(i) + " = x\r\n";
    // The header at the end puts the 150 settings above the first section, so each of them is a
    // misplaced line.
    const QList<Finding> findings = BotSettingsFile::check(text + "[Config]\r\n");
    const qsizetype above = std::count_if(findings.begin(), findings.end(), [](const Finding &finding) {
        return finding.message.endsWith("stands above the first section header, where the bot never reads it");
    });
    // Of the 150 lines, 100 are listed one by one and a single finding stands for the other 50.
    QCOMPARE(above, 100);
    QVERIFY(std::any_of(findings.begin(), findings.end(), [](const Finding &finding) {
        return finding.message == "50 more lines like the ones above are not listed";
    }));
}

void tst_BotSettingsFile::portBounds_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("port");
    // A port is plain digits from 1 to 65535. Other spellings of a valid number, such as "06667",
    // "+6667" or one with a blank in front, are refused as well.
    QTest::newRow("0") << "0" << false;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("65535") << "65535" << true;
    QTest::newRow("65536") << "65536" << false;
    QTest::newRow("leading-zero") << "06667" << false;
    QTest::newRow("sign") << "+6667" << false;
    QTest::newRow("blank-around") << " 6667" << false;
    QTest::newRow("word") << "six" << false;
}

// As the bot takes a port, in the window's mark and in the file's check alike.
void tst_BotSettingsFile::portBounds()
{
    QFETCH(QString, value);
    QFETCH(bool, port);
    QCOMPARE(BotSettingsFile::isPort(value), port);
    const QList<Finding> findings = BotSettingsFile::check("[Config]\r\nIrcPort = " + value.toUtf8() + "\r\n");
    // Other findings on this small file do not matter; only a problem with IrcPort counts as the
    // mark.
    const bool marked = std::any_of(findings.begin(), findings.end(), [](const Finding &finding) {
        return finding.severity == Finding::Severity::Problem && finding.key == "IrcPort";
    });
    // The file's value is read trimmed.
    QCOMPARE(marked, !BotSettingsFile::isPort(value.trimmed()));
}

// Runs with a core application only, so these tests need no display.
QTEST_GUILESS_MAIN(tst_BotSettingsFile)
#include "tst_botsettingsfile.moc"
