#pragma once

#include "eightbittext.h"
#include "unicodefile.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A file's text as the engines read and edit it: the file's own 8-bit
// bytes, or the text of a UTF-16LE file as UTF-8, which a change writes
// back as UTF-16LE. Either way the bot reads the text in its code page, so
// that is what is shown, and new text must pass through it unchanged.
class WorkingText
{
public:
    explicit WorkingText(const QByteArray &fileBytes);

    UnicodeFile::Form form() const { return m_form; }
    bool isUtf16() const { return m_form == UnicodeFile::Form::Utf16LE; }
    const QByteArray &bytes() const { return m_bytes; }
    // Why the file is not to be changed; empty when it may be.
    const QString &problem() const { return m_problem; }

    // Bytes of the working text as the bot reads them.
    QString toUnicode(QByteArrayView bytes) const;
    // Why text cannot be stored on one line, in the words of
    // EightBitText::lineProblem(); empty when it can.
    QString lineProblem(const QString &text, bool secret = false) const;
    // The code page's first character text cannot hold, and the letters it
    // holds (EightBitText::firstUnstorable(), lettersName()).
    QString firstUnstorable(const QString &text) const { return m_codePage.firstUnstorable(text); }
    QString lettersName() const { return m_codePage.lettersName(); }
    // text as bytes of the working text; for text lineProblem() accepts.
    QByteArray encoded(const QString &text) const;
    // Whether bytes of an 8-bit file are UTF-8 beyond ASCII, which the bot
    // reads as other characters than a UTF-8 editor shows.
    bool isMisreadUtf8(QByteArrayView bytes) const;

    // The file's bytes for a change of the working text, or nullopt when
    // there is no change.
    std::optional<QByteArray> stored(const std::optional<QByteArray> &edited) const;

private:
    UnicodeFile::Form m_form;
    QByteArray m_bytes;
    QString m_problem;
    EightBitText m_codePage;
};
