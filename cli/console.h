#pragma once

#include <QString>

#include <optional>

// gvconfig's streams: UTF-8 for a terminal, a pipe or a file; wide text for
// a Windows console, which then shows every character whatever its code page.
namespace Console {

void out(const QString &text);
void err(const QString &text);
// The first line of standard input, without its line end; nullopt when
// there is none.
std::optional<QString> readLine();
// As readLine(), not shown as it is typed on a terminal.
std::optional<QString> readSecret();

} // namespace Console
