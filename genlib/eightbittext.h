#pragma once

#include <QByteArray>
#include <QString>

// Converts the bot's 8-bit file text to what the widgets show, and back.
//
// A file whose bytes are valid UTF-8 is read as UTF-8, any other file as
// Windows-1252, whose every byte has a character of its own; either way the
// bytes of a value survive the trip to the widget and back unchanged. A file
// holding ASCII only takes typed text in the system's 8-bit code page.
class EightBitText
{
public:
    enum class Encoding { System, Utf8, Windows1252 };

    explicit EightBitText(Encoding encoding = Encoding::System) : m_encoding(encoding) {}
    static EightBitText forFileBytes(QByteArrayView fileBytes);

    Encoding encoding() const { return m_encoding; }
    QString encodingName() const;

    QString toUnicode(QByteArrayView bytes) const;

    // False when text holds a character the encoding has no byte for.
    [[nodiscard]] bool fromUnicode(const QString &text, QByteArray *bytes) const;
    // Why text cannot be a value or a name on one line of a file in this
    // encoding, as the end of a sentence about it ("holds a line break, ...");
    // empty when it can. A line break would add lines of its own. The
    // characters of a secret are not quoted.
    QString lineProblem(const QString &text, bool secret = false) const;

private:
    QString firstUnstorable(const QString &text) const;

    Encoding m_encoding;
};
