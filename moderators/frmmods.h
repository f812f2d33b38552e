#pragma once

#include "moderatorfile.h"

#include <QWidget>

#include <array>
#include <memory>

class QGroupBox;
class QLineEdit;
class QListView;
class QPushButton;
class QStringListModel;
class Runtime;
namespace Ui {
class frmMods;
}

// The moderator list editor. Exit saves what was removed from and added to
// the three lists into the file as it is then, and closes the window;
// closing it through its title bar discards the changes.
class FrmMods : public QWidget
{
    Q_OBJECT

public:
    // More names than a window is for; gvconfig mods edits such a list.
    static constexpr qsizetype MaxShownNames = 100000;

    explicit FrmMods(Runtime &runtime, QWidget *parent = nullptr);
    ~FrmMods() override;

    void LoadModList();
    // Saves the changes; false when that failed, which is said.
    bool SaveModList();

    // Whether the lists hold changes that Exit would save.
    bool hasUnsavedEdits() const;
    // Saves them as Exit does; false when they were not saved (the failure said).
    bool saveEdits();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showLists(const ModeratorFile::Lists &lists);
    void addName(QLineEdit *entry, ModeratorFile::List list, const QString &listWords);
    void removeSelected(QListView *view, ModeratorFile::List list);
    void updateRemoveButtons();
    void clearLists();
    void exit();
    void showFileNote(const QString &note);
    // The title's mark, the note line and the lists' counts follow the edits.
    void showState();
    // Whether the lists, as the window can edit them, name no admin: the
    // window then asks for the owner's nickname.
    bool lacksAnAdmin() const;

    Runtime &m_runtime;
    std::unique_ptr<Ui::frmMods> ui;
    ModeratorFile m_file;
    QString m_unsaved;      // why Exit saves nothing: the file could not be read, or its lists are too long
    bool m_missing = false; // the file was not there at the load
    // What the user took out of the lists and put in since the load or the
    // last save: what Exit applies to the file.
    ModeratorFile::Changes m_changes;
    std::array<QStringListModel *, 3> m_models{};
    std::array<QListView *, 3> m_views{};
    std::array<QPushButton *, 3> m_removeButtons{};
    std::array<QString, 3> m_titles; // the frames' own titles, before their counts
    QString m_hiddenNote;
    int m_formHeight = 0; // the window's height without the file's note
};
