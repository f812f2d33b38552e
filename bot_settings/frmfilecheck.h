#pragma once

#include "botsettingsfile.h"

#include <QWidget>

#include <memory>

namespace Ui {
class frmFileCheck;
}

// What the bot reads otherwise than the settings window shows: what a fix
// just mended, the problems, then the notes, each in line order, naming its
// field. Enter or a double-click on one asks for its field; Fix asks for
// the problems the program can mend to be mended.
class FrmFileCheck : public QWidget
{
    Q_OBJECT

public:
    explicit FrmFileCheck(const QList<Finding> &findings, const QList<BotSettingsFile::Fix> &fixes = {},
                          QWidget *parent = nullptr);
    ~FrmFileCheck() override;

signals:
    void settingChosen(Setting setting);
    void fixRequested();

private:
    std::unique_ptr<Ui::frmFileCheck> ui;
};
