#pragma once

#include <QByteArray>
#include <QByteArrayView>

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
    bool next(Line *line);
    qsizetype position() const { return m_pos; }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
};

// The convention of the first line ending in bytes; CR LF when there is none.
Ending detectEnding(QByteArrayView bytes);

// Space and tab.
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
QByteArrayView trimmedBlanks(QByteArrayView text);

// ASCII-only case folding: bytes beyond ASCII are left alone, so UTF-8 and
// single-byte code pages compare the same way.
bool equalsIgnoringAsciiCase(QByteArrayView a, QByteArrayView b);
QByteArray asciiLower(QByteArrayView text);

} // namespace TextLines
