/*
 * Operates the settings window as a user would and compares the bytes of galvor.cfg, the errors
 * and questions recorded by the fake runtime, and what the window shows. A test builds a Fixture,
 * writes the file if it needs one, and only then constructs FrmGvSettings, because loading, with
 * its questions and errors, happens in the constructor. Fields are set and read by object name
 * through setField and fieldValue, and click presses a button. The Fixture is declared before the
 * window, so that the runtime and the folder outlive it. The tests of the connection run against a
 * local server and wait for the results with the event loop running.
 */
#include "fakeruntime.h"
#include "frmgvsettings.h"
#include "profilefile.h"
#include "ircserver.h"
#include "fileio.h"
#include "testfiles.h"

#include <QCheckBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QAbstractItemView>
#include <QApplication>
#include <QAccessible>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using Edits = QList<QPair<QString, QString>>;

// QTest runs the private slots as tests; one whose name ends in _data fills the table for the test
// of the same name, which then runs once for each row.
class tst_FrmGvSettings : public QObject
{
    Q_OBJECT

private slots:
    void cleanUpQuestion_data();
    void cleanUpQuestion();
    void loadShowsTheFile_data();
    void loadShowsTheFile();
    void saveWritesItsGroup_data();
    void saveWritesItsGroup();
    void roundTripChangesNothing_data();
    void roundTripChangesNothing();
    void sampleCleanUpKeepsThePublicChannel();
    void fileChangedMeanwhileKeepsItsChange();
    void firstRunCreatesTheWholeFile();
    void failedSaveKeepsFileAndFields();
    void unreadableFileIsReportedAndKept_data();
    void unreadableFileIsReportedAndKept();
    void unstorableTextIsReported();
    void authChoicesExcludeEachOther();
    void assistiveNames_data();
    void assistiveNames();
    void failedCleanUpSaysWhatIsUnchanged();
    void interruptedSaveIsReportedAtLoad();
    void fileCheckLine();
    void fixMendsTheFileAndKeepsEdits();
    void createRefusesAFileMadeMeanwhile();
    void fixSaysWhatItDid();
    void portIsMarkedUntilCorrected();
    void storedPortIsMarkedAsTyped();
    void storedProblemsAreMarkedAtLoad();
    void statusLineIsHeard();
    void botModeIsKnownByItsLabel();
    void testButtonTriesTheShownSettings();
    void stopSaysWhatWasNotTried();
    void enterAfterAToolWindowIsGone_data();
    void enterAfterAToolWindowIsGone();
    void everyFieldHasAHint();
    void typedTextIsSavedWhole();
    void editsShowAsUnsavedUntilSaved();
    void saveWaitingForTheLockLeavesTheWindowAlive();
    void enterInOpenListOnlyChooses();
    void operatorBoxEnablesItsFields();
    void tickingTheOperatorBoxShowsTheStoredLogin_data();
    void tickingTheOperatorBoxShowsTheStoredLogin();
    void enterPressesExit();
    void keysOnFocusedButtons_data();
    void keysOnFocusedButtons();
    void assistiveRoles();
};

namespace {

// The order of the members matters: they are initialised from top to bottom, and both runtime and
// path are made from dir. With dir further down they would use a folder object that does not exist
// yet.
struct Fixture {
    QTemporaryDir dir;
    FakeRuntime runtime{dir.path()};
    QString path = dir.filePath("galvor.cfg");
};

// What a user would do to set a field: type into a box, click a choice.
void setField(QWidget *window, const QString &name, const QString &value)
{
    // A failed check leaves this helper, not the test that called it: the test is marked as failed
    // but goes on to its next line.
    QWidget *field = window->findChild<QWidget *>(name);
    QVERIFY2(field, qPrintable(name));
    // setText passes by the validator that filters typed keys. Tests use this to put in a value
    // that typing would refuse, such as "six" in a port.
    if (auto *lineEdit = qobject_cast<QLineEdit *>(field)) {
        lineEdit->setText(value);
    } else if (auto *comboBox = qobject_cast<QComboBox *>(field)) {
        // In a list that cannot be edited, a text matching no entry leaves the choice as it was.
        comboBox->setCurrentText(value);
    } else if (auto *button = qobject_cast<QAbstractButton *>(field)) {
        // A click toggles a check box, so it is sent only when the state differs from the one
        // wanted. A chosen radio button cannot be cleared with "0", since clicking it again leaves
        // it chosen; set the other button of its group to "1" instead.
        if (button->isChecked() != (value == "1"))
            button->click();
    }
}

// Gives a value in the form that setField takes, with "1" and "0" for buttons, so one list of
// pairs can serve both to set fields and to check them.
QString fieldValue(QWidget *window, const QString &name)
{
    QWidget *field = window->findChild<QWidget *>(name);
    if (auto *lineEdit = qobject_cast<QLineEdit *>(field))
        return lineEdit->text();
    if (auto *comboBox = qobject_cast<QComboBox *>(field))
        return comboBox->currentText();
    if (auto *button = qobject_cast<QAbstractButton *>(field))
        return button->isChecked() ? "1" : "0";
    // Reached for an unknown name as well, since a cast of a null pointer gives null. The odd text
    // then shows up in the failed comparison.
    return "no such field";
}

// The name must be that of a push button below window. A disabled button ignores the click, so a
// test that depends on its effect has to check that effect.
void click(QWidget *window, const char *button)
{
    window->findChild<QPushButton *>(button)->click();
}

// The value the bot reads for key from the file at path.
QByteArray storedValue(const QString &path, const char *key)
{
    return configValue(readFile(path), key);
}

// All 23 keys in the form the program writes.
QByteArray fullFile(const QByteArray &auth, const QByteArray &oper, const QByteArray &mode, const QByteArray &name = "Galvor")
{
    // auth and oper are blocks of whole lines and must end with a line break, because the next key
    // follows directly. name goes in twice, as the nickname and, after a "#", as the public
    // channel; a test that replaces it has to include the key to hit just one of them. The line
    // breaks are written as LF here and turned into CRLF for the whole text at once.
    return crlf("[Config]\n"
                "IrcServer = irc.example.net\nIrcPort = 6667\nBotName = "
                + name + "\n" + auth + "ircAdminChannel = #admins\nircAdminChannelKey = ak\nircPublicChannel = #" + name
                + "\nircPublicChannelKey = \n" + oper + "BotMode = " + mode
                + "\nRenRemLinuxHost = 10.0.0.1\nRenRemLinuxPort = 4848\n"
                  "RenRemLinuxPassword = rp\nFDSLogFilePath = C:\\GameServer\\logs\\server.log\nFDSConfigFile = server.ini\n"
                  "prefixIRCMessages = 1\nshowTeamChatInPublicChan = 0\n");
}

// Both logins are stored with different passwords, "secret" for NickServ and "qp" for Q, so a test
// can tell which of them the window shows or a save has touched.
const QByteArray nickServAuth = "NickAuth = 1\nQauth = 0\nNickservauth = identify secret\nQusername = Galvor\nQpassword = qp\n";
// A login is stored although the operator is switched off. This lets the tests tell "not shown"
// from "not stored".
const QByteArray operOff = "operEnable = 0\noperAuthUser = opname\noperAuthPass = oppass\n";

} // namespace

void tst_FrmGvSettings::cleanUpQuestion_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QByteArray>("afterLoad");
    QTest::addColumn<QString>("server");

    // Two things make this text unclean: the comment line and the missing spaces around the equals
    // sign. The cleaned text expected in the first row has neither, and keeps both values.
    const QByteArray unclean = crlf("# comment\n[Config]\nIrcServer = irc.example.net\nircAdminChannel=#admins\n");
    QTest::newRow("unclean-answered-yes") << unclean << true << true
                                          << crlf("[Config]\nIrcServer = irc.example.net\nircAdminChannel = #admins\n")
                                          << "irc.example.net";
    // Answering No leaves every byte in place, and the settings are loaded from the unclean text
    // all the same.
    QTest::newRow("unclean-answered-no") << unclean << false << true << unclean << "irc.example.net";
    QTest::newRow("clean-not-asked") << crlf("[Config]\nIrcServer = irc\n") << true << false
                                     << crlf("[Config]\nIrcServer = irc\n") << "irc";
    // A null byte array stands for "no file". The test asks isNull, not isEmpty, so an empty file
    // would be a different case.
    QTest::newRow("missing-not-asked") << QByteArray() << true << false << QByteArray() << "";
}

void tst_FrmGvSettings::cleanUpQuestion()
{
    QFETCH(QByteArray, fileText);
    QFETCH(bool, answerYes);
    QFETCH(bool, asked);
    QFETCH(QByteArray, afterLoad);
    QFETCH(QString, server);

    Fixture fixture;
    if (!fileText.isNull())
        QVERIFY(writeFile(fixture.path, fileText));
    // Set before the window is made, because the constructor asks the question and needs the
    // answer then.
    fixture.runtime.answer = answerYes ? Runtime::Answer::Yes : Runtime::Answer::No;

    FrmGvSettings window(fixture.runtime);
    QCOMPARE(fixture.runtime.questions.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(fixture.runtime.questions[0].prompt, "Config file needs to be cleaned first. Clean Now?");
        QCOMPARE(fixture.runtime.questions[0].title, "Error on Load");
        QCOMPARE(fixture.runtime.questions[0].details,
                 "Cleaning removes comments and blank lines; every setting keeps its value and its section. "
                 "The current file is kept as galvor.cfg.bak. No leaves the file as it is.");
    }
    // Opening the window must not create a file that was missing.
    QCOMPARE(QFileInfo::exists(fixture.path), !fileText.isNull());
    QCOMPARE(readFile(fixture.path), afterLoad);
    // A backup appears only where the file was really rewritten; neither a No nor a clean file
    // leaves one.
    QCOMPARE(QFileInfo::exists(fixture.path + ".bak"), asked && answerYes);
    QCOMPARE(fieldValue(&window, "txtIrcServer"), server);
    // A missing file is a first run, said in the window itself.
    QVERIFY(fixture.runtime.errors.isEmpty());
}

void tst_FrmGvSettings::loadShowsTheFile_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<Edits>("expected");

    // The stored value is "identify secret", and the password field shows "secret": the word and
    // its space belong to the stored form alone.
    QTest::newRow("nickserv-password-without-identify") << fullFile(nickServAuth, operOff, "Win32")
                                                        << Edits{{"txtBotPass", "secret"},
                                                                 {"optAuthNickServ", "1"},
                                                                 {"optAuthQ", "0"},
                                                                 {"cmbBotMode", "Win32"},
                                                                 {"txtIrcServer", "irc.example.net"},
                                                                 {"txtAdminChan", "#admins"},
                                                                 {"txtLogPath", "C:\\GameServer\\logs\\server.log"},
                                                                 {"chkPrefixIrcMsg", "1"},
                                                                 {"chkTeamChatPub", "0"}};
    // The file holds opname and oppass here, yet the fields stay empty while the operator is off.
    QTest::newRow("operator-off-leaves-fields-empty")
        << fullFile(nickServAuth, operOff, "Win32") << Edits{{"chkEnableOper", "0"}, {"txtOperNick", ""}, {"txtOperPass", ""}};
    QTest::newRow("operator-on-fills-fields")
        << fullFile(nickServAuth, "operEnable = 1\noperAuthUser = opname\noperAuthPass = oppass\n", "Win32")
        << Edits{{"chkEnableOper", "1"}, {"txtOperNick", "opname"}, {"txtOperPass", "oppass"}};
    // The stored names of the modes are not the shown ones: LFDS in the file is Linux in the list.
    QTest::newRow("linux-mode") << fullFile(nickServAuth, operOff, "LFDS") << Edits{{"cmbBotMode", "Linux"}};
    QTest::newRow("unknown-mode-shows-win32") << fullFile(nickServAuth, operOff, "Other") << Edits{{"cmbBotMode", "Win32"}};
    // The one password field serves both logins. With Qauth on it shows "qp" from Qpassword, and
    // not the NickServ password that is stored as well.
    QTest::newRow("q-login") << fullFile(
        "NickAuth = 0\nQauth = 1\nNickservauth = identify secret\nQusername = Galvor\nQpassword = qp\n", operOff, "Win32")
                             << Edits{{"optAuthNickServ", "0"}, {"optAuthQ", "1"}, {"txtBotPass", "qp"}};
    // The two radio buttons need one choice, so a file that switches both logins off is shown as
    // NickServ.
    QTest::newRow("neither-login-chooses-nickserv")
        << fullFile("NickAuth = 0\nQauth = 0\nNickservauth = identify secret\n", operOff, "Win32")
        << Edits{{"optAuthNickServ", "1"}, {"optAuthQ", "0"}, {"txtBotPass", "secret"}};
    QTest::newRow("empty-nickserv-password") << crlf("[Config]\nNickservauth = identify \n") << Edits{{"txtBotPass", ""}};
    QTest::newRow("identify-line-without-the-word")
        << crlf("[Config]\nNickservauth = justapassword\n") << Edits{{"txtBotPass", "justapassword"}};
    // A flag is not on merely for being nonzero: 2 and -1 both count as off.
    QTest::newRow("flags-2-and-minus-1-are-off") << crlf("[Config]\nprefixIRCMessages = 2\nshowTeamChatInPublicChan = -1\n")
                                                 << Edits{{"chkPrefixIrcMsg", "0"}, {"chkTeamChatPub", "0"}};
    // What a UTF-8 editor wrote is shown as the bot reads it.
    QTest::newRow("utf8-value") << crlf("[Config]\nBotName = Jos\xC3\xA9\n") << Edits{{"txtBotNick", QString::fromUtf8("JosÃ©")}};
    // In Windows-1252 the single byte E9 is "é". The row above has the same letter as the two
    // UTF-8 bytes C3 A9, which therefore show as the two characters "Ã©".
    QTest::newRow("windows-1252-value") << crlf("[Config]\nBotName = Jos\xE9\n")
                                        << Edits{{"txtBotNick", QString::fromUtf8("José")}};
}

void tst_FrmGvSettings::loadShowsTheFile()
{
    QFETCH(QByteArray, fileText);
    QFETCH(Edits, expected);

    Fixture fixture;
    QVERIFY(writeFile(fixture.path, fileText));
    FrmGvSettings window(fixture.runtime);
    for (const auto &[name, value] : expected)
        QCOMPARE(fieldValue(&window, name), value);
    // The operator's fields and their labels follow the check box straight from the load, without
    // a click.
    const bool operOn = fieldValue(&window, "chkEnableOper") == "1";
    QCOMPARE(window.findChild<QWidget *>("txtOperNick")->isEnabled(), operOn);
    QCOMPARE(window.findChild<QWidget *>("lblOperPass")->isEnabled(), operOn);
    // Loading alone writes nothing, even where the window shows a value in another form than the
    // file.
    QCOMPARE(readFile(fixture.path), fileText);
}

void tst_FrmGvSettings::saveWritesItsGroup_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("after");

    // The expected texts are made from copies of this one, since replace changes the array it is
    // called on. It replaces every occurrence, so each search text must be long enough to hit just
    // the place that is meant.
    const QByteArray start = fullFile(nickServAuth, operOff, "Win32");
    // With NickServ chosen, the password goes back behind its word, "newpw" as "identify newpw".
    // The Q login and the operator login are not part of this choice and keep their stored values.
    QTest::newRow("irc-nickserv-operator-off")
        << start << Edits{{"txtIrcServer", "irc.new.net"}, {"txtBotPass", "newpw"}, {"txtPubPass", "pk"}} << "cmdSaveIrc"
        << QByteArray(start)
               .replace("irc.example.net", "irc.new.net")
               .replace("identify secret", "identify newpw")
               .replace("ircPublicChannelKey = ", "ircPublicChannelKey = pk");
    QTest::newRow("irc-empty-nickserv-password")
        << start << Edits{{"txtBotPass", ""}} << "cmdSaveIrc" << QByteArray(start).replace("identify secret", "identify ");
    // With Q chosen, the nickname is written twice, to BotName and to Qusername, and the password
    // goes to Qpassword. The NickServ line keeps "identify secret", so a user can switch back
    // without losing it.
    QTest::newRow("irc-q-uses-bot-nick-and-password")
        << start << Edits{{"optAuthQ", "1"}, {"txtBotNick", "Q-Nick"}, {"txtBotPass", "qpass"}, {"txtAdminChan", "#new"}}
        << "cmdSaveIrc"
        << QByteArray(start)
               .replace("BotName = Galvor", "BotName = Q-Nick")
               .replace("NickAuth = 1", "NickAuth = 0")
               .replace("Qauth = 0", "Qauth = 1")
               .replace("Qusername = Galvor", "Qusername = Q-Nick")
               .replace("Qpassword = qp", "Qpassword = qpass")
               .replace("#admins", "#new");
    // The box is ticked before the two texts are set: ticking fills in the stored login, which the
    // following edits then replace.
    QTest::newRow("irc-operator-on")
        << start << Edits{{"chkEnableOper", "1"}, {"txtOperNick", "me"}, {"txtOperPass", "pw"}} << "cmdSaveIrc"
        << QByteArray(start).replace("operEnable = 0", "operEnable = 1").replace("opname", "me").replace("oppass", "pw");
    // The edit of the server belongs to the other group. This button must leave irc.example.net in
    // the file, and the edit must still be in the field afterwards.
    QTest::newRow("general-linux-mode-and-flags") << start
                                                  << Edits{{"cmbBotMode", "Linux"},
                                                           {"txtRemAdmPort", "7777"},
                                                           {"chkPrefixIrcMsg", "0"},
                                                           {"chkTeamChatPub", "1"},
                                                           {"txtIrcServer", "not saved by this button"}}
                                                  << "cmdSaveGenSett"
                                                  << QByteArray(start)
                                                         .replace("BotMode = Win32", "BotMode = LFDS")
                                                         .replace("4848", "7777")
                                                         .replace("prefixIRCMessages = 1", "prefixIRCMessages = 0")
                                                         .replace("showTeamChatInPublicChan = 0", "showTeamChatInPublicChan = 1");
    // Missing keys go in right after the last key of [Config], before the blank line and the
    // closing comment. The keys of a login that is not in use are not added: there is no
    // Qusername, and with the operator off there is just operEnable.
    QTest::newRow("irc-keys-added-in-order")
        << crlf("; the bot's settings\n[Config]\nIrcServer = a\n\n; end\n") << Edits{{"txtBotNick", "B"}} << "cmdSaveIrc"
        << crlf("; the bot's settings\n[Config]\nIrcServer = a\nIrcPort = \nBotName = B\nNickAuth = 1\nQauth = 0\n"
                "Nickservauth = identify \nircAdminChannel = \nircAdminChannelKey = \nircPublicChannel = \n"
                "ircPublicChannelKey = \noperEnable = 0\n\n; end\n");
    // Here the Q keys are added and Nickservauth is not, the mirror image of the row before.
    QTest::newRow("irc-q-keys-added-in-order")
        << crlf("[Config]\nIrcServer = a\n") << Edits{{"optAuthQ", "1"}, {"txtBotNick", "B"}, {"txtBotPass", "p"}} << "cmdSaveIrc"
        << crlf("[Config]\nIrcServer = a\nIrcPort = \nBotName = B\nQauth = 1\nNickAuth = 0\nQusername = B\nQpassword = p\n"
                "ircAdminChannel = \nircAdminChannelKey = \nircPublicChannel = \nircPublicChannelKey = \noperEnable = 0\n");
    // A file without [Config] gets the section at its end, and the other section stays as it was.
    // The file uses bare LF, and the added lines follow it instead of bringing in CRLF.
    QTest::newRow("general-keys-added-in-order")
        << QByteArray("[Other]\nA = 1\n") << Edits{} << "cmdSaveGenSett"
        << QByteArray("[Other]\nA = 1\n[Config]\nBotMode = Win32\nRenRemLinuxHost = \nRenRemLinuxPort = \n"
                      "RenRemLinuxPassword = \nFDSLogFilePath = \nFDSConfigFile = \nprefixIRCMessages = 0\n"
                      "showTeamChatInPublicChan = 0\n");
}

void tst_FrmGvSettings::saveWritesItsGroup()
{
    QFETCH(QByteArray, before);
    QFETCH(Edits, edits);
    QFETCH(QString, button);
    QFETCH(QByteArray, after);

    Fixture fixture;
    QVERIFY(writeFile(fixture.path, before));
    FrmGvSettings window(fixture.runtime);
    // The edits are applied in the order of the list, which matters where one field affects
    // another, as the operator box does.
    for (const auto &[name, value] : edits)
        setField(&window, name, value);
    click(&window, qPrintable(button));
    QCOMPARE(readFile(fixture.path), after);
    QVERIFY(fixture.runtime.errors.isEmpty());
    // A save leaves the shown values alone, including one that belongs to the group not saved.
    for (const auto &[name, value] : edits)
        QCOMPARE(fieldValue(&window, name), value);
}

void tst_FrmGvSettings::roundTripChangesNothing_data()
{
    QTest::addColumn<QByteArray>("fileText");

    QTest::newRow("win32-nickserv-operator-off") << fullFile(nickServAuth, operOff, "Win32");
    // The Q login and the operator are both on here, so the fields that hide their stored values
    // in the first row are filled, and must be written back unchanged.
    QTest::newRow("linux-q-operator-on") << fullFile(
        "NickAuth = 0\nQauth = 1\nNickservauth = identify old\nQusername = Galvor\nQpassword = qp\n",
        "operEnable = 1\noperAuthUser = opname\noperAuthPass = oppass\n", "LFDS");
    QTest::newRow("empty-nickserv-password")
        << fullFile("NickAuth = 1\nQauth = 0\nNickservauth = identify \nQusername = x\nQpassword = y\n", operOff, "Win32");
    // The five bytes after "Jos" are UTF-8 text, but are shown as the five Windows-1252 characters
    // "Ã©â‚¬". Written back one byte for each character, they give the same five bytes.
    QTest::newRow("utf8-values") << fullFile(nickServAuth, operOff, "Win32", "Jos\xC3\xA9\xE2\x82\xAC");
    // The byte 81 has no character in Windows-1252. It has to come through the text field and back
    // as the same byte, or a save would alter a name that nobody touched.
    QTest::newRow("windows-1252-values") << fullFile(nickServAuth, operOff, "LFDS", "Jos\xE9\x80\x81");
    QTest::newRow("lf-file") << fullFile(nickServAuth, operOff, "Win32").replace("\r\n", "\n");
    // The long value must be neither cut nor wrapped when it passes through its field.
    QTest::newRow("300-byte-password") << fullFile(nickServAuth, operOff, "Win32").replace("= rp", "= " + QByteArray(300, 'p'));
    // The quotes must not hide the 1. If Qauth were taken as off, the window would choose
    // NickServ, and the save would write NickAuth = 1. The quotes themselves also have to stay.
    QTest::newRow("quoted-q-login") << fullFile(
        "NickAuth = 0\nQauth = \"1\"\nNickservauth = identify x\nQusername = Galvor\nQpassword = qp\n", operOff, "Win32");
    QTest::newRow("quoted-operator-login") << fullFile(
        nickServAuth, "operEnable = \"1\"\noperAuthUser = 'op'\noperAuthPass = oppass\n", "Win32");
    // Here the quotes enclose the word and the password together. They have to be seen through to
    // find the password, and an unchanged save must put none of it in a new form.
    QTest::newRow("quoted-identify-line") << fullFile("NickAuth = 1\nQauth = 0\nNickservauth = \"identify s3cret\"\n", operOff,
                                                      "Win32");
    // The one row whose file does change: the save drops the three bytes of the mark and keeps the
    // rest.
    QTest::newRow("byte-order-mark") << "\xEF\xBB\xBF" + fullFile(nickServAuth, operOff, "Win32");
}

void tst_FrmGvSettings::roundTripChangesNothing()
{
    QFETCH(QByteArray, fileText);

    Fixture fixture;
    QVERIFY(writeFile(fixture.path, fileText));
    FrmGvSettings window(fixture.runtime);
    // Both buttons are pressed without any edit, so together they cover both groups. A setting
    // whose field still says what was loaded has to keep its stored bytes, quotes included.
    click(&window, "cmdSaveIrc");
    click(&window, "cmdSaveGenSett");
    // All but a mark that hides [Config] from the bot.
    QCOMPARE(readFile(fixture.path), fileText.startsWith("\xEF\xBB\xBF") ? fileText.sliced(3) : fileText);
    QVERIFY(fixture.runtime.questions.isEmpty());
    QVERIFY(fixture.runtime.errors.isEmpty());
}

void tst_FrmGvSettings::sampleCleanUpKeepsThePublicChannel()
{
    Fixture fixture;
    // Works on a copy, since both the cleaning and the save would otherwise change the sample file
    // itself.
    QVERIFY(writeFile(fixture.path, readFile(GV_SAMPLE_DIR "/galvor.cfg")));
    FrmGvSettings window(fixture.runtime);
    QCOMPARE(fixture.runtime.questions.size(), 1);
    QCOMPARE(fieldValue(&window, "txtPubChan"), "#galvor");
    click(&window, "cmdSaveIrc");
    QCOMPARE(storedValue(fixture.path, "ircPublicChannel"), QByteArray("#galvor"));

    FrmGvSettings reopened(fixture.runtime);
    // The count includes the question of the first window. Still at 1, it shows that the second
    // window found the file clean.
    QCOMPARE(fixture.runtime.questions.size(), 1);
}

void tst_FrmGvSettings::fileChangedMeanwhileKeepsItsChange()
{
    Fixture fixture;
    const QByteArray before = fullFile(nickServAuth, operOff, "Win32");
    QVERIFY(writeFile(fixture.path, before));
    FrmGvSettings window(fixture.runtime);
    // Stands for another program that writes after the load. The window still has 6667 as the
    // port, the file now has 7000. The save may write only what was edited in the window, the
    // server, so the 7000 has to survive; writing all the fields back would undo it.
    const QByteArray edited = QByteArray(before).replace("IrcPort = 6667", "IrcPort = 7000");
    QVERIFY(writeFile(fixture.path, edited));
    setField(&window, "txtIrcServer", "irc.new.net");
    click(&window, "cmdSaveIrc");
    QCOMPARE(readFile(fixture.path), QByteArray(edited).replace("irc.example.net", "irc.new.net"));
}

// In an empty folder: the shipped values, what is needed marked until it
// is filled in, one Create for the whole file and the moderator lists, and
// then the test on what was written.
void tst_FrmGvSettings::firstRunCreatesTheWholeFile()
{
    // Declared first, so it is still there when the window, and a connection test with it, is
    // destroyed.
    IrcTestServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    Fixture fixture;
    FrmGvSettings window(fixture.runtime);
    // The window has to be shown for the checks that follow: isVisible is false for a child of a
    // hidden window, whether or not the button itself is hidden.
    window.show();
    QVERIFY(fixture.runtime.errors.isEmpty());
    QVERIFY(fixture.runtime.questions.isEmpty());
    QVERIFY2(window.findChild<QLabel *>("lblFolder")
                 ->toolTip()
                 .startsWith("There is no galvor.cfg in " + QDir::toNativeSeparators(fixture.dir.path()) + " yet."),
             qPrintable(window.findChild<QLabel *>("lblFolder")->toolTip()));
    QVERIFY(window.findChild<QPushButton *>("cmdCreate")->isVisible());
    QVERIFY(!window.findChild<QPushButton *>("cmdSaveIrc")->isVisible());
    QVERIFY(!window.findChild<QPushButton *>("cmdSaveGenSett")->isVisible());
#ifdef Q_OS_WIN
    const QString mode = "Win32";
#else
    const QString mode = "Linux";
#endif
    // What a new file starts with. The server has no sensible preset and stays empty, and the mode
    // is the one of the system the program runs on.
    const Edits shipped = {{"txtIrcPort", "6667"},       {"optAuthNickServ", "1"},  {"cmbBotMode", mode},
                           {"txtRemAdmIP", "127.0.0.1"}, {"txtRemAdmPort", "4848"}, {"chkPrefixIrcMsg", "1"},
                           {"chkTeamChatPub", "0"},      {"txtIrcServer", ""},      {"chkEnableOper", "0"}};
    for (const auto &[name, value] : shipped)
        QCOMPARE(fieldValue(&window, name), value);
    // The placeholder is an example drawn in the empty field and not a value, so the field still
    // counts as unfilled and gets its mark.
    QCOMPARE(window.findChild<QLineEdit *>("txtAdminChan")->placeholderText(), "#mybot-admins");
    // A mark is an action inside the line edit. It may not have been made yet or may be hidden;
    // both count as unmarked.
    const auto marked = [&window](const char *name) {
        const QAction *mark = window.findChild<QLineEdit *>(name)->findChild<QAction *>("problemMark");
        return mark && mark->isVisible();
    };
    for (const char *needed : {"txtIrcServer", "txtBotNick", "txtBotPass", "txtAdminChan"})
        QVERIFY2(marked(needed), needed);
    // The port is preset and the public channel may stay empty, so neither is waiting for input.
    QVERIFY(!marked("txtIrcPort") && !marked("txtPubChan"));

    // The first try, with the needed fields still empty, must name the first of them and leave no
    // file behind.
    click(&window, "cmdCreate");
    QCOMPARE(fixture.runtime.errors.size(), 1);
    QVERIFY2(fixture.runtime.errors[0].startsWith("galvor.cfg was not created.\nThe field \"Server\" is needed"),
             qPrintable(fixture.runtime.errors[0]));
    QVERIFY(!QFileInfo::exists(fixture.path));

    setField(&window, "txtIrcServer", "127.0.0.1");
    setField(&window, "txtIrcPort", QString::number(server.port()));
    setField(&window, "txtBotNick", "FirstRun");
    setField(&window, "txtBotPass", "s3cret");
    setField(&window, "txtAdminChan", "#firstrun");
    // The marks disappear as the fields are filled, before anything is saved.
    QVERIFY(!marked("txtIrcServer") && !marked("txtAdminChan"));
    // Create asks its question during the click, so the answer has to be in place first. It also
    // starts the test whose results are awaited below.
    fixture.runtime.answer = Runtime::Answer::Yes;
    click(&window, "cmdCreate");
    // Still the one error from the first try: this Create added none.
    QCOMPARE(fixture.runtime.errors.size(), 1);
    QCOMPARE(botReads(fixture.path, "IrcServer"), QByteArray("127.0.0.1"));
    QCOMPARE(botReads(fixture.path, "Nickservauth"), QByteArray("identify s3cret"));
    // The window says Linux and the file must say LFDS, the name that the bot knows.
    QCOMPARE(botReads(fixture.path, "BotMode"), mode == "Linux" ? QByteArray("LFDS") : QByteArray("Win32"));
    QCOMPARE(botReads(fixture.path, "RenRemLinuxPort"), QByteArray("4848"));
    QCOMPARE(botReads(fixture.path, "ircPublicChannel"), QByteArray(""));
    QVERIFY(readFile(fixture.path).startsWith("; Settings of the Galvor IRC bot"));
    QCOMPARE(readFile(fixture.dir.filePath("Moderators.cfg")),
             QByteArray("[ADMINS]\r\n\r\n\r\n\r\n[FULL_MODS]\r\n\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n"));

    // An ordinary settings window from here on, and the test on the new file.
    QCOMPARE(fixture.runtime.questions.size(), 1);
    QCOMPARE(fixture.runtime.questions[0].prompt, "galvor.cfg was created. Test the settings against the IRC server now?");
    QVERIFY(!window.findChild<QPushButton *>("cmdCreate")->isVisible());
    QVERIFY(window.findChild<QPushButton *>("cmdSaveIrc")->isVisible());
    // What was typed for the first run is now stored, so it no longer counts as an unsaved change.
    QVERIFY(!window.isWindowModified());
    auto *results = window.findChild<QTreeWidget *>("lstResults");
    QVERIFY(results);
    // The test runs on after the click has returned. The macro keeps the event loop going while it
    // waits, and the long limit leaves time for a whole login.
    QTRY_VERIFY_WITH_TIMEOUT(results->window()->findChild<QLabel *>("lblProgress")->text().startsWith("Done: "), 45000);
    // The columns of a result are the setting, the verdict and the text. If no row has the name,
    // value(0) is a null pointer.
    QCOMPARE(results->findItems("IRC Port", Qt::MatchExactly, 0).value(0)->text(1), "OK");
    QCOMPARE(results->findItems("Nickname", Qt::MatchExactly, 0).value(0)->text(1), "OK");
}

void tst_FrmGvSettings::failedSaveKeepsFileAndFields()
{
    Fixture fixture;
    const QByteArray before = fullFile(nickServAuth, operOff, "Win32");
    QVERIFY(writeFile(fixture.path, before));
    FrmGvSettings window(fixture.runtime);
    setField(&window, "txtIrcServer", "irc.new.net");
    setField(&window, "txtBotNick", "NewNick");
    {
        // The fault lasts for this click alone and ends before the file is read back.
        FailingSaves failing(fixture.path, 300);
        click(&window, "cmdSaveIrc");
    }
    QCOMPARE(readFile(fixture.path), before);
    QCOMPARE(fixture.runtime.errors.size(), 1);
    // The path has to appear exactly once, so the window must not put it in front of a message
    // that already names it.
    QCOMPARE(fixture.runtime.errors[0].count(QDir::toNativeSeparators(fixture.path)), 1);
    QVERIFY2(fixture.runtime.errors[0].contains(" was not changed: "), qPrintable(fixture.runtime.errors[0]));
    // The edits stay in the fields, so the user can save again without typing them anew.
    QCOMPARE(fieldValue(&window, "txtIrcServer"), "irc.new.net");
    QCOMPARE(fieldValue(&window, "txtBotNick"), "NewNick");
}

// What can stand at the file's name without being a file that can be read.
enum class Unreadable { Folder, Fifo, LinkLoop };
Q_DECLARE_METATYPE(Unreadable)

void tst_FrmGvSettings::unreadableFileIsReportedAndKept_data()
{
    QTest::addColumn<Unreadable>("kind");
    QTest::newRow("folder") << Unreadable::Folder;
    QTest::newRow("fifo") << Unreadable::Fifo;
    QTest::newRow("symbolic-link-loop") << Unreadable::LinkLoop;
}

void tst_FrmGvSettings::unreadableFileIsReportedAndKept()
{
    QFETCH(Unreadable, kind);

    Fixture fixture;
    if (kind == Unreadable::Folder) {
        QVERIFY(QDir(fixture.dir.path()).mkdir("galvor.cfg"));
    } else {
#ifdef Q_OS_UNIX
        if (kind == Unreadable::Fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(fixture.path).constData(), 0644), 0);
        else
            QVERIFY(QFile::link("galvor.cfg", fixture.path));
#else
        // Where these kinds of file cannot be made, their rows are skipped; the folder row runs
        // everywhere.
        QSKIP("FIFOs and symbolic links are POSIX files");
#endif
    }
    const QFileInfo before(fixture.path);

    FrmGvSettings window(fixture.runtime);
    QVERIFY(fixture.runtime.questions.isEmpty());
    // The load reports the obstacle once, and the save attempted below reports it again instead of
    // putting a file in its place.
    QCOMPARE(fixture.runtime.errors.size(), 1);
    click(&window, "cmdSaveIrc");
    QCOMPARE(fixture.runtime.errors.size(), 2);
    const QFileInfo after(fixture.path);
    QCOMPARE(after.isDir(), before.isDir());
    QCOMPARE(after.isSymLink(), before.isSymLink());
    // If the save had replaced the folder, FIFO or link by a regular file, this would be true.
    QCOMPARE(after.isFile(), false);
}

void tst_FrmGvSettings::unstorableTextIsReported()
{
    Fixture fixture;
    // The lone byte E9 is not valid UTF-8, so this text can be taken only as a single-byte code
    // page. That is why the Cyrillic word below has no way to be stored in it.
    const QByteArray before = crlf("[Config]\nBotName = Jos\xE9\n");
    QVERIFY(writeFile(fixture.path, before));
    FrmGvSettings window(fixture.runtime);
    setField(&window, "txtIrcServer", QString::fromUtf8("сервер"));
    click(&window, "cmdSaveIrc");
    QCOMPARE(readFile(fixture.path), before);
    QCOMPARE(fixture.runtime.errors.size(), 1);
    // The message names the field by its label and quotes the first character that does not fit,
    // which is enough to find it in a long text.
    QCOMPARE(
        fixture.runtime.errors[0],
        QDir::toNativeSeparators(fixture.path)
            + QString::fromUtf8(" was not changed: the field \"Server\" holds \"с\", which its Windows-1252 text cannot store"));

    // The other button's group holds nothing it cannot store.
    click(&window, "cmdSaveGenSett");
    QCOMPARE(fixture.runtime.errors.size(), 1);
    // The failed save of one group does not block the other. The file held no BotMode, so the
    // value comes from the window.
    QCOMPARE(storedValue(fixture.path, "BotMode"), QByteArray("Win32"));
}

void tst_FrmGvSettings::authChoicesExcludeEachOther()
{
    Fixture fixture;
    FrmGvSettings window(fixture.runtime);
    auto *nickServ = window.findChild<QRadioButton *>("optAuthNickServ");
    auto *q = window.findChild<QRadioButton *>("optAuthQ");
    QVERIFY(nickServ->group());
    QCOMPARE(nickServ->group(), q->group());
    QVERIFY(nickServ->group()->exclusive());
    // One of the two is chosen from the start, so a save never finds the login undecided.
    QVERIFY(nickServ->isChecked());
    QVERIFY(!q->isChecked());
    q->click();
    QVERIFY(q->isChecked());
    QVERIFY(!nickServ->isChecked());
    // A second click on the chosen button must not clear it, or neither login would be chosen.
    q->click();
    QVERIFY(q->isChecked());
    nickServ->click();
    QVERIFY(nickServ->isChecked());
    QVERIFY(!q->isChecked());
}

void tst_FrmGvSettings::assistiveNames_data()
{
    // The names pair a field with what a screen reader should call it. Nickname and Password occur
    // twice in the window, so the operator's fields need the longer names to be told apart.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");

    QTest::newRow("txtIrcPort") << "txtIrcPort"
                                << "IRC Port";
    QTest::newRow("txtRemAdmPort") << "txtRemAdmPort"
                                   << "Remote Admin Port";
    QTest::newRow("txtBotNick") << "txtBotNick"
                                << "Nickname";
    QTest::newRow("txtBotPass") << "txtBotPass"
                                << "Password";
    QTest::newRow("txtOperNick") << "txtOperNick"
                                 << "Oper Nickname";
    QTest::newRow("txtOperPass") << "txtOperPass"
                                 << "Oper Password";
    QTest::newRow("cmbBotMode") << "cmbBotMode"
                                << "Bot Mode";
}

void tst_FrmGvSettings::assistiveNames()
{
    QFETCH(QString, field);
    QFETCH(QString, name);
    Fixture fixture;
    FrmGvSettings window(fixture.runtime);
    // This property returns just a name set on the widget itself, not one that Qt works out from a
    // label beside it.
    QCOMPARE(window.findChild<QWidget *>(field)->accessibleName(), name);
}

void tst_FrmGvSettings::failedCleanUpSaysWhatIsUnchanged()
{
    Fixture fixture;
    const QByteArray unclean = crlf("# comment\n[Config]\nIrcServer = irc.example.net\n");
    QVERIFY(writeFile(fixture.path, unclean));
    // A folder at the backup's name keeps the backup from being written. Since the old text cannot
    // be kept, the cleaning has to stop before it touches the file.
    QVERIFY(QDir(fixture.dir.path()).mkdir("galvor.cfg.bak"));
    FrmGvSettings window(fixture.runtime);
    QCOMPARE(readFile(fixture.path), unclean);
    QCOMPARE(fixture.runtime.errors.size(), 1);
    QVERIFY2(fixture.runtime.errors[0].startsWith(QDir::toNativeSeparators(fixture.path)
                                                  + " was not changed: its backup galvor.cfg.bak could not be written: "),
             qPrintable(fixture.runtime.errors[0]));
    // The settings are shown even though the cleaning failed.
    QCOMPARE(fieldValue(&window, "txtIrcServer"), "irc.example.net");
}

void tst_FrmGvSettings::interruptedSaveIsReportedAtLoad()
{
    Fixture fixture;
    QVERIFY(writeFile(fixture.path, fullFile(nickServAuth, operOff, "Win32")));
    // The two leftovers share the ending Ab12Cd, which marks them as belonging to one interrupted
    // save.
    QVERIFY(writeFile(fixture.path + ".old-Ab12Cd", "the text from before"));
    QVERIFY(writeFile(fixture.path + ".new-Ab12Cd", "the text being saved"));
    FrmGvSettings window(fixture.runtime);
    QCOMPARE(fixture.runtime.errors.size(), 1);
    QVERIFY2(fixture.runtime.errors[0].startsWith("A save of " + QDir::toNativeSeparators(fixture.path) + " was interrupted"),
             qPrintable(fixture.runtime.errors[0]));
    QVERIFY2(fixture.runtime.errors[0].contains("galvor.cfg.new-Ab12Cd holds the whole text that was being saved, "
                                                "galvor.cfg.old-Ab12Cd the whole text from before that save"),
             qPrintable(fixture.runtime.errors[0]));
    // The file itself is whole, so the window loads it; the leftovers are reported, not loaded.
    QCOMPARE(fieldValue(&window, "txtIrcServer"), "irc.example.net");
}

void tst_FrmGvSettings::fileCheckLine()
{
    Fixture fixture;
    const QByteArray sound = fullFile(nickServAuth, operOff, "Win32");
    QVERIFY(writeFile(fixture.path, "IrcPort = 1\r\n" + QByteArray(sound).replace("IrcPort = 6667", "IrcPort = six")));
    FrmGvSettings window(fixture.runtime);
    auto *line = window.findChild<QLabel *>("lblFileCheck");
    QVERIFY2(line->text().startsWith("The bot will not read this file as shown: Line 1: IrcPort (IRC Port) stands above"),
             qPrintable(line->text()));
    // Cut, if at all, at a word, and the whole list a click away.
    QVERIFY2(line->text().endsWith(" <a href=\"#problems\">All 2 problems…</a>"), qPrintable(line->text()));
    // Takes the text between "shown: " and the link, which is the problem as far as the line has
    // room for it. If it ends in an ellipsis, that one character is removed, and the tooltip must
    // go on with a space at that point; this proves that no word was cut in two.
    const QString problem = line->text().section("shown: ", 1).section(" <a", 0, 0);
    if (problem.endsWith("…"))
        QVERIFY2(line->toolTip().startsWith(problem.chopped(1) + " "), qPrintable(problem));
    QVERIFY(line->toolTip().contains("Line 4: IrcPort (IRC Port) is \"six\""));
    QVERIFY(fixture.runtime.errors.isEmpty());
    // The findings window is not made until the link is used.
    QVERIFY(!window.findChild<QWidget *>("frmFileCheck"));
    // Emitting the signal stands for a click on the link, without having to find where the link is
    // drawn.
    emit line->linkActivated("#problems");
    auto *list = window.findChild<QListWidget *>("lstFindings");
    QVERIFY(list);
    QVERIFY(list->window()->isVisible());
    QCOMPARE(list->window()->windowTitle(), "Problems in galvor.cfg");
    QVERIFY2(list->item(0)->text().startsWith("Problem, line 1: IrcPort (IRC Port) stands above"),
             qPrintable(list->item(0)->text()));
    QVERIFY2(list->item(1)->text().startsWith("Problem, line 4: IrcPort (IRC Port) is \"six\""),
             qPrintable(list->item(1)->text()));
    QCOMPARE(list->count(), 2);
    // Enter or a double-click on a finding opens its field.
    emit list->itemActivated(list->item(1));
    // Asks the window for its own focus widget, which it has even when it is not shown or active.
    // QApplication::focusWidget would need an active window.
    QCOMPARE(window.focusWidget(), window.findChild<QLineEdit *>("txtIrcPort"));
    list->window()->close();

    // A save that mends the file takes the problem away, and says it saved.
    setField(&window, "txtIrcPort", "6667");
    // The stray line is gone from this text and the port is still "six". The field already says
    // 6667, so the save removes the last problem.
    QVERIFY(writeFile(fixture.path, QByteArray(sound).replace("IrcPort = 6667", "IrcPort = six")));
    click(&window, "cmdSaveIrc");
    // The time of the save is not known beforehand, so a pattern checks its form.
    QVERIFY2(QRegularExpression("^IRC Configuration saved at \\d\\d:\\d\\d\\.$").match(line->text()).hasMatch(),
             qPrintable(line->text()));
    QVERIFY(line->toolTip().isEmpty());

    // Notes go below the problems, and the link counts both.
    QVERIFY(
        writeFile(fixture.path, QByteArray(sound).replace("IrcPort = 6667", "IrcPort = six").replace("FDSConfigFile", "Other")));
    // A second window, so that the problem and the note are found by a fresh load. With
    // FDSConfigFile renamed in the file, the setting counts as not set, which is a note and not a
    // problem.
    FrmGvSettings again(fixture.runtime);
    auto *againLine = again.findChild<QLabel *>("lblFileCheck");
    QVERIFY2(againLine->text().endsWith(">1 problem and 1 note…</a>"), qPrintable(againLine->text()));
    emit againLine->linkActivated("#problems");
    auto *findings = again.findChild<QListWidget *>("lstFindings");
    QCOMPARE(findings->count(), 2);
    QVERIFY2(findings->item(1)->text().startsWith("Note, FDSConfigFile (Config File) is not set"),
             qPrintable(findings->item(1)->text()));
}

// The findings window's Fix mends the three problems it can, in one save
// with its backup, and says so; what the user typed meanwhile stays typed.
void tst_FrmGvSettings::fixMendsTheFileAndKeepsEdits()
{
    if (!botReadsWesternEuropean())
        QSKIP("the file is written for the Western European code page");
    Fixture fixture;
    const QByteArray sound = fullFile(nickServAuth, operOff, "Win32", "J\xC3\xBCrgenBot");
    // Three faults for Fix to mend: the byte order mark, a nickname stored as UTF-8, and a second
    // [Config] section that holds the public channel. The channel's line is taken out of the first
    // section, so its value can come only from the second.
    const QByteArray broken = "\xEF\xBB\xBF" + QByteArray(sound).replace("ircPublicChannel = #J\xC3\xBCrgenBot\r\n", "")
        + "[Config]\r\nircPublicChannel = #games\r\n";
    QVERIFY(writeFile(fixture.path, broken));
    FrmGvSettings window(fixture.runtime);
    window.show();
    QCOMPARE(fieldValue(&window, "txtBotNick"), QString::fromUtf8("JÃ¼rgenBot"));
    // The channel in the second section is not seen before the fix, so its field is empty.
    QCOMPARE(fieldValue(&window, "txtPubChan"), "");
    // An edit that is not saved when Fix runs. Fix may neither write it to the file nor drop it
    // from the field.
    setField(&window, "txtIrcServer", "irc.other.net");

    emit window.findChild<QLabel *>("lblFileCheck")->linkActivated("#problems");
    auto *list = window.findChild<QListWidget *>("lstFindings");
    QVERIFY(list);
    // Used before and after the fix, and takes the list as a parameter because the later one may
    // be another object.
    const auto rows = [](QListWidget *findings) {
        QStringList texts;
        for (int i = 0; i < findings->count(); ++i)
            texts.append(findings->item(i)->text());
        return texts;
    };
    QCOMPARE(rows(list).filter("(Fix mends this)").size(), 3);
    auto *fix = list->window()->findChild<QPushButton *>("cmdFix");
    QVERIFY(fix->isEnabled());
    fix->click();

    QVERIFY(fixture.runtime.errors.isEmpty());
    // The backup has to be the broken file byte for byte, with its mark and its second section.
    QCOMPARE(readFile(fixture.path + ".bak"), broken);
    // The two bytes C3 BC have become the single byte FC, which is "ü" in the code page the bot
    // reads with.
    QCOMPARE(botReads(fixture.path, "BotName"), QByteArray("J\xFCrgenBot"));
    QCOMPARE(botReads(fixture.path, "ircPublicChannel"), QByteArray("#games"));
    // The file keeps its old server: the unsaved edit is not part of the fix.
    QCOMPARE(botReads(fixture.path, "IrcServer"), QByteArray("irc.example.net"));
    // Fields without an edit take over what the fix has changed, while the edited server field
    // keeps its text.
    QCOMPARE(fieldValue(&window, "txtBotNick"), QString::fromUtf8("JürgenBot"));
    QCOMPARE(fieldValue(&window, "txtPubChan"), "#games");
    QCOMPARE(fieldValue(&window, "txtIrcServer"), "irc.other.net");
    // The window still counts as modified, because of the server alone.
    QVERIFY(window.isWindowModified());
    QVERIFY(!window.findChild<QLineEdit *>("txtBotNick")->findChild<QAction *>("problemMark")->isVisible());

    // Found anew instead of using the old pointer, so the check holds whether or not Fix replaced
    // the list.
    list = window.findChild<QListWidget *>("lstFindings");
    QVERIFY(list && list->window()->isVisible());
    const QStringList after = rows(list);
    QCOMPARE(after.filter(QRegularExpression("^Fixed, line \\d+: ")).size(), 3);
    QVERIFY2(after[1].startsWith("Fixed, line 4: BotName (Nickname) is stored again as the bot reads it: \"JürgenBot\""),
             qPrintable(after[1]));
    QVERIFY(after.filter("(Fix mends this)").isEmpty());
    // With nothing left to mend, the button must not invite a second try.
    QVERIFY(!list->window()->findChild<QPushButton *>("cmdFix")->isEnabled());
    const QString status = window.findChild<QLabel *>("lblFileCheck")->text();
    // An unsaved change takes the status line before the note about the fix.
    QVERIFY2(status.contains("Unsaved changes in IRC Configuration."), qPrintable(status));
    // Without the edit, the status line says what the fix did.
    setField(&window, "txtIrcServer", "irc.example.net");
    // The field now says what the file says, so there is no edit left, and the note about the fix
    // comes into view.
    const QString fixedNote = window.findChild<QLabel *>("lblFileCheck")->text();
    QVERIFY2(QRegularExpression("^3 problems fixed at \\d\\d:\\d\\d; the old file is kept as galvor.cfg.bak.")
                 .match(fixedNote)
                 .hasMatch(),
             qPrintable(fixedNote));
    setField(&window, "txtIrcServer", "irc.other.net");

    // The edit is saved over the fixed file as any other.
    click(&window, "cmdSaveIrc");
    QCOMPARE(botReads(fixture.path, "IrcServer"), QByteArray("irc.other.net"));
    QCOMPARE(botReads(fixture.path, "BotName"), QByteArray("J\xFCrgenBot"));
}

// The status line says at once what the fix did.
void tst_FrmGvSettings::fixSaysWhatItDid()
{
    Fixture fixture;
    // The mark is the single problem here, so the line must use the singular, and with no edit
    // pending nothing may follow the note.
    QVERIFY(writeFile(fixture.path, "\xEF\xBB\xBF" + fullFile(nickServAuth, operOff, "Win32")));
    FrmGvSettings window(fixture.runtime);
    emit window.findChild<QLabel *>("lblFileCheck")->linkActivated("#problems");
    window.findChild<QPushButton *>("cmdFix")->click();
    const QString status = window.findChild<QLabel *>("lblFileCheck")->text();
    QVERIFY2(QRegularExpression("^1 problem fixed at \\d\\d:\\d\\d; the old file is kept as galvor.cfg.bak.$")
                 .match(status)
                 .hasMatch(),
             qPrintable(status));
    QCOMPARE(readFile(fixture.path), fullFile(nickServAuth, operOff, "Win32"));
}

// What another program wrote before Create is never replaced: the window
// says so and stays a first run.
void tst_FrmGvSettings::createRefusesAFileMadeMeanwhile()
{
    Fixture fixture;
    FrmGvSettings window(fixture.runtime);
    // Fills all the needed fields, so that Create gets past that check and comes to the file
    // itself.
    const Edits needed
        = {{"txtIrcServer", "irc.example.net"}, {"txtBotNick", "Bot"}, {"txtBotPass", "pw"}, {"txtAdminChan", "#a"}};
    for (const auto &[name, value] : needed)
        setField(&window, name, value);
    const QByteArray theirs = crlf("[Config]\nIrcServer = theirs\n");
    // Written after the window has found the folder empty. Create has to look again when it writes
    // and cannot rely on what the load saw.
    QVERIFY(writeFile(fixture.path, theirs));
    click(&window, "cmdCreate");
    QCOMPARE(fixture.runtime.errors.size(), 1);
    QVERIFY2(fixture.runtime.errors[0].contains("exists already"), qPrintable(fixture.runtime.errors[0]));
    QVERIFY(fixture.runtime.questions.isEmpty());
    QCOMPARE(readFile(fixture.path), theirs);
    // The moderator lists belong to the same step: if the settings file is refused, they are not
    // created either.
    QVERIFY(!QFileInfo::exists(fixture.dir.filePath("Moderators.cfg")));
    // The window was never shown, so isVisible would be false for every button. isHidden tells
    // whether the button itself was hidden.
    QVERIFY(!window.findChild<QPushButton *>("cmdCreate")->isHidden());
}

void tst_FrmGvSettings::portIsMarkedUntilCorrected()
{
    Fixture fixture;
    const QByteArray before = fullFile(nickServAuth, operOff, "Win32");
    QVERIFY(writeFile(fixture.path, before));
    FrmGvSettings window(fixture.runtime);
    window.show();
    auto *port = window.findChild<QLineEdit *>("txtIrcPort");
    // Typed, a port takes digits alone, up to 65535.
    port->selectAll();
    // The field's whole text is selected, so an accepted letter would have replaced it. All three
    // are refused, and 6667 stays.
    QTest::keyClicks(port, "six");
    QCOMPARE(port->text(), "6667");
    port->clear();
    // The digits are judged one at a time: 7, 70, 700 and 7000 are in range, and the last zero
    // would make 70000, so that key alone is refused.
    QTest::keyClicks(port, "70000");
    QCOMPARE(port->text(), "7000");
    port->clear();
    QTest::keyClicks(port, "65535");
    QCOMPARE(port->text(), "65535");
    port->clear();
    QTest::keyClicks(port, "7000");
    // A value that is no port (pasted, say) is refused by the save, naming the field.
    setField(&window, "txtIrcPort", "six");
    click(&window, "cmdSaveIrc");
    QCOMPARE(fixture.runtime.errors.size(), 1);
    // One bad field stops the save of its whole group, so the file is never left with half of the
    // edits.
    QCOMPARE(fixture.runtime.errors[0],
             "The field \"IRC Port\" holds \"six\", which is no port: the bot needs a whole number "
             "from 1 to 65535. Nothing was saved.");
    QCOMPARE(readFile(fixture.path), before);
    const auto *mark = port->findChild<QAction *>("problemMark");
    QVERIFY(mark && mark->isVisible());
    QCOMPARE(mark->toolTip(), "\"six\" is no port: the bot needs a whole number from 1 to 65535.");
    // The same sentence serves the tooltip and the description, so a screen reader gives the
    // reason that a sighted user finds on the mark.
    QCOMPARE(port->accessibleDescription(), mark->toolTip());
}

// A stored port the bot cannot use is shown as it is, marked, kept by a
// save that leaves it alone, and editable until it is a port; its mark
// follows the field as it is typed.
void tst_FrmGvSettings::storedPortIsMarkedAsTyped()
{
    Fixture fixture;
    QVERIFY(writeFile(fixture.path, fullFile(nickServAuth, operOff, "Win32").replace("IrcPort = 6667", "IrcPort = six")));
    FrmGvSettings window(fixture.runtime);
    window.show();
    auto *port = window.findChild<QLineEdit *>("txtIrcPort");
    QCOMPARE(port->text(), "six");
    const auto *mark = port->findChild<QAction *>("problemMark");
    QVERIFY(mark && mark->isVisible());
    QCOMPARE(mark->toolTip(), "\"six\" is no port: the bot needs a whole number from 1 to 65535.");
    // The edit is in another field. The port "six" came from the file and was left alone, so this
    // save may pass, unlike one where the user put "six" into the field.
    setField(&window, "txtBotNick", "Other");
    click(&window, "cmdSaveIrc");
    QVERIFY(fixture.runtime.errors.isEmpty());
    QCOMPARE(storedValue(fixture.path, "IrcPort"), QByteArray("six"));

    // Position 3 is the end of "six". Backspace has to work although "si" is no port either, or
    // the bad text could not be removed step by step.
    port->setCursorPosition(3);
    QTest::keyClick(port, Qt::Key_Backspace);
    QCOMPARE(port->text(), "si");
    port->selectAll();
    // The first digit replaces the selected text, and from then on the field holds a number.
    QTest::keyClicks(port, "7000");
    QCOMPARE(port->text(), "7000");
    QVERIFY(!mark->isVisible());
    // Once the text is a port, the rule for typed keys applies again and a letter is refused.
    QTest::keyClicks(port, "x");
    QCOMPARE(port->text(), "7000");
}

void tst_FrmGvSettings::storedProblemsAreMarkedAtLoad()
{
    Fixture fixture;
    QVERIFY(writeFile(fixture.path,
                      QByteArray(fullFile(nickServAuth, operOff, "Win32"))
                          .replace("IrcPort = 6667", "IrcPort = six")
                          .replace("BotName = Galvor", "BotName = Zo\xC3\xAB")));
    FrmGvSettings window(fixture.runtime);
    // The result is null as long as a field has never had a mark, which is why the checks test the
    // pointer first.
    const auto mark
        = [&](const char *field) { return window.findChild<QLineEdit *>(field)->findChild<QAction *>("problemMark"); };
    QVERIFY(mark("txtIrcPort") && mark("txtIrcPort")->isVisible());
    QVERIFY(mark("txtBotNick") && mark("txtBotNick")->isVisible());
    // The name is "Zo" and the UTF-8 bytes C3 AB. Read one byte at a time these are "Ã" and "«",
    // and the tooltip shows that reading so the user can see what the bot would call itself.
    QVERIFY2(mark("txtBotNick")->toolTip().contains(QString::fromUtf8("holds UTF-8 text, which the bot reads as \"ZoÃ«\"")),
             qPrintable(mark("txtBotNick")->toolTip()));
    // Assistive tools hear the mark by its name, and why in its description.
    QCOMPARE(mark("txtIrcPort")->text(), "Problem");
    // The other port is stored correctly. Either no mark was made for it or the mark is hidden.
    QVERIFY(!mark("txtRemAdmPort") || !mark("txtRemAdmPort")->isVisible());
    // One typed character makes the text the user's own, and the remark about the stored bytes no
    // longer applies.
    QTest::keyClicks(window.findChild<QLineEdit *>("txtBotNick"), "x");
    QVERIFY(!mark("txtBotNick")->isVisible());
}

namespace {

// Outside the class because the handler is a plain function and gets nothing but the event.
QList<QAccessible::Event> heard;

// Keeps the type and not the pointer, as the event is not ours to hold beyond the call.
void recordEvent(QAccessibleEvent *event)
{
    heard.append(event->type());
}

} // namespace

// The line that says what was saved is a status that screen readers hear
// whenever it changes.
void tst_FrmGvSettings::statusLineIsHeard()
{
    Fixture fixture;
    QVERIFY(writeFile(fixture.path, fullFile(nickServAuth, operOff, "Win32")));
    FrmGvSettings window(fixture.runtime);
    auto *line = window.findChild<QLabel *>("lblFileCheck");
    QAccessible::installUpdateHandler(recordEvent);
    activateAccessibility();
    // Switching accessibility on can raise events of its own. The list is emptied after that, so
    // that what it holds comes from the edit and the save.
    heard.clear();
    setField(&window, "txtIrcServer", "irc.other.net");
    click(&window, "cmdSaveIrc");
    // Removed before the first check that follows: a failed check leaves the test at once, and the
    // handler would go on recording in the tests after it.
    QAccessible::installUpdateHandler(nullptr);
    QVERIFY(heard.contains(QAccessible::NameChanged));
    QAccessibleInterface *status = QAccessible::queryAccessibleInterface(line);
    QCOMPARE(status->role(), QAccessible::StatusBar);
    QVERIFY2(status->text(QAccessible::Name).startsWith("IRC Configuration saved at "),
             qPrintable(status->text(QAccessible::Name)));
    // A reader can take the text by the name or through the text interface, and both have to give
    // the same line.
    QVERIFY(status->textInterface());
    QCOMPARE(status->textInterface()->text(0, status->textInterface()->characterCount()), status->text(QAccessible::Name));
    activateAccessibility(false);
}

void tst_FrmGvSettings::botModeIsKnownByItsLabel()
{
    Fixture fixture;
    QVERIFY(writeFile(fixture.path, fullFile(nickServAuth, operOff, "Win32")));
    FrmGvSettings window(fixture.runtime);
    // A screen reader puts its announcement together from these three: the label as the name, the
    // kind of control, and the current choice as the value.
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(window.findChild<QComboBox *>("cmbBotMode"));
    QCOMPARE(box->role(), QAccessible::ComboBox);
    QCOMPARE(box->text(QAccessible::Name), "Bot Mode");
    QCOMPARE(box->text(QAccessible::Value), "Win32");
}

// The settings as shown, saved or not, against a real IRC server, in a
// window of their own; the settings window stays usable meanwhile.
void tst_FrmGvSettings::testButtonTriesTheShownSettings()
{
    IrcTestServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    Fixture fixture;
    QVERIFY(writeFile(fixture.path, fullFile(nickServAuth, operOff, "Win32")));
    FrmGvSettings window(fixture.runtime);
    window.show();
    // None of these edits is saved. The test has to use what the fields say, and the stored server
    // is checked at the end to show that the file was left alone.
    setField(&window, "txtIrcServer", "127.0.0.1");
    setField(&window, "txtIrcPort", QString::number(server.port()));
    setField(&window, "txtBotNick", "WindowTest");
    setField(&window, "optAuthQ", "1");
    setField(&window, "txtAdminChan", "#admins");
    // The wrong channel key is the one problem that the run has to find.
    setField(&window, "txtAdminPass", "not-the-key");
    setField(&window, "txtRemAdmIP", "");
    click(&window, "cmdTestIrc");
    auto *results = window.findChild<QTreeWidget *>("lstResults");
    QVERIFY(results);
    QWidget *testWindow = results->window();
    QVERIFY(testWindow->isVisible());
    // The settings window stays in use while the test is running, so its buttons must not be
    // disabled.
    QVERIFY(window.findChild<QPushButton *>("cmdSaveGenSett")->isEnabled());
    auto *progress = testWindow->findChild<QLabel *>("lblProgress");
    QTRY_VERIFY_WITH_TIMEOUT(progress->text().startsWith("Done: "), 45000);
    QCOMPARE(progress->text(), "Done: 1 problem found. 2 notes.");
    // Once the run is over there is nothing left to stop.
    QVERIFY(!testWindow->findChild<QPushButton *>("cmdStop")->isEnabled());
    // Each result beside its setting, the verdict in words, the text whole.
    const QList<QTreeWidgetItem *> key = results->findItems("Admin Password", Qt::MatchExactly, 0);
    QCOMPARE(key.size(), 1);
    QCOMPARE(key.front()->text(1), "Problem");
    QVERIFY2(key.front()->text(2).startsWith("Admin Password is not the key of #admins. The server says: "),
             qPrintable(key.front()->text(2)));
    QCOMPARE(results->findItems("IRC Port", Qt::MatchExactly, 0).value(0)->text(1), "OK");
    // A result wider than its column wraps instead of being cut, also in
    // a narrow window.
    testWindow->resize(480, testWindow->height());
    // Looks for rows whose text is wider than the third column and requires them to be taller than
    // one line. If no row is too wide the answer is also false, so the check cannot pass without a
    // wrapped row.
    const auto wrapsWhereNeeded = [results] {
        int wrapped = 0;
        for (int i = 0; i < results->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = results->topLevelItem(i);
            if (results->fontMetrics().horizontalAdvance(item->text(2)) <= results->header()->sectionSize(2))
                continue;
            // The bound is one and a half lines: with lines of 16 pixels it is 24, which a row of
            // two lines exceeds and a row of one line normally does not.
            if (results->visualItemRect(item).height() < results->fontMetrics().height() * 3 / 2)
                return false;
            ++wrapped;
        }
        return wrapped > 0;
    };
    // The rows get their new heights after the resize has been handled, so the check is repeated
    // while events run.
    QTRY_VERIFY(wrapsWhereNeeded());
    auto *detail = testWindow->findChild<QLabel *>("lblDetail");
    // The test has selected nothing, so the window itself must have made the problem the current
    // row, with its full text shown below the list.
    QCOMPARE(results->currentItem(), key.front());
    QVERIFY(detail->isVisible());
    QVERIFY(detail->text().endsWith(key.front()->text(2)));
    // Enter on a result opens its field, and leaves the results open.
    results->setFocus();
    QTest::keyClick(results, Qt::Key_Return);
    // The focus has to move to another window, which can take the window system a moment.
    QTRY_COMPARE(QApplication::focusWidget(), window.findChild<QLineEdit *>("txtAdminPass"));
    QVERIFY(testWindow->isVisible());
    // Nothing was saved by the test.
    QCOMPARE(storedValue(fixture.path, "IrcServer"), QByteArray("irc.example.net"));
    testWindow->close();
}

// Stop never says that the bot would come online: it names what was not tried.
void tst_FrmGvSettings::stopSaysWhatWasNotTried()
{
    // Listens, but never answers. The connection is made and the run then stays at registering, so
    // Stop finds it at a known step.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    Fixture fixture;
    QVERIFY(writeFile(fixture.path, fullFile(nickServAuth, operOff, "Win32")));
    FrmGvSettings window(fixture.runtime);
    setField(&window, "txtIrcServer", "127.0.0.1");
    // No port was given to listen, so the system picked a free one and the field has to be told
    // which.
    setField(&window, "txtIrcPort", QString::number(silent.serverPort()));
    click(&window, "cmdTestIrc");
    QWidget *testWindow = window.findChild<QTreeWidget *>("lstResults")->window();
    auto *progress = testWindow->findChild<QLabel *>("lblProgress");
    QTRY_VERIFY(progress->text().startsWith("Registering"));
    click(testWindow, "cmdStop");
    // Read directly after the click, without waiting: Stop has to write its summary at once. The
    // list begins with the step that was under way, as that one has not succeeded.
    QVERIFY2(progress->text().startsWith("Stopped. Not tried: registering as Galvor, the NickServ login, joining "),
             qPrintable(progress->text()));
    QVERIFY(!progress->text().contains("come online"));
    testWindow->close();
}

void tst_FrmGvSettings::enterAfterAToolWindowIsGone_data()
{
    QTest::addColumn<bool>("findings");
    // The value chooses the window to open: the test results for false, the findings for true.
    QTest::newRow("test window") << false;
    QTest::newRow("findings window, made a window after its button") << true;
}

// A tool window's Close is its default button: Enter there closes it, and
// once it is gone, Enter in the settings window presses Exit there.
void tst_FrmGvSettings::enterAfterAToolWindowIsGone()
{
    QFETCH(bool, findings);
    Fixture fixture;
    QVERIFY(
        writeFile(fixture.path, QByteArray(fullFile(nickServAuth, operOff, "Win32")).replace("IrcPort = 6667", "IrcPort = six")));
    FrmGvSettings window(fixture.runtime);
    // Neither host field names a host, so the run has no address to connect to.
    setField(&window, "txtIrcServer", "");
    setField(&window, "txtRemAdmIP", "");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (findings)
        emit window.findChild<QLabel *>("lblFileCheck")->linkActivated("#problems");
    else
        click(&window, "cmdTestIrc");
    // The two branches have different pointer types with no common one for the compiler to pick,
    // so one of them is cast to the base class.
    QWidget *list = findings ? static_cast<QWidget *>(window.findChild<QListWidget *>("lstFindings"))
                             : window.findChild<QTreeWidget *>("lstResults");
    QVERIFY(list);
    QWidget *toolWindow = list->window();
    QVERIFY(toolWindow != &window);
    QVERIFY(QTest::qWaitForWindowExposed(toolWindow));
    // The key is sent to the window and not to a button, so it arrives at Close only by way of the
    // default button.
    QTest::keyClick(toolWindow, Qt::Key_Return);
    QVERIFY(!toolWindow->isVisible());
    // Deleted here to bring about the state under test. The tool window takes itself off its
    // parent's list, so the settings window does not delete it again.
    delete toolWindow;

    auto *server = window.findChild<QLineEdit *>("txtIrcServer");
    server->setFocus();
    QTest::keyClick(server, Qt::Key_Return);
    QVERIFY(!window.isVisible());
}

// Every field for input shows the hint of its setting, and every setting
// the window shows has its field.
void tst_FrmGvSettings::everyFieldHasAHint()
{
    Fixture fixture;
    FrmGvSettings window(fixture.runtime);
    QList<QWidget *> inputs;
    // Gathers whatever takes input: line edits, lists, and buttons that can be checked. Push
    // buttons are left out, because they stand for no setting.
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        auto *button = qobject_cast<QAbstractButton *>(widget);
        if (qobject_cast<QLineEdit *>(widget) || qobject_cast<QComboBox *>(widget) || (button && button->isCheckable()))
            inputs.append(widget);
    }
    // Compares just the start of the tooltip, so a field may add more text after the hint.
    const auto hinted
        = [&](QWidget *input, Setting setting) { return input->toolTip().startsWith(QLatin1StringView(infoOf(setting).hint)); };
    for (QWidget *input : std::as_const(inputs)) {
        bool known = false;
        // The numbers from 0 to SettingCount - 1 are turned into settings, which requires the
        // values of the enum to run without gaps.
        for (int i = 0; i < SettingCount; ++i)
            known = known || hinted(input, Setting(i));
        QVERIFY2(known, qPrintable(input->objectName() + ": " + input->toolTip()));
    }
    // The Q login is the nickname and password fields, read otherwise.
    for (int i = 0; i < SettingCount; ++i) {
        const Setting setting = Setting(i);
        if (setting == Setting::QUsername || setting == Setting::QPassword)
            continue;
        // The opposite direction of the first check: a new setting without a field fails here and
        // is named by its key.
        QVERIFY2(std::any_of(inputs.begin(), inputs.end(), [&](QWidget *input) { return hinted(input, setting); }),
                 infoOf(setting).key);
    }
}

// A field holds all that is typed into it, past Qt's default of 32767
// characters, and a save writes it all.
void tst_FrmGvSettings::typedTextIsSavedWhole()
{
    Fixture fixture;
    QVERIFY(writeFile(fixture.path, "[Config]\r\nFDSLogFilePath = old\r\n"));
    FrmGvSettings window(fixture.runtime);
    // 40000 characters are well past the default limit, and a field that kept it would cut the
    // text to 32767 without a word. They are plain letters, so the stored value has as many bytes.
    const QString typed(40000, QLatin1Char('x'));
    setField(&window, "txtLogPath", typed);
    click(&window, "cmdSaveGenSett");
    QCOMPARE(configValue(readFile(fixture.path), "FDSLogFilePath"), typed.toLatin1());
}

// Unsaved edits show in the title, as Qt programs mark them, and in the
// status line, group by group; a save clears its own.
void tst_FrmGvSettings::editsShowAsUnsavedUntilSaved()
{
    Fixture fixture;
    QVERIFY(writeFile(fixture.path, fullFile(nickServAuth, operOff, "Win32")));
    FrmGvSettings window(fixture.runtime);
    window.show();
    auto *status = window.findChild<QLabel *>("lblFileCheck");
    QVERIFY(!window.isWindowModified());
    // Qt replaces this placeholder by its mark for unsaved changes while the window is modified,
    // and shows nothing for it otherwise. Without it in the title, the mark could not appear.
    QVERIFY(window.windowTitle().endsWith("[*]"));
    auto *nick = window.findChild<QLineEdit *>("txtBotNick");
    nick->selectAll();
    QTest::keyClicks(nick, "Other");
    QVERIFY(window.isWindowModified());
    QCOMPARE(status->text(), "Unsaved changes in IRC Configuration.");
    window.findChild<QCheckBox *>("chkPrefixIrcMsg")->click();
    QCOMPARE(status->text(), "Unsaved changes in IRC Configuration and General Settings.");
    // Saves the first group alone, so the line must drop its name and keep the other.
    click(&window, "cmdSaveIrc");
    QCOMPARE(status->text(), "Unsaved changes in General Settings.");
    // Put back as it was, an edit is none.
    window.findChild<QCheckBox *>("chkPrefixIrcMsg")->click();
    // The box is back at its stored state. The comparison is with the file and not with a count of
    // clicks, so no change is left and the note about the earlier save returns.
    QVERIFY(!window.isWindowModified());
    QVERIFY2(status->text().startsWith("IRC Configuration saved at "), qPrintable(status->text()));
}

// Another program holds the lock: the save waits for it without freezing
// the window, whose status line says what it waits for.
void tst_FrmGvSettings::saveWaitingForTheLockLeavesTheWindowAlive()
{
    Fixture fixture;
    QVERIFY(writeFile(fixture.path, "[Config]\r\nBotName = old\r\n"));
    FrmGvSettings window(fixture.runtime);
    window.show();
    // Set from inside the lock, so the main thread goes on only when the other one surely holds
    // it. Without this the save could come first and would have nothing to wait for.
    QAtomicInt locked;
    QThread *other = QThread::create([&] {
        [[maybe_unused]] const FileResult held = underLock(fixture.path, [&] {
            locked.storeRelease(1);
            QThread::msleep(1500);
            return FileResult::success();
        });
    });
    other->start();
    QTRY_VERIFY(locked.loadAcquire());
    setField(&window, "txtBotNick", "new");
    QString seen;
    // Fires about 800 ms into a lock held for 1500 ms, in the middle of the wait. It can fire then
    // only if the window's event loop runs during the save; with a frozen window the text would be
    // read too late or not at all.
    QTimer::singleShot(800, &window, [&] { seen = window.findChild<QLabel *>("lblFileCheck")->text(); });
    click(&window, "cmdSaveIrc");
    // The thread has to be finished before its object is deleted. It also uses the fixture and the
    // flag by reference, so it must not outlive this function.
    other->wait();
    delete other;
    QCOMPARE(seen, QStringLiteral("Waiting for another program, which is saving galvor.cfg…"));
    QCOMPARE(configValue(readFile(fixture.path), "BotName"), QByteArray("new"));
}

void tst_FrmGvSettings::operatorBoxEnablesItsFields()
{
    Fixture fixture;
    FrmGvSettings window(fixture.runtime);
    auto *box = window.findChild<QCheckBox *>("chkEnableOper");
    const QStringList controls = {"lblOperNick", "lblOperPass", "txtOperNick", "txtOperPass"};
    // There is no file here, and the box starts clear, so the labels and the fields start
    // disabled.
    for (const QString &name : controls)
        QVERIFY(!window.findChild<QWidget *>(name)->isEnabled());
    box->click();
    setField(&window, "txtOperNick", "kept");
    for (const QString &name : controls)
        QVERIFY(window.findChild<QWidget *>(name)->isEnabled());
    box->click();
    for (const QString &name : controls)
        QVERIFY(!window.findChild<QWidget *>(name)->isEnabled());
    // Clearing the box disables the field but keeps its text, so a click by mistake costs nothing.
    QCOMPARE(fieldValue(&window, "txtOperNick"), "kept");
}

void tst_FrmGvSettings::tickingTheOperatorBoxShowsTheStoredLogin_data()
{
    QTest::addColumn<QByteArray>("oper");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("password");
    // What the save puts at the end of the file. A stored login needs no new lines; where its two
    // keys are missing they are added there, as [Config] is the last section. These lines have
    // CRLF written out because they do not pass through crlf.
    QTest::addColumn<QByteArray>("added");

    QTest::newRow("stored-login") << operOff << "opname"
                                  << "oppass" << QByteArray();
    QTest::newRow("no-stored-login") << QByteArray("operEnable = 0\n") << ""
                                     << "" << QByteArray("operAuthUser = \r\noperAuthPass = \r\n");
}

void tst_FrmGvSettings::tickingTheOperatorBoxShowsTheStoredLogin()
{
    QFETCH(QByteArray, oper);
    QFETCH(QString, nick);
    QFETCH(QString, password);
    QFETCH(QByteArray, added);

    Fixture fixture;
    const QByteArray before = fullFile(nickServAuth, oper, "Win32");
    QVERIFY(writeFile(fixture.path, before));
    FrmGvSettings window(fixture.runtime);
    // Although the file may hold a login, the fields are empty until the box is ticked.
    QCOMPARE(fieldValue(&window, "txtOperNick"), "");
    setField(&window, "chkEnableOper", "1");
    QCOMPARE(fieldValue(&window, "txtOperNick"), nick);
    QCOMPARE(fieldValue(&window, "txtOperPass"), password);
    click(&window, "cmdSaveIrc");
    // The stored login was filled in and not typed, so besides the flag the existing lines have to
    // stay byte for byte as they were.
    QCOMPARE(readFile(fixture.path), QByteArray(before).replace("operEnable = 0", "operEnable = 1") + added);

    // Saved with the box clear, the login stays stored, and shows again.
    setField(&window, "txtOperNick", "");
    setField(&window, "txtOperPass", "");
    setField(&window, "chkEnableOper", "0");
    click(&window, "cmdSaveIrc");
    setField(&window, "chkEnableOper", "1");
    QCOMPARE(fieldValue(&window, "txtOperNick"), nick);
}

void tst_FrmGvSettings::enterPressesExit()
{
    Fixture fixture;
    const QByteArray before = fullFile(nickServAuth, operOff, "Win32");
    QVERIFY(writeFile(fixture.path, before));
    FrmGvSettings window(fixture.runtime);
    window.show();
    // Keys and focus behave as they do for a user only in an active window, so the test waits for
    // that before it sets the focus.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *server = window.findChild<QLineEdit *>("txtIrcServer");
    server->setFocus();
    QTest::keyClicks(server, "typed");
    QTest::keyClick(server, Qt::Key_Return);
    // Exit hides the window without destroying it and without asking about the edit. The field can
    // therefore still be read below, and it has the typed text while the file does not.
    QVERIFY(!window.isVisible());
    QCOMPARE(readFile(fixture.path), before);
    QCOMPARE(server->text(), "irc.example.nettyped");
}

void tst_FrmGvSettings::keysOnFocusedButtons_data()
{
    QTest::addColumn<QString>("focus");
    // The key goes through the table as an int and is turned back into a key in the test.
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("visible");
    // Says whether the edit of the server reaches the file. That edit belongs to the IRC group, so
    // saving the general group gives false here although the button did its work.
    QTest::addColumn<bool>("saved");

    QTest::newRow("enter-on-save-irc-saves") << "cmdSaveIrc" << int(Qt::Key_Return) << true << true;
    QTest::newRow("keypad-enter-on-save-irc-saves") << "cmdSaveIrc" << int(Qt::Key_Enter) << true << true;
    QTest::newRow("enter-on-save-general-saves-its-group") << "cmdSaveGenSett" << int(Qt::Key_Return) << true << false;
    QTest::newRow("enter-on-exit-hides") << "cmdExitGvSett" << int(Qt::Key_Return) << false << false;
    // A check box makes no use of Enter, so the key goes on to the window's default button, Exit.
    // It must not toggle the box.
    QTest::newRow("enter-on-a-check-box-presses-exit") << "chkPrefixIrcMsg" << int(Qt::Key_Return) << false << false;
    // Escape acts like Exit: the window goes, the file stays, and the edit is still in its field.
    QTest::newRow("escape-hides-and-keeps-the-edit") << "txtBotNick" << int(Qt::Key_Escape) << false << false;
}

void tst_FrmGvSettings::keysOnFocusedButtons()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, visible);
    QFETCH(bool, saved);

    Fixture fixture;
    const QByteArray before = fullFile(nickServAuth, operOff, "Win32");
    QVERIFY(writeFile(fixture.path, before));
    FrmGvSettings window(fixture.runtime);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    setField(&window, "txtIrcServer", "irc.new.net");
    QWidget *focused = window.findChild<QWidget *>(focus);
    // Focus decides which button Enter presses: a focused push button takes the key itself, ahead
    // of the default one.
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key(key));
    QCOMPARE(window.isVisible(), visible);
    QCOMPARE(readFile(fixture.path), saved ? QByteArray(before).replace("irc.example.net", "irc.new.net") : before);
    QCOMPARE(fieldValue(&window, "txtIrcServer"), "irc.new.net");
}

void tst_FrmGvSettings::assistiveRoles()
{
    Fixture fixture;
    FrmGvSettings window(fixture.runtime);
    const auto role = [](QObject *object) { return QAccessible::queryAccessibleInterface(object)->role(); };
    QCOMPARE(role(&window), QAccessible::Window);
    auto *nickServ = window.findChild<QRadioButton *>("optAuthNickServ");
    QCOMPARE(role(nickServ), QAccessible::RadioButton);
    QCOMPARE(role(window.findChild<QRadioButton *>("optAuthQ")), QAccessible::RadioButton);
    // The radio button sits directly in the frame of its group, with no container between them
    // that a screen reader would have to pass through.
    QCOMPARE(nickServ->parentWidget(), window.findChild<QWidget *>("fmIrcConfig"));
}

void tst_FrmGvSettings::enterInOpenListOnlyChooses()
{
    Fixture fixture;
    QVERIFY(writeFile(fixture.path, fullFile(nickServAuth, operOff, "Win32")));
    FrmGvSettings window(fixture.runtime);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *mode = window.findChild<QComboBox *>("cmbBotMode");
    mode->setFocus();
    mode->showPopup();
    // The open list is a window of its own, so the keys are sent to its view and not to the box.
    QWidget *list = mode->view();
    QTRY_VERIFY(list->isVisible());
    QTest::keyClick(list, Qt::Key_Down);
    // Down moves from Win32 to Linux and Return takes it. This Return must end at the list: if it
    // reached the window as well, it would press Exit.
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(mode->currentText(), "Linux");
    QVERIFY(window.isVisible());

    // The list has to be closed and the window active again before the next key, or that key would
    // go to the list too.
    QTRY_VERIFY(!list->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // With the list closed the box has no use for Enter, and the same key now presses Exit.
    QTest::keyClick(mode, Qt::Key_Return);
    QVERIFY(!window.isVisible());
}

// Creates a full QApplication, which the widgets need, so this program requires a display or an
// offscreen platform.
QTEST_MAIN(tst_FrmGvSettings)
#include "tst_frmgvsettings.moc"
