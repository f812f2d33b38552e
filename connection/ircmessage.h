#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One line from an IRC server: ":prefix COMMAND params :trailing", without
// its line end. The trailing parameter is the last of params.
struct IrcMessage {
    QByteArray prefix;
    QByteArray command; // in capitals; a numeric as its three digits
    QList<QByteArray> params;

    static IrcMessage parse(QByteArrayView line);

    // The sender's nickname, or the server's name.
    QByteArray source() const;
    bool fromUser() const { return prefix.contains('!'); }
    QByteArray param(qsizetype index) const { return params.value(index); }
    // The last parameter: the text of a notice, a reason, a reply's words.
    QByteArray text() const { return params.isEmpty() ? QByteArray() : params.back(); }
    // The numeric as a number, or 0 for a command.
    int numeric() const;
    bool isError() const { return numeric() >= 400 && numeric() < 600; }
};

// IRC nicknames and channel names compare without regard to ASCII case.
bool sameName(QByteArrayView a, QByteArrayView b);

// Text from a server made safe to show: IRC formatting codes removed,
// other control characters written as visible escapes ("\x07"), so that
// no server can move a terminal's cursor, retitle it or hide a line.
QString visibleText(QByteArrayView text);

// Splits what a server sends into lines, holding at most one line that
// has not ended yet. A line may end with LF or CR LF.
class IrcLineReader
{
public:
    static constexpr qsizetype MaxLine = 8 * 1024;

    void append(QByteArrayView bytes) { m_pending.append(bytes); }
    // The next whole line, or nothing until more arrives or once a line
    // is longer than MaxLine.
    std::optional<QByteArray> nextLine();
    bool overlong() const { return m_overlong; }
    // What came that is no whole line yet.
    QByteArrayView pending() const { return m_pending; }

private:
    QByteArray m_pending;
    qsizetype m_searched = 0;
    bool m_overlong = false;
};
