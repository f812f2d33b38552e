#pragma once

#include "fileio.h"

// What the files of each system share; inside genlib only.
namespace FileIo {

QString native(const QString &path);
// A failed save, in the words of saveFailure().
FileResult failed(const QString &path, const QString &reason);
FileContents unreadable(const QString &path, const QString &reason);
// Why a file larger than MaxFileSize is not read.
QString tooLarge();

// The copies a save keeps beside a file: working copies, which may be
// incomplete, and, while it writes the file in place, the whole old and
// new text under one suffix.
enum class CopyKind { Working, Old, New };
QString copyName(const QString &path, CopyKind kind, const QString &suffix);

// The file a save of path writes: where its links lead. Empty, with the
// reason in refusal, when the program does not follow them.
QString resolvedTarget(const QString &path, QString *refusal);
// The file a save of path writes, or path itself where its links are not
// followed: where its lock, its backup and its copies are.
QString writtenFile(const QString &path);
// Why saving path would fail, found without writing anything.
FileResult saveRefusal(const QString &path, const QString &backupPath);

// What interruptedSaveNotice() says, looked at without the lock.
QString leftoverNotice(const QString &path);

// The words of the file code, shared by each system's own: why a save
// failed, or what it could not keep.
QString notAFile(const QString &kind); // kind: "a folder", ...
QString backupNotWritten(const QString &backupPath, const QString &reason);
QString oldTextElsewhere(const QString &path, const QString &copy, const QString &backupPath, const QString &reason);
QString diskFull();
QString noNewFiles(const QString &folder);

// The notice of a save that could not remove the copies it made.
QString notRemoved(const QString &path, const QStringList &copies, const QString &reason);

} // namespace FileIo
