/*
 * Turns a BotSettings into the text of a new settings file and hands it over for writing.
 * shippedSettings gives the starting values, and creationProblems lists which of them are missing
 * or malformed. newFileText does not ask creationProblems; it refuses just the values that
 * lineProblem objects to. It gets one value per setting from writesOf, then walks layout() for the
 * order of the lines. create passes the result to changeAndLoad, as the clean-up and the fixes do.
 */
#include "botsettingsfile.h"

#include "settingsfile_p.h"
#include "workingtext.h"

// A new galvor.cfg: the values a freshly unpacked bot folder holds, and the
// layout the bot's package writes them in.

namespace {

// Each group of settings under the lines that explain it. No line holds a
// "#" without " = ", so that the file is in clean form from the start.
struct LayoutGroup {
    // Lines are parted by a bare "\n", with none after the last: newFileText converts them and
    // adds the final line end itself.
    const char *comment;
    // Written in this order. A setting that stands in no group gets no line in the file, even if
    // writesOf gave it a value.
    std::vector<Setting> settings;
};

const std::vector<LayoutGroup> &layout()
{
    using S = Setting;
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const std::vector<LayoutGroup> groups = {
        {"; The IRC server and port the bot connects to, and its nickname there.", {S::IrcServer, S::IrcPort, S::BotName}},
        {"; Logging in: with NickAuth = 1 the bot identifies its nickname to NickServ,\n"
         "; Nickservauth holding \"identify\" and the password; with Qauth = 1 it logs\n"
         "; in to Q as Qusername with Qpassword instead.",
         {S::NickAuth, S::QAuth, S::NickServAuth, S::QUsername, S::QPassword}},
        {"; The admin channel, where the bot takes commands from its admins and\n"
         "; moderators, and the public channel, where it tells what happens in the\n"
         "; game; each with its key, where the channel has one.",
         {S::AdminChannel, S::AdminChannelKey, S::PublicChannel, S::PublicChannelKey}},
        {"; An IRC operator login, used when operEnable = 1.", {S::OperEnable, S::OperUser, S::OperPassword}},
        {"; The game server: BotMode is Win32, or LFDS for the Linux server; the\n"
         "; address, port and password of its remote administration; its log file\n"
         "; and its configuration file.",
         {S::BotMode, S::RemoteHost, S::RemotePort, S::RemotePassword, S::LogFilePath, S::ConfigFile}},
        {"; Messages: prefixIRCMessages = 1 puts [GV] before each of the bot's\n"
         "; messages, showTeamChatInPublicChan = 1 shows team chat in the public channel.",
         {S::PrefixIrcMessages, S::TeamChatInPublic}},
    };
    return groups;
}

// [Config] has to close the heading, since the settings that follow belong to the header above
// them.
constexpr char Heading[] = "; Settings of the Galvor IRC bot, which reads them when it starts.\n"
                           "; Each setting is a line \"Key = value\" in the [Config] section.\n"
                           "[Config]\n";

// creationProblems reports empty settings in this order.
constexpr Setting NeededSettings[]
    = {Setting::IrcServer, Setting::IrcPort, Setting::BotName, Setting::NickServAuth, Setting::AdminChannel};

bool isChannelName(const QString &name)
{
    // The test for an empty name comes first, as front() needs a character. Just that character is
    // judged: "&local" passes, "lobby" does not.
    return !name.isEmpty() && QStringView(u"#&+!").contains(name.front());
}

QByteArray crlf(QByteArrayView text)
{
    // Text must come in with bare "\n": a "\r\n" would turn into "\r\r\n".
    return text.toByteArray().replace('\n', "\r\n");
}

} // namespace

BotSettings BotSettingsFile::shippedSettings()
{
    BotSettings settings;
    settings[Setting::IrcPort] = QStringLiteral("6667");
    settings[Setting::RemoteHost] = QStringLiteral("127.0.0.1");
    settings[Setting::RemotePort] = QStringLiteral("4848");
    settings.login = BotSettings::Login::NickServ;
#ifdef Q_OS_WIN
    // The mode follows the platform this program is built for, not the one the bot's server is
    // found to run on.
    settings.mode = BotSettings::Mode::Win32;
#else
    settings.mode = BotSettings::Mode::Linux;
#endif
    settings.prefixIrcMessages = true;
    settings.teamChatInPublic = false;
    return settings;
}

bool BotSettingsFile::isNeeded(Setting setting)
{
    return std::find(std::begin(NeededSettings), std::end(NeededSettings), setting) != std::end(NeededSettings);
}

QList<std::pair<Setting, QString>> BotSettingsFile::creationProblems(const BotSettings &settings)
{
    QList<std::pair<Setting, QString>> problems;
    for (const Setting setting : NeededSettings) {
        if (settings[setting].isEmpty())
            problems.append({setting, QStringLiteral("is needed: the bot cannot come online without it")});
    }
    // Empty ports are passed over: an empty IrcPort is already reported above, and RemotePort may
    // stay empty. The channels below work the same way, so no setting is listed twice.
    for (const Setting port : {Setting::IrcPort, Setting::RemotePort}) {
        if (!settings[port].isEmpty() && !isPort(settings[port]))
            problems.append({port, QStringLiteral("is \"%1\", not a port number from 1 to 65535").arg(settings[port])});
    }
    for (const Setting channel : {Setting::AdminChannel, Setting::PublicChannel}) {
        if (!settings[channel].isEmpty() && !isChannelName(settings[channel]))
            problems.append(
                {channel,
                 QStringLiteral("is \"%1\", which is no channel name: IRC channels start with \"#\"").arg(settings[channel])});
    }
    return problems;
}

std::optional<QByteArray> BotSettingsFile::newFileText(const BotSettings &settings, QString *problem)
{
    // Both arrays are indexed by Setting: values holds what goes into the file, fields the setting
    // whose label names it in a message. A setting without a write keeps itself as its field and
    // an empty value.
    std::array<QString, SettingCount> values;
    std::array<Setting, SettingCount> fields;
    for (int i = 0; i < SettingCount; ++i)
        fields[size_t(i)] = Setting(i);
    for (const SaveGroup group : {SaveGroup::Irc, SaveGroup::General}) {
        for (const Write &write : writesOf(group, settings)) {
            values[size_t(write.setting)] = write.value;
            fields[size_t(write.setting)] = write.field;
        }
    }

    // The braces matter: with parentheses this would declare a function. No text is taken from
    // this object; it serves for lineProblem and encoded.
    const WorkingText working{QByteArray()};
    QByteArray text = crlf(Heading);
    for (const LayoutGroup &group : layout()) {
        text += "\r\n" + crlf(group.comment) + "\r\n";
        for (const Setting setting : group.settings) {
            const QString &value = values[size_t(setting)];
            const SettingInfo &field = infoOf(fields[size_t(setting)]);
            // The first refused value ends the build, and the text made so far is dropped. The
            // message takes the label of the field, while the line below takes the key of the
            // setting.
            if (const QString why = working.lineProblem(value, field.secret); !why.isEmpty()) {
                *problem = QStringLiteral("the field \"%1\" %2").arg(QLatin1StringView(field.label), why);
                return std::nullopt;
            }
            text += infoOf(setting).key;
            // The value "6667" is written as " = 6667" behind the key, an empty one as " =" with
            // no blank at the line's end.
            text += value.isEmpty() ? QByteArray(" =") : " = " + working.encoded(value);
            text += "\r\n";
        }
    }
    return text;
}

FileResult BotSettingsFile::create(const BotSettings &settings, bool dryRun, FileChange *change)
{
    // The earlier contents are ignored, as the new text depends on the settings alone. They are
    // captured by reference, so the lambda must not outlive this call.
    const auto created = [&settings](const FileContents &, QString *problem) { return newFileText(settings, problem); };
    return changeAndLoad(created, {Backup::None, dryRun, true}, change);
}
