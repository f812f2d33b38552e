#include "unicodefile.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace UnicodeFile {

namespace {

constexpr QByteArrayView Utf16LEMark("\xFF\xFE");
constexpr QByteArrayView Utf16BEMark("\xFE\xFF");

} // namespace

Form formOf(QByteArrayView fileBytes)
{
    if (fileBytes.startsWith(Utf16LEMark))
        return Form::Utf16LE;
    if (fileBytes.startsWith(Utf16BEMark))
        return Form::Utf16BE;
    return Form::EightBit;
}

bool toUtf8(QByteArrayView fileBytes, QByteArray *utf8)
{
    QStringDecoder decoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
    // The mark must be there to cut off, so formOf() has to have given Utf16LE.
    const QString text = decoder(fileBytes.sliced(Utf16LEMark.size()));
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    *utf8 = encoder(text);
    // Converting back proves that a save can reproduce the file byte for byte; *utf8 is set even
    // on false.
    return !decoder.hasError() && !encoder.hasError() && toUtf16LE(*utf8) == fileBytes;
}

QByteArray toUtf16LE(QByteArrayView utf8)
{
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
    return Utf16LEMark.toByteArray() + QByteArray(encoder(QString::fromUtf8(utf8)));
}

} // namespace UnicodeFile

bool UnicodeFile::isUnmarkedUtf16(QByteArrayView fileBytes)
{
    return formOf(fileBytes) == Form::EightBit && fileBytes.size() >= 2 && (fileBytes[0] == '\0') != (fileBytes[1] == '\0');
}

QString UnicodeFile::unmarkedUtf16Problem()
{
    return QStringLiteral("it is UTF-16 text without a byte-order mark, which the bot does not read as text; save it in a "
                          "text editor as ANSI or as Unicode (UTF-16 LE), which writes the mark");
}

QString UnicodeFile::unreadableAsText(QByteArrayView fileBytes)
{
    if (formOf(fileBytes) == Form::Utf16BE)
        return QStringLiteral("the file is UTF-16 text in big-endian byte order, which the bot does not read as text");
    if (isUnmarkedUtf16(fileBytes))
        return QStringLiteral("the file ") + unmarkedUtf16Problem().sliced(3);
    return {};
}
