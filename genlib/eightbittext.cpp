#include "eightbittext.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Windows-1252 at 0x80-0x9F; its five unassigned bytes map to the C1 controls
// of the same number, as Windows itself does, so that no byte is lost.
constexpr std::array<char16_t, 32> windows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool isAscii(QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    for (; left >= 8; p += 8, left -= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    return std::all_of(p, p + left, [](char c) { return uchar(c) < 0x80; });
}

QString decodeWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const uchar byte = uchar(c);
        *out++ = (byte >= 0x80 && byte < 0xA0) ? QChar(windows1252High[byte - 0x80]) : QChar(byte);
    }
    return text;
}

bool encodeWindows1252(const QString &text, QByteArray *bytes)
{
    QByteArray encoded;
    encoded.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t unicode = ch.unicode();
        if (unicode < 0x80 || (unicode >= 0xA0 && unicode <= 0xFF)) {
            encoded.append(char(unicode));
            continue;
        }
        const auto found = std::find(windows1252High.begin(), windows1252High.end(), unicode);
        if (found == windows1252High.end())
            return false;
        encoded.append(char(0x80 + (found - windows1252High.begin())));
    }
    *bytes = encoded;
    return true;
}

QStringConverter::Encoding qtEncoding(EightBitText::Encoding encoding)
{
    return encoding == EightBitText::Encoding::Utf8 ? QStringConverter::Utf8 : QStringConverter::System;
}

} // namespace

EightBitText EightBitText::forFileBytes(QByteArrayView fileBytes)
{
    if (isAscii(fileBytes))
        return EightBitText(Encoding::System);
    return EightBitText(fileBytes.isValidUtf8() ? Encoding::Utf8 : Encoding::Windows1252);
}

QString EightBitText::encodingName() const
{
    switch (m_encoding) {
    case Encoding::Utf8:
        return QStringLiteral("UTF-8");
    case Encoding::Windows1252:
        return QStringLiteral("Windows-1252");
    case Encoding::System:
        break;
    }
    return QString::fromLatin1(QStringConverter::nameForEncoding(QStringConverter::System));
}

QString EightBitText::toUnicode(QByteArrayView bytes) const
{
    if (m_encoding == Encoding::Windows1252)
        return decodeWindows1252(bytes);
    // A value may begin with the bytes of a byte-order mark; keep them.
    QStringDecoder decoder(qtEncoding(m_encoding),
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

bool EightBitText::fromUnicode(const QString &text, QByteArray *bytes) const
{
    if (m_encoding == Encoding::Windows1252)
        return encodeWindows1252(text, bytes);
    QStringEncoder encoder(qtEncoding(m_encoding), QStringConverter::Flag::Stateless);
    QByteArray encoded = encoder(text);
    if (encoder.hasError())
        return false;
    *bytes = encoded;
    return true;
}

QString EightBitText::firstUnstorable(const QString &text) const
{
    QByteArray ignored;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        if (!fromUnicode(character, &ignored))
            return character;
        i += length - 1;
    }
    return {};
}

QString EightBitText::lineProblem(const QString &text, bool secret) const
{
    if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')))
        return QStringLiteral("holds a line break, which would start a line of its own in the file");
    if (text.contains(QChar(0)))
        return QStringLiteral("holds a NUL character, which the file cannot store");
    QByteArray ignored;
    if (fromUnicode(text, &ignored))
        return {};
    if (secret)
        return QStringLiteral("holds a character that its %1 text cannot store").arg(encodingName());
    return QStringLiteral("holds \"%1\", which its %2 text cannot store").arg(firstUnstorable(text), encodingName());
}
