/*
 * Carries text between the program and its standard streams. out() and err() share write(), which
 * hands UTF-16 to a Windows console and UTF-8 bytes to everything else. readSecret() turns a
 * terminal's echo off around readLine(), so both read a line by the same rules.
 */
#include "console.h"

#include <QByteArray>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace Console {

namespace {

void write(FILE *stream, const QString &text)
{
#ifdef Q_OS_WIN
    const HANDLE handle = GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        // Bytes still buffered in the stream go first: WriteConsoleW bypasses that buffer and
        // would otherwise overtake them.
        std::fflush(stream);
        DWORD written = 0;
        WriteConsoleW(handle, reinterpret_cast<const wchar_t *>(text.utf16()), DWORD(text.size()), &written, nullptr);
        return;
    }
#endif
    // In pieces, so that a long text is never held twice; none ends inside a character.
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = qMin(text.size(), at + 65536);
        // A piece ending on a high surrogate leaves that unit to the next one, 65535 units instead
        // of 65536, so the pair is encoded whole.
        if (end < text.size() && text[end - 1].isHighSurrogate())
            --end;
        const QByteArray bytes = QStringView(text).sliced(at, end - at).toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
        at = end;
    }
}

} // namespace

void out(const QString &text)
{
    write(stdout, text);
}

void err(const QString &text)
{
    write(stderr, text);
}

std::optional<QString> readLine()
{
    QByteArray line;
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        if (c == '\n')
            break;
        line.append(char(c));
    }
    // A bare line end gives an empty string, not nullopt, and a last line without a line end still
    // counts.
    if (line.isEmpty() && std::feof(stdin))
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

std::optional<QString> readSecret()
{
#ifdef Q_OS_WIN
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool console = GetConsoleMode(input, &mode);
    if (console)
        SetConsoleMode(input, mode & ~DWORD(ENABLE_ECHO_INPUT));
    std::optional<QString> line = readLine();
    if (console) {
        SetConsoleMode(input, mode);
        err(QStringLiteral("\n"));
    }
    return line;
#else
    termios shown = {};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &shown) == 0;
    if (terminal) {
        termios hidden = shown;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    std::optional<QString> line = readLine();
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &shown);
        // The Enter that ended the line was not echoed, so the cursor is moved on here, on
        // standard error to keep standard output for results.
        err(QStringLiteral("\n"));
    }
    return line;
#endif
}

} // namespace Console
