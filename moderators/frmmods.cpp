#include "frmmods.h"
#include "ui_frmmods.h"

#include "defaultbutton.h"
#include "fixedwindow.h"
#include "runtime.h"

#include <QFocusEvent>

FrmMods::FrmMods(Runtime &runtime, QWidget *parent)
    : QWidget(parent)
    , m_runtime(runtime)
    , ui(std::make_unique<Ui::frmMods>())
    , m_file(runtime.filePath(ModeratorFile::FileName))
{
    ui->setupUi(this);
    makeDefaultButton(ui->cmdExit);

    const struct {
        QPushButton *add;
        QPushButton *remove;
        QLineEdit *entry;
        QListWidget *list;
        QString names; // what the list holds, for assistive tools
        QString name;
    } frames[] = {
        {ui->cmdAddAdm, ui->cmdRemAdm, ui->txtAddAdm, ui->lstAdmins, tr("Admins"), tr("admin")},
        {ui->cmdAddMod, ui->cmdRemMod, ui->txtAddMod, ui->lstMods, tr("Full moderators"), tr("full moderator")},
        {ui->cmdAddHMod, ui->cmdRemHMod, ui->txtAddHMod, ui->lstHalfMods, tr("Half moderators"), tr("half moderator")},
    };
    for (const auto &frame : frames) {
        frame.list->installEventFilter(this);
        frame.list->setAccessibleName(tr("%1 list").arg(frame.names));
        frame.entry->setAccessibleName(tr("New %1 name").arg(frame.name));
        makeEntryButton(frame.entry, frame.add);
        const QString listWords = frame.names.toLower();
        connect(frame.add, &QPushButton::clicked, this,
                [this, frame, listWords] { addName(frame.entry, frame.list, listWords); });
        connect(frame.remove, &QPushButton::clicked, this, [this, frame] { removeSelected(frame.list); });
        connect(frame.list, &QListWidget::itemSelectionChanged, this, &FrmMods::updateRemoveButtons);
    }
    connect(ui->cmdClearModList, &QPushButton::clicked, this, &FrmMods::clearLists);
    connect(ui->cmdLoadModList, &QPushButton::clicked, this, &FrmMods::reloadLists);
    connect(ui->cmdExit, &QPushButton::clicked, this, &FrmMods::exit);
    // Escape leaves the window as its title bar's close button does, without saving.
    makeEscapeKey(this, [this] { close(); });

    LoadModList();
    updateRemoveButtons();
    makeFixedWindow(this);
    m_formHeight = height();
    showFileNote();
}

FrmMods::~FrmMods() = default;

// A list that has the focus, by the mouse or the keyboard, has its current
// name selected, so that its Remove button works on the name in view.
bool FrmMods::eventFilter(QObject *watched, QEvent *event)
{
    auto *list = qobject_cast<QListWidget *>(watched);
    if (list && event->type() == QEvent::FocusIn && list->count() > 0 && list->selectedItems().isEmpty())
        list->setCurrentRow(qMax(list->currentRow(), 0), QItemSelectionModel::ClearAndSelect);
    return QWidget::eventFilter(watched, event);
}

// A Remove button works only on a selected name.
void FrmMods::updateRemoveButtons()
{
    ui->cmdRemAdm->setEnabled(!ui->lstAdmins->selectedItems().isEmpty());
    ui->cmdRemMod->setEnabled(!ui->lstMods->selectedItems().isEmpty());
    ui->cmdRemHMod->setEnabled(!ui->lstHalfMods->selectedItems().isEmpty());
}

bool FrmMods::hasUnsavedEdits() const
{
    return m_file.hasChanges(shownLists());
}

void FrmMods::LoadModList()
{
    if (const QString notice = interruptedSaveNotice(m_file.path()); !notice.isEmpty())
        m_runtime.reportError(this, notice);
    ModeratorFile::Lists lists;
    if (const FileResult loaded = m_file.load(&lists); !loaded) {
        m_runtime.reportError(
            this, loaded.errorString + tr(" The lists stay empty, and Exit saves nothing until the file can be read."));
        return;
    }
    ui->lstAdmins->addItems(lists.admins);
    ui->lstMods->addItems(lists.fullMods);
    ui->lstHalfMods->addItems(lists.halfMods);
    showFileNote();
}

// What the lists leave out of the file, in a line below the buttons that
// is there only when there is something to say.
void FrmMods::showFileNote()
{
    if (!m_formHeight)
        return;
    QLabel *note = ui->lblFileCheck;
    note->setText(m_file.hiddenBlocksNote());
    note->setHidden(note->text().isEmpty());
    if (note->isHidden()) {
        setFixedHeight(m_formHeight);
        return;
    }
    note->resize(note->width(), qMax(note->height(), note->heightForWidth(note->width())));
    setFixedHeight(note->geometry().bottom() + note->geometry().top() - ui->cmdExit->geometry().bottom());
}

ModeratorFile::Lists FrmMods::shownLists() const
{
    const auto names = [](const QListWidget *list) {
        QStringList names;
        for (int row = 0; row < list->count(); ++row)
            names.append(list->item(row)->text());
        return names;
    };
    return {names(ui->lstAdmins), names(ui->lstMods), names(ui->lstHalfMods)};
}

ModeratorFile::SaveResult FrmMods::SaveModList()
{
    const ModeratorFile::SaveResult result = m_file.save(shownLists());
    if (result.status != ModeratorFile::SaveStatus::ChangedOnDisk && !result.errorString.isEmpty())
        m_runtime.reportError(this, result.errorString);
    return result;
}

void FrmMods::addName(QLineEdit *entry, QListWidget *list, const QString &listWords)
{
    const QString name = entry->text();
    if (name.isEmpty())
        return;
    if (const QString problem = ModeratorFile::nameProblem(name); !problem.isEmpty()) {
        m_runtime.reportError(this, problem);
        return;
    }
    if (!list->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) {
        m_runtime.reportError(this, tr("\"%1\" is already in the list of %2.").arg(name, listWords));
        return;
    }
    list->addItem(name);
}

void FrmMods::removeSelected(QListWidget *list)
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    if (selected.isEmpty())
        return;
    const int previous = list->row(selected.first()) - 1;
    delete selected.first();
    list->clearSelection();
    list->setCurrentRow(previous);
}

void FrmMods::clearLists()
{
    ui->lstAdmins->clear();
    ui->lstMods->clear();
    ui->lstHalfMods->clear();
}

void FrmMods::reloadLists()
{
    clearLists();
    LoadModList();
}

void FrmMods::exit()
{
    if (saveEdits())
        close();
}

bool FrmMods::saveEdits()
{
    for (;;) {
        switch (SaveModList().status) {
        case ModeratorFile::SaveStatus::Saved:
            return true;
        case ModeratorFile::SaveStatus::Failed:
            return false;
        case ModeratorFile::SaveStatus::ChangedOnDisk:
            break;
        }

        const Runtime::Question question{
            windowTitle(),
            tr("%1 was changed by another program since this window read it.").arg(ModeratorFile::FileName),
            tr("Overwrite replaces it with the lists shown here. Reload shows the lists it holds now "
               "and saves nothing."),
        };
        const int overwrite = 0;
        const int reload = 1;
        const int choice = m_runtime.choose(this, question, {tr("Overwrite"), tr("Reload")});
        if (choice == reload)
            reloadLists();
        if (choice != overwrite)
            return false;
        m_file.overwriteChanges();
    }
}
