/*
 * Runs the main window: its buttons create editor windows on first use or launch the updater, and
 * closing it ends the program. The editors are parentless and held in QPointers, so a null pointer
 * means "not loaded" throughout, and the destructor frees whatever is left. On closing, mayEnd()
 * asks the settings and moderator windows about unsaved edits, and closeEvent() quits only when it
 * agrees. Files, questions and error messages go through the Runtime passed in, which must outlive
 * this window.
 */
#include "frmmain.h"
#include "ui_frmmain.h"

#include "accessibility.h"
#include "defaultbutton.h"
#include "fixedwindow.h"
#include "frmgvsettings.h"
#include "frmmods.h"
#include "frmrotationeditor.h"
#include "runtime.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTime>

FrmMain::FrmMain(Runtime &runtime, QWidget *parent) : QWidget(parent), m_runtime(runtime), ui(std::make_unique<Ui::frmMain>())
{
    ui->setupUi(this);
    makeFixedWindow(this);
    // A tool window has no task-bar entry. Qt does not count tool windows when
    // it ends the program with its last window, so closeEvent() does that.
    setWindowFlag(Qt::Tool);
    // From here on, closing an editor cannot end the program, and neither can closing this window
    // without the explicit quit in closeEvent().
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // main() keeps this window on its stack, so Qt must not delete it on closing.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // On a 1920 by 1040 area at the origin, a 400 by 300 window goes to (959, 519) - (199, 149) =
    // (760, 370). Without a screen it stays where it is.
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    makeEnterPressFocusedButtons(this);
    makeStatusLine(ui->lblStatus);
    // What assistive tools say of a button that does nothing yet.
    for (QPushButton *placeholder : {ui->cmdEditJX, ui->cmdEditCmds, ui->cmdEditPlugins, ui->cmdEditMapsett, ui->cmdGVCupd}) {
        placeholder->setAccessibleDescription(tr("Not available yet: this part of the configurator is still to come."));
        placeholder->setToolTip(placeholder->accessibleDescription());
    }

    connect(ui->cmdEditGV, &QPushButton::clicked, this, [this] { showWindow(m_settings); });
    connect(ui->cmdEditMods, &QPushButton::clicked, this, [this] { showWindow(m_moderators); });
    connect(ui->cmdEditMapsett, &QPushButton::clicked, this, [this] { showWindow(m_rotation); });
    connect(ui->cmdGVupd, &QPushButton::clicked, this, &FrmMain::startUpdater);
}

FrmMain::~FrmMain()
{
    // No parent owns the editors, so they are deleted here. One that is already gone has left its
    // QPointer null, and deleting null does nothing.
    delete m_settings;
    delete m_moderators;
    delete m_rotation;
}

template<typename Window>
void FrmMain::showWindow(QPointer<Window> &window)
{
    // The reference lets the new window land in the caller's member, so the next click finds it
    // again with its edits. If the window was destroyed meanwhile, the QPointer is null and a
    // fresh one is made.
    if (!window)
        window = new Window(m_runtime);
    showInFront(window);
}

void FrmMain::startUpdater()
{
    const QString path = m_runtime.filePath(QStringLiteral("gvloader.exe"));
    QString reason;
    if (!m_runtime.startProgram(path, &reason)) {
        QString remedy;
        // Only a missing file gets the advice on where to put it; for other failures the reason
        // has to suffice.
        if (!QFileInfo::exists(path)) {
            remedy = tr(" Put gvloader.exe, which comes with the bot, into %1, the folder this program works on.")
                         .arg(QDir::toNativeSeparators(m_runtime.applicationFolder()));
        }
        // Path and reason are filled in by one arg() call, and the remedy is appended afterwards,
        // so a "%1" within a folder's name is not mistaken for a placeholder.
        m_runtime.reportError(this,
                              tr("Could not start the updater %1: %2.").arg(QDir::toNativeSeparators(path), reason) + remedy);
        return;
    }
    // Says only that the launch succeeded: startProgram() does not wait for the updater to finish.
    setStatusText(ui->lblStatus, tr("Update Galvor started at %1.").arg(QTime::currentTime().toString(QStringLiteral("HH:mm"))));
}

bool FrmMain::mayEnd()
{
    // An editor that was never opened has nothing to save.
    const bool settings = m_settings && m_settings->hasUnsavedEdits();
    const bool moderators = m_moderators && m_moderators->hasUnsavedEdits();
    if (!settings && !moderators)
        return true;
    // At least one flag is set by now, so the last branch means the moderator lists alone.
    const QString what = settings && moderators ? tr("settings and moderator lists")
        : settings                              ? tr("settings")
                                                : tr("moderator lists");
    QStringList windows;
    if (settings)
        windows << tr("The Galvor Settings window holds edits that were not saved.");
    if (moderators)
        windows << tr("The Moderator List Editor holds changes to the lists that were not saved.");
    const Runtime::Question question{
        windowTitle(),
        tr("Save changes to the bot's %1 before closing?").arg(what),
        windows.join(QLatin1Char(' ')) + tr(" If you don't save, they are lost."),
    };
    switch (m_runtime.askToSave(this, question)) {
    case Runtime::Closing::Cancel:
        return false;
    // The edits stay in their windows, and are lost when the destructor deletes these.
    case Runtime::Closing::Discard:
        return true;
    case Runtime::Closing::Save:
        break;
    }
    // A save that fails says why, and the program stays open with the edits.
    const bool settingsSaved = !settings || m_settings->saveEdits();
    // A statement of its own, so that the lists are still saved when saving the settings failed.
    // An editor without edits counts as saved and is not asked to write.
    const bool moderatorsSaved = !moderators || m_moderators->saveEdits();
    if (settingsSaved && moderatorsSaved)
        return true;
    // Brings up each editor whose save failed; when both did, the moderator window is raised last.
    if (!settingsSaved)
        showWindow(m_settings);
    if (!moderatorsSaved)
        showWindow(m_moderators);
    return false;
}

// The program ends with its main window, whatever editors are open or hidden,
// once the user knows of edits that were not saved.
void FrmMain::closeEvent(QCloseEvent *event)
{
    if (!mayEnd()) {
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::quit();
}
