/*
 * Turns the bytes of the bot's settings file into the values a window shows, and changed values
 * back into file bytes. Reading goes through WorkingText and ProfileFile to settingsIn, whose
 * result load keeps in m_shown. Saving goes the other way: the values of a group become a list of
 * Write entries, compared with the same list made from m_shown and handed on as edits. The
 * functions that work out new bytes touch no file; rewrite and cleanUp read, edit and save under
 * one lock. Call load before save or hasChanges, since both measure changes against m_shown.
 */
#include "botsettingsfile.h"

#include "profilefile.h"
#include "workingtext.h"

#include <QDir>

#include <algorithm>
#include <optional>

using namespace TextLines;

namespace {

// The rows stand in the order of the Setting values: infoOf uses a setting as the index and
// settingNamed turns an index back into a setting. A row moved on its own would pair keys with the
// wrong fields. Each row holds the key in the file, the label, the save group, whether the value
// is secret, and the help text.
constexpr std::array<SettingInfo, SettingCount> Settings = {{
    {"IrcServer", "Server", SaveGroup::Irc, false,
     "The IRC server the bot connects to, such as irc.example.net."},
    {"IrcPort", "IRC Port", SaveGroup::Irc, false,
     "The port of the IRC server, a whole number from 1 to 65535; usually 6667."},
    {"BotName", "Nickname", SaveGroup::Irc, false,
     "The nickname the bot takes on IRC; logging in to Q, also its Q account name."},
    {"NickAuth", "Auth with NickServ", SaveGroup::Irc, false,
     "The bot identifies itself to NickServ with its password."},
    {"Qauth", "Auth with Q", SaveGroup::Irc, false,
     "The bot logs in to the Q service with its nickname and password."},
    {"Nickservauth", "Password", SaveGroup::Irc, true,
     "The password the bot identifies itself with, to NickServ or to Q."},
    {"ircAdminChannel", "Admin Channel", SaveGroup::Irc, false,
     "The channel in which the bot takes commands from its admins and moderators."},
    {"ircAdminChannelKey", "Admin Password", SaveGroup::Irc, true,
     "The key the bot joins the admin channel with, if the channel has one."},
    {"ircPublicChannel", "Public Channel", SaveGroup::Irc, false,
     "The channel in which the bot reports what happens on the game server."},
    {"ircPublicChannelKey", "Public Password", SaveGroup::Irc, true,
     "The key the bot joins the public channel with, if the channel has one."},
    {"Qusername", "Q account name", SaveGroup::Irc, false,
     "The account the bot logs in to Q with: its nickname."},
    {"Qpassword", "Q account password", SaveGroup::Irc, true,
     "The password the bot logs in to Q with."},
    {"operEnable", "Enable Oper", SaveGroup::Irc, false,
     "The bot logs in as an IRC operator, with the nickname and password below."},
    {"operAuthUser", "Oper Nickname", SaveGroup::Irc, false,
     "The name the bot logs in as an IRC operator with."},
    {"operAuthPass", "Oper Password", SaveGroup::Irc, true,
     "The password the bot logs in as an IRC operator with."},
    {"BotMode", "Bot Mode", SaveGroup::General, false,
     "Which build of the game server the bot works with: Win32, or Linux (stored as LFDS)."},
    {"RenRemLinuxHost", "Remote Admin IP", SaveGroup::General, false,
     "The address at which the bot reaches the game server's remote administration."},
    {"RenRemLinuxPort", "Remote Admin Port", SaveGroup::General, false,
     "The port of the game server's remote administration, a whole number from 1 to 65535."},
    {"RenRemLinuxPassword", "Remote Admin Password", SaveGroup::General, true,
     "The password of the game server's remote administration."},
    {"FDSLogFilePath", "Logfile Path", SaveGroup::General, false,
     "The game server's log file, from which the bot learns what happens in the game."},
    {"FDSConfigFile", "Config File", SaveGroup::General, false,
     "The game server's configuration file."},
    {"prefixIRCMessages", "Prefix IRC Messages with [GV]", SaveGroup::General, false,
     "The bot puts [GV] in front of each of its messages on IRC."},
    {"showTeamChatInPublicChan", "Show Team Chat in Public Channel", SaveGroup::General, false,
     "The bot shows the players' team chat in the public channel too."},
}};

// The settings a text field shows as they are stored.
constexpr Setting PlainTextSettings[] = {
    Setting::IrcServer,    Setting::IrcPort,         Setting::BotName,       Setting::AdminChannel,
    Setting::AdminChannelKey, Setting::PublicChannel, Setting::PublicChannelKey, Setting::OperUser,
    Setting::OperPassword, Setting::RemoteHost,      Setting::RemotePort,    Setting::RemotePassword,
    Setting::LogFilePath,  Setting::ConfigFile,
};

// How much of a value too long to show the field shows.
constexpr qsizetype PreviewBytes = 1024;
// The space at the end belongs to the prefix: it separates the command from the password when
// ircWrites joins the two.
constexpr QLatin1StringView IdentifyPrefix("identify ");

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Nickservauth holds the whole line sent to NickServ; the field shows the
// password alone. An empty password reads back as "identify", once trimmed.
QString nickServPassword(const QString &identifyLine)
{
    // "identify abc" gives "abc" and a bare "identify" gives an empty password. A line without the
    // prefix is shown whole, so "abc" stays "abc".
    if (identifyLine == IdentifyPrefix.trimmed())
        return {};
    if (identifyLine.startsWith(IdentifyPrefix))
        return identifyLine.sliced(IdentifyPrefix.size());
    return identifyLine;
}

// One key of the file with the text to store under it. Both the saving and the test for changes
// work on lists of these, so they compare values in their stored form.
struct Write {
    Setting setting;
    QString value;
    Setting field;   // the text field the value is made from, for messages

    Write(Setting setting, QString value) : Write(setting, std::move(value), setting) {}
    Write(Setting setting, QString value, Setting field) : setting(setting), value(std::move(value)), field(field) {}
    // The field is left out of the comparison because it has no effect on what is stored.
    bool operator==(const Write &other) const { return setting == other.setting && value == other.value; }
};

// The writes of each save button, in the order the bot's file receives them.
QList<Write> ircWrites(const BotSettings &s)
{
    using S = Setting;
    QList<Write> writes = {{S::IrcServer, s[S::IrcServer]}, {S::IrcPort, s[S::IrcPort]}, {S::BotName, s[S::BotName]}};
    // Both flags are written in either case, so that a change of login turns the other one off
    // instead of leaving two on.
    if (s.login == BotSettings::Login::NickServ) {
        writes << Write(S::NickAuth, flag(true)) << Write(S::QAuth, flag(false))
               << Write(S::NickServAuth, IdentifyPrefix + s[S::NickServAuth]);
    } else {
        // The bot's own nickname and password are its Q account.
        writes << Write(S::QAuth, flag(true)) << Write(S::NickAuth, flag(false))
               << Write(S::QUsername, s[S::BotName], S::BotName) << Write(S::QPassword, s[S::NickServAuth], S::NickServAuth);
    }
    for (const Setting channel : {S::AdminChannel, S::AdminChannelKey, S::PublicChannel, S::PublicChannelKey})
        writes << Write(channel, s[channel]);
    writes << Write(S::OperEnable, flag(s.operEnabled));
    // With the operator off, neither entry is in the list. Edits to the two fields then neither
    // reach the file nor count as changes in hasChanges.
    if (s.operEnabled)
        writes << Write(S::OperUser, s[S::OperUser]) << Write(S::OperPassword, s[S::OperPassword]);
    return writes;
}

QList<Write> generalWrites(const BotSettings &s)
{
    using S = Setting;
    // The mode has two stored words; settingsIn reads "LFDS" back as Linux and everything else as
    // Win32.
    QList<Write> writes = {{S::BotMode, s.mode == BotSettings::Mode::Linux ? QStringLiteral("LFDS") : QStringLiteral("Win32")}};
    for (const Setting text : {S::RemoteHost, S::RemotePort, S::RemotePassword, S::LogFilePath, S::ConfigFile})
        writes << Write(text, s[text]);
    writes << Write(S::PrefixIrcMessages, flag(s.prefixIrcMessages)) << Write(S::TeamChatInPublic, flag(s.teamChatInPublic));
    return writes;
}

QList<Write> writesOf(SaveGroup group, const BotSettings &settings)
{
    return group == SaveGroup::Irc ? ircWrites(settings) : generalWrites(settings);
}

// Brings the remembered values up to date after a save. It has to leave out the same fields as the
// write lists: the other group, and the operator login while the operator is off, keep their old
// values in the target.
void copyGroup(SaveGroup group, const BotSettings &from, BotSettings *to)
{
    // The operator login stays in the file while the operator is off.
    const auto written = [&from](Setting s) {
        return from.operEnabled || (s != Setting::OperUser && s != Setting::OperPassword);
    };
    for (int i = 0; i < SettingCount; ++i) {
        if (Settings[size_t(i)].group == group && written(Setting(i)))
            to->text[size_t(i)] = from.text[size_t(i)];
    }
    if (group == SaveGroup::Irc) {
        to->login = from.login;
        to->operEnabled = from.operEnabled;
    } else {
        to->mode = from.mode;
        to->prefixIrcMessages = from.prefixIrcMessages;
        to->teamChatInPublic = from.teamChatInPublic;
    }
}

bool holdsLineBreakOrNul(QByteArrayView text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

// Ends a value at its first NUL byte: "ab", NUL, "cd" gives "ab". A value without one comes back
// whole.
QByteArrayView cutAtNul(QByteArrayView value)
{
    const qsizetype nul = value.indexOf('\0');
    return nul < 0 ? value : value.first(nul);
}

} // namespace

// The index is not checked, so the setting must be one of the SettingCount real ones.
const SettingInfo &infoOf(Setting setting)
{
    return Settings[size_t(setting)];
}

// Case is ignored for ASCII letters, so "ircserver" finds IrcServer. An unknown key gives no
// value, which callers must allow for.
std::optional<Setting> settingNamed(QByteArrayView key)
{
    for (int i = 0; i < SettingCount; ++i) {
        if (equalsIgnoringAsciiCase(key, Settings[size_t(i)].key))
            return Setting(i);
    }
    return std::nullopt;
}

// The value is read as a number, so "1", "1.0" and "01" are on, while "2", "yes" and an empty
// value are off.
bool BotSettingsFile::isFlagOn(QByteArrayView value)
{
    bool ok = false;
    const double number = value.toByteArray().toDouble(&ok);
    return ok && number == 1.0;
}

BotSettings BotSettingsFile::settingsIn(const QByteArray &fileBytes, CutSettings *cut)
{
    // The keys are asked for in table order, so that the answers in stored can be indexed by
    // Setting.
    QList<QByteArrayView> keys;
    for (const SettingInfo &info : Settings)
        keys.append(info.key);
    const WorkingText working(fileBytes);
    const ProfileFile file(working.bytes());
    const std::vector<std::optional<QByteArrayView>> stored = file.values(Section, keys);
    CutSettings ignored = {};
    // The caller passes cut already cleared: entries are set just for the settings read through
    // text below, and the others keep what they held.
    CutSettings &isCut = cut ? *cut : ignored;

    // A key the file lacks reads as an empty value, so a missing flag is off and a missing text
    // field is blank.
    const auto raw = [&stored](Setting s) { return cutAtNul(stored[size_t(s)].value_or(QByteArrayView())); };
    const auto text = [&](Setting s) {
        const QByteArrayView value = raw(s);
        // The length is measured in stored bytes, before conversion. A value of exactly
        // MaxShownBytes is still shown whole; a longer one is shown as its first 1024 bytes and an
        // ellipsis, and is marked as cut.
        isCut[size_t(s)] = value.size() > MaxShownBytes;
        if (isCut[size_t(s)])
            return working.toUnicode(value.first(PreviewBytes)) + QChar(0x2026);
        return working.toUnicode(value);
    };

    BotSettings settings;
    for (const Setting s : PlainTextSettings)
        settings[s] = text(s);

    // NickServ wins unless Q alone is on: both flags on, both off or both missing give NickServ,
    // and just NickAuth off with Qauth on gives Q.
    const bool nickServ = isFlagOn(raw(Setting::NickAuth)) || !isFlagOn(raw(Setting::QAuth));
    settings.login = nickServ ? BotSettings::Login::NickServ : BotSettings::Login::Q;
    // The window has one password field for both logins, so the Q password is put in the
    // NickServAuth slot, from which ircWrites later takes it.
    settings[Setting::NickServAuth] = nickServ ? nickServPassword(text(Setting::NickServAuth)) : text(Setting::QPassword);
    // The cut mark follows the value: text marked QPassword, but the field on show is
    // NickServAuth.
    if (!nickServ)
        isCut[size_t(Setting::NickServAuth)] = isCut[size_t(Setting::QPassword)];

    settings.operEnabled = isFlagOn(raw(Setting::OperEnable));
    settings.mode = raw(Setting::BotMode) == "LFDS" ? BotSettings::Mode::Linux : BotSettings::Mode::Win32;
    settings.prefixIrcMessages = isFlagOn(raw(Setting::PrefixIrcMessages));
    settings.teamChatInPublic = isFlagOn(raw(Setting::TeamChatInPublic));
    return settings;
}

// Works out the file's new bytes for one group without touching the disk. A refusal sets problem
// and returns nothing; the caller tells failure by the text in problem, not by the missing bytes.
std::optional<QByteArray> BotSettingsFile::applyGroup(const QByteArray &fileBytes, SaveGroup group,
                                                      const BotSettings &settings, const BotSettings &shown,
                                                      QString *problem)
{
    const WorkingText working(fileBytes);
    if (!working.problem().isEmpty()) {
        *problem = working.problem();
        return std::nullopt;
    }
    const QList<Write> writes = writesOf(group, settings);
    // Both lists come from the same function, so the comparison covers derived values too: an
    // untouched password "pw" is "identify pw" in both lists. Moving from NickServ to Q makes both
    // flags differ.
    const QList<Write> shownWrites = writesOf(group, shown);

    // Edits point into values, which therefore never grows past its start.
    std::vector<QByteArray> values;
    values.reserve(size_t(writes.size()));
    QList<ProfileFile::Edit> edits;
    for (const Write &write : writes) {
        // What the user left alone is written only where the file lacks it.
        const bool unchanged = shownWrites.contains(write);
        // The message names the field the user typed in, not the key written. A bad nickname under
        // Q login is reported as "Nickname", even for the Qusername entry.
        const SettingInfo &field = infoOf(write.field);
        if (const QString why = working.lineProblem(write.value, field.secret); !why.isEmpty()) {
            // An old value that does not fit on a line must not block the saving of other fields,
            // so it is passed over as long as the user left it alone.
            if (unchanged)
                continue;
            *problem = QStringLiteral("the field \"%1\" %2").arg(QLatin1StringView(field.label), why);
            return std::nullopt;
        }
        values.push_back(working.encoded(write.value));
        // The last flag also protects long values. An untouched field that was cut holds a preview
        // with an ellipsis; marked as unchanged, it does not replace the full value already in the
        // file.
        edits.append({infoOf(write.setting).key, values.back(), unchanged});
    }
    return working.stored(ProfileFile(working.bytes()).edited(Section, edits));
}

// Gives the values in the order of keys, leaving out those the file lacks, so the result can be
// shorter than the request. Values are not shortened to a preview here.
QList<std::pair<QByteArray, QString>> BotSettingsFile::storedValues(const QByteArray &fileBytes, const QList<QByteArray> &keys)
{
    const WorkingText working(fileBytes);
    const QList<QByteArrayView> names(keys.begin(), keys.end());
    const ProfileFile file(working.bytes());
    const std::vector<std::optional<QByteArrayView>> found = file.values(Section, names);
    QList<std::pair<QByteArray, QString>> values;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (found[size_t(i)])
            values.append({keys[i], working.toUnicode(cutAtNul(*found[size_t(i)]))});
    }
    return values;
}

// A key that is present with an empty value counts as set.
bool BotSettingsFile::isSet(const QByteArray &fileBytes, const QByteArray &key)
{
    return !storedValues(fileBytes, {key}).isEmpty();
}

std::optional<QByteArray> BotSettingsFile::withStoredValues(const QByteArray &fileBytes, const QList<StoredWrite> &writes,
                                                           QString *problem)
{
    // Each key once, with the last write given for it.
    QList<StoredWrite> last;
    // An earlier write for the same key is removed and the new one goes to the end: A=1, B=2, a=3
    // becomes B=2, a=3. Keys differing just in ASCII case are the same key.
    for (const StoredWrite &write : writes) {
        last.removeIf([&write](const StoredWrite &earlier) { return equalsIgnoringAsciiCase(earlier.key, write.key); });
        last.append(write);
    }
    const WorkingText working(fileBytes);
    if (!working.problem().isEmpty()) {
        *problem = working.problem();
        return std::nullopt;
    }
    QList<QByteArrayView> keys;
    for (const StoredWrite &write : last)
        keys.append(write.key);
    const ProfileFile file(working.bytes());
    const std::vector<std::optional<QByteArrayView>> current = file.values(Section, keys);
    std::vector<QByteArray> encoded;
    // The edits hold views of these strings. Without the reservation a growing vector would move
    // them and leave the earlier views dangling.
    encoded.reserve(size_t(last.size()));
    QList<ProfileFile::Edit> edits;
    for (qsizetype i = 0; i < last.size(); ++i) {
        const auto &[key, value] = last[i];
        // The name is checked before it is used in an edit, because a line break in it would split
        // the setting over two lines. A NUL is refused with the same message.
        if (holdsLineBreakOrNul(key)) {
            *problem = QStringLiteral("a setting's name cannot hold a line break");
            return std::nullopt;
        }
        // No value is different from an empty one: there is no text to check or encode, and the
        // last flag of the edit sets it apart. An empty string takes the ordinary path below.
        if (!value) {
            edits.append({key, {}, false, true});
            continue;
        }
        // Keys outside the table are accepted and treated as not secret.
        const std::optional<Setting> known = settingNamed(key);
        const bool secret = known && infoOf(*known).secret;
        if (const QString why = working.lineProblem(*value, secret); !why.isEmpty()) {
            *problem = QStringLiteral("the setting \"%1\" %2").arg(QString::fromUtf8(key), why);
            return std::nullopt;
        }
        encoded.push_back(working.encoded(*value));
        // A value the bot reads as it is already leaves its line alone.
        const bool same = current[size_t(i)] && *current[size_t(i)] == unquoted(trimmedBlanks(encoded.back()));
        // The new text is compared as it would read back, without outer blanks and quotes. If the
        // file gives abc, writing "abc" in quotes counts as the same.
        edits.append({key, encoded.back(), same});
    }
    return working.stored(file.edited(Section, edits));
}

// This leaves m_shown alone, so a window that goes on using the object still compares with the
// values it loaded.
FileResult BotSettingsFile::setStoredValues(const QList<StoredWrite> &writes, bool dryRun, FileChange *change)
{
    return rewrite([&writes](const QByteArray &fileBytes, QString *problem) { return withStoredValues(fileBytes, writes, problem); },
                   dryRun, change);
}

// Reads, edits and saves under one lock, so that a change made by another holder of the lock
// between the read and the write is not lost. The edit always starts from the file's present
// bytes, not from those load saw. The caller's change, if given, receives the bytes before and
// after.
FileResult BotSettingsFile::rewrite(const Edit &edit, bool dryRun, FileChange *change)
{
    FileChange ignored;
    FileChange &result = change ? *change : ignored;
    const auto apply = [&]() {
        // A file that exists but cannot be read must not be replaced by one built from nothing. A
        // missing file passes, so that a save can create it.
        if (result.before.status == FileContents::Status::Unreadable)
            return FileResult::failure(result.before.errorString);
        QString problem;
        result.after = edit(result.before.bytes, &problem);
        // The text decides: an edit that returns no bytes and reports no problem had nothing to
        // change, which is a success.
        if (!problem.isEmpty())
            return FileResult::failure(saveFailure(m_path, problem));
        return FileResult::success();
    };
    // A dry run holds the lock only as long as it reads.
    if (dryRun) {
        // The edit needs nothing but the bytes already read, so it runs after the lock is
        // released. Neither the file nor m_findings changes.
        const FileResult read = underLock(m_path, [&] {
            result.before = readFileBytes(m_path);
            return FileResult::success();
        });
        return read ? apply() : read;
    }
    return underLock(m_path, [&] {
        result.before = readFileBytes(m_path);
        if (const FileResult applied = apply(); !applied)
            return applied;
        if (!result.after) {
            // Nothing is written, but the file may have changed since it was loaded, so the
            // findings are taken from the bytes just read.
            m_findings = findingsOf(result.before.bytes);
            return FileResult::success();
        }
        // Just a loaded file has an old text to hand over. The second member stays empty here,
        // whereas cleanUp gives the path of a backup there.
        const std::optional<OldText> old = result.before.status == FileContents::Status::Loaded
            ? std::optional(OldText{result.before.bytes, {}})
            : std::nullopt;
        const FileResult saved = saveFile(m_path, *result.after, old);
        if (saved)
            m_findings = findingsOf(*result.after);
        return saved;
    });
}

QList<Finding> BotSettingsFile::findingsOf(const QByteArray &fileBytes)
{
    // Empty and very large files get no findings, so an empty list does not prove that a file was
    // checked. A file of exactly MaxCheckedBytes still is.
    if (fileBytes.isEmpty() || fileBytes.size() > MaxCheckedBytes)
        return {};
    return check(fileBytes);
}

void BotSettingsFile::load()
{
    const FileContents contents = readFileBytes(m_path);
    m_status = contents.status;
    m_errorString = contents.errorString;
    const WorkingText working(contents.bytes);
    // The bytes were read, but text in this form cannot be edited, so the status is overridden to
    // tell the caller why. The values are still filled in below.
    if (working.form() == UnicodeFile::Form::Utf16BE) {
        m_status = FileContents::Status::Unreadable;
        m_errorString = QStringLiteral("%1 is left as it is: %2.").arg(QDir::toNativeSeparators(m_path), working.problem());
    }
    m_clean = isCleanText(working.bytes());
    // Cleared first because settingsIn does not set every entry; a mark from an earlier load would
    // otherwise remain.
    m_cut = {};
    m_shown = settingsIn(contents.bytes, &m_cut);
    m_findings = findingsOf(contents.status == FileContents::Status::Loaded ? contents.bytes : QByteArray());
}

// Finds the cleaned text under the lock and, unless it is a dry run, saves it there. An empty
// after with a success means there was nothing to clean.
FileResult BotSettingsFile::cleanUp(bool dryRun, FileChange *change)
{
    FileChange ignored;
    FileChange &result = change ? *change : ignored;
    // The clean-up drops lines for good; the backup lets the user get them back.
    const auto cleaned = [&]() {
        // The caller may pass a change it has used before; an old result left in it would be taken
        // for new text to save.
        result.after.reset();
        if (result.before.status == FileContents::Status::Unreadable)
            return FileResult::failure(result.before.errorString);
        if (result.before.status == FileContents::Status::Missing)
            return FileResult::success();
        const WorkingText working(result.before.bytes);
        if (!working.problem().isEmpty())
            return FileResult::failure(saveFailure(m_path, working.problem()));
        if (isCleanText(working.bytes()))
            return FileResult::success();
        result.after = working.stored(cleanedText(working.bytes()));
        // Text that comes out byte for byte the same is not saved, which also avoids a needless
        // backup.
        if (result.after == result.before.bytes)
            result.after.reset();
        return FileResult::success();
    };
    const FileResult done = underLock(m_path, [&] {
        result.before = readFileBytes(m_path);
        const FileResult found = cleaned();
        if (!found || dryRun || !result.after)
            return found;
        return saveFile(m_path, *result.after, OldText{result.before.bytes, m_path + BackupSuffix});
    });
    // Reloads the values, the clean state and the findings together, even if nothing was written,
    // since the file may have changed since the last load.
    if (done && !dryRun)
        load();
    return done;
}

FileResult BotSettingsFile::save(SaveGroup group, const BotSettings &settings)
{
    const FileResult result = rewrite([&](const QByteArray &fileBytes, QString *problem) {
        return applyGroup(fileBytes, group, settings, m_shown, problem);
    });
    if (!result)
        return result;
    // Done after a successful save alone: after a failure the old values remain, so hasChanges
    // still reports the user's edits.
    copyGroup(group, settings, &m_shown);
    m_status = FileContents::Status::Loaded;
    return result;
}

bool BotSettingsFile::isPort(const QString &value)
{
    bool ok = false;
    const int port = value.toInt(&ok);
    // Turning the number back into text refuses other spellings of it: "6667" passes, while
    // "06667", "+6667" and " 6667" do not, though each converts to a valid number.
    return ok && port >= 1 && port <= 65535 && value == QString::number(port);
}

// Compares what would be written, not the fields themselves, so a field that the chosen login or
// operator state leaves out does not count.
bool BotSettingsFile::hasChanges(SaveGroup group, const BotSettings &settings) const
{
    return writesOf(group, settings) != writesOf(group, m_shown);
}

// Stops at the first unclean line. Empty lines are skipped and do not count against the text, so
// an empty file is clean.
bool BotSettingsFile::isCleanText(QByteArrayView bytes)
{
    Splitter splitter(bytes, Splitter::EmptyLines::Skip);
    Line line;
    while (splitter.next(&line)) {
        if (!isCleanLine(line.text))
            return false;
    }
    return true;
}

QByteArray BotSettingsFile::cleanedText(QByteArrayView bytes)
{
    // The mark is dropped: the bot's profile reader would not see the first
    // header behind it. A second mark behind it is text of the first line,
    // which keeps the first one in front of it, as when a value is changed.
    const QByteArrayView body = bytes.sliced(bomLength(bytes));
    // One line ending is chosen for the whole text, so a file with mixed endings comes out
    // uniform.
    const QByteArrayView ending = endingBytes(detectEnding(body));
    QByteArray cleaned;
    cleaned.reserve(body.size());
    bool seenHeader = false;
    bool hasConfig = false;
    bool looseSettings = false;

    Splitter splitter(body, Splitter::EmptyLines::Skip);
    Line line;
    while (splitter.next(&line)) {
        const LineShape shape = LineShape::of(line.text);
        const bool header = shape.kind == LineShape::Kind::Header;
        // Lines that are neither headers nor settings, such as comments, are dropped here; the
        // splitter has already skipped the empty ones.
        if (!header && !shape.isSetting())
            continue;
        if (header) {
            seenHeader = true;
            hasConfig = hasConfig || equalsIgnoringAsciiCase(shape.name, Section);
        } else {
            // Notes a setting that comes before the first header and so belongs to no section.
            looseSettings = looseSettings || !seenHeader;
        }
        // A header's name cannot lose a "#" of its own: it keeps its line.
        if (isCleanLine(line.text) || (header && shape.name.contains('#')))
            cleaned += line.text;
        else if (header)
            cleaned.append('[').append(shape.name).append(']');
        else
            cleaned.append(shape.name).append(" = ").append(shape.storedValue);
        // The last line gets an ending too, even if it had none.
        cleaned += ending;
    }
    // A file with just "IrcPort=6667" gets a [Config] header in front, so that its setting belongs
    // to a section. If [Config] appears anywhere in the file, no second one is added and the loose
    // lines stay where they are.
    if (looseSettings && !hasConfig)
        cleaned.prepend("[Config]" + ending.toByteArray());
    return keepingTextOutOfTheMark(std::move(cleaned));
}
