/*
 * Clicks through the main window and the windows it opens by their object names, then checks the
 * widgets, the files on disk and what the runtime was asked to do. Tests of the windows' behaviour
 * use a temporary folder with two small configuration files and a FakeRuntime that answers from
 * preset fields and records questions, errors and started programs. Later tests use QtRuntime with
 * message boxes and child processes, and the last one runs the built program itself. Windows are
 * often deleted through deferred events, so tests flush those events before they look for what is
 * left.
 */
#include "fakeruntime.h"
#include "frmgvsettings.h"
#include "frmmain.h"
#include "frmmods.h"
#include "frmrotationeditor.h"
#include "qtruntime.h"
#include "testfiles.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QLineEdit>
#include <QMessageBox>
#include <QAbstractItemView>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <memory>

// Qt Test runs the private slots in the order declared here. A slot named like a test plus _data
// fills its table first, and the test then runs once for each row. The slot called cleanup is no
// test: it runs after every test and every row.
class tst_FrmMain : public QObject
{
    Q_OBJECT

private slots:
    void buttons_data();
    void buttons();
    void settingsWindowIsShownOnce();
    void exitHidesAndKeepsTheFields();
    void closingDiscardsTheSettingsWindow();
    void moderatorWindowReadsAgainAfterExit();
    void rotationWindowOpensAndCloses();
    void updaterStartsOnEveryClick();
    void missingUpdaterIsReported();
    void closingMainWindowEndsTheProgram();
    void quitQuestion_data();
    void quitQuestion();
    void failedSaveKeepsTheProgramOpen();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void placeholdersSayWhy();
    void realQuestions_data();
    void realQuestions();
    void editorClosedLastKeepsTheProgram();
    void realRuntimeStartsPrograms();
    void windowsUpdaterRunsThroughWine();
    void updaterFailuresSayWhatToDo_data();
    void updaterFailuresSayWhatToDo();
    void mnemonicsAreUniquePerWindow_data();
    void mnemonicsAreUniquePerWindow();
    void noDisplayIsSaidInOneLine_data();
    void noDisplayIsSaidInOneLine();
    void cleanup();
};

namespace {

// A fresh folder for each test, holding a settings file without a RenRemLinuxPort entry and a
// moderator file with one admin. Tests that need other contents overwrite these files before the
// click that reads them.
struct Fixture {
    Fixture()
    {
        writeFile(dir.filePath("galvor.cfg"), "# comment\r\n[Config]\r\nIrcServer = irc.example.net\r\n");
        writeFile(dir.filePath("Moderators.cfg"), "[ADMINS]\r\n\r\nA1\r\n");
    }
    QTemporaryDir dir;
    // Built from dir.path(), so dir has to stay declared above it. Destruction runs the other way
    // round, and the folder is removed after the runtime is gone.
    FakeRuntime runtime{dir.path()};
};

// Finds the windows of one class among the application's top-level widgets, hidden ones included,
// so a window that was only hidden still counts. Callers take value(0), which gives null on an
// empty list where an index would assert. The pointers own nothing.
template<typename Window>
QList<Window *> openWindows()
{
    QList<Window *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<Window *>(widget))
            windows.append(window);
    }
    return windows;
}

// The button is looked up by object name and must exist in that window. click() does nothing on a
// disabled button, which the rotation test relies on.
void click(QWidget *window, const char *button)
{
    window->findChild<QPushButton *>(button)->click();
}

} // namespace

// The tests' local windows are already destroyed here, but editors may still wait for a deferred
// delete, and no event loop runs between tests to carry it out. The check then fails if a test
// leaves a top-level widget behind, which would upset the window counts of the next one.
void tst_FrmMain::cleanup()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// The captions are written without their ampersand. The last column is the state in a newly made
// window: three buttons work and five are placeholders.
void tst_FrmMain::buttons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("cmdEditGV") << "cmdEditGV"
                               << "Galvor Settings" << true;
    QTest::newRow("cmdEditMods") << "cmdEditMods"
                                 << "Moderators" << true;
    QTest::newRow("cmdEditJX") << "cmdEditJX"
                               << "JX Settings" << false;
    QTest::newRow("cmdEditCmds") << "cmdEditCmds"
                                 << "Commands Editor" << false;
    QTest::newRow("cmdEditPlugins") << "cmdEditPlugins"
                                    << "Plugins Editor" << false;
    QTest::newRow("cmdEditMapsett") << "cmdEditMapsett"
                                    << "Rotation Editor" << false;
    QTest::newRow("cmdGVupd") << "cmdGVupd"
                              << "Update Galvor" << true;
    QTest::newRow("cmdGVCupd") << "cmdGVCupd"
                               << "Update GV Config" << false;
}

void tst_FrmMain::buttons()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);

    Fixture fixture;
    FrmMain window(fixture.runtime);
    QCOMPARE(window.windowTitle(), "[GV] Configurator");
    const auto *button = window.findChild<QPushButton *>(name);
    QVERIFY(button);
    // The caption as designed, with an Alt+letter mnemonic.
    QCOMPARE(QString(button->text()).remove('&'), caption);
    QVERIFY(button->text().contains('&'));
    QCOMPARE(button->isEnabled(), enabled);
}

void tst_FrmMain::settingsWindowIsShownOnce()
{
    Fixture fixture;
    FrmMain window(fixture.runtime);
    click(&window, "cmdEditGV");
    // The second click has to bring back the same window. A second window would raise the count
    // below to 2, and a second load would ask its question again.
    click(&window, "cmdEditGV");
    const auto windows = openWindows<FrmGvSettings>();
    QCOMPARE(windows.size(), 1);
    QVERIFY(windows[0]->isVisible());
    // Opening the settings with the fixture's file asks one question, so the number of questions
    // shows how often the settings were loaded.
    QCOMPARE(fixture.runtime.questions.size(), 1);
}

void tst_FrmMain::exitHidesAndKeepsTheFields()
{
    Fixture fixture;
    // Answers the question asked while the settings load.
    fixture.runtime.answer = Runtime::Answer::No;
    FrmMain window(fixture.runtime);
    click(&window, "cmdEditGV");
    FrmGvSettings *settings = openWindows<FrmGvSettings>().value(0);
    QVERIFY(settings);
    settings->findChild<QLineEdit *>("txtIrcServer")->setText("edited, not saved");
    // This button only hides the window. The object lives on with its edited fields, unlike after
    // close() in the next test.
    click(settings, "cmdExitGvSett");
    QVERIFY(!settings->isVisible());

    // The file now differs from both the first text and the edit, so a window that read it again
    // would show "changed on disk" instead of the kept edit.
    QVERIFY(writeFile(fixture.dir.filePath("galvor.cfg"), "[Config]\r\nIrcServer = changed on disk\r\n"));
    click(&window, "cmdEditGV");
    // Compares pointers: the list must hold exactly the window from the first click, not a new one
    // with the same text.
    QCOMPARE(openWindows<FrmGvSettings>(), QList<FrmGvSettings *>{settings});
    QVERIFY(settings->isVisible());
    QCOMPARE(settings->findChild<QLineEdit *>("txtIrcServer")->text(), "edited, not saved");
    QCOMPARE(fixture.runtime.questions.size(), 1);
}

void tst_FrmMain::closingDiscardsTheSettingsWindow()
{
    Fixture fixture;
    fixture.runtime.answer = Runtime::Answer::No;
    FrmMain window(fixture.runtime);
    click(&window, "cmdEditGV");
    FrmGvSettings *settings = openWindows<FrmGvSettings>().value(0);
    settings->findChild<QLineEdit *>("txtIrcServer")->setText("edited, not saved");
    QVERIFY(settings->close());
    // close() only schedules the deletion. Without this flush the old window would still be in the
    // list, and the checks below would find it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(openWindows<FrmGvSettings>().isEmpty());

    click(&window, "cmdEditGV");
    settings = openWindows<FrmGvSettings>().value(0);
    QVERIFY(settings);
    QCOMPARE(settings->findChild<QLineEdit *>("txtIrcServer")->text(), "irc.example.net");
    // One question for each load: the new window read the file again, which is also why the edit
    // is gone and irc.example.net is back.
    QCOMPARE(fixture.runtime.questions.size(), 2);
}

void tst_FrmMain::moderatorWindowReadsAgainAfterExit()
{
    Fixture fixture;
    FrmMain window(fixture.runtime);
    click(&window, "cmdEditMods");
    click(&window, "cmdEditMods");
    QCOMPARE(openWindows<FrmMods>().size(), 1);
    FrmMods *mods = openWindows<FrmMods>().value(0);
    // The fixture's [ADMINS] section has a blank line before A1, and only A1 becomes a row.
    QCOMPARE(mods->findChild<QAbstractItemView *>("lstAdmins")->model()->rowCount(), 1);

    // Exit closes this window for good, where the settings window's Exit hides it. The next click
    // therefore builds a new window, which reads the two admins written below.
    click(mods, "cmdExit");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(openWindows<FrmMods>().isEmpty());

    QVERIFY(writeFile(fixture.dir.filePath("Moderators.cfg"), "[ADMINS]\r\nA1\r\nA2\r\n"));
    click(&window, "cmdEditMods");
    mods = openWindows<FrmMods>().value(0);
    QVERIFY(mods);
    QCOMPARE(mods->findChild<QAbstractItemView *>("lstAdmins")->model()->rowCount(), 2);
}

void tst_FrmMain::rotationWindowOpensAndCloses()
{
    Fixture fixture;
    FrmMain window(fixture.runtime);
    auto *button = window.findChild<QPushButton *>("cmdEditMapsett");
    // The button starts disabled, so this click must open nothing.
    button->click();
    QVERIFY(openWindows<FrmRotationEditor>().isEmpty());

    // Enabling the button by hand is the only way here to reach the code behind it.
    button->setEnabled(true);
    button->click();
    FrmRotationEditor *rotation = openWindows<FrmRotationEditor>().value(0);
    QVERIFY(rotation);
    QCOMPARE(rotation->windowTitle(), "Map Rotation Editor");
    // Both lists are empty and nothing is selected, so adding and removing must cope with having
    // no item and leave both counts at 0.
    click(rotation, "cmdAddMap");
    click(rotation, "cmdRemMap");
    QCOMPARE(rotation->findChild<QListWidget *>("lstAvailMaps")->count(), 0);
    QCOMPARE(rotation->findChild<QListWidget *>("lstCurrRot")->count(), 0);
    for (const char *name : {"cmdDonLimit", "cmdTimeLimit", "cmdMineLimit", "cmdVehLimit", "cmdEditRules"})
        QVERIFY(!rotation->findChild<QPushButton *>(name)->isEnabled());
    // isHidden() asks whether the widget itself was hidden, so the answer does not depend on the
    // window around it being on screen.
    QVERIFY(rotation->findChild<QWidget *>("txtOption")->isHidden());
    QVERIFY(rotation->findChild<QWidget *>("lblOption")->isHidden());

    click(rotation, "cmdExit");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(openWindows<FrmRotationEditor>().isEmpty());
}

void tst_FrmMain::updaterStartsOnEveryClick()
{
    Fixture fixture;
    const QString updater = fixture.dir.filePath("gvloader.exe");
    QVERIFY(writeFile(updater, "#!/bin/sh\n"));
    // Marks the file as a program for its owner, so that on systems with such a mark it looks like
    // an updater that can be started.
    QVERIFY(QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    FrmMain window(fixture.runtime);
    click(&window, "cmdGVupd");
    click(&window, "cmdGVupd");
    // Two clicks give two entries with the full path: a running updater does not block another
    // start, and the path does not depend on the working directory.
    QCOMPARE(fixture.runtime.started, QStringList({updater, updater}));
    QVERIFY(QFileInfo(updater).isAbsolute());
    QVERIFY(fixture.runtime.errors.isEmpty());
}

void tst_FrmMain::missingUpdaterIsReported()
{
    Fixture fixture;
    FrmMain window(fixture.runtime);
    click(&window, "cmdGVupd");
    QCOMPARE(fixture.runtime.errors.size(), 1);
    const QString &message = fixture.runtime.errors[0];
    // The message shows the path in the platform's own notation, with backslashes on Windows, so
    // the expected text is converted the same way. The checks after it want the cause and then
    // what the user can do about it.
    QVERIFY2(message.contains(QDir::toNativeSeparators(fixture.dir.filePath("gvloader.exe"))), qPrintable(message));
    QVERIFY2(message.contains("No such file or directory"), qPrintable(message));
    QVERIFY2(message.contains("Put gvloader.exe, which comes with the bot, into "), qPrintable(message));
}

void tst_FrmMain::closingMainWindowEndsTheProgram()
{
    Fixture fixture;
    FrmMain window(fixture.runtime);
    window.show();
    click(&window, "cmdEditGV");
    // Leaves the settings window alive but hidden, while the moderator window opened next stays
    // visible. Closing the main window must end the program in spite of both.
    click(openWindows<FrmGvSettings>().value(0), "cmdExitGvSett");
    click(&window, "cmdEditMods");

    // Fires only once exec() runs its loop, so the close happens inside the running program.
    QTimer::singleShot(0, &window, &QWidget::close);
    // A time limit: if the close does not end the loop, exec() returns 1 after five seconds and
    // the comparison fails instead of hanging.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
}

void tst_FrmMain::quitQuestion_data()
{
    QTest::addColumn<bool>("settingsEdited");
    QTest::addColumn<bool>("listsEdited");
    // The Runtime::Closing value as an int, cast back in the test.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("prompt"); // empty: nothing is asked
    QTest::addColumn<bool>("ended");
    QTest::addColumn<bool>("saved");

    using C = Runtime::Closing;
    // Cancel is chosen on purpose: had a question been asked after all, this answer would keep the
    // window open and the expected end would fail.
    QTest::newRow("nothing-edited") << false << false << int(C::Cancel) << "" << true << false;
    QTest::newRow("settings-saved") << true << false << int(C::Save) << "Save changes to the bot's settings before closing?"
                                    << true << true;
    QTest::newRow("settings-discarded") << true << false << int(C::Discard)
                                        << "Save changes to the bot's settings before closing?" << true << false;
    QTest::newRow("settings-kept-open") << true << false << int(C::Cancel) << "Save changes to the bot's settings before closing?"
                                        << false << false;
    QTest::newRow("lists-saved") << false << true << int(C::Save) << "Save changes to the bot's moderator lists before closing?"
                                 << true << true;
    QTest::newRow("lists-discarded") << false << true << int(C::Discard)
                                     << "Save changes to the bot's moderator lists before closing?" << true << false;
    // Edits in both windows still lead to one question, whose prompt names both.
    QTest::newRow("both-saved") << true << true << int(C::Save)
                                << "Save changes to the bot's settings and moderator lists before closing?" << true << true;
    QTest::newRow("both-kept-open") << true << true << int(C::Cancel)
                                    << "Save changes to the bot's settings and moderator lists before closing?" << false << false;
}

// Ending the program with unsaved edits asks as desktops do, and Save
// writes what the save buttons and Exit would write.
void tst_FrmMain::quitQuestion()
{
    QFETCH(bool, settingsEdited);
    QFETCH(bool, listsEdited);
    QFETCH(int, answer);
    QFETCH(QString, prompt);
    QFETCH(bool, ended);
    QFETCH(bool, saved);

    Fixture fixture;
    const QString settingsPath = fixture.dir.filePath("galvor.cfg");
    const QString listsPath = fixture.dir.filePath("Moderators.cfg");
    // Replaces the fixture's file with one that has RenRemLinuxPort. Opening the settings then
    // asks nothing, so the number of questions further down counts only the one asked on closing.
    writeFile(settingsPath, "[Config]\r\nIrcServer = irc.example.net\r\nRenRemLinuxPort = 4848\r\n");
    // Both files are kept byte for byte, to show later that a run without saving did not even
    // rewrite them with equal values.
    const QByteArray settingsBefore = readFile(settingsPath);
    const QByteArray listsBefore = readFile(listsPath);
    fixture.runtime.closing = Runtime::Closing(answer);
    auto *main = new FrmMain(fixture.runtime);
    main->show();
    click(main, "cmdEditGV");
    click(main, "cmdEditMods");
    FrmGvSettings *settings = openWindows<FrmGvSettings>().value(0);
    FrmMods *lists = openWindows<FrmMods>().value(0);
    QVERIFY(settings && lists);
    if (settingsEdited) {
        // One edit in each save group.
        settings->findChild<QLineEdit *>("txtIrcServer")->setText("irc.other.net");
        settings->findChild<QLineEdit *>("txtRemAdmPort")->setText("4949");
        // Hides the window with its edits unsaved. The question on closing must count edits in a
        // hidden window too.
        settings->findChild<QPushButton *>("cmdExitGvSett")->click();
    }
    if (listsEdited) {
        lists->findChild<QLineEdit *>("txtAddMod")->setText("Helper");
        // Changes only the list in the window. The file must not contain Helper until the question
        // is answered with Save.
        lists->findChild<QPushButton *>("cmdAddMod")->click();
    }

    // close() returns false when the window refuses to close, which is what Cancel has to cause.
    QCOMPARE(main->close(), ended);
    QCOMPARE(fixture.runtime.questions.size(), prompt.isEmpty() ? 0 : 1);
    if (!prompt.isEmpty()) {
        QCOMPARE(fixture.runtime.questions[0].prompt, prompt);
        QCOMPARE(fixture.runtime.questions[0].title, "[GV] Configurator");
    }
    // A file changes only if it was edited and the answer was Save. In the row settings-saved the
    // server becomes irc.other.net and the port goes from 4848 to 4949. In lists-saved the answer
    // is also Save, but the settings had no edit, so their file must stay as it was.
    QCOMPARE(configValue(readFile(settingsPath), "IrcServer"),
             QByteArray(saved && settingsEdited ? "irc.other.net" : "irc.example.net"));
    QCOMPARE(configValue(readFile(settingsPath), "RenRemLinuxPort"), QByteArray(saved && settingsEdited ? "4949" : "4848"));
    if (!(saved && settingsEdited))
        QCOMPARE(readFile(settingsPath), settingsBefore);
    QCOMPARE(readFile(listsPath).contains("Helper"), saved && listsEdited);
    if (!(saved && listsEdited))
        QCOMPARE(readFile(listsPath), listsBefore);
    // The window was made with new and is still there after close(), whether it closed or refused,
    // so the test deletes it.
    delete main;
}

// Save is the answer, but the value cannot be written. The close must then be refused, or the edit
// would be lost with the program.
void tst_FrmMain::failedSaveKeepsTheProgramOpen()
{
    Fixture fixture;
    fixture.runtime.closing = Runtime::Closing::Save;
    auto *main = new FrmMain(fixture.runtime);
    main->show();
    click(main, "cmdEditGV");
    FrmGvSettings *settings = openWindows<FrmGvSettings>().value(0);
    // setText() keeps the line break in the field's text, although a user could not type one into
    // a single-line field.
    settings->findChild<QLineEdit *>("txtIrcServer")->setText("a\nb");
    settings->findChild<QPushButton *>("cmdExitGvSett")->click();
    QVERIFY(!main->close());
    QCOMPARE(fixture.runtime.errors.size(), 1);
    QVERIFY2(fixture.runtime.errors[0].contains("holds a line break"), qPrintable(fixture.runtime.errors[0]));
    // Exit had hidden this window, so being visible now means it was brought back to show the
    // field that needs correcting.
    QVERIFY(settings->isVisible());
    delete main;
}

void tst_FrmMain::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    // For the editors this is the window's object name, which starts with a small letter, unlike
    // the class name.
    QTest::addColumn<QString>("opens"); // the window it opens, or "updater"
    QTest::newRow("galvor-settings") << "cmdEditGV"
                                     << "frmGvSettings";
    QTest::newRow("moderators") << "cmdEditMods"
                                << "frmMods";
    QTest::newRow("update-galvor") << "cmdGVupd"
                                   << "updater";
}

void tst_FrmMain::enterPressesTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(QString, opens);

    Fixture fixture;
    const QString updater = fixture.dir.filePath("gvloader.exe");
    QVERIFY(writeFile(updater, "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Owned by a smart pointer, so the window also goes away when QSKIP or a failed check returns
    // early, and cleanup finds nothing left.
    const std::unique_ptr<FrmMain> owned = std::make_unique<FrmMain>(fixture.runtime);
    FrmMain *main = owned.get();
    main->show();
    // Keyboard focus needs an active window. Only the Windows platform may skip here; elsewhere a
    // window that stays inactive fails the check below.
    if (!QTest::qWaitForWindowActive(main) && QGuiApplication::platformName() == "windows")
        QSKIP("Wine in a display without a window manager does not activate a tool window");
    QVERIFY(main->isActiveWindow());
    auto *focused = main->findChild<QPushButton *>(button);
    focused->setFocus();
    // Outside a dialog, Qt does not normally let Return press a push button unless it is made
    // auto-default or default, so this fails if the main window stops arranging for it.
    QTest::keyClick(focused, Qt::Key_Return);
    // The updater opens no window of the program's own, so its start is seen in the runtime's
    // record and in the status line.
    if (opens == "updater") {
        QCOMPARE(fixture.runtime.started, QStringList{updater});
        QVERIFY2(main->findChild<QLabel *>("lblStatus")->text().startsWith("Update Galvor started at "),
                 qPrintable(main->findChild<QLabel *>("lblStatus")->text()));
    } else {
        const QWidgetList windows = QApplication::topLevelWidgets();
        QVERIFY(
            std::any_of(windows.begin(), windows.end(), [&](QWidget *w) { return w->objectName() == opens && w->isVisible(); }));
    }
}

void tst_FrmMain::placeholdersSayWhy()
{
    Fixture fixture;
    FrmMain window(fixture.runtime);
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        // Compares two truth values, so it works both ways: an enabled button must have no
        // description and a disabled one must have one.
        QCOMPARE(button->accessibleDescription().isEmpty(), button->isEnabled());
        if (!button->isEnabled())
            QVERIFY2(button->accessibleDescription().startsWith("Not available yet"), qPrintable(button->objectName()));
    }
}

// Picks which of QtRuntime's three calls a row tests: askYesNo, askToSave or choose.
enum class Asked { YesNo, Save, Choice };
// Lets the enum be a column type of a test table. The macro belongs outside any namespace and
// ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(Asked)

void tst_FrmMain::realQuestions_data()
{
    QTest::addColumn<Asked>("kind");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("pressed"); // the key pressed in the box
    QTest::addColumn<int>("answer");

    QTest::newRow("yes-no-enter") << Asked::YesNo << int(QMessageBox::Yes) << int(Qt::Key_Return) << int(Runtime::Answer::Yes);
    QTest::newRow("save-enter") << Asked::Save << int(QMessageBox::Save) << int(Qt::Key_Return) << int(Runtime::Closing::Save);
    QTest::newRow("save-escape") << Asked::Save << int(QMessageBox::Save) << int(Qt::Key_Escape) << int(Runtime::Closing::Cancel);
    // Cancel is the default here, so Enter picks neither choice and the call returns -1. The
    // choices themselves count from 0 upwards only when one is really pressed.
    QTest::newRow("choose-enter") << Asked::Choice << int(QMessageBox::Cancel) << int(Qt::Key_Return) << -1;
}

// The real program's questions: their texts, their default buttons, and
// what Enter and Escape answer.
void tst_FrmMain::realQuestions()
{
    QFETCH(Asked, kind);
    QFETCH(int, defaultButton);
    QFETCH(int, pressed);
    QFETCH(int, answer);

    // Keys reach a message box as they do offscreen only where a window
    // manager activates it.
    if (QGuiApplication::platformName() != "offscreen")
        QSKIP("offscreen only");
    QtRuntime runtime;
    const Runtime::Question question{"The Title Of The Question", "The prompt?", "The details /a/long/path/name."};
    QString seenText;
    QString seenTitle;
    int seenDefault = -1;
    // The calls below block in the message box's own event loop until it is answered. The timer
    // keeps firing inside that loop, which lets the test read the box and press a key, so it has
    // to be started before the call.
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stops before the key is sent, so one box is read once and gets one key.
        poll.stop();
        seenText = box->text() + '|' + box->informativeText();
        seenTitle = box->windowTitle();
        // Read while the box still exists. A box without a default button gives -1, which matches
        // no row.
        seenDefault = box->defaultButton() ? int(box->standardButton(box->defaultButton())) : -1;
        QTest::keyClick(box, Qt::Key(pressed));
    });
    poll.start();
    int got = 0;
    if (kind == Asked::YesNo)
        got = int(runtime.askYesNo(nullptr, question));
    else if (kind == Asked::Save)
        got = int(runtime.askToSave(nullptr, question));
    else
        got = runtime.choose(nullptr, question, {"One", "Two"});
    QCOMPARE(got, answer);
    QCOMPARE(seenDefault, defaultButton);
    QCOMPARE(seenTitle, question.title);
    // Paths break at their separators.
    QCOMPARE(QString(seenText).remove(QChar(0x200B)), question.prompt + '|' + question.details);
    // Taking the zero-width spaces out gave back the plain text above. This makes sure at least
    // one was there, right after a slash, where a long path may wrap.
    QVERIFY(seenText.contains(QString("/") + QChar(0x200B)));
}

void tst_FrmMain::editorClosedLastKeepsTheProgram()
{
    Fixture fixture;
    FrmMain window(fixture.runtime);
    window.show();
    click(&window, "cmdEditMods");
    FrmMods *mods = openWindows<FrmMods>().value(0);
    QVERIFY(mods);

    // Closes the editor from inside the running loop while the main window is still on screen.
    QTimer::singleShot(0, mods, [mods] { click(mods, "cmdExit"); });
    // The test's own way out. Had closing the editor ended the program, exec() would have returned
    // 0 before these 200 milliseconds were over, not 2.
    QTimer::singleShot(200, [] { QCoreApplication::exit(2); });
    QCOMPARE(QCoreApplication::exec(), 2);
    QVERIFY(window.isVisible());
}

void tst_FrmMain::realRuntimeStartsPrograms()
{
    QTemporaryDir dir;
    const QString program = dir.filePath("gvloader.exe");
    QtRuntime runtime;
    QString reason;
#ifdef Q_OS_WIN
    // A program of the system's that ends at once stands in for the updater.
    QVERIFY(QFile::copy(QStandardPaths::findExecutable("hostname"), program));
    QVERIFY2(runtime.startProgram(program, &reason), qPrintable(reason));
#else
    // The script leaves a file beside itself, found through $0, so it proves that it ran whatever
    // its working directory was.
    QVERIFY(writeFile(program, "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n"));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY2(runtime.startProgram(program, &reason), qPrintable(reason));
    // Retries for a while, because the script may still be running when startProgram returns.
    QTRY_VERIFY(QFileInfo::exists(dir.filePath("started")));
#endif

    QVERIFY(!runtime.startProgram(dir.filePath("missing.exe"), &reason));
    QCOMPARE(reason, "there is no such file");
}

void tst_FrmMain::windowsUpdaterRunsThroughWine()
{
#ifdef Q_OS_WIN
    QSKIP("Windows runs Windows programs itself");
#endif
    QTemporaryDir dir;
    const QString updater = dir.filePath("gvloader.exe");
    // The length is given because the data ends in a zero byte, which a plain string literal would
    // drop. The file gets no executable permission here, and it must still be started through
    // Wine.
    QVERIFY(writeFile(updater, QByteArray("MZ\x90\0", 4)));
    QVERIFY(QDir(dir.path()).mkdir("bin"));
    const QString wine = dir.filePath("bin/wine");
    // Stands in for Wine and writes its working directory and arguments to a file. It uses only
    // what the shell has built in, since PATH will hold no folder with other commands.
    QVERIFY(writeFile(wine, "#!/bin/sh\necho \"$PWD $*\" > '" + QFile::encodeName(dir.filePath("bin/ran")) + "'\n"));
    QVERIFY(QFile::setPermissions(wine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // Kept so that PATH can be put back before the first check. A failed check returns at once and
    // would otherwise leave the changed PATH to the tests that follow.
    const QByteArray path = qgetenv("PATH");
    QtRuntime runtime;
    QString reason;
    qputenv("PATH", QFile::encodeName(dir.filePath("bin")));
    const bool started = runtime.startProgram(updater, &reason);
    // No such folder exists, so the same updater is tried again where no wine can be found.
    qputenv("PATH", QFile::encodeName(dir.filePath("no-such-folder")));
    const bool startedWithoutWine = runtime.startProgram(updater, &reason);
    qputenv("PATH", path);

    QVERIFY(started);
    // The working directory must be the folder of the running application, not the updater's, and
    // the updater's full path the only argument. The file appears a little later, hence the
    // retries.
    QTRY_COMPARE(readFile(dir.filePath("bin/ran")).trimmed(),
                 QFile::encodeName(QCoreApplication::applicationDirPath() + " " + updater));
    QVERIFY(!startedWithoutWine);
    QCOMPARE(reason, "it is a Windows program, and Wine, which runs Windows programs on this system, is not installed");
}

void tst_FrmMain::updaterFailuresSayWhatToDo_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("reason");

    // The file is marked as a program, so the refusal can only come from its contents.
    QTest::newRow("not-a-program") << QByteArray("\x7f\x01junk") << true << "gvloader.exe is not a program this system can run";
#ifndef Q_OS_WIN
    // Windows has no executable mark on files, so this case exists only on other systems.
    QTest::newRow("not-marked-as-a-program")
        << QByteArray("#!/bin/sh\n") << false << "gvloader.exe is not marked as a program: make it one with chmod +x";
#endif
}

void tst_FrmMain::updaterFailuresSayWhatToDo()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, executable);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString program = dir.filePath("gvloader.exe");
    QVERIFY(writeFile(program, contents));
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    // Sets the whole permission set, so a row that is not executable surely lacks the mark.
    QVERIFY(QFile::setPermissions(program, permissions));
    QtRuntime runtime;
    QString said;
    QVERIFY(!runtime.startProgram(program, &said));
    QCOMPARE(said, reason);
}

void tst_FrmMain::mnemonicsAreUniquePerWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("main") << "main";
    QTest::newRow("settings") << "settings";
    QTest::newRow("settings-first-run") << "settings-first-run";
    QTest::newRow("moderators") << "moderators";
    QTest::newRow("rotation") << "rotation";
}

// Every button and every label of a field the window shows has an
// Alt+letter of its own.
void tst_FrmMain::mnemonicsAreUniquePerWindow()
{
    QFETCH(QString, window);
    Fixture fixture;
    // The file has to go before the window is made, so that the settings open as they do with no
    // configuration yet.
    if (window == "settings-first-run")
        QVERIFY(QFile::remove(fixture.dir.filePath("galvor.cfg")));
    std::unique_ptr<QWidget> shown;
    if (window.startsWith("main"))
        shown = std::make_unique<FrmMain>(fixture.runtime);
    else if (window.startsWith("settings"))
        shown = std::make_unique<FrmGvSettings>(fixture.runtime);
    else if (window == "moderators")
        shown = std::make_unique<FrmMods>(fixture.runtime);
    else
        shown = std::make_unique<FrmRotationEditor>(fixture.runtime);
    // The smart pointer owns the window, so it must not also delete itself on closing.
    shown->setAttribute(Qt::WA_DeleteOnClose, false);

    QStringList captions;
    // The window is never shown, so isVisible() would be false for every child. isHidden() leaves
    // out only those that were hidden explicitly.
    for (const QAbstractButton *button : shown->findChildren<QAbstractButton *>()) {
        // A field's problem mark is no button of the form.
        if (!button->isHidden() && !qobject_cast<QLineEdit *>(button->parent()))
            captions.append(button->text());
    }
    // Only a label with a buddy counts, since its Alt+letter moves the focus to that field. Labels
    // without any letter or digit are left out.
    for (const QLabel *label : shown->findChildren<QLabel *>()) {
        if (!label->isHidden() && label->buddy() && label->text().contains(QRegularExpression("\\w")))
            captions.append(label->text());
    }
    QSet<QChar> letters;
    for (const QString &caption : captions) {
        // The letter after the first ampersand counts, without regard to case. "&Save" gives s, so
        // a later "Clo&se" would fail. A caption without an ampersand, or with one at its very
        // end, fails as well.
        const qsizetype amp = caption.indexOf('&');
        QVERIFY2(amp >= 0 && amp + 1 < caption.size(), qPrintable(caption));
        const QChar letter = caption[amp + 1].toLower();
        QVERIFY2(!letters.contains(letter), qPrintable(caption));
        letters.insert(letter);
    }
    // Without any captions the loop above would pass without having checked anything.
    QVERIFY(!captions.isEmpty());
}

enum class Session { None, SilentX, DeadWayland };
Q_DECLARE_METATYPE(Session)

void tst_FrmMain::noDisplayIsSaidInOneLine_data()
{
    QTest::addColumn<Session>("session");
    QTest::addColumn<QString>("said");
    QTest::newRow("no-display-at-all") << Session::None << "none was found.";
    QTest::newRow("x-server-that-does-not-answer") << Session::SilentX << ") does not answer.";
    QTest::newRow("dead-wayland-socket") << Session::DeadWayland << "(WAYLAND_DISPLAY=gv-no-such-socket) cannot be reached.";
}

void tst_FrmMain::noDisplayIsSaidInOneLine()
{
#ifdef Q_OS_WIN
    QSKIP("Windows always has its desktop");
#endif
    QFETCH(Session, session);
    QFETCH(QString, said);
    // Starts from the test's own environment and takes out the display settings, or the program
    // could find the desktop or the offscreen platform this test runs on.
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        variables.remove(QLatin1StringView(name));
    // An X server of the test's own that takes connections (the kernel
    // does, on listen) and never says a word: display N listens on TCP
    // port 6000 + N, the first of them free here.
    QTcpServer silent;
    if (session == Session::SilentX) {
        int number = 100;
        // The first try is display 100 on port 6100. A port in use moves on to the next number,
        // and the check below fails if none up to 999 is free.
        while (number < 1000 && !silent.listen(QHostAddress::LocalHost, quint16(6000 + number)))
            ++number;
        QVERIFY(silent.isListening());
        variables.insert("DISPLAY", QStringLiteral("127.0.0.1:%1").arg(number));
    }
    if (session == Session::DeadWayland)
        variables.insert("WAYLAND_DISPLAY", "gv-no-such-socket");
    QProcess program;
    program.setProcessEnvironment(variables);
    program.start(QStringLiteral(GV_GVCONFIGURATOR), {});
    // Allows time for the attempt on the silent server to be given up, but does not wait forever.
    QVERIFY(program.waitForFinished(30000));
    // Qt by itself aborts the process when it cannot start a platform, which would count as a
    // crash. The program has to notice first and end with code 1.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QList<QByteArray> lines = program.readAllStandardError().trimmed().split('\n');
    // Splitting empty output also gives one element, so this alone does not prove that anything
    // was said. The checks of its beginning and end do.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith("[GV] Configurator is a desktop program and needs a graphical session; "), lines[0].constData());
    QVERIFY2(lines[0].endsWith(said.toUtf8()), lines[0].constData());
    QVERIFY(program.readAllStandardOutput().isEmpty());
}

// Makes a main() with a QApplication, which the widgets need. The moc file comes last because the
// class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(tst_FrmMain)
#include "tst_frmmain.moc"
