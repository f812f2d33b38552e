#include "frmgvsettings.h"
#include "ui_frmgvsettings.h"

#include "defaultbutton.h"
#include "fixedwindow.h"
#include "runtime.h"

#include <QAction>
#include <QButtonGroup>
#include <QStyle>
#include <QDir>
#include <QTime>

#include <limits>

FrmGvSettings::FrmGvSettings(Runtime &runtime, QWidget *parent)
    : QWidget(parent)
    , m_runtime(runtime)
    , ui(std::make_unique<Ui::frmGvSettings>())
    , m_file(runtime.filePath(BotSettingsFile::FileName))
{
    ui->setupUi(this);
    makeDefaultButton(ui->cmdExitGvSett);
    // One choice of two, for the mouse, the keyboard and assistive tools alike.
    auto *authChoice = new QButtonGroup(this);
    authChoice->addButton(ui->optAuthNickServ);
    authChoice->addButton(ui->optAuthQ);

    m_textFields = {
        {Setting::IrcServer, ui->txtIrcServer},
        {Setting::IrcPort, ui->txtIrcPort},
        {Setting::BotName, ui->txtBotNick},
        {Setting::NickServAuth, ui->txtBotPass},
        {Setting::AdminChannel, ui->txtAdminChan},
        {Setting::AdminChannelKey, ui->txtAdminPass},
        {Setting::PublicChannel, ui->txtPubChan},
        {Setting::PublicChannelKey, ui->txtPubPass},
        {Setting::OperUser, ui->txtOperNick},
        {Setting::OperPassword, ui->txtOperPass},
        {Setting::RemoteHost, ui->txtRemAdmIP},
        {Setting::RemotePort, ui->txtRemAdmPort},
        {Setting::RemotePassword, ui->txtRemAdmPass},
        {Setting::LogFilePath, ui->txtLogPath},
        {Setting::ConfigFile, ui->txtCfgFile},
    };
    for (const auto &[setting, field] : m_textFields) {
        // Whatever length a value has in the file, the field holds all of it.
        field->setMaxLength(std::numeric_limits<int>::max());
        field->setAccessibleName(QLatin1StringView(infoOf(setting).label));
        field->setToolTip(QLatin1StringView(infoOf(setting).hint));
    }
    ui->cmbBotMode->setAccessibleName(QLatin1StringView(infoOf(Setting::BotMode).label));
    const std::pair<Setting, QWidget *> choices[] = {
        {Setting::NickAuth, ui->optAuthNickServ}, {Setting::QAuth, ui->optAuthQ},
        {Setting::OperEnable, ui->chkEnableOper}, {Setting::BotMode, ui->cmbBotMode},
        {Setting::PrefixIrcMessages, ui->chkPrefixIrcMsg}, {Setting::TeamChatInPublic, ui->chkTeamChatPub},
    };
    for (const auto &[setting, control] : choices)
        control->setToolTip(QLatin1StringView(infoOf(setting).hint));
    for (QLineEdit *port : {ui->txtIrcPort, ui->txtRemAdmPort})
        connect(port, &QLineEdit::editingFinished, this, [this, port] { markPort(port); });

    connect(ui->chkEnableOper, &QCheckBox::clicked, this, &FrmGvSettings::operatorBoxClicked);
    connect(ui->cmdSaveIrc, &QPushButton::clicked, this, [this] { saveGroup(SaveGroup::Irc); });
    connect(ui->cmdSaveGenSett, &QPushButton::clicked, this, [this] { saveGroup(SaveGroup::General); });
    connect(ui->cmdExitGvSett, &QPushButton::clicked, this, &QWidget::hide);
    // Escape leaves the window as Exit does: hidden, the edits kept.
    makeEscapeKey(this, [this] { hide(); });

    load();
    makeFixedWindow(this);
    // Set once the window has its size: the line is cut to fit, the full
    // list is its tooltip.
    showFileCheck();
}

FrmGvSettings::~FrmGvSettings() = default;

bool FrmGvSettings::hasUnsavedEdits() const
{
    return m_file.hasChanges(shownSettings());
}

void FrmGvSettings::load()
{
    m_file.load();
    if (!m_file.isClean()) {
        const Runtime::Question question{
            QStringLiteral("Error on Load"),
            QStringLiteral("Config file needs to be cleaned first. Clean Now?"),
            QStringLiteral("Cleaning removes comments and blank lines; every setting keeps its value and its section. "
                           "The current file is kept as %1. No leaves the file as it is.")
                .arg(BotSettingsFile::FileName + BotSettingsFile::BackupSuffix),
        };
        if (m_runtime.askYesNo(this, question) == Runtime::Answer::Yes)
            report(m_file.cleanUp());
    }
    if (const QString notice = interruptedSaveNotice(m_file.path()); !notice.isEmpty())
        m_runtime.reportError(this, notice);
    if (m_file.isUnreadable()) {
        m_runtime.reportError(this, m_file.errorString()
                                        + QStringLiteral(" The fields stay empty, and saving is blocked until the file can be read."));
    } else if (m_file.isMissing()) {
        m_runtime.reportError(this, QStringLiteral("There is no %1 in %2, the folder this program works on. Saving "
                                                   "will create it there.")
                                        .arg(BotSettingsFile::FileName,
                                             QDir::toNativeSeparators(m_runtime.applicationFolder())));
    }

    ui->cmbBotMode->addItems({QStringLiteral("Win32"), QStringLiteral("Linux")});
    showSettings(m_file.settings());
    updateOperControls();
}

void FrmGvSettings::showText(Setting setting, QLineEdit *field, const QString &text)
{
    field->setText(text);
    // A value too long to show whole is shown cut, and kept as it is.
    const bool cut = !text.isEmpty() && m_file.isCut(setting);
    field->setReadOnly(cut);
    const QString hint = QLatin1StringView(infoOf(setting).hint);
    field->setToolTip(cut ? hint + tr("\nThis value is too long to show whole; it is kept as it is. Edit it in %1 itself.")
                                       .arg(BotSettingsFile::FileName)
                          : hint);
}

bool FrmGvSettings::isOperatorField(const QLineEdit *field) const
{
    return field == ui->txtOperNick || field == ui->txtOperPass;
}

void FrmGvSettings::showSettings(const BotSettings &settings)
{
    for (const auto &[setting, field] : m_textFields)
        showText(setting, field, settings.operEnabled || !isOperatorField(field) ? settings[setting] : QString());
    const bool nickServ = settings.login == BotSettings::Login::NickServ;
    ui->optAuthNickServ->setChecked(nickServ);
    ui->optAuthQ->setChecked(!nickServ);
    ui->chkEnableOper->setChecked(settings.operEnabled);
    ui->cmbBotMode->setCurrentIndex(settings.mode == BotSettings::Mode::Linux ? 1 : 0);
    ui->chkPrefixIrcMsg->setChecked(settings.prefixIrcMessages);
    ui->chkTeamChatPub->setChecked(settings.teamChatInPublic);
}

BotSettings FrmGvSettings::shownSettings() const
{
    BotSettings settings;
    for (const auto &[setting, field] : m_textFields)
        settings[setting] = field->text();
    settings.login = ui->optAuthQ->isChecked() ? BotSettings::Login::Q : BotSettings::Login::NickServ;
    settings.operEnabled = ui->chkEnableOper->isChecked();
    settings.mode = ui->cmbBotMode->currentIndex() == 1 ? BotSettings::Mode::Linux : BotSettings::Mode::Win32;
    settings.prefixIrcMessages = ui->chkPrefixIrcMsg->isChecked();
    settings.teamChatInPublic = ui->chkTeamChatPub->isChecked();
    return settings;
}

void FrmGvSettings::markPort(QLineEdit *port)
{
    // The bot cannot use another port, but a save still writes what was typed.
    auto *mark = port->findChild<QAction *>(QStringLiteral("portMark"));
    if (!mark) {
        mark = port->addAction(style()->standardIcon(QStyle::SP_MessageBoxWarning), QLineEdit::TrailingPosition);
        mark->setObjectName(QStringLiteral("portMark"));
    }
    const bool wrong = !port->text().isEmpty() && !BotSettingsFile::isPort(port->text());
    const QString reason = wrong ? tr("\"%1\" is no port: the bot needs a whole number from 1 to 65535.").arg(port->text())
                                 : QString();
    mark->setVisible(wrong);
    mark->setToolTip(reason);
    port->setAccessibleDescription(reason);
}

void FrmGvSettings::saveGroup(SaveGroup group)
{
    markPort(group == SaveGroup::Irc ? ui->txtIrcPort : ui->txtRemAdmPort);
    const FileResult result = m_file.save(group, shownSettings());
    report(result);
    if (result) {
        const QString what = group == SaveGroup::Irc ? tr("IRC Configuration") : tr("General Settings");
        m_savedNote = tr("%1 saved at %2.").arg(what, QTime::currentTime().toString(QStringLiteral("HH:mm")));
    }
    showFileCheck();
}

void FrmGvSettings::operatorBoxClicked()
{
    // Ticking the box shows the stored login, which a save switches on.
    const bool empty = ui->txtOperNick->text().isEmpty() && ui->txtOperPass->text().isEmpty();
    if (ui->chkEnableOper->isChecked() && empty) {
        for (const auto &[setting, field] : m_textFields) {
            if (isOperatorField(field))
                showText(setting, field, m_file.settings()[setting]);
        }
    }
    updateOperControls();
}

void FrmGvSettings::showFileCheck()
{
    QStringList problems;
    QStringList all;
    for (const Finding &finding : m_file.findings()) {
        const QString place = finding.line ? tr("line %1: ").arg(finding.line) : QString();
        all.append(place + finding.message);
        if (finding.severity == Finding::Severity::Problem)
            problems.append(place + finding.message);
    }
    ui->lblFileCheck->setToolTip(problems.isEmpty() ? QString() : all.join(QLatin1Char('\n')));
    ui->lblFileCheck->setAccessibleDescription(ui->lblFileCheck->toolTip());
    if (problems.isEmpty()) {
        ui->lblFileCheck->setText(m_savedNote);
        return;
    }
    // Two lines: the problem takes the room the note of a save leaves.
    const QString more = problems.size() > 1 ? tr(" (and %n more)", nullptr, int(problems.size() - 1)) : QString();
    const QString line = tr("The bot will not read this file as shown: %1").arg(problems.first());
    const QFontMetrics metrics(ui->lblFileCheck->font());
    const int lines = m_savedNote.isEmpty() ? 2 : 1;
    const int room = ui->lblFileCheck->width() * lines - metrics.horizontalAdvance(more + QStringLiteral("xxxxxx"));
    const QString problem = metrics.elidedText(line, Qt::ElideRight, room) + more;
    ui->lblFileCheck->setText(m_savedNote.isEmpty() ? problem : m_savedNote + QLatin1Char('\n') + problem);
}

void FrmGvSettings::report(const FileResult &result)
{
    if (!result)
        m_runtime.reportError(this, result.errorString);
    else if (!result.notice.isEmpty())
        m_runtime.reportError(this, result.notice);
}

void FrmGvSettings::updateOperControls()
{
    const bool enabled = ui->chkEnableOper->isChecked();
    const QList<QWidget *> controls = {ui->lblOperNick, ui->lblOperPass, ui->txtOperNick, ui->txtOperPass};
    for (QWidget *control : controls)
        control->setEnabled(enabled);
}
