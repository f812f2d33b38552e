#pragma once

#include <QByteArray>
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

// Reads the whole file. A file that does not exist is Missing, not an error.
FileContents readFileBytes(const QString &path);

// Replaces the file with bytes, or leaves it exactly as it was on failure.
// The file's permission bits are kept (and, for root, its owner and group);
// a symbolic link stays and its target is rewritten.
[[nodiscard]] FileResult saveFileAtomically(const QString &path, const QByteArray &bytes);

// Replaces the file, whose contents were read as old, with bytes, first
// keeping the old contents as backupPath. A missing file gets no backup; an
// unreadable one is left alone.
[[nodiscard]] FileResult replaceKeepingBackup(const QString &path, const QString &backupPath, const FileContents &old,
                                              const QByteArray &bytes);

// Runs work while holding a lock file beside path, so that two copies of the
// program never read, change and write the same file at once. A lock left
// behind by a copy that ended without removing it is taken over.
[[nodiscard]] FileResult underLock(const QString &path, const std::function<FileResult()> &work);

QString fileErrorMessage(const QString &action, const QString &path, const QString &reason);
