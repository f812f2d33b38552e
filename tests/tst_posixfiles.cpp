#include "fileio.h"
#include "testfiles.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>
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

// What a save keeps of a POSIX file: its mode, owner, group, extended
// attributes and links, and how its backup is written.
class tst_PosixFiles : public QObject
{
    Q_OBJECT

private slots:
    void modeIsKept_data();
    void modeIsKept();
    void ownerIsKeptForRoot();
    void symbolicLinkIsFollowed();
    void extendedAttributesAreKept();
    void setgidIsKept();
    void groupIsKeptForItsMember();
    void hardLinkedFileIsUpdatedThroughEveryName();
    void failedInPlaceWritePutsTheOldContentsBack();
    void backupHasTheFilesModeAndOwner();
    void backupReplacesWhatStandsAtItsName_data();
    void backupReplacesWhatStandsAtItsName();
    void refusedSaveLeavesTheOldBackup();
};

void tst_PosixFiles::modeIsKept_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("0640") << 0640;
    QTest::newRow("0755") << 0755;
    QTest::newRow("0444-read-only") << 0444;
}


void tst_PosixFiles::modeIsKept()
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


void tst_PosixFiles::ownerIsKeptForRoot()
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


void tst_PosixFiles::symbolicLinkIsFollowed()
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


void tst_PosixFiles::extendedAttributesAreKept()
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


void tst_PosixFiles::setgidIsKept()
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


void tst_PosixFiles::groupIsKeptForItsMember()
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


void tst_PosixFiles::hardLinkedFileIsUpdatedThroughEveryName()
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


void tst_PosixFiles::failedInPlaceWritePutsTheOldContentsBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    const QString other = dir.filePath("other-name.cfg");
    const QByteArray old = "old contents";
    QVERIFY(writeFile(path, old));
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);

    // The disk fills up once the new contents are safe in their temporary
    // file: the longer contents no longer fit into the file itself.
    std::unique_ptr<FailingSaves> failing;
    const FileResult result = saveFileAtomically(path, QByteArray(4096, 'n'), [&] {
        failing = std::make_unique<FailingSaves>(path, old.size());
        return FileResult::success();
    });
    failing.reset();
    QVERIFY(!result.ok);
    QVERIFY2(result.errorString.endsWith("File too large; its old contents were put back"), qPrintable(result.errorString));
    QCOMPARE(readFile(path), old);
    QCOMPARE(readFile(other), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void tst_PosixFiles::backupHasTheFilesModeAndOwner()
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


void tst_PosixFiles::backupReplacesWhatStandsAtItsName_data()
{
    QTest::addColumn<QString>("standing");
    QTest::newRow("symbolic-link") << "link";
    QTest::newRow("file-of-root-saved-by-another-user") << "root-file";
}


void tst_PosixFiles::backupReplacesWhatStandsAtItsName()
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


void tst_PosixFiles::refusedSaveLeavesTheOldBackup()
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


QTEST_GUILESS_MAIN(tst_PosixFiles)
#include "tst_posixfiles.moc"
