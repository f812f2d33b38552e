#pragma once

#include "botsettingsfile.h"

#include <QWidget>

#include <memory>

namespace Ui {
class frmFileCheck;
}

// What the bot reads otherwise than the settings window shows: the
// problems, then the notes, each in line order, naming its field. Enter
// or a double-click on one asks for its field.
class FrmFileCheck : public QWidget
{
    Q_OBJECT

public:
    explicit FrmFileCheck(const QList<Finding> &findings, QWidget *parent = nullptr);
    ~FrmFileCheck() override;

signals:
    void settingChosen(Setting setting);

private:
    std::unique_ptr<Ui::frmFileCheck> ui;
};
