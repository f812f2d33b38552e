/*
 * Shows the bot's settings in a form, checks and saves them by group, and keeps marks and a status
 * line in step with the file. The constructor ties settings to controls in two tables, which the
 * code for showing, collecting and marking then walks. Values travel from m_file through
 * showSettings into the fields, and back through shownSettings to a save, a creation or a test.
 * What counts as unsaved is no stored flag: it is worked out by comparing the fields with m_file
 * after each change. File work goes through runAside, and its result is reported before the
 * display is refreshed.
 */
#include "frmgvsettings.h"
#include "ui_frmgvsettings.h"

#include "aside.h"

#include "accessibility.h"
#include "defaultbutton.h"
#include "fixedwindow.h"
#include "frmconnectioncheck.h"
#include "frmfilecheck.h"
#include "moderatorfile.h"
#include "runtime.h"
#include "words.h"

#include <QAction>
#include <QValidator>
#include <QButtonGroup>
#include <QStyle>
#include <QDir>
#include <QFileInfo>
#include <QTime>

#include <algorithm>
#include <limits>

namespace {

// Digits alone, up to 65535: what the bot can use as a port, as it is typed.
class PortValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Intermediate lets the typing go on, while Invalid makes the line edit refuse the keystroke.
    State validate(QString &input, int &) const override
    {
        // Without this the user could not empty the field to type another port.
        if (input.isEmpty())
            return Intermediate;
        // The length is checked before the conversion, so toInt gets five digits at most and
        // cannot overflow. Signs, spaces and digits of other scripts are refused here as well.
        if (input.size() > 5 || !std::all_of(input.begin(), input.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return Invalid;
        // 65535 is accepted and 65536 refused. A lone 0 is left as unfinished, since more digits
        // may follow it.
        const int port = input.toInt();
        return port > 65535 ? Invalid : port == 0 ? Intermediate : Acceptable;
    }
};

} // namespace

// The order matters: the tables and the port validator have to exist before load, which fills the
// fields through them, and the signals are connected by then so that the first fill already
// updates the marks and the status line.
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

    // showSettings and shownSettings both walk this table, so a text setting left out of it would
    // be neither shown nor collected for a save. The order here is also the order in which the
    // fields are filled.
    m_textFields = {
        {Setting::IrcServer, ui->txtIrcServer},       {Setting::IrcPort, ui->txtIrcPort},
        {Setting::BotName, ui->txtBotNick},           {Setting::NickServAuth, ui->txtBotPass},
        {Setting::AdminChannel, ui->txtAdminChan},    {Setting::AdminChannelKey, ui->txtAdminPass},
        {Setting::PublicChannel, ui->txtPubChan},     {Setting::PublicChannelKey, ui->txtPubPass},
        {Setting::OperUser, ui->txtOperNick},         {Setting::OperPassword, ui->txtOperPass},
        {Setting::RemoteHost, ui->txtRemAdmIP},       {Setting::RemotePort, ui->txtRemAdmPort},
        {Setting::RemotePassword, ui->txtRemAdmPass}, {Setting::LogFilePath, ui->txtLogPath},
        {Setting::ConfigFile, ui->txtCfgFile},
    };
    for (const auto &[setting, field] : m_textFields) {
        // Whatever length a value has in the file, the field holds all of it.
        field->setMaxLength(std::numeric_limits<int>::max());
        field->setAccessibleName(QLatin1StringView(infoOf(setting).label));
        field->setToolTip(QLatin1StringView(infoOf(setting).hint));
    }
    nameComboBox(ui->cmbBotMode, QLatin1StringView(infoOf(Setting::BotMode).label));
    makeStatusLine(ui->lblFileCheck);
    ui->lblFileCheck->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(ui->lblFileCheck, &QLabel::linkActivated, this, [this] { showAllFindings(); });
    // This table serves the tooltips and showSetting. The values of these controls are read and
    // set one by one in shownSettings and showSettings, so a new choice needs a line there too.
    m_choices = {
        {Setting::NickAuth, ui->optAuthNickServ},          {Setting::QAuth, ui->optAuthQ},
        {Setting::OperEnable, ui->chkEnableOper},          {Setting::BotMode, ui->cmbBotMode},
        {Setting::PrefixIrcMessages, ui->chkPrefixIrcMsg}, {Setting::TeamChatInPublic, ui->chkTeamChatPub},
    };
    for (const auto &[setting, control] : m_choices)
        control->setToolTip(QLatin1StringView(infoOf(setting).hint));
    // One validator, owned by the window, serves both port fields; guardPort puts it on a field or
    // takes it off.
    m_portValidator = new PortValidator(this);
    // The mark follows the port as it is typed.
    for (QLineEdit *port : portFields()) {
        // textEdited comes from the user's typing and not from setText, so filling the fields from
        // the file does not run this. showFile therefore calls guardPort itself.
        connect(port, &QLineEdit::textEdited, this, [this, port] {
            markPort(port);
            guardPort(port);
        });
    }
    // A mark of what the file holds goes once the field holds something else.
    for (const auto &[setting, field] : m_textFields) {
        // Port fields are left out because markPort decides their mark afresh at each edit.
        if (!portFields().contains(field))
            connect(field, &QLineEdit::textEdited, this, [this, field = field] { markField(field, {}); });
        // textChanged also follows setText, so the needed marks stay right when the program fills
        // a field.
        connect(field, &QLineEdit::textChanged, this, &FrmGvSettings::markNeeded);
    }

    for (const auto &[setting, field] : m_textFields)
        connect(field, &QLineEdit::textChanged, this, &FrmGvSettings::showUnsaved);
    for (QAbstractButton *box :
         {static_cast<QAbstractButton *>(ui->optAuthNickServ), static_cast<QAbstractButton *>(ui->optAuthQ),
          static_cast<QAbstractButton *>(ui->chkEnableOper), static_cast<QAbstractButton *>(ui->chkPrefixIrcMsg),
          static_cast<QAbstractButton *>(ui->chkTeamChatPub)})
        connect(box, &QAbstractButton::toggled, this, &FrmGvSettings::showUnsaved);
    connect(ui->cmbBotMode, &QComboBox::currentIndexChanged, this, &FrmGvSettings::showUnsaved);

    // clicked, not toggled: showSettings sets the box with setChecked, which must not bring the
    // stored login into the fields as a click by the user does.
    connect(ui->chkEnableOper, &QCheckBox::clicked, this, &FrmGvSettings::operatorBoxClicked);
    connect(ui->cmdSaveIrc, &QPushButton::clicked, this, [this] { saveGroup(SaveGroup::Irc); });
    connect(ui->cmdSaveGenSett, &QPushButton::clicked, this, [this] { saveGroup(SaveGroup::General); });
    connect(ui->cmdCreate, &QPushButton::clicked, this, [this] { createFile(true); });
    connect(ui->cmdExitGvSett, &QPushButton::clicked, this, &QWidget::hide);
    connect(ui->cmdTestIrc, &QPushButton::clicked, this, &FrmGvSettings::testSettings);
    ui->cmdTestIrc->setToolTip(tr("Tries the settings shown here, saved or not, against the IRC server and the game "
                                  "server, as the bot would: the server and port, the nickname, the NickServ login, the "
                                  "channels and their keys and the operator login."));
    // Escape leaves the window as Exit does: hidden, the edits kept.
    makeEscapeKey(this, [this] { hide(); });

    load();
    makeFixedWindow(this);
    // Set once the window has its size: the lines are cut to fit, the full
    // list is its tooltip.
    showFirstRun();
    showFileCheck();
}

FrmGvSettings::~FrmGvSettings() = default;

// Compares the fields as they are now with what m_file holds, so typing a value and then restoring
// it leaves nothing unsaved. IRC comes before General, the order in which saveEdits saves and the
// status line names them.
QList<SaveGroup> FrmGvSettings::unsavedGroups() const
{
    const BotSettings shown = shownSettings();
    QList<SaveGroup> groups;
    for (const SaveGroup group : {SaveGroup::Irc, SaveGroup::General}) {
        if (m_file.hasChanges(group, shown))
            groups.append(group);
    }
    return groups;
}

QString FrmGvSettings::groupName(SaveGroup group)
{
    return group == SaveGroup::Irc ? tr("IRC Configuration") : tr("General Settings");
}

bool FrmGvSettings::hasUnsavedEdits() const
{
    return !unsavedGroups().isEmpty();
}

// The first failure ends the loop, and a group saved before it stays saved. The list of groups is
// made once, before the first save. On a first run the whole file is created instead, without the
// offer of a test.
bool FrmGvSettings::saveEdits()
{
    if (isFirstRun())
        return createFile(false);
    for (const SaveGroup group : unsavedGroups()) {
        if (!saveGroup(group))
            return false;
    }
    return true;
}

// Runs once, from the constructor: addItems below appends to the combo box, so a second call would
// list the modes twice. Cleaning comes before the fields are filled, so that they show the file as
// it is afterwards.
void FrmGvSettings::load()
{
    m_file.load();
    if (!m_file.isClean()) {
        const Runtime::Question question{
            tr("Error on Load"),
            tr("Config file needs to be cleaned first. Clean Now?"),
            tr("Cleaning removes comments and blank lines; every setting keeps its value and its section. "
               "The current file is kept as %1. No leaves the file as it is.")
                .arg(BotSettingsFile::FileName + BotSettingsFile::BackupSuffix),
        };
        if (m_runtime.askYesNo(this, question) == Runtime::Answer::Yes) {
            FileResult cleaned;
            // The result is a local variable captured by reference and read on the next line, so
            // this relies on runAside returning only after the work is done. The other calls of
            // runAside rely on the same.
            runAside([&] { cleaned = m_file.cleanUp(); }, [this] { showWaitingForTheLock(); });
            report(cleaned);
        }
    }
    if (const QString notice = interruptedSaveNotice(m_file.path()); !notice.isEmpty())
        m_runtime.reportError(this, notice);
    if (m_file.isUnreadable()) {
        m_runtime.reportError(
            this, m_file.errorString() + tr(" The fields stay empty, and saving is blocked until the file can be read."));
    }

    // The items have to be there before showFile selects one by index: 0 is Win32 and 1 is Linux,
    // as shownSettings reads them back.
    ui->cmbBotMode->addItems({QStringLiteral("Win32"), QStringLiteral("Linux")});
    showFile(m_file.settings());
}

// The fields are filled first, because the guards, the marks and the comparison with the file all
// look at their text. While they are being filled, each change already runs showUnsaved on a
// half-filled form; the last call settles the result.
void FrmGvSettings::showFile(const BotSettings &settings)
{
    showSettings(settings);
    for (QLineEdit *port : portFields())
        guardPort(port);
    updateOperControls();
    markStoredProblems();
    showUnsaved();
}

// Every field whose stored value the bot cannot use, or reads otherwise,
// is marked from the start, with the reason.
void FrmGvSettings::markStoredProblems()
{
    // Old marks go first, so that a problem mended since the last call does not stay marked.
    for (const auto &[setting, field] : m_textFields)
        markField(field, {});
    for (QLineEdit *port : portFields())
        markPort(port);
    // Notes and findings without a key mark no field. Where two problems name the same field, the
    // later one replaces the reason of the earlier.
    for (const Finding &finding : m_file.findings()) {
        if (finding.severity != Finding::Severity::Problem || finding.key.isEmpty())
            continue;
        const std::optional<Setting> setting = settingNamed(finding.key);
        for (const auto &[shown, field] : m_textFields) {
            if (setting == shown && !portFields().contains(field))
                markField(field, finding.message);
        }
    }
}

// Called at the start and again after createFile, so each line sets the state for both cases: once
// the file exists, Create gives way to the two save buttons and the examples disappear.
void FrmGvSettings::showFirstRun()
{
    const QString folder = QDir::toNativeSeparators(m_runtime.applicationFolder());
    const QString line = isFirstRun()
        ? tr("There is no %1 in %2 yet. Fill in the fields marked as needed; Create makes the file there.")
              .arg(BotSettingsFile::FileName, folder)
        : tr("The bot's settings in %1.").arg(QDir::toNativeSeparators(m_file.path()));
    // A long folder is cut in its middle; the whole line is the tooltip.
    ui->lblFolder->setToolTip(line);
    ui->lblFolder->setText(ui->lblFolder->fontMetrics().elidedText(line, Qt::ElideMiddle, ui->lblFolder->width()));
    ui->cmdCreate->setVisible(isFirstRun());
    ui->cmdSaveIrc->setVisible(!isFirstRun());
    ui->cmdSaveGenSett->setVisible(!isFirstRun());
    // Create takes the operator nickname's letter, which takes Save IRC Configuration's.
    ui->lblOperNick->setText(isFirstRun() ? tr("N&ickname:") : tr("Ni&ckname:"));
    ui->lblWarning->setText(isFirstRun() ? tr("Exit creates nothing: press Create once the needed fields are filled in.")
                                         : tr("WARNING!! Clicking 'Exit' does NOT save your settings. Make sure you hit \"Save\" "
                                              "above before exit"));
    // Examples where the owner has to choose.
    const std::pair<QLineEdit *, QString> examples[] = {
        {ui->txtIrcServer, QStringLiteral("irc.example.net")},
        {ui->txtBotNick, QStringLiteral("MyGalvorBot")},
        {ui->txtAdminChan, QStringLiteral("#mybot-admins")},
        {ui->txtPubChan, QStringLiteral("#mybot")},
        {ui->txtLogPath, QStringLiteral("C:\\GameServer\\logs\\server.log")},
        {ui->txtCfgFile, QStringLiteral("C:\\GameServer\\server.ini")},
    };
    // A placeholder is not part of text(), so an example is neither saved nor taken for a filled
    // field, and markNeeded still marks the field as empty.
    for (const auto &[field, example] : examples)
        field->setPlaceholderText(isFirstRun() ? example : QString());
    markNeeded();
}

// The accessible description tells whose mark a field carries. Only a mark with exactly this
// reason is taken away here, so one set for a port or a stored problem stays.
void FrmGvSettings::markNeeded()
{
    const QString needed = tr("Needed: the bot cannot come online without it.");
    for (const auto &[setting, field] : m_textFields) {
        if (!BotSettingsFile::isNeeded(setting))
            continue;
        if (isFirstRun() && field->text().isEmpty())
            markField(field, needed);
        else if (field->accessibleDescription() == needed)
            markField(field, {});
    }
}

// Returns true once the settings file exists, even if the moderator file beside it could not be
// made; that failure is reported on its own.
bool FrmGvSettings::createFile(bool offerTest)
{
    const BotSettings shown = shownSettings();
    // The problems are gathered into one message, and the first of them gets the focus. Nothing
    // has been written at this point.
    if (const auto problems = BotSettingsFile::creationProblems(shown); !problems.isEmpty()) {
        QStringList lines;
        for (const auto &[setting, problem] : problems)
            lines.append(tr("The field \"%1\" %2.").arg(QLatin1StringView(infoOf(setting).label), problem));
        m_runtime.reportError(this, tr("%1 was not created.\n%2").arg(BotSettingsFile::FileName, lines.join(QLatin1Char('\n'))));
        showSetting(problems.first().first);
        return false;
    }
    FileResult result;
    runAside([&] { result = m_file.create(shown); }, [this] { showWaitingForTheLock(); });
    report(result);
    if (!result)
        return false;
    // The moderator lists beside it, empty, unless the folder has them.
    const QString moderators = m_runtime.filePath(ModeratorFile::FileName);
    // An existing moderator file is left alone, whatever it holds.
    if (!QFileInfo::exists(moderators))
        report(ModeratorFile(moderators).create({}));
    // Set before showUnsaved below, which redraws the status line from it. showFirstRun comes
    // first because it changes which buttons and marks apply.
    m_savedNote = tr("%1 created at %2.").arg(BotSettingsFile::FileName, QTime::currentTime().toString(QStringLiteral("HH:mm")));
    showFirstRun();
    markStoredProblems();
    showUnsaved();
    const Runtime::Question question{
        tr("Test the Settings"),
        tr("%1 was created. Test the settings against the IRC server now?").arg(BotSettingsFile::FileName),
        tr("The test connects to the server as the bot would, logs in and joins the channels, then leaves; the "
           "nickname is free again afterwards."),
    };
    // saveEdits passes false, so saving through it does not bring up this question.
    if (offerTest && m_runtime.askYesNo(this, question) == Runtime::Answer::Yes)
        testSettings();
    return true;
}

// Sets the read-only state and the tooltip anew on each call, so a field that held a cut value
// becomes editable again when a whole one replaces it. The empty text of an operator field whose
// login is switched off does not count as cut.
void FrmGvSettings::showText(Setting setting, QLineEdit *field, const QString &text)
{
    field->setText(text);
    // A value too long to show whole is shown cut, and kept as it is.
    const bool cut = !text.isEmpty() && m_file.isCut(setting);
    field->setReadOnly(cut);
    const QString hint = QLatin1StringView(infoOf(setting).hint);
    field->setToolTip(cut ? hint
                              + tr("\nThis value is too long to show whole; it is kept as it is. Edit it in %1 itself.")
                                    .arg(BotSettingsFile::FileName)
                          : hint);
}

bool FrmGvSettings::isOperatorField(const QLineEdit *field) const
{
    return field == ui->txtOperNick || field == ui->txtOperPass;
}

// With the operator login switched off its two fields stay empty, though the file may hold values
// for them; operatorBoxClicked fetches those when the user ticks the box.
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

// The reverse of showSettings, and the two must agree: index 1 is Linux and any other index Win32,
// and the login is Q if that button is checked, else NickServ. Disabled fields are read like the
// rest.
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

// A field has at most one mark, found again by its object name among the field's children. It is
// made at the first reason and afterwards hidden or shown, so an empty reason clears it. The
// accessible description holds the same reason, and markNeeded depends on that.
void FrmGvSettings::markField(QLineEdit *field, const QString &reason)
{
    auto *mark = field->findChild<QAction *>(QStringLiteral("problemMark"));
    if (!mark && reason.isEmpty())
        return;
    if (!mark) {
        mark = field->addAction(style()->standardIcon(QStyle::SP_MessageBoxWarning), QLineEdit::TrailingPosition);
        mark->setObjectName(QStringLiteral("problemMark"));
        // What assistive tools call the mark's button.
        mark->setText(tr("Problem"));
    }
    mark->setVisible(!reason.isEmpty());
    mark->setToolTip(reason);
    field->setAccessibleDescription(reason);
}

// The port fields, marked by their own check rather than by the file's.
QList<QLineEdit *> FrmGvSettings::portFields() const
{
    return {ui->txtIrcPort, ui->txtRemAdmPort};
}

// An empty port field gets no mark here, and a mark it had is cleared.
void FrmGvSettings::markPort(QLineEdit *port)
{
    // The bot cannot use another port, but a save still writes what was typed.
    const bool wrong = !port->text().isEmpty() && !BotSettingsFile::isPort(port->text());
    markField(port, wrong ? tr("\"%1\" is no port: the bot needs a whole number from 1 to 65535.").arg(port->text()) : QString());
}

// With the validator on, a line edit refuses each edit whose outcome is still invalid, so a stored
// "abc" could not be corrected letter by letter. It therefore stays off for such a value and comes
// back as soon as the text is a port or empty; after that, letters can no longer be typed.
void FrmGvSettings::guardPort(QLineEdit *port)
{
    const QString text = port->text();
    port->setValidator(text.isEmpty() || BotSettingsFile::isPort(text) ? m_portValidator : nullptr);
}

// Three cases pass: an empty field, a port, and the very text the file holds. A stored "abc" left
// alone does not block saving the other fields of its group, but changing it to "abd" does.
QString FrmGvSettings::portRefusal(SaveGroup group) const
{
    const Setting setting = group == SaveGroup::Irc ? Setting::IrcPort : Setting::RemotePort;
    const QLineEdit *port = group == SaveGroup::Irc ? ui->txtIrcPort : ui->txtRemAdmPort;
    // A value of the file left as it is stays, whatever it holds.
    const QString text = port->text();
    if (text.isEmpty() || BotSettingsFile::isPort(text) || text == m_file.settings()[setting])
        return {};
    return tr("The field \"%1\" holds \"%2\", which is no port: the bot needs a whole number from 1 to 65535. Nothing "
              "was saved.")
        .arg(QLatin1StringView(infoOf(setting).label), text);
}

// With edits in both groups the line reads "Unsaved changes in IRC Configuration and General
// Settings." On a first run the note is set whether or not there are edits, so it takes the place
// of any saved note.
void FrmGvSettings::showUnsaved()
{
    QStringList groups;
    for (const SaveGroup group : unsavedGroups())
        groups.append(groupName(group));
    setWindowModified(!groups.isEmpty());
    m_unsavedNote = isFirstRun() ? tr("Nothing is written until Create.")
        : groups.isEmpty()       ? QString()
                                 : tr("Unsaved changes in %1.").arg(groups.join(tr(" and ")));
    showFileCheck();
}

// The port is checked before anything is written, and a refusal leaves the file as it was. Only
// the group's own port counts: a bad remote port does not stop a save of the IRC group.
bool FrmGvSettings::saveGroup(SaveGroup group)
{
    markPort(group == SaveGroup::Irc ? ui->txtIrcPort : ui->txtRemAdmPort);
    if (const QString refusal = portRefusal(group); !refusal.isEmpty()) {
        m_runtime.reportError(this, refusal);
        return false;
    }
    // The fields are read before runAside starts, so the work it runs touches no widget.
    const BotSettings shown = shownSettings();
    FileResult result;
    runAside([&] { result = m_file.save(group, shown); }, [this] { showWaitingForTheLock(); });
    report(result);
    if (result) {
        m_savedNote = tr("%1 saved at %2.").arg(groupName(group), QTime::currentTime().toString(QStringLiteral("HH:mm")));
    }
    // Runs after a failure too: it replaces the text about waiting for the lock and names the
    // groups that are still unsaved.
    showUnsaved();
    return result.ok;
}

// While a save waits for the lock, the status line says who holds it.
void FrmGvSettings::showWaitingForTheLock()
{
    const QString holder = lockHolder(m_file.path());
    setStatusText(ui->lblFileCheck,
                  tr("Waiting for %1, which is saving %2…")
                      .arg(holder.isEmpty() ? tr("another program") : holder, BotSettingsFile::FileName)
                      .toHtmlEscaped());
}

// Unticking the box keeps the text in the fields and merely disables them.
void FrmGvSettings::operatorBoxClicked()
{
    // Ticking the box shows the stored login, which a save switches on.
    const bool empty = ui->txtOperNick->text().isEmpty() && ui->txtOperPass->text().isEmpty();
    // The stored login is brought in only when both fields are empty, so text the user typed in
    // either one is not overwritten.
    if (ui->chkEnableOper->isChecked() && empty) {
        for (const auto &[setting, field] : m_textFields) {
            if (isOperatorField(field))
                showText(setting, field, m_file.settings()[setting]);
        }
    }
    updateOperControls();
}

// The findings of the file, in line order, each naming its field.
static QStringList findingLines(const QList<Finding> &findings, Finding::Severity severity)
{
    QList<Finding> chosen;
    std::copy_if(findings.begin(), findings.end(), std::back_inserter(chosen),
                 [severity](const Finding &finding) { return finding.severity == severity; });
    std::stable_sort(chosen.begin(), chosen.end(), [](const Finding &a, const Finding &b) { return a.line < b.line; });
    QStringList lines;
    for (const Finding &finding : chosen)
        lines.append((finding.line ? FrmGvSettings::tr("Line %1: ").arg(finding.line) : QString()) + finding.message);
    return lines;
}

// Builds the status line from up to three parts: what is unsaved or was last saved, the first
// problem cut to fit, and a link to the list. Without problems only the first part is shown, even
// if there are notes. The tooltip holds the problems uncut.
void FrmGvSettings::showFileCheck()
{
    const QStringList problems = findingLines(m_file.findings(), Finding::Severity::Problem);
    ui->lblFileCheck->setToolTip(problems.join(QLatin1Char('\n')));
    // Unsaved edits are news over what the last save did.
    const QString state = m_unsavedNote.isEmpty() ? m_savedNote : m_unsavedNote;
    if (problems.isEmpty()) {
        setStatusText(ui->lblFileCheck, state.toHtmlEscaped());
        return;
    }
    // The first problem, cut at a word where it does not fit, and a link to
    // the whole list.
    // The link names what the list holds, notes and all.
    const auto notes = std::count_if(m_file.findings().begin(), m_file.findings().end(),
                                     [](const Finding &finding) { return finding.severity == Finding::Severity::Note; });
    // Any note makes the link count both kinds. Without notes, three problems give "All 3
    // problems…" and a single one "In full…".
    const QString link = notes
        ? tr("%1 and %2…")
              .arg(counted(problems.size(), tr("1 problem"), tr("%1 problems")), counted(notes, tr("1 note"), tr("%1 notes")))
        : problems.size() > 1 ? tr("All %n problems…", nullptr, int(problems.size()))
                              : tr("In full…");
    // The state is escaped before the line break is added, so that the break stays markup.
    const QString note = state.isEmpty() ? QString() : state.toHtmlEscaped() + QStringLiteral("<br>");
    QString problem = tr("The bot will not read this file as shown: %1").arg(problems.first());
    const QFontMetrics metrics(ui->lblFileCheck->font());
    // The state takes a line of its own, so the problem has one line less to fill.
    const QRect room(0, 0, ui->lblFileCheck->width(), ui->lblFileCheck->height() - (note.isEmpty() ? 0 : metrics.lineSpacing()));
    // Measures the plain text with the link's words, before escaping and without the tags, since
    // that is what the reader sees.
    const auto fits = [&](const QString &text) {
        return room.contains(metrics.boundingRect(room, Qt::TextWordWrap, text + QStringLiteral(" ") + link));
    };
    bool cut = false;
    // Each pass drops the last word and measures again with the ellipsis: "a b c" becomes "a b…"
    // and then "a…". It ends when the text fits or a single word is left, which is shown even if
    // it is too wide.
    while (!fits(cut ? problem + QChar(0x2026) : problem) && problem.contains(QLatin1Char(' '))) {
        problem.truncate(problem.lastIndexOf(QLatin1Char(' ')));
        cut = true;
    }
    if (cut)
        problem += QChar(0x2026);
    // The label shows rich text, so the problem and the link text are escaped to keep characters
    // such as < visible. The link's target is not used: activating it calls showAllFindings.
    setStatusText(ui->lblFileCheck,
                  note + problem.toHtmlEscaped() + QStringLiteral(" <a href=\"#problems\">%1</a>").arg(link.toHtmlEscaped()));
}

void FrmGvSettings::testSettings()
{
    // One test window at a time. The QPointer turns null when the window is destroyed in another
    // way, so this delete then does nothing.
    delete m_testWindow;
    // Gets the fields as they stand, so unsaved edits are part of the test.
    auto *testWindow = new FrmConnectionCheck(shownSettings(), this);
    m_testWindow = testWindow;
    connect(testWindow, &FrmConnectionCheck::settingChosen, this, &FrmGvSettings::showSetting);
    showBeside(testWindow, this);
}

// The field of setting, in front, for the user to mend.
void FrmGvSettings::showSetting(Setting setting)
{
    QWidget *control = nullptr;
    for (const auto &[shown, field] : m_textFields) {
        if (shown == setting)
            control = field;
    }
    for (const auto &[shown, choice] : m_choices) {
        if (shown == setting)
            control = choice;
    }
    // A setting in neither table has no control to show, and the window is left where it is.
    if (!control)
        return;
    showInFront(this);
    control->setFocus(Qt::OtherFocusReason);
}

void FrmGvSettings::showAllFindings(const QList<BotSettingsFile::Fix> &fixes)
{
    // The list as the file is now, in a window of its own.
    delete m_findingsWindow;
    // FrmFileCheck fills its list in the constructor alone, so a changed file needs a new window
    // rather than a refresh.
    auto *findingsWindow = new FrmFileCheck(m_file.findings(), fixes, this);
    m_findingsWindow = findingsWindow;
    connect(findingsWindow, &FrmFileCheck::settingChosen, this, &FrmGvSettings::showSetting);
    connect(findingsWindow, &FrmFileCheck::fixRequested, this, &FrmGvSettings::fixFile);
    showBeside(findingsWindow, this);
}

namespace {

// What fixed holds, but where the user changed a field of loaded: the edit.
BotSettings keepingEdits(const BotSettings &loaded, const BotSettings &typed, BotSettings fixed)
{
    // Compares position by position, as the three objects keep a setting at the same index. Loaded
    // A, typed A and fixed B gives B; loaded A, typed C and fixed B gives C, because the user's
    // edit wins. The choices below follow the same rule.
    for (size_t i = 0; i < fixed.text.size(); ++i) {
        if (typed.text[i] != loaded.text[i])
            fixed.text[i] = typed.text[i];
    }
    if (typed.login != loaded.login)
        fixed.login = typed.login;
    if (typed.operEnabled != loaded.operEnabled)
        fixed.operEnabled = typed.operEnabled;
    if (typed.mode != loaded.mode)
        fixed.mode = typed.mode;
    if (typed.prefixIrcMessages != loaded.prefixIrcMessages)
        fixed.prefixIrcMessages = typed.prefixIrcMessages;
    if (typed.teamChatInPublic != loaded.teamChatInPublic)
        fixed.teamChatInPublic = typed.teamChatInPublic;
    return fixed;
}

} // namespace

void FrmGvSettings::fixFile()
{
    // Both copies are taken before the fix, which may change what m_file holds; afterwards an edit
    // could not be told from a mended value.
    const BotSettings loaded = m_file.settings();
    const BotSettings typed = shownSettings();
    FileResult result;
    QList<BotSettingsFile::Fix> fixes;
    runAside([&] { result = m_file.fix(false, nullptr, &fixes); }, [this] { showWaitingForTheLock(); });
    report(result);
    // On failure the fields and the user's edits stay as they are.
    if (!result)
        return;
    // If there was nothing to mend, the earlier note about the last save stays.
    if (!fixes.isEmpty()) {
        m_savedNote = tr("%1 fixed at %2; the old file is kept as %3.")
                          .arg(counted(fixes.size(), tr("1 problem"), tr("%1 problems")),
                               QTime::currentTime().toString(QStringLiteral("HH:mm")),
                               BotSettingsFile::FileName + BotSettingsFile::BackupSuffix);
    }
    // Kept edits differ from what m_file now holds, so showFile counts them as unsaved again; the
    // fix has not written them.
    showFile(keepingEdits(loaded, typed, m_file.settings()));
    showAllFindings(fixes);
}

// A success can carry a notice, which is shown in the same way as an error; a success without one
// says nothing.
void FrmGvSettings::report(const FileResult &result)
{
    if (!result)
        m_runtime.reportError(this, result.errorString);
    else if (!result.notice.isEmpty())
        m_runtime.reportError(this, result.notice);
}

// Has to be called after the box is set by the program as well, because setChecked does not emit
// clicked; showFile does so.
void FrmGvSettings::updateOperControls()
{
    const bool enabled = ui->chkEnableOper->isChecked();
    const QList<QWidget *> controls = {ui->lblOperNick, ui->lblOperPass, ui->txtOperNick, ui->txtOperPass};
    for (QWidget *control : controls)
        control->setEnabled(enabled);
}
