#include "textlines.h"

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
