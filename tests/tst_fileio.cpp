#include "fileio.h"
#include "testfiles.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr unsigned Nobody = 65534;

struct stat statOf(const QString &path)
{
    struct stat st = {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

int modeOf(const QString &path)
{
    return int(statOf(path).st_mode & 07777);
}

// A folder with a file in it that the user nobody may replace.
struct SharedFolder {
    SharedFolder()
    {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
        writeFile(path, "old");
        backup = path + ".bak";
    }
    QTemporaryDir dir;
    QString path = dir.filePath("file.cfg");
    QString backup;
};

FileContents loaded(const QByteArray &bytes)
{
    return {FileContents::Status::Loaded, bytes, {}};
}

} // namespace

class tst_FileIo : public QObject
{
    Q_OBJECT

private slots:
    void saveReplacesContents();
    void saveFailures_data();
    void saveFailures();
    void fullDiskLeavesOldFile();
    void modeIsKept_data();
    void modeIsKept();
    void ownerIsKeptForRoot();
    void symbolicLinkIsFollowed();
    void readStatus();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void extendedAttributesAreKept();
    void setgidIsKept();
    void groupIsKeptForItsMember();
    void hardLinkedFileIsUpdatedThroughEveryName();
    void backupHasTheFilesModeAndOwner();
    void backupReplacesWhatStandsAtItsName_data();
    void backupReplacesWhatStandsAtItsName();
    void refusedSaveLeavesTheOldBackup();
};

void tst_FileIo::saveReplacesContents()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    QVERIFY(writeFile(path, "old contents"));
    QVERIFY(saveFileAtomically(path, "new"));
    QCOMPARE(readFile(path), QByteArray("new"));
}

void tst_FileIo::saveFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");

    QTest::newRow("parent-is-a-file") << "parent-file" << "Not a directory";
    QTest::newRow("directory-in-place-of-the-file") << "directory" << "directory";
    QTest::newRow("parent-missing") << "no-parent" << "No such file or directory";
}

void tst_FileIo::saveFailures()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QString path = dir.filePath("file.cfg");
    if (setup == "parent-file") {
        QVERIFY(writeFile(dir.filePath("parent"), "x"));
        path = dir.filePath("parent/file.cfg");
    } else if (setup == "directory") {
        QVERIFY(QDir(dir.path()).mkdir("file.cfg"));
    } else {
        path = dir.filePath("missing/file.cfg");
    }
    const FileResult result = saveFileAtomically(path, "contents");
    QVERIFY(!result.ok);
    QVERIFY2(result.errorString.contains(QDir::toNativeSeparators(path)), qPrintable(result.errorString));
    QVERIFY2(result.errorString.contains(reason), qPrintable(result.errorString));
}

void tst_FileIo::fullDiskLeavesOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    const QByteArray old = "old contents that must survive";
    QVERIFY(writeFile(path, old));
    FileResult result;
    {
        FileSizeLimit limit(4);
        result = saveFileAtomically(path, QByteArray(4096, 'n'));
    }
    QVERIFY(!result.ok);
    QVERIFY2(result.errorString.contains("File too large"), qPrintable(result.errorString));
    QCOMPARE(readFile(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"file.cfg"});
}

void tst_FileIo::modeIsKept_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("0640") << 0640;
    QTest::newRow("0755") << 0755;
    QTest::newRow("0444-read-only") << 0444;
}

void tst_FileIo::modeIsKept()
{
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    QVERIFY(writeFile(path, "old"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    const FileResult result = saveFileAtomically(path, "new");
    if (!result.ok && ::geteuid() != 0)
        QSKIP("a read-only file cannot be replaced by its non-root owner");
    QVERIFY2(result.ok, qPrintable(result.errorString));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), mode);
}

void tst_FileIo::ownerIsKeptForRoot()
{
    if (::geteuid() != 0)
        QSKIP("only root can give a file to another user");
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    QVERIFY(writeFile(path, "old"));
    QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    QVERIFY(saveFileAtomically(path, "new"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_uid, uid_t(65534));
    QCOMPARE(st.st_gid, gid_t(65534));
}

void tst_FileIo::symbolicLinkIsFollowed()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("real"));
    const QString target = dir.filePath("real/file.cfg");
    const QString link = dir.filePath("file.cfg");
    QVERIFY(writeFile(target, "old"));
    QVERIFY(QFile::link("real/file.cfg", link));
    QVERIFY(saveFileAtomically(link, "new"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readFile(target), QByteArray("new"));
}

void tst_FileIo::readStatus()
{
    QTemporaryDir dir;
    QCOMPARE(readFileBytes(dir.filePath("missing")).status, FileContents::Status::Missing);
    QVERIFY(writeFile(dir.filePath("file"), "abc"));
    const FileContents loaded = readFileBytes(dir.filePath("file"));
    QCOMPARE(loaded.status, FileContents::Status::Loaded);
    QCOMPARE(loaded.bytes, QByteArray("abc"));
    const FileContents directory = readFileBytes(dir.path());
    QCOMPARE(directory.status, FileContents::Status::Unreadable);
    QVERIFY(!directory.errorString.isEmpty());
}

void tst_FileIo::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");

    QTest::newRow("fifo") << "fifo" << "a FIFO";
    QTest::newRow("folder") << "folder" << "a folder";
    QTest::newRow("device") << "device" << "a device";
    QTest::newRow("symbolic-link-loop") << "loop" << "Too many levels of symbolic links";
    QTest::newRow("larger-than-64-MiB") << "large" << "larger than 64 MiB";
}

void tst_FileIo::onlyRegularFilesAreRead()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    if (setup == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else if (setup == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("galvor.cfg"));
    } else if (setup == "device") {
        QVERIFY(QFile::link("/dev/zero", path));
    } else if (setup == "loop") {
        QVERIFY(QFile::link("galvor.cfg", path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(MaxFileSize + 1));
    }

    const FileContents contents = readFileBytes(path);
    QCOMPARE(contents.status, FileContents::Status::Unreadable);
    QVERIFY(contents.bytes.isEmpty());
    QVERIFY2(contents.errorString.contains(reason), qPrintable(contents.errorString));
    QVERIFY2(contents.errorString.contains(QDir::toNativeSeparators(path)), qPrintable(contents.errorString));
}

void tst_FileIo::extendedAttributesAreKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    QVERIFY(writeFile(path, "old"));
    const QByteArray name = QFile::encodeName(path);
    if (::setxattr(name.constData(), "user.origin", "bot", 3, 0) != 0)
        QSKIP("this file system holds no user attributes");
    // An access list that also lets the user nobody read the file.
    const unsigned char acl[] = {2, 0, 0, 0,                 // version
                                 1, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,  // owner rw
                                 2, 0, 4, 0, 0xfe, 0xff, 0, 0,        // nobody r
                                 4, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,  // group r
                                 0x10, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,  // mask r
                                 0x20, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}; // others none
    const bool withAcl = ::setxattr(name.constData(), "system.posix_acl_access", acl, sizeof acl, 0) == 0;

    QVERIFY(saveFileAtomically(path, "new"));
    char value[8] = {};
    QCOMPARE(::getxattr(name.constData(), "user.origin", value, sizeof value), ssize_t(3));
    QCOMPARE(QByteArray(value, 3), QByteArray("bot"));
    if (withAcl) {
        unsigned char kept[64] = {};
        QCOMPARE(::getxattr(name.constData(), "system.posix_acl_access", kept, sizeof kept), ssize_t(sizeof acl));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(kept), sizeof acl),
                 QByteArray(reinterpret_cast<const char *>(acl), sizeof acl));
    }
}

void tst_FileIo::setgidIsKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    QVERIFY(writeFile(path, "old"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 02750), 0);
    if (modeOf(path) != 02750)
        QSKIP("the setgid bit cannot be set here");
    QVERIFY(saveFileAtomically(path, "new"));
    QCOMPARE(modeOf(path), 02750);
}

void tst_FileIo::groupIsKeptForItsMember()
{
    if (::geteuid() != 0)
        QSKIP("needs root to save as a user who belongs to a group besides their own");
    constexpr unsigned Users = 100;
    SharedFolder folder;
    QCOMPARE(::chown(QFile::encodeName(folder.path).constData(), Nobody, Users), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder.path).constData(), 0660), 0);
    QVERIFY(runAsUser(Nobody, [&] { return bool(saveFileAtomically(folder.path, "new")); }, Users));
    QCOMPARE(readFile(folder.path), QByteArray("new"));
    QCOMPARE(statOf(folder.path).st_gid, gid_t(Users));
    QCOMPARE(modeOf(folder.path), 0660);
}

void tst_FileIo::hardLinkedFileIsUpdatedThroughEveryName()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    const QString other = dir.filePath("other-name.cfg");
    QVERIFY(writeFile(path, "old contents"));
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);

    QVERIFY(saveFileAtomically(path, "new"));
    QCOMPARE(readFile(other), QByteArray("new"));
    QVERIFY(saveFileAtomically(other, "newer, and longer than before"));
    QCOMPARE(readFile(path), QByteArray("newer, and longer than before"));
    QCOMPARE(statOf(path).st_ino, statOf(other).st_ino);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void tst_FileIo::backupHasTheFilesModeAndOwner()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("galvor.cfg");
    QVERIFY(writeFile(path, "passwords"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::chown(QFile::encodeName(path).constData(), Nobody, Nobody), 0);

    QVERIFY(replaceKeepingBackup(path, path + ".bak", loaded("passwords"), "new"));
    QCOMPARE(readFile(path + ".bak"), QByteArray("passwords"));
    QCOMPARE(modeOf(path + ".bak"), 0600);
    if (root) {
        QCOMPARE(statOf(path + ".bak").st_uid, uid_t(Nobody));
        QCOMPARE(statOf(path + ".bak").st_gid, gid_t(Nobody));
    }
}

void tst_FileIo::backupReplacesWhatStandsAtItsName_data()
{
    QTest::addColumn<QString>("standing");
    QTest::newRow("symbolic-link") << "link";
    QTest::newRow("file-of-root-saved-by-another-user") << "root-file";
}

void tst_FileIo::backupReplacesWhatStandsAtItsName()
{
    QFETCH(QString, standing);

    SharedFolder folder;
    const QString target = folder.dir.filePath("precious");
    QVERIFY(writeFile(target, "must not change"));
    if (standing == "link") {
        QVERIFY(QFile::link(target, folder.backup));
        QVERIFY(replaceKeepingBackup(folder.path, folder.backup, loaded("old"), "new"));
    } else {
        if (::geteuid() != 0)
            QSKIP("needs root to leave a backup of root's behind for another user");
        QVERIFY(writeFile(folder.backup, "root's backup"));
        QCOMPARE(::chown(QFile::encodeName(folder.path).constData(), Nobody, Nobody), 0);
        QVERIFY(runAsUser(Nobody, [&] { return bool(replaceKeepingBackup(folder.path, folder.backup, loaded("old"), "new")); }));
        QCOMPARE(statOf(folder.backup).st_uid, uid_t(Nobody));
    }
    QVERIFY(!QFileInfo(folder.backup).isSymLink());
    QCOMPARE(readFile(folder.backup), QByteArray("old"));
    QCOMPARE(readFile(folder.path), QByteArray("new"));
    QCOMPARE(readFile(target), QByteArray("must not change"));
}

void tst_FileIo::refusedSaveLeavesTheOldBackup()
{
    SharedFolder folder;
    QVERIFY(writeFile(folder.backup, "previous backup"));
    QCOMPARE(::chmod(QFile::encodeName(folder.path).constData(), 0444), 0);
    const auto save = [&] { return replaceKeepingBackup(folder.path, folder.backup, loaded("old"), "new"); };
    if (::geteuid() == 0)
        QVERIFY(!runAsUser(Nobody, [&] { return bool(save()); }));
    else
        QVERIFY(!save());
    QCOMPARE(readFile(folder.path), QByteArray("old"));
    QCOMPARE(readFile(folder.backup), QByteArray("previous backup"));
}

QTEST_GUILESS_MAIN(tst_FileIo)
#include "tst_fileio.moc"
