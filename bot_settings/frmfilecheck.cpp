/*
 * Fills a list once, in the constructor, from the fixes and findings handed in, and reports back
 * through two signals without changing a file itself. Each row keeps its setting as a number under
 * Qt::UserRole, and activating the row turns that number back into the setting for settingChosen.
 */
#include "frmfilecheck.h"
#include "ui_frmfilecheck.h"

#include "defaultbutton.h"
#include "fixedwindow.h"

#include <QStyle>

#include <algorithm>

FrmFileCheck::FrmFileCheck(const QList<Finding> &findings, const QList<BotSettingsFile::Fix> &fixes, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::frmFileCheck>())
{
    ui->setupUi(this);
    setWindowTitle(tr("Problems in %1").arg(BotSettingsFile::FileName));
    // A key that names no setting leaves the row without data, so activating it emits nothing.
    const auto addItem = [this](QStyle::StandardPixmap icon, const QString &text, const QByteArray &key) {
        auto *item = new QListWidgetItem(style()->standardIcon(icon), text, ui->lstFindings);
        if (const std::optional<Setting> setting = settingNamed(key))
            item->setData(Qt::UserRole, int(*setting));
    };
    const auto place = [](int line) { return line ? tr("line %1: ").arg(line) : QString(); };
    for (const BotSettingsFile::Fix &fix : fixes)
        addItem(QStyle::SP_DialogApplyButton, tr("Fixed, %1%2").arg(place(fix.line), fix.message), fix.key);
    QList<Finding> ordered = findings;
    std::stable_sort(ordered.begin(), ordered.end(), [](const Finding &a, const Finding &b) {
        return a.severity != b.severity ? a.severity == Finding::Severity::Problem : a.line < b.line;
    });
    for (const Finding &finding : std::as_const(ordered)) {
        const bool problem = finding.severity == Finding::Severity::Problem;
        // Told apart by icon and by word, for the eye and for assistive tools.
        const QString text = (problem ? tr("Problem, %1%2") : tr("Note, %1%2")).arg(place(finding.line), finding.message);
        addItem(problem ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation,
                finding.fixable ? tr("%1 (Fix mends this)").arg(text) : text, finding.key);
    }
    // One fixable finding is enough to enable the button.
    const bool fixable = std::any_of(findings.cbegin(), findings.cend(), [](const Finding &f) { return f.fixable; });
    ui->cmdFix->setEnabled(fixable);
    connect(ui->cmdFix, &QPushButton::clicked, this, &FrmFileCheck::fixRequested);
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
