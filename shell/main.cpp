#include "fontscaledstyle.h"
#include "frmmain.h"
#include "qtruntime.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

// Without a display Qt aborts with advice about reinstalling; say what is
// missing instead.
static bool hasDisplay(int argc, char *argv[])
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "-platform") == 0)
            return true;
    }
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return true;
#endif
}

static constexpr char NoDisplay[] = "[GV] Configurator is a desktop program and needs a graphical session; ";

// While the platform is opened, Qt's messages are held back: when no
// platform can be opened at all (an X server that does not answer, a dead
// Wayland socket), Qt aborts with advice about reinstalling, and one line
// saying what is missing is said instead.
static void platformMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    Q_UNUSED(message);
    if (type != QtFatalMsg)
        return;
    QStringList tried;
    for (const char *variable : {"WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM"}) {
        if (const QString value = qEnvironmentVariable(variable); !value.isEmpty())
            tried.append(QStringLiteral("%1=%2").arg(QLatin1StringView(variable), value));
    }
    std::fprintf(stderr, "%sthe one set (%s) cannot be reached.\n", NoDisplay, qPrintable(tried.join(QStringLiteral(", "))));
    std::_Exit(1);
}

int main(int argc, char *argv[])
{
    if (!hasDisplay(argc, argv)) {
        std::fprintf(stderr, "%snone was found.\n", NoDisplay);
        return 1;
    }

    const QtMessageHandler previous = qInstallMessageHandler(platformMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    QApplication::setApplicationName(QStringLiteral("[GV] Configurator"));
    QApplication::setStyle(new FontScaledStyle(QApplication::style()->name()));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/gvconfigurator.png")));

    QtRuntime runtime;
    FrmMain window(runtime);
    window.show();
    return app.exec();
}
