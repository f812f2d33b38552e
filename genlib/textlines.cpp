#include "textlines.h"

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

bool Splitter::next(Line *line)
{
    const qsizetype size = m_bytes.size();
    if (m_pos >= size)
        return false;

    const char *begin = m_bytes.data() + m_pos;
    const qsizetype rest = size - m_pos;
    const auto *lf = static_cast<const char *>(std::memchr(begin, '\n', rest));
    const qsizetype searchLength = lf ? lf - begin : rest;
    const auto *cr = static_cast<const char *>(std::memchr(begin, '\r', searchLength));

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

static inline char asciiLowerChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c | 0x20) : c;
}

bool equalsIgnoringAsciiCase(QByteArrayView a, QByteArrayView b)
{
    const qsizetype size = a.size();
    if (size != b.size())
        return false;
    const char *p = a.data();
    const char *q = b.data();
    for (qsizetype i = 0; i < size; ++i) {
        if (p[i] != q[i] && asciiLowerChar(p[i]) != asciiLowerChar(q[i]))
            return false;
    }
    return true;
}

QByteArray asciiLower(QByteArrayView text)
{
    QByteArray lowered(text.data(), text.size());
    for (char &c : lowered)
        c = asciiLowerChar(c);
    return lowered;
}

} // namespace TextLines
