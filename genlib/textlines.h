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

    const char *begin = m_bytes.data() + m_pos;
    const qsizetype rest = size - m_pos;
    const auto *lf = static_cast<const char *>(std::memchr(begin, '\n', size_t(rest)));
    const qsizetype searchLength = lf ? lf - begin : rest;
    const auto *cr = static_cast<const char *>(std::memchr(begin, '\r', size_t(searchLength)));

    qsizetype length;
    if (cr) {
        length = cr - begin;
        const bool crlf = length + 1 < rest && begin[length + 1] == '\n';
        line->ending = crlf ? Ending::CRLF : Ending::CR;
        m_pos += length + (crlf ? 2 : 1);
    } else if (lf) {
        length = lf - begin;
        line->ending = Ending::LF;
        m_pos += length + 1;
    } else {
        length = rest;
        line->ending = Ending::None;
        m_pos = size;
    }
    line->text = QByteArrayView(begin, length);
    return true;
}

} // namespace TextLines
