#include "fileio.h"
#include "fileio_p.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <windows.h>

using Step = FileFaults::Step;
using namespace FileIo;

namespace {

QString systemError(DWORD error = GetLastError())
{
    return qt_error_string(int(error));
}

const wchar_t *wide(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

// Whether a test makes this step fail; GetLastError() then says so.
bool failing(Step step)
{
    if (!FileFaults::fails(step))
        return false;
    SetLastError(ERROR_WRITE_FAULT);
    return true;
}

class Handle
{
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~Handle()
    {
        if (isValid())
            CloseHandle(m_handle);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return m_handle; }
    bool isValid() const { return m_handle != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE)
    {
        if (isValid())
            CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle;
};

// A file beside another under a name of its own, removed unless kept.
class Temporary
{
public:
    Temporary(const QString &folder, const QString &name, const char *kind)
    {
        for (int attempt = 0; attempt < 100 && !m_handle.isValid(); ++attempt) {
            const QString suffix = QString::number(QRandomGenerator::global()->generate(), 36).right(6);
            m_path = QDir(folder).filePath(name + QLatin1Char('.') + QLatin1StringView(kind) + QLatin1Char('-') + suffix);
            m_handle.reset(CreateFileW(wide(m_path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!m_handle.isValid() && GetLastError() != ERROR_FILE_EXISTS)
                break;
        }
    }
    ~Temporary()
    {
        m_handle.reset();
        if (!m_kept && !m_path.isEmpty())
            DeleteFileW(wide(m_path));
    }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    bool isValid() const { return m_handle.isValid(); }
    QString path() const { return m_path; }
    bool write(const QByteArray &bytes, Step sync = Step::Sync)
    {
        qint64 done = 0;
        while (done < bytes.size()) {
            DWORD written = 0;
            const DWORD chunk = DWORD(qMin<qint64>(bytes.size() - done, 1 << 30));
            if (!WriteFile(m_handle.get(), bytes.constData() + done, chunk, &written, nullptr) || written == 0)
                return false;
            done += written;
        }
        if (failing(Step::Write) || failing(sync) || !FlushFileBuffers(m_handle.get()))
            return false;
        m_handle.reset();
        return true;
    }
    void keep() { m_kept = true; }

private:
    QString m_path;
    Handle m_handle;
    bool m_kept = false;
};

QString creationProblem(const QString &path, DWORD error)
{
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return QStringLiteral("the disk is full");
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("the folder %1 does not allow new files, which a safe save needs")
            .arg(native(QFileInfo(path).absolutePath()));
    default:
        return systemError(error);
    }
}

} // namespace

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

FileResult saveFile(const QString &path, const QByteArray &bytes, const std::optional<Backup> &backup)
{
    const QFileInfo info(path);
    const bool exists = info.exists();
    if (exists && !info.isFile())
        return failed(path, QStringLiteral("it is %1, not a file of settings").arg(info.isDir() ? QStringLiteral("a folder") : QStringLiteral("a device")));
    if (exists && !info.isWritable())
        return failed(path, QStringLiteral("it is read-only; clear its read-only attribute first"));
    if (backup && QFileInfo(backup->path).isDir())
        return failed(path, QStringLiteral("its backup %1 could not be written: it is a folder").arg(QFileInfo(backup->path).fileName()));
    const QString target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    const QString folder = QFileInfo(target).absolutePath();

    Temporary newCopy(folder, info.fileName(), "new");
    if (!newCopy.isValid())
        return failed(path, creationProblem(target, GetLastError()));
    if (!newCopy.write(bytes))
        return failed(path, creationProblem(target, GetLastError()));

    // The old text is safe on disk before the file is replaced, and becomes
    // the backup only once the new file is in place.
    std::optional<Temporary> oldCopy;
    if (backup && exists) {
        oldCopy.emplace(QFileInfo(backup->path).absolutePath(), info.fileName(), "old");
        if (!oldCopy->isValid() || !oldCopy->write(backup->bytes, Step::BackupSync))
            return failed(path, QStringLiteral("its backup %1 could not be written: %2").arg(QFileInfo(backup->path).fileName(), systemError()));
    }

    // ReplaceFileW keeps the old file's access list, attributes and
    // creation time, which a plain move would not.
    const bool replaced = failing(Step::Rename) ? false
        : exists ? ReplaceFileW(wide(native(target)), wide(native(newCopy.path())), nullptr,
                                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                                 : MoveFileExW(wide(native(newCopy.path())), wide(native(target)), MOVEFILE_WRITE_THROUGH);
    if (!replaced)
        return failed(path, systemError());
    newCopy.keep();

    FileResult result;
    if (oldCopy) {
        oldCopy->keep();
        const bool moved = !failing(Step::BackupRename)
            && MoveFileExW(wide(native(oldCopy->path())), wide(native(backup->path)), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!moved) {
            result.notice = QStringLiteral("%1 was saved, but its old text is in %2, not in %3: %4")
                                .arg(native(path), native(oldCopy->path()), QFileInfo(backup->path).fileName(), systemError());
        }
    }
    return result;
}

FileResult underLock(const QString &path, const std::function<FileResult()> &work)
{
    const QString lockPath = path + QStringLiteral(".lock");
    const Handle lock(CreateFileW(wide(native(lockPath)), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!lock.isValid()) {
        const DWORD error = GetLastError();
        const QString reason = error == ERROR_ACCESS_DENIED && QFileInfo(lockPath).isDir()
            ? QStringLiteral("its lock file %1 is a folder; remove it").arg(native(lockPath))
            : creationProblem(lockPath, error);
        return failed(path, reason);
    }

    const QDeadlineTimer deadline(std::chrono::seconds(10));
    for (;;) {
        OVERLAPPED whole = {};
        if (LockFileEx(lock.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole))
            break;
        if (GetLastError() != ERROR_LOCK_VIOLATION)
            return failed(path, QStringLiteral("its lock file %1 cannot be locked: %2").arg(native(lockPath), systemError()));
        if (deadline.hasExpired())
            return failed(path, QStringLiteral("another copy of the program is saving it; try again in a moment"));
        QThread::msleep(20);
    }
    return work();
}
