#include "moderatorfile.h"
#include "testfiles.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QStringEncoder>
#include <QThread>

using List = ModeratorFile::List;
using SaveStatus = ModeratorFile::SaveStatus;

// The three lists, in the file's order.
struct Lists {
    QStringList admins;
    QStringList fullMods;
    QStringList halfMods;
};
Q_DECLARE_METATYPE(Lists)

static void compareLists(const Lists &actual, const Lists &expected)
{
    QCOMPARE(actual.admins, expected.admins);
    QCOMPARE(actual.fullMods, expected.fullMods);
    QCOMPARE(actual.halfMods, expected.halfMods);
}

template<typename ListsType>
static auto listOf(ListsType &lists, List list)
{
    return std::array{&lists.admins, &lists.fullMods, &lists.halfMods}[size_t(list)];
}

static constexpr std::array AllLists{List::Admins, List::FullMods, List::HalfMods};

// What a window shows.
static Lists shownLists(const ModeratorLists &lists)
{
    Lists shown;
    for (const List list : AllLists) {
        for (qsizetype row = 0; row < lists.count(list); ++row)
            listOf(shown, list)->append(lists.name(list, row));
    }
    return shown;
}

// What gvconfig reads.
static Lists listsIn(const QByteArray &fileBytes)
{
    Lists lists;
    ModeratorFile::forEachName(fileBytes, [&](List list, const QString &name) { listOf(lists, list)->append(name); });
    return lists;
}

static Lists loadedLists(const QString &path)
{
    ModeratorFile file(path);
    const FileResult result = file.load();
    if (!result.ok)
        qWarning("%s", qPrintable(result.errorString));
    return shownLists(file.lists());
}

static void append(ModeratorFile *file, const Lists &lists)
{
    for (const List list : AllLists) {
        for (const QString &name : *listOf(lists, list))
            file->lists().append(list, name);
    }
}

Q_DECLARE_METATYPE(Finding::Severity)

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
    void unreadableFileIsNeverReplaced();
    void refusedNames_data();
    void refusedNames();
    void changedFileIsNotOverwrittenUnasked_data();
    void changedFileIsNotOverwrittenUnasked();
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
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return "\xFF\xFE" + QByteArray(encoder(QString::fromUtf8(text)));
}

} // namespace

void tst_ModeratorFile::layout_data()
{
    QTest::addColumn<Lists>("lists");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("two-admins-one-mod") << Lists{
        {"A1", "A2"},
        {"M1"},
        {}} << QByteArray("[ADMINS]\r\n\r\nA1\r\nA2\r\n\r\n\r\n[FULL_MODS]\r\n\r\nM1\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n");
    QTest::newRow("all-empty") << Lists{}
                               << QByteArray("[ADMINS]\r\n\r\n\r\n\r\n[FULL_MODS]\r\n\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n");
    // A new file takes the bot's code page: Windows-1252 for the tests' locale.
    const QByteArray jose = "Jos\xE9";
    QTest::newRow("names-kept-as-they-are") << Lists{{" Spaced Name "}, {QString::fromUtf8("José")}, {}}
                                            << "[ADMINS]\r\n\r\n Spaced Name \r\n\r\n\r\n[FULL_MODS]\r\n\r\n" + jose
            + "\r\n\r\n\r\n"
              "[HALF_MODS]\r\n\r\n\r\n";
}

void tst_ModeratorFile::layout()
{
    QFETCH(Lists, lists);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    ModeratorFile file(path);
    QVERIFY(file.load());
    append(&file, lists);
    QCOMPARE(file.save().status, SaveStatus::Saved);
    QCOMPARE(readFile(path), expected);
    compareLists(loadedLists(path), lists);
    QVERIFY(!file.hasChanges());
}

void tst_ModeratorFile::read_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<Lists>("expected");

    QTest::newRow("hand-written-lower-case-headers")
        << QByteArray("; moderators\n[admins]\nA1\n\n[full_mods]\nM1\nM2\n[half_mods]\nH1\n")
        << Lists{{"A1"}, {"M1", "M2"}, {"H1"}};
    QTest::newRow("another-section-between")
        << QByteArray("[ADMINS]\r\nA1\r\n[OWNERS]\r\nO1\r\n[FULL_MODS]\r\nM1\r\n") << Lists{{"A1"}, {"M1"}, {}};
    // The bot reads the first block of a list only.
    QTest::newRow("section-given-twice") << QByteArray("[ADMINS]\r\nA1\r\n[FULL_MODS]\r\nM1\r\n[Admins]\r\nA2\r\n")
                                         << Lists{{"A1"}, {"M1"}, {}};
    QTest::newRow("bracket-name-ends-its-list")
        << QByteArray("[ADMINS]\r\nA1\r\n[GV]Tagged\r\nA2\r\n[HALF_MODS]\r\nH1\r\n") << Lists{{"A1"}, {}, {"H1"}};
    QTest::newRow("windows-1252-names") << QByteArray("[ADMINS]\r\nRen\xE9\r\n") << Lists{{QString::fromUtf8("René")}, {}, {}};
}

void tst_ModeratorFile::read()
{
    QFETCH(QByteArray, fileText);
    QFETCH(Lists, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(writeFile(path, fileText));
    compareLists(loadedLists(path), expected);
    compareLists(listsIn(fileText), expected);
}

void tst_ModeratorFile::editsOfALongList_data()
{
    QTest::addColumn<QStringList>("edits"); // "-row" removes a row, "+name" appends, "clear"
    QTest::addColumn<bool>("changed");

    // Rows around the places the lists keep of every 64th name.
    QTest::newRow("remove-the-first") << QStringList{"-0"} << true;
    QTest::newRow("remove-at-the-edges-of-a-stride") << QStringList{"-63", "-63", "-126"} << true;
    QTest::newRow("remove-the-last") << QStringList{"-199"} << true;
    QTest::newRow("remove-one-and-its-neighbours") << QStringList{"-100", "-99", "-99"} << true;
    QTest::newRow("remove-an-added-name") << QStringList{"+New", "-200", "-5"} << true;
    QTest::newRow("added-between-cuts") << QStringList{"-10", "+New", "-20", "+Other", "-197"} << true;
    QTest::newRow("the-last-name-taken-out-and-put-back") << QStringList{"-199", "+Admin199"} << false;
    QTest::newRow("clear-and-add") << QStringList{"clear", "+Admin0"} << true;
}

// However a list is cut, the names shown are the names saved, and the
// save writes the one list changed.
void tst_ModeratorFile::editsOfALongList()
{
    QFETCH(QStringList, edits);
    QFETCH(bool, changed);

    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QByteArray text = "[ADMINS]\r\n";
    QStringList expected;
    for (int i = 0; i < 200; ++i) {
        // Comments and empty lines between names are no names.
        text += QByteArray(i % 50 == 7 ? "; note\r\n\r\n" : "") + "Admin" + QByteArray::number(i) + "\r\n";
        expected << QStringLiteral("Admin%1").arg(i);
    }
    const QByteArray others = "[FULL_MODS]\r\nM1\r\n";
    QVERIFY(writeFile(path, text + others));

    ModeratorFile file(path);
    QVERIFY(file.load());
    ModeratorLists &lists = file.lists();
    QStringList expectedMods{"M1"};
    for (const QString &edit : edits) {
        if (edit == "clear") {
            lists.clear();
            expected.clear();
            expectedMods.clear();
        } else if (edit.startsWith('+')) {
            lists.append(List::Admins, edit.mid(1));
            expected << edit.mid(1);
        } else {
            lists.remove(List::Admins, edit.mid(1).toInt());
            expected.removeAt(edit.mid(1).toInt());
        }
    }
    QCOMPARE(shownLists(lists).admins, expected);
    // Rows read in any order, or again, read alike.
    for (qsizetype row = expected.size() - 1; row >= 0; row -= 7) {
        QCOMPARE(lists.name(List::Admins, row), expected[row]);
        QCOMPARE(lists.name(List::Admins, row), expected[row]);
    }
    QCOMPARE(file.hasChanges(), changed);
    QCOMPARE(lists.contains(List::Admins, "Admin150"), expected.contains("Admin150"));
    QVERIFY(!lists.contains(List::FullMods, "Admin1"));
    QCOMPARE(lists.contains(List::FullMods, "M1"), !expectedMods.isEmpty());

    QCOMPARE(file.save().status, SaveStatus::Saved);
    const QByteArray saved = readFile(path);
    QCOMPARE(listsIn(saved).admins, expected);
    QCOMPARE(listsIn(saved).fullMods, expectedMods);
    QCOMPARE(saved.endsWith(others), !expectedMods.isEmpty());
    QCOMPARE(saved == text + others, !changed);
    QVERIFY(!file.hasChanges());
}

void tst_ModeratorFile::writeKeepsBackupAndLineEndings()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    const QByteArray old = "\xEF\xBB\xBF# hand-written\n[ADMINS]\nA1\n";
    QVERIFY(writeFile(path, old));
    ModeratorFile file(path);
    QVERIFY(file.load());
    QCOMPARE(shownLists(file.lists()).admins, QStringList{"A1"});
    file.lists().append(List::HalfMods, "H1");
    QCOMPARE(file.save().status, SaveStatus::Saved);
    // The mark goes, as the bot would not see the first list behind it.
    QCOMPARE(readFile(path), QByteArray("# hand-written\n[ADMINS]\nA1\n[HALF_MODS]\n\nH1\n\n"));
    QCOMPARE(readFile(path + ".bak"), old);
    QVERIFY(lockIsFree(path));
}

void tst_ModeratorFile::missingFileReadsEmpty()
{
    QTemporaryDir dir;
    compareLists(loadedLists(dir.filePath("Moderators.cfg")), Lists{});
}

void tst_ModeratorFile::unreadableFileIsNeverReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(QDir(dir.path()).mkdir("Moderators.cfg"));
    ModeratorFile file(path);
    QVERIFY(!file.load());
    QCOMPARE(file.lists().count(List::Admins), 0);
    const ModeratorFile::SaveResult result = file.save();
    QCOMPARE(result.status, SaveStatus::Failed);
    QVERIFY2(result.errorString.contains("could not be read"), qPrintable(result.errorString));
    QVERIFY(QFileInfo(path).isDir());
}

void tst_ModeratorFile::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    QTest::newRow("line-break") << "M1\r\nIntruder"
                                << "line break";
    QTest::newRow("nul") << QString("M1") + QChar(0) << "NUL";
    QTest::newRow("bracket") << "[GV]Tagged"
                             << "[GV]Tagged";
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
    QVERIFY(file.load());
    const QString problem = file.lists().nameProblem(name);
    QVERIFY2(problem.contains(reason), qPrintable(problem));
    QVERIFY(file.lists().nameProblem(QString::fromUtf8("Zoë")).isEmpty());
}

void tst_ModeratorFile::changedFileIsNotOverwrittenUnasked_data()
{
    QTest::addColumn<QByteArray>("changed");
    QTest::addColumn<QByteArray>("overwritten");

    QTest::newRow("same-form") << QByteArray("[ADMINS]\r\nA1\r\nAddedMeanwhile\r\n") << QByteArray("[ADMINS]\r\nA1\r\nMine\r\n");
    // Saved meanwhile by an editor as "Unicode": the names shown go in as UTF-16 text.
    QTest::newRow("now-utf16") << utf16("[ADMINS]\r\nZoë\r\n") << utf16("[ADMINS]\r\nA1\r\nMine\r\n");
}

void tst_ModeratorFile::changedFileIsNotOverwrittenUnasked()
{
    QFETCH(QByteArray, changed);
    QFETCH(QByteArray, overwritten);

    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(writeFile(path, "[ADMINS]\r\nA1\r\n"));
    ModeratorFile file(path);
    QVERIFY(file.load());
    file.lists().append(List::Admins, "Mine");

    QVERIFY(writeFile(path, changed));
    QCOMPARE(file.save().status, SaveStatus::ChangedOnDisk);
    QCOMPARE(readFile(path), changed);
    QCOMPARE(file.save().status, SaveStatus::ChangedOnDisk);

    file.overwriteChanges();
    QCOMPARE(file.save().status, SaveStatus::Saved);
    QCOMPARE(readFile(path), overwritten);
    QCOMPARE(readFile(path + ".bak"), changed);
    QVERIFY(!file.hasChanges());
}

void tst_ModeratorFile::unchangedListsLeaveTheFileAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    const QByteArray handWritten = "; the bot's moderators\r\n[admins]\r\nA1\r\n[Notes]\r\nkept\r\n[HALF_MODS]\r\nH1\r\n";
    QVERIFY(writeFile(path, handWritten));
    ModeratorFile file(path);
    QVERIFY(file.load());
    QCOMPARE(file.save().status, SaveStatus::Saved);
    QCOMPARE(readFile(path), handWritten);
    QVERIFY(!QFileInfo::exists(path + ".bak"));

    // A name taken away and put back is no change either.
    file.lists().remove(List::Admins, 0);
    file.lists().append(List::Admins, "A1");
    QVERIFY(!file.hasChanges());
    QCOMPARE(file.save().status, SaveStatus::Saved);
    QCOMPARE(readFile(path), handWritten);

    file.lists().append(List::FullMods, "M1");
    QVERIFY(file.hasChanges());
    QCOMPARE(file.save().status, SaveStatus::Saved);
    QCOMPARE(loadedLists(path).fullMods, QStringList{"M1"});
    QCOMPARE(readFile(path + ".bak"), handWritten);
}

void tst_ModeratorFile::listsInAnotherOrderAreAllWritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(writeFile(path, "[HALF_MODS]\r\nH1\r\n; kept\r\n[ADMINS]\r\nA1\r\n"));
    ModeratorFile file(path);
    QVERIFY(file.load());
    file.lists().remove(List::Admins, 0);
    file.lists().append(List::HalfMods, "H2");
    QCOMPARE(file.save().status, SaveStatus::Saved);
    QCOMPARE(readFile(path), QByteArray("[HALF_MODS]\r\nH1\r\nH2\r\n; kept\r\n[ADMINS]\r\n"));
}

void tst_ModeratorFile::saveWaitsForTheLock()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(writeFile(path, "[ADMINS]\r\nA1\r\n"));
    ModeratorFile file(path);
    QVERIFY(file.load());
    file.lists().append(List::Admins, "Mine");

    // Another copy changes the file while it holds the lock: the save sees
    // the change once it has the lock, and asks.
    QAtomicInt locked;
    QThread *other = QThread::create([&] {
        const FileResult result = underLock(path, [&] {
            locked.storeRelease(1);
            QThread::msleep(300);
            return saveFile(path, "[ADMINS]\r\nA1\r\nTheirs\r\n");
        });
        QVERIFY(result.ok);
    });
    other->start();
    QTRY_VERIFY(locked.loadAcquire());
    QCOMPARE(file.save().status, SaveStatus::ChangedOnDisk);
    other->wait();
    delete other;
    QCOMPARE(loadedLists(path).admins, QStringList({"A1", "Theirs"}));
}

void tst_ModeratorFile::change_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("list");
    QTest::addColumn<QString>("added");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QByteArray>("after"); // empty: the change is refused, the file stays

    const QByteArray layout = "[ADMINS]\r\n\r\nA1\r\n\r\n\r\n[FULL_MODS]\r\n\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n";
    QTest::newRow("program-layout-add")
        << layout << 1 << "M1"
        << "" << QByteArray("[ADMINS]\r\n\r\nA1\r\n\r\n\r\n[FULL_MODS]\r\n\r\nM1\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n");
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
    QTest::newRow("utf16-refuses-what-the-code-page-cannot-pass-on")
        << utf16("[ADMINS]\r\nA1\r\n") << 0 << QString::fromUtf8("Łódź") << "" << QByteArray();
    // Blocks the bot never reads, comments and other sections stay where
    // they are, byte for byte.
    QTest::newRow("second-block-kept") << QByteArray("[ADMINS]\nA1\n\n[FULL_MODS]\nM1\n[ADMINS]\nMallory\n") << 0 << "A2"
                                       << "" << QByteArray("[ADMINS]\nA1\nA2\n\n[FULL_MODS]\nM1\n[ADMINS]\nMallory\n");
    QTest::newRow("removing-a-name-of-a-second-block-changes-nothing")
        << QByteArray("[ADMINS]\nA1\n[ADMINS]\nMallory\n") << 0 << ""
        << "Mallory" << QByteArray("[ADMINS]\nA1\n[ADMINS]\nMallory\n");
    QTest::newRow("comments-and-sections-kept")
        << QByteArray("; owners\r\n[admins]\r\n; since 2020\r\nA1\r\n; away: A3\r\nA2\r\n[Notes]\r\nx\r\n") << 0 << ""
        << "A1" << QByteArray("; owners\r\n[admins]\r\n; since 2020\r\nA2\r\n; away: A3\r\n[Notes]\r\nx\r\n");
    QTest::newRow("missing-list-added-at-the-end") << QByteArray("[ADMINS]\nA1") << 1 << "M1"
                                                   << "" << QByteArray("[ADMINS]\nA1\n[FULL_MODS]\n\nM1\n\n\n");
    QTest::newRow("missing-list-added-after-cr-only-lines") << QByteArray("[ADMINS]\rA1\r") << 1 << "M1"
                                                            << "" << QByteArray("[ADMINS]\rA1\r[FULL_MODS]\r\rM1\r\r\r");
    QTest::newRow("headers-with-trailing-blanks-and-comments")
        << QByteArray("[ADMINS] \r\nA1\r\n[FULL_MODS]\t; full\r\nM1\r\n") << 0 << "A2"
        << "" << QByteArray("[ADMINS] \r\nA1\r\nA2\r\n[FULL_MODS]\t; full\r\nM1\r\n");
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

    // As the window changes the lists: every row of the name removed, the name added.
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    if (!before.isEmpty())
        QVERIFY(writeFile(path, before));
    ModeratorFile file(path);
    QVERIFY(file.load());
    ModeratorLists &lists = file.lists();
    for (qsizetype row = lists.count(List(list)) - 1; row >= 0; --row) {
        if (lists.name(List(list), row) == removed)
            lists.remove(List(list), row);
    }
    if (after.isEmpty()) {
        QVERIFY2(lists.nameProblem(added).contains(QString::fromUtf8("holds \"Ł\", which its Windows-1252 text cannot store")),
                 qPrintable(lists.nameProblem(added)));
        QString problem;
        QVERIFY(!ModeratorFile::withName(before, List(list), added, true, &problem));
        QCOMPARE(problem, lists.nameProblem(added));
        return;
    }
    if (!added.isEmpty())
        lists.append(List(list), added);
    const ModeratorFile::SaveResult result = file.save();
    QVERIFY2(result.status == SaveStatus::Saved, qPrintable(result.errorString));
    QCOMPARE(readFile(path), after);
    QCOMPARE(QFileInfo::exists(path + ".bak"), after != before && !before.isEmpty());

    // A single name edited on the bytes, as gvconfig does, gives what the
    // bot reads alike, and the same file but where comments stand between
    // names, which it leaves where they are.
    if (added.isEmpty() != removed.isEmpty()) {
        QString problem;
        const QByteArray one
            = ModeratorFile::withName(before, List(list), added.isEmpty() ? removed : added, !added.isEmpty(), &problem)
                  .value_or(before);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        compareLists(listsIn(one), listsIn(after));
        if (!before.contains(';'))
            QCOMPARE(one, after);
    }
}

void tst_ModeratorFile::namesAsTheBotReadsThem_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("add");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("after"); // empty: unchanged

    QTest::newRow("remove-takes-every-line-read-as-the-name")
        << QByteArray("[ADMINS]\nServerOwner  \nA1\n\tServerOwner\n") << false << "ServerOwner" << QByteArray("[ADMINS]\nA1\n");
    QTest::newRow("remove-of-a-name-given-with-blanks") << QByteArray("[ADMINS]\nServerOwner\nA1\n") << false << "ServerOwner "
                                                        << QByteArray("[ADMINS]\nA1\n");
    QTest::newRow("add-of-a-name-read-with-blanks") << QByteArray("[ADMINS]\nServerOwner  \n") << true << " ServerOwner"
                                                    << QByteArray();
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
    const std::optional<QByteArray> changed = ModeratorFile::withName(before, List::Admins, name, add, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(changed.value_or(QByteArray()), after);
    QStringList read;
    ModeratorFile::forEachName(changed.value_or(before), [&](List, const QString &listed) { read.append(listed); });
    QVERIFY(!read.contains(name.trimmed()) || add || after.isEmpty());
}

void tst_ModeratorFile::check_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message"); // of the only finding; empty: none
    QTest::addColumn<Finding::Severity>("severity");
    const auto problem = Finding::Severity::Problem;

    QTest::newRow("program-layout") << QByteArray(
        "[ADMINS]\r\n\r\nA1\r\n\r\n\r\n[FULL_MODS]\r\n\r\n\r\n\r\n[HALF_MODS]\r\n\r\n\r\n")
                                    << 0 << QString() << problem;
    QTest::newRow("second-block") << QByteArray("[ADMINS]\nA1\n[FULL_MODS]\nM1\n[admins]\nMallory\n") << 5
                                  << "[ADMINS] is given a second time here; the bot reads only the first one, at line 1, "
                                     "so the names below are no admins" << problem;
    QTest::newRow("utf8-name") << QByteArray("[HALF_MODS]\n\nZo\xC3\xAB\n") << 3
                               << QString::fromUtf8("the name \"Zoë\" is UTF-8 text, which the bot reads as \"ZoÃ«\"; remove it "
                                                    "and add it again in the program to store it as the bot reads it") << problem;
    QTest::newRow("utf16-name-beyond-the-code-page")
        << utf16("[ADMINS]\r\nŁódź\r\n") << 2
        << QString::fromUtf8(
               "the name \"Łódź\" holds \"Ł\", which its Windows-1252 text cannot store, so the bot reads another name") << problem;
    QTest::newRow("mark-before-the-first-list")
        << QByteArray("\xEF\xBB\xBF[ADMINS]\nA1\n") << 1
        << "a byte-order mark stands before [ADMINS], so the bot does not see that list; a save from the program removes it" << problem;
    QTest::newRow("name-with-blanks-around-it")
        << QByteArray("[ADMINS]\nServerOwner  \n") << 2
        << "the name \"ServerOwner  \" has blanks around it, which the bot leaves out: it reads \"ServerOwner\""
        << Finding::Severity::Note;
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
    QVERIFY(file.load());
    compareLists(shownLists(file.lists()), Lists{{"A1"}, {}, {"H1"}});
    QVERIFY2(file.hiddenBlocksNote().contains("([ADMINS] at line 5), which the bot never reads"),
             qPrintable(file.hiddenBlocksNote()));

    file.lists().append(List::Admins, "A2");
    QCOMPARE(file.save().status, SaveStatus::Saved);
    QCOMPARE(readFile(path), "[ADMINS]\r\nA1\r\nA2\r\n[HALF_MODS]\r\nH1\r\n" + hidden);
    compareLists(loadedLists(path), Lists{{"A1", "A2"}, {}, {"H1"}});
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
        threads.append(QThread::create([&, i] {
            ModeratorFile file(path);
            const QString name = QStringLiteral("Admin%1").arg(i);
            if (!file.changeName(List::Admins, name, true))
                failures.ref();
        }));
    }
    for (QThread *thread : threads)
        thread->start();
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
    QCOMPARE(failures.loadRelaxed(), 0);
    QCOMPARE(loadedLists(path).admins.size(), 8);
}

void tst_ModeratorFile::fileUnreadableAtSaveIsSaidSo()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(writeFile(path, "[ADMINS]\r\nA1\r\n"));
    ModeratorFile file(path);
    QVERIFY(file.load());
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir(dir.path()).mkdir("Moderators.cfg"));
    file.lists().append(List::Admins, "A2");
    const ModeratorFile::SaveResult result = file.save();
    QCOMPARE(result.status, SaveStatus::Failed);
    QVERIFY2(result.errorString.contains("it is a folder"), qPrintable(result.errorString));
}

QTEST_GUILESS_MAIN(tst_ModeratorFile)
#include "tst_moderatorfile.moc"
