#pragma once

#include "botsettingsfile.h"

#include <QStyle>
#include <QWidget>

#include <memory>

class ConnectionCheck;
namespace Ui {
class frmConnectionCheck;
}

// Tries the settings the window shows against the servers, in the
// background: a progress line and Stop while it runs, each result beside
// its setting as it comes.
class FrmConnectionCheck : public QWidget
{
    Q_OBJECT

public:
    explicit FrmConnectionCheck(const BotSettings &settings, QWidget *parent = nullptr);
    ~FrmConnectionCheck() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void addResult(const QByteArray &key, const QString &result, QStyle::StandardPixmap icon);

    std::unique_ptr<Ui::frmConnectionCheck> ui;
    std::unique_ptr<ConnectionCheck> m_check;
    int m_problems = 0;
};
