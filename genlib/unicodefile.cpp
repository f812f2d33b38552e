/*
 * Tells a file's form by its first two bytes and converts UTF-16LE text to UTF-8 and back.
 */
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
