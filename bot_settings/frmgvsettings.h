#pragma once

#include "botsettingsfile.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

class QLineEdit;
class QValidator;
class Runtime;
namespace Ui {
class frmGvSettings;
}

// The bot settings window. Exit only hides it, so the fields keep the user's
// edits; closing it discards it.
class FrmGvSettings : public QWidget
{
    Q_OBJECT

public:
    explicit FrmGvSettings(Runtime &runtime, QWidget *parent = nullptr);
    ~FrmGvSettings() override;

    // Whether the fields hold edits that no save wrote.
    bool hasUnsavedEdits() const;
    // Saves each group that holds such edits, as its save button does, or
    // on a first run creates the file; false, with the failure said, when
    // that fails.
    bool saveEdits();

private:
    // The save groups whose fields hold edits that no save wrote.
    QList<SaveGroup> unsavedGroups() const;
    static QString groupName(SaveGroup group);
    void load();
    // Without a file the window starts as a first run: the shipped values,
    // the needed fields marked, one Create button for the whole file.
    void showFirstRun();
    // No file was there at the load, and none was created since.
    bool isFirstRun() const { return m_file.isMissing(); }
    void markNeeded();
    // Creates the file, and Moderators.cfg beside it where there is none;
    // offerTest then asks whether to try the new settings.
    bool createFile(bool offerTest);
    bool saveGroup(SaveGroup group);
    void report(const FileResult &result);
    void showFileCheck();
    void showWaitingForTheLock();
    void showSettings(const BotSettings &settings);
    // The fields as settings has them, with the marks and the state of the
    // file as it is now.
    void showFile(const BotSettings &settings);
    void showText(Setting setting, QLineEdit *field, const QString &text);
    bool isOperatorField(const QLineEdit *field) const;
    void operatorBoxClicked();
    void markPort(QLineEdit *port);
    // A port field takes digits alone, unless it shows a value of the file
    // that is none, which stays editable until it is a port or empty.
    void guardPort(QLineEdit *port);
    // Why the group's port field cannot be saved; empty when it can.
    QString portRefusal(SaveGroup group) const;
    // The title's mark and the status line follow what is unsaved.
    void showUnsaved();
    QList<QLineEdit *> portFields() const;
    void markField(QLineEdit *field, const QString &reason);
    void markStoredProblems();
    void showAllFindings(const QList<BotSettingsFile::Fix> &fixes = {});
    // Mends what the program can, keeping the user's unsaved edits.
    void fixFile();
    void testSettings();
    void showSetting(Setting setting);
    BotSettings shownSettings() const;
    void updateOperControls();

    Runtime &m_runtime;
    std::unique_ptr<Ui::frmGvSettings> ui;
    // Each text field, by the setting it shows.
    std::vector<std::pair<Setting, QLineEdit *>> m_textFields;
    // The other controls, by the setting they show.
    std::vector<std::pair<Setting, QWidget *>> m_choices;
    BotSettingsFile m_file;
    QString m_savedNote;   // what the last save did, and when
    QString m_unsavedNote; // which groups hold unsaved edits
    QValidator *m_portValidator = nullptr;
    QPointer<QWidget> m_findingsWindow;
    QPointer<QWidget> m_testWindow;
};
