#include "fileio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

QString readFailure(const QString &path, const QString &reason)
{
    return QStringLiteral("Could not read %1: %2").arg(QDir::toNativeSeparators(path), reason);
}

QString saveFailure(const QString &path, const QString &reason)
{
    const QString outcome = QFileInfo::exists(path) ? QStringLiteral("was not changed") : QStringLiteral("was not created");
    return QStringLiteral("%1 %2: %3").arg(QDir::toNativeSeparators(path), outcome, reason);
}

namespace {

FileContents unreadable(const QString &path, const QString &reason)
{
    return {FileContents::Status::Unreadable, {}, readFailure(path, reason)};
}

// Qt's own reasons may name the file again; the message names it once.
QString reasonOf(const QFileDevice &file)
{
    static const QRegularExpression notWritable(QStringLiteral("^Existing file .* is not writable$"));
    const QString reason = file.errorString();
    return notWritable.match(reason).hasMatch() ? QStringLiteral("it is not writable") : reason;
}

FileResult saveFailed(const QString &path, const QString &reason)
{
    return FileResult::failure(saveFailure(path, reason));
}

// A short write sets no error: write the rest, to learn the reason.
bool writeAll(QFileDevice &file, const QList<QByteArrayView> &pieces)
{
    for (const QByteArrayView piece : pieces) {
        qint64 written = 0;
        while (written < piece.size()) {
            const qint64 n = file.write(piece.data() + written, piece.size() - written);
            if (n <= 0)
                return false;
            written += n;
        }
    }
    return true;
}

QString tooLarge()
{
    return QStringLiteral("it is larger than %1 MiB, far more than the bot's files hold").arg(MaxFileSize >> 20);
}

} // namespace

#ifdef Q_OS_UNIX

namespace {

QString systemError(int error = errno)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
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

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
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

bool writeAll(int fd, const QList<QByteArrayView> &pieces)
{
    qint64 offset = 0;
    for (const QByteArrayView piece : pieces) {
        qint64 done = 0;
        while (done < piece.size()) {
            const ssize_t n = ::pwrite(fd, piece.data() + done, size_t(piece.size() - done), off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        offset += piece.size();
    }
    return true;
}

qint64 totalSize(const QList<QByteArrayView> &pieces)
{
    qint64 size = 0;
    for (const QByteArrayView piece : pieces)
        size += piece.size();
    return size;
}

// A renamed file survives a power loss only once its folder is on disk too.
void syncFolder(const QString &filePath)
{
    const Descriptor folder(::open(encoded(QFileInfo(filePath).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.isValid())
        ::fsync(folder.get());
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

// Only root may set these, and a plain user never sees them on a file.
bool isPrivilegedAttribute(const QByteArray &name)
{
    return name.startsWith("security.") || name.startsWith("trusted.");
}

// Gives the new file of a save the extended attributes (ACLs among them) of
// the old one, and no others.
bool copyAttributes(int from, int to, QString *reason)
{
    const QList<QByteArray> names = attributeNames(from);
    for (const QByteArray &name : attributeNames(to)) {
        if (!names.contains(name))
            ::fremovexattr(to, name.constData());
    }
    for (const QByteArray &name : names) {
        const ssize_t size = ::fgetxattr(from, name.constData(), nullptr, 0);
        QByteArray value(qMax<ssize_t>(size, 0), '\0');
        const ssize_t got = size > 0 ? ::fgetxattr(from, name.constData(), value.data(), size_t(value.size())) : size;
        if (got < 0 || ::fsetxattr(to, name.constData(), value.constData(), size_t(got), 0) != 0) {
            if (errno == ENOTSUP || isPrivilegedAttribute(name))
                continue;
            *reason = QStringLiteral("its extended attribute %1 cannot be kept: %2").arg(QString::fromLatin1(name), systemError());
            return false;
        }
    }
    return true;
}

// The owner (for root), the group (where the user may set it), the extended
// attributes and the mode of old, given to the file open as to.
bool keepAttributes(const QString &oldPath, const struct stat &old, int to, QString *reason)
{
    // Owner first: a change of owner clears the setuid and setgid bits.
    if (::geteuid() == 0) {
        if (::fchown(to, old.st_uid, old.st_gid) != 0) {
            *reason = systemError();
            return false;
        }
    } else {
        [[maybe_unused]] const int ignored = ::fchown(to, uid_t(-1), old.st_gid);
    }
    const Descriptor from(::open(encoded(oldPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (from.isValid() && !copyAttributes(from.get(), to, reason))
        return false;
    if (::fchmod(to, old.st_mode & 07777) != 0) {
        *reason = systemError();
        return false;
    }
    return true;
}

// A hidden temporary file in the folder of path, on the same file system.
QString temporaryNameBeside(const QString &path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX");
}

// A file with several names is written over in place, so that every name
// sees the new contents: first completely to a temporary file, then into the
// file itself, putting the old contents back when that fails.
FileResult saveInPlace(const QString &path, const QList<QByteArrayView> &pieces,
                       const std::function<FileResult()> &beforeReplace)
{
    const auto failed = [&path](const QString &reason) { return saveFailed(path, reason); };
    const FileContents old = readFileBytes(path);
    if (old.status != FileContents::Status::Loaded)
        return FileResult::failure(old.errorString);

    QTemporaryFile copy(temporaryNameBeside(path));
    if (!copy.open())
        return failed(reasonOf(copy));
    if (!writeAll(int(copy.handle()), pieces) || ::fsync(int(copy.handle())) != 0)
        return failed(systemError());

    const Descriptor file(::open(encoded(path).constData(), O_WRONLY | O_CLOEXEC));
    if (!file.isValid())
        return failed(systemError());
    if (beforeReplace) {
        if (const FileResult ready = beforeReplace(); !ready)
            return ready;
    }
    if (writeAll(file.get(), pieces) && ::ftruncate(file.get(), off_t(totalSize(pieces))) == 0 && ::fsync(file.get()) == 0)
        return FileResult::success();

    const QString reason = systemError();
    if (writeAll(file.get(), {old.bytes}) && ::ftruncate(file.get(), off_t(old.bytes.size())) == 0
        && ::fsync(file.get()) == 0) {
        return failed(reason + QStringLiteral("; its old contents were put back"));
    }
    copy.setAutoRemove(false);
    return failed(QStringLiteral("%1, and its old contents could not be put back: %2; the new contents are in %3")
                      .arg(reason, systemError(), QDir::toNativeSeparators(copy.fileName())));
}

// Writes bytes as backupPath through a temporary file renamed over it, so
// that whatever stands at that name (a link, another user's file) is
// replaced and never written into. The backup gets the mode, owner and group
// of original, and no wider access when its group cannot be set.
FileResult writeBackup(const QString &backupPath, const QByteArray &bytes, const QString &original)
{
    const auto failed = [&](const QString &reason) {
        return saveFailed(original, QStringLiteral("its backup %1 could not be written: %2")
                                        .arg(QFileInfo(backupPath).fileName(), reason));
    };
    struct stat old;
    if (::stat(encoded(original).constData(), &old) != 0)
        return failed(systemError());

    QTemporaryFile copy(temporaryNameBeside(backupPath));
    if (!copy.open())
        return failed(reasonOf(copy));
    const int fd = int(copy.handle());
    if (!writeAll(fd, {bytes}) || ::fsync(fd) != 0)
        return failed(systemError());

    mode_t mode = old.st_mode & 0777;
    if (::geteuid() == 0) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            return failed(systemError());
    } else if (::fchown(fd, uid_t(-1), old.st_gid) != 0) {
        mode &= ~mode_t(S_IRWXG);
    }
    if (::fchmod(fd, mode) != 0)
        return failed(systemError());
    if (::rename(encoded(copy.fileName()).constData(), encoded(backupPath).constData()) != 0)
        return failed(systemError());
    copy.setAutoRemove(false);
    syncFolder(backupPath);
    return FileResult::success();
}

} // namespace

FileContents readFileBytes(const QString &path)
{
    // Non-blocking, so that a FIFO at the path cannot hang the program.
    const Descriptor file(::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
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
    qsizetype done = 0;
    for (;;) {
        if (done == contents.bytes.size()) {
            // The file grew since fstat; read on, within the limit.
            if (done > MaxFileSize)
                return unreadable(path, tooLarge());
            contents.bytes.resize(done + 4096);
        }
        const ssize_t n = ::read(file.get(), contents.bytes.data() + done, size_t(contents.bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unreadable(path, systemError());
        if (n == 0)
            break;
        done += n;
    }
    contents.bytes.truncate(done);
    return contents;
}

#else

FileContents readFileBytes(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    if (!info.isFile()) {
        const QString kind = info.isDir() ? QStringLiteral("a folder") : QStringLiteral("a device");
        return unreadable(path, QStringLiteral("it is %1, not a file of settings").arg(kind));
    }
    if (info.size() > MaxFileSize)
        return unreadable(path, tooLarge());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(path, file.errorString());
    FileContents contents{FileContents::Status::Loaded, file.read(MaxFileSize + 1), {}};
    if (file.error() != QFileDevice::NoError)
        return unreadable(path, file.errorString());
    if (contents.bytes.size() > MaxFileSize)
        return unreadable(path, tooLarge());
    return contents;
}

namespace {

FileResult writeBackup(const QString &backupPath, const QByteArray &bytes, const QString &original)
{
    QSaveFile backup(backupPath);
    if (!backup.open(QIODevice::WriteOnly) || backup.write(bytes) != bytes.size() || !backup.commit()) {
        return saveFailed(original, QStringLiteral("its backup %1 could not be written: %2")
                                        .arg(QFileInfo(backupPath).fileName(), reasonOf(backup)));
    }
    return FileResult::success();
}

} // namespace

#endif

FileResult saveFileAtomically(const QString &path, const QList<QByteArrayView> &pieces,
                              const std::function<FileResult()> &beforeReplace)
{
    const auto failed = [&path](const QString &reason) { return saveFailed(path, reason); };

#ifdef Q_OS_UNIX
    struct stat old;
    const bool exists = ::stat(encoded(path).constData(), &old) == 0;
    if (exists && S_ISREG(old.st_mode) && old.st_nlink > 1)
        return saveInPlace(path, pieces, beforeReplace);
#endif

    // Unbuffered, and every step checked: with a buffered QSaveFile a failed
    // final flush (a full disk) still lets commit() report success.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(reasonOf(file));
    if (!writeAll(file, pieces) || !file.flush()) {
        const QString reason = reasonOf(file);
        file.cancelWriting();
        return failed(reason);
    }
#ifdef Q_OS_UNIX
    QString reason;
    if (exists && !keepAttributes(path, old, int(file.handle()), &reason)) {
        file.cancelWriting();
        return failed(reason);
    }
#endif
    if (beforeReplace) {
        if (const FileResult ready = beforeReplace(); !ready) {
            file.cancelWriting();
            return ready;
        }
    }
    if (!file.commit())
        return failed(reasonOf(file));
#ifdef Q_OS_UNIX
    syncFolder(QFileInfo(path).canonicalFilePath());
#endif
    return FileResult::success();
}

FileResult replaceKeepingBackup(const QString &path, const QString &backupPath, const FileContents &old,
                                const QByteArray &bytes)
{
    if (old.status == FileContents::Status::Unreadable)
        return FileResult::failure(old.errorString);
    if (old.status == FileContents::Status::Missing)
        return saveFileAtomically(path, bytes);
    return saveFileAtomically(path, bytes, [&] { return writeBackup(backupPath, old.bytes, path); });
}

FileResult saveFileAtomically(const QString &path, const QByteArray &bytes, const std::function<FileResult()> &beforeReplace)
{
    return saveFileAtomically(path, QList<QByteArrayView>{bytes}, beforeReplace);
}

FileResult underLock(const QString &path, const std::function<FileResult()> &work)
{
    QLockFile lock(path + QStringLiteral(".lock"));
    // A save of the bot's small files takes milliseconds; waiting longer
    // means the other copy is stuck, and the user should hear of it.
    if (!lock.tryLock(std::chrono::seconds(10))) {
        const QString reason = lock.error() == QLockFile::LockFailedError
            ? QStringLiteral("another copy of the program is saving it; try again in a moment")
            : QStringLiteral("its lock file %1 cannot be created").arg(QDir::toNativeSeparators(lock.fileName()));
        return saveFailed(path, reason);
    }
    return work();
}
