#include "frmmain.h"
#include "qtruntime.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("[GV] Configurator"));
    QApplication::setStyle(QStringLiteral("Fusion"));

    QtRuntime runtime;
    FrmMain window(runtime);
    window.show();
    return app.exec();
}
