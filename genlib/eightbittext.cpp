/*
 * Converts text between QString and one 8-bit code page, which the caller names or the system's
 * settings decide. Decoding and encoding both take a short way for pure ASCII and otherwise open a
 * converter for that one call, falling back to a built-in encoding when Qt does not know the name.
 * Encoding proves its result by decoding it again, and the checks that explain to a user why a
 * text cannot be stored rest on that proof. An object holds only the code page's name, and its
 * methods are const, so they can be called in any order.
 */
#include "eightbittext.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

bool isAscii(QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    for (; left >= 8; p += 8, left -= 8) {
        // Copied with memcpy because p need not be aligned for a 64-bit read. The mask tests the
        // top bit of eight bytes at once, so byte order does not matter: 20 bytes take two rounds
        // and leave 4 for the check after the loop.
        quint64 word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    return std::all_of(p, p + left, [](char c) { return uchar(c) < 0x80; });
}

namespace {

struct LocaleCodePage {
    const char *languages; // the locale's language codes, each followed by a space
    const char *codePage;
};

// As Wine picks the ANSI code page of a locale; every other language,
// English and C included, gets windows-1252.
constexpr LocaleCodePage LocaleCodePages[] = {
    {"pl cs sk hu sl hr ro sq bs ", "windows-1250"},
    {"ru uk be bg mk sr kk ky tt mn ", "windows-1251"},
    {"el ", "windows-1253"},
    {"tr az ", "windows-1254"},
    {"he ", "windows-1255"},
    {"ar fa ur ", "windows-1256"},
    {"et lv lt ", "windows-1257"},
    {"vi ", "windows-1258"},
    {"th ", "windows-874"},
    {"ja ", "Shift_JIS"},
    {"ko ", "windows-949"},
};

// For a Qt without named converters (Qt for Windows is built without ICU):
// there the system's own code page is the bot's.
constexpr QStringConverter::Encoding Fallback =
#ifdef Q_OS_WIN
    QStringConverter::System;
#else
    // Latin1 has a character for every byte, so decoding always gives a text; encoding still
    // refuses what lies above U+00FF.
    QStringConverter::Latin1;
#endif

} // namespace

QByteArray codePageForLocale(QByteArrayView locale)
{
    // Cuts at the first "_", "." or "@": "pl_PL.UTF-8" gives "pl", while "C" is kept whole and
    // ends at windows-1252.
    qsizetype end = 0;
    while (end < locale.size() && !QByteArrayView("_.@").contains(locale[end]))
        ++end;
    const QByteArray language = locale.first(end).toByteArray().toLower();
    // Chinese depends on the territory, so the whole locale is searched: "zh_TW.UTF-8" gives Big5,
    // "zh_CN" and a bare "zh" give GBK.
    if (language == "zh")
        return locale.contains("_TW") || locale.contains("_HK") ? "Big5" : "GBK";
    for (const LocaleCodePage &entry : LocaleCodePages) {
        // "pl " is found in the first entry and gives windows-1250. An empty language, as from
        // ".UTF-8", would leave a lone space that matches the first entry too, hence the check.
        if (!language.isEmpty() && QByteArrayView(entry.languages).contains(language + ' '))
            return entry.codePage;
    }
    return "windows-1252";
}

QByteArray botCodePage()
{
#ifdef Q_OS_WIN
    return "windows-" + QByteArray::number(uint(GetACP()));
#else
    // The order in which POSIX lets these variables override each other. An empty one counts as
    // unset, and the first that is not empty decides alone.
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        if (const QByteArray locale = qgetenv(variable); !locale.isEmpty())
            return codePageForLocale(locale);
    }
    return codePageForLocale("C");
#endif
}

EightBitText::EightBitText(QByteArray codePage) : m_codePage(codePage.isEmpty() ? botCodePage() : std::move(codePage)) {}

QString EightBitText::encodingName() const
{
    QString name = QString::fromLatin1(m_codePage);
    if (name.startsWith(QLatin1StringView("windows-")))
        name[0] = QLatin1Char('W');
    return name;
}

QString EightBitText::toUnicode(QByteArrayView bytes) const
{
    // ASCII reads the same in every encoding, without a converter to open.
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    // A value may begin with the bytes of a byte-order mark; keep them.
    const auto flags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
    QStringDecoder decoder(m_codePage.constData(), flags);
    if (!decoder.isValid())
        decoder = QStringDecoder(Fallback, flags);
    return decoder(bytes);
}

// bytes is written only when the result is true, so after a refusal it still holds what it held
// before.
bool EightBitText::fromUnicode(const QString &text, QByteArray *bytes) const
{
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        *bytes = text.toLatin1();
        return true;
    }
    const auto flags = QStringConverter::Flag::Stateless;
    QStringEncoder encoder(m_codePage.constData(), flags);
    if (!encoder.isValid())
        encoder = QStringEncoder(Fallback, flags);
    QByteArray encoded = encoder(text);
    // Some converters store what they cannot with a stand-in and no error
    // (Windows' own, a best fit): only text that reads back is stored.
    if (encoder.hasError() || toUnicode(encoded) != text)
        return false;
    *bytes = encoded;
    return true;
}

QString EightBitText::firstUnstorable(const QString &text) const
{
    QByteArray ignored;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character beyond U+FFFF takes two QChars and must be tested as a pair, since neither
        // half can be stored alone. A pair at 3 and 4 makes the next round start at 5.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        if (!fromUnicode(character, &ignored))
            return character;
        i += length - 1;
    }
    return {};
}

QString EightBitText::lettersName() const
{
    // Some scripts stand here twice: codePageForLocale() says "Shift_JIS", but on Windows
    // botCodePage() builds "windows-932" from the system's number.
    static const struct {
        const char *codePage;
        const char *letters;
    } names[] = {
        {"windows-1250", "Central European"},
        {"windows-1251", "Cyrillic"},
        {"windows-1252", "Western European"},
        {"windows-1253", "Greek"},
        {"windows-1254", "Turkish"},
        {"windows-1255", "Hebrew"},
        {"windows-1256", "Arabic"},
        {"windows-1257", "Baltic"},
        {"windows-1258", "Vietnamese"},
        {"windows-874", "Thai"},
        {"Shift_JIS", "Japanese"},
        {"GBK", "Simplified Chinese"},
        {"Big5", "Traditional Chinese"},
        {"windows-949", "Korean"},
        {"windows-932", "Japanese"},
        {"windows-936", "Simplified Chinese"},
        {"windows-950", "Traditional Chinese"},
    };
    for (const auto &name : names) {
        if (m_codePage.compare(name.codePage, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(name.letters);
    }
    return encodingName();
}

QString EightBitText::lineProblem(const QString &text, bool secret) const
{
    // Line breaks and NUL are looked for first because they are ASCII, which fromUnicode()
    // accepts.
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
