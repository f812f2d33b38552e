#pragma once

#include "fileio.h"
#include "profilefile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

// The general library module: single values of a profile file, and the lines
// of one bracketed section of a list file. Text is 8-bit, as stored.
namespace GenLib {

inline constexpr int SectionLineCount = 1000;
// The longest value ReadINI returns, as the platform's profile reader does
// with a buffer of 255 bytes.
inline constexpr qsizetype MaxValueLength = 254;

// Filled by ReadSection; slots that received nothing are empty.
extern std::array<QByteArray, SectionLineCount> SectionLines;

// text up to its first NUL; text is also replaced by the result.
QByteArray StripNull(QByteArray &text);

// The value of key in section of file as the bot reads it (see
// ProfileFile::value), then cut to MaxValueLength bytes and at its first NUL,
// without leading or trailing spaces; defaultValue when the file, the section
// or the key is missing.
QByteArray ReadINI(QByteArrayView section, QByteArrayView key, const QString &file,
                   const QByteArray &defaultValue = {});
// The same over a file loaded once, for handlers that read many keys.
QByteArray ReadINI(const ProfileFile &file, QByteArrayView section, QByteArrayView key,
                   const QByteArray &defaultValue = {});

// Stores value under key in section of file, changing only that line (or
// adding it), and saves the file atomically.
[[nodiscard]] FileResult WriteINI(QByteArrayView section, QByteArrayView key, QByteArrayView value,
                                  const QString &file);

using KeyValue = ProfileFile::KeyValue;

// Stores every value in order, as the same WriteINI calls one by one would,
// and saves the file once: either all of them reach the disk or none does.
[[nodiscard]] FileResult WriteINI(QByteArrayView section, const QList<KeyValue> &values, const QString &file);

// Empties SectionLines and fills it with the non-empty lines of every block of
// section in file, in file order. A line holding "[" starts or ends a block:
// it starts one when it holds "[section]" in any letter case. A missing file
// leaves the table empty; an unreadable one also returns the reason.
[[nodiscard]] FileResult ReadSection(QByteArrayView section, const QString &file);
// The same over the bytes of a file read before.
void readSectionLines(QByteArrayView section, QByteArrayView fileBytes);
// The lines ReadSection collects, all of them, however many.
QList<QByteArray> sectionLines(QByteArrayView section, QByteArrayView fileBytes);

} // namespace GenLib
