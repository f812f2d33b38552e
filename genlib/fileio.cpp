#include "fileio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

QString fileErrorMessage(const QString &action, const QString &path, const QString &reason)
{
    return QStringLiteral("Could not %1 %2: %3").arg(action, QDir::toNativeSeparators(path), reason);
}

FileContents readFileBytes(const QString &path)
{
    FileContents contents;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!QFileInfo::exists(path))
            return contents;
        contents.status = FileContents::Status::Unreadable;
        contents.errorString = fileErrorMessage(QStringLiteral("read"), path, file.errorString());
        return contents;
    }
    contents.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        contents.status = FileContents::Status::Unreadable;
        contents.errorString = fileErrorMessage(QStringLiteral("read"), path, file.errorString());
        contents.bytes.clear();
        return contents;
    }
    contents.status = FileContents::Status::Loaded;
    return contents;
}

#ifdef Q_OS_UNIX
// QSaveFile keeps most permission bits, but adds owner-write when root saves a
// read-only file and hands the new inode to whoever saves it; put back both.
static bool keepOwnerAndMode(const QString &path, int handle, QString *reason)
{
    struct stat old;
    if (::stat(QFile::encodeName(path).constData(), &old) != 0)
        return true;
    if (::fchmod(handle, old.st_mode & 07777) != 0) {
        *reason = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    if (::geteuid() == 0 && ::fchown(handle, old.st_uid, old.st_gid) != 0) {
        *reason = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    return true;
}
#endif

FileResult saveFileAtomically(const QString &path, const QByteArray &bytes)
{
    const auto failed = [&path](const QString &reason) {
        return FileResult::failure(fileErrorMessage(QStringLiteral("save"), path, reason));
    };

    // Unbuffered, and every step checked: with a buffered QSaveFile a failed
    // final flush (a full disk) still lets commit() report success.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(file.errorString());

    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return failed(reason);
        }
        written += n;
    }
    if (!file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failed(reason);
    }
#ifdef Q_OS_UNIX
    QString reason;
    if (!keepOwnerAndMode(path, file.handle(), &reason)) {
        file.cancelWriting();
        return failed(reason);
    }
#endif
    if (!file.commit())
        return failed(file.errorString());
    return FileResult::success();
}

FileResult replaceKeepingBackup(const QString &path, const QString &backupPath, const FileContents &old,
                                const QByteArray &bytes)
{
    if (old.status == FileContents::Status::Unreadable)
        return FileResult::failure(old.errorString);
    if (old.status == FileContents::Status::Loaded) {
        if (const FileResult backup = saveFileAtomically(backupPath, old.bytes); !backup)
            return backup;
    }
    return saveFileAtomically(path, bytes);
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
        return FileResult::failure(fileErrorMessage(QStringLiteral("save"), path, reason));
    }
    return work();
}
