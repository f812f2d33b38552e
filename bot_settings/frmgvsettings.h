#pragma once

#include "botsettingsfile.h"

#include <QWidget>

#include <memory>

class EightBitText;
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
    void load();
    void saveGroup(BotSettingsFile::SaveGroup group);
    void showFields(const BotSettingsFile::Fields &fields, const EightBitText &text);
    bool gatherFields(BotSettingsFile::SaveGroup group, const EightBitText &text, BotSettingsFile::Fields *fields,
                      QString *reason) const;
    QWidget *fieldOf(const BotSettingsFile::Key &key) const;
    void updateOperControls();
    void chooseNickServ();
    void chooseQ();
    QString settingsPath() const;

    Runtime &m_runtime;
    std::unique_ptr<Ui::frmGvSettings> ui;
};
