#include "fileio.h"
#include "fileio_p.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

using Step = FileFaults::Step;
using namespace FileIo;

namespace {

QString systemError(int error = errno)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Whether a test makes this step fail; errno then says so.
bool failing(Step step)
{
    if (!FileFaults::fails(step))
        return false;
    errno = EIO;
    return true;
}

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

Descriptor openFolderOf(const QString &filePath)
{
    return Descriptor(::open(encoded(QFileInfo(filePath).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// A renamed file survives a power loss only once its folder is on disk too.
bool syncFolder(const QString &filePath)
{
    const Descriptor folder = openFolderOf(filePath);
    return !failing(Step::FolderSync) && folder.isValid() && ::fsync(folder.get()) == 0;
}

// A copy of a file beside it, made under a working name that claims
// nothing of what it holds, and removed unless kept.
class Copy
{
public:
    Copy(const QString &folder, const QString &name)
        : m_path(encoded(copyName(QDir(folder).filePath(name), CopyKind::Working, QStringLiteral("XXXXXX"))))
    {
        m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);
    }
    ~Copy()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_fd >= 0 && !m_kept)
            ::unlink(m_path.constData());
    }
    Copy(const Copy &) = delete;
    Copy &operator=(const Copy &) = delete;

    bool isValid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    QString path() const { return QFile::decodeName(m_path); }
    QString suffix() const { return path().right(6); }

    // Gives the copy, once whole and on disk, the name that says what it
    // holds: path's copy of kind with suffix.
    bool markComplete(const QString &path, CopyKind kind, const QString &suffix)
    {
        const QByteArray name = encoded(copyName(path, kind, suffix));
        if (failing(Step::MarkComplete)
            || ::renameat2(AT_FDCWD, m_path.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) != 0)
            return false;
        m_path = name;
        return true;
    }
    bool renameTo(const QString &path)
    {
        if (::rename(m_path.constData(), encoded(path).constData()) != 0)
            return false;
        m_kept = true;
        return true;
    }
    bool remove()
    {
        m_kept = true;
        return !failing(Step::RemoveCopies) && ::unlink(m_path.constData()) == 0;
    }
    void keep() { m_kept = true; }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_kept = false;
};

bool writeBytes(int fd, QByteArrayView bytes, qint64 from)
{
    for (qint64 done = from; done < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// A write that fails stops halfway, as one on a full disk does.
bool writeAt(int fd, QByteArrayView bytes, Step step)
{
    const qint64 half = bytes.size() / 2;
    if (!writeBytes(fd, bytes.first(half), 0))
        return false;
    if (failing(step))
        return false;
    return writeBytes(fd, bytes, half) && ::ftruncate(fd, off_t(bytes.size())) == 0;
}

bool writeSynced(int fd, QByteArrayView bytes, Step sync = Step::Sync)
{
    return writeAt(fd, bytes, Step::Write) && !failing(sync) && ::fsync(fd) == 0;
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

QString userName(uid_t uid)
{
    const struct passwd *user = ::getpwuid(uid);
    return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(uid);
}

// Looks at path without following a link: false, with errno, when that
// fails for another reason than that nothing is there.
bool look(const QByteArray &path, struct stat *st, bool *exists)
{
    *exists = !failing(Step::Look) && ::lstat(path.constData(), st) == 0;
    return *exists || errno == ENOENT;
}

// Where path leads. A symbolic link is followed only when following it
// gives nobody more than they could do themselves: it is the user's own, or
// the file it leads to belongs to the link's owner (the rule web servers call
// "symbolic links if owner match"). A dangling link is followed only when
// it is the user's own, since following it creates a file.
struct Resolved {
    QString path;
    QString refusal;
};

Resolved resolve(const QString &path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link;
        bool exists = false;
        if (!look(encoded(current), &link, &exists))
            return {{}, systemError()};
        if (!exists || !S_ISLNK(link.st_mode))
            return {current, {}};
        struct stat target;
        const bool leads = ::stat(encoded(current).constData(), &target) == 0;
        if (!leads && errno != ENOENT)
            return {{}, systemError()};
        const bool own = link.st_uid == FileFaults::actingUser().value_or(::geteuid());
        if (!own && (!leads || target.st_uid != link.st_uid)) {
            const QString leadsTo = leads ? QStringLiteral("a file of %1").arg(userName(target.st_uid))
                                          : QStringLiteral("no file yet, which saving would create");
            return {{},
                    QStringLiteral("%1 is a symbolic link of %2 that leads to %3; the program follows another "
                                   "user's link only to a file of that user")
                        .arg(native(current), userName(link.st_uid), leadsTo)};
        }
        QByteArray linked(PATH_MAX, '\0');
        const ssize_t length = ::readlink(encoded(current).constData(), linked.data(), size_t(linked.size()));
        if (length < 0)
            return {{}, systemError()};
        linked.truncate(length);
        current = QDir::cleanPath(QDir(QFileInfo(current).absolutePath()).absoluteFilePath(QFile::decodeName(linked)));
    }
    return {{}, systemError(ELOOP)};
}

// The whole of an open file, within MaxFileSize.
bool readAll(int fd, QByteArray *bytes, bool *tooBig)
{
    qsizetype done = 0;
    for (;;) {
        if (done == bytes->size()) {
            // The file grew since it was measured; read on, within the limit.
            if (done > MaxFileSize) {
                *tooBig = true;
                return false;
            }
            bytes->resize(done + 4096);
        }
        const ssize_t n = ::pread(fd, bytes->data() + done, size_t(bytes->size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += n;
    }
    bytes->truncate(done);
    return true;
}

// Why a file cannot be made at path, in the user's words.
QString creationProblem(const QString &path, int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return diskFull();
    case EACCES:
    case EPERM:
        return noNewFiles(QFileInfo(path).absolutePath());
    default:
        return systemError(error);
    }
}

// Why the existing file at target cannot be written, with the remedy;
// empty when it can. A file without any write permission is read-only for
// root too, who could write it all the same.
QString writeProblem(const QString &target, const struct stat &st)
{
    if ((st.st_mode & 0222) == 0) {
        return QStringLiteral("it is read-only (mode %1); allow writing it with \"chmod u+w\" first, or leave it as it is")
            .arg(QString::number(st.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')));
    }
    const Descriptor file(::open(encoded(target).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    int flags = 0;
    if (file.isValid() && ::ioctl(file.get(), FS_IOC_GETFLAGS, &flags) == 0) {
        if (flags & FS_IMMUTABLE_FL)
            return QStringLiteral("it is marked immutable (chattr +i), which keeps even root from changing it; remove "
                                  "the mark with \"chattr -i\" first");
        if (flags & FS_APPEND_FL)
            return QStringLiteral("it is marked append-only (chattr +a), so it can only grow; remove the mark with "
                                  "\"chattr -a\" first");
    }
    if (::access(encoded(target).constData(), W_OK) != 0)
        return errno == EROFS ? systemError()
                              : QStringLiteral("you may not change it; give yourself write permission on it first");
    return {};
}

// The names of the extended attributes of the file open as fd; false when
// they cannot be listed. A file system without them has none.
bool attributeNames(int fd, QList<QByteArray> *list)
{
    list->clear();
    if (failing(Step::ListAttributes))
        return false;
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;
    QByteArray names(size, '\0');
    size = ::flistxattr(fd, names.data(), size_t(names.size()));
    if (size < 0)
        return false;
    names.truncate(size);
    *list = names.split('\0');
    list->removeAll(QByteArray());
    return true;
}

// Gives the file open as to exactly the extended attributes (access lists
// among them) of the file open as from; false when that cannot be done.
bool copyAttributes(int from, int to, Step step)
{
    QList<QByteArray> wanted;
    QList<QByteArray> inherited;
    if (!attributeNames(from, &wanted) || !attributeNames(to, &inherited))
        return false;
    // A folder's default access list reaches new files in it.
    for (const QByteArray &name : inherited) {
        if (!wanted.contains(name) && ::fremovexattr(to, name.constData()) != 0 && errno != ENODATA)
            return false;
    }
    for (const QByteArray &name : wanted) {
        const ssize_t size = ::fgetxattr(from, name.constData(), nullptr, 0);
        QByteArray value(qMax<ssize_t>(size, 0), '\0');
        const ssize_t got = size > 0 ? ::fgetxattr(from, name.constData(), value.data(), size_t(value.size())) : size;
        if (got < 0 || ::fsetxattr(to, name.constData(), value.constData(), size_t(got), 0) != 0)
            return false;
    }
    return !failing(step);
}

// Sets the owner and group of the file open as to to those of old, as far
// as the user may: true when both are old's.
bool takeOwnerOf(const struct stat &old, int to, Step step)
{
    if (::geteuid() == 0)
        return !failing(step) && ::fchown(to, old.st_uid, old.st_gid) == 0;
    return old.st_uid == ::geteuid() && !failing(step) && ::fchown(to, uid_t(-1), old.st_gid) == 0;
}

// Gives a copy of the file open as from (stat old) its owner, group, mode
// and access lists; where it cannot have all of them, the copy is its
// owner's alone, so that it never gives anyone access the file does not.
bool giveAccessOf(const struct stat &old, int from, int to)
{
    if (takeOwnerOf(old, to, Step::CopyAccess) && ::fchmod(to, old.st_mode & 0777) == 0
        && copyAttributes(from, to, Step::CopyAttributes)) {
        return true;
    }
    ::fremovexattr(to, "system.posix_acl_access");
    return ::fchmod(to, old.st_mode & 0700) == 0;
}

// Gives the new file open as to everything of the file open as from (stat
// old): its owner and group, its extended attributes and its mode. Owner
// first: a change of owner clears the setuid and setgid bits. False when a
// rename would lose any of them.
bool replacementKeepsEverything(const struct stat &old, int from, int to)
{
    return old.st_nlink == 1 && takeOwnerOf(old, to, Step::Owner) && copyAttributes(from, to, Step::Attributes)
        && !failing(Step::Mode) && ::fchmod(to, old.st_mode & 07777) == 0;
}

// Puts the old text of a file into a copy in folder, with no wider access
// than the file; why it could not, or empty.
QString copyOldText(const QString &path, const QString &folder, const struct stat &old, int file, const QByteArray &bytes,
                    std::optional<Copy> *copy)
{
    copy->emplace(folder, QFileInfo(path).fileName());
    if (!(*copy)->isValid())
        return creationProblem((*copy)->path(), errno);
    if (!writeSynced((*copy)->fd(), bytes, Step::BackupSync) || !giveAccessOf(old, file, (*copy)->fd()))
        return systemError();
    return {};
}

struct Target {
    QString path;    // where a link leads, or the file itself
    struct stat old; // the file as it is
    int file;        // open for reading, to copy its attributes from
    QByteArray oldBytes;
};

// Writes bytes into the file itself, so that it keeps its inode: its
// owner, group, links and attributes. Its old text and the new one are both
// whole on disk beside it, under the names that say so, before its first
// byte is touched.
FileResult writeInPlace(const QString &path, const Target &target, const QByteArray &bytes, Copy &newCopy,
                        const std::optional<OldText> &old)
{
    const Descriptor file(::open(encoded(target.path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat now;
    if (!file.isValid() || ::fstat(file.get(), &now) != 0)
        return failed(path, systemError());
    if (now.st_ino != target.old.st_ino || now.st_dev != target.old.st_dev)
        return failed(path, QStringLiteral("it was replaced while it was being saved; try again"));

    // Beside the file, under the name the user knows it by.
    const QString copies = QDir(QFileInfo(target.path).absolutePath()).filePath(QFileInfo(path).fileName());
    std::optional<Copy> oldCopy;
    if (const QString problem
        = copyOldText(path, QFileInfo(copies).absolutePath(), target.old, target.file, target.oldBytes, &oldCopy);
        !problem.isEmpty()) {
        return failed(path, problem);
    }
    const QString suffix = oldCopy->suffix();
    if (!giveAccessOf(target.old, target.file, newCopy.fd()) || !oldCopy->markComplete(copies, CopyKind::Old, suffix)
        || !newCopy.markComplete(copies, CopyKind::New, suffix) || !syncFolder(copies)) {
        return failed(path, systemError());
    }

    if (!writeAt(file.get(), bytes, Step::InPlaceWrite) || ::fsync(file.get()) != 0) {
        const QString reason = systemError();
        if (writeAt(file.get(), target.oldBytes, Step::PutBack) && ::fsync(file.get()) == 0) {
            newCopy.remove();
            oldCopy->remove();
            return failed(path, reason + QStringLiteral("; its old text was put back"));
        }
        const QString second = systemError();
        newCopy.keep();
        oldCopy->keep();
        return FileResult::failure(QStringLiteral("%1 may be damaged: writing it failed (%2), and so did putting its "
                                                  "old text back (%3). Its old text is in %4, the text that was "
                                                  "being saved in %5.")
                                       .arg(native(path), reason, second, native(oldCopy->path()), native(newCopy.path())));
    }

    FileResult result;
    if (!newCopy.remove())
        result.notice = notRemoved(path, {newCopy.path()}, systemError());
    else if (old && !old->backupPath.isEmpty() && (failing(Step::BackupRename) || !oldCopy->renameTo(old->backupPath)))
        result.notice = oldTextElsewhere(path, oldCopy->path(), old->backupPath, systemError());
    else if ((!old || old->backupPath.isEmpty()) && !oldCopy->remove())
        result.notice = notRemoved(path, {oldCopy->path()}, systemError());
    oldCopy->keep();
    syncFolder(copies);
    // Written by another than its owner, a file loses its setuid and setgid bits.
    struct stat after;
    if (::fstat(file.get(), &after) == 0 && (after.st_mode & 07777) != (target.old.st_mode & 07777)
        && ::fchmod(file.get(), target.old.st_mode & 07777) != 0) {
        result.notice
            = QStringLiteral("%1 was saved, but its mode changed from %2 to %3, which only its owner can set back.")
                  .arg(native(path), QString::number(target.old.st_mode & 07777, 8), QString::number(after.st_mode & 07777, 8));
    }
    return result;
}

// Puts the new file in the place of the old one, the old text becoming the
// backup once the new file is there.
FileResult replaceByRename(const QString &path, const std::optional<Target> &target, const QString &targetPath, Copy &newCopy,
                           const std::optional<OldText> &old)
{
    if (!target) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(newCopy.fd(), 0666 & ~mask) != 0)
            return failed(path, systemError());
    }
    const bool keepsBackup = target && old && !old->backupPath.isEmpty();
    std::optional<Copy> oldCopy;
    if (keepsBackup) {
        if (const QString problem
            = copyOldText(path, QFileInfo(old->backupPath).absolutePath(), target->old, target->file, target->oldBytes, &oldCopy);
            !problem.isEmpty()) {
            return failed(path, backupNotWritten(old->backupPath, problem));
        }
    }
    if (failing(Step::Rename) || !newCopy.renameTo(targetPath))
        return failed(path, systemError());

    FileResult result;
    if (!syncFolder(targetPath))
        result.notice
            = QStringLiteral("%1 was saved, but its folder could not be synced (%2): a power loss now could undo the save.")
                  .arg(native(path), systemError());
    if (oldCopy) {
        oldCopy->keep();
        if (failing(Step::BackupRename) || !oldCopy->renameTo(old->backupPath)) {
            result.notice = oldTextElsewhere(path, oldCopy->path(), old->backupPath, systemError());
        } else if (QFileInfo(old->backupPath).absolutePath() != QFileInfo(targetPath).absolutePath()) {
            syncFolder(old->backupPath);
        }
    }
    return result;
}

} // namespace

FileContents readFileBytes(const QString &path)
{
    const Resolved resolved = resolve(path);
    if (!resolved.refusal.isEmpty())
        return unreadable(path, resolved.refusal);
    // Non-blocking, so that a FIFO at the path cannot hang the program.
    const Descriptor file(::open(encoded(resolved.path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isValid()) {
        if (errno == ENOENT)
            return {};
        if (errno == EACCES)
            return unreadable(
                path, systemError() + QStringLiteral("; give yourself read access to it, or run the program as its owner"));
        return unreadable(path, systemError());
    }
    struct stat st;
    if (::fstat(file.get(), &st) != 0)
        return unreadable(path, systemError());
    if (!S_ISREG(st.st_mode))
        return unreadable(path, notAFile(kindOf(st.st_mode)));
    if (st.st_size > MaxFileSize)
        return unreadable(path, tooLarge());

    FileContents contents{FileContents::Status::Loaded, QByteArray(qsizetype(st.st_size), Qt::Uninitialized), {}};
    bool tooBig = false;
    if (!readAll(file.get(), &contents.bytes, &tooBig))
        return unreadable(path, tooBig ? tooLarge() : systemError());
    return contents;
}

FileResult saveFile(const QString &path, const QByteArray &bytes, const std::optional<OldText> &old)
{
    const Resolved resolved = resolve(path);
    if (!resolved.refusal.isEmpty())
        return failed(path, resolved.refusal);
    const QString targetPath = resolved.path;
    struct stat st;
    bool exists = false;
    if (!look(encoded(targetPath), &st, &exists))
        return failed(path, systemError());
    if (exists && !S_ISREG(st.st_mode))
        return failed(path, notAFile(kindOf(st.st_mode)));
    if (exists) {
        if (const QString problem = writeProblem(targetPath, st); !problem.isEmpty())
            return failed(path, problem);
    }
    struct stat standing;
    if (old && !old->backupPath.isEmpty() && ::lstat(encoded(old->backupPath).constData(), &standing) == 0
        && S_ISDIR(standing.st_mode)) {
        return failed(path, backupNotWritten(old->backupPath, QStringLiteral("it is a folder")));
    }

    Copy newCopy(QFileInfo(targetPath).absolutePath(), QFileInfo(path).fileName());
    if (!newCopy.isValid())
        return failed(path, creationProblem(targetPath, errno));
    if (!writeSynced(newCopy.fd(), bytes))
        return failed(path, errno == ENOSPC || errno == EDQUOT ? creationProblem(targetPath, errno) : systemError());
    if (!exists)
        return replaceByRename(path, std::nullopt, targetPath, newCopy, old);

    const Descriptor file(::open(encoded(targetPath).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isValid())
        return failed(path, systemError());
    Target target{targetPath, st, file.get(), old ? old->bytes : QByteArray()};
    if (!old) {
        target.oldBytes = QByteArray(qsizetype(st.st_size), Qt::Uninitialized);
        bool tooBig = false;
        if (!readAll(file.get(), &target.oldBytes, &tooBig))
            return failed(path, tooBig ? tooLarge() : systemError());
    }
    if (!replacementKeepsEverything(st, file.get(), newCopy.fd()))
        return writeInPlace(path, target, bytes, newCopy, old);
    return replaceByRename(path, target, targetPath, newCopy, old);
}

namespace {

// Who holds a lock on the file (dev, inode), as far as /proc/locks tells:
// "gvconfig (process 1234)", or empty.
QString lockHolder(const struct stat &locked)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return {};
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(locked.st_dev), minor(locked.st_dev),
                  static_cast<unsigned long long>(locked.st_ino));
    const QByteArray file(device);
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; open file
        // description locks have no process.
        if (fields.size() < 6 || fields[5] != file || fields[4].toLongLong() <= 0)
            continue;
        QFile command(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(fields[4])));
        const QString name = command.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(command.readAll().trimmed()) : QString();
        if (name == QLatin1StringView("wineserver"))
            return QStringLiteral("a Windows program under Wine");
        return name.isEmpty() ? QStringLiteral("process %1").arg(QString::fromLatin1(fields[4]))
                              : QStringLiteral("%1 (process %2)").arg(name, QString::fromLatin1(fields[4]));
    }
    return {};
}

QString lockTimeout(const struct stat &locked)
{
    const QString holder = lockHolder(locked);
    return QStringLiteral("%1 is saving it; try again in a moment")
        .arg(holder.isEmpty() ? QStringLiteral("another program") : holder);
}

// Waits for lock(), which tries once, until the deadline.
template<typename Lock>
bool waitFor(const QDeadlineTimer &deadline, Lock lock, bool *timedOut)
{
    *timedOut = false;
    for (;;) {
        if (lock())
            return true;
        if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES && errno != EINTR)
            return false;
        if (deadline.hasExpired()) {
            *timedOut = true;
            return false;
        }
        QThread::msleep(20);
    }
}

} // namespace

FileResult underLock(const QString &path, const std::function<FileResult()> &work)
{
    // A save of the bot's small files takes milliseconds; waiting longer
    // means the other program is stuck, and the user should hear of it.
    const QDeadlineTimer deadline(FileFaults::lockPatience());
    bool timedOut = false;

    const Descriptor folder = openFolderOf(path);
    struct stat folderStat;
    if (!folder.isValid() || ::fstat(folder.get(), &folderStat) != 0) {
        return failed(path,
                      QStringLiteral("its folder %1 cannot be opened (%2), which locking it for the save needs")
                          .arg(native(QFileInfo(path).absolutePath()), systemError()));
    }
    if (!waitFor(
            deadline, [&] { return ::flock(folder.get(), LOCK_EX | LOCK_NB) == 0; }, &timedOut))
        return failed(path, timedOut ? lockTimeout(folderStat) : systemError());

    // The Windows package under Wine locks the lock file, which Wine turns
    // into a record lock: the same lock here keeps the two apart. A lock
    // file that cannot be used (a FIFO, a link, a folder, another user's
    // file) stands in nobody's way: the folder's lock is what counts here.
    const QByteArray lockName = encoded(path + QStringLiteral(".lock"));
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool writable = true;
    int fd = ::open(lockName.constData(), O_RDWR | O_CREAT | flags, 0666);
    if (fd < 0) {
        writable = false;
        fd = ::open(lockName.constData(), O_RDONLY | flags);
    }
    const Descriptor lockFile(fd);
    struct stat lockStat;
    if (lockFile.isValid() && ::fstat(lockFile.get(), &lockStat) == 0 && S_ISREG(lockStat.st_mode)) {
        struct flock whole = {};
        whole.l_type = writable ? F_WRLCK : F_RDLCK;
        whole.l_whence = SEEK_SET;
        if (!waitFor(
                deadline, [&] { return ::fcntl(lockFile.get(), F_OFD_SETLK, &whole) == 0; }, &timedOut)
            && timedOut)
            return failed(path, lockTimeout(lockStat));
    }
    return work();
}
