#pragma once

#include "eightbittext.h"
#include "unicodefile.h"

#include <QByteArray>
#include <QString>

// Inside the settings file module only.

// The file's text as the engine reads it: the file's own bytes, or the text
// of a UTF-16LE file as UTF-8, which a change writes back as UTF-16LE.
struct WorkingText {
    explicit WorkingText(const QByteArray &fileBytes)
        : form(UnicodeFile::formOf(fileBytes))
    {
        switch (form) {
        case UnicodeFile::Form::EightBit:
            bytes = fileBytes;
            break;
        case UnicodeFile::Form::Utf16LE:
            if (!UnicodeFile::toUtf8(fileBytes, &bytes))
                problem = QStringLiteral("its UTF-16 text holds bytes that are no text, which a save could not keep");
            break;
        case UnicodeFile::Form::Utf16BE:
            problem = QStringLiteral("it is UTF-16 text in big-endian byte order, which the bot does not read as text; "
                                     "save it in a text editor as ANSI or as Unicode (UTF-16 LE)");
            break;
        }
    }

    bool isUtf16() const { return form == UnicodeFile::Form::Utf16LE; }

    EightBitText encoding() const
    {
        return isUtf16() ? EightBitText(EightBitText::Encoding::Utf8) : EightBitText::forFileBytes(bytes);
    }

    // The file's bytes for edited, a change of bytes.
    QByteArray stored(const QByteArray &edited, const QByteArray &fileBytes) const
    {
        if (edited.isSharedWith(bytes))
            return fileBytes;
        return isUtf16() ? UnicodeFile::toUtf16LE(edited) : edited;
    }

    UnicodeFile::Form form;
    QByteArray bytes;
    QString problem;   // why the file is not to be changed
};

// Whether a line of the settings file is in the clean form.
inline bool isCleanLine(QByteArrayView line)
{
    return line.contains(" = ") || !line.contains('#');
}
