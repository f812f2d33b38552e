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

} // namespace FileIo
