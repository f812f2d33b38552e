#pragma once

#include <QByteArray>
#include <QString>

// Notepad's "Unicode" files: UTF-16 text behind its byte-order mark. The
// bot's profile reader reads a UTF-16LE file (FF FE) as text, and a UTF-16BE
// one (FE FF) as 8-bit bytes, which is none of its settings.
namespace UnicodeFile {

enum class Form { EightBit, Utf16LE, Utf16BE };

Form formOf(QByteArrayView fileBytes);
// Whether an 8-bit file is in truth UTF-16 text without its mark (a NUL
// byte beside the first character), which the bot reads as no text at all.
bool isUnmarkedUtf16(QByteArrayView fileBytes);
// What the bot makes of such a file, and what to do.
QString unmarkedUtf16Problem();
// Why the bot reads a file as no text at all, as a check of it says so
// ("the file is UTF-16 text …"); empty when it reads the file as text.
QString unreadableAsText(QByteArrayView fileBytes);

// The text of a UTF-16LE file, mark and all, as UTF-8 without the mark;
// false when toUtf16LE() would not give back the very same bytes.
[[nodiscard]] bool toUtf8(QByteArrayView fileBytes, QByteArray *utf8);
// UTF-8 text as a UTF-16LE file with its mark.
QByteArray toUtf16LE(QByteArrayView utf8);

} // namespace UnicodeFile
