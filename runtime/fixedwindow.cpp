#include "fixedwindow.h"

#include <QWidget>

void makeFixedWindow(QWidget *window)
{
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setFixedSize(window->size());
    window->setAttribute(Qt::WA_DeleteOnClose);
}
