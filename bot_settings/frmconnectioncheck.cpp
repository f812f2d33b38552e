/*
 * Runs a connection check on a set of bot settings in its own window and lists each outcome as a
 * row. The check starts at the end of the constructor and reports through signals: progress goes
 * to the status line, while findings and passes become rows through addResult. Rows carry the key
 * they came from, so that choosing one can name its setting to whoever listens to settingChosen.
 * The problem and note counters grow with the rows and are read once the check ends, to word the
 * summary. Closing the window cancels the check and deletes the window.
 */
#include "frmconnectioncheck.h"
#include "ui_frmconnectioncheck.h"

#include "accessibility.h"
#include "connectioncheck.h"
#include "defaultbutton.h"
#include "fixedwindow.h"
#include "words.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyledItemDelegate>

namespace {

// The result without the setting's name in front, which its row shows.
QString withoutSettingName(Setting setting, const QString &message)
{
    // If the name is "port", "port: closed" becomes "closed", and "port is closed" becomes the
    // row's label followed by " is closed", so the sentence keeps its subject. Other messages pass
    // through unchanged.
    const QString name = named(setting);
    if (message.startsWith(name + QStringLiteral(": ")))
        return message.mid(name.size() + 2);
    if (message.startsWith(name + QLatin1Char(' ')))
        return QLatin1StringView(infoOf(setting).label) + message.mid(name.size());
    return message;
}

// Rows as high as the result needs at the width of its column, so that
// every result shows whole.
class WrappingDelegate : public QStyledItemDelegate
{
public:
    explicit WrappingDelegate(QTreeView *view) : QStyledItemDelegate(view), m_view(view)
    {
        // Row heights depend on the column's width, so a resize must lay the items out again;
        // otherwise rows keep the height of the old width.
        connect(view->header(), &QHeaderView::sectionResized, view, [view] { view->doItemsLayout(); });
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The other columns size themselves to their text.
        if (index.column() != m_view->header()->count() - 1)
            return QStyledItemDelegate::sizeHint(option, index);
        // The base class wraps text to the width of the option's rectangle, so a copy is given the
        // last column's current width before measuring.
        QStyleOptionViewItem wrapped(option);
        wrapped.rect = QRect(0, 0, m_view->header()->sectionSize(index.column()), option.fontMetrics.height());
        return QStyledItemDelegate::sizeHint(wrapped, index);
    }

private:
    QTreeView *m_view;
};

} // namespace

FrmConnectionCheck::FrmConnectionCheck(const BotSettings &settings, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , ui(std::make_unique<Ui::frmConnectionCheck>())
    , m_check(std::make_unique<ConnectionCheck>(settings))
{
    ui->setupUi(this);
    // The window frees itself once closed, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    makeStatusLine(ui->lblProgress);
    makeDefaultButton(ui->cmdClose);
    makeEscapeKey(this, [this] { close(); });
    // The first two columns fit their text and the last takes the remaining width, the one the
    // delegate wraps to.
    ui->lstResults->header()->setStretchLastSection(true);
    ui->lstResults->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ui->lstResults->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    ui->lstResults->setItemDelegate(new WrappingDelegate(ui->lstResults));
    ui->lstResults->setTextElideMode(Qt::ElideNone);
    ui->lstResults->installEventFilter(this);
    ui->lblDetail->hide();

    connect(m_check.get(), &ConnectionCheck::progress, this,
            [this](const QString &step) { setStatusText(ui->lblProgress, step); });
    connect(m_check.get(), &ConnectionCheck::found, this, [this](const Finding &finding) {
        addResult(finding.key, finding.message,
                  finding.severity == Finding::Severity::Problem ? Verdict::Problem : Verdict::Note);
    });
    connect(m_check.get(), &ConnectionCheck::passed, this,
            [this](const QByteArray &key, const QString &message) { addResult(key, message, Verdict::Passed); });
    connect(m_check.get(), &ConnectionCheck::finished, this, &FrmConnectionCheck::finished);
    connect(ui->cmdStop, &QPushButton::clicked, m_check.get(), &ConnectionCheck::cancel);
    connect(ui->cmdClose, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->lstResults, &QTreeWidget::currentItemChanged, this, &FrmConnectionCheck::showDetail);
    connect(ui->lstResults, &QTreeWidget::itemDoubleClicked, this, &FrmConnectionCheck::choose);

    // Started only after the signals are connected, so that no early result is lost.
    m_check->start();
}

// Defined here, where the included headers make the types held by the unique_ptr members complete.
FrmConnectionCheck::~FrmConnectionCheck() = default;

void FrmConnectionCheck::addResult(const QByteArray &key, const QString &message, Verdict verdict)
{
    // A key that names no setting is shown as it stands, with its message whole.
    const std::optional<Setting> setting = settingNamed(key);
    const QString label = setting ? QLatin1StringView(infoOf(*setting).label) : QString::fromUtf8(key);
    const QString verdictText = verdict == Verdict::Passed ? tr("OK") : verdict == Verdict::Problem ? tr("Problem") : tr("Note");
    auto *item
        = new QTreeWidgetItem(ui->lstResults, {label, verdictText, setting ? withoutSettingName(*setting, message) : message});
    // choose() reads the key back from this role in column 0; both must stay in step.
    item->setData(0, Qt::UserRole, key);
    const QStyle::StandardPixmap icon = verdict == Verdict::Passed ? QStyle::SP_DialogApplyButton
        : verdict == Verdict::Problem                              ? QStyle::SP_MessageBoxWarning
                                                                   : QStyle::SP_MessageBoxInformation;
    item->setIcon(1, style()->standardIcon(icon));
    // Adds 1 for a note and 0 otherwise.
    m_notes += verdict == Verdict::Note;
    // The first problem is shown in full at once.
    if (verdict == Verdict::Problem && ++m_problems == 1)
        ui->lstResults->setCurrentItem(item);
}

void FrmConnectionCheck::showDetail()
{
    const QTreeWidgetItem *item = ui->lstResults->currentItem();
    // With no current row the detail is hidden.
    ui->lblDetail->setVisible(item);
    if (item)
        ui->lblDetail->setText(QStringLiteral("%1, %2: %3").arg(item->text(0), item->text(1), item->text(2)));
}

void FrmConnectionCheck::choose(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // Rows whose key names no setting do nothing when chosen.
    if (const std::optional<Setting> setting = settingNamed(item->data(0, Qt::UserRole).toByteArray()))
        emit settingChosen(*setting);
}

// Enter on a result opens its setting, instead of closing the window.
bool FrmConnectionCheck::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lstResults && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && ui->lstResults->currentItem()) {
            choose(ui->lstResults->currentItem());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FrmConnectionCheck::finished()
{
    ui->cmdStop->setEnabled(false);
    const QStringList untried = m_check->untried();
    QString summary;
    // Untried settings take precedence: two problems and one untried setting still read as
    // "Stopped". Notes are appended in each case.
    if (!untried.isEmpty())
        summary = tr("Stopped. Not tried: %1.").arg(untried.join(tr(", ")));
    else if (m_problems)
        summary = tr("Done: %1 found.").arg(counted(m_problems, tr("1 problem"), tr("%1 problems")));
    else
        summary = tr("Done: the bot should come online with these settings.");
    if (m_notes)
        summary += QLatin1Char(' ') + counted(m_notes, tr("1 note."), tr("%1 notes."));
    setStatusText(ui->lblProgress, summary);
}

// Leaving the window ends the check and its connections.
void FrmConnectionCheck::closeEvent(QCloseEvent *event)
{
    // Cancelled before the base class handles the event, while the widgets its signals update
    // still exist.
    m_check->cancel();
    QWidget::closeEvent(event);
}
