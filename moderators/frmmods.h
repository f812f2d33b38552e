#pragma once

#include "moderatorfile.h"

#include <QWidget>

#include <memory>

class QLineEdit;
class QListWidget;
class Runtime;
namespace Ui {
class frmMods;
}

// The moderator list editor. Exit saves the three lists and closes the
// window; closing it through its title bar discards the changes.
class FrmMods : public QWidget
{
    Q_OBJECT

public:
    explicit FrmMods(Runtime &runtime, QWidget *parent = nullptr);
    ~FrmMods() override;

    void LoadModList();
    ModeratorFile::SaveResult SaveModList();

    // Whether the lists hold changes that Exit would save.
    bool hasUnsavedEdits() const;
    // Saves them as Exit does, asking first when the file changed on disk;
    // false when they were not saved (the failure said, or the user chose
    // not to).
    bool saveEdits();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addName(QLineEdit *entry, QListWidget *list, const QString &listWords);
    void removeSelected(QListWidget *list);
    void updateRemoveButtons();
    void clearLists();
    void reloadLists();
    void exit();
    void showFileNote();
    ModeratorFile::Lists shownLists() const;

    Runtime &m_runtime;
    std::unique_ptr<Ui::frmMods> ui;
    ModeratorFile m_file;
    int m_formHeight = 0; // the window's height without the file's note
};
