/*
 * Holds the table that ties each Setting to its key in the file, its label, save group, secrecy
 * and hint, and looks rows up in two directions. infoOf goes from a Setting to its row by index,
 * and settingNamed goes from a key to its Setting by search. The index is right only while row
 * numbers and enum values agree, which is checked at compile time. Reading and saving both take
 * their keys from here, so changing a key's spelling changes the line that is read as well as the
 * one that is written.
 */
#include "botsettingsfile.h"

#include "textlines.h"

namespace {

// Every setting's key, label, save group, secrecy and hint, in the order
// of the Setting enum. Adding a setting takes a row here and its enum value.
constexpr std::array<SettingInfo, SettingCount> Settings = {{
    {Setting::IrcServer, "IrcServer", "Server", SaveGroup::Irc, false,
     "The IRC server the bot connects to, such as irc.example.net."},
    {Setting::IrcPort, "IrcPort", "IRC Port", SaveGroup::Irc, false,
     "The port of the IRC server, a whole number from 1 to 65535; usually 6667."},
    {Setting::BotName, "BotName", "Nickname", SaveGroup::Irc, false,
     "The nickname the bot takes on IRC; logging in to Q, also its Q account name."},
    {Setting::NickAuth, "NickAuth", "Auth with NickServ", SaveGroup::Irc, false,
     "The bot identifies itself to NickServ with its password."},
    {Setting::QAuth, "Qauth", "Auth with Q", SaveGroup::Irc, false,
     "The bot logs in to the Q service with its nickname and password."},
    {Setting::NickServAuth, "Nickservauth", "Password", SaveGroup::Irc, true,
     "The password the bot identifies itself with, to NickServ or to Q."},
    {Setting::AdminChannel, "ircAdminChannel", "Admin Channel", SaveGroup::Irc, false,
     "The channel in which the bot takes commands from its admins and moderators."},
    {Setting::AdminChannelKey, "ircAdminChannelKey", "Admin Password", SaveGroup::Irc, true,
     "The key the bot joins the admin channel with, if the channel has one."},
    {Setting::PublicChannel, "ircPublicChannel", "Public Channel", SaveGroup::Irc, false,
     "The channel in which the bot reports what happens on the game server."},
    {Setting::PublicChannelKey, "ircPublicChannelKey", "Public Password", SaveGroup::Irc, true,
     "The key the bot joins the public channel with, if the channel has one."},
    {Setting::QUsername, "Qusername", "Q account name", SaveGroup::Irc, false,
     "The account the bot logs in to Q with: its nickname."},
    {Setting::QPassword, "Qpassword", "Q account password", SaveGroup::Irc, true, "The password the bot logs in to Q with."},
    {Setting::OperEnable, "operEnable", "Enable Oper", SaveGroup::Irc, false,
     "The bot logs in as an IRC operator, with the nickname and password below."},
    {Setting::OperUser, "operAuthUser", "Oper Nickname", SaveGroup::Irc, false,
     "The name the bot logs in as an IRC operator with."},
    {Setting::OperPassword, "operAuthPass", "Oper Password", SaveGroup::Irc, true,
     "The password the bot logs in as an IRC operator with."},
    {Setting::BotMode, "BotMode", "Bot Mode", SaveGroup::General, false,
     "Which build of the game server the bot works with: Win32, or Linux (stored as LFDS)."},
    {Setting::RemoteHost, "RenRemLinuxHost", "Remote Admin IP", SaveGroup::General, false,
     "The address at which the bot reaches the game server's remote administration."},
    {Setting::RemotePort, "RenRemLinuxPort", "Remote Admin Port", SaveGroup::General, false,
     "The port of the game server's remote administration, a whole number from 1 to 65535."},
    {Setting::RemotePassword, "RenRemLinuxPassword", "Remote Admin Password", SaveGroup::General, true,
     "The password of the game server's remote administration."},
    {Setting::LogFilePath, "FDSLogFilePath", "Logfile Path", SaveGroup::General, false,
     "The game server's log file, from which the bot learns what happens in the game."},
    {Setting::ConfigFile, "FDSConfigFile", "Config File", SaveGroup::General, false, "The game server's configuration file."},
    {Setting::PrefixIrcMessages, "prefixIRCMessages", "Prefix IRC Messages with [GV]", SaveGroup::General, false,
     "The bot puts [GV] in front of each of its messages on IRC."},
    {Setting::TeamChatInPublic, "showTeamChatInPublicChan", "Show Team Chat in Public Channel", SaveGroup::General, false,
     "The bot shows the players' team chat in the public channel too."},
}};

// Compares each row's own Setting with its position. If the first two rows were swapped, row 0
// would hold IrcPort instead of IrcServer and the check would fail at once. A forgotten row fails
// too, because the rows after it move up by one.
constexpr bool inEnumOrder()
{
    for (int i = 0; i < SettingCount; ++i) {
        if (Settings[size_t(i)].setting != Setting(i))
            return false;
    }
    return true;
}
// Without this, a misplaced row would still compile, and infoOf would give another setting's key:
// a save could then put a password under the wrong name, or treat it as not secret.
static_assert(inEnumOrder(), "the settings table must list the settings in the order of the Setting enum");

} // namespace

// The setting must be one of the enum's values below SettingCount, since it is used as an index as
// it stands. The reference points into a constant table that lives as long as the program, so
// callers may keep views of the key, as applyGroup does in its list of keys.
const SettingInfo &infoOf(Setting setting)
{
    return Settings[size_t(setting)];
}

// Finds a setting by its key in the file, not by its label: "ircport" and "IRCPORT" both give
// IrcPort, but "IRC Port" gives nothing.
std::optional<Setting> settingNamed(QByteArrayView key)
{
    for (const SettingInfo &info : Settings) {
        if (TextLines::equalsIgnoringAsciiCase(info.key, key))
            return info.setting;
    }
    // An unknown key is an ordinary answer, not an error: withStoredValues still writes such a
    // key, treating it as not secret, and settingWords shows the key itself.
    return std::nullopt;
}
