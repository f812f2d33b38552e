#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>

// A byte array of the whole literal, NUL bytes included.
template<std::size_t N>
QByteArray raw(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// text with its LF line ends made CR LF, as the bot's files have them.
QByteArray crlf(QByteArray text);
// The value the bot reads for key in [Config] of fileText; "missing" when
// the file lacks it.
QByteArray configValue(const QByteArray &fileText, const char *key);

// Whether the bot reads its files in Windows-1252, as the tests' environment
// has it (the locale on Linux, the system's code page under Wine).
bool botReadsWesternEuropean();

// The value of key in [Config] of the file at path as the bot reads it:
// on Windows by the system's own profile reader, elsewhere by ours;
// "missing" when the file lacks it.
QByteArray botReads(const QString &path, const char *key);

// Switches on the platform's accessibility, as an assistive tool does, so
// that accessibility events reach QAccessible's update handler.
void activateAccessibility(bool active = true);

// Small file helpers for tests.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
// Whether nobody holds the lock for path.
bool lockIsFree(const QString &path);

// Makes saves of the file at path fail while it lives, the way a full disk
// does: on POSIX systems a file size limit of bytes for the whole process
// (SIGXFSZ ignored), so that writes past it fail with "File too large"; on
// Windows, where no such limit exists, the file held open without sharing
// it, so that it cannot be replaced.
class FailingSaves
{
public:
    FailingSaves(const QString &path, qint64 bytes);
    ~FailingSaves();
    FailingSaves(const FailingSaves &) = delete;
    FailingSaves &operator=(const FailingSaves &) = delete;

private:
#ifdef Q_OS_WIN
    void *m_handle = nullptr;
#endif
};

#ifdef Q_OS_UNIX
// Runs work in a child process as the user and group uid, also a member of
// group (root only); true when it returned true there.
bool runAsUser(unsigned uid, const std::function<bool()> &work, unsigned group = 0);
#endif
