#pragma once

#include "moderatorfile.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class NameListModel;
class NameListView;
class QLineEdit;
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
    void addName(QLineEdit *entry, NameListModel *model, const QString &listWords);
    void removeSelected(NameListView *view, NameListModel *model);
    void updateRemoveButtons();
    // Runs change, which may alter all three lists, with the views told.
    void changeAllLists(const std::function<void()> &change);
    void clearLists();
    void exit();
    void showFileNote();

    Runtime &m_runtime;
    std::unique_ptr<Ui::frmMods> ui;
    ModeratorFile m_file;
    std::array<NameListModel *, 3> m_models{};
    int m_formHeight = 0; // the window's height without the file's note
};
