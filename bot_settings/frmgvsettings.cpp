#include "frmgvsettings.h"
#include "ui_frmgvsettings.h"

#include "defaultbutton.h"
#include "fixedwindow.h"
#include "runtime.h"

#include <QButtonGroup>
#include <QDir>

#include <limits>

using SaveGroup = BotSettingsFile::SaveGroup;

FrmGvSettings::FrmGvSettings(Runtime &runtime, QWidget *parent)
    : QWidget(parent)
    , m_runtime(runtime)
    , ui(std::make_unique<Ui::frmGvSettings>())
    , m_file(runtime.filePath(BotSettingsFile::FileName))
{
    ui->setupUi(this);
    makeDefaultButton(ui->cmdExitGvSett);
    // The two choices sit in different containers; the group makes them one
    // choice, for the mouse, the keyboard and assistive tools alike.
    auto *authChoice = new QButtonGroup(this);
    authChoice->addButton(ui->optAuthNickServ);
    authChoice->addButton(ui->optAuthQ);

    m_fields = {
        {"IrcServer", ui->txtIrcServer},
        {"IrcPort", ui->txtIrcPort},
        {"BotName", ui->txtBotNick},
        {"NickAuth", ui->optAuthNickServ},
        {"Qauth", ui->optAuthQ},
        {"Nickservauth", ui->txtBotPass},
        {"ircAdminChannel", ui->txtAdminChan},
        {"ircAdminChannelKey", ui->txtAdminPass},
        {"ircPublicChannel", ui->txtPubChan},
        {"ircPublicChannelKey", ui->txtPubPass},
        {"operEnable", ui->chkEnableOper},
        {"operAuthUser", ui->txtOperNick},
        {"operAuthPass", ui->txtOperPass},
        {"BotMode", ui->cmbBotMode},
        {"RenRemLinuxHost", ui->txtRemAdmIP},
        {"RenRemLinuxPort", ui->txtRemAdmPort},
        {"RenRemLinuxPassword", ui->txtRemAdmPass},
        {"FDSLogFilePath", ui->txtLogPath},
        {"FDSConfigFile", ui->txtCfgFile},
        {"prefixIRCMessages", ui->chkPrefixIrcMsg},
        {"showTeamChatInPublicChan", ui->chkTeamChatPub},
    };
    for (const Field &field : m_fields) {
        if (auto *lineEdit = qobject_cast<QLineEdit *>(field.widget)) {
            // Whatever length a value has in the file, the field holds all of it.
            lineEdit->setMaxLength(std::numeric_limits<int>::max());
            lineEdit->setAccessibleName(BotSettingsFile::labelOf(QLatin1StringView(field.key)));
        }
    }
    ui->cmbBotMode->setAccessibleName(BotSettingsFile::labelOf(QStringLiteral("BotMode")));

    connect(ui->chkEnableOper, &QCheckBox::clicked, this, &FrmGvSettings::updateOperControls);
    connect(ui->cmdSaveIrc, &QPushButton::clicked, this, [this] { saveGroup(SaveGroup::Irc); });
    connect(ui->cmdSaveGenSett, &QPushButton::clicked, this, [this] { saveGroup(SaveGroup::General); });
    connect(ui->cmdExitGvSett, &QPushButton::clicked, this, &QWidget::hide);

    load();
    makeFixedWindow(this);
}

FrmGvSettings::~FrmGvSettings() = default;

void FrmGvSettings::load()
{
    m_file.load();
    if (!m_file.isClean()) {
        const Runtime::Question question{
            QStringLiteral("Error on Load"),
            QStringLiteral("Config file needs to be cleaned first. Clean Now?"),
            QStringLiteral("Cleaning removes comments and blank lines. The current file is kept as %1.")
                .arg(BotSettingsFile::FileName + BotSettingsFile::BackupSuffix),
        };
        if (m_runtime.askYesNo(this, question) == Runtime::Answer::Yes) {
            if (const FileResult cleaned = m_file.cleanUp(); !cleaned)
                m_runtime.reportError(this, cleaned.errorString);
        }
    }
    if (m_file.isUnreadable()) {
        m_runtime.reportError(this, m_file.errorString());
    } else if (m_file.isMissing()) {
        m_runtime.reportError(this, QStringLiteral("There is no %1 in %2, the folder this program works on. Saving "
                                                   "will create it there.")
                                        .arg(BotSettingsFile::FileName,
                                             QDir::toNativeSeparators(m_runtime.applicationFolder())));
    }

    ui->cmbBotMode->addItems({QStringLiteral("Win32"), QStringLiteral("Linux")});
    showValues(m_file.values());
    updateOperControls();
}

void FrmGvSettings::showValues(const BotSettingsFile::Values &values)
{
    for (const Field &field : m_fields) {
        const QString value = values.value(QLatin1StringView(field.key));
        if (auto *lineEdit = qobject_cast<QLineEdit *>(field.widget))
            lineEdit->setText(value);
        else if (auto *button = qobject_cast<QAbstractButton *>(field.widget))
            button->setChecked(value == QLatin1Char('1'));
        else if (auto *comboBox = qobject_cast<QComboBox *>(field.widget))
            comboBox->setCurrentIndex(comboBox->findText(value));
    }
}

BotSettingsFile::Values FrmGvSettings::shownValues() const
{
    BotSettingsFile::Values values;
    for (const Field &field : m_fields) {
        QString value;
        if (const auto *lineEdit = qobject_cast<const QLineEdit *>(field.widget))
            value = lineEdit->text();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(field.widget))
            value = button->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        else if (const auto *comboBox = qobject_cast<const QComboBox *>(field.widget))
            value = comboBox->currentText();
        values.insert(QLatin1StringView(field.key), value);
    }
    return values;
}

void FrmGvSettings::saveGroup(SaveGroup group)
{
    if (const FileResult result = m_file.save(group, shownValues()); !result)
        m_runtime.reportError(this, result.errorString);
}

void FrmGvSettings::updateOperControls()
{
    const bool enabled = ui->chkEnableOper->isChecked();
    const QList<QWidget *> controls = {ui->lblOperNick, ui->lblOperPass, ui->txtOperNick, ui->txtOperPass};
    for (QWidget *control : controls)
        control->setEnabled(enabled);
}
