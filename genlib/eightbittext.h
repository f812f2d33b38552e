#pragma once

#include <QByteArray>
#include <QString>

// The code page the bot reads its 8-bit files in, by the name Qt's
// converters know it: the system's ANSI code page on Windows; elsewhere the
// one Wine gives a Windows program for the user's locale.
QByteArray botCodePage();
// The ANSI code page Wine gives a Windows program under locale ("pl_PL.UTF-8").
QByteArray codePageForLocale(QByteArrayView locale);

// Whether bytes hold nothing beyond ASCII, which reads the same in every
// code page.
bool isAscii(QByteArrayView bytes);

// Converts the bot's 8-bit text to what the widgets show, and back, in the
// code page the bot reads it in, so that what the user types is stored as
// the bot will read it and what is shown is what the bot reads.
class EightBitText
{
public:
    // The bot's code page unless codePage names another.
    explicit EightBitText(QByteArray codePage = {});

    // "Windows-1252", ...
    QString encodingName() const;

    QString toUnicode(QByteArrayView bytes) const;

    // False when text holds a character the code page has no byte for.
    [[nodiscard]] bool fromUnicode(const QString &text, QByteArray *bytes) const;

    // Why text cannot be a value or a name on one line of a file the bot
    // reads in this code page, as the end of a sentence about it ("holds a
    // line break, ..."); empty when it can. A line break would add lines of
    // its own. The characters of a secret are not quoted.
    QString lineProblem(const QString &text, bool secret = false) const;
    // The first character of text the code page has no byte for; empty
    // when there is none.
    QString firstUnstorable(const QString &text) const;
    // The letters the code page holds, in a user's words: "Western
    // European", "Cyrillic"; its own name where it has none.
    QString lettersName() const;

private:
    QByteArray m_codePage;
};
