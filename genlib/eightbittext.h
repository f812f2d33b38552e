#pragma once

#include <QByteArray>
#include <QString>

// The code page the bot reads its 8-bit files in, by the name Qt's
// converters know it: the system's ANSI code page on Windows; elsewhere the
// one Wine gives a Windows program for the user's locale.
QByteArray botCodePage();
// The ANSI code page Wine gives a Windows program under locale ("pl_PL.UTF-8").
QByteArray codePageForLocale(QByteArrayView locale);

// Converts the bot's 8-bit file text to what the widgets show, and back.
//
// A file whose bytes beyond ASCII are valid UTF-8 is read and written as
// UTF-8; any other file is in the bot's code page, so that what the user
// types is stored as the bot will read it.
class EightBitText
{
public:
    enum class Encoding { BotCodePage, Utf8 };

    // The bot's code page unless codePage names another.
    explicit EightBitText(Encoding encoding = Encoding::BotCodePage, QByteArray codePage = {});
    static EightBitText forFileBytes(QByteArrayView fileBytes);

    Encoding encoding() const { return m_encoding; }
    // "UTF-8", "Windows-1252", ...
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
    QByteArray m_codePage;
};
