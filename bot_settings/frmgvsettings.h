#pragma once

#include "botsettingsfile.h"

#include <QWidget>

#include <memory>
#include <vector>

class Runtime;
namespace Ui { class frmGvSettings; }

// The bot settings window. Exit only hides it, so the fields keep the user's
// edits; closing it discards it.
class FrmGvSettings : public QWidget
{
    Q_OBJECT

public:
    explicit FrmGvSettings(Runtime &runtime, QWidget *parent = nullptr);
    ~FrmGvSettings() override;

private:
    struct Field {
        const char *key;   // the bot's key the field shows
        QWidget *widget;
    };

    void load();
    void saveGroup(BotSettingsFile::SaveGroup group);
    void showValues(const BotSettingsFile::Values &values);
    BotSettingsFile::Values shownValues() const;
    void updateOperControls();

    Runtime &m_runtime;
    std::unique_ptr<Ui::frmGvSettings> ui;
    std::vector<Field> m_fields;
    BotSettingsFile m_file;
};
