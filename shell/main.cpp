#include "fontscaledstyle.h"
#include "frmmain.h"
#include "qtruntime.h"

#include <QApplication>
#include <QIcon>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

static constexpr char NoDisplay[] = "[GV] Configurator is a desktop program and needs a graphical session; ";

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
// Whether a Wayland compositor listens where WAYLAND_DISPLAY says: a socket
// of its own, or one in XDG_RUNTIME_DIR. Asked before Qt's Wayland plugin
// does, whose library says its own line about it otherwise.
static bool waylandAnswers()
{
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    const QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    if (display.isEmpty() || (!display.startsWith('/') && folder.isEmpty()))
        return false;
    const QByteArray path = display.startsWith('/') ? display : folder + '/' + display;
    sockaddr_un address = {};
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool answers = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return answers;
}
#endif

// Without a display Qt aborts with advice about reinstalling; say what is
// missing instead.
static bool hasDisplay(int argc, char *argv[])
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "-platform") == 0)
            return true;
    }
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    // A Wayland session that is gone leaves X, if there is one.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !waylandAnswers()) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            std::fprintf(stderr, "%sthe one set (WAYLAND_DISPLAY=%s) cannot be reached.\n", NoDisplay,
                         qgetenv("WAYLAND_DISPLAY").constData());
            std::exit(1);
        }
        qunsetenv("WAYLAND_DISPLAY");
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return true;
#endif
}

// While the platform is opened, Qt's messages are held back: when no
// platform can be opened at all (an X server that does not answer, a dead
// Wayland socket), Qt aborts with advice about reinstalling, and one line
// saying what is missing is said instead.
[[noreturn]] static void displayUnreachable(const char *how)
{
    QStringList tried;
    for (const char *variable : {"WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM"}) {
        if (const QString value = qEnvironmentVariable(variable); !value.isEmpty())
            tried.append(QStringLiteral("%1=%2").arg(QLatin1StringView(variable), value));
    }
    std::fprintf(stderr, "%sthe one set (%s) %s.\n", NoDisplay, qPrintable(tried.join(QStringLiteral(", "))), how);
    std::_Exit(1);
}

static void platformMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    Q_UNUSED(message);
    if (type == QtFatalMsg)
        displayUnreachable("cannot be reached");
}

int main(int argc, char *argv[])
{
    if (!hasDisplay(argc, argv)) {
        std::fprintf(stderr, "%snone was found.\n", NoDisplay);
        return 1;
    }

    const QtMessageHandler previous = qInstallMessageHandler(platformMessage);
    // A display server that takes the connection and never answers would
    // hold the program forever, saying nothing.
    std::promise<void> opened;
    std::thread watchdog([answered = opened.get_future()] {
        if (answered.wait_for(std::chrono::seconds(15)) == std::future_status::timeout)
            displayUnreachable("does not answer");
    });
    QApplication app(argc, argv);
    opened.set_value();
    watchdog.join();
    qInstallMessageHandler(previous);
    QApplication::setApplicationName(QStringLiteral("[GV] Configurator"));
    QApplication::setStyle(new FontScaledStyle(QApplication::style()->name()));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/gvconfigurator.png")));

    QtRuntime runtime;
    FrmMain window(runtime);
    window.show();
    return app.exec();
}
