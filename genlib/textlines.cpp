/*
 * Splits 8-bit text into lines and trims, unquotes and compares pieces of it, with lines handed
 * out as views into the caller's bytes. Splitter::next() finds a line's end with lineBreakFrom()
 * and, when empty lines are skipped, first jumps over a run of breaks with pastLineBreaks(). Both
 * rest on findFrom(), which tests eight bytes at a time and the tail byte by byte.
 */
#include "textlines.h"

#include <QtEndian>

#include <cstring>

namespace TextLines {

QByteArrayView endingBytes(Ending ending)
{
    switch (ending) {
    case Ending::LF:
        return "\n";
    case Ending::CR:
        return "\r";
    case Ending::CRLF:
        return "\r\n";
    case Ending::None:
        break;
    }
    return {};
}

qsizetype bomLength(QByteArrayView bytes)
{
    return bytes.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
}

bool startsWithMark(QByteArrayView bytes)
{
    return bomLength(bytes) || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
}

QByteArray keepingTextOutOfTheMark(QByteArray text)
{
    if (startsWithMark(text))
        text.prepend(Utf8Bom.toByteArray());
    return text;
}

namespace {

constexpr quint64 repeated(quint8 byte)
{
    return 0x0101010101010101ULL * byte;
}

// The high bit of each byte of word that is zero.
constexpr quint64 zeroBytes(quint64 word)
{
    const quint64 low = repeated(0x7F);
    // Adding 0x7F to the low seven bits of a byte sets its high bit unless they are all zero, and
    // cannot carry into the next byte. Or-ing in word covers bytes from 0x80 up. So 0x00 becomes
    // 0x7F and inverts to 0x80, while 0x01 becomes 0xFF and inverts to 0.
    return ~(((word & low) + low) | word | low);
}

constexpr quint64 lineBreakBytes(quint64 word)
{
    // The XOR turns a byte equal to the break into zero, which zeroBytes() then flags.
    return zeroBytes(word ^ repeated('\n')) | zeroBytes(word ^ repeated('\r'));
}

// The first byte at or after from for which isWanted holds, looked at eight
// bytes at a time; wantedBytes flags the wanted bytes of a word.
template<typename WantedBytes, typename IsWanted>
qsizetype findFrom(QByteArrayView bytes, qsizetype from, WantedBytes wantedBytes, IsWanted isWanted)
{
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    for (; from + 8 <= size; from += 8) {
        quint64 word;
        // Copied because data + from need not be aligned. A flag is bit 7 of its byte, so a hit in
        // the third byte is bit 23, and 23 / 8 gives offset 2.
        std::memcpy(&word, data + from, sizeof word);
        // Little-endian, so that the lowest flagged byte comes first.
        if (const quint64 wanted = wantedBytes(qFromLittleEndian(word)))
            return from + qCountTrailingZeroBits(wanted) / 8;
    }
    while (from < size && !isWanted(data[from]))
        ++from;
    return from;
}

bool isLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// How many line endings a run of CR and LF bytes holds.
qsizetype endingsIn(QByteArrayView breaks)
{
    if (!breaks.contains('\r'))
        return breaks.size();
    qsizetype endings = 0;
    for (qsizetype i = 0; i < breaks.size(); ++i, ++endings) {
        // A CR LF pair counts once: "\r\n\r" holds two endings.
        if (breaks[i] == '\r' && i + 1 < breaks.size() && breaks[i + 1] == '\n')
            ++i;
    }
    return endings;
}

} // namespace

qsizetype lineBreakFrom(QByteArrayView bytes, qsizetype from)
{
    return findFrom(bytes, from, lineBreakBytes, isLineBreak);
}

qsizetype pastLineBreaks(QByteArrayView bytes, qsizetype from)
{
    // Inverting the flags also sets the low seven bits of each byte, so the mask keeps just the
    // high ones.
    return findFrom(
        bytes, from, [](quint64 word) { return ~lineBreakBytes(word) & repeated(0x80); }, [](char c) { return !isLineBreak(c); });
}

bool Splitter::next(Line *line)
{
    const qsizetype size = m_bytes.size();
    if (m_skipEmptyLines) {
        const qsizetype from = m_pos;
        m_pos = pastLineBreaks(m_bytes, m_pos);
        // The endings passed over still count, so that lineNumber() stays the line's number in the
        // whole text.
        m_lineNumber += endingsIn(m_bytes.sliced(from, m_pos - from));
    }
    if (m_pos >= size)
        return false;
    ++m_lineNumber;

    const qsizetype end = lineBreakFrom(m_bytes, m_pos);
    line->text = m_bytes.sliced(m_pos, end - m_pos);
    if (end == size) {
        line->ending = Ending::None;
        m_pos = size;
    } else if (m_bytes[end] == '\n') {
        line->ending = Ending::LF;
        m_pos = end + 1;
    } else if (end + 1 < size && m_bytes[end + 1] == '\n') {
        line->ending = Ending::CRLF;
        m_pos = end + 2;
    } else {
        line->ending = Ending::CR;
        m_pos = end + 1;
    }
    return true;
}

Ending detectEnding(QByteArrayView bytes)
{
    Splitter splitter(bytes);
    Line line;
    while (splitter.next(&line)) {
        if (line.ending != Ending::None)
            return line.ending;
    }
    return Ending::CRLF;
}

QByteArrayView trimmedBlanks(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    // Stopping at begin makes a text of blanks alone an empty view.
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

QByteArrayView unquoted(QByteArrayView text)
{
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return text.sliced(1, text.size() - 2);
    return text;
}

static char asciiLowerChar(char c)
{
    // Upper and lower case differ in bit 0x20 alone: 'A' is 0x41, 'a' is 0x61.
    return (c >= 'A' && c <= 'Z') ? char(c | 0x20) : c;
}

bool equalsIgnoringAsciiCase(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLowerChar(a[i]) != asciiLowerChar(b[i]))
            return false;
    }
    return true;
}

QByteArray asciiLower(QByteArrayView text)
{
    QByteArray lowered = text.toByteArray();
    for (char &c : lowered)
        c = asciiLowerChar(c);
    return lowered;
}

} // namespace TextLines
