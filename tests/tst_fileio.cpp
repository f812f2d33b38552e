/*
 * Puts the save, read and lock functions through their successes and failures on real files,
 * mostly in a temporary folder made anew for the test. The table-driven tests take an obstacle and
 * a reason from their rows: the body first builds the obstacle at the path, then calls the
 * function and looks for the reason in the error text. In the lock and read tables an empty reason
 * means that the call has to succeed. After a failure the tests also look at what is left on disk,
 * since a failed save may neither change the old file nor leave helper files behind. The link test
 * works in a fixed fixture folder instead, so it has to reset that folder itself.
 */
#include "fileio.h"
#include "testfiles.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// Saving and reading, as on every system.
class tst_FileIo : public QObject
{
    Q_OBJECT

private slots:
    void saveReplacesContents();
    void saveFailures_data();
    void saveFailures();
    void fullDiskLeavesOldFile();
    void backupFollowsTheFile();
    void lockFileThatCannotBeUsed_data();
    void lockFileThatCannotBeUsed();
    void lockIsReleasedAfterTheWork();
    void readStatus();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void linkOutOfTheFolderIsNotSavedThrough();
};

void tst_FileIo::saveReplacesContents()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    // The first text is longer than the second on purpose: a save that overwrote in place without
    // cutting the file would leave "new contents".
    QVERIFY(writeFile(path, "old contents"));
    QVERIFY(saveFile(path, "new"));
    QCOMPARE(readFile(path), QByteArray("new"));
}

// Where the path of a save that must fail lies. The metatype declaration lets the value travel
// through a QTest column.
enum class SavedAt { FileAsParent, Folder, MissingParent };
Q_DECLARE_METATYPE(SavedAt)

void tst_FileIo::saveFailures_data()
{
    QTest::addColumn<SavedAt>("place");
    QTest::addColumn<QString>("reason");

    // The words differ by what is at the path beforehand: where nothing is there, the file "was
    // not created"; where a folder already has the name, it "was not changed".
    QTest::newRow("parent-is-a-file") << SavedAt::FileAsParent << "was not created: ";
    QTest::newRow("directory-in-place-of-the-file") << SavedAt::Folder << "was not changed: ";
    QTest::newRow("parent-missing") << SavedAt::MissingParent << "was not created: ";
}

void tst_FileIo::saveFailures()
{
    QFETCH(SavedAt, place);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QString path = dir.filePath("file.cfg");
    if (place == SavedAt::FileAsParent) {
        QVERIFY(writeFile(dir.filePath("parent"), "x"));
        // A plain file named parent stands where the path needs a folder, so nothing can be made
        // below it.
        path = dir.filePath("parent/file.cfg");
    } else if (place == SavedAt::Folder) {
        QVERIFY(QDir(dir.path()).mkdir("file.cfg"));
    } else {
        path = dir.filePath("missing/file.cfg");
    }
    const FileResult result = saveFile(path, "contents");
    QVERIFY(!result.ok);
    // The message has to open with the path in the system's own separators and then the reason.
    // What follows the colon is left unchecked, but is printed if the check fails.
    QVERIFY2(result.errorString.startsWith(QDir::toNativeSeparators(path) + " " + reason), qPrintable(result.errorString));
}

void tst_FileIo::fullDiskLeavesOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    const QByteArray old = "old contents that must survive";
    QVERIFY(writeFile(path, old));
    FileResult result;
    {
        // The block limits the fault to this one save. The result is declared outside it, because
        // it is examined after the FailingSaves object is gone.
        FailingSaves failing(path, 4);
        result = saveFile(path, QByteArray(4096, 'n'));
    }
    QVERIFY(!result.ok);
#ifdef Q_OS_UNIX
    // This is the system's text for a write past the size limit of a file; elsewhere the test asks
    // just for a failure.
    QVERIFY2(result.errorString.contains("File too large"), qPrintable(result.errorString));
#endif
    QCOMPARE(readFile(path), old);
    // Hidden entries are listed too, so a temporary file left under a name with a leading dot
    // would also fail the test.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(left == QStringList{"file.cfg"}, qPrintable(left.join(' ')));
}

void tst_FileIo::backupFollowsTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    QVERIFY(writeFile(path, "old"));
    QVERIFY(writeFile(path + ".bak", "older"));

    // A save that fails leaves the previous backup; one that succeeds
    // replaces it with the file's old text.
    FileFaults::failAt(FileFaults::Step::Rename);
    // OldText carries the text the file held, "old", and the path its backup goes to. With the
    // rename made to fail, neither file may change: file.cfg stays "old" and the backup stays
    // "older".
    QVERIFY(!saveFile(path, "new", OldText{"old", path + ".bak"}).ok);
    FileFaults::clear();
    QCOMPARE(readFile(path), QByteArray("old"));
    QCOMPARE(readFile(path + ".bak"), QByteArray("older"));
    QVERIFY(interruptedSaveFiles(path).isEmpty());

    QVERIFY(saveFile(path, "new", OldText{"old", path + ".bak"}));
    QCOMPARE(readFile(path), QByteArray("new"));
    QCOMPARE(readFile(path + ".bak"), QByteArray("old"));
    // The exact list shows that the save left no temporary file beside the two.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"file.cfg", "file.cfg.bak"}));
}

// What is put at the lock file's name before the lock is asked for.
enum class Standing { Folder, Fifo, LinkToADevice, DanglingLink };
Q_DECLARE_METATYPE(Standing)

void tst_FileIo::lockFileThatCannotBeUsed_data()
{
    QTest::addColumn<Standing>("standing");
    QTest::addColumn<QString>("reason"); // empty: it stands in nobody's way

#ifdef Q_OS_WIN
    QTest::newRow("folder") << Standing::Folder << "is a folder; remove it";
#else
    // What others may put at the lock file's name in a shared folder cannot
    // jam the lock: it is replaced, or the folder stands in for it.
    QTest::newRow("folder") << Standing::Folder << "";
    QTest::newRow("fifo") << Standing::Fifo << "";
    QTest::newRow("link-to-a-device") << Standing::LinkToADevice << "";
    QTest::newRow("dangling-link") << Standing::DanglingLink << "";
#endif
}

void tst_FileIo::lockFileThatCannotBeUsed()
{
    QFETCH(Standing, standing);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    const QString lock = path + ".lock";
    if (standing == Standing::Folder) {
        QVERIFY(QDir(dir.path()).mkdir("galvor.cfg.lock"));
    } else {
#ifdef Q_OS_UNIX
        // Opening a FIFO to read can wait for a writer without end, and /dev/zero never runs out
        // of bytes, so code that simply opened the lock file could hang. The name "nowhere" does
        // not exist in the new folder, which makes that link dangle.
        if (standing == Standing::Fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0644), 0);
        else
            QVERIFY(QFile::link(standing == Standing::LinkToADevice ? "/dev/zero" : "nowhere", lock));
#endif
    }
    QElapsedTimer timer;
    timer.start();
    // Tells whether the work was run at all. When the lock is refused, underLock must return the
    // error without calling it, so worked and result.ok have to agree.
    bool worked = false;
    const FileResult result = underLock(path, [&] {
        worked = true;
        return saveFile(path, "saved");
    });
    // A lock that cannot be had must be refused soon; without this bound a long wait would pass as
    // success.
    QVERIFY(timer.elapsed() < 5000);
    QCOMPARE(result.ok, reason.isEmpty());
    QCOMPARE(worked, reason.isEmpty());
    if (reason.isEmpty())
        QCOMPARE(readFile(path), QByteArray("saved"));
    else
        QVERIFY2(result.errorString.contains(QDir::toNativeSeparators(lock) + " " + reason), qPrintable(result.errorString));
}

void tst_FileIo::lockIsReleasedAfterTheWork()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    // The second round needs the lock that the first one took, so it shows that the lock was given
    // back.
    for (int i = 0; i < 2; ++i)
        QVERIFY(underLock(path, [] { return FileResult::success(); }));
    QVERIFY(lockIsFree(path));
    // Nothing is left beside the file but the empty lock file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"galvor.cfg.lock"});
    QCOMPARE(readFile(path + ".lock"), QByteArray());
}

void tst_FileIo::readStatus()
{
    QTemporaryDir dir;
    // A file that is not there has a status of its own, apart from Unreadable, so a caller can
    // tell a first run from a failure.
    QCOMPARE(readFileBytes(dir.filePath("missing")).status, FileContents::Status::Missing);
    QVERIFY(writeFile(dir.filePath("file"), "abc"));
    const FileContents loaded = readFileBytes(dir.filePath("file"));
    QCOMPARE(loaded.status, FileContents::Status::Loaded);
    QCOMPARE(loaded.bytes, QByteArray("abc"));
    const FileContents directory = readFileBytes(dir.path());
    QCOMPARE(directory.status, FileContents::Status::Unreadable);
    QVERIFY(!directory.errorString.isEmpty());
}

// What stands at the path to be read. LargestRead is the one kind that has to be read
// successfully.
enum class Special { Folder, TooLarge, LargestRead, Fifo, Device, LinkLoop };
Q_DECLARE_METATYPE(Special)

void tst_FileIo::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<Special>("special");
    QTest::addColumn<QString>("reason");

    QTest::newRow("folder") << Special::Folder << "it is a folder";
    QTest::newRow("larger-than-64-MiB") << Special::TooLarge << "larger than 64 MiB";
    // The limit is inclusive: MaxFileSize bytes are read, one byte more is refused.
    QTest::newRow("64-MiB-is-read") << Special::LargestRead << "";
#ifdef Q_OS_UNIX
    QTest::newRow("fifo") << Special::Fifo << "a FIFO";
    QTest::newRow("device") << Special::Device << "a device";
    QTest::newRow("symbolic-link-loop") << Special::LinkLoop << "Too many levels of symbolic links";
#endif
}

void tst_FileIo::onlyRegularFilesAreRead()
{
    QFETCH(Special, special);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    if (special == Special::Folder) {
        QVERIFY(QDir(dir.path()).mkdir("galvor.cfg"));
    } else if (special == Special::TooLarge || special == Special::LargestRead) {
        // Resizing gives the file its length without writing the bytes one by one. The QFile
        // closes at the end of this branch, before the read.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(special == Special::TooLarge ? MaxFileSize + 1 : MaxFileSize));
    } else {
#ifdef Q_OS_UNIX
        // The last branch links galvor.cfg to its own name, so following the link never arrives at
        // a file.
        if (special == Special::Fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        else if (special == Special::Device)
            QVERIFY(QFile::link("/dev/zero", path));
        else
            QVERIFY(QFile::link("galvor.cfg", path));
#endif
    }

    const FileContents contents = readFileBytes(path);
    if (reason.isEmpty()) {
        QCOMPARE(contents.status, FileContents::Status::Loaded);
        QCOMPARE(contents.bytes.size(), MaxFileSize);
        return;
    }
    QCOMPARE(contents.status, FileContents::Status::Unreadable);
    // A refused read hands over no part of the contents, so a caller cannot take a piece for the
    // whole.
    QVERIFY(contents.bytes.isEmpty());
    QVERIFY2(contents.errorString.contains(reason), qPrintable(contents.errorString));
    QVERIFY2(contents.errorString.contains(QDir::toNativeSeparators(path)), qPrintable(contents.errorString));
}

void tst_FileIo::linkOutOfTheFolderIsNotSavedThrough()
{
#ifndef GV_LINK_FIXTURE
    QSKIP("the Linux program's links are tested in tst_posixfiles");
#else
    // No link is made here: the fixture must already hold one in bot that leads to the file in
    // outside. Reading through it below confirms that it does.
    const QString link = GV_LINK_FIXTURE "/bot/Moderators.cfg";
    const QString target = GV_LINK_FIXTURE "/outside/Moderators.cfg";
    // The fixture folder outlasts the run, so a backup left from before would spoil the last
    // check.
    QFile::remove(link + ".bak");
    QVERIFY(writeFile(target, "[ADMINS]\r\nOwner\r\n"));
    QCOMPARE(readFile(link), QByteArray("[ADMINS]\r\nOwner\r\n"));
    const FileResult result = saveFile(link, "[ADMINS]\r\nMallory\r\n", OldText{"[ADMINS]\r\nOwner\r\n", link + ".bak"});
    QVERIFY(!result.ok);
    QVERIFY2(result.errorString.contains("outside its folder; the program does not save through such a link"),
             qPrintable(result.errorString));
    // Neither name may show the new text, and no backup may appear: the refusal has to come before
    // anything is written.
    QCOMPARE(readFile(target), QByteArray("[ADMINS]\r\nOwner\r\n"));
    QCOMPARE(readFile(link), QByteArray("[ADMINS]\r\nOwner\r\n"));
    QVERIFY(!QFileInfo::exists(link + ".bak"));
#endif
}

// Starts the tests with a core application alone, so no display is needed. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_FileIo)
#include "tst_fileio.moc"
