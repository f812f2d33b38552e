#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// A byte array of the whole literal, NUL bytes included.
template<std::size_t N>
QByteArray raw(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// Small file helpers for tests.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);


#include <functional>

// Runs work in a child process as the user and group uid, also a member of
// group (root only); true when it returned true there.
bool runAsUser(unsigned uid, const std::function<bool()> &work, unsigned group = 0);

// Sets the process's file size limit, SIGXFSZ ignored; restores it on destruction.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
};
