#pragma once

#include "botsettingsfile.h"

#include <QStyle>
#include <QWidget>

#include <memory>

class ConnectionCheck;
class QTreeWidgetItem;
namespace Ui {
class frmConnectionCheck;
}

// Tries the settings the window shows against the servers, in the
// background: a progress line and Stop while it runs, each result beside
// its setting as it comes, the chosen one in full below the list.
class FrmConnectionCheck : public QWidget
{
    Q_OBJECT

public:
    explicit FrmConnectionCheck(const BotSettings &settings, QWidget *parent = nullptr);
    ~FrmConnectionCheck() override;

signals:
    // The user asked for the setting a result is about.
    void settingChosen(Setting setting);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Verdict { Passed, Problem, Note };
    void addResult(const QByteArray &key, const QString &message, Verdict verdict);
    void showDetail();
    void choose(QTreeWidgetItem *item);
    void finished();

    std::unique_ptr<Ui::frmConnectionCheck> ui;
    std::unique_ptr<ConnectionCheck> m_check;
    int m_problems = 0;
    int m_notes = 0;
};
