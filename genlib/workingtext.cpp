#include "workingtext.h"

WorkingText::WorkingText(const QByteArray &fileBytes) : m_form(UnicodeFile::formOf(fileBytes))
{
    switch (m_form) {
    case UnicodeFile::Form::EightBit:
        m_bytes = fileBytes;
        if (UnicodeFile::isUnmarkedUtf16(fileBytes))
            m_problem = UnicodeFile::unmarkedUtf16Problem();
        break;
    case UnicodeFile::Form::Utf16LE:
        if (!UnicodeFile::toUtf8(fileBytes, &m_bytes))
            m_problem = QStringLiteral("its UTF-16 text holds bytes that are no text, which a save could not keep");
        break;
    case UnicodeFile::Form::Utf16BE:
        m_problem = QStringLiteral("it is UTF-16 text in big-endian byte order, which the bot does not read as text; "
                                   "save it in a text editor as ANSI or as Unicode (UTF-16 LE)");
        break;
    }
}

QString WorkingText::toUnicode(QByteArrayView bytes) const
{
    return isUtf16() ? QString::fromUtf8(bytes) : m_codePage.toUnicode(bytes);
}

QString WorkingText::lineProblem(const QString &text, bool secret) const
{
    // The bot's reader hands a UTF-16 file's text on in its code page too.
    return m_codePage.lineProblem(text, secret);
}

QByteArray WorkingText::encoded(const QString &text) const
{
    if (isUtf16())
        return text.toUtf8();
    QByteArray bytes;
    // The result goes unused because lineProblem() must have accepted text beforehand.
    [[maybe_unused]] const bool stored = m_codePage.fromUnicode(text, &bytes);
    return bytes;
}

bool WorkingText::isMisreadUtf8(QByteArrayView bytes) const
{
    // Plain ASCII is valid UTF-8 too, but reads the same either way, so it is ruled out first.
    return !isUtf16() && !isAscii(bytes) && bytes.isValidUtf8();
}

std::optional<QByteArray> WorkingText::stored(const std::optional<QByteArray> &edited) const
{
    if (!edited || !isUtf16())
        return edited;
    return UnicodeFile::toUtf16LE(*edited);
}
