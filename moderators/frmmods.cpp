/*
 * Shows a moderator file's three name lists in a window and saves the edits made there. String
 * list models hold the names on show, while m_changes holds the net additions and removals against
 * the file since it was last loaded or saved; a save hands over just those and then shows the
 * lists anew from the bytes it reports. A non-empty m_unsaved says why the lists on show do not
 * stand for the file, and it blocks saving. Whatever alters a list updates m_changes first or
 * alongside and ends in showState(), which works out the titles, the modified mark and the note
 * again.
 */
#include "frmmods.h"
#include "ui_frmmods.h"

#include "aside.h"
#include "defaultbutton.h"
#include "fixedwindow.h"
#include "runtime.h"

#include <QApplication>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QItemSelectionModel>
#include <QStringListModel>

#include <algorithm>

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
        QListView *list;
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
    // The value of kind indexes m_models, m_views, m_removeButtons and m_titles alike, so one
    // index means the same list in each of them.
    for (const auto &frame : frames) {
        auto *model = new QStringListModel(this);
        m_models[size_t(frame.kind)] = model;
        m_views[size_t(frame.kind)] = frame.list;
        m_removeButtons[size_t(frame.kind)] = frame.remove;
        // The title is taken before the first showState(), which rewrites it with a count; read
        // later, it would gather one count after another.
        m_titles[size_t(frame.kind)] = qobject_cast<QGroupBox *>(frame.list->parentWidget())->title();
        // Setting a model gives the view a new selection model, so this comes before the
        // selectionChanged connection below.
        frame.list->setModel(model);
        frame.list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        frame.list->setSelectionMode(QAbstractItemView::SingleSelection);
        frame.list->setUniformItemSizes(true);
        frame.list->installEventFilter(this);
        frame.list->setAccessibleName(tr("%1 list").arg(frame.names));
        frame.entry->setAccessibleName(tr("New %1 name").arg(frame.name));
        makeEntryButton(frame.entry, frame.add);
        frame.entry->setPlaceholderText(tr("IRC nickname"));
        const QString listWords = frame.names.toLower();
        // The lambdas copy frame, as the array it stands in is gone when the constructor returns.
        connect(frame.add, &QPushButton::clicked, this,
                [this, frame, listWords] { addName(frame.entry, frame.kind, listWords); });
        connect(frame.remove, &QPushButton::clicked, this, [this, frame] { removeSelected(frame.list, frame.kind); });
        connect(frame.list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &FrmMods::updateRemoveButtons);
    }
    // Only the focused list holds a selection: one left for anything but
    // its own Remove button lets go of it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        // Qt passes a null now when the whole application loses the focus, so switching to another
        // program drops the selection too.
        for (size_t i = 0; i < m_views.size(); ++i) {
            if (old == m_views[i] && now != m_removeButtons[i])
                m_views[i]->clearSelection();
        }
    });
    connect(ui->cmdClearModList, &QPushButton::clicked, this, &FrmMods::clearLists);
    connect(ui->cmdLoadModList, &QPushButton::clicked, this, &FrmMods::LoadModList);
    connect(ui->cmdExit, &QPushButton::clicked, this, &FrmMods::exit);
    // Escape leaves the window as its title bar's close button does, without saving.
    makeEscapeKey(this, [this] { close(); });

    makeFixedWindow(this);
    // Height of the window without a note, which showFileNote() returns to. LoadModList() gets
    // there through showLists() and showState(), so the height must be known before it is called.
    m_formHeight = height();
    LoadModList();
}

// The focus lambda uses m_views, which is destroyed as soon as this body ends, while the
// connection would last until the QObject base goes.
FrmMods::~FrmMods()
{
    // Closing the window moves the focus, which this window no longer follows.
    disconnect(qApp, nullptr, this, nullptr);
}

// Delete removes the selected name of the focused list, as its Remove button does.
bool FrmMods::eventFilter(QObject *watched, QEvent *event)
{
    // The place found in m_views is the list's number, as the constructor filled it by kind, and
    // so converts straight back to a List. Delete is consumed even with nothing selected;
    // removeSelected() then does nothing.
    const auto found = std::find(m_views.begin(), m_views.end(), watched);
    if (found != m_views.end() && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        removeSelected(*found, ModeratorFile::List(found - m_views.begin()));
        return true;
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

// Changes just what is on show and leaves m_changes alone. Callers showing new contents reset
// m_changes and m_unsaved first, because showState() reads both.
void FrmMods::showLists(const ModeratorFile::Lists &lists)
{
    // Nothing is selected until the user selects it.
    for (size_t i = 0; i < lists.size(); ++i) {
        m_models[i]->setStringList(lists[i]);
        m_views[i]->setCurrentIndex({});
    }
    // A model that is reset clears its selection without emitting selectionChanged, so the buttons
    // must be updated by hand.
    updateRemoveButtons();
    showState();
}

void FrmMods::showState()
{
    // The count follows the locale: "Admins" with 1200 rows reads "Admins (1,200)" in English.
    for (size_t i = 0; i < m_models.size(); ++i) {
        qobject_cast<QGroupBox *>(m_views[i]->parentWidget())
            ->setTitle(tr("%1 (%L2)").arg(m_titles[i]).arg(m_models[i]->rowCount()));
    }
    const bool unsaved = hasUnsavedEdits();
    setWindowModified(unsaved);
    QStringList notes{m_hiddenNote};
    // A bot without admins takes commands from nobody: the owner comes first.
    if (lacksAnAdmin())
        notes.append(tr("The bot has no admin yet: type your own IRC nickname into the field above Add Admin and press "
                        "it, so that the bot takes your commands."));
    if (unsaved)
        notes.append(tr("Unsaved changes: Exit saves them."));
    // An empty m_hiddenNote would otherwise put a stray space before the next note.
    notes.removeAll(QString());
    showFileNote(notes.join(QLatin1Char(' ')));
}

bool FrmMods::lacksAnAdmin() const
{
    // With a reason in m_unsaved the lists are empty because they were not shown, which says
    // nothing about the admins in the file.
    return m_unsaved.isEmpty() && m_models[size_t(ModeratorFile::List::Admins)]->rowCount() == 0;
}

bool FrmMods::hasUnsavedEdits() const
{
    // Edits made while m_unsaved is set do not count, as Exit would refuse to save them.
    return m_unsaved.isEmpty() && !m_changes.isEmpty();
}

// Reads the file anew and drops edits not yet saved. A failed read or an overlong list leaves the
// lists empty and sets m_unsaved, so that a save cannot take those empty lists for the file's
// contents.
void FrmMods::LoadModList()
{
    if (const QString notice = interruptedSaveNotice(m_file.path()); !notice.isEmpty())
        m_runtime.reportError(this, notice);
    showLists({});
    ModeratorFile::Loaded loaded = m_file.load();
    // Loading can succeed without a file; SaveModList() then writes one even when nothing was
    // edited.
    m_missing = loaded.result && !QFileInfo::exists(m_file.path());
    m_unsaved.clear();
    QString said;
    if (!loaded.result) {
        // This is worded as the reason saveFailure() puts into its message later, whereas said is
        // the full message for now.
        m_unsaved = tr("it could not be read when the lists were loaded, and saving would replace the names in it; "
                       "reload the lists once it can be read");
        said = loaded.result.errorString + tr(" The lists stay empty, and Exit saves nothing until the file can be read.");
    } else if (std::any_of(loaded.lists.begin(), loaded.lists.end(),
                           [](const QStringList &names) { return names.size() > MaxShownNames; })) {
        // A list of exactly MaxShownNames is still shown; a single list above it empties all
        // three.
        m_unsaved = tr("a list holds more than %L1 names, more than this window is made for; edit it with \"gvconfig mods\"")
                        .arg(MaxShownNames);
        said = tr("%1 holds a list of more than %L2 names, more than this window is made for. The lists stay empty, and "
                  "Exit saves nothing; edit them with \"gvconfig mods\".")
                   .arg(ModeratorFile::FileName)
                   .arg(MaxShownNames);
        loaded.lists = {};
    }
    m_changes = {};
    m_hiddenNote = loaded.hiddenNote;
    showLists(loaded.lists);
    if (lacksAnAdmin())
        ui->txtAddAdm->setFocus(Qt::OtherFocusReason);
    // Said once the views show the lists again, as the question lets them paint.
    if (!said.isEmpty())
        m_runtime.reportError(this, said);
}

// What the lists leave out of the file, in a line below the buttons that
// is there only when there is something to say.
void FrmMods::showFileNote(const QString &text)
{
    QLabel *note = ui->lblFileCheck;
    note->setText(text);
    // isHidden() below tells the label's own state, so it also works in the constructor, before
    // the window is on screen.
    note->setHidden(note->text().isEmpty());
    if (note->isHidden()) {
        setFixedHeight(m_formHeight);
        return;
    }
    // The wrapped text may need more lines than the label has; qMax keeps at least its present
    // height.
    note->resize(note->width(), qMax(note->height(), note->heightForWidth(note->width())));
    // Leaves the same gap below the note as between Exit and the note. With Exit ending at 300 and
    // the note spanning 310 to 339, the height is 339 + 310 - 300 = 349.
    setFixedHeight(note->geometry().bottom() + note->geometry().top() - ui->cmdExit->geometry().bottom());
}

// Returns true when nothing is left to save, and false when saving is refused or fails, which
// keeps exit() from closing the window. After a failure m_changes is untouched, so the same edits
// can be tried again.
bool FrmMods::SaveModList()
{
    if (!m_unsaved.isEmpty()) {
        m_runtime.reportError(this, saveFailure(m_file.path(), m_unsaved));
        return false;
    }
    // Exit makes the file when there is none, as the program lays it out.
    if (m_changes.isEmpty() && !m_missing)
        return true;
    FileChange change;
    FileResult saved;
    runAside([&] { saved = m_file.save(m_changes, false, &change, ModeratorFile::Missing::Created); },
             [this] {
                 const QString holder = lockHolder(m_file.path());
                 showFileNote(tr("Waiting for %1, which is saving %2…")
                                  .arg(holder.isEmpty() ? tr("another program") : holder, ModeratorFile::FileName));
             });
    // Replaces the waiting note with the usual one, whether or not the save worked.
    showState();
    if (!saved) {
        m_runtime.reportError(this, saved.errorString);
        return false;
    }
    if (!saved.notice.isEmpty())
        m_runtime.reportError(this, saved.notice);
    // The lists now show what the bot reads, changes made meanwhile by others included.
    m_missing = false;
    // Cleared before the lists are shown again, or showState() would still announce unsaved
    // changes.
    m_changes = {};
    // The old lists and text go before the new lists are made: a long list is held once.
    const QByteArray now = change.after.value_or(change.before.bytes);
    change = {};
    showLists({});
    showLists(ModeratorFile::namesIn(now));
    return true;
}

void FrmMods::addName(QLineEdit *entry, ModeratorFile::List list, const QString &listWords)
{
    QStringListModel *model = m_models[size_t(list)];
    const QString name = entry->text();
    if (name.isEmpty())
        return;
    if (const QString problem = m_file.nameProblemHere(name); !problem.isEmpty()) {
        m_runtime.reportError(this, problem);
        return;
    }
    // The bot reads a name without the blanks around it, and IRC nicknames ignore letter case.
    const QString read = name.trimmed();
    // Letter case is ignored here: with "Bob" listed, "bob" is refused and the message names the
    // listed spelling.
    const QStringList names = model->stringList();
    if (const auto listed = std::find_if(names.begin(), names.end(),
                                         [&](const QString &other) { return other.compare(read, Qt::CaseInsensitive) == 0; });
        listed != names.end()) {
        m_runtime.reportError(this,
                              *listed == read ? tr("\"%1\" is already in the list of %2.").arg(read, listWords)
                                              : tr("\"%1\" is already in the list of %2 as \"%3\": IRC nicknames "
                                                   "ignore letter case.")
                                                    .arg(read, listWords, *listed));
        return;
    }
    // The match against removed names is exact: removing "Bob" and adding "Bob" leaves no change,
    // but adding "bob" instead records one removal and one addition.
    const int row = model->rowCount();
    model->insertRows(row, 1);
    model->setData(model->index(row, 0), read);
    // Put back what was taken out is no change.
    if (m_changes.removed[size_t(list)].removeAll(read) == 0)
        m_changes.added[size_t(list)].append(read);
    showState();
}

void FrmMods::removeSelected(QListView *view, ModeratorFile::List list)
{
    QStringListModel *model = m_models[size_t(list)];
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    // The name is read before its row goes. One added since the last load or save just leaves the
    // added names; any other is recorded as removed.
    const int row = selected.first().row();
    const QString name = model->index(row, 0).data().toString();
    if (m_changes.added[size_t(list)].removeAll(name) == 0)
        m_changes.removed[size_t(list)].append(name);
    model->removeRows(row, 1);
    view->clearSelection();
    // Selects the name above, so repeated Delete presses walk up the list. From row 0 the index is
    // invalid and nothing stays selected.
    view->setCurrentIndex(model->index(row - 1, 0));
    updateRemoveButtons();
    showState();
}

void FrmMods::clearLists()
{
    // Runs while the models still hold the names. If the file has Ann and Bob, and Bob was removed
    // and Eve added, then Eve leaves the added names and Ann joins Bob among the removed. The file
    // itself stays as it is until a save.
    for (size_t i = 0; i < m_models.size(); ++i) {
        QStringList &added = m_changes.added[i];
        for (const QString &name : m_models[i]->stringList()) {
            if (added.removeAll(name) == 0)
                m_changes.removed[i].append(name);
        }
    }
    showLists({});
}

void FrmMods::exit()
{
    // A save that fails has already told the user why, and the window stays open with the edits.
    if (saveEdits())
        close();
}

bool FrmMods::saveEdits()
{
    return SaveModList();
}
