#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Lines and names as the bot's profile reader sees them in its 8-bit files.
namespace TextLines {

enum class Ending : quint8 { None, LF, CR, CRLF };

struct Line {
    QByteArrayView text; // without its ending
    Ending ending = Ending::None;
};

inline constexpr QByteArrayView Utf8Bom("\xEF\xBB\xBF");

QByteArrayView endingBytes(Ending ending);

// Length of the UTF-8 byte-order mark at the start of bytes, 0 when there is none.
qsizetype bomLength(QByteArrayView bytes);
// Whether bytes start with a byte-order mark of UTF-8 or UTF-16: text that
// a UTF-8 mark in front of it keeps from being read as a mark itself.
bool startsWithMark(QByteArrayView bytes);
// text, which a change has left without its UTF-8 mark, with the mark put
// back when the text starts with bytes a reader would take for a mark.
QByteArray keepingTextOutOfTheMark(QByteArray text);

// The first CR or LF at or after from, or the end of bytes: one pass that
// never looks past the line it is in.
qsizetype lineBreakFrom(QByteArrayView bytes, qsizetype from);
// The first byte at or after from that is no CR or LF, or the end of bytes.
qsizetype pastLineBreaks(QByteArrayView bytes, qsizetype from);

// Splits bytes at CR LF, LF or a lone CR; the last line needs no ending. An
// empty text has no lines. Any byte-order mark is the caller's business.
class Splitter
{
public:
    // Readers that ignore empty lines pass over a run of them at once.
    enum class EmptyLines { Keep, Skip };

    explicit Splitter(QByteArrayView bytes, EmptyLines emptyLines = EmptyLines::Keep)
        : m_bytes(bytes)
        , m_skipEmptyLines(emptyLines == EmptyLines::Skip)
    {}
    bool next(Line *line);
    // Where the next line starts.
    qsizetype position() const { return m_pos; }
    // The number of the line last returned, from 1, empty lines passed over included.
    qsizetype lineNumber() const { return m_lineNumber; }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
    qsizetype m_lineNumber = 0;
    bool m_skipEmptyLines;
};

// The ending of the first line that has one; CR LF when none has.
Ending detectEnding(QByteArrayView bytes);

// The blanks the bot's profile reader trims around names, values and headers:
// space, tab and vertical tab.
inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v';
}

QByteArrayView trimmedBlanks(QByteArrayView text);

// text without one pair of matching outer quotes ("x" or 'x'), as the bot's
// profile reader gives a value; a lone quote character stays.
QByteArrayView unquoted(QByteArrayView text);

// ASCII-only case folding: bytes beyond ASCII are left alone, so UTF-8 and
// single-byte code pages compare the same way.
bool equalsIgnoringAsciiCase(QByteArrayView a, QByteArrayView b);
QByteArray asciiLower(QByteArrayView text);

} // namespace TextLines
