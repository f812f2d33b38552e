/*
 * Turns the bytes an IRC server sends into lines, lines into messages, and message bytes into text
 * for display. IrcLineReader::nextLine() cuts the buffered bytes at each LF, IrcMessage::parse()
 * splits a line into prefix, command and parameters, and visibleText() decodes UTF-8 and drops or
 * escapes control characters. Parsing reports no failure: a part that is absent comes out empty.
 */
#include "ircmessage.h"

IrcMessage IrcMessage::parse(QByteArrayView line)
{
    IrcMessage message;
    const auto skipSpaces = [&line] {
        while (line.startsWith(' '))
            line = line.sliced(1);
    };
    // Takes the text up to the next space and removes both from line; without a space it takes the
    // rest.
    const auto word = [&line] {
        const qsizetype space = line.indexOf(' ');
        const QByteArrayView taken = space < 0 ? line : line.first(space);
        line = space < 0 ? QByteArrayView() : line.sliced(space + 1);
        return taken.toByteArray();
    };
    if (line.startsWith(':')) {
        line = line.sliced(1);
        message.prefix = word();
    }
    skipSpaces();
    message.command = word().toUpper();
    for (skipSpaces(); !line.isEmpty(); skipSpaces()) {
        // The trailing parameter keeps its spaces and ends the loop: "NOTICE bot :hi there" gives
        // "bot" and "hi there".
        if (line.startsWith(':')) {
            message.params.append(line.sliced(1).toByteArray());
            break;
        }
        message.params.append(word());
    }
    return message;
}

QByteArray IrcMessage::source() const
{
    const qsizetype bang = prefix.indexOf('!');
    return bang < 0 ? prefix : prefix.left(bang);
}

int IrcMessage::numeric() const
{
    // Three letters such as "WHO" pass this test, but fail the conversion below and give 0 too.
    if (command.size() != 3)
        return 0;
    bool ok = false;
    const int number = command.toInt(&ok);
    return ok ? number : 0;
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

namespace {

bool isFormatting(char16_t c)
{
    // Bold, colour, hex colour, reset, monospace, reverse, italics, strike, underline.
    return c == 0x02 || c == 0x03 || c == 0x04 || c == 0x0f || c == 0x11 || c == 0x16 || c == 0x1d || c == 0x1e || c == 0x1f;
}

bool isUnsafe(char16_t c)
{
    // C0 and C1 controls, and the marks that turn text around.
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// The digits after a colour code: "\x03" 4 or "\x03" 12,1; six hex digits after "\x04".
qsizetype colourLength(const QString &text, qsizetype at, char16_t code)
{
    const auto digitsAt = [&](qsizetype from, int most) {
        qsizetype n = 0;
        while (n < most && from + n < text.size()
               && (code == 0x03 ? text[from + n].isDigit()
                                : QByteArrayView("0123456789abcdefABCDEF").contains(char(text[from + n].unicode()))))
            ++n;
        return n;
    };
    const int most = code == 0x03 ? 2 : 6;
    qsizetype length = digitsAt(at, most);
    // The comma belongs to the code only if a digit follows: "12,1" has length 4, but "4,hello"
    // has length 1 and keeps its comma.
    if (length && at + length < text.size() && text[at + length] == u',') {
        if (const qsizetype background = digitsAt(at + length + 1, most))
            length += 1 + background;
    }
    return length;
}

} // namespace

QString visibleText(QByteArrayView bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (isFormatting(c)) {
            if (c == 0x03 || c == 0x04)
                i += colourLength(text, i + 1, c);
            continue;
        }
        if (!isUnsafe(c)) {
            shown += QChar(c);
            continue;
        }
        shown += c < 0x100 ? QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'))
                           : QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    }
    return shown;
}

std::optional<QByteArray> IrcLineReader::nextLine()
{
    // Stays so for good: after one overlong line the reader yields nothing more.
    if (m_overlong)
        return std::nullopt;
    const qsizetype end = m_pending.indexOf('\n', m_searched);
    if (end > MaxLine || (end < 0 && m_pending.size() > MaxLine)) {
        m_overlong = true;
        m_pending.clear();
        return std::nullopt;
    }
    if (end < 0) {
        // The bytes so far hold no LF, so the next call searches only what was appended since.
        m_searched = m_pending.size();
        return std::nullopt;
    }
    QByteArray line = m_pending.left(end);
    m_pending.remove(0, end + 1);
    m_searched = 0;
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}
