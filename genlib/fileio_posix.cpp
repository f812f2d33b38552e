#include "fileio.h"
#include "fileio_p.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// A file beside another under a name of its own, removed unless kept.
class Temporary
{
public:
    // folder/name.kind-XXXXXX, the names interruptedSaveFiles() looks for.
    Temporary(const QString &folder, const QString &name, const char *kind)
        : m_path(encoded(QDir(folder).filePath(name + QLatin1Char('.') + QLatin1StringView(kind) + QStringLiteral("-XXXXXX"))))
    {
        m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);
    }
    ~Temporary()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_fd >= 0 && !m_kept)
            ::unlink(m_path.constData());
    }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    bool isValid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    QString path() const { return QFile::decodeName(m_path); }
    QByteArray encodedPath() const { return m_path; }
    void keep() { m_kept = true; }
    void remove()
    {
        ::unlink(m_path.constData());
        m_kept = true;
    }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_kept = false;
};

bool writeAt(int fd, QByteArrayView bytes, Step step)
{
    // A failing write stops halfway, as one on a full disk does.
    const bool fails = failing(step);
    if (fails)
        bytes.truncate(bytes.size() / 2);
    qint64 done = 0;
    while (done < bytes.size()) {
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
    if (fails) {
        errno = EIO;
        return false;
    }
    return ::ftruncate(fd, off_t(bytes.size())) == 0;
}

bool writeSynced(int fd, QByteArrayView bytes, Step sync = Step::Sync)
{
    return writeAt(fd, bytes, Step::Write) && !failing(sync) && ::fsync(fd) == 0;
}

// A renamed file survives a power loss only once its folder is on disk too.
bool syncFolder(const QString &filePath)
{
    const Descriptor folder(::open(encoded(QFileInfo(filePath).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return !failing(Step::FolderSync) && folder.isValid() && ::fsync(folder.get()) == 0;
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

// Where path leads. A symbolic link is followed only when it belongs to the
// user or to the owner of the folder it stands in, as the kernel's
// protected-symlinks rule has it for shared folders.
struct Resolved {
    QString path;
    QString refusal;
};

Resolved resolve(const QString &path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link;
        if (::lstat(encoded(current).constData(), &link) != 0 || !S_ISLNK(link.st_mode))
            return {current, {}};
        const QString folder = QFileInfo(current).absolutePath();
        struct stat folderStat;
        const bool trusted = link.st_uid == ::geteuid()
            || (::stat(encoded(folder).constData(), &folderStat) == 0 && link.st_uid == folderStat.st_uid);
        if (!trusted) {
            return {{}, QStringLiteral("%1 is a symbolic link of %2, who is neither you nor the owner of its folder; "
                                       "the program does not follow such a link")
                            .arg(native(current), userName(link.st_uid))};
        }
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(encoded(current).constData(), target.data(), size_t(target.size()));
        if (length < 0)
            return {{}, systemError()};
        target.truncate(length);
        current = QDir::cleanPath(QDir(folder).absoluteFilePath(QFile::decodeName(target)));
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
        return QStringLiteral("the disk is full");
    case EACCES:
    case EPERM:
        return QStringLiteral("the folder %1 does not allow new files, which a safe save needs")
            .arg(native(QFileInfo(path).absolutePath()));
    default:
        return systemError(error);
    }
}

// Gives a file holding the text of old the mode, owner and group of old,
// and never wider access: without old's group it has no group access, and
// without old's owner only its own.
bool giveAccessOf(const struct stat &old, int fd)
{
    mode_t mode = old.st_mode & 0777;
    if (::geteuid() == 0) {
        if (failing(Step::CopyAccess) || ::fchown(fd, old.st_uid, old.st_gid) != 0)
            mode &= ~mode_t(S_IRWXG | S_IRWXO);
    } else if (failing(Step::CopyAccess) || ::fchown(fd, uid_t(-1), old.st_gid) != 0) {
        mode &= ~mode_t(S_IRWXG);
    }
    return ::fchmod(fd, mode) == 0;
}

QList<QByteArray> attributeNames(int fd)
{
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size <= 0)
        return {};
    QByteArray names(size, '\0');
    const ssize_t got = ::flistxattr(fd, names.data(), size_t(names.size()));
    if (got <= 0)
        return {};
    names.truncate(got);
    QList<QByteArray> list = names.split('\0');
    list.removeAll(QByteArray());
    return list;
}

// Gives the file open as to every extended attribute (access lists among
// them) of the file open as from; false when one cannot be set.
bool copyAttributes(int from, int to)
{
    for (const QByteArray &name : attributeNames(from)) {
        const ssize_t size = ::fgetxattr(from, name.constData(), nullptr, 0);
        QByteArray value(qMax<ssize_t>(size, 0), '\0');
        const ssize_t got = size > 0 ? ::fgetxattr(from, name.constData(), value.data(), size_t(value.size())) : size;
        if (got < 0 || ::fsetxattr(to, name.constData(), value.constData(), size_t(got), 0) != 0)
            return false;
    }
    return !failing(Step::Attributes);
}

// Whether the new file open as to now has everything of the file at target
// (stat old): its owner and group, its extended attributes and its mode.
// Owner first: a change of owner clears the setuid and setgid bits.
bool takesOverEverything(const QString &target, const struct stat &old, int to)
{
    if (old.st_nlink > 1)
        return false;
    if (::geteuid() == 0) {
        if (failing(Step::Owner) || ::fchown(to, old.st_uid, old.st_gid) != 0)
            return false;
    } else if (old.st_uid != ::geteuid() || failing(Step::Owner) || ::fchown(to, uid_t(-1), old.st_gid) != 0) {
        return false;
    }
    const Descriptor from(::open(encoded(target).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    return from.isValid() && copyAttributes(from.get(), to) && !failing(Step::Mode)
        && ::fchmod(to, old.st_mode & 07777) == 0;
}

// The copy of a file's old text that a save keeps until the new text is in
// place: beside the backup when there is one, which it then becomes.
QString oldCopyFolder(const QString &target, const std::optional<Backup> &backup)
{
    return QFileInfo(backup ? backup->path : target).absolutePath();
}

// Writes bytes into the file at target itself, so that it keeps its inode:
// its owner, group, links and attributes. The old text and the new one are
// both complete on disk beside it before its first byte is touched.
FileResult writeInPlace(const QString &path, const QString &target, const struct stat &old, const QByteArray &bytes,
                        Temporary &newCopy, const std::optional<Backup> &backup)
{
    const Descriptor file(::open(encoded(target).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat now;
    if (!file.isValid() || ::fstat(file.get(), &now) != 0)
        return failed(path, systemError());
    if (now.st_ino != old.st_ino || now.st_dev != old.st_dev)
        return failed(path, QStringLiteral("it was replaced while it was being saved; try again"));

    QByteArray oldBytes = backup ? backup->bytes : QByteArray(qsizetype(now.st_size), Qt::Uninitialized);
    bool tooBig = false;
    if (!backup && !readAll(file.get(), &oldBytes, &tooBig))
        return failed(path, tooBig ? tooLarge() : systemError());

    const QString name = QFileInfo(path).fileName();
    Temporary oldCopy(oldCopyFolder(target, backup), name, "old");
    if (!oldCopy.isValid())
        return failed(path, creationProblem(oldCopy.path(), errno));
    if (!writeSynced(oldCopy.fd(), oldBytes, Step::BackupSync) || !giveAccessOf(old, oldCopy.fd()) || !giveAccessOf(old, newCopy.fd())
        || !syncFolder(oldCopy.path()) || !syncFolder(newCopy.path())) {
        return failed(path, systemError());
    }

    if (writeAt(file.get(), bytes, Step::InPlaceWrite) && ::fsync(file.get()) == 0) {
        FileResult result;
        newCopy.remove();
        if (!backup) {
            oldCopy.remove();
        } else if (failing(Step::BackupRename) || ::rename(oldCopy.encodedPath().constData(), encoded(backup->path).constData()) != 0) {
            oldCopy.keep();
            result.notice = QStringLiteral("%1 was saved, but its old text is in %2, not in %3: %4")
                                .arg(native(path), native(oldCopy.path()), QFileInfo(backup->path).fileName(), systemError());
        } else {
            oldCopy.keep();
        }
        syncFolder(oldCopy.path());
        // Written by another than its owner, a file loses its setuid and setgid bits.
        struct stat after;
        if (::fstat(file.get(), &after) == 0 && (after.st_mode & 07777) != (old.st_mode & 07777)
            && ::fchmod(file.get(), old.st_mode & 07777) != 0) {
            result.notice = QStringLiteral("%1 was saved, but its mode changed from %2 to %3, which only its owner can set back.")
                                .arg(native(path), QString::number(old.st_mode & 07777, 8), QString::number(after.st_mode & 07777, 8));
        }
        return result;
    }

    const QString reason = systemError();
    if (writeAt(file.get(), oldBytes, Step::PutBack) && ::fsync(file.get()) == 0) {
        newCopy.remove();
        oldCopy.remove();
        return failed(path, reason + QStringLiteral("; its old text was put back"));
    }
    const QString second = systemError();
    newCopy.keep();
    oldCopy.keep();
    return FileResult::failure(QStringLiteral("%1 may be damaged: writing it failed (%2), and so did putting its old "
                                              "text back (%3). Its old text is in %4, the text that was being saved in %5.")
                                   .arg(native(path), reason, second, native(oldCopy.path()), native(newCopy.path())));
}

QString lockProblem(const QString &lockPath, int error)
{
    switch (error) {
    case ELOOP:
        return QStringLiteral("its lock file %1 is a symbolic link, which the program does not follow; remove it").arg(native(lockPath));
    case EISDIR:
        return QStringLiteral("its lock file %1 is a folder; remove it").arg(native(lockPath));
    case ENOSPC:
    case EDQUOT:
    case EACCES:
    case EPERM:
        return creationProblem(lockPath, error);
    default:
        return QStringLiteral("its lock file %1 cannot be opened: %2").arg(native(lockPath), systemError(error));
    }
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
        return unreadable(path, systemError());
    }
    struct stat st;
    if (::fstat(file.get(), &st) != 0)
        return unreadable(path, systemError());
    if (!S_ISREG(st.st_mode))
        return unreadable(path, QStringLiteral("it is %1, not a file of settings").arg(kindOf(st.st_mode)));
    if (st.st_size > MaxFileSize)
        return unreadable(path, tooLarge());

    FileContents contents{FileContents::Status::Loaded, QByteArray(qsizetype(st.st_size), Qt::Uninitialized), {}};
    bool tooBig = false;
    if (!readAll(file.get(), &contents.bytes, &tooBig))
        return unreadable(path, tooBig ? tooLarge() : systemError());
    return contents;
}

FileResult saveFile(const QString &path, const QByteArray &bytes, const std::optional<Backup> &backup)
{
    const Resolved resolved = resolve(path);
    if (!resolved.refusal.isEmpty())
        return failed(path, resolved.refusal);
    const QString target = resolved.path;
    struct stat old;
    const bool exists = ::lstat(encoded(target).constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return failed(path, QStringLiteral("it is %1, not a file of settings").arg(kindOf(old.st_mode)));
    if (exists && ::access(encoded(target).constData(), W_OK) != 0) {
        return failed(path, errno == EROFS ? systemError()
                                           : QStringLiteral("you may not change it; give yourself write permission on it first"));
    }

    struct stat standing;
    if (backup && ::lstat(encoded(backup->path).constData(), &standing) == 0 && S_ISDIR(standing.st_mode)) {
        return failed(path, QStringLiteral("its backup %1 could not be written: it is a folder")
                                .arg(QFileInfo(backup->path).fileName()));
    }

    const QFileInfo targetInfo(target);
    Temporary newCopy(targetInfo.absolutePath(), QFileInfo(path).fileName(), "new");
    if (!newCopy.isValid())
        return failed(path, creationProblem(target, errno));
    if (!writeSynced(newCopy.fd(), bytes))
        return failed(path, errno == ENOSPC || errno == EDQUOT ? creationProblem(target, errno) : systemError());

    if (exists && !takesOverEverything(target, old, newCopy.fd()))
        return writeInPlace(path, target, old, bytes, newCopy, backup);
    if (!exists) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(newCopy.fd(), 0666 & ~mask) != 0)
            return failed(path, systemError());
    }

    // The old text is safe on disk before the file is replaced, and becomes
    // the backup only once the new file is in place.
    std::optional<Temporary> oldCopy;
    if (backup && exists) {
        oldCopy.emplace(oldCopyFolder(target, backup), QFileInfo(path).fileName(), "old");
        if (!oldCopy->isValid())
            return failed(path, creationProblem(oldCopy->path(), errno));
        if (!writeSynced(oldCopy->fd(), backup->bytes, Step::BackupSync) || !giveAccessOf(old, oldCopy->fd()))
            return failed(path, QStringLiteral("its backup %1 could not be written: %2")
                                    .arg(QFileInfo(backup->path).fileName(), systemError()));
    }
    if (failing(Step::Rename) || ::rename(newCopy.encodedPath().constData(), encoded(target).constData()) != 0)
        return failed(path, systemError());
    newCopy.keep();

    FileResult result;
    if (!syncFolder(target))
        result.notice = QStringLiteral("%1 was saved, but its folder could not be synced (%2): a power loss now could undo the save.")
                            .arg(native(path), systemError());
    if (oldCopy) {
        oldCopy->keep();
        if (failing(Step::BackupRename) || ::rename(oldCopy->encodedPath().constData(), encoded(backup->path).constData()) != 0) {
            result.notice = QStringLiteral("%1 was saved, but its old text is in %2, not in %3: %4")
                                .arg(native(path), native(oldCopy->path()), QFileInfo(backup->path).fileName(), systemError());
        } else {
            syncFolder(backup->path);
        }
    }
    return result;
}

namespace {

// Opens the lock file at name without following a link or blocking on a
// FIFO. Another user's lock file can still be locked through a descriptor
// that only reads it.
int openLockFile(const QByteArray &name, int *error)
{
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | flags, 0666);
    if (fd < 0) {
        *error = errno;
        fd = ::open(name.constData(), O_RDONLY | flags);
        if (fd < 0 && errno != ENOENT)
            *error = errno;
    }
    return fd;
}

bool isSameFile(const struct stat &a, const struct stat &b)
{
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

} // namespace

FileResult underLock(const QString &path, const std::function<FileResult()> &work)
{
    const QString lockPath = path + QStringLiteral(".lock");
    const QByteArray name = encoded(lockPath);
    // A save of the bot's small files takes milliseconds; waiting longer
    // means the other copy is stuck, and the user should hear of it.
    const QDeadlineTimer deadline(std::chrono::seconds(10));
    for (;;) {
        int error = 0;
        const Descriptor lock(openLockFile(name, &error));
        struct stat locked;
        if (!lock.isValid())
            return failed(path, lockProblem(lockPath, error));
        if (::fstat(lock.get(), &locked) != 0)
            return failed(path, lockProblem(lockPath, errno));
        if (!S_ISREG(locked.st_mode))
            return failed(path, QStringLiteral("its lock file %1 is %2; remove it").arg(native(lockPath), kindOf(locked.st_mode)));

        while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return failed(path, lockProblem(lockPath, errno));
            if (deadline.hasExpired())
                return failed(path, QStringLiteral("another copy of the program is saving it; try again in a moment"));
            QThread::msleep(20);
        }
        // The lock counts only for the file still at its name: the copy that
        // held it last removed it on its way out.
        struct stat named;
        if (::lstat(name.constData(), &named) != 0 || !isSameFile(named, locked))
            continue;
        const FileResult result = work();
        ::unlink(name.constData());
        return result;
    }
}
