/*
 * Runs one connection check for the life of the window. The constructor passes the settings on,
 * ties the check's signals to the widgets and starts it; closing the window cancels it. Progress
 * steps go to the status line, while findings and passed steps become rows through addResult(),
 * which also counts the problems for the closing line.
 */
#include "frmconnectioncheck.h"
#include "ui_frmconnectioncheck.h"

#include "accessibility.h"
#include "connectioncheck.h"
#include "defaultbutton.h"
#include "fixedwindow.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QStyle>

FrmConnectionCheck::FrmConnectionCheck(const BotSettings &settings, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::frmConnectionCheck>())
    , m_check(std::make_unique<ConnectionCheck>(settings))
{
    ui->setupUi(this);
    makeStatusLine(ui->lblProgress);
    makeDefaultButton(ui->cmdClose);
    makeEscapeKey(this, [this] { close(); });
    ui->lstResults->header()->setStretchLastSection(true);
    ui->lstResults->setColumnWidth(0, 170);

    connect(m_check.get(), &ConnectionCheck::progress, this,
            [this](const QString &step) { setStatusText(ui->lblProgress, step); });
    connect(m_check.get(), &ConnectionCheck::found, this, [this](const Finding &finding) {
        addResult(finding.key, finding.message,
                  finding.severity == Finding::Severity::Problem ? QStyle::SP_MessageBoxWarning
                                                                 : QStyle::SP_MessageBoxInformation);
    });
    connect(m_check.get(), &ConnectionCheck::passed, this, [this](const QByteArray &key, const QString &message) {
        addResult(key, tr("OK: %1").arg(message), QStyle::SP_DialogApplyButton);
    });
    connect(m_check.get(), &ConnectionCheck::finished, this, [this] {
        ui->cmdStop->setEnabled(false);
        setStatusText(ui->lblProgress,
                      m_problems ? tr("Done: %n problem(s) found.", nullptr, m_problems)
                                 : tr("Done: the bot should come online with these settings."));
    });
    connect(ui->cmdStop, &QPushButton::clicked, m_check.get(), &ConnectionCheck::cancel);
    connect(ui->cmdClose, &QPushButton::clicked, this, &QWidget::close);

    makeFixedWindow(this);
    // Started last, when the signals are connected, so that no early result misses its row.
    m_check->start();
}

// Defaulted here, where the types behind the unique_ptr members are complete.
FrmConnectionCheck::~FrmConnectionCheck() = default;

// The icon also decides the count: a row with the warning icon adds to m_problems. Two problems
// and one note end in a count of 2.
void FrmConnectionCheck::addResult(const QByteArray &key, const QString &result, QStyle::StandardPixmap icon)
{
    // A key that names no setting is shown as it came, in place of a label.
    const std::optional<Setting> setting = settingNamed(key);
    auto *item = new QTreeWidgetItem(ui->lstResults,
                                     {setting ? QLatin1StringView(infoOf(*setting).label) : QString::fromUtf8(key), result});
    item->setToolTip(1, result);
    item->setIcon(0, style()->standardIcon(icon));
    if (icon == QStyle::SP_MessageBoxWarning)
        ++m_problems;
}

// Leaving the window ends the check and its connections.
void FrmConnectionCheck::closeEvent(QCloseEvent *event)
{
    m_check->cancel();
    QWidget::closeEvent(event);
}
