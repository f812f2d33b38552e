#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class FrmGvSettings;
class FrmMods;
class FrmRotationEditor;
class Runtime;
namespace Ui {
class frmMain;
}

// The start-up window: opens the editors and starts the bot's updater.
class FrmMain : public QWidget
{
    Q_OBJECT

public:
    explicit FrmMain(Runtime &runtime, QWidget *parent = nullptr);
    ~FrmMain() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Loads the window when it is not loaded, then brings it into view.
    template<typename Window>
    void showWindow(QPointer<Window> &window);
    void startUpdater();
    // Whether the program may end: nothing is unsaved, or the user saved or
    // discarded it when asked.
    bool mayEnd();

    Runtime &m_runtime;
    std::unique_ptr<Ui::frmMain> ui;
    QPointer<FrmGvSettings> m_settings;
    QPointer<FrmMods> m_moderators;
    QPointer<FrmRotationEditor> m_rotation;
};
