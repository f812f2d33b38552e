/*
 * Drives the moderator window by its widgets, found by object name, and compares what its lists
 * show, which errors it reports and which bytes it leaves in Moderators.cfg. A Fixture puts the
 * file in a temporary folder first, because FrmMods reads it while it is being constructed. The
 * helpers in the unnamed namespace then act as a user does and read the lists back from their
 * models. Edits stay in the window until cmdExit saves and closes it, so a test checks the list
 * before Exit and the file after it. A closed window deletes itself through a deferred delete,
 * which is why several tests create it with new and watch it through a QPointer.
 */
#include "fakeruntime.h"
#include "frmmods.h"
#include "testfiles.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QAccessible>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QGroupBox>
#include <QTest>

// Qt Test runs the private slots, and calls a slot whose name ends in _data first to fill the rows
// for its namesake. The class keeps no state of its own: each test builds its own Fixture, so no
// test depends on what another one left behind.
class tst_FrmMods : public QObject
{
    Q_OBJECT

private slots:
    void loadShowsTheLists();
    void blocksTheBotNeverReadsAreSaidAndKept();
    void add_data();
    void add();
    void nameWithBracketIsRefused();
    void remove_data();
    void remove();
    void clearThenExitSavesEmptyLists();
    void clearThenReloadBringsListsBack();
    void exitSavesAndCloses();
    void enterInEntryBox_data();
    void enterInEntryBox();
    void assistiveNames();
    void failedSaveKeepsWindowOpen();
    void unreadableFileIsNeverOverwritten();
    void missingFileIsCreatedByExit();
    void noAdminYetOffersTheOwnersName();
    void changesMadeMeanwhileAreKept();
    void commentsStayWhereTheyStand();
    void takenOutAndPutBackIsNoChange();
    void listTooLongForAWindowIsLeftToGvconfig();
    void titleBarCloseDoesNotSave();
    void focusedListHasItsNameSelected_data();
    void focusedListHasItsNameSelected();
    void onlyTheFocusedListShowsItsSelection();
    void listFollowsMouseAndKeys();
    void keysOnFocusedButtons_data();
    void keysOnFocusedButtons();
};

namespace {

// Two admins, one full moderator and no half moderator, in the layout that a save of new lists
// also uses. Finding exactly these bytes after an action means that the action changed nothing on
// disk.
const QByteArray savedFile = "[ADMINS]\r\n\r\nA1\r\nA2\r\n\r\n\r\n[FULL_MODS]\r\n\r\nM1\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n";

// The order of the members matters: runtime and path are both initialised from dir, so dir has to
// be declared before them. The constructor body runs when the three exist, and on destruction the
// folder goes last.
struct Fixture {
    explicit Fixture(const QByteArray &fileText = savedFile)
    {
        // A null array means "no file at all": QByteArray{} is null, whereas QByteArray("") is
        // empty but not null and would create an empty file.
        if (!fileText.isNull())
            writeFile(path, fileText);
    }
    QTemporaryDir dir;
    FakeRuntime runtime{dir.path()};
    QString path = dir.filePath("Moderators.cfg");
};

// list must be the object name of an item view inside window, since findChild() gives nullptr for
// a name it does not find and the helpers below use the result directly.
QAbstractItemView *view(QWidget *window, const char *list)
{
    return window->findChild<QAbstractItemView *>(list);
}

// Reads the model instead of what is painted, so rows scrolled out of sight are included and the
// window need not be shown.
QStringList items(QWidget *window, const char *list)
{
    QStringList names;
    const QAbstractItemModel *model = view(window, list)->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names;
}

// The row selected in list, -1 when none is.
int selectedRow(QWidget *window, const char *list)
{
    // Asks the selection model, not currentIndex(): a view can have a current row that is not
    // selected, and several tests depend on telling the two apart.
    const QModelIndexList selected = view(window, list)->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// Setting the current index also selects the row, unless the view's selection mode forbids
// selection. That is what enables the frame's Remove button.
void selectRow(QWidget *window, const char *list, int row)
{
    QAbstractItemView *widget = view(window, list);
    widget->setCurrentIndex(widget->model()->index(row, 0));
}

// Works on a window that was never shown. A disabled button ignores click(), so clicking Remove
// with no name selected leaves the list alone.
void click(QWidget *window, const char *button)
{
    window->findChild<QPushButton *>(button)->click();
}

// What a user does to the admins: select a row and remove it, or type a
// name and add it.
void removeAdmin(QWidget *window, int row)
{
    // The row has to be selected before the click, because the Remove button is disabled until
    // then.
    QAbstractItemView *admins = view(window, "lstAdmins");
    admins->setCurrentIndex(admins->model()->index(row, 0));
    click(window, "cmdRemAdm");
}

void addAdmin(QWidget *window, const QString &name)
{
    // setText() replaces whatever an earlier add left behind, as the box is not emptied after an
    // add.
    window->findChild<QLineEdit *>("txtAddAdm")->setText(name);
    click(window, "cmdAddAdm");
}

} // namespace

void tst_FrmMods::loadShowsTheLists()
{
    // The header is in lower case, which the window accepts. The two bytes C3 A9 are one "é" in
    // UTF-8 but two characters in the bot's Windows-1252 reading, hence "Ã©" below. The file has
    // no [HALF_MODS] either, which gives an empty list and no error.
    Fixture fixture(QByteArray("[admins]\r\nJos\xC3\xA9\r\n[FULL_MODS]\r\nM1\r\nM2\r\n"));
    FrmMods window(fixture.runtime);
    // What a UTF-8 editor wrote is shown as the bot reads it.
    QCOMPARE(items(&window, "lstAdmins"), QStringList{QString::fromUtf8("JosÃ©")});
    QCOMPARE(items(&window, "lstMods"), QStringList({"M1", "M2"}));
    QCOMPARE(items(&window, "lstHalfMods"), QStringList());
    QVERIFY(fixture.runtime.errors.isEmpty());
}

void tst_FrmMods::blocksTheBotNeverReadsAreSaidAndKept()
{
    const QByteArray hidden = "[ADMINS]\r\nMallory\r\n";
    Fixture fixture(QByteArray("[ADMINS]\r\nA1\r\n") + hidden);
    auto *window = new FrmMods(fixture.runtime);
    QCOMPARE(items(window, "lstAdmins"), QStringList{"A1"});
    const auto *note = window->findChild<QLabel *>("lblFileCheck");
    // isHidden() tells whether the label itself was hidden. isVisible() would be false for any
    // child here, since the window has not been shown.
    QVERIFY(!note->isHidden());
    QVERIFY2(note->text().contains("([ADMINS] at line 3), which the bot never reads"), qPrintable(note->text()));
    QVERIFY(window->rect().contains(note->geometry()));
    // Taken now for the comparison at the end, because Exit below closes this window.
    const int heightWithNote = window->height();

    window->findChild<QLineEdit *>("txtAddAdm")->setText("A2");
    click(window, "cmdAddAdm");
    click(window, "cmdExit");
    // A2 goes behind A1 in the block the bot reads, and the second block follows byte for byte:
    // Mallory is neither dropped nor merged into the list.
    QCOMPARE(readFile(fixture.path), "[ADMINS]\r\nA1\r\nA2\r\n" + hidden);

    // A file without such blocks has no note, and no room for one.
    Fixture plain;
    FrmMods other(plain.runtime);
    QVERIFY(other.findChild<QLabel *>("lblFileCheck")->isHidden());
    QVERIFY(other.height() < heightWithNote);
}

// An empty refusal means that no error may be reported. The expected list is given for every row,
// so a refused entry also proves that nothing was added beside the message.
void tst_FrmMods::add_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("admin-appended") << "New"
                                    << "cmdAddAdm"
                                    << "lstAdmins" << QStringList{"A1", "A2", "New"} << "";
    QTest::newRow("mod-appended") << "New"
                                  << "cmdAddMod"
                                  << "lstMods" << QStringList{"M1", "New"} << "";
    QTest::newRow("half-mod-appended") << "New"
                                       << "cmdAddHMod"
                                       << "lstHalfMods" << QStringList{"New"} << "";
    // The bot reads a name without the blanks around it, and so does the list.
    QTest::newRow("spaced-name-added-as-the-bot-reads-it") << " A 3 "
                                                           << "cmdAddAdm"
                                                           << "lstAdmins" << QStringList{"A1", "A2", "A 3"} << "";
    // An empty box is passed over without a message, unlike the two blanks in the next row, which
    // the user did type and which are refused aloud.
    QTest::newRow("empty-entry-adds-nothing") << ""
                                              << "cmdAddAdm"
                                              << "lstAdmins" << QStringList{"A1", "A2"} << "";
    // The bot skips a line of blanks: such a name would never be read.
    QTest::newRow("blanks-refused") << "  "
                                    << "cmdAddAdm"
                                    << "lstAdmins" << QStringList{"A1", "A2"}
                                    << "\"  \" cannot be added: the bot skips a line that is empty or holds only blanks.";
    QTest::newRow("duplicate-refused") << "A1"
                                       << "cmdAddAdm"
                                       << "lstAdmins" << QStringList{"A1", "A2"} << "\"A1\" is already in the list of admins.";
    // IRC nicknames ignore letter case.
    QTest::newRow("duplicate-in-another-case-refused")
        << "a1"
        << "cmdAddAdm"
        << "lstAdmins" << QStringList{"A1", "A2"}
        << "\"a1\" is already in the list of admins as \"A1\": IRC nicknames ignore letter case.";
    // Duplicates are looked for in the target list alone: M1 is a full moderator in savedFile and
    // may still become a half moderator.
    QTest::newRow("duplicate-of-another-frame") << "M1"
                                                << "cmdAddHMod"
                                                << "lstHalfMods" << QStringList{"M1"} << "";
    QTest::newRow("duplicate-mod-refused") << "M1"
                                           << "cmdAddMod"
                                           << "lstMods" << QStringList{"M1"}
                                           << "\"M1\" is already in the list of full moderators.";
}

void tst_FrmMods::add()
{
    QFETCH(QString, entry);
    QFETCH(QString, button);
    QFETCH(QString, list);
    QFETCH(QStringList, expected);
    QFETCH(QString, refusal);

    Fixture fixture;
    FrmMods window(fixture.runtime);
    // The box is reached through the frame it shares with the list, so a row need not name it.
    // This relies on the frame holding a single line edit.
    auto *entryBox = view(&window, qPrintable(list))->parentWidget()->findChild<QLineEdit *>();
    entryBox->setText(entry);
    click(&window, qPrintable(button));
    QCOMPARE(items(&window, qPrintable(list)), expected);
    // The box keeps what was typed, whether the name was added or refused; for the spaced row that
    // is still " A 3 " with its blanks.
    QCOMPARE(entryBox->text(), entry);
    // Adding selects no row, so a Remove pressed right afterwards has no name to take away.
    QCOMPARE(selectedRow(&window, qPrintable(list)), -1);
    QCOMPARE(fixture.runtime.errors, refusal.isEmpty() ? QStringList() : QStringList{refusal});
}

void tst_FrmMods::nameWithBracketIsRefused()
{
    Fixture fixture;
    FrmMods window(fixture.runtime);
    window.findChild<QLineEdit *>("txtAddAdm")->setText("[GV]Tagged");
    click(&window, "cmdAddAdm");
    QCOMPARE(items(&window, "lstAdmins"), QStringList({"A1", "A2"}));
    // The refusal is one error that quotes the name. Written to the file, a line starting with "["
    // would be read as a section header, not as a moderator.
    QCOMPARE(fixture.runtime.errors.size(), 1);
    QVERIFY2(fixture.runtime.errors[0].contains("[GV]Tagged"), qPrintable(fixture.runtime.errors[0]));
}

void tst_FrmMods::remove_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<int>("selectedAfter");

    // After a removal the row above becomes the selected one: removing row 1 selects row 0,
    // removing row 2 selects row 1. Above row 0 there is none, so nothing is selected, which is
    // written as -1.
    QTest::newRow("middle-selects-previous") << QStringList{"a", "b", "c"} << 1 << QStringList{"a", "c"} << 0;
    QTest::newRow("last-selects-previous") << QStringList{"a", "b", "c"} << 2 << QStringList{"a", "b"} << 1;
    QTest::newRow("first-selects-nothing") << QStringList{"a", "b", "c"} << 0 << QStringList{"b", "c"} << -1;
    QTest::newRow("only-item-leaves-empty-list") << QStringList{"a"} << 0 << QStringList{} << -1;
    QTest::newRow("nothing-selected-does-nothing") << QStringList{"a", "b"} << -1 << QStringList{"a", "b"} << -1;
}

void tst_FrmMods::remove()
{
    QFETCH(QStringList, names);
    QFETCH(int, selected);
    QFETCH(QStringList, remaining);
    QFETCH(int, selectedAfter);

    // join() puts no line end behind the last name, so these rows also show that a final line
    // without CR LF is read.
    Fixture fixture("[FULL_MODS]\r\n" + names.join("\r\n").toLatin1());
    FrmMods window(fixture.runtime);
    if (selected >= 0)
        selectRow(&window, "lstMods", selected);
    click(&window, "cmdRemMod");
    QCOMPARE(items(&window, "lstMods"), remaining);
    QCOMPARE(selectedRow(&window, "lstMods"), selectedAfter);
}

void tst_FrmMods::clearThenExitSavesEmptyLists()
{
    Fixture fixture;
    auto *window = new FrmMods(fixture.runtime);
    QPointer<FrmMods> guard(window);
    click(window, "cmdClearModList");
    // Clear empties the lists in the window only; the file still has its old bytes until Exit.
    QCOMPARE(readFile(fixture.path), savedFile);
    click(window, "cmdExit");
    // The names are gone, but the three headers stay with the blank lines that stood around the
    // names.
    QCOMPARE(readFile(fixture.path), QByteArray("[ADMINS]\r\n\r\n\r\n\r\n[FULL_MODS]\r\n\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n"));
    // No event loop runs in this test, so the deferred delete that closing posts has to be
    // delivered by hand. Until then guard would still point to the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
}

void tst_FrmMods::clearThenReloadBringsListsBack()
{
    Fixture fixture;
    FrmMods window(fixture.runtime);
    // A name that is in the window but not in the file, to show that a reload drops edits as well
    // as bringing the cleared names back.
    window.findChild<QLineEdit *>("txtAddHMod")->setText("unsaved");
    click(&window, "cmdAddHMod");
    click(&window, "cmdClearModList");
    QVERIFY(items(&window, "lstAdmins").isEmpty());
    click(&window, "cmdLoadModList");
    QCOMPARE(items(&window, "lstAdmins"), QStringList({"A1", "A2"}));
    QCOMPARE(items(&window, "lstMods"), QStringList{"M1"});
    QVERIFY(items(&window, "lstHalfMods").isEmpty());
}

void tst_FrmMods::exitSavesAndCloses()
{
    Fixture fixture(QByteArray("# comments are kept\r\n[admins]\r\nJos\xE9\r\n"));
    auto *window = new FrmMods(fixture.runtime);
    QPointer<FrmMods> guard(window);
    window->findChild<QLineEdit *>("txtAddMod")->setText(QString::fromUtf8("Zoë"));
    click(window, "cmdAddMod");
    click(window, "cmdExit");
    // E9 and EB are "é" and "ë" in Windows-1252, one byte each. The file had no [FULL_MODS], so
    // the save appends that section with Zoë in it. [HALF_MODS] is missing too but is not added,
    // since nothing in that list changed.
    QCOMPARE(readFile(fixture.path),
             QByteArray("# comments are kept\r\n[admins]\r\nJos\xE9\r\n[FULL_MODS]\r\n\r\nZo\xEB\r\n\r\n\r\n"));
    // The backup holds the file as it was before this save.
    QCOMPARE(readFile(fixture.path + ".bak"), QByteArray("# comments are kept\r\n[admins]\r\nJos\xE9\r\n"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
}

void tst_FrmMods::enterInEntryBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QStringList>("admins");

    QTest::newRow("name-typed-is-added") << "Typed" << false << QStringList{"A1", "A2", "Typed"};
    // With text in the box Enter adds the name; with an empty box it reaches Exit instead, which
    // saves and closes.
    QTest::newRow("empty-box-presses-exit") << "" << true << QStringList{"A1", "A2"};
}

void tst_FrmMods::enterInEntryBox()
{
    QFETCH(QString, typed);
    QFETCH(bool, closed);
    QFETCH(QStringList, admins);

    Fixture fixture;
    auto *window = new FrmMods(fixture.runtime);
    QPointer<FrmMods> guard(window);
    window->show();
    // Focus and key presses need an active window, and activation arrives asynchronously from the
    // window system, so the test waits for it.
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto *entry = window->findChild<QLineEdit *>("txtAddAdm");
    entry->setFocus();
    QTest::keyClicks(entry, typed);
    QTest::keyClick(entry, Qt::Key_Return);
    // Has to come before guard is read, or a window that did close would still seem to exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(guard.isNull(), closed);
    if (!closed) {
        QCOMPARE(items(window, "lstAdmins"), admins);
        QCOMPARE(readFile(fixture.path), savedFile);
        // This window stayed open and so was not deleted by a close; the test owns it and deletes
        // it here.
        delete window;
    } else {
        // Exit without any edit leaves the bytes as they were.
        QCOMPARE(readFile(fixture.path), savedFile);
    }
}

void tst_FrmMods::assistiveNames()
{
    Fixture fixture;
    FrmMods window(fixture.runtime);
    QCOMPARE(view(&window, "lstAdmins")->accessibleName(), "Admins list");
    QCOMPARE(view(&window, "lstHalfMods")->accessibleName(), "Half moderators list");
    QCOMPARE(window.findChild<QLineEdit *>("txtAddAdm")->accessibleName(), "New admin name");
    QCOMPARE(window.findChild<QLineEdit *>("txtAddMod")->accessibleName(), "New full moderator name");

    // A screen reader reads the names, each in its row.
    QAccessibleInterface *admins = QAccessible::queryAccessibleInterface(view(&window, "lstAdmins"));
    QVERIFY(admins);
    QCOMPARE(admins->role(), QAccessible::List);
    // The list has the role of a list, but its rows are reached through the table interface. Rows
    // count from 0, so cellAt(1, 0) is the second admin, A2.
    QAccessibleTableInterface *table = admins->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->cellAt(1, 0)->text(QAccessible::Name), "A2");
}

void tst_FrmMods::failedSaveKeepsWindowOpen()
{
    QByteArray longFile = savedFile;
    // A2 occurs once, so each pass inserts one line of 15 bytes behind it and 30 passes make the
    // file 450 bytes longer. The size limit below is derived from this length: the old text fits
    // within size + 2, but the new one, longer by the 4 bytes of "A3" and its line end, does not.
    for (int i = 0; i < 30; ++i)
        longFile.replace("A2\r\n", "A2\r\nAnother admin\r\n");
    Fixture fixture(longFile);
    FrmMods window(fixture.runtime);
    window.findChild<QLineEdit *>("txtAddAdm")->setText("A3");
    click(&window, "cmdAddAdm");
    window.show();
    {
        // On POSIX systems: room for the lock file and the backup, not for the new file.
        FailingSaves failing(fixture.path, longFile.size() + 2);
        // The inner block ends the life of failing before the checks below read the file.
        click(&window, "cmdExit");
    }
    QVERIFY(window.isVisible());
    QCOMPARE(readFile(fixture.path), longFile);
    // The edit is still in the list after the failed save, so nothing the user typed is lost.
    QCOMPARE(items(&window, "lstAdmins").last(), "A3");
    QCOMPARE(fixture.runtime.errors.size(), 1);
    QVERIFY2(fixture.runtime.errors[0].startsWith(QDir::toNativeSeparators(fixture.path) + " was not changed: "),
             qPrintable(fixture.runtime.errors[0]));
}

void tst_FrmMods::unreadableFileIsNeverOverwritten()
{
    Fixture fixture(QByteArray{});
    // A folder bearing the file's name: something exists at the path, yet it cannot be read as a
    // file. This is not the same as a missing file, which the next test expects to load without an
    // error.
    QVERIFY(QDir(fixture.dir.path()).mkdir("Moderators.cfg"));
    FrmMods window(fixture.runtime);
    QCOMPARE(fixture.runtime.errors.size(), 1);
    window.show();
    click(&window, "cmdExit");
    // The second error comes from Exit. It refuses to save over what it could not load and leaves
    // the window open.
    QCOMPARE(fixture.runtime.errors.size(), 2);
    QVERIFY(window.isVisible());
    QVERIFY(QFileInfo(fixture.path).isDir());
}

void tst_FrmMods::missingFileIsCreatedByExit()
{
    Fixture fixture(QByteArray{});
    auto *window = new FrmMods(fixture.runtime);
    QVERIFY(items(window, "lstAdmins").isEmpty());
    QVERIFY(fixture.runtime.errors.isEmpty());
    click(window, "cmdExit");
    QCOMPARE(readFile(fixture.path), QByteArray("[ADMINS]\r\n\r\n\r\n\r\n[FULL_MODS]\r\n\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n"));
    // There was no earlier text, so there is nothing to keep as a backup.
    QVERIFY(!QFileInfo::exists(fixture.path + ".bak"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The lists a first run writes: the window asks for the owner's nickname
// as the first admin, where the owner types first.
void tst_FrmMods::noAdminYetOffersTheOwnersName()
{
    Fixture fixture(QByteArray("[ADMINS]\r\n\r\n\r\n\r\n[FULL_MODS]\r\n\r\nM1\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n"));
    FrmMods window(fixture.runtime);
    // The window lives on the stack, so closing it must not delete it.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const auto *note = window.findChild<QLabel *>("lblFileCheck");
    QVERIFY2(note->isVisible() && note->text().startsWith("The bot has no admin yet: type your own IRC nickname"),
             qPrintable(note->text()));
    // The focus is in the admin box without a click, so the owner's first key presses land there.
    QCOMPARE(QApplication::focusWidget(), window.findChild<QLineEdit *>("txtAddAdm"));
    QTest::keyClicks(QApplication::focusWidget(), "ServerOwner");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(items(&window, "lstAdmins"), QStringList{"ServerOwner"});
    // The first admin replaces the invitation with the reminder about unsaved changes; one label
    // serves both.
    QCOMPARE(note->text(), "Unsaved changes: Exit saves them.");
    click(&window, "cmdExit");
    QCOMPARE(readFile(fixture.path),
             QByteArray("[ADMINS]\r\n\r\nServerOwner\r\n\r\n\r\n[FULL_MODS]\r\n\r\nM1\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n"));
}

// Exit applies what the window changed to the file as it is then: what
// another program changed meanwhile stays, and the lists show it.
void tst_FrmMods::changesMadeMeanwhileAreKept()
{
    Fixture fixture;
    FrmMods window(fixture.runtime);
    window.show();
    addAdmin(&window, "Mine");
    // Written after the window has loaded the file and taken an edit, but before Exit. The file
    // now differs from what the window read.
    QVERIFY(writeFile(fixture.path, QByteArray(savedFile).replace("A2\r\n", "A2\r\nAddedMeanwhile\r\n")));
    click(&window, "cmdExit");
    QVERIFY(fixture.runtime.questions.isEmpty());
    QVERIFY(fixture.runtime.errors.isEmpty());
    QVERIFY(!window.isVisible());
    // Mine follows AddedMeanwhile because an added name goes behind the last name in the file at
    // the time of the save, not at the time of loading.
    QCOMPARE(ModeratorFile::namesIn(readFile(fixture.path))[0], QStringList({"A1", "A2", "AddedMeanwhile", "Mine"}));
    QCOMPARE(items(&window, "lstAdmins"), QStringList({"A1", "A2", "AddedMeanwhile", "Mine"}));
    QVERIFY(!window.hasUnsavedEdits());
}

// The window's save is gvconfig's: a removed name's line goes, an added
// name follows the last one, and comments stay where they stand.
void tst_FrmMods::commentsStayWhereTheyStand()
{
    const QByteArray handWritten = "[ADMINS]\r\n; owners\r\nA1\r\n; since 2020\r\nA2\r\nA3\r\n; away\r\n[FULL_MODS]\r\n";
    Fixture fixture(handWritten);
    FrmMods window(fixture.runtime);
    window.show();
    // Row 1 is A2. Its line goes while the comment above it stays, and A4 lands behind A3, ahead
    // of the "; away" comment that closes the block.
    removeAdmin(&window, 1);
    addAdmin(&window, "A4");
    click(&window, "cmdExit");
    QCOMPARE(readFile(fixture.path),
             QByteArray("[ADMINS]\r\n; owners\r\nA1\r\n; since 2020\r\nA3\r\nA4\r\n; away\r\n[FULL_MODS]\r\n"));
    QCOMPARE(readFile(fixture.path + ".bak"), handWritten);
}

void tst_FrmMods::takenOutAndPutBackIsNoChange()
{
    const QByteArray handWritten = "[ADMINS]\r\nA1\r\nA2\r\n";
    Fixture fixture(handWritten);
    FrmMods window(fixture.runtime);
    window.show();
    removeAdmin(&window, 0);
    // One edit so far. Putting A1 back makes this false again, so the answer comes from comparing
    // names with the loaded ones and not from remembering that a button was pressed.
    QVERIFY(window.hasUnsavedEdits());
    addAdmin(&window, "A1");
    QVERIFY(!window.hasUnsavedEdits());
    // Nor is a name put in and taken out again.
    addAdmin(&window, "New");
    QVERIFY(window.hasUnsavedEdits());
    // New was appended behind two names, which puts it at row 2.
    removeAdmin(&window, 2);
    QVERIFY(!window.hasUnsavedEdits());
    click(&window, "cmdExit");
    QCOMPARE(readFile(fixture.path), handWritten);
    // With nothing to save Exit writes nothing, and so makes no backup either.
    QVERIFY(!QFileInfo::exists(fixture.path + ".bak"));
}

void tst_FrmMods::listTooLongForAWindowIsLeftToGvconfig()
{
    QByteArray names = "[ADMINS]\r\n";
    // The loop includes MaxShownNames itself, which gives one name more than the window will show:
    // the smallest file over the limit.
    for (qsizetype i = 0; i <= FrmMods::MaxShownNames; ++i)
        names += "Name" + QByteArray::number(i) + "\r\n";
    Fixture fixture(names);
    FrmMods window(fixture.runtime);
    QCOMPARE(fixture.runtime.errors.size(), 1);
    QVERIFY2(fixture.runtime.errors[0].contains("edit them with \"gvconfig mods\""), qPrintable(fixture.runtime.errors[0]));
    QVERIFY(items(&window, "lstAdmins").isEmpty());
    window.show();
    // The lists are empty because loading was refused, not because the user cleared them. Exit
    // must not turn that into a file without names, so it stays open and writes nothing.
    click(&window, "cmdExit");
    QVERIFY(window.isVisible());
    QCOMPARE(readFile(fixture.path), names);
}

void tst_FrmMods::titleBarCloseDoesNotSave()
{
    Fixture fixture;
    auto *window = new FrmMods(fixture.runtime);
    QPointer<FrmMods> guard(window);
    click(window, "cmdClearModList");
    // close() returns true when the window accepted the request, so the cleared lists are given up
    // without holding it open.
    QVERIFY(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
    QCOMPARE(readFile(fixture.path), savedFile);
}

void tst_FrmMods::focusedListHasItsNameSelected_data()
{
    QTest::addColumn<int>("reason");
    QTest::newRow("tab") << int(Qt::TabFocusReason);
    QTest::newRow("backtab") << int(Qt::BacktabFocusReason);
    QTest::newRow("mouse") << int(Qt::MouseFocusReason);
    QTest::newRow("mnemonic") << int(Qt::ShortcutFocusReason);
}

// Whichever way a list gets the focus, nothing in it is selected, and a
// Remove button (or Delete) works only on a name the user selected.
void tst_FrmMods::focusedListHasItsNameSelected()
{
    QFETCH(int, reason);

    Fixture fixture;
    FrmMods window(fixture.runtime);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    auto *remove = window.findChild<QPushButton *>("cmdRemMod");
    // The three Remove buttons start disabled, even where the list has names, since no row is
    // selected yet.
    for (const char *button : {"cmdRemAdm", "cmdRemMod", "cmdRemHMod"})
        QVERIFY2(!window.findChild<QPushButton *>(button)->isEnabled(), button);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QAbstractItemView *mods = view(&window, "lstMods");
    mods->setFocus(Qt::FocusReason(reason));
    QCOMPARE(selectedRow(&window, "lstMods"), -1);
    QVERIFY(!remove->isEnabled());
    // Delete finds no selected name and must leave M1. The Down key that follows is what selects
    // it, and the second Delete then removes it.
    QTest::keyClick(mods, Qt::Key_Delete);
    QCOMPARE(items(&window, "lstMods"), QStringList{"M1"});
    QTest::keyClick(mods, Qt::Key_Down);
    QCOMPARE(selectedRow(&window, "lstMods"), 0);
    QVERIFY(remove->isEnabled());
    QTest::keyClick(mods, Qt::Key_Delete);
    QCOMPARE(items(&window, "lstMods"), QStringList());
    QVERIFY(!remove->isEnabled());
    QVERIFY(!window.findChild<QPushButton *>("cmdRemHMod")->isEnabled());
}

// The selection shows in the focused list only; the frames count their
// names; the title marks unsaved edits.
void tst_FrmMods::onlyTheFocusedListShowsItsSelection()
{
    Fixture fixture;
    FrmMods window(fixture.runtime);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.findChild<QGroupBox *>("fmeAdm")->title(), "Admins (2)");
    QVERIFY(!window.isWindowModified());
    QAbstractItemView *admins = view(&window, "lstAdmins");
    const QRect row = admins->visualRect(admins->model()->index(0, 0));
    // The first row as painted without a selection. The same rectangle is grabbed again later,
    // once to differ from this picture and once to equal it.
    const QImage plain = admins->viewport()->grab(row).toImage();
    admins->setFocus();
    admins->setCurrentIndex(admins->model()->index(0, 0));
    QVERIFY(admins->viewport()->grab(row).toImage() != plain);
    // To its own Remove button the list keeps its selection; elsewhere it lets go.
    window.findChild<QPushButton *>("cmdRemAdm")->setFocus();
    QCOMPARE(selectedRow(&window, "lstAdmins"), 0);
    // The focus returns to the list first, so that it is the list itself that loses it to lstMods
    // and not its Remove button.
    admins->setFocus();
    view(&window, "lstMods")->setFocus();
    QCOMPARE(selectedRow(&window, "lstAdmins"), -1);
    QVERIFY(!window.findChild<QPushButton *>("cmdRemAdm")->isEnabled());
    QCOMPARE(admins->viewport()->grab(row).toImage(), plain);

    addAdmin(&window, "A3");
    QCOMPARE(window.findChild<QGroupBox *>("fmeAdm")->title(), "Admins (3)");
    QVERIFY(window.isWindowModified());
    // Qt shows its unsaved-changes mark in place of "[*]"; without that placeholder in the title
    // setWindowModified() would have nothing to show.
    QVERIFY(window.windowTitle().endsWith("[*]"));
    QCOMPARE(window.findChild<QLabel *>("lblFileCheck")->text(), "Unsaved changes: Exit saves them.");
}

void tst_FrmMods::listFollowsMouseAndKeys()
{
    QByteArray text = "[FULL_MODS]\r\n";
    // A hundred names are more than the view can show at once, so the keys below have to scroll.
    for (int i = 0; i < 100; ++i)
        text += "Mod" + QByteArray::number(i) + "\r\n";
    Fixture fixture(text);
    FrmMods window(fixture.runtime);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QAbstractItemView *mods = view(&window, "lstMods");
    // Works out the rectangle at each call, because scrolling moves the rows. A rectangle kept
    // from before a key press would point at another name.
    const auto rect = [mods](int row) { return mods->visualRect(mods->model()->index(row, 0)); };
    const auto currentRow = [mods] { return mods->currentIndex().row(); };

    // The viewport receives the mouse events of a scrolling view, and visualRect() is in its
    // coordinates.
    QTest::mouseClick(mods->viewport(), Qt::LeftButton, {}, rect(2).center());
    QCOMPARE(selectedRow(&window, "lstMods"), 2);
    QVERIFY(window.findChild<QPushButton *>("cmdRemMod")->isEnabled());
    QCOMPARE(mods->indexAt(rect(3).center()).row(), 3);

    QTest::keyClick(mods, Qt::Key_End);
    QCOMPARE(currentRow(), 99);
    QCOMPARE(selectedRow(&window, "lstMods"), 99);
    // End must bring the last row fully into view, which pushes row 0 out of it.
    QVERIFY(mods->viewport()->rect().contains(rect(99)));
    QVERIFY(!mods->viewport()->rect().intersects(rect(0)));
    QCOMPARE(mods->indexAt(rect(99).center()).data().toString(), "Mod99");

    QTest::keyClick(mods, Qt::Key_PageUp);
    // How many rows make up a page depends on font and style, so only a range is asked for: above
    // 80 and below 99.
    QVERIFY2(currentRow() > 80 && currentRow() < 99, qPrintable(QString::number(currentRow())));
    QTest::keyClick(mods, Qt::Key_Home);
    QCOMPARE(currentRow(), 0);
    QCOMPARE(rect(0).top(), 0);
    QTest::keyClick(mods, Qt::Key_Down);
    QCOMPARE(selectedRow(&window, "lstMods"), 1);

    // The selected name is painted as such, and no other: the same row,
    // still current but not selected, looks otherwise.
    const auto rowImage = [&](int row) { return mods->viewport()->grab(rect(row)).toImage(); };
    const QImage selected = rowImage(1);
    const QImage other = rowImage(2);
    // Clears the selection but leaves row 1 as the current one, so the two pictures of that row
    // differ by the selection alone. Row 2 must look the same before and after.
    mods->selectionModel()->clearSelection();
    QVERIFY(rowImage(1) != selected);
    QCOMPARE(rowImage(2), other);
    // Selects row 1 again, as cmdRemMod below needs a selected name.
    mods->selectionModel()->select(mods->currentIndex(), QItemSelectionModel::Select);

    const int lastTop = mods->verticalScrollBar()->maximum();
    click(&window, "cmdRemMod");
    QCOMPARE(mods->model()->rowCount(), 99);
    // The scroll bar counts in rows, so one name fewer lowers its maximum by 1. The view updates
    // it later, which is why this is tried repeatedly.
    QTRY_COMPARE(mods->verticalScrollBar()->maximum(), lastTop - 1);
    QCOMPARE(items(&window, "lstMods").mid(0, 2), QStringList({"Mod0", "Mod2"}));
    QCOMPARE(selectedRow(&window, "lstMods"), 0);
}

void tst_FrmMods::keysOnFocusedButtons_data()
{
    // adminsShown is compared for a window that stays open, while fileAfter is compared in every
    // row. Reload and Clear leave the file alone, Exit writes it without A1, and Escape drops the
    // removal.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QStringList>("adminsShown");
    QTest::addColumn<QByteArray>("fileAfter");

    // A1 was removed before each key.
    QTest::newRow("enter-on-reload-reloads")
        << "cmdLoadModList" << int(Qt::Key_Return) << false << QStringList{"A1", "A2"} << savedFile;
    QTest::newRow("enter-on-clear-clears") << "cmdClearModList" << int(Qt::Key_Return) << false << QStringList{} << savedFile;
    QTest::newRow("enter-on-exit-saves") << "cmdExit" << int(Qt::Key_Return) << true << QStringList{}
                                         << QByteArray(savedFile).replace("A1\r\n", "");
    QTest::newRow("escape-closes-without-saving") << "lstAdmins" << int(Qt::Key_Escape) << true << QStringList{} << savedFile;
}

void tst_FrmMods::keysOnFocusedButtons()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, closed);
    QFETCH(QStringList, adminsShown);
    QFETCH(QByteArray, fileAfter);

    Fixture fixture;
    auto *window = new FrmMods(fixture.runtime);
    QPointer<FrmMods> guard(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window));
    selectRow(window, "lstAdmins", 0);
    click(window, "cmdRemAdm");

    // Looked up as a plain QWidget because the rows name buttons as well as a list.
    QWidget *focused = window->findChild<QWidget *>(focus);
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key(key));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(guard.isNull(), closed);
    if (!closed) {
        QCOMPARE(items(window, "lstAdmins"), adminsShown);
        delete window;
    }
    QCOMPARE(readFile(fixture.path), fileAfter);
}

// Widgets need the QApplication that QTEST_MAIN creates. The .moc file is included because the
// Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(tst_FrmMods)
#include "tst_frmmods.moc"
