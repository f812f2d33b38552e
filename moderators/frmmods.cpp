/*
 * Runs the window that edits three lists of names held by one ModeratorFile. Each list view has
 * its own model over that file: single names are added and removed through the model, while
 * loading and clearing change the file's lists directly, bracketed by changeAllLists() so that the
 * models know. Exit goes through saveEdits(), which saves and, if the file has changed on disk,
 * asks what to do; the window closes only after a successful save.
 */
#include "frmmods.h"
#include "ui_frmmods.h"

#include "defaultbutton.h"
#include "fixedwindow.h"
#include "namelistmodel.h"
#include "runtime.h"

#include <QFocusEvent>
#include <QItemSelectionModel>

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
        NameListView *list;
        ModeratorFile::List kind;
        QString names; // what the list holds, for assistive tools
        QString name;
    } frames[] = {
        {ui->cmdAddAdm, ui->cmdRemAdm, ui->txtAddAdm, ui->lstAdmins, ModeratorFile::List::Admins, tr("Admins"), tr("admin")},
        {ui->cmdAddMod, ui->cmdRemMod, ui->txtAddMod, ui->lstMods, ModeratorFile::List::FullMods, tr("Full moderators"),
         tr("full moderator")},
        {ui->cmdAddHMod, ui->cmdRemHMod, ui->txtAddHMod, ui->lstHalfMods, ModeratorFile::List::HalfMods, tr("Half moderators"),
         tr("half moderator")},
    };
    for (const auto &frame : frames) {
        auto *model = new NameListModel(m_file, frame.kind, frame.list);
        // The list's enum value is its slot. changeAllLists() goes through all slots, so each
        // needs its model before LoadModList() runs below.
        m_models[size_t(frame.kind)] = model;
        // Setting a model gives the view a new selection model, so this has to precede the
        // selectionChanged connection below.
        frame.list->setModel(model);
        frame.list->installEventFilter(this);
        frame.list->setAccessibleName(tr("%1 list").arg(frame.names));
        frame.entry->setAccessibleName(tr("New %1 name").arg(frame.name));
        makeEntryButton(frame.entry, frame.add);
        const QString listWords = frame.names.toLower();
        // The lambdas copy frame, as the frames array is gone once the constructor returns.
        connect(frame.add, &QPushButton::clicked, this,
                [this, frame, model, listWords] { addName(frame.entry, model, listWords); });
        connect(frame.remove, &QPushButton::clicked, this, [this, frame, model] { removeSelected(frame.list, model); });
        connect(frame.list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &FrmMods::updateRemoveButtons);
    }
    connect(ui->cmdClearModList, &QPushButton::clicked, this, &FrmMods::clearLists);
    connect(ui->cmdLoadModList, &QPushButton::clicked, this, &FrmMods::LoadModList);
    connect(ui->cmdExit, &QPushButton::clicked, this, &FrmMods::exit);
    // Escape leaves the window as its title bar's close button does, without saving.
    makeEscapeKey(this, [this] { close(); });

    LoadModList();
    makeFixedWindow(this);
    // Taken before the note can stretch the window; showFileNote() does nothing until this is set,
    // so it is called again after the load above.
    m_formHeight = height();
    showFileNote();
}

FrmMods::~FrmMods() = default;

// A list that has the focus, by the mouse or the keyboard, has its current
// name selected, so that its Remove button works on the name in view.
bool FrmMods::eventFilter(QObject *watched, QEvent *event)
{
    auto *list = qobject_cast<NameListView *>(watched);
    if (list && event->type() == QEvent::FocusIn && list->model()->rowCount() > 0 && !list->selectionModel()->hasSelection()) {
        // Without a current name row() is -1, and the first row is taken instead.
        const QModelIndex current = list->model()->index(qMax(list->currentIndex().row(), 0), 0);
        list->selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
    }
    return QWidget::eventFilter(watched, event);
}

// A Remove button works only on a selected name.
void FrmMods::updateRemoveButtons()
{
    ui->cmdRemAdm->setEnabled(ui->lstAdmins->selectionModel()->hasSelection());
    ui->cmdRemMod->setEnabled(ui->lstMods->selectionModel()->hasSelection());
    ui->cmdRemHMod->setEnabled(ui->lstHalfMods->selectionModel()->hasSelection());
}

bool FrmMods::hasUnsavedEdits() const
{
    return m_file.hasChanges();
}

void FrmMods::LoadModList()
{
    if (const QString notice = interruptedSaveNotice(m_file.path()); !notice.isEmpty())
        m_runtime.reportError(this, notice);
    // Said once the views show the lists again, as the question lets them paint.
    FileResult loaded;
    // The result is kept in loaded so that an error is reported after the models have been told
    // that the change is over.
    changeAllLists([&] { loaded = m_file.load(); });
    if (!loaded) {
        m_runtime.reportError(
            this, loaded.errorString + tr(" The lists stay empty, and Exit saves nothing until the file can be read."));
    }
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
        // Takes back the extra height an earlier note may have needed.
        setFixedHeight(m_formHeight);
        return;
    }
    note->resize(note->width(), qMax(note->height(), note->heightForWidth(note->width())));
    // Leaves as much room below the note as there is between it and the Exit button. With that
    // button's bottom at 200 and the note from 208 to 240, the height is 240 + 208 - 200 = 248.
    setFixedHeight(note->geometry().bottom() + note->geometry().top() - ui->cmdExit->geometry().bottom());
}

ModeratorFile::SaveResult FrmMods::SaveModList()
{
    const ModeratorFile::SaveResult result = m_file.save();
    // A file changed on disk is no error here, as saveEdits() makes a question of it.
    if (result.status != ModeratorFile::SaveStatus::ChangedOnDisk && !result.errorString.isEmpty())
        m_runtime.reportError(this, result.errorString);
    return result;
}

void FrmMods::addName(QLineEdit *entry, NameListModel *model, const QString &listWords)
{
    const QString name = entry->text();
    if (name.isEmpty())
        return;
    if (const QString problem = m_file.lists().nameProblem(name); !problem.isEmpty()) {
        m_runtime.reportError(this, problem);
        return;
    }
    if (model->contains(name)) {
        m_runtime.reportError(this, tr("\"%1\" is already in the list of %2.").arg(name, listWords));
        return;
    }
    model->append(name);
}

void FrmMods::removeSelected(NameListView *view, NameListModel *model)
{
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    // The row is read before the removal, after which the selected indexes no longer hold.
    const int row = selected.first().row();
    model->removeName(row);
    view->clearSelection();
    // The name above becomes current: after row 3 goes, row 2. After row 0 goes, row -1 is asked
    // for, which is no name.
    view->setCurrentIndex(model->index(row - 1, 0));
}

void FrmMods::changeAllLists(const std::function<void()> &change)
{
    // All models are told before the change starts, since one load or clear touches all three
    // lists.
    for (NameListModel *model : m_models)
        model->beginChangingAll();
    change();
    for (NameListModel *model : m_models)
        model->endChangingAll();
    // A selection model whose model is reset sends no selectionChanged, so the buttons are updated
    // outright.
    updateRemoveButtons();
}

void FrmMods::clearLists()
{
    // Empties the lists in memory only; the file keeps its names until a save.
    changeAllLists([this] { m_file.lists().clear(); });
}

void FrmMods::exit()
{
    if (saveEdits())
        close();
}

bool FrmMods::saveEdits()
{
    // Goes round again only after Overwrite, to repeat the save; should that report a change on
    // disk as well, the question comes back.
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
        // These are positions in the list of answers passed to choose(), so they must follow its
        // order.
        const int overwrite = 0;
        const int reload = 1;
        const int choice = m_runtime.choose(this, question, {tr("Overwrite"), tr("Reload")});
        if (choice == reload)
            LoadModList();
        // Reload also ends here with false, so the window stays open on the lists just read.
        if (choice != overwrite)
            return false;
        m_file.overwriteChanges();
    }
}
