#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// The outcome of a file operation; errorString names the file and the reason.
// A save that succeeded but could not keep everything of the file says what
// in notice.
struct FileResult {
    bool ok = true;
    QString errorString;
    QString notice;

    explicit operator bool() const { return ok; }
    static FileResult success() { return {}; }
    static FileResult failure(const QString &message) { return {false, message, {}}; }
};

struct FileContents {
    enum class Status { Loaded, Missing, Unreadable };

    Status status = Status::Missing;
    QByteArray bytes;
    QString errorString; // set when Unreadable
};

// What a change does to a file: the file before, and its bytes after;
// nullopt when the change leaves it as it is. A dry run tells this and
// writes nothing.
struct FileChange {
    FileContents before;
    std::optional<QByteArray> after;
};

// The bot's files are a few KiB; anything this large is not one of them.
inline constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

// Reads the whole file. A file that does not exist (or a symbolic link to
// one) is Missing, not an error. Only regular files up to MaxFileSize are
// read: a folder, FIFO, socket or device is Unreadable without being opened
// for reading, and so is a path that cannot be resolved, with the system's
// reason. A symbolic link is followed only when it belongs to the user or to
// the owner of its folder: another user's link in a shared folder could
// point anywhere.
FileContents readFileBytes(const QString &path);

// What a file holds, as its saver read it under the lock, and where the
// save keeps that text as a backup (nowhere when backupPath is empty).
struct OldText {
    QByteArray bytes;
    QString backupPath;
};

// Replaces the file with bytes, or leaves it as it was, and syncs its
// folder. The file keeps its mode, owner, group, links and extended
// attributes (its access list and attributes on Windows): when replacing it
// by a new file would lose any of them, it is written in place, once its old
// text and the new one are both safe on disk in files beside it, which a
// crash leaves for interruptedSaveNotice() to tell of. A symbolic link
// stays and its target is rewritten, when the link may be followed. A
// read-only file is refused. With a backup path, the old text replaces the
// file there once the new file is in place; the backup, like every copy a
// save makes, has no wider access than the file, and a link or another
// user's file at its name is replaced, never written through.
[[nodiscard]] FileResult saveFile(const QString &path, const QByteArray &bytes, const std::optional<OldText> &old = std::nullopt);

// Files beside path that a save left behind when it was interrupted.
QStringList interruptedSaveFiles(const QString &path);
// What they hold and what to do with them; empty when there are none, or
// when they are only what a save that completed could not remove.
QString interruptedSaveNotice(const QString &path);

// Who holds the lock for path now, as far as the system tells ("alice's
// gvconfig (process 1234)"); empty when nobody does, or it does not tell.
QString lockHolder(const QString &path);

// How a lock is held: by a change, which creates the lock file when there
// is none, or by a look (a dry run, a look for leftovers), which creates
// nothing and shares the lock with other looks.
enum class LockUse { Change, Look };

// Runs work while holding the system's lock for path, so that two copies of
// the program, or this program and its Windows package under Wine, never
// read, change and write the same file at once. On Linux that is a lock on
// path + ".lock", made without access for others and with the file's group,
// which Wine's record lock on the same file also meets; a lock held by a
// process whose user may not change the file is not waited for, so nobody
// outside the file's owner and group can jam a save. On Windows it is the
// lock on that file. The lock goes with the process that holds it; one held
// for more than 10 seconds makes the change fail, naming its holder where
// the system tells.
[[nodiscard]] FileResult underLock(const QString &path, const std::function<FileResult()> &work, LockUse use = LockUse::Change);

// A change of a file's text: given the file as it is (Loaded or Missing),
// its new bytes, nullopt to leave it as it is, or a problem that stops the
// change.
using FileEdit = std::function<std::optional<QByteArray>(const FileContents &before, QString *problem)>;

// Whether a change keeps the text it replaces in NAME.bak beside the file
// it writes (where a link leads).
enum class Backup { None, Kept };

struct ChangeOptions {
    Backup backup = Backup::None;
    // Everything but the write: the same refusals, nothing created.
    bool dryRun = false;
    // Only a file that does not exist yet is made; one that does is refused.
    bool onlyNew = false;
};

// The one way the program changes a file: the path resolved once (links as
// readFileBytes() follows them), the lock of the file that will be written
// taken, the file read, the edit applied, and the result saved, or, in a
// dry run, checked as the save would check it. A file that cannot be read
// stops the change. change, when given, receives the file before and its
// bytes after.
[[nodiscard]] FileResult changeFile(const QString &path, const FileEdit &edit, ChangeOptions options = {},
                                    FileChange *change = nullptr);

// Messages that name the file once: "Could not read …: reason", and
// "… was not changed: reason" (or "was not created" for a file that does not
// exist yet).
QString readFailure(const QString &path, const QString &reason);
QString saveFailure(const QString &path, const QString &reason);

// Lets tests make a step of a save fail, to see that each failure is
// handled. Only a build with tests has it (GV_FAULT_SEAM): in the program
// that is shipped every step simply runs.
namespace FileFaults {

enum class Step {
    Look,
    ListAttributes,
    Write,
    Sync,
    Owner,
    Attributes,
    Mode,
    Rename,
    FolderSync,
    CopyAccess,
    CopyAttributes,
    BackupSync,
    MarkComplete,
    BackupRename,
    InPlaceWrite,
    PutBack,
    RemoveCopies,
};

#ifdef GV_FAULT_SEAM
// The step fails each time it is reached, until clear().
void failAt(Step step);
// The process ends at once when it reaches the step, as if it were killed.
void crashAt(Step step);
// How long a save waits for the lock (10 seconds unless set).
void setLockPatience(std::chrono::milliseconds patience);
std::chrono::milliseconds lockPatience();
// On POSIX systems, the user whose links the file code takes for its own
// (the user running it unless set), so that a test run by any user can
// meet a link of "another" user.
void setActingUser(std::optional<unsigned> user);
std::optional<unsigned> actingUser();
void clear();
// Every step reached since clear(), in order.
QList<Step> reached();
// Called by the file code at each step: true when the step is to fail.
bool fails(Step step);
#else
inline constexpr bool fails(Step)
{
    return false;
}
inline constexpr std::chrono::milliseconds lockPatience()
{
    return std::chrono::seconds(10);
}
inline constexpr std::optional<unsigned> actingUser()
{
    return std::nullopt;
}
#endif

} // namespace FileFaults
