#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class frmFileCheck;
}

// The whole list of what the bot reads otherwise than the settings window
// shows, in line order, each naming its field.
class FrmFileCheck : public QWidget
{
    Q_OBJECT

public:
    explicit FrmFileCheck(const QStringList &findings, QWidget *parent = nullptr);
    ~FrmFileCheck() override;

private:
    std::unique_ptr<Ui::frmFileCheck> ui;
};
