#include "frmmain.h"
#include "qtruntime.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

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

int main(int argc, char *argv[])
{
    if (!hasDisplay(argc, argv)) {
        std::fprintf(stderr, "[GV] Configurator is a desktop program and needs a graphical session; none was found.\n");
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("[GV] Configurator"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/gvconfigurator.png")));

    QtRuntime runtime;
    FrmMain window(runtime);
    window.show();
    return app.exec();
}
