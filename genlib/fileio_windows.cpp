#include "fileio.h"
#include "fileio_p.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <iterator>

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
    // The pointer belongs to path's buffer. A temporary, as in wide(native(path)), lives to the
    // end of the full expression, which covers the system call but not a pointer stored for later.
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

QString randomSuffix()
{
    // Base 36 gives digits and lower-case letters. The largest 32-bit number, 1z141z3, is cut to
    // z141z3; a small one such as 35 yields just z.
    return QString::number(QRandomGenerator::global()->generate(), 36).right(6);
}

// A copy of a file beside it under a working name, removed unless kept.
class Copy
{
public:
    Copy(const QString &folder, const QString &name)
    {
        for (int attempt = 0; attempt < 100 && !m_handle.isValid(); ++attempt) {
            m_path = copyName(QDir(folder).filePath(name), CopyKind::Working, randomSuffix());
            // CREATE_NEW fails when the name is taken, so a file already there is not opened or
            // truncated. Only that error leads to another suffix; a full disk or a refusing folder
            // would fail again.
            m_handle.reset(CreateFileW(wide(m_path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!m_handle.isValid() && GetLastError() != ERROR_FILE_EXISTS)
                break;
        }
    }
    ~Copy()
    {
        // The file was opened without sharing, so it has to be closed before DeleteFileW can
        // remove it.
        m_handle.reset();
        if (!m_kept && !m_path.isEmpty())
            DeleteFileW(wide(m_path));
    }
    Copy(const Copy &) = delete;
    Copy &operator=(const Copy &) = delete;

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
    // Gives the closed copy the name of path's copy of kind, with its suffix.
    bool markComplete(const QString &path, CopyKind kind)
    {
        const QString name = copyName(path, kind, m_path.right(6));
        if (failing(Step::MarkComplete) || !MoveFileExW(wide(native(m_path)), wide(native(name)), MOVEFILE_WRITE_THROUGH))
            return false;
        m_path = name;
        return true;
    }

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
        return diskFull();
    case ERROR_ACCESS_DENIED:
        return noNewFiles(QFileInfo(path).absolutePath());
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
        return unreadable(path, notAFile(kind));
    }
    if (info.size() > MaxFileSize)
        return unreadable(path, tooLarge());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(path, file.errorString());
    // One byte over the limit is asked for, so a file that grew after the size check above is
    // caught below without reading all of it.
    FileContents contents{FileContents::Status::Loaded, file.read(MaxFileSize + 1), {}};
    if (file.error() != QFileDevice::NoError)
        return unreadable(path, file.errorString());
    if (contents.bytes.size() > MaxFileSize)
        return unreadable(path, tooLarge());
    return contents;
}

namespace {

// Where the file at path is, once links are followed: Windows' own links,
// and, under Wine, the Unix links it shows as plain files. Empty when it is
// elsewhere than its folder: a save must not move, change or remove a file
// outside the bot's folder through a link.
QString targetOf(const QString &path, QString *refusal)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const Handle file(CreateFileW(wide(native(absolute)), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.isValid())
        return absolute;
    wchar_t resolved[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleW(file.get(), resolved, DWORD(std::size(resolved)), FILE_NAME_NORMALIZED);
    if (length == 0 || length >= std::size(resolved))
        return absolute;
    QString target = QDir::fromNativeSeparators(QString::fromWCharArray(resolved, int(length)));
    for (const QLatin1StringView prefix : {QLatin1StringView("//?/UNC/"), QLatin1StringView("//?/")}) {
        if (target.startsWith(prefix)) {
            target = (prefix.size() == 8 ? QStringLiteral("//") : QString()) + target.sliced(prefix.size());
            break;
        }
    }
    if (target.compare(absolute, Qt::CaseInsensitive) == 0)
        return absolute;
    if (QFileInfo(target).absolutePath().compare(QFileInfo(absolute).absolutePath(), Qt::CaseInsensitive) != 0) {
        *refusal = QStringLiteral("%1 is a link to %2, outside its folder; the program does not save through such a link")
                       .arg(native(absolute), native(target));
        return {};
    }
    return target;
}

// Puts the new file in place of the old one. ReplaceFileW keeps the old
// file's access list, attributes and creation time, which a plain move
// would not; it moves the old file to a name of ours first, so that a
// failure can put it back and leaves nothing of Windows' own.
bool replace(const QString &target, const QString &newCopy, bool exists, QString *leftover)
{
    if (failing(Step::Rename))
        return false;
    // Without MOVEFILE_REPLACE_EXISTING the move fails if a file has appeared at target since the
    // caller looked, rather than overwriting it.
    if (!exists)
        return MoveFileExW(wide(native(newCopy)), wide(native(target)), MOVEFILE_WRITE_THROUGH);
    const QString scratch = copyName(target, CopyKind::Working, randomSuffix());
    if (ReplaceFileW(wide(native(target)), wide(native(newCopy)), wide(native(scratch)), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr)) {
        // The new file is already in place, so a scratch file that cannot be deleted is reported
        // to the caller and does not fail the save.
        if (!DeleteFileW(wide(native(scratch))))
            *leftover = scratch;
        return true;
    }
    // Kept aside because the checks and the move back can change the last error, which saveFile
    // turns into its message.
    const DWORD error = GetLastError();
    // ReplaceFileW can fail after it has moved the old file away. The old file goes back only
    // while its own name is vacant.
    if (!QFileInfo::exists(target) && QFileInfo::exists(scratch))
        MoveFileExW(wide(native(scratch)), wide(native(target)), MOVEFILE_WRITE_THROUGH);
    SetLastError(error);
    return false;
}

// Every reason a save of path would fail that can be known before it
// writes; empty when there is none. target receives the file it writes.
QString destinationProblem(const QString &path, const QString &backupPath, QString *target)
{
    const QFileInfo info(path);
    const bool exists = info.exists();
    if (exists && !info.isFile())
        return notAFile(info.isDir() ? QStringLiteral("a folder") : QStringLiteral("a device"));
    if (exists && !info.isWritable())
        return QStringLiteral("it is read-only; clear its read-only attribute first");
    if (!backupPath.isEmpty() && QFileInfo(backupPath).isDir())
        return backupNotWritten(backupPath, QStringLiteral("it is a folder"));
    QString refusal;
    *target = exists ? targetOf(path, &refusal) : info.absoluteFilePath();
    return refusal;
}

} // namespace

QString FileIo::resolvedTarget(const QString &path, QString *refusal)
{
    return QFileInfo::exists(path) ? targetOf(path, refusal) : QFileInfo(path).absoluteFilePath();
}

FileResult FileIo::saveRefusal(const QString &path, const QString &backupPath)
{
    QString target;
    if (const QString problem = destinationProblem(path, backupPath, &target); !problem.isEmpty())
        return failed(path, problem);
    return FileResult::success();
}

FileResult saveFile(const QString &path, const QByteArray &bytes, const std::optional<OldText> &old)
{
    const bool keepsBackup = old && !old->backupPath.isEmpty();
    QString target;
    if (const QString problem = destinationProblem(path, keepsBackup ? old->backupPath : QString(), &target); !problem.isEmpty())
        return failed(path, problem);
    const bool exists = QFileInfo::exists(target);
    const QString name = QFileInfo(target).fileName();

    Copy newCopy(QFileInfo(target).absolutePath(), name);
    if (!newCopy.isValid())
        return failed(path, creationProblem(target, GetLastError()));
    if (!newCopy.write(bytes))
        return failed(path, creationProblem(target, GetLastError()));

    // The old text is safe on disk before the file is replaced, and becomes
    // the backup only once the new file is in place.
    std::optional<Copy> oldCopy;
    if (keepsBackup && exists) {
        oldCopy.emplace(QFileInfo(old->backupPath).absolutePath(), name);
        // Named for what it holds before the file changes, so that a stop
        // in between leaves it called the old text, never a working copy.
        if (!oldCopy->isValid() || !oldCopy->write(old->bytes, Step::BackupSync)
            || !oldCopy->markComplete(QDir(QFileInfo(old->backupPath).absolutePath()).filePath(name), CopyKind::Old))
            return failed(path, backupNotWritten(old->backupPath, systemError()));
    }

    QString leftover;
    if (!replace(target, newCopy.path(), exists, &leftover))
        return failed(path, systemError());
    newCopy.keep();

    FileResult result;
    if (!leftover.isEmpty())
        result.notice = notRemoved(path, {leftover}, systemError());
    if (oldCopy) {
        oldCopy->keep();
        const bool moved = !failing(Step::BackupRename)
            && MoveFileExW(wide(native(oldCopy->path())), wide(native(old->backupPath)),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!moved) {
            result.notice = oldTextElsewhere(path, oldCopy->path(), old->backupPath, systemError());
        }
    }
    return result;
}

QString lockHolder(const QString &)
{
    // Windows does not tell who holds a lock on a file.
    return {};
}

FileResult underLock(const QString &path, const std::function<FileResult()> &work, LockUse use)
{
    const QString lockPath = path + QStringLiteral(".lock");
    // A look creates nothing: without a lock file, nobody is saving.
    if (use == LockUse::Look && !QFileInfo::exists(lockPath))
        return work();
    const DWORD mode = use == LockUse::Look ? 0 : LOCKFILE_EXCLUSIVE_LOCK;
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    Handle lock(CreateFileW(wide(native(lockPath)), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    // Another user's lock file can still be locked through a handle that only reads it.
    if (!lock.isValid() && GetLastError() == ERROR_ACCESS_DENIED && QFileInfo(lockPath).isFile())
        lock.reset(
            CreateFileW(wide(native(lockPath)), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!lock.isValid()) {
        const DWORD error = GetLastError();
        const QString reason = error == ERROR_ACCESS_DENIED && QFileInfo(lockPath).isDir()
            ? QStringLiteral("its lock file %1 is a folder; remove it").arg(native(lockPath))
            : creationProblem(lockPath, error);
        return failed(path, reason);
    }

    const QDeadlineTimer deadline(FileFaults::lockPatience());
    for (;;) {
        OVERLAPPED whole = {};
        if (LockFileEx(lock.get(), mode | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole))
            break;
        if (GetLastError() != ERROR_LOCK_VIOLATION)
            return failed(path, QStringLiteral("its lock file %1 cannot be locked: %2").arg(native(lockPath), systemError()));
        if (deadline.hasExpired())
            return failed(path, QStringLiteral("another program is saving it; try again in a moment"));
        QThread::msleep(20);
    }
    return work();
}
