/*
 * Saves small files in temporary folders on the real file system, then checks their text, mode,
 * owner, attributes, inode and leftovers. FileFaults steers the file code from inside: a test arms
 * steps that fail, a step to crash at, another acting user or a shorter lock patience, and this
 * state is shared by the tests until it is cleared. runAsUser() repeats a save as another user,
 * which takes root, while forked children stand for other programs that hold a lock or for a save
 * that gets killed. A failed check returns from the test at once, so anything that must be undone
 * is undone before the checks.
 */
#include "fileio.h"
#include "testfiles.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using Step = FileFaults::Step;
// Makes Step known to Qt's metatype system, through which QTest::addColumn and QFETCH pass the
// values of a data table. The enums declared further down need the same line before their first
// table.
Q_DECLARE_METATYPE(FileFaults::Step)

namespace {

// Serves as user id and as group id. The refusals expected below spell this user as "nobody", so
// the system's user database has to give 65534 that name.
constexpr unsigned Nobody = 65534;
// A group id that is neither root's 0 nor Nobody, so a test can put the saver inside or outside
// the file's group by choice.
constexpr unsigned Users = 100;

// The result is a temporary: a pointer from encoded(path).constData() is good until the end of the
// full expression, which is why the system calls below take it inline. Keep the QByteArray in a
// variable, as extendedAttributesAreKept() does, to use it longer.
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

struct stat statOf(const QString &path)
{
    // Zeroed first, so a path that cannot be looked at reads as owner 0, mode 0 and inode 0. lstat
    // reports on a symbolic link itself and not on the file it leads to.
    struct stat st = {};
    ::lstat(encoded(path).constData(), &st);
    return st;
}

int modeOf(const QString &path)
{
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type: a regular
    // file's 0100640 becomes 0640.
    return int(statOf(path).st_mode & 07777);
}

// A folder anyone may write in, with a file in it.
struct SharedFolder {
    // QTemporaryDir makes a folder that its owner alone may enter. Without the wider mode, a save
    // run as the user nobody would fail at the folder before it reached what the test is about.
    SharedFolder()
    {
        ::chmod(encoded(dir.path()).constData(), 0777);
        writeFile(path, "old");
        backup = path + ".bak";
    }
    // Hidden and System are asked for so that stray dot files and dangling links show up as well.
    // Sorting by name lets the tests compare the result with a fixed list.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name); }
    // Has to stay declared before path, whose initialiser calls dir.filePath(): members are
    // initialised in the order of their declaration. Its destructor removes the folder with all
    // that a test left in it.
    QTemporaryDir dir;
    QString path = dir.filePath("galvor.cfg");
    QString backup;
};

// A macro because QSKIP returns from the function it stands in. Inside a helper function it would
// leave just the helper, and the test would go on without root.
#define SKIP_UNLESS_ROOT()                                                                                                       \
    if (::geteuid() != 0)                                                                                                        \
    QSKIP("needs root to act as other users")

// An access list in the kernel's form: the owner rw, the user nobody
// nobodyMay (4 to read, 0 for nothing), the group r, others nothing.
QByteArray accessListLettingNobody(unsigned char nobodyMay)
{
    // The mask caps what the named user and the group get, so a nobodyMay of 4 takes full effect
    // under mask r. With a mask present, the group digit of the file's mode shows the mask: owner
    // rw, mask r and others none read as 0640. The size is 4 bytes of version and five entries of
    // 8, 44 in all.
    const unsigned char entries[] = {2,    0, 0,         0,                          // version
                                     1,    0, 6,         0, 0xff, 0xff, 0xff, 0xff,  // owner rw
                                     2,    0, nobodyMay, 0, 0xfe, 0xff, 0,    0,     // nobody
                                     4,    0, 4,         0, 0xff, 0xff, 0xff, 0xff,  // group r
                                     0x10, 0, 4,         0, 0xff, 0xff, 0xff, 0xff,  // mask r
                                     0x20, 0, 0,         0, 0xff, 0xff, 0xff, 0xff}; // others none
    // The length is given because the entries contain zero bytes, at which a plain C string would
    // end.
    return QByteArray(reinterpret_cast<const char *>(entries), sizeof entries);
}

} // namespace

// What a save keeps of a POSIX file (mode, owner, group, extended
// attributes, links), when it writes in place, what each failing step
// leaves, the lock, and links planted by others.
class tst_PosixFiles : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this after every row of every test, also after one that failed or was skipped.
    // Without it, a fault left armed by an early return would strike the next test.
    void cleanup() { FileFaults::clear(); }

    // QTest finds the table of a test by name: the slot with the suffix _data runs first, and then
    // the test runs once for each row. Renaming one without the other leaves the test without its
    // rows.
    void modeIsKept_data();
    void modeIsKept();
    void ownerIsKeptForRoot();
    void extendedAttributesAreKept();
    void setgidIsKept();
    void whatARenameCannotKeepIsWrittenInPlace_data();
    void whatARenameCannotKeepIsWrittenInPlace();
    void failingStepsLeaveACompleteFile_data();
    void failingStepsLeaveACompleteFile();
    void failedInPlaceSaveSaysWhereTheTextIs();
    void folderIsSyncedAfterTheRename();
    void backupHasTheFilesAccess_data();
    void backupHasTheFilesAccess();
    void backupReplacesWhatStandsAtItsName();
    void linksAreFollowedOnlyWhenTrusted_data();
    void linksAreFollowedOnlyWhenTrusted();
    void linksOfOthersAsAnyUserSeesThem_data();
    void linksOfOthersAsAnyUserSeesThem();
    void lockOfAnotherUserOrADeadHolderDoesNotJam_data();
    void lockOfAnotherUserOrADeadHolderDoesNotJam();
    void copiesCarryTheFilesAccessList_data();
    void copiesCarryTheFilesAccessList();
    void failedLookStopsTheSave();
    void unlistableAttributesAreKeptInPlace();
    void killedSaveLeavesATrueNotice_data();
    void killedSaveLeavesATrueNotice();
    void completedSaveTellsOfItsCopies();
    void lockHolderIsNamed();
    void recordLockAsWineTakesItIsWaitedFor_data();
    void recordLockAsWineTakesItIsWaitedFor();
    void immutableFileIsNamed();
    void unreadableFileSaysWhatToDo();
    void outsidersCannotJamASave_data();
    void outsidersCannotJamASave();
    void lockFileIsTheGroupsAlone();
    void dryRunRefusesAsTheSaveDoes_data();
    void dryRunRefusesAsTheSaveDoes();
    void lockAndBackupAreThoseOfTheFileALinkLeadsTo();
    void backupNotRenamedIsToldAsTheOldText();
    void foldersDefaultAccessListStaysOut();
};

void tst_PosixFiles::modeIsKept_data()
{
    QTest::addColumn<int>("mode");
    // Doubles as the switch between the two outcomes: an empty text means the save must succeed
    // and keep the mode. The rows with a text match on its beginning, so the 0400 row may leave
    // out the advice that follows the mode.
    QTest::addColumn<QString>("refusal"); // for every user, root included

    // Neither 0640 nor 0755 is what a new file gets by itself under the common umask 022, where
    // 0666 becomes 0644. A save that replaces the file has to set the mode itself to pass.
    QTest::newRow("0640") << 0640 << "";
    QTest::newRow("0755") << 0755 << "";
    // Root could write the file in spite of this mode, so the refusal has to come from the save
    // looking at the mode and not from a failed open.
    QTest::newRow("0444-read-only") << 0444 << "it is read-only (mode 0444); allow writing it with \"chmod u+w\" first";
    QTest::newRow("0400-read-only") << 0400 << "it is read-only (mode 0400)";
}

void tst_PosixFiles::modeIsKept()
{
    QFETCH(int, mode);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    QVERIFY(writeFile(path, "old"));
    QCOMPARE(::chmod(encoded(path).constData(), mode_t(mode)), 0);
    // Without a third argument there is no old text to back up. The tests that want a backup pass
    // an OldText, which pairs the text from before with the path of the backup.
    const FileResult result = saveFile(path, "new");
    if (!refusal.isEmpty()) {
        QVERIFY(!result.ok);
        QVERIFY2(result.errorString.contains(" was not changed: " + refusal), qPrintable(result.errorString));
        QCOMPARE(readFile(path), QByteArray("old"));
        return;
    }
    QVERIFY2(result.ok, qPrintable(result.errorString));
    QCOMPARE(modeOf(path), mode);
}

void tst_PosixFiles::ownerIsKeptForRoot()
{
    SKIP_UNLESS_ROOT();
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    QVERIFY(writeFile(path, "old"));
    QCOMPARE(::chown(encoded(path).constData(), Nobody, Nobody), 0);
    // The save runs as root, so a file it creates starts out as root's. The owner below can be
    // right only if the save writes into the old file or hands the new one over.
    QVERIFY(saveFile(path, "new"));
    QCOMPARE(statOf(path).st_uid, uid_t(Nobody));
    QCOMPARE(statOf(path).st_gid, gid_t(Nobody));
}

void tst_PosixFiles::extendedAttributesAreKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    QVERIFY(writeFile(path, "old"));
    const QByteArray name = encoded(path);
    // The call is setup and probe in one: where the file system refuses the attribute, there is
    // nothing to keep and the test is skipped.
    if (::setxattr(name.constData(), "user.origin", "bot", 3, 0) != 0)
        QSKIP("this file system holds no user attributes");
    // An access list that also lets the user nobody read the file.
    const QByteArray acl = accessListLettingNobody(4);
    // A file system can hold user attributes but no access lists. The test then still checks the
    // attribute and leaves out the list.
    const bool withAcl = ::setxattr(name.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) == 0;

    QVERIFY(saveFile(path, "new"));
    char value[8] = {};
    // getxattr returns the length and adds no terminating zero, so the number is checked first and
    // then exactly 3 bytes are compared.
    QCOMPARE(::getxattr(name.constData(), "user.origin", value, sizeof value), ssize_t(3));
    QCOMPARE(QByteArray(value, 3), QByteArray("bot"));
    if (withAcl) {
        QByteArray kept(64, '\0');
        // The return value is the real length: the buffer of 64 is cut to the 44 bytes of the
        // list, as otherwise the zeros behind them would spoil the comparison.
        kept.truncate(::getxattr(name.constData(), "system.posix_acl_access", kept.data(), size_t(kept.size())));
        QCOMPARE(kept, acl);
    }
}

void tst_PosixFiles::setgidIsKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    QVERIFY(writeFile(path, "old"));
    // The group may execute this file, and for such a file a change of owner or group can clear
    // the setgid bit. A save that sets both on a new file therefore has to set the mode after the
    // owner.
    QCOMPARE(::chmod(encoded(path).constData(), 02750), 0);
    // chmod may drop the setgid bit and still return 0, for one when the caller is not in the
    // file's group. The mode is read back to find that out.
    if (modeOf(path) != 02750)
        QSKIP("the setgid bit cannot be set here");
    QVERIFY(saveFile(path, "new"));
    QCOMPARE(modeOf(path), 02750);
}

// The situations a save can meet. FailingOwner, FailingAttributes and FailingMode are brought
// about through the seam and work for any user, while the last three use real owners and groups
// and need root.
enum class Kept { Plain, HardLink, FailingOwner, FailingAttributes, FailingMode, OutsideGroup, InsideGroup, OtherOwner };
Q_DECLARE_METATYPE(Kept)

void tst_PosixFiles::whatARenameCannotKeepIsWrittenInPlace_data()
{
    QTest::addColumn<Kept>("setup");
    QTest::addColumn<bool>("inPlace");

    QTest::newRow("plain-file-is-replaced") << Kept::Plain << false;
    // Renaming a new file over one of the names would leave the other name with the old text, so
    // the shared inode has to be written.
    QTest::newRow("hard-link") << Kept::HardLink << true;
    QTest::newRow("owner-cannot-be-kept") << Kept::FailingOwner << true;
    QTest::newRow("attribute-cannot-be-kept") << Kept::FailingAttributes << true;
    QTest::newRow("mode-cannot-be-kept") << Kept::FailingMode << true;
    // A user cannot give a file to a group they are not in. A replacement would lose the group
    // users, through which others read the file.
    QTest::newRow("saver-outside-the-files-group") << Kept::OutsideGroup << true;
    QTest::newRow("saver-in-the-files-group") << Kept::InsideGroup << false;
    // The group may write the file, but a replacement would belong to the saver and no longer to
    // its owner.
    QTest::newRow("file-of-another-user-in-a-shared-group") << Kept::OtherOwner << true;
}

void tst_PosixFiles::whatARenameCannotKeepIsWrittenInPlace()
{
    QFETCH(Kept, setup);
    QFETCH(bool, inPlace);

    SharedFolder folder;
    const QString other = folder.dir.filePath("other-name.cfg");
    unsigned saver = 0;
    unsigned saverGroup = 0;
    if (setup == Kept::HardLink) {
        QCOMPARE(::link(encoded(folder.path).constData(), encoded(other).constData()), 0);
    } else if (setup == Kept::FailingOwner) {
        FileFaults::failAt(Step::Owner);
    } else if (setup == Kept::FailingAttributes) {
        FileFaults::failAt(Step::Attributes);
    } else if (setup == Kept::FailingMode) {
        // The branch after this one takes whatever is left, so a new value of Kept needs a branch
        // of its own unless it is about real owners and groups.
        FileFaults::failAt(Step::Mode);
    } else if (setup != Kept::Plain) {
        SKIP_UNLESS_ROOT();
        // The bot reads its settings through the group users.
        const bool ownFile = setup != Kept::OtherOwner;
        // With ownFile the file becomes 65534:100 with mode 0640 and is saved by its owner. For
        // OtherOwner it becomes 0:100 with mode 0660, so nobody can write it through the group
        // alone.
        QCOMPARE(::chown(encoded(folder.path).constData(), ownFile ? Nobody : 0, Users), 0);
        QCOMPARE(::chmod(encoded(folder.path).constData(), ownFile ? 0640 : 0660), 0);
        // A saver of 0 stands for the user who runs the tests, so saver also decides whether
        // runAsUser() is used below.
        saver = Nobody;
        saverGroup = setup == Kept::OutsideGroup ? Nobody : Users;
    }
    // Taken after the setup, so the owner, group and mode given just now are the ones the save has
    // to keep.
    const struct stat before = statOf(folder.path);

    const auto save = [&] { return bool(saveFile(folder.path, "new text")); };
    QVERIFY(saver ? runAsUser(saver, save, saverGroup) : save());
    const struct stat after = statOf(folder.path);
    QCOMPARE(readFile(folder.path), QByteArray("new text"));
    // The inode tells the two ways apart. A new file is made while the old one still exists, so it
    // cannot have the same number; writing in place keeps it.
    QCOMPARE(after.st_ino == before.st_ino, inPlace);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
    if (setup == Kept::HardLink)
        QCOMPARE(readFile(other), QByteArray("new text"));
    // Whichever way was taken, a save that succeeded leaves none of its working copies behind.
    QVERIFY(interruptedSaveFiles(folder.path).isEmpty());
}

void tst_PosixFiles::failingStepsLeaveACompleteFile_data()
{
    // For the rows with true, the test also fails Step::Attributes, which makes the save write in
    // place as the table above shows. The step in the next column then fails within that way of
    // saving.
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<Step>("step");
    QTest::addColumn<QString>("message");

    QTest::newRow("rename-write") << false << Step::Write << "was not changed";
    QTest::newRow("rename-sync") << false << Step::Sync << "was not changed";
    QTest::newRow("rename-rename") << false << Step::Rename << "was not changed";
    QTest::newRow("rename-backup-sync") << false << Step::BackupSync << "its backup galvor.cfg.bak could not be written";
    // The old text is copied and synced before the file is touched. When that fails the save can
    // still stop with the file as it was, so the message is not the one of the next row.
    QTest::newRow("in-place-old-text-sync") << true << Step::BackupSync << "was not changed";
    QTest::newRow("in-place-write") << true << Step::InPlaceWrite << "; its old text was put back";
}

// Each step of a save made to fail in turn: the file holds its old text,
// the backup its previous one, the message says so, and nothing is left.
void tst_PosixFiles::failingStepsLeaveACompleteFile()
{
    QFETCH(bool, inPlace);
    QFETCH(Step, step);
    QFETCH(QString, message);

    SharedFolder folder;
    // A backup from an earlier save is there from the start, so the test can tell whether a failed
    // save has already replaced it.
    QVERIFY(writeFile(folder.backup, "previous backup"));
    if (inPlace)
        FileFaults::failAt(Step::Attributes);
    // Faults add up: this one is armed beside the one for Attributes and does not take its place.
    FileFaults::failAt(step);
    // The new text has 29 characters and the old one 3. If putting the old text back did not also
    // cut the file, a fully written new text would become "old text, longer than the old", and the
    // comparison below would catch it.
    const FileResult result = saveFile(folder.path, "new text, longer than the old", OldText{"old", folder.backup});
    QVERIFY(!result.ok);
    QVERIFY2(result.errorString.contains(message), qPrintable(result.errorString));
    QCOMPARE(readFile(folder.path), QByteArray("old"));
    QCOMPARE(readFile(folder.backup), QByteArray("previous backup"));
    // The whole folder is compared, so a forgotten working copy of any name fails the test.
    QCOMPARE(folder.files(), QStringList({"galvor.cfg", "galvor.cfg.bak"}));
}

void tst_PosixFiles::failedInPlaceSaveSaysWhereTheTextIs()
{
    SharedFolder folder;
    // The three faults build on each other: Attributes leads to writing in place, InPlaceWrite
    // breaks that off, and PutBack stops the repair. Just then the copies in the folder are the
    // reliable text, and the message has to name them.
    FileFaults::failAt(Step::Attributes);
    FileFaults::failAt(Step::InPlaceWrite);
    FileFaults::failAt(Step::PutBack);
    const FileResult result = saveFile(folder.path, "new text");
    // Cleared before the leftovers are looked at, so that the faults act on the save alone.
    FileFaults::clear();
    QVERIFY(!result.ok);
    QVERIFY2(result.errorString.startsWith(QDir::toNativeSeparators(folder.path) + " may be damaged: "),
             qPrintable(result.errorString));

    const QStringList leftovers = interruptedSaveFiles(folder.path);
    // Also guards leftovers[0] and leftovers[1] below: with another count the test returns here.
    QCOMPARE(leftovers.size(), 2);
    for (const QString &leftover : leftovers) {
        QVERIFY2(result.errorString.contains(QDir::toNativeSeparators(leftover)), qPrintable(result.errorString));
        // The part ".old-" in the name marks the copy of the text from before; the other copy
        // holds the text that was to be saved.
        QCOMPARE(readFile(leftover), QByteArray(leftover.contains(".old-") ? "old" : "new text"));
        // A copy holds the same text as the file, so a wider mode would show it to users the file
        // keeps out.
        QCOMPARE(modeOf(leftover), modeOf(folder.path));
    }
    const QString notice = interruptedSaveNotice(folder.path);
    QVERIFY2(notice.contains(QFileInfo(leftovers[0]).fileName()) && notice.contains(QFileInfo(leftovers[1]).fileName()),
             qPrintable(notice));
}

void tst_PosixFiles::folderIsSyncedAfterTheRename()
{
    SharedFolder folder;
    QVERIFY(saveFile(folder.path, "new", OldText{"old", folder.backup}));
    // The steps in the order the save came to them, which lets the test check the order and not
    // just the outcome.
    const QList<Step> steps = FileFaults::reached();
    const qsizetype renamed = steps.indexOf(Step::Rename);
    QVERIFY(renamed >= 0);
    // A rename is sure to outlast a power failure only once its folder is synced. indexOf() gives
    // -1 for a step that does not follow, which is not greater than renamed, so a missing step
    // fails here too.
    QVERIFY(steps.indexOf(Step::FolderSync, renamed) > renamed);
    // The old text takes the backup's name after the file itself is replaced. The other way round,
    // a save stopped in between would have lost the previous backup without having changed the
    // file.
    QVERIFY(steps.indexOf(Step::BackupRename, renamed) > renamed);

    FileFaults::failAt(Step::FolderSync);
    const FileResult unsynced = saveFile(folder.path, "newer");
    // By now the new text stands under the file's name, so calling the save failed would be
    // untrue. The doubt about the sync goes into the notice instead.
    QVERIFY(unsynced.ok);
    QVERIFY2(unsynced.notice.contains("could not be synced"), qPrintable(unsynced.notice));
}

void tst_PosixFiles::backupHasTheFilesAccess_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<QString>("saver"); // "owner", "outsider" (root only) or "refused-group" (the seam)
    QTest::addColumn<int>("backupMode");

    QTest::newRow("renamed") << false << "owner" << 0640;
    QTest::newRow("in-place") << true << "owner" << 0640;
    // The outsider owns the file but is not in its group, so the backup would get another group
    // than the file has. With 0640 that group could read the old text; 0600 shuts it out.
    QTest::newRow("group-cannot-be-set") << true << "outsider" << 0600;
    // What the row above guards, for any user: the system refuses the group.
    QTest::newRow("group-refused") << false << "refused-group" << 0600;
    QTest::newRow("group-refused-in-place") << true << "refused-group" << 0600;
}

void tst_PosixFiles::backupHasTheFilesAccess()
{
    QFETCH(bool, inPlace);
    QFETCH(QString, saver);
    QFETCH(int, backupMode);

    SharedFolder folder;
    // 0640 is no mode a new file gets by default.
    QCOMPARE(::chmod(encoded(folder.path).constData(), 0640), 0);
    if (inPlace)
        FileFaults::failAt(Step::Attributes);
    // Fails the step that gives a copy the file's access, so any user gets the result that
    // otherwise takes an outsider.
    if (saver == "refused-group")
        FileFaults::failAt(Step::CopyAccess);
    const auto save = [&] { return bool(saveFile(folder.path, "new", OldText{"old", folder.backup})); };
    if (saver == "outsider") {
        SKIP_UNLESS_ROOT();
        // The file goes to nobody with the group users, and the save runs with the group nobody:
        // its owner, but outside its group.
        QCOMPARE(::chown(encoded(folder.path).constData(), Nobody, Users), 0);
        QVERIFY(runAsUser(Nobody, save, Nobody));
    } else {
        QVERIFY(save());
    }
    QCOMPARE(readFile(folder.backup), QByteArray("old"));
    QCOMPARE(modeOf(folder.backup), backupMode);
    QCOMPARE(statOf(folder.backup).st_uid, statOf(folder.path).st_uid);
}

void tst_PosixFiles::backupReplacesWhatStandsAtItsName()
{
    SharedFolder folder;
    const QString precious = folder.dir.filePath("precious");
    QVERIFY(writeFile(precious, "must not change"));
    // Opening the backup's name to write would follow this link and overwrite the file it leads
    // to. Renaming a finished copy onto the name replaces the link itself.
    QVERIFY(QFile::link(precious, folder.backup));
    QVERIFY(saveFile(folder.path, "new", OldText{"old", folder.backup}));
    QVERIFY(!QFileInfo(folder.backup).isSymLink());
    QCOMPARE(readFile(folder.backup), QByteArray("old"));
    QCOMPARE(readFile(precious), QByteArray("must not change"));
}

void tst_PosixFiles::linksAreFollowedOnlyWhenTrusted_data()
{
    QTest::addColumn<unsigned>("linkOwner");
    QTest::addColumn<unsigned>("folderOwner");
    QTest::addColumn<unsigned>("targetOwner");
    QTest::addColumn<bool>("followed");

    // All rows are saved by root, user 0. This one shows that the saver's own link is followed
    // even to a file of somebody else.
    QTest::newRow("own-link") << 0u << 0u << Nobody << true;
    // Followed because link and target have the same owner, who gains nothing by it that they
    // could not write themselves.
    QTest::newRow("link-of-the-folders-owner-to-a-file-of-theirs") << Nobody << Nobody << Nobody << true;
    // Following it would let the folder's owner write through root.
    QTest::newRow("link-of-the-folders-owner-to-a-file-of-root") << Nobody << Nobody << 0u << false;
    // In a folder open to all, anyone can put a link in place of a missing file. The folder's
    // owner differs from the row above and the answer does not.
    QTest::newRow("link-planted-by-another-user") << Nobody << 0u << 0u << false;
}

// Run as root, which another user's link could otherwise turn against any file.
void tst_PosixFiles::linksAreFollowedOnlyWhenTrusted()
{
    QFETCH(unsigned, linkOwner);
    QFETCH(unsigned, folderOwner);
    QFETCH(unsigned, targetOwner);
    QFETCH(bool, followed);
    SKIP_UNLESS_ROOT();

    SharedFolder folder;
    const QString target = folder.dir.filePath("elsewhere");
    QVERIFY(writeFile(target, "[Config]\r\n"));
    QCOMPARE(::chown(encoded(target).constData(), targetOwner, targetOwner), 0);
    // The name has to be free before the link can take it.
    QCOMPARE(::unlink(encoded(folder.path).constData()), 0);
    QVERIFY(QFile::link(target, folder.path));
    // lchown changes the link itself; chown would follow it and give away the target, whose owner
    // the row has just set.
    QCOMPARE(::lchown(encoded(folder.path).constData(), linkOwner, linkOwner), 0);
    QCOMPARE(::chown(encoded(folder.dir.path()).constData(), folderOwner, folderOwner), 0);

    // Read before the save, which changes the target in the rows that are followed. Reading and
    // saving have to answer alike, or a program could load a file that it then refuses to write.
    const FileContents read = readFileBytes(folder.path);
    const FileResult saved = saveFile(folder.path, "written");
    QCOMPARE(read.status == FileContents::Status::Loaded, followed);
    QCOMPARE(saved.ok, followed);
    QCOMPARE(readFile(target), QByteArray(followed ? "written" : "[Config]\r\n"));
    // Saving through a link writes the file it leads to and leaves the link a link.
    QVERIFY(QFileInfo(folder.path).isSymLink());
    if (!followed) {
        // Both refused rows have a link of user 65534 and a target of user 0, so one text with
        // fixed names serves them.
        const QString refusal = "is a symbolic link of nobody that leads to a file of root; the program follows another "
                                "user's link only to a file of that user";
        QVERIFY2(read.errorString.contains(refusal), qPrintable(read.errorString));
        QVERIFY2(saved.errorString.contains(refusal), qPrintable(saved.errorString));
    }
}

void tst_PosixFiles::linksOfOthersAsAnyUserSeesThem_data()
{
    QTest::addColumn<bool>("targetIsTheLinkOwners");
    QTest::newRow("link-of-another-user-to-a-file-of-theirs") << true;
    QTest::newRow("link-of-another-user-to-a-file-of-a-third") << false;
}

// The rule above, for a user who cannot give a link away: the seam has the
// file code take the user's own link for that of another.
void tst_PosixFiles::linksOfOthersAsAnyUserSeesThem()
{
    QFETCH(bool, targetIsTheLinkOwners);

    SharedFolder folder;
    // With 1000 for me, the acting user becomes 1001, so the link of 1000 counts as somebody
    // else's. A target of 1000 is then the link owner's own and is followed; /etc/passwd, root's,
    // is refused.
    const uid_t me = ::geteuid();
    QString target = folder.dir.filePath("elsewhere");
    QVERIFY(writeFile(target, "[Config]\r\n"));
    if (!targetIsTheLinkOwners) {
        // As root, a file given away; as anyone else, one of root's, which
        // the save could not write anyway.
        if (me == 0)
            QCOMPARE(::chown(encoded(target).constData(), Nobody, Nobody), 0);
        else
            target = "/etc/passwd";
    }
    // The target may be a system file with contents the test cannot know, so they are noted here
    // and compared after the refusal.
    const QByteArray before = readFile(target);
    QCOMPARE(::unlink(encoded(folder.path).constData()), 0);
    QVERIFY(QFile::link(target, folder.path));
    FileFaults::setActingUser(me + 1);

    const FileContents read = readFileBytes(folder.path);
    const FileResult saved = saveFile(folder.path, "written");
    // Ends the borrowed identity as soon as both calls are done, so the checks run as the real
    // user.
    FileFaults::clear();
    QCOMPARE(read.status == FileContents::Status::Loaded, targetIsTheLinkOwners);
    QCOMPARE(saved.ok, targetIsTheLinkOwners);
    QCOMPARE(readFile(target), targetIsTheLinkOwners ? QByteArray("written") : before);
    QVERIFY(QFileInfo(folder.path).isSymLink());
    if (!targetIsTheLinkOwners) {
        // getpwuid may hand out the same buffer each time, so every name is turned into a QString
        // before the next lookup.
        const QString refusal = QStringLiteral("is a symbolic link of %1 that leads to a file of %2")
                                    .arg(QString::fromLocal8Bit(::getpwuid(me)->pw_name),
                                         QString::fromLocal8Bit(::getpwuid(me == 0 ? Nobody : 0)->pw_name));
        QVERIFY2(read.errorString.contains(refusal), qPrintable(read.errorString));
        QVERIFY2(saved.errorString.contains(refusal), qPrintable(saved.errorString));
    }
}

// What stands at the lock's name when the save begins. The first four are lock files that nobody
// holds but that the saver may not open in full; in the last, the process that held the lock is
// gone.
enum class StaleLock { OtherUsers, OtherUsersPrivate, OwnReadOnly, OwnClosed, HolderKilled };
Q_DECLARE_METATYPE(StaleLock)

void tst_PosixFiles::lockOfAnotherUserOrADeadHolderDoesNotJam_data()
{
    QTest::addColumn<StaleLock>("holder");
    QTest::newRow("stale-lock-file-of-another-user") << StaleLock::OtherUsers;
    QTest::newRow("lock-file-only-another-user-may-open") << StaleLock::OtherUsersPrivate;
    // The same for a user who cannot give a file away: modes that shut them out.
    QTest::newRow("lock-file-the-user-may-not-write") << StaleLock::OwnReadOnly;
    // Mode 0 shuts out the file's owner too, where 0444 in the row before still lets them read.
    QTest::newRow("lock-file-the-user-may-not-open") << StaleLock::OwnClosed;
    QTest::newRow("holder-killed") << StaleLock::HolderKilled;
}

void tst_PosixFiles::lockOfAnotherUserOrADeadHolderDoesNotJam()
{
    QFETCH(StaleLock, holder);

    SharedFolder folder;
    const QString lock = folder.path + ".lock";
    const bool othersLock = holder == StaleLock::OtherUsers || holder == StaleLock::OtherUsersPrivate;
    if (othersLock) {
        SKIP_UNLESS_ROOT();
        // In a folder with the sticky bit, nobody may remove it.
        QCOMPARE(::chmod(encoded(folder.dir.path()).constData(), 01777), 0);
        QVERIFY(writeFile(lock, ""));
        // With 0644 nobody can open the lock file for reading only, with 0600 not at all.
        QCOMPARE(::chmod(encoded(lock).constData(), holder == StaleLock::OtherUsers ? 0644 : 0600), 0);
        QCOMPARE(::chown(encoded(lock).constData(), 0, 0), 0);
        // The file itself has to be nobody's: under the sticky bit, a user who owns neither file
        // nor folder may not rename over it.
        QCOMPARE(::chown(encoded(folder.path).constData(), Nobody, Nobody), 0);
    } else if (holder == StaleLock::OwnReadOnly || holder == StaleLock::OwnClosed) {
        // Modes do not stop root, so these two rows would check nothing there.
        if (::geteuid() == 0)
            QSKIP("root may open any file: the rows of another user's lock file stand for this one");
        QVERIFY(writeFile(lock, ""));
        QCOMPARE(::chmod(encoded(lock).constData(), holder == StaleLock::OwnReadOnly ? 0444 : 0), 0);
    } else {
        const pid_t child = fork();
        if (child == 0) {
            // The lock file appears here, one step before the lock is taken.
            const int fd = ::open(encoded(lock).constData(), O_RDWR | O_CREAT, 0644);
            ::flock(fd, LOCK_EX);
            ::pause();
            // Leaves without unwinding. A child that went back into the test would run on as a
            // second copy of it and remove the folder the parent still uses.
            _exit(0);
        }
        QTRY_VERIFY(QFileInfo::exists(lock));
        // The file can be seen before the child has its lock, so the wait gives it time to take
        // it. After the kill the file remains but the kernel has dropped the lock, which is the
        // state to be tested.
        QTest::qWait(100);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }

    const auto save = [&] { return bool(underLock(folder.path, [&] { return saveFile(folder.path, "new"); })); };
    QElapsedTimer timer;
    timer.start();
    QVERIFY(othersLock ? runAsUser(Nobody, save) : save());
    // Getting through is not enough: a save that sat out a long wait for a lock that nobody holds
    // fails here.
    QVERIFY(timer.elapsed() < 5000);
    QCOMPARE(readFile(folder.path), QByteArray("new"));
}

namespace {

// Empty both for a file without a list and for one that cannot be asked. The buffer of 256 leaves
// ample room for the 44 bytes of the lists set here.
QByteArray accessList(const QString &path)
{
    char value[256];
    const ssize_t size = ::getxattr(encoded(path).constData(), "system.posix_acl_access", value, sizeof value);
    return size < 0 ? QByteArray() : QByteArray(value, size);
}

// Another process that holds a lock as hold() takes it, until ended.
class LockHolder
{
public:
    // Forks, runs hold() in the child and blocks until a byte arrives through the pipe, so the
    // lock is taken by the time the constructor returns. For that, hold() has to take its lock and
    // then call held(). It must take the lock itself, in the child, because record locks are not
    // passed on by a fork.
    explicit LockHolder(const std::function<void(int ready)> &hold)
    {
        int ready[2];
        m_ok = ::pipe(ready) == 0;
        m_child = ::fork();
        if (m_child == 0) {
            hold(ready[1]);
            ::_exit(0);
        }
        char byte = 0;
        m_ok = m_ok && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        ::close(ready[1]);
    }
    // Ends the child and waits until it is gone, so the lock is free when the block around the
    // holder closes. Tests rely on this when they check lockIsFree() right after it.
    ~LockHolder()
    {
        ::kill(m_child, SIGKILL);
        ::waitpid(m_child, nullptr, 0);
    }
    // To be checked before the save under test, which would otherwise meet a free lock.
    bool holds() const { return m_ok; }
    pid_t pid() const { return m_child; }
    // In the child: says the lock is held, and waits to be ended.
    static void held(int ready)
    {
        // The write comes after the lock is taken and lets the parent go on; the pause then keeps
        // the process, and with it the lock, alive.
        [[maybe_unused]] const ssize_t n = ::write(ready, "x", 1);
        ::pause();
    }

private:
    pid_t m_child = -1;
    bool m_ok = false;
};

// Runs a save in a child process that the seam ends at step, as a kill would.
void killedSave(const QString &path, const QByteArray &bytes, const OldText &old, Step step, bool inPlace)
{
    // The child has its own copy of the memory, so the faults armed in it never reach the parent,
    // which later looks at the folder with none set.
    const pid_t child = ::fork();
    if (child == 0) {
        if (inPlace)
            FileFaults::failAt(Step::Attributes);
        FileFaults::crashAt(step);
        [[maybe_unused]] const FileResult result = saveFile(path, bytes, old);
        ::_exit(0);
    }
    // Waits for the child to be gone before the caller looks at the files. How it ended is not
    // passed on; the caller judges by what is left.
    int status = 0;
    ::waitpid(child, &status, 0);
}

} // namespace

void tst_PosixFiles::copiesCarryTheFilesAccessList_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<bool>("listCopied");

    QTest::newRow("renamed") << false << true;
    QTest::newRow("written-in-place") << true << true;
    // A copy that cannot have the list is its owner's alone.
    QTest::newRow("list-not-copied") << false << false;
    // Without the list, mode 0640 would let the whole group read, including a member whom the list
    // shuts out. That is why these rows expect 0600 below.
    QTest::newRow("list-not-copied-in-place") << true << false;
}

// A file of passwords that its access list keeps from the user nobody, in
// nobody's group: no copy a save makes lets nobody read it.
void tst_PosixFiles::copiesCarryTheFilesAccessList()
{
    QFETCH(bool, inPlace);
    QFETCH(bool, listCopied);

    SharedFolder folder;
    QCOMPARE(::chmod(encoded(folder.path).constData(), 0640), 0);
    const QByteArray nobodyShutOut = accessListLettingNobody(0);
    if (::setxattr(encoded(folder.path).constData(), "system.posix_acl_access", nobodyShutOut.constData(),
                   size_t(nobodyShutOut.size()), 0)
        != 0)
        QSKIP("this file system holds no access lists");
    // Read back from the file, so the comparisons below are between lists as the kernel returns
    // them.
    const QByteArray list = accessList(folder.path);
    if (inPlace)
        FileFaults::failAt(Step::Attributes);
    // Fails the copying of attributes to the extra copies. The file itself still has to keep its
    // list, which is checked in every row.
    if (!listCopied)
        FileFaults::failAt(Step::CopyAttributes);
    QVERIFY(saveFile(folder.path, "new", OldText{"old", folder.backup}));
    QCOMPARE(accessList(folder.path), list);
    QCOMPARE(readFile(folder.backup), QByteArray("old"));
    QCOMPARE(accessList(folder.backup), listCopied ? list : QByteArray());
    // 0640 is the list seen through the mode, with the mask r as the group digit.
    QCOMPARE(modeOf(folder.backup), listCopied ? 0640 : 0600);

    // The copies an in-place save leaves when it fails are as closed.
    FileFaults::clear();
    // The second save starts from cleared faults and needs its own set: write in place, break off,
    // and fail to put the old text back, so that both copies stay.
    FileFaults::failAt(Step::Attributes);
    FileFaults::failAt(Step::InPlaceWrite);
    FileFaults::failAt(Step::PutBack);
    if (!listCopied)
        FileFaults::failAt(Step::CopyAttributes);
    QVERIFY(!saveFile(folder.path, "newer"));
    const QStringList leftovers = interruptedSaveFiles(folder.path);
    QCOMPARE(leftovers.size(), 2);
    for (const QString &leftover : leftovers) {
        QCOMPARE(accessList(leftover), listCopied ? list : QByteArray());
        QCOMPARE(modeOf(leftover), listCopied ? 0640 : 0600);
    }
}

void tst_PosixFiles::failedLookStopsTheSave()
{
    SharedFolder folder;
    QVERIFY(writeFile(folder.backup, "previous"));
    const ino_t inode = statOf(folder.path).st_ino;
    // Without a look at the file the save knows neither owner nor mode nor links, so it has to
    // stop before anything is made or replaced.
    FileFaults::failAt(Step::Look);
    const FileResult result = saveFile(folder.path, "new", OldText{"old", folder.backup});
    QVERIFY(!result.ok);
    // "Input/output error" is the system's text for EIO, the error that the armed step reports
    // here.
    QVERIFY2(result.errorString.endsWith("was not changed: Input/output error"), qPrintable(result.errorString));
    QCOMPARE(statOf(folder.path).st_ino, inode);
    QCOMPARE(readFile(folder.path), QByteArray("old"));
    QCOMPARE(readFile(folder.backup), QByteArray("previous"));
    QCOMPARE(folder.files(), QStringList({"galvor.cfg", "galvor.cfg.bak"}));
}

void tst_PosixFiles::unlistableAttributesAreKeptInPlace()
{
    SharedFolder folder;
    if (::setxattr(encoded(folder.path).constData(), "user.origin", "bot", 3, 0) != 0)
        QSKIP("this file system holds no user attributes");
    const ino_t inode = statOf(folder.path).st_ino;
    // If the attributes cannot be listed, the save cannot tell what a new file would lack. Writing
    // into the old one keeps them unseen, which the unchanged inode below shows.
    FileFaults::failAt(Step::ListAttributes);
    QVERIFY(saveFile(folder.path, "new"));
    QCOMPARE(readFile(folder.path), QByteArray("new"));
    QCOMPARE(statOf(folder.path).st_ino, inode);
    char value[8] = {};
    QCOMPARE(::getxattr(encoded(folder.path).constData(), "user.origin", value, sizeof value), ssize_t(3));
    QCOMPARE(folder.files(), QStringList{"galvor.cfg"});
}

void tst_PosixFiles::killedSaveLeavesATrueNotice_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<Step>("step");

    QTest::newRow("renamed-while-writing-the-new-copy") << false << Step::Write;
    QTest::newRow("renamed-while-copying-the-old-text") << false << Step::BackupSync;
    QTest::newRow("renamed-at-the-rename") << false << Step::Rename;
    // At this point the file already has its new text and the backup not yet its own, so the old
    // text exists in a leftover copy alone.
    QTest::newRow("renamed-before-the-backup") << false << Step::BackupRename;
    QTest::newRow("in-place-while-copying-the-old-text") << true << Step::BackupSync;
    QTest::newRow("in-place-naming-the-copies") << true << Step::MarkComplete;
    // The one row in which the file itself may be left half written.
    QTest::newRow("in-place-halfway-through-the-file") << true << Step::InPlaceWrite;
    QTest::newRow("in-place-removing-the-copies") << true << Step::RemoveCopies;
    QTest::newRow("in-place-before-the-backup") << true << Step::BackupRename;
}

// Whatever step a save is killed at, the file is whole or the notice says
// it may not be, and every copy the notice calls whole is.
void tst_PosixFiles::killedSaveLeavesATrueNotice()
{
    QFETCH(bool, inPlace);
    QFETCH(Step, step);

    SharedFolder folder;
    // Both texts are 14 + 4096 = 4110 bytes long, so a file torn between them has the right size
    // and shows itself by its contents alone.
    const QByteArray old = "the old text, " + QByteArray(4096, 'o');
    const QByteArray saved = "the new text, " + QByteArray(4096, 'n');
    QVERIFY(writeFile(folder.path, old));
    killedSave(folder.path, saved, OldText{old, folder.backup}, step, inPlace);

    const QByteArray now = readFile(folder.path);
    const QString notice = interruptedSaveNotice(folder.path);
    const bool mayBeTorn = notice.contains("may therefore be incomplete");
    // A file that is neither text in full is allowed only if the notice admits it.
    QVERIFY2(mayBeTorn || now == old || now == saved, qPrintable(notice));
    // The warning is also checked the other way: given at any step but the write in place, it
    // would be a false alarm.
    QCOMPARE(mayBeTorn, step == Step::InPlaceWrite);
    const QStringList leftovers = interruptedSaveFiles(folder.path);
    // Leftovers without a notice would go unseen, and a notice without leftovers would send the
    // user looking for nothing.
    QCOMPARE(notice.isEmpty(), leftovers.isEmpty());
    // Each copy is named, and what the notice says of it is so: only a copy
    // that holds what the file or its backup holds is called deletable.
    const QStringList sentences = notice.split(". ");
    for (const QString &leftover : leftovers) {
        const QString name = QFileInfo(leftover).fileName();
        // Puts together the sentences that name this copy. The split above is at a full stop with
        // a space, so the dots within file names do not cut them.
        const QString said = sentences.filter(name).join(". ");
        QVERIFY2(!said.isEmpty(), qPrintable(name + ": " + notice));
        if (said.contains(name + " holds the whole text that was being saved"))
            QCOMPARE(readFile(leftover), saved);
        if (said.contains(name + " the whole text from before") || said.contains(name + " holds the whole text galvor.cfg had")
            || said.contains(name + " holds the text galvor.cfg had"))
            QCOMPARE(readFile(leftover), old);
        // This is the wording that lets a user delete the copy, so its bytes must be found in the
        // file or in its backup.
        if (said.contains("only what galvor.cfg or its backup holds"))
            QVERIFY2(readFile(leftover) == now || readFile(leftover) == readFile(folder.backup), qPrintable(said));
    }
}

// The copies of a save in place that completed are told of by the save and
// by every look after it, the old one as the old text, passwords included.
void tst_PosixFiles::completedSaveTellsOfItsCopies()
{
    SharedFolder folder;
    FileFaults::failAt(Step::Attributes);
    // The new text is in the file and just the clearing up fails, so the save counts as done and
    // has to report the copies in its notice.
    FileFaults::failAt(Step::RemoveCopies);
    const FileResult result = saveFile(folder.path, "new");
    QVERIFY(result.ok);
    const QStringList leftovers = interruptedSaveFiles(folder.path);
    QCOMPARE(leftovers.size(), 2);
    // value(0) gives an empty string if no name matches, so a missing copy fails the checks below
    // and does not crash the test.
    const QString oldCopy = leftovers.filter(".old-").value(0);
    const QString newCopy = leftovers.filter(".new-").value(0);
    QCOMPARE(readFile(oldCopy), QByteArray("old"));
    QVERIFY2(result.notice.contains(QFileInfo(newCopy).fileName() + " could not be removed (Input/output error); delete it"),
             qPrintable(result.notice));
    QVERIFY2(result.notice.contains(QFileInfo(oldCopy).fileName() + ", which holds its text from before, passwords included"),
             qPrintable(result.notice));
    // Worked out afresh from what is in the folder, as a later start of the program would see it,
    // and not from the result of the save.
    const QString later = interruptedSaveNotice(folder.path);
    QVERIFY2(later.contains(QFileInfo(oldCopy).fileName()
                            + " holds the text galvor.cfg had before a save that completed, "
                              "passwords included"),
             qPrintable(later));
    QVERIFY2(later.contains(QFileInfo(newCopy).fileName() + " holds only what galvor.cfg or its backup holds: delete it"),
             qPrintable(later));
}

void tst_PosixFiles::lockHolderIsNamed()
{
    SharedFolder folder;
    FileResult result;
    // Copied out of the holder, which is gone by the time the message is checked.
    pid_t holder = 0;
    bool worked = false;
    {
        const LockHolder other([&](int ready) {
            // The child takes the lock through underLock() itself, so it is held just as a real
            // save holds it. The work inside it does not return before the child is killed.
            [[maybe_unused]] const FileResult held = underLock(folder.path, [&] {
                LockHolder::held(ready);
                return FileResult::success();
            });
        });
        QVERIFY(other.holds());
        holder = other.pid();
        // Set in the parent after the fork, so the wait for the busy lock ends after 300 ms and
        // the child is not affected.
        FileFaults::setLockPatience(std::chrono::milliseconds(300));
        result = underLock(folder.path, [&] {
            // Must not be reached: underLock() has to refuse without running the work when it does
            // not get the lock.
            worked = true;
            return FileResult::success();
        });
    }
    QVERIFY(!result.ok);
    QVERIFY(!worked);
    const QString user = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    const QString named
        = QStringLiteral("%1's tst_posixfiles (process %2) is saving it; try again in a moment").arg(user).arg(holder);
    QVERIFY2(result.errorString.contains(named), qPrintable(result.errorString));
    QVERIFY(lockIsFree(folder.path));
}

void tst_PosixFiles::recordLockAsWineTakesItIsWaitedFor_data()
{
    QTest::addColumn<short>("lockType");
    QTest::newRow("saving") << short(F_WRLCK);
    // A read lock blocks a save as well, so the save's own claim on the lock file has to be one
    // that conflicts with shared locks.
    QTest::newRow("reading") << short(F_RDLCK);
}

// Wine turns the Windows package's LockFileEx on the lock file into a POSIX
// record lock: a save here waits for it, whether that program writes or
// only reads.
void tst_PosixFiles::recordLockAsWineTakesItIsWaitedFor()
{
    QFETCH(short, lockType);
    SharedFolder folder;
    FileResult result;
    {
        const LockHolder wine([&](int ready) {
            const int fd = ::open(encoded(folder.path + ".lock").constData(), O_RDWR | O_CREAT, 0644);
            struct flock range = {};
            range.l_type = lockType;
            range.l_whence = SEEK_SET;
            // Locks the first byte alone, as the start stays 0 from the zeroed struct. The save
            // has to notice a lock on that byte and not just one on the whole file.
            range.l_len = 1;
            ::fcntl(fd, F_SETLKW, &range);
            LockHolder::held(ready);
        });
        QVERIFY(wine.holds());
        FileFaults::setLockPatience(std::chrono::milliseconds(300));
        result = underLock(folder.path, [] { return FileResult::success(); });
    }
    QVERIFY(!result.ok);
    QVERIFY2(result.errorString.contains("is saving it; try again in a moment"), qPrintable(result.errorString));
    QVERIFY(lockIsFree(folder.path));
}

void tst_PosixFiles::immutableFileIsNamed()
{
    SKIP_UNLESS_ROOT();
    SharedFolder folder;
    // Opened before the mark is set and kept open, so the mark can be taken off through the same
    // descriptor. Reading is enough for this ioctl.
    const int fd = ::open(encoded(folder.path).constData(), O_RDONLY);
    int flags = FS_IMMUTABLE_FL;
    const bool marked = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    // Closed before QSKIP, which returns from the test.
    if (!marked) {
        ::close(fd);
        QSKIP("this file system marks no file immutable");
    }
    const FileResult result = saveFile(folder.path, "new");
    // The mark comes off before the checks, since a failed one returns at once and an immutable
    // file would keep the temporary folder from being removed.
    flags = 0;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    QVERIFY(!result.ok);
    QVERIFY2(result.errorString.contains("it is marked immutable (chattr +i)"), qPrintable(result.errorString));
}

void tst_PosixFiles::unreadableFileSaysWhatToDo()
{
    SharedFolder folder;
    // Mode 0 keeps out the file's owner as well, so an ordinary user meets the refusal on a file
    // of their own.
    QCOMPARE(::chmod(encoded(folder.path).constData(), 0), 0);
    const auto read = [&] {
        const FileContents contents = readFileBytes(folder.path);
        return contents.status == FileContents::Status::Unreadable
            && contents.errorString.endsWith(
                ": Permission denied; give yourself read access to it, or run the program as its owner.");
    };
    // Root reads it anyway: the user nobody is who meets the message.
    QVERIFY(::geteuid() == 0 ? runAsUser(Nobody, read) : read());
}

// The kinds of lock that a user with mere read access can take: a shared record lock, or an
// exclusive flock, for which a descriptor open for reading is enough.
enum class Jam { ReadRecordLock, FlockOnLockFile, FlockOnFolder };
Q_DECLARE_METATYPE(Jam)

void tst_PosixFiles::outsidersCannotJamASave_data()
{
    QTest::addColumn<Jam>("jam");
    QTest::newRow("read-lock-on-a-lock-file-others-may-read") << Jam::ReadRecordLock;
    QTest::newRow("flock-on-a-lock-file-others-may-read") << Jam::FlockOnLockFile;
    QTest::newRow("flock-on-the-folder") << Jam::FlockOnFolder;
}

// A user who may not change the file (here nobody, outside its owner and
// group) holds every lock they can take: the save goes on at once.
void tst_PosixFiles::outsidersCannotJamASave()
{
    QFETCH(Jam, jam);
    SKIP_UNLESS_ROOT();
    SharedFolder folder;
    // Others may now read the folder but make nothing in it, so the outsider is left with locking
    // what they can open.
    QCOMPARE(::chmod(encoded(folder.dir.path()).constData(), 0755), 0);
    QCOMPARE(::chmod(encoded(folder.path).constData(), 0644), 0);
    // A lock file as an older save left it, readable by everyone.
    const QString lock = folder.path + ".lock";
    QVERIFY(writeFile(lock, ""));
    QCOMPARE(::chmod(encoded(lock).constData(), 0644), 0);
    // Given to a third user, neither root who saves nor the user nobody who holds the locks.
    QCOMPARE(::chown(encoded(lock).constData(), Nobody + 1, Nobody + 1), 0);

    FileResult result;
    {
        const LockHolder outsider([&](int ready) {
            // The order matters: after setuid the process has no right left to change its groups.
            // Without setgroups it would keep root's extra groups and might not be an outsider at
            // all.
            if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)
                ::_exit(2);
            const int fd = ::open(encoded(jam == Jam::FlockOnFolder ? folder.dir.path() : lock).constData(), O_RDONLY);
            // A length of 0 means up to the end of the file, however long it grows, and the
            // process id has to stay 0 for the F_OFD commands.
            struct flock whole = {};
            whole.l_type = F_RDLCK;
            whole.l_whence = SEEK_SET;
            if (fd < 0 || (jam == Jam::ReadRecordLock ? ::fcntl(fd, F_OFD_SETLK, &whole) : ::flock(fd, LOCK_EX)) != 0)
                ::_exit(3);
            LockHolder::held(ready);
        });
        QVERIFY(outsider.holds());
        // The patience is longer than the 1500 ms allowed below, so a save that waits for the
        // outsider's lock until it gives up takes at least 2000 ms and fails the check.
        FileFaults::setLockPatience(std::chrono::milliseconds(2000));
        QElapsedTimer timer;
        timer.start();
        // changeFile() takes the lock, reads the file and saves what the function returns, so the
        // whole path is tested against the outsider's lock.
        result = changeFile(folder.path, [](const FileContents &, QString *) { return QByteArray("new"); });
        QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
    }
    QVERIFY2(result.ok, qPrintable(result.errorString));
    QCOMPARE(readFile(folder.path), QByteArray("new"));
}

// The lock file is made for the file's owner and group alone, with the
// file's group; an own lock file others may open is closed to them.
void tst_PosixFiles::lockFileIsTheGroupsAlone()
{
    SharedFolder folder;
    const QString lock = folder.path + ".lock";
    const auto change = [&](const QByteArray &text) {
        return changeFile(folder.path, [text](const FileContents &, QString *) { return text; }).ok;
    };
    // Root's new files would have group 0, the same as the file's, and the comparison below would
    // prove nothing. With the group users the two can differ.
    if (::geteuid() == 0)
        QCOMPARE(::chown(encoded(folder.path).constData(), 0, Users), 0);
    QVERIFY(change("new"));
    // Under a umask of 022 a file made with 0660 comes out as 0640, so the exact mode also shows
    // that the umask had no say.
    QCOMPARE(modeOf(lock), 0660);
    QCOMPARE(statOf(lock).st_gid, statOf(folder.path).st_gid);

    // Opens the existing lock file to everyone; the next change has to close it again and not just
    // use it.
    QCOMPARE(::chmod(encoded(lock).constData(), 0666), 0);
    QVERIFY(change("newer"));
    QCOMPARE(modeOf(lock), 0660);
}

enum class Refusal { ReadOnly, FolderClosed, ImmutableFile, ImmutableFolder, HardLinkOfAnother, LinkOfAnother };
Q_DECLARE_METATYPE(Refusal)

void tst_PosixFiles::dryRunRefusesAsTheSaveDoes_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QString>("words");
    QTest::newRow("read-only-file") << Refusal::ReadOnly << "it is read-only (mode 0444)";
    QTest::newRow("folder-without-new-files") << Refusal::FolderClosed << "does not allow new files";
    QTest::newRow("immutable-file") << Refusal::ImmutableFile << "it is marked immutable (chattr +i)";
    QTest::newRow("immutable-folder") << Refusal::ImmutableFolder
                                      << "is marked immutable (chattr +i), which keeps even root "
                                         "from changing it; remove the mark with \"chattr -i\"";
    QTest::newRow("hard-link-of-another-user") << Refusal::HardLinkOfAnother
                                               << "it has 2 names (hard links) and belongs to nobody, not to you or to the "
                                                  "owner of its folder";
    QTest::newRow("link-of-another-user") << Refusal::LinkOfAnother << "the program follows another user's link only";
}

// A dry run refuses what the save refuses, in the same words, and creates
// nothing: the folder and the file stay as they are.
void tst_PosixFiles::dryRunRefusesAsTheSaveDoes()
{
    QFETCH(Refusal, refusal);
    QFETCH(QString, words);
    QTemporaryDir dir;
    // A folder within the temporary one, so its mode and marks can be changed while there is still
    // a place outside it for the second name of the hard link.
    const QString folder = dir.path() + "/bot";
    QVERIFY(QDir().mkdir(folder));
    QString path = folder + "/galvor.cfg";
    QVERIFY(writeFile(path, "old"));
    const bool root = ::geteuid() == 0;
    // Sets the flags of a file or folder to exactly those given, so the same function takes a mark
    // off with 0. It tells whether the file system went along.
    const auto mark = [](const QString &at, int flags) {
        const int fd = ::open(encoded(at).constData(), O_RDONLY);
        const bool marked = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return marked;
    };
    switch (refusal) {
    case Refusal::ReadOnly:
        QCOMPARE(::chmod(encoded(path).constData(), 0444), 0);
        break;
    case Refusal::FolderClosed:
        if (root)
            QSKIP("root may make files in any folder");
        QCOMPARE(::chmod(encoded(folder).constData(), 0555), 0);
        break;
    case Refusal::ImmutableFile:
    case Refusal::ImmutableFolder:
        SKIP_UNLESS_ROOT();
        if (!mark(refusal == Refusal::ImmutableFile ? path : folder, FS_IMMUTABLE_FL))
            QSKIP("this file system marks nothing immutable");
        break;
    case Refusal::HardLinkOfAnother:
        SKIP_UNLESS_ROOT();
        // The second name lies outside the folder. The file then goes to nobody while the folder
        // stays root's, so its owner is neither the saver nor the folder's owner, as the refusal
        // says.
        QCOMPARE(::link(encoded(path).constData(), encoded(dir.filePath("nobodys-own")).constData()), 0);
        QCOMPARE(::chown(encoded(path).constData(), Nobody, Nobody), 0);
        break;
    case Refusal::LinkOfAnother:
        SKIP_UNLESS_ROOT();
        QCOMPARE(::symlink(encoded(path).constData(), encoded(folder + "/linked.cfg").constData()), 0);
        QCOMPARE(::lchown(encoded(folder + "/linked.cfg").constData(), Nobody, Nobody), 0);
        // From here on the file is addressed through nobody's link, which is why its text is read
        // by its real name at the end.
        path = folder + "/linked.cfg";
        break;
    }
    // Noted after the setup and before the dry run, so a difference can come from the dry run
    // alone.
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    const struct stat folderBefore = statOf(folder);
    const auto change = [&](bool dryRun) {
        return changeFile(path, [](const FileContents &, QString *) { return QByteArray("new"); }, {Backup::Kept, dryRun});
    };
    // The dry run goes first: the real attempt may leave a lock file, which would hide what the
    // dry run had made.
    const FileResult dry = change(true);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), files);
    // A file made and removed again leaves the list as it was but changes the folder's time.
    QCOMPARE(statOf(folder).st_mtim.tv_nsec, folderBefore.st_mtim.tv_nsec);
    const FileResult saved = change(false);
    // Marks and mode are put back before the checks, since a failed check returns and the
    // temporary folder could then not be removed.
    mark(path, 0);
    mark(folder, 0);
    ::chmod(encoded(folder).constData(), 0755);
    QVERIFY(!saved.ok);
    QVERIFY2(saved.errorString.contains(words), qPrintable(saved.errorString));
    QVERIFY(!dry.ok);
    // Comparing the two messages as a whole keeps the dry run from drifting away from the save in
    // its wording.
    QCOMPARE(dry.errorString, saved.errorString);
    QCOMPARE(readFile(folder + "/galvor.cfg"), QByteArray("old"));
}

// Saved through a link from another folder, a file is locked and backed up
// where it is, so that saves through either name exclude each other.
void tst_PosixFiles::lockAndBackupAreThoseOfTheFileALinkLeadsTo()
{
    QTemporaryDir bot;
    QTemporaryDir elsewhere;
    const QString file = bot.filePath("galvor.cfg");
    const QString link = elsewhere.filePath("galvor.cfg");
    QVERIFY(writeFile(file, "old"));
    QCOMPARE(::symlink(encoded(file).constData(), encoded(link).constData()), 0);
    QVERIFY(changeFile(link, [](const FileContents &, QString *) { return QByteArray("new"); }, {Backup::Kept}));
    QCOMPARE(readFile(file), QByteArray("new"));
    QCOMPARE(readFile(bot.filePath("galvor.cfg.bak")), QByteArray("old"));
    // Neither backup nor lock file may appear beside the link, where a save by the file's own name
    // would not look for them.
    QVERIFY(!QFileInfo::exists(elsewhere.filePath("galvor.cfg.bak")));
    QVERIFY(!QFileInfo::exists(elsewhere.filePath("galvor.cfg.lock")));

    FileResult result;
    {
        const LockHolder other([&](int ready) {
            // Locked by the file's own name while the save below comes through the link, so the
            // two meet only if both names lead to the same lock.
            [[maybe_unused]] const FileResult held = underLock(file, [&] {
                LockHolder::held(ready);
                return FileResult::success();
            });
        });
        QVERIFY(other.holds());
        // Looked at through the link, the lock is the file's.
        QVERIFY2(lockHolder(link).endsWith(QStringLiteral("(process %1)").arg(other.pid())), qPrintable(lockHolder(link)));
        FileFaults::setLockPatience(std::chrono::milliseconds(300));
        result = changeFile(link, [](const FileContents &, QString *) { return QByteArray("newer"); });
    }
    QVERIFY(!result.ok);
    QVERIFY2(result.errorString.contains("is saving it"), qPrintable(result.errorString));
    QCOMPARE(readFile(file), QByteArray("new"));
    // So are the copies a stopped save leaves.
    QVERIFY(writeFile(bot.filePath("galvor.cfg.tmp-abcdef"), "half"));
    // The copy is made by hand beside the file. The look goes through the link and has to give the
    // path in the file's folder.
    QCOMPARE(interruptedSaveFiles(link), QStringList{bot.filePath("galvor.cfg.tmp-abcdef")});
    QVERIFY2(interruptedSaveNotice(link).contains("galvor.cfg.tmp-abcdef"), qPrintable(interruptedSaveNotice(link)));
}

// The old text that could not become the backup is named by the save and by
// every look after it as the text from before, never as a copy to delete.
void tst_PosixFiles::backupNotRenamedIsToldAsTheOldText()
{
    SharedFolder folder;
    // The file is replaced before this step, so the save succeeds and the failure shows in the
    // notice.
    FileFaults::failAt(Step::BackupRename);
    const FileResult result = saveFile(folder.path, "new", OldText{"old", folder.backup});
    QVERIFY(result.ok);
    const QStringList leftovers = interruptedSaveFiles(folder.path);
    // One copy is left: the new text became the file by the rename, so what remains is the old
    // text that did not get the backup's name.
    QCOMPARE(leftovers.size(), 1);
    const QString name = QFileInfo(leftovers[0]).fileName();
    QCOMPARE(readFile(leftovers[0]), QByteArray("old"));
    QVERIFY2(result.notice.contains("its old text is in " + leftovers[0]), qPrintable(result.notice));
    const QString later = interruptedSaveNotice(folder.path);
    QVERIFY2(later.contains(name + " holds the whole text galvor.cfg had before a save, passwords included"), qPrintable(later));
    QVERIFY2(!later.contains(name + " holds only what"), qPrintable(later));
}

// A new file takes its folder's default access list; the saved file keeps
// the file's own (here none), so nobody gains access by a save.
void tst_PosixFiles::foldersDefaultAccessListStaysOut()
{
    SharedFolder folder;
    const QByteArray list = accessListLettingNobody(4);
    // A default list acts on files made in the folder from now on. The file already exists and
    // stays without a list, but any working copy of the save takes one over.
    if (::setxattr(encoded(folder.dir.path()).constData(), "system.posix_acl_default", list.constData(), size_t(list.size()), 0)
        != 0)
        QSKIP("this file system holds no access lists");
    QVERIFY(accessList(folder.path).isEmpty());
    const int mode = modeOf(folder.path);
    QVERIFY(saveFile(folder.path, "new"));
    QCOMPARE(readFile(folder.path), QByteArray("new"));
    // If the replacement had kept the inherited list, the user nobody could now read the file by
    // name.
    QVERIFY(accessList(folder.path).isEmpty());
    QCOMPARE(modeOf(folder.path), mode);
}

// Runs the tests with a QCoreApplication, so no display is needed. Q_OBJECT in a source file also
// needs the generated moc file, included after the class is defined.
QTEST_GUILESS_MAIN(tst_PosixFiles)
#include "tst_posixfiles.moc"
