#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstring>

// Line handling shared by every reader of the bot's 8-bit text files.
namespace TextLines {

enum class Ending : quint8 { None, LF, CR, CRLF };

struct Line {
    QByteArrayView text;   // without its ending
    Ending ending = Ending::None;
};

inline constexpr QByteArrayView Utf8Bom("\xEF\xBB\xBF");

QByteArrayView endingBytes(Ending ending);

// Length of the UTF-8 byte-order mark at the start of bytes, 0 when there is none.
qsizetype bomLength(QByteArrayView bytes);

// Splits bytes at CR LF, LF or a lone CR; the last line needs no ending.
// An empty text has no lines. Any byte-order mark is the caller's business.
class Splitter
{
public:
    explicit Splitter(QByteArrayView bytes) : m_bytes(bytes) {}
    inline bool next(Line *line);

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
};

// The convention of the first line ending in bytes; CR LF when there is none.
Ending detectEnding(QByteArrayView bytes);

inline bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// Where the line that holds from ends: the first CR or LF at or after from,
// or the end of bytes.
inline qsizetype lineEnd(QByteArrayView bytes, qsizetype from)
{
    const char *begin = bytes.data() + from;
    const auto rest = size_t(bytes.size() - from);
    const auto *lf = static_cast<const char *>(std::memchr(begin, '\n', rest));
    const auto *cr = static_cast<const char *>(std::memchr(begin, '\r', lf ? size_t(lf - begin) : rest));
    return cr ? cr - bytes.data() : lf ? lf - bytes.data() : bytes.size();
}

// Where the line that holds pos begins, looking back no further than from.
inline qsizetype lineBegin(QByteArrayView bytes, qsizetype pos, qsizetype from = 0)
{
    while (pos > from && !isLineBreak(bytes[pos - 1]))
        --pos;
    return pos;
}

// Where the line after the one ending at end begins.
inline qsizetype nextLineBegin(QByteArrayView bytes, qsizetype end)
{
    if (end >= bytes.size())
        return bytes.size();
    return end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
}

// The blanks the bot's profile reader trims around names, values and headers:
// space, tab and vertical tab.
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

inline QByteArrayView trimmedBlanks(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// text without one pair of matching outer quotes ("x" or 'x'), as the bot's
// profile reader gives a value; a lone quote character stays.
inline QByteArrayView unquoted(QByteArrayView text)
{
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return text.sliced(1, text.size() - 2);
    return text;
}

// Text holding CR, LF or NUL would add lines of its own to a line-based file.
inline bool holdsLineBreakOrNul(QByteArrayView text)
{
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0')
            return true;
    }
    return false;
}

// ASCII-only case folding: bytes beyond ASCII are left alone, so UTF-8 and
// single-byte code pages compare the same way.
bool equalsIgnoringAsciiCase(QByteArrayView a, QByteArrayView b);
QByteArray asciiLower(QByteArrayView text);

// Inline: it runs once for every line of every file read.
bool Splitter::next(Line *line)
{
    const qsizetype size = m_bytes.size();
    if (m_pos >= size)
        return false;

    const qsizetype end = lineEnd(m_bytes, m_pos);
    line->text = m_bytes.sliced(m_pos, end - m_pos);
    m_pos = nextLineBegin(m_bytes, end);
    if (end == size)
        line->ending = Ending::None;
    else if (m_bytes[end] == '\n')
        line->ending = Ending::LF;
    else
        line->ending = m_pos - end == 2 ? Ending::CRLF : Ending::CR;
    return true;
}

} // namespace TextLines
