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

namespace {

constexpr quint64 repeated(quint8 byte)
{
    return 0x0101010101010101ULL * byte;
}

// The high bit of each byte that is zero in word, exact for the lowest one.
constexpr quint64 zeroBytes(quint64 word)
{
    return (word - repeated(0x01)) & ~word & repeated(0x80);
}

} // namespace

qsizetype lineBreakFrom(QByteArrayView bytes, qsizetype from)
{
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    // Eight bytes at a time, read as little-endian so that the lowest flagged
    // byte is the first break.
    for (; from + 8 <= size; from += 8) {
        quint64 word;
        std::memcpy(&word, data + from, sizeof word);
        word = qFromLittleEndian(word);
        const quint64 breaks = zeroBytes(word ^ repeated('\n')) | zeroBytes(word ^ repeated('\r'));
        if (breaks)
            return from + qCountTrailingZeroBits(breaks) / 8;
    }
    for (; from < size; ++from) {
        if (data[from] == '\n' || data[from] == '\r')
            return from;
    }
    return size;
}

bool Splitter::next(Line *line)
{
    const qsizetype size = m_bytes.size();
    if (m_pos >= size)
        return false;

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
