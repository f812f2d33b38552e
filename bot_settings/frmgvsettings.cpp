#include "frmgvsettings.h"
#include "ui_frmgvsettings.h"

#include "defaultbutton.h"
#include "eightbittext.h"
#include "fixedwindow.h"
#include "runtime.h"

using namespace BotSettingsFile;

FrmGvSettings::FrmGvSettings(Runtime &runtime, QWidget *parent)
    : QWidget(parent)
    , m_runtime(runtime)
    , ui(std::make_unique<Ui::frmGvSettings>())
{
    ui->setupUi(this);
    makeFixedWindow(this);
    makeDefaultButton(ui->cmdExitGvSett);

    connect(ui->chkEnableOper, &QCheckBox::clicked, this, &FrmGvSettings::updateOperControls);
    connect(ui->optAuthNickServ, &QRadioButton::clicked, this, &FrmGvSettings::chooseNickServ);
    connect(ui->optAuthQ, &QRadioButton::clicked, this, &FrmGvSettings::chooseQ);
    connect(ui->cmdSaveIrc, &QPushButton::clicked, this, [this] { saveGroup(SaveGroup::Irc); });
    connect(ui->cmdSaveGenSett, &QPushButton::clicked, this, [this] { saveGroup(SaveGroup::General); });
    connect(ui->cmdExitGvSett, &QPushButton::clicked, this, &QWidget::hide);

    load();
}

FrmGvSettings::~FrmGvSettings() = default;

QString FrmGvSettings::settingsPath() const
{
    return m_runtime.filePath(FileName);
}

void FrmGvSettings::load()
{
    const QString path = settingsPath();
    ProfileFile file = ProfileFile::load(path);
    if (!isCleanText(file.diskBytes())) {
        const Runtime::Answer answer = m_runtime.askYesNo(
            this, QStringLiteral("Config file needs to be cleaned first. Clean Now?"), QStringLiteral("Error on Load"));
        if (answer == Runtime::Answer::Yes) {
            if (const FileResult cleaned = CleanINI(path); !cleaned)
                m_runtime.reportError(this, cleaned.errorString);
            file = ProfileFile::load(path);
        }
    }
    if (file.isUnreadable())
        m_runtime.reportError(this, file.errorString());

    ui->cmbBotMode->addItems({QStringLiteral("Win32"), QStringLiteral("Linux")});
    showFields(readFields(file), EightBitText::forFileBytes(file.diskBytes()));
    updateOperControls();
}

QWidget *FrmGvSettings::fieldOf(const Key &key) const
{
    return *key.field ? findChild<QWidget *>(QLatin1StringView(key.field)) : nullptr;
}

void FrmGvSettings::showFields(const Fields &fields, const EightBitText &text)
{
    for (const Key &key : Keys) {
        QWidget *field = fieldOf(key);
        if (!field)
            continue;
        const QByteArray value = fields.value(key.field);
        if (auto *lineEdit = qobject_cast<QLineEdit *>(field))
            lineEdit->setText(text.toUnicode(value));
        else if (auto *button = qobject_cast<QAbstractButton *>(field))
            button->setChecked(isFlagOn(value));
        else if (auto *comboBox = qobject_cast<QComboBox *>(field))
            comboBox->setCurrentIndex(comboBox->findText(QString::fromLatin1(value)));
    }
}

bool FrmGvSettings::gatherFields(SaveGroup group, const EightBitText &text, Fields *fields, QString *reason) const
{
    for (const Key &key : Keys) {
        const QWidget *field = key.group == group ? fieldOf(key) : nullptr;
        if (!field)
            continue;
        QByteArray value;
        if (const auto *lineEdit = qobject_cast<const QLineEdit *>(field)) {
            if (!text.fromUnicode(lineEdit->text(), &value)) {
                *reason = QStringLiteral("the value of %1 holds characters that %2 cannot store")
                              .arg(QLatin1StringView(key.name), text.encodingName());
                return false;
            }
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(field)) {
            value = button->isChecked() ? "1" : "0";
        } else if (const auto *comboBox = qobject_cast<const QComboBox *>(field)) {
            value = comboBox->currentText().toLatin1();
        }
        fields->insert(key.field, value);
    }
    return true;
}

void FrmGvSettings::saveGroup(SaveGroup group)
{
    const QString path = settingsPath();
    ProfileFile file = ProfileFile::load(path);
    if (file.isUnreadable()) {
        m_runtime.reportError(this, file.errorString());
        return;
    }

    Fields fields;
    QString reason;
    if (!gatherFields(group, EightBitText::forFileBytes(file.diskBytes()), &fields, &reason)) {
        m_runtime.reportError(this, fileErrorMessage(QStringLiteral("save"), path, reason));
        return;
    }

    const auto writes = group == SaveGroup::Irc ? ircWrites(fields) : generalWrites(fields);
    FileResult result = file.setValues(Section, writes);
    if (result)
        result = file.save();
    if (!result)
        m_runtime.reportError(this, result.errorString);
}

void FrmGvSettings::updateOperControls()
{
    const bool enabled = ui->chkEnableOper->isChecked();
    const QList<QWidget *> controls = {ui->lblOperNick, ui->lblOperPass, ui->txtOperNick, ui->txtOperPass};
    for (QWidget *control : controls)
        control->setEnabled(enabled);
}

// The two choices sit in different containers, so Qt does not make them
// exclude each other; these handlers do.
void FrmGvSettings::chooseNickServ()
{
    ui->optAuthNickServ->setChecked(true);
    ui->optAuthQ->setChecked(false);
}

void FrmGvSettings::chooseQ()
{
    ui->optAuthQ->setChecked(true);
    ui->optAuthNickServ->setChecked(false);
}
