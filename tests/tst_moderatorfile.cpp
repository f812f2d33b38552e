/*
 * Checks how the three name lists of a moderator file are read, checked and edited. Some tests
 * pass bytes straight to namesIn(), withChanges() and check(); the others go through load(),
 * save() and create() on a file in a temporary folder of their own, so no test depends on
 * another's files. A Changes value holds the names to add and to remove for each list, not the
 * wanted end result. That is why save() can apply it to whatever the file holds at that moment.
 * Expected files are mostly compared byte for byte, so line ends, empty lines and encoding count.
 */
#include "moderatorfile.h"
#include "testfiles.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QStringEncoder>
#include <QThread>

using List = ModeratorFile::List;
using Lists = ModeratorFile::Lists;
using Changes = ModeratorFile::Changes;
// Columns of these types travel through QVariant, so both need a metatype declared before
// addColumn() and QFETCH use them.
Q_DECLARE_METATYPE(Lists)
Q_DECLARE_METATYPE(Finding::Severity)

static Lists loadedLists(const QString &path)
{
    // A new object for each call makes the lists come from the disk and not from anything an
    // earlier object remembers.
    const ModeratorFile::Loaded loaded = ModeratorFile(path).load();
    // A failed load only prints its reason here; the test itself fails at the caller, when the
    // lists differ from the expected ones.
    if (!loaded.result.ok)
        qWarning("%s", qPrintable(loaded.result.errorString));
    return loaded.lists;
}

static Changes adding(List list, const QStringList &names)
{
    // All other entries stay empty, so a save with this value concerns one list only. The enum
    // value is the index: Admins 0, FullMods 1, HalfMods 2.
    Changes changes;
    changes.added[size_t(list)] = names;
    return changes;
}

static Changes removing(List list, const QStringList &names)
{
    Changes changes;
    changes.removed[size_t(list)] = names;
    return changes;
}

class tst_ModeratorFile : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void read_data();
    void read();
    void editsOfALongList_data();
    void editsOfALongList();
    void writeKeepsBackupAndLineEndings();
    void missingFileReadsEmpty();
    void createMakesOnlyANewFile();
    void unreadableFileIsNeverReplaced();
    void refusedNames_data();
    void refusedNames();
    void changesMadeMeanwhileAreKept_data();
    void changesMadeMeanwhileAreKept();
    void unchangedListsLeaveTheFileAlone();
    void listsInAnotherOrderAreAllWritten();
    void saveWaitsForTheLock();
    void change_data();
    void change();
    void namesAsTheBotReadsThem_data();
    void namesAsTheBotReadsThem();
    void check_data();
    void check();
    void laterBlocksAreNotedAndKept();
    void changesMadeAtOnceAreAllKept();
    void fileUnreadableAtSaveIsSaidSo();
};

namespace {

QByteArray utf16(const char *text)
{
    // The encoder writes no byte-order mark unless told to, so the bytes FF FE for little-endian
    // are put in front by hand.
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return "\xFF\xFE" + QByteArray(encoder(QString::fromUtf8(text)));
}

} // namespace

void tst_ModeratorFile::layout_data()
{
    QTest::addColumn<Lists>("lists");
    QTest::addColumn<QByteArray>("expected");

    // The layout has one empty line below each header and two after the names, but just one after
    // the last list. An empty list keeps these lines: three after [ADMINS] or [FULL_MODS], two
    // after [HALF_MODS].
    QTest::newRow("two-admins-one-mod") << Lists{
        QStringList{"A1", "A2"},
        {"M1"},
        {}} << QByteArray("[ADMINS]\r\n\r\nA1\r\nA2\r\n\r\n\r\n[FULL_MODS]\r\n\r\nM1\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n");
    QTest::newRow("one-half-mod") << Lists{QStringList{}, {}, {"H1"}}
                                  << QByteArray(
                                         "[ADMINS]\r\n\r\n\r\n\r\n[FULL_MODS]\r\n\r\n\r\n\r\n[HALF_MODS]\r\n\r\nH1\r\n\r\n");
    // A new file takes the bot's code page: Windows-1252 for the tests' locale.
    QTest::newRow("code-page") << Lists{QStringList{"Owner"}, {QString::fromUtf8("José")}, {}}
                               << QByteArray("[ADMINS]\r\n\r\nOwner\r\n\r\n\r\n[FULL_MODS]\r\n\r\nJos\xE9\r\n\r\n\r\n"
                                             "[HALF_MODS]\r\n\r\n\r\n");
}
// A file that is not there gets the program's layout with the names added.
void tst_ModeratorFile::layout()
{
    QFETCH(Lists, lists);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    Changes changes;
    // On a missing file each name is new, so the lists can go in whole as additions, and reading
    // the file back must give the same lists.
    changes.added = lists;
    QVERIFY(ModeratorFile(path).save(changes));
    QCOMPARE(readFile(path), expected);
    QCOMPARE(loadedLists(path), lists);
    // There was no earlier file, so there is nothing to back up.
    QVERIFY(!QFileInfo::exists(path + ".bak"));
}
void tst_ModeratorFile::read_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<Lists>("expected");

    // Headers match in either letter case, LF alone ends a line, and neither comments nor empty
    // lines become names.
    QTest::newRow("hand-written-lower-case-headers")
        << QByteArray("; moderators\n[admins]\nA1\n\n[full_mods]\nM1\nM2\n[half_mods]\nH1\n")
        << Lists{QStringList{"A1"}, {"M1", "M2"}, {"H1"}};
    // An unknown section ends the list before it: O1 lands in no list, and [FULL_MODS] behind it
    // is still found.
    QTest::newRow("another-section-between")
        << QByteArray("[ADMINS]\r\nA1\r\n[OWNERS]\r\nO1\r\n[FULL_MODS]\r\nM1\r\n") << Lists{QStringList{"A1"}, {"M1"}, {}};
    // The bot reads the first block of a list only.
    QTest::newRow("section-given-twice") << QByteArray("[ADMINS]\r\nA1\r\n[FULL_MODS]\r\nM1\r\n[Admins]\r\nA2\r\n")
                                         << Lists{QStringList{"A1"}, {"M1"}, {}};
    // A line that starts with "[" counts as a header even with text behind the bracket. It ends
    // the admins, so A2 below it belongs to no list.
    QTest::newRow("bracket-name-ends-its-list")
        << QByteArray("[ADMINS]\r\nA1\r\n[GV]Tagged\r\nA2\r\n[HALF_MODS]\r\nH1\r\n") << Lists{QStringList{"A1"}, {}, {"H1"}};
    QTest::newRow("windows-1252-names") << QByteArray("[ADMINS]\r\nRen\xE9\r\n")
                                        << Lists{QStringList{QString::fromUtf8("René")}, {}, {}};
    // Blanks and tabs go from both ends only; the space inside "Spaced Name" is part of the name.
    QTest::newRow("blanks-around-names") << QByteArray("[ADMINS]\r\n Spaced Name \r\n\tA1\r\n")
                                         << Lists{QStringList{"Spaced Name", "A1"}, {}, {}};
}

void tst_ModeratorFile::read()
{
    QFETCH(QByteArray, fileText);
    QFETCH(Lists, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(writeFile(path, fileText));
    QCOMPARE(loadedLists(path), expected);
    // Reading from the disk and reading the bare bytes must agree.
    QCOMPARE(ModeratorFile::namesIn(fileText), expected);
}
void tst_ModeratorFile::editsOfALongList_data()
{
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("added");

    QTest::newRow("remove-the-first") << QStringList{"Admin0"} << QStringList{};
    QTest::newRow("remove-the-last") << QStringList{"Admin199"} << QStringList{};
    // Admin7 has a comment and an empty line right above it, so these three removals surround
    // lines that must stay.
    QTest::newRow("remove-beside-comments") << QStringList{"Admin6", "Admin7", "Admin8"} << QStringList{};
    QTest::newRow("remove-and-add") << QStringList{"Admin10", "Admin197"} << QStringList{"New", "Other"};
    // Here, as in the next row, nothing is left to do, and the text must come back as it was.
    QTest::newRow("add-what-is-there") << QStringList{} << QStringList{"Admin150"};
    QTest::newRow("remove-what-is-not-there") << QStringList{"Nobody"} << QStringList{};
}
// Removed names go from where they stand, added ones come after the last
// name, and every other line stays, in its order: comments and empty lines
// between names, and the other lists.
void tst_ModeratorFile::editsOfALongList()
{
    QFETCH(QStringList, removed);
    QFETCH(QStringList, added);

    QByteArray text = "[ADMINS]\r\n";
    QStringList expected;
    for (int i = 0; i < 200; ++i) {
        // Admin7, Admin57, Admin107 and Admin157 get a comment and an empty line in front of them.
        text += QByteArray(i % 50 == 7 ? "; note\r\n\r\n" : "") + "Admin" + QByteArray::number(i) + "\r\n";
        expected << QStringLiteral("Admin%1").arg(i);
    }
    const QByteArray others = "[FULL_MODS]\r\nM1\r\n";
    Changes changes;
    changes.removed[0] = removed;
    changes.added[0] = added;
    QString problem;
    // withChanges() gives no value when nothing changes, so the original text stands in for the
    // result. The problem text is checked separately to tell this from a refusal.
    const QByteArray saved = ModeratorFile::withChanges(text + others, changes, &problem).value_or(text + others);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    for (const QString &name : removed)
        expected.removeAll(name);
    // The same rule as in the tested code: a name already there keeps its place, a new one goes to
    // the end.
    for (const QString &name : added) {
        if (!expected.contains(name))
            expected << name;
    }
    QCOMPARE(ModeratorFile::namesIn(saved), (Lists{expected, {"M1"}, {}}));
    QVERIFY(saved.endsWith(others));
    // Leaves out the name lines and keeps the rest to compare. Splitting at LF leaves each CR on
    // its line, so a changed line end would show up too. The header stays in, as it starts with
    // "[" and not with "Admin".
    const auto otherLines = [](const QByteArray &bytes) {
        QList<QByteArray> lines = bytes.split('\n');
        lines.removeIf([](const QByteArray &line) {
            return line.startsWith("Admin") || line.startsWith("New") || line.startsWith("Other");
        });
        return lines;
    };
    QCOMPARE(otherLines(saved), otherLines(text + others));
    // The lines before the first change are the same bytes.
    const qsizetype firstRemoved = removed.isEmpty() ? -1 : text.indexOf(removed.first().toUtf8() + "\r\n");
    // The index is -1 if nothing is removed or the name is not there, and then there is no first
    // change to compare up to. For Admin0 it is 10, the length of the header line with its CR LF.
    if (firstRemoved > 0)
        QCOMPARE(saved.first(firstRemoved), text.first(firstRemoved));
}

void tst_ModeratorFile::writeKeepsBackupAndLineEndings()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    // Starts with the UTF-8 byte-order mark and ends its lines with LF alone.
    const QByteArray old = "\xEF\xBB\xBF# hand-written\n[ADMINS]\nA1\n";
    QVERIFY(writeFile(path, old));
    QCOMPARE(loadedLists(path)[0], QStringList{"A1"});
    // Only the list that gets a name is added: no empty [FULL_MODS] appears, and the new lines end
    // with LF like the old ones.
    QVERIFY(ModeratorFile(path).save(adding(List::HalfMods, {"H1"})));
    // The mark goes, as the bot would not see the first list behind it.
    QCOMPARE(readFile(path), QByteArray("# hand-written\n[ADMINS]\nA1\n[HALF_MODS]\n\nH1\n\n"));
    // The backup is the old file byte for byte, so it still has the mark that the new file lost.
    QCOMPARE(readFile(path + ".bak"), old);
    QVERIFY(lockIsFree(path));
}
void tst_ModeratorFile::missingFileReadsEmpty()
{
    QTemporaryDir dir;
    const ModeratorFile::Loaded loaded = ModeratorFile(dir.filePath("Moderators.cfg")).load();
    // A missing file is no error but three empty lists. A path that exists and cannot be read is a
    // failure instead, as unreadableFileIsNeverReplaced() shows.
    QVERIFY(loaded.result.ok);
    QCOMPARE(loaded.lists, Lists{});
}
void tst_ModeratorFile::createMakesOnlyANewFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    ModeratorFile::Lists names;
    names[size_t(ModeratorFile::List::Admins)] = QStringList{"Owner"};
    QVERIFY(ModeratorFile(path).create(names));
    QCOMPARE(ModeratorFile::namesIn(readFile(path)), names);
    QVERIFY(readFile(path).endsWith("\r\n"));
    // The second create() is refused although it brings no names; otherwise it would replace the
    // owner's entry with empty lists.
    const FileResult again = ModeratorFile(path).create({});
    QVERIFY(!again);
    QVERIFY2(again.errorString.contains("exists already"), qPrintable(again.errorString));
    QCOMPARE(ModeratorFile::namesIn(readFile(path)), names);
    QVERIFY(!QFileInfo::exists(path + ".bak"));
}

void tst_ModeratorFile::unreadableFileIsNeverReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    // A folder under the file's name exists but cannot be read as a file, which gives a read error
    // without touching permissions.
    QVERIFY(QDir(dir.path()).mkdir("Moderators.cfg"));
    ModeratorFile file(path);
    QVERIFY(!file.load().result.ok);
    // The save has to fail here: taking the unreadable path for an empty file would mean writing a
    // new one over it.
    const FileResult result = file.save(adding(List::Admins, {"A1"}));
    QVERIFY(!result.ok);
    QVERIFY2(result.errorString.contains("it is a folder"), qPrintable(result.errorString));
    QVERIFY(QFileInfo(path).isDir());
}
void tst_ModeratorFile::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    // Written as it is, this name would become two lines, and the second would be read as a
    // moderator called "Intruder".
    QTest::newRow("line-break") << "M1\r\nIntruder"
                                << "line break";
    // The NUL is appended as a QChar because one inside the literal would end the string early.
    QTest::newRow("nul") << QString("M1") + QChar(0) << "NUL";
    QTest::newRow("bracket") << "[GV]Tagged"
                             << "[GV]Tagged";
    // The bot reads the name without its blanks: it starts a list.
    QTest::newRow("bracket-behind-blanks") << "  [GV]Tagged"
                                           << "starts with \"[\"";
    // Windows-1252 has no Cyrillic letters; the message names the first one that does not fit.
    QTest::newRow("unstorable-in-windows-1252") << QString::fromUtf8("Жора") << QString::fromUtf8("\"Ж\"");
}

void tst_ModeratorFile::refusedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(writeFile(path, "[ADMINS]\r\nRen\xE9\r\n"));
    ModeratorFile file(path);
    QVERIFY(file.load().result.ok);
    const QString problem = file.nameProblemHere(name);
    QVERIFY2(problem.contains(reason), qPrintable(problem));
    // The letter check is not limited to ASCII: "ë" has a place in Windows-1252, as the byte EB.
    QVERIFY(file.nameProblemHere(QString::fromUtf8("Zoë")).isEmpty());
}

void tst_ModeratorFile::changesMadeMeanwhileAreKept_data()
{
    QTest::addColumn<QByteArray>("changed");
    QTest::addColumn<QByteArray>("saved");

    // The new name goes behind the one that the other program added.
    QTest::newRow("same-form") << QByteArray("[ADMINS]\r\nA1\r\nAddedMeanwhile\r\n")
                               << QByteArray("[ADMINS]\r\nA1\r\nAddedMeanwhile\r\nMine\r\n");
    // Saved meanwhile by an editor as "Unicode": the name goes in as UTF-16 text.
    QTest::newRow("now-utf16") << utf16("[ADMINS]\r\nZoë\r\n") << utf16("[ADMINS]\r\nZoë\r\nMine\r\n");
}
// A save applies what the window changed to the file as it is then: what
// another program changed meanwhile stays.
void tst_ModeratorFile::changesMadeMeanwhileAreKept()
{
    QFETCH(QByteArray, changed);
    QFETCH(QByteArray, saved);

    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(writeFile(path, "[ADMINS]\r\nA1\r\n"));
    ModeratorFile file(path);
    QVERIFY(file.load().result.ok);
    // The file changes after load(), behind the object's back. A save built on the text loaded
    // before would lose AddedMeanwhile or write single-byte text into a UTF-16 file.
    QVERIFY(writeFile(path, changed));
    QVERIFY(file.save(adding(List::Admins, {"Mine"})));
    QCOMPARE(readFile(path), saved);
    // The backup holds what the save replaced, not what load() had read.
    QCOMPARE(readFile(path + ".bak"), changed);
}
void tst_ModeratorFile::unchangedListsLeaveTheFileAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    const QByteArray handWritten = "; the bot's moderators\r\n[admins]\r\nA1\r\n[Notes]\r\nkept\r\n[HALF_MODS]\r\nH1\r\n";
    QVERIFY(writeFile(path, handWritten));
    ModeratorFile file(path);
    // Without an effective change nothing is written. The missing .bak below shows that, since a
    // rewrite with the same bytes would not show in the contents.
    QVERIFY(file.save({}));
    // A name the list holds already, or one it lacks taken out, is no change either.
    QVERIFY(file.save(adding(List::Admins, {"A1"})));
    QVERIFY(file.save(removing(List::FullMods, {"M9"})));
    QCOMPARE(readFile(path), handWritten);
    QVERIFY(!QFileInfo::exists(path + ".bak"));

    // The first real change writes the file and makes the backup. The file has no [FULL_MODS] yet,
    // so the save has to add that section as well.
    QVERIFY(file.save(adding(List::FullMods, {"M1"})));
    QCOMPARE(loadedLists(path)[1], QStringList{"M1"});
    QCOMPARE(readFile(path + ".bak"), handWritten);
}
void tst_ModeratorFile::listsInAnotherOrderAreAllWritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(writeFile(path, "[HALF_MODS]\r\nH1\r\n; kept\r\n[ADMINS]\r\nA1\r\n"));
    // One save makes two edits, an addition near the top and a removal at the end. Each must hit
    // its place although the other changes the length of the text. Lists are found by their
    // headers, not by the order of the enum.
    Changes changes = removing(List::Admins, {"A1"});
    changes.added[size_t(List::HalfMods)] = QStringList{"H2"};
    QVERIFY(ModeratorFile(path).save(changes));
    QCOMPARE(readFile(path), QByteArray("[HALF_MODS]\r\nH1\r\nH2\r\n; kept\r\n[ADMINS]\r\n"));
}

void tst_ModeratorFile::saveWaitsForTheLock()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(writeFile(path, "[ADMINS]\r\nA1\r\n"));

    // Another copy changes the file while it holds the lock: the save reads
    // the file once it has the lock, and adds to what is there.
    QAtomicInt locked;
    QThread *other = QThread::create([&] {
        const FileResult result = underLock(path, [&] {
            // Set only once the lock is held. The main thread waits for this flag, so its save is
            // sure to meet a taken lock.
            locked.storeRelease(1);
            // Holds the lock long enough for the save to start waiting. A save that read the file
            // before it had the lock would see only A1 and then overwrite Theirs.
            QThread::msleep(300);
            return saveFile(path, "[ADMINS]\r\nA1\r\nTheirs\r\n");
        });
        QVERIFY(result.ok);
    });
    other->start();
    QTRY_VERIFY(locked.loadAcquire());
    QVERIFY(ModeratorFile(path).save(adding(List::Admins, {"Mine"})));
    // The thread has to be finished before its object is deleted, and its function uses path and
    // locked of this test by reference.
    other->wait();
    delete other;
    // The order proves the sequence: Theirs was in the file when Mine was added.
    QCOMPARE(loadedLists(path)[0], QStringList({"A1", "Theirs", "Mine"}));
}
void tst_ModeratorFile::change_data()
{
    QTest::addColumn<QByteArray>("before");
    // The index of the list: 0 for admins, 1 for full mods, 2 for half mods.
    QTest::addColumn<int>("list");
    QTest::addColumn<QString>("added");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QByteArray>("after"); // empty: the change is refused, the file stays

    const QByteArray layout = "[ADMINS]\r\n\r\nA1\r\n\r\n\r\n[FULL_MODS]\r\n\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n";
    // M1 goes below the empty line under its header, with the two closing empty lines behind it,
    // so the result looks the same as a file written new with these names.
    QTest::newRow("program-layout-add")
        << layout << 1 << "M1"
        << "" << QByteArray("[ADMINS]\r\n\r\nA1\r\n\r\n\r\n[FULL_MODS]\r\n\r\nM1\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n");
    // Taking out the only name leaves just the empty lines of an empty list.
    QTest::newRow("program-layout-remove-last-name")
        << layout << 0 << ""
        << "A1" << QByteArray("[ADMINS]\r\n\r\n\r\n\r\n[FULL_MODS]\r\n\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n");
    QTest::newRow("program-layout-add-to-the-last-list")
        << layout << 2 << "H1"
        << "" << QByteArray("[ADMINS]\r\n\r\nA1\r\n\r\n\r\n[FULL_MODS]\r\n\r\n\r\n\r\n[HALF_MODS]\r\n\r\nH1\r\n\r\n");
    QTest::newRow("missing-file-gets-the-layout")
        << QByteArray() << 2 << "H1"
        << "" << QByteArray("[ADMINS]\r\n\r\n\r\n\r\n[FULL_MODS]\r\n\r\n\r\n\r\n[HALF_MODS]\r\n\r\nH1\r\n\r\n");
    // Notepad's "Unicode": the same form, mark and line ends.
    QTest::newRow("utf16-add") << utf16("[ADMINS]\r\nRené\r\n[FULL_MODS]\r\nM1\r\n") << 0 << QString::fromUtf8("Zoë") << ""
                               << utf16("[ADMINS]\r\nRené\r\nZoë\r\n[FULL_MODS]\r\nM1\r\n");
    QTest::newRow("utf16-remove") << utf16("[ADMINS]\r\nRené\r\nA2\r\n[FULL_MODS]\r\nM1\r\n") << 0 << ""
                                  << QString::fromUtf8("René") << utf16("[ADMINS]\r\nA2\r\n[FULL_MODS]\r\nM1\r\n");
    // UTF-16 could store this name, but the bot works with Windows-1252 text, which has no "Ł".
    // The encoding of the file therefore does not widen what is allowed.
    QTest::newRow("utf16-refuses-what-the-code-page-cannot-pass-on")
        << utf16("[ADMINS]\r\nA1\r\n") << 0 << QString::fromUtf8("Łódź") << "" << QByteArray();
    // Blocks the bot never reads, comments and other sections stay where
    // they are, byte for byte.
    QTest::newRow("second-block-kept") << QByteArray("[ADMINS]\nA1\n\n[FULL_MODS]\nM1\n[ADMINS]\nMallory\n") << 0 << "A2"
                                       << "" << QByteArray("[ADMINS]\nA1\nA2\n\n[FULL_MODS]\nM1\n[ADMINS]\nMallory\n");
    // The removal looks in the first block only and finds no Mallory there, so it succeeds without
    // a change and leaves no backup.
    QTest::newRow("removing-a-name-of-a-second-block-changes-nothing")
        << QByteArray("[ADMINS]\nA1\n[ADMINS]\nMallory\n") << 0 << ""
        << "Mallory" << QByteArray("[ADMINS]\nA1\n[ADMINS]\nMallory\n");
    // "; away: A3" is a comment and not the name A3, and it keeps its place when the name above it
    // goes.
    QTest::newRow("comments-and-sections-kept")
        << QByteArray("; owners\r\n[admins]\r\n; since 2020\r\nA1\r\n; away: A3\r\nA2\r\n[Notes]\r\nx\r\n") << 0 << ""
        << "A1" << QByteArray("; owners\r\n[admins]\r\n; since 2020\r\n; away: A3\r\nA2\r\n[Notes]\r\nx\r\n");
    // The last line has no line end. It gets one first, or the new header would be glued to "A1".
    QTest::newRow("missing-list-added-at-the-end") << QByteArray("[ADMINS]\nA1") << 1 << "M1"
                                                   << "" << QByteArray("[ADMINS]\nA1\n[FULL_MODS]\n\nM1\n\n\n");
    // CR alone is a line end too, and the added section takes it over.
    QTest::newRow("missing-list-added-after-cr-only-lines") << QByteArray("[ADMINS]\rA1\r") << 1 << "M1"
                                                            << "" << QByteArray("[ADMINS]\rA1\r[FULL_MODS]\r\rM1\r\r\r");
    // Blanks or a comment behind the closing bracket do not stop a line from being a header. If
    // [FULL_MODS] were missed here, A2 would end up below M1.
    QTest::newRow("headers-with-trailing-blanks-and-comments")
        << QByteArray("[ADMINS] \r\nA1\r\n[FULL_MODS]\t; full\r\nM1\r\n") << 0 << "A2"
        << "" << QByteArray("[ADMINS] \r\nA1\r\nA2\r\n[FULL_MODS]\t; full\r\nM1\r\n");
    // The header needs a line end before a name can follow. As the section exists already, H1
    // comes right below it, without the empty line that a newly added section has.
    QTest::newRow("header-on-the-last-line") << QByteArray("[ADMINS]\nA1\n[HALF_MODS]") << 2 << "H1"
                                             << "" << QByteArray("[ADMINS]\nA1\n[HALF_MODS]\nH1\n");
    // The bot would not see the first header behind the mark.
    QTest::newRow("mark-dropped") << QByteArray("\xEF\xBB\xBF[ADMINS]\nA1\n") << 0 << "A2"
                                  << "" << QByteArray("[ADMINS]\nA1\nA2\n");
    // A UTF-8 editor's name is left as it is; new text takes the bot's code page.
    QTest::newRow("utf8-name-untouched") << QByteArray("[ADMINS]\nZo\xC3\xAB\n[FULL_MODS]\n") << 1 << QString::fromUtf8("Zoë")
                                         << "" << QByteArray("[ADMINS]\nZo\xC3\xAB\n[FULL_MODS]\nZo\xEB\n");
}

void tst_ModeratorFile::change()
{
    QFETCH(QByteArray, before);
    QFETCH(int, list);
    QFETCH(QString, added);
    QFETCH(QString, removed);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    // An empty "before" means that there is no file at all, not a file of zero bytes.
    if (!before.isEmpty())
        QVERIFY(writeFile(path, before));
    Changes changes;
    if (!added.isEmpty())
        changes.added[size_t(list)] = QStringList{added};
    if (!removed.isEmpty())
        changes.removed[size_t(list)] = QStringList{removed};
    ModeratorFile file(path);
    QVERIFY(file.load().result.ok);
    const FileResult result = file.save(changes);
    if (after.isEmpty()) {
        QVERIFY(!result.ok);
        QVERIFY2(result.errorString.contains(
                     QString::fromUtf8("the bot's files can hold Western European letters only, and \"Ł\" is not one of them.")),
                 qPrintable(result.errorString));
        // nameProblemHere() must object to the same name that save() refuses, so that a name can
        // be turned down before a save is tried.
        QCOMPARE(file.nameProblemHere(added).isEmpty(), false);
        QCOMPARE(readFile(path), before);
        return;
    }
    QVERIFY2(result.ok, qPrintable(result.errorString));
    QCOMPARE(readFile(path), after);
    // A backup belongs only to a change of an existing file: "missing-file-gets-the-layout" has
    // none, as nothing was there, and neither has the Mallory row, as its bytes stay the same.
    QCOMPARE(QFileInfo::exists(path + ".bak"), after != before && !before.isEmpty());
}

void tst_ModeratorFile::namesAsTheBotReadsThem_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("add");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("after"); // empty: unchanged

    // The name stands here twice, once with blanks behind it and once with a tab in front.
    // Removing just one line would leave the moderator in place.
    QTest::newRow("remove-takes-every-line-read-as-the-name")
        << QByteArray("[ADMINS]\nServerOwner  \nA1\n\tServerOwner\n") << false << "ServerOwner" << QByteArray("[ADMINS]\nA1\n");
    QTest::newRow("remove-of-a-name-given-with-blanks")
        << QByteArray("[ADMINS]\nServerOwner\nA1\n") << false << "ServerOwner " << QByteArray("[ADMINS]\nA1\n");
    // The blanks differ on both sides, yet the trimmed names are equal, so there is nothing to
    // add.
    QTest::newRow("add-of-a-name-read-with-blanks")
        << QByteArray("[ADMINS]\nServerOwner  \n") << true << " ServerOwner" << QByteArray();
    QTest::newRow("letter-case-counts") << QByteArray("[ADMINS]\nServerOwner\n") << false << "serverowner" << QByteArray();
}

// The bot reads a name without the blanks around it: a removal takes every
// line it reads as the name, and a name it reads already is not added.
void tst_ModeratorFile::namesAsTheBotReadsThem()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, add);
    QFETCH(QString, name);
    QFETCH(QByteArray, after);
    QString problem;
    const std::optional<QByteArray> changed
        = ModeratorFile::withChanges(before, add ? adding(List::Admins, {name}) : removing(List::Admins, {name}), &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(changed.value_or(QByteArray()), after);
    const QStringList read = ModeratorFile::namesIn(changed.value_or(before))[0];
    // After a removal that changed something, the bot must no longer read the name. Additions and
    // unchanged rows are exempt.
    QVERIFY(!read.contains(name.trimmed()) || add || after.isEmpty());
}

void tst_ModeratorFile::check_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message"); // of the only finding; empty: none
    QTest::addColumn<Finding::Severity>("severity");
    const auto problem = Finding::Severity::Problem;

    // Rows without a message expect no finding; their line and severity are fillers that check()
    // never compares.
    QTest::newRow("program-layout") << QByteArray(
        "[ADMINS]\r\n\r\nA1\r\n\r\n\r\n[FULL_MODS]\r\n\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n")
                                    << 0 << QString() << problem;
    // Lines count from 1, which puts the second header at 5. The message writes the name in
    // capitals although the file has "[admins]".
    QTest::newRow("second-block") << QByteArray("[ADMINS]\nA1\n[FULL_MODS]\nM1\n[admins]\nMallory\n") << 5
                                  << "[ADMINS] is given a second time here; the bot reads only the first one, at line 1, "
                                     "so the names below are no admins"
                                  << problem;
    QTest::newRow("utf8-name") << QByteArray("[HALF_MODS]\n\nZo\xC3\xAB\n") << 3
                               << QString::fromUtf8("the name \"Zoë\" is UTF-8 text, which the bot reads as \"ZoÃ«\"; remove it "
                                                    "and add it again in the program to store it as the bot reads it")
                               << problem;
    QTest::newRow("utf16-name-beyond-the-code-page")
        << utf16("[ADMINS]\r\nŁódź\r\n") << 2
        << QString::fromUtf8(
               "the name \"Łódź\" holds \"Ł\", which its Windows-1252 text cannot store, so the bot reads another name")
        << problem;
    QTest::newRow("mark-before-the-first-list")
        << QByteArray("\xEF\xBB\xBF[ADMINS]\nA1\n") << 1
        << "a byte-order mark stands before [ADMINS], so the bot does not see that list; a save from the program removes it"
        << problem;
    // The only row with a Note: the bot still arrives at the right name here.
    QTest::newRow("name-with-blanks-around-it")
        << QByteArray("[ADMINS]\nServerOwner  \n") << 2
        << "the name \"ServerOwner  \" has blanks around it, which the bot leaves out: it reads \"ServerOwner\""
        << Finding::Severity::Note;
    // UTF-8 bytes matter in names only; the same letter in a comment gives no finding.
    QTest::newRow("comment-is-no-name") << QByteArray("[ADMINS]\n; Zo\xC3\xAB left\n") << 0 << QString() << problem;
}

void tst_ModeratorFile::check()
{
    QFETCH(QByteArray, fileText);
    QFETCH(int, line);
    QFETCH(QString, message);

    const QList<Finding> findings = ModeratorFile::check(fileText);
    if (message.isEmpty()) {
        QCOMPARE(findings.size(), 0);
        return;
    }
    // One cause must give a single finding, so a row also fails if a second rule reports the same
    // line.
    QCOMPARE(findings.size(), 1);
    QCOMPARE(findings.front().line, line);
    QFETCH(Finding::Severity, severity);
    QCOMPARE(findings.front().severity, severity);
    QCOMPARE(findings.front().message, message);
}

void tst_ModeratorFile::laterBlocksAreNotedAndKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    const QByteArray hidden = "[ADMINS]\r\nMallory\r\n";
    QVERIFY(writeFile(path, "[ADMINS]\r\nA1\r\n[HALF_MODS]\r\nH1\r\n" + hidden));
    ModeratorFile file(path);
    const ModeratorFile::Loaded loaded = file.load();
    QCOMPARE(loaded.lists, (Lists{QStringList{"A1"}, {}, {"H1"}}));
    QVERIFY2(loaded.hiddenNote.contains("([ADMINS] at line 5), which the bot never reads"), qPrintable(loaded.hiddenNote));

    QVERIFY(file.save(adding(List::Admins, {"A2"})));
    // Nor is Mallory removed: the bot does not read that block.
    QVERIFY(file.save(removing(List::Admins, {"Mallory"})));
    // A2 went into the first block, and the hidden block is still there in full after both saves.
    QCOMPARE(readFile(path), "[ADMINS]\r\nA1\r\nA2\r\n[HALF_MODS]\r\nH1\r\n" + hidden);
}

// Each change reads the lists under the lock and changes what is there:
// none is refused, none is lost.
void tst_ModeratorFile::changesMadeAtOnceAreAllKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QList<QThread *> threads;
    QAtomicInt failures;
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop changes it while the function waits to
        // run. Each thread has its own ModeratorFile, so the threads share only the path and the
        // counter, and the lock has to keep the saves apart.
        threads.append(QThread::create([&, i] {
            if (!ModeratorFile(path).save(adding(List::Admins, {QStringLiteral("Admin%1").arg(i)})))
                failures.ref();
        }));
    }
    // Starting comes after all threads are made, which lets their saves overlap. No file exists
    // yet, so whichever gets the lock first creates it and the others add to it.
    for (QThread *thread : threads)
        thread->start();
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
    QCOMPARE(failures.loadRelaxed(), 0);
    // The threads get the lock in no fixed order, so only the number of names is compared.
    QCOMPARE(loadedLists(path)[0].size(), 8);
}

void tst_ModeratorFile::fileUnreadableAtSaveIsSaidSo()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(writeFile(path, "[ADMINS]\r\nA1\r\n"));
    ModeratorFile file(path);
    QVERIFY(file.load().result.ok);
    // The file could be read at load() and is a folder by the time of the save. The error must
    // therefore come from the save's own reading, not from a state kept since the load.
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir(dir.path()).mkdir("Moderators.cfg"));
    const FileResult result = file.save(adding(List::Admins, {"A2"}));
    QVERIFY(!result.ok);
    QVERIFY2(result.errorString.contains("it is a folder"), qPrintable(result.errorString));
}

// Supplies a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_ModeratorFile)
#include "tst_moderatorfile.moc"
