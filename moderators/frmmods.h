#pragma once

#include "eightbittext.h"

#include <QWidget>

#include <memory>

class QLineEdit;
class QListWidget;
class Runtime;
namespace Ui { class frmMods; }

// The moderator list editor. Exit saves the three lists and closes the
// window; closing it through its title bar discards the changes.
class FrmMods : public QWidget
{
    Q_OBJECT

public:
    explicit FrmMods(Runtime &runtime, QWidget *parent = nullptr);
    ~FrmMods() override;

    void LoadModList();
    [[nodiscard]] bool SaveModList();

private:
    void addName(QLineEdit *entry, QListWidget *list);
    void removeSelected(QListWidget *list);
    void clearLists();
    void reloadLists();
    void exit();
    QString moderatorsPath() const;

    Runtime &m_runtime;
    std::unique_ptr<Ui::frmMods> ui;
    EightBitText m_text;
    // Set while the file could not be read: saving would replace the lists in
    // it with the empty ones shown.
    bool m_fileUnread = false;
};
