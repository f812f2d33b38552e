#include "frmmods.h"
#include "ui_frmmods.h"

#include "defaultbutton.h"
#include "fixedwindow.h"
#include "moderatorfile.h"
#include "runtime.h"

#include <QDir>

FrmMods::FrmMods(Runtime &runtime, QWidget *parent)
    : QWidget(parent)
    , m_runtime(runtime)
    , ui(std::make_unique<Ui::frmMods>())
{
    ui->setupUi(this);
    makeFixedWindow(this);
    makeDefaultButton(ui->cmdExit);

    const struct {
        QPushButton *add;
        QPushButton *remove;
        QLineEdit *entry;
        QListWidget *list;
    } frames[] = {
        {ui->cmdAddAdm, ui->cmdRemAdm, ui->txtAddAdm, ui->lstAdmins},
        {ui->cmdAddMod, ui->cmdRemMod, ui->txtAddMod, ui->lstMods},
        {ui->cmdAddHMod, ui->cmdRemHMod, ui->txtAddHMod, ui->lstHalfMods},
    };
    for (const auto &frame : frames) {
        connect(frame.add, &QPushButton::clicked, this, [this, frame] { addName(frame.entry, frame.list); });
        connect(frame.remove, &QPushButton::clicked, this, [this, frame] { removeSelected(frame.list); });
    }
    connect(ui->cmdClearModList, &QPushButton::clicked, this, &FrmMods::clearLists);
    connect(ui->cmdLoadModList, &QPushButton::clicked, this, &FrmMods::reloadLists);
    connect(ui->cmdExit, &QPushButton::clicked, this, &FrmMods::exit);

    LoadModList();
}

FrmMods::~FrmMods() = default;

QString FrmMods::moderatorsPath() const
{
    return m_runtime.filePath(ModeratorFile::FileName);
}

void FrmMods::LoadModList()
{
    const FileContents contents = readFileBytes(moderatorsPath());
    m_fileUnread = contents.status == FileContents::Status::Unreadable;
    if (m_fileUnread) {
        m_runtime.reportError(this, contents.errorString);
        return;
    }

    ModeratorFile::Lists lists;
    ModeratorFile::readLists(contents.bytes, &lists);
    m_text = EightBitText::forFileBytes(contents.bytes);
    const auto append = [this](QListWidget *list, const QList<QByteArray> &names) {
        for (const QByteArray &name : names)
            list->addItem(m_text.toUnicode(name));
    };
    append(ui->lstAdmins, lists.admins);
    append(ui->lstMods, lists.fullMods);
    append(ui->lstHalfMods, lists.halfMods);
}

bool FrmMods::SaveModList()
{
    const QString path = moderatorsPath();
    if (m_fileUnread) {
        m_runtime.reportError(this, QStringLiteral("%1 was not saved: it could not be read, and saving would "
                                                   "replace the names in it. Use \"%2\" once it can be read.")
                                        .arg(QDir::toNativeSeparators(path), ui->cmdLoadModList->text()));
        return false;
    }

    ModeratorFile::Lists lists;
    const auto collect = [this, &path](const QListWidget *list, QList<QByteArray> *names) {
        for (int row = 0; row < list->count(); ++row) {
            QByteArray name;
            if (!m_text.fromUnicode(list->item(row)->text(), &name)) {
                m_runtime.reportError(this, fileErrorMessage(QStringLiteral("save"), path,
                    QStringLiteral("the name \"%1\" holds characters that %2 cannot store")
                        .arg(list->item(row)->text(), m_text.encodingName())));
                return false;
            }
            names->append(name);
        }
        return true;
    };
    if (!collect(ui->lstAdmins, &lists.admins) || !collect(ui->lstMods, &lists.fullMods)
        || !collect(ui->lstHalfMods, &lists.halfMods)) {
        return false;
    }

    const FileResult result = ModeratorFile::write(path, lists);
    if (!result)
        m_runtime.reportError(this, result.errorString);
    return bool(result);
}

void FrmMods::addName(QLineEdit *entry, QListWidget *list)
{
    const QString name = entry->text();
    if (name.isEmpty())
        return;
    if (name.contains(QLatin1Char('['))) {
        m_runtime.reportError(this, QStringLiteral("\"%1\" cannot be added: the bot reads a \"[\" in a name as "
                                                   "the start of a new list, so this name and every name after "
                                                   "it would be lost.")
                                        .arg(name));
        return;
    }
    if (name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')) || name.contains(QChar(0))) {
        m_runtime.reportError(this, QStringLiteral("A name cannot hold a line break."));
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
    if (SaveModList())
        close();
}
