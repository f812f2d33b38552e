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

#include <utility>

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
    Descriptor(Descriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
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

// The chattr marks of the file or folder at path that keep it from being
// changed, with their remedy; empty when it has none.
QString markProblem(const QString &path, const QString &what)
{
    const Descriptor file(::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    int flags = 0;
    if (!file.isValid() || ::ioctl(file.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return {};
    if (flags & FS_IMMUTABLE_FL)
        return QStringLiteral("%1 marked immutable (chattr +i), which keeps even root from changing it; remove "
                              "the mark with \"chattr -i\" first")
            .arg(what);
    if (flags & FS_APPEND_FL)
        return QStringLiteral("%1 marked append-only (chattr +a), so it can only grow; remove the mark with "
                              "\"chattr -a\" first")
            .arg(what);
    return {};
}

// Why a file cannot be made at path, in the user's words.
QString creationProblem(const QString &path, int error)
{
    const QString folder = QFileInfo(path).absolutePath();
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return diskFull();
    case EACCES:
    case EPERM:
        if (const QString marked = markProblem(folder, QStringLiteral("its folder %1 is").arg(native(folder))); !marked.isEmpty())
            return marked;
        return noNewFiles(folder);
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
    if (const QString marked = markProblem(target, QStringLiteral("it is")); !marked.isEmpty())
        return marked;
    if (::access(encoded(target).constData(), W_OK) != 0)
        return errno == EROFS ? systemError()
                              : QStringLiteral("you may not change it; give yourself write permission on it first");
    return {};
}

// A file with more than one name, of a user who is neither the saver nor
// the owner of its folder, is another user's file put here: writing into
// it would hand them what is saved (a password, say).
QString linkProblem(const QString &target, const struct stat &st)
{
    if (st.st_nlink <= 1)
        return {};
    const uid_t me = FileFaults::actingUser().value_or(::geteuid());
    struct stat folder;
    if (st.st_uid == me
        || (::stat(encoded(QFileInfo(target).absolutePath()).constData(), &folder) == 0 && st.st_uid == folder.st_uid))
        return {};
    return QStringLiteral("it has %1 names (hard links) and belongs to %2, not to you or to the owner of its folder: "
                          "saving would write into a file of that user; put a copy of your own in its place first")
        .arg(st.st_nlink)
        .arg(userName(st.st_uid));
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

    const QString &copies = target.path;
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

    // What could not be removed is told, and what it holds.
    QStringList notices;
    if (!newCopy.remove())
        notices.append(notRemoved(path, {newCopy.path()}, systemError()));
    if (old && !old->backupPath.isEmpty()) {
        if (failing(Step::BackupRename) || !oldCopy->renameTo(old->backupPath))
            notices.append(oldTextElsewhere(path, oldCopy->path(), old->backupPath, systemError()));
    } else if (!oldCopy->remove()) {
        notices.append(QStringLiteral("%1 was saved, but %2, which holds its text from before, passwords included, "
                                      "could not be removed (%3); keep it as a backup, or delete it.")
                           .arg(native(path), native(oldCopy->path()), systemError()));
    }
    FileResult result;
    result.notice = notices.join(QLatin1Char(' '));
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
        // Named for what it holds before the file changes, so that a stop
        // in between leaves it called the old text, never a working copy.
        const QString copies = QDir(QFileInfo(old->backupPath).absolutePath()).filePath(QFileInfo(targetPath).fileName());
        if (!oldCopy->markComplete(copies, CopyKind::Old, oldCopy->suffix()) || !syncFolder(copies))
            return failed(path, backupNotWritten(old->backupPath, systemError()));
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

namespace {

// Where a save of path writes, and the file there now.
struct Destination {
    QString path;
    struct stat st;
    bool exists = false;
};

// Every reason a save of path would fail that can be known before it
// writes; empty when there is none.
QString destinationProblem(const QString &path, const QString &backupPath, Destination *destination)
{
    const Resolved resolved = resolve(path);
    if (!resolved.refusal.isEmpty())
        return resolved.refusal;
    destination->path = resolved.path;
    if (!look(encoded(resolved.path), &destination->st, &destination->exists))
        return systemError();
    const struct stat &st = destination->st;
    if (destination->exists && !S_ISREG(st.st_mode))
        return notAFile(kindOf(st.st_mode));
    if (destination->exists) {
        if (const QString problem = writeProblem(resolved.path, st); !problem.isEmpty())
            return problem;
        if (const QString problem = linkProblem(resolved.path, st); !problem.isEmpty())
            return problem;
    }
    struct stat standing;
    if (!backupPath.isEmpty() && ::lstat(encoded(backupPath).constData(), &standing) == 0 && S_ISDIR(standing.st_mode))
        return backupNotWritten(backupPath, QStringLiteral("it is a folder"));
    return {};
}

} // namespace

QString FileIo::resolvedTarget(const QString &path, QString *refusal)
{
    const Resolved resolved = resolve(path);
    *refusal = resolved.refusal;
    return resolved.path;
}

FileResult FileIo::saveRefusal(const QString &path, const QString &backupPath)
{
    Destination destination;
    if (const QString problem = destinationProblem(path, backupPath, &destination); !problem.isEmpty())
        return failed(path, problem);
    // A save makes its copies in the folder.
    const QString folder = QFileInfo(destination.path).absolutePath();
    if (::access(encoded(folder).constData(), W_OK | X_OK) != 0)
        return failed(path, creationProblem(destination.path, errno));
    return FileResult::success();
}

FileResult saveFile(const QString &path, const QByteArray &bytes, const std::optional<OldText> &old)
{
    Destination destination;
    if (const QString problem = destinationProblem(path, old ? old->backupPath : QString(), &destination); !problem.isEmpty())
        return failed(path, problem);
    const QString targetPath = destination.path;
    const struct stat &st = destination.st;

    Copy newCopy(QFileInfo(targetPath).absolutePath(), QFileInfo(targetPath).fileName());
    if (!newCopy.isValid())
        return failed(path, creationProblem(targetPath, errno));
    if (!writeSynced(newCopy.fd(), bytes))
        return failed(path, errno == ENOSPC || errno == EDQUOT ? creationProblem(targetPath, errno) : systemError());
    if (!destination.exists)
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

// A process that holds a lock, as /proc tells of it.
struct Holder {
    long pid = 0;
    QString description;   // "alice's gvconfig (process 1234)"
    bool mayChange = true; // whether its user may change the file
};

// What /proc/PID/status says on the line that starts with field.
QList<QByteArray> statusField(const QByteArray &status, const char *field)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).simplified().split(' ');
    }
    return {};
}

Holder holderOf(long pid, const struct stat &file)
{
    Holder holder{pid, QStringLiteral("process %1").arg(pid), true};
    QFile command(QStringLiteral("/proc/%1/comm").arg(pid));
    const QString name = command.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(command.readAll().trimmed()) : QString();
    QFile statusFile(QStringLiteral("/proc/%1/status").arg(pid));
    if (!statusFile.open(QIODevice::ReadOnly))
        return holder;
    const QByteArray status = statusFile.readAll();
    const QList<QByteArray> uids = statusField(status, "Uid:");
    const QList<QByteArray> gids = statusField(status, "Gid:");
    QList<QByteArray> groups = statusField(status, "Groups:");
    if (uids.size() < 2 || gids.size() < 2)
        return holder;
    const uid_t uid = uid_t(uids[1].toULong());
    groups.append(gids[1]);
    holder.mayChange = uid == 0 || uid == file.st_uid || (file.st_mode & S_IWOTH)
        || ((file.st_mode & S_IWGRP) && groups.contains(QByteArray::number(file.st_gid)));
    if (name == QLatin1StringView("wineserver"))
        holder.description = QStringLiteral("a Windows program under Wine of %1").arg(userName(uid));
    else
        holder.description = QStringLiteral("%1's %2 (process %3)")
                                 .arg(userName(uid), name.isEmpty() ? QStringLiteral("program") : name)
                                 .arg(pid);
    return holder;
}

// The processes that hold a lock of kind ("FLOCK", "POSIX") on the file
// (dev, inode), as /proc/locks tells; open file description locks name no
// process.
QList<long> lockingProcesses(const struct stat &locked, const char *kind)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return {};
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(locked.st_dev), minor(locked.st_dev),
                  static_cast<unsigned long long>(locked.st_ino));
    QList<long> pids;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" after the number.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[1] == kind && fields[5] == device && fields[4].toLong() > 0)
            pids.append(fields[4].toLong());
    }
    return pids;
}

// Who, other than this process, holds a lock of the lock file (stat
// locked) for file, as /proc tells; empty when it tells of none.
QString holderName(const struct stat &locked, const struct stat &file)
{
    QList<long> pids = lockingProcesses(locked, "FLOCK");
    pids += lockingProcesses(locked, "POSIX");
    for (const long pid : std::as_const(pids)) {
        if (pid != ::getpid())
            return holderOf(pid, file).description;
    }
    return {};
}

// One lock of the file held open as fd: the flock of every copy of the
// program and, on a lock file, the record lock Wine's savers meet.
class Lock
{
public:
    // recordLock: whether fd is a lock file, which Wine's savers lock too.
    Lock(int fd, const struct stat &lockStat, const struct stat &file, LockUse use, bool writable, bool recordLock)
        : m_fd(fd)
        , m_lockStat(lockStat)
        , m_file(file)
        , m_use(use)
        , m_writable(writable)
        , m_recordLock(recordLock)
    {}
    // Tries once: true when held, or when only those who may not change the
    // file stand in the way.
    bool tryTake()
    {
        if (!m_flocked) {
            if (::flock(m_fd, (m_use == LockUse::Look ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK)
                    return false;
                if (!heldOnlyByOutsiders(lockingProcesses(m_lockStat, "FLOCK")))
                    return busy();
            }
            m_flocked = true;
        }
        if (m_use == LockUse::Look || !m_recordLock)
            return true;
        struct flock whole = {};
        whole.l_type = m_writable ? F_WRLCK : F_RDLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl(m_fd, F_OFD_SETLK, &whole) == 0)
            return true;
        if (errno != EAGAIN && errno != EACCES)
            return false;
        struct flock conflict = whole;
        if (::fcntl(m_fd, F_OFD_GETLK, &conflict) != 0 || conflict.l_type == F_UNLCK)
            return busy(); // gone meanwhile: the next try takes it
        // Every copy of the program takes its record lock to write; a read
        // lock without a process is somebody else's.
        if (conflict.l_pid <= 0)
            return conflict.l_type == F_RDLCK || busy();
        return heldOnlyByOutsiders({long(conflict.l_pid)}) || busy();
    }
    QString holder() const
    {
        const QString named = holderName(m_lockStat, m_file);
        return named.isEmpty() ? QStringLiteral("another program") : named;
    }

private:
    static bool busy()
    {
        errno = EWOULDBLOCK;
        return false;
    }
    bool heldOnlyByOutsiders(const QList<long> &pids) const
    {
        if (pids.isEmpty())
            return false;
        for (const long pid : pids) {
            if (pid == ::getpid() || holderOf(pid, m_file).mayChange)
                return false;
        }
        return true;
    }

    int m_fd;
    struct stat m_lockStat;
    struct stat m_file;
    LockUse m_use;
    bool m_writable;
    bool m_recordLock;
    bool m_flocked = false;
};

// The file whose owner and group decide who may hold its lock: the file,
// or, while there is none, its folder.
bool deciding(const QString &path, struct stat *st)
{
    return ::stat(encoded(path).constData(), st) == 0 || ::stat(encoded(QFileInfo(path).absolutePath()).constData(), st) == 0;
}

// Opens the lock file of path, creating it for a change: readable and
// writable by the file's owner and group alone. A lock file others may
// open is made so when it is the user's own; one that cannot be used (a
// link, a FIFO, a folder, a file the user may not open) is replaced for a
// change where the folder allows. An invalid descriptor when there is
// none to use.
Descriptor openLockFile(const QString &lockPath, const struct stat &file, LockUse use, bool *writable)
{
    const QByteArray name = encoded(lockPath);
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    for (int attempt = 0; attempt < 2; ++attempt) {
        *writable = true;
        int fd = ::open(name.constData(), O_RDWR | flags);
        if (fd < 0 && errno == ENOENT) {
            if (use == LockUse::Look)
                return Descriptor();
            fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | flags, 0600);
            if (fd >= 0) {
                [[maybe_unused]] const int grouped = ::fchown(fd, uid_t(-1), file.st_gid);
                ::fchmod(fd, 0660);
            } else if (errno == EEXIST) {
                continue;
            }
        }
        if (fd < 0 && errno == EACCES) {
            *writable = false;
            fd = ::open(name.constData(), O_RDONLY | flags);
        }
        Descriptor lock(fd);
        struct stat st;
        if (lock.isValid() && ::fstat(lock.get(), &st) == 0 && S_ISREG(st.st_mode)) {
            if ((st.st_mode & 0007) && (st.st_uid == ::geteuid() || ::geteuid() == 0))
                ::fchmod(lock.get(), st.st_mode & 0770);
            return lock;
        }
        if (use == LockUse::Look || ::unlink(name.constData()) != 0)
            return Descriptor();
    }
    return Descriptor();
}

// Waits for lock, until the deadline.
bool waitFor(const QDeadlineTimer &deadline, Lock &lock, bool *timedOut)
{
    *timedOut = false;
    for (;;) {
        if (lock.tryTake())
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

QString lockTimeout(const QString &holder)
{
    return QStringLiteral("%1 is saving it; try again in a moment").arg(holder);
}

} // namespace

QString lockHolder(const QString &path)
{
    const QString target = writtenFile(path);
    const Descriptor lockFile(
        ::open(encoded(target + QStringLiteral(".lock")).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat lockStat;
    struct stat file;
    if (!lockFile.isValid() || ::fstat(lockFile.get(), &lockStat) != 0 || !deciding(target, &file))
        return {};
    return holderName(lockStat, file);
}

FileResult underLock(const QString &path, const std::function<FileResult()> &work, LockUse use)
{
    // A save of the bot's small files takes milliseconds; waiting longer
    // means the other program is stuck, and the user should hear of it.
    const QDeadlineTimer deadline(FileFaults::lockPatience());
    bool timedOut = false;
    struct stat file;
    if (!deciding(path, &file)) {
        return failed(path,
                      QStringLiteral("its folder %1 cannot be opened (%2), which locking it for the save needs")
                          .arg(native(QFileInfo(path).absolutePath()), systemError()));
    }

    for (int attempt = 0; attempt < 3; ++attempt) {
        bool writable = true;
        Descriptor lockFile = openLockFile(path + QStringLiteral(".lock"), file, use, &writable);
        // Without a lock file (none for a look, or one that cannot be used
        // nor replaced), the folder stands in for it.
        const bool onFolder = !lockFile.isValid();
        if (onFolder && use == LockUse::Look && !QFileInfo::exists(path + QStringLiteral(".lock")))
            return work();
        if (onFolder)
            lockFile = openFolderOf(path);
        struct stat lockStat;
        if (!lockFile.isValid() || ::fstat(lockFile.get(), &lockStat) != 0)
            return failed(path, systemError());
        Lock lock(lockFile.get(), lockStat, file, use, writable, !onFolder);
        if (!waitFor(deadline, lock, &timedOut))
            return failed(path, timedOut ? lockTimeout(lock.holder()) : systemError());
        // A lock file replaced meanwhile locks nothing anyone else takes.
        struct stat now;
        if (!onFolder
            && (::stat(encoded(path + QStringLiteral(".lock")).constData(), &now) != 0 || now.st_ino != lockStat.st_ino
                || now.st_dev != lockStat.st_dev)) {
            continue;
        }
        return work();
    }
    return failed(path, QStringLiteral("its lock file %1 keeps being replaced").arg(native(path + QStringLiteral(".lock"))));
}
