#include "frmmain.h"
#include "ui_frmmain.h"

#include "fixedwindow.h"
#include "frmgvsettings.h"
#include "frmmods.h"
#include "frmrotationeditor.h"
#include "runtime.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>

FrmMain::FrmMain(Runtime &runtime, QWidget *parent)
    : QWidget(parent)
    , m_runtime(runtime)
    , ui(std::make_unique<Ui::frmMain>())
{
    ui->setupUi(this);
    makeFixedWindow(this);
    // A tool window has no task-bar entry. Qt does not count tool windows when
    // it ends the program with its last window, so closeEvent() does that.
    setWindowFlag(Qt::Tool);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    connect(ui->cmdEditGV, &QPushButton::clicked, this, [this] { showWindow(m_settings); });
    connect(ui->cmdEditMods, &QPushButton::clicked, this, [this] { showWindow(m_moderators); });
    connect(ui->cmdEditMapsett, &QPushButton::clicked, this, [this] { showWindow(m_rotation); });
    connect(ui->cmdGVupd, &QPushButton::clicked, this, &FrmMain::startUpdater);
}

FrmMain::~FrmMain()
{
    delete m_settings;
    delete m_moderators;
    delete m_rotation;
}

template<typename Window>
void FrmMain::showWindow(QPointer<Window> &window)
{
    if (!window)
        window = new Window(m_runtime);
    window->show();
    window->raise();
    window->activateWindow();
}

void FrmMain::startUpdater()
{
    const QString path = m_runtime.filePath(QStringLiteral("gvloader.exe"));
    QString reason;
    if (!m_runtime.startProgram(path, &reason)) {
        m_runtime.reportError(this, QStringLiteral("Could not start the updater %1: %2")
                                        .arg(QDir::toNativeSeparators(path), reason));
    }
}

// The program ends with its main window, whatever editors are open or hidden,
// once the user knows of settings edited and not saved.
void FrmMain::closeEvent(QCloseEvent *event)
{
    if (m_settings && m_settings->hasUnsavedEdits()) {
        const Runtime::Question question{
            windowTitle(),
            tr("Keep the unsaved settings?"),
            tr("The Galvor Settings window holds edits that were not saved. Yes shows them, to save them; "
               "No ends the program and discards them."),
        };
        if (m_runtime.askYesNo(this, question) == Runtime::Answer::Yes) {
            event->ignore();
            showWindow(m_settings);
            return;
        }
    }
    event->accept();
    QCoreApplication::quit();
}
