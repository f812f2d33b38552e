#include "frmfilecheck.h"
#include "ui_frmfilecheck.h"

#include "defaultbutton.h"
#include "fixedwindow.h"

#include <QStyle>

#include <algorithm>

FrmFileCheck::FrmFileCheck(const QList<Finding> &findings, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::frmFileCheck>())
{
    ui->setupUi(this);
    setWindowTitle(tr("Problems in %1").arg(BotSettingsFile::FileName));
    QList<Finding> ordered = findings;
    std::stable_sort(ordered.begin(), ordered.end(), [](const Finding &a, const Finding &b) {
        return a.severity != b.severity ? a.severity == Finding::Severity::Problem : a.line < b.line;
    });
    for (const Finding &finding : std::as_const(ordered)) {
        const bool problem = finding.severity == Finding::Severity::Problem;
        // Told apart by icon and by word, for the eye and for assistive tools.
        const QString where = finding.line ? tr("line %1: ").arg(finding.line) : QString();
        auto *item = new QListWidgetItem(
            style()->standardIcon(problem ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation),
            (problem ? tr("Problem, %1%2") : tr("Note, %1%2")).arg(where, finding.message), ui->lstFindings);
        if (const std::optional<Setting> setting = settingNamed(finding.key))
            item->setData(Qt::UserRole, int(*setting));
    }
    ui->lstFindings->setCurrentRow(0);
    connect(ui->lstFindings, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        if (const QVariant setting = item->data(Qt::UserRole); setting.isValid())
            emit settingChosen(Setting(setting.toInt()));
    });
    makeDefaultButton(ui->cmdClose);
    makeEscapeKey(this, [this] { close(); });
    connect(ui->cmdClose, &QPushButton::clicked, this, &QWidget::close);
    makeFixedWindow(this);
}

FrmFileCheck::~FrmFileCheck() = default;
