/*
 * Helpers that let tests write and read files, read a setting as the bot does, probe the lock, and
 * force a save to fail. readFile() gives the same empty result for an unreadable file as for an
 * empty one. FailingSaves has one form per platform, and its effect ends with the object.
 */
#include "testfiles.h"

#include "eightbittext.h"
#include "fileio.h"
#include "profilefile.h"

#include <QDir>
#include <QFile>
// Qt's private headers are not written for -Wshadow.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#pragma GCC diagnostic pop

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void activateAccessibility(bool active)
{
    if (QPlatformAccessibility *accessibility = QGuiApplicationPrivate::platformIntegration()->accessibility())
        accessibility->setActive(active);
}

QByteArray crlf(QByteArray text)
{
    // Expects plain LF: a text that already has CR LF would end up with CR CR LF.
    return text.replace("\n", "\r\n");
}

QByteArray configValue(const QByteArray &fileText, const char *key)
{
    const ProfileFile file(fileText);
    // One key is asked for, so front() is its answer; a key with an empty value gives "", not
    // "missing".
    const auto found = file.values("Config", {key}).front();
    return found ? found->toByteArray() : QByteArray("missing");
}

bool botReadsWesternEuropean()
{
    return botCodePage() == "windows-1252";
}

QByteArray botReads(const QString &path, const char *key)
{
#ifdef Q_OS_WIN
    // A default with a control character in front keeps an absent key apart from one whose value
    // is the word "missing".
    constexpr char Missing[] = "\x01missing";
    char value[32768];
    const QByteArray native = QDir::toNativeSeparators(path).toLocal8Bit();
    const DWORD size = GetPrivateProfileStringA("Config", key, Missing, value, sizeof value, native.constData());
    const QByteArray read(value, qsizetype(size));
    return read == Missing ? QByteArray("missing") : read;
#else
    return configValue(readFile(path), key);
#endif
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool lockIsFree(const QString &path)
{
    FileFaults::setLockPatience(std::chrono::milliseconds(0));
    // With no patience a held lock fails at once instead of after a wait. Afterwards the patience
    // is 10 s, whatever it was before.
    const bool free = underLock(path, [] { return FileResult::success(); }).ok;
    FileFaults::setLockPatience(std::chrono::seconds(10));
    return free;
}

#ifdef Q_OS_WIN

FailingSaves::FailingSaves(const QString &path, qint64)
    : m_handle(CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr))
{}

FailingSaves::~FailingSaves()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle);
}

#else

FailingSaves::FailingSaves(const QString &, qint64 bytes)
{
    // By default this signal would kill the process at the first write past the limit; ignored,
    // the write returns an error.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered, so the destructor may raise it again without privileges.
    limit.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FailingSaves::~FailingSaves()
{
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
}

bool runAsUser(unsigned uid, const std::function<bool()> &work, unsigned group)
{
    const pid_t child = fork();
    if (child == 0) {
        const gid_t groups[] = {gid_t(group ? group : uid)};
        // The groups come first: after setuid() the process may no longer change them.
        if (setgroups(1, groups) != 0 || setgid(gid_t(uid)) != 0 || setuid(uid_t(uid)) != 0)
            _exit(2);
        // _exit() skips the exit handlers and static destructors that the child copied from the
        // test.
        _exit(work() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#endif
