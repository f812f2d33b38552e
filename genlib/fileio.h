#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// The outcome of a file operation; errorString names the file and the reason.
struct FileResult {
    bool ok = true;
    QString errorString;

    explicit operator bool() const { return ok; }
    static FileResult success() { return {}; }
    static FileResult failure(const QString &message) { return {false, message}; }
};

struct FileContents {
    enum class Status { Loaded, Missing, Unreadable };

    Status status = Status::Missing;
    QByteArray bytes;
    QString errorString;   // set when Unreadable
};

// The bot's files are a few KiB; anything this large is not one of them.
inline constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

// Reads the whole file. A file that does not exist (or a symbolic link to
// one) is Missing, not an error. Only regular files up to MaxFileSize are
// read: a folder, FIFO, socket or device is Unreadable without being opened
// for reading, and so is a path that cannot be resolved, with the system's
// reason.
FileContents readFileBytes(const QString &path);

// Replaces the file with bytes, or leaves it exactly as it was on failure,
// and syncs its folder. The file keeps its mode, its group (where the user
// may set it), its owner (for root) and its extended attributes; a symbolic
// link stays and its target is rewritten; a file with several hard links is
// rewritten in place once the new contents are safely on disk, so that every
// name sees them. beforeReplace, when given, runs once the new contents are
// written and the file is known to be replaceable; its failure cancels the
// save.
[[nodiscard]] FileResult saveFileAtomically(const QString &path, const QByteArray &bytes,
                                            const std::function<FileResult()> &beforeReplace = {});
// The same for contents given as pieces, written one after the other.
[[nodiscard]] FileResult saveFileAtomically(const QString &path, const QList<QByteArrayView> &pieces,
                                            const std::function<FileResult()> &beforeReplace = {});

// Replaces the file, whose contents were read as old, with bytes, keeping the
// old contents as backupPath. The backup is written as safely as the file
// itself and with no wider access (the file's mode, owner and group); a link
// or another user's file at its name is replaced, never written through. A
// missing file gets no backup, a refused save leaves the previous backup as
// it was, and an unreadable file is left alone.
[[nodiscard]] FileResult replaceKeepingBackup(const QString &path, const QString &backupPath, const FileContents &old,
                                              const QByteArray &bytes);

// Runs work while holding a lock file beside path, so that two copies of the
// program never read, change and write the same file at once. A lock left
// behind by a copy that ended without removing it is taken over.
[[nodiscard]] FileResult underLock(const QString &path, const std::function<FileResult()> &work);

// Messages that name the file once: "Could not read …: reason", and
// "… was not changed: reason" (or "was not created" for a file that does not
// exist yet).
QString readFailure(const QString &path, const QString &reason);
QString saveFailure(const QString &path, const QString &reason);
