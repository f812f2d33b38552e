/*
 * Turns the window's settings into changes to the file, one save group at a time. writesOf lists a
 * group's keys and values; applyGroup compares the list made from the new settings with the one
 * made from m_shown and builds the new bytes. save passes that step to rewrite, which runs it
 * through changeFile, and on success copies the group into m_shown. hasChanges compares the same
 * two lists, so the window and a save agree on what counts as changed.
 */
#include "botsettingsfile.h"

#include "profilefile.h"
#include "settingsfile_p.h"
#include "workingtext.h"

using namespace TextLines;

// The two save groups: which keys each writes, and when.

namespace {

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The writes of each save button, in the order the bot's file receives them.
QList<Write> ircWrites(const BotSettings &s)
{
    using S = Setting;
    QList<Write> writes = {{S::IrcServer, s[S::IrcServer]}, {S::IrcPort, s[S::IrcPort]}, {S::BotName, s[S::BotName]}};
    // Each branch writes both flags. If a switch to Q left NickAuth at 1, settingsIn would read
    // the file back as NickServ, which wins when both are on.
    if (s.login == BotSettings::Login::NickServ) {
        writes << Write(S::NickAuth, flag(true)) << Write(S::QAuth, flag(false)) << Write(S::NickServAuth, s.nickServLine());
    } else {
        // The bot's own nickname and password are its Q account.
        writes << Write(S::QAuth, flag(true)) << Write(S::NickAuth, flag(false)) << Write(S::QUsername, s[S::BotName], S::BotName)
               << Write(S::QPassword, s[S::NickServAuth], S::NickServAuth);
    }
    for (const Setting channel : {S::AdminChannel, S::AdminChannelKey, S::PublicChannel, S::PublicChannelKey})
        writes << Write(channel, s[channel]);
    writes << Write(S::OperEnable, flag(s.operEnabled));
    // With the operator off, the name and password are not in the list at all, so editing them
    // alone does not count as a change in hasChanges.
    if (s.operEnabled)
        writes << Write(S::OperUser, s[S::OperUser]) << Write(S::OperPassword, s[S::OperPassword]);
    return writes;
}

QList<Write> generalWrites(const BotSettings &s)
{
    using S = Setting;
    // settingsIn compares with exactly "LFDS", so the spelling here must stay the same as there.
    QList<Write> writes = {{S::BotMode, s.mode == BotSettings::Mode::Linux ? QStringLiteral("LFDS") : QStringLiteral("Win32")}};
    for (const Setting text : {S::RemoteHost, S::RemotePort, S::RemotePassword, S::LogFilePath, S::ConfigFile})
        writes << Write(text, s[text]);
    writes << Write(S::PrefixIrcMessages, flag(s.prefixIrcMessages)) << Write(S::TeamChatInPublic, flag(s.teamChatInPublic));
    return writes;
}

} // namespace

// The login and the operator flag decide which keys are listed, so two lists of the same group can
// differ in length and order, not just in values.
QList<Write> writesOf(SaveGroup group, const BotSettings &settings)
{
    return group == SaveGroup::Irc ? ircWrites(settings) : generalWrites(settings);
}

namespace {

// Takes over one group after its save. The other group keeps its old values in the target, so its
// unsaved edits still count as changes.
void copyGroup(SaveGroup group, const BotSettings &from, BotSettings *to)
{
    // The operator login stays in the file while the operator is off.
    const auto written
        = [&from](Setting s) { return from.operEnabled || (s != Setting::OperUser && s != Setting::OperPassword); };
    for (int i = 0; i < SettingCount; ++i) {
        // Copying an operator login that was not written would make m_shown claim values the file
        // does not hold.
        if (infoOf(Setting(i)).group == group && written(Setting(i)))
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

} // namespace

// Returns the file's new bytes, or nothing with the reason in problem, which must not be null. One
// refused write refuses the whole group, so a group is never half applied.
std::optional<QByteArray> BotSettingsFile::applyGroup(const QByteArray &fileBytes, SaveGroup group, const BotSettings &settings,
                                                      const BotSettings &shown, QString *problem)
{
    const WorkingText working(fileBytes);
    if (!working.problem().isEmpty()) {
        *problem = working.problem();
        return std::nullopt;
    }
    const QList<Write> writes = writesOf(group, settings);
    // The measure of what the user changed: if only the port goes from 6667 to 6668, the IrcPort
    // write is missing from this list and is written, while IrcServer is found in it and counts as
    // unchanged.
    const QList<Write> shownWrites = writesOf(group, shown);

    // Edits point into values, which therefore never grows past its start.
    std::vector<QByteArray> values;
    values.reserve(size_t(writes.size()));
    QList<QByteArrayView> keys;
    for (const Write &write : writes)
        keys.append(infoOf(write.setting).key);
    const ProfileFile file(working.bytes());
    const std::vector<int> bare = file.bareKeyLines(Section, keys);
    QList<ProfileFile::Edit> edits;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const Write &write = writes[i];
        // What the user left alone is written only where the file lacks it.
        const bool unchanged = shownWrites.contains(write);
        // Zero means there is no such line. An untouched setting is skipped, so that its bare line
        // does not block saving the others.
        if (const int line = bare[size_t(i)]) {
            if (unchanged)
                continue;
            *problem = bareKeyProblem(keys[i], line);
            return std::nullopt;
        }
        // Messages name the field the user typed in: with a Q login, a bad Qusername value is
        // reported under "Nickname", the field it comes from.
        const SettingInfo &field = infoOf(write.field);
        if (const QString why = working.lineProblem(write.value, field.secret); !why.isEmpty()) {
            // A value that cannot be written but was not edited stays as the file has it.
            if (unchanged)
                continue;
            *problem = QStringLiteral("the field \"%1\" %2").arg(QLatin1StringView(field.label), why);
            return std::nullopt;
        }
        values.push_back(working.encoded(write.value));
        edits.append({infoOf(write.setting).key, values.back(), unchanged});
    }
    return working.stored(file.edited(Section, edits));
}

FileResult BotSettingsFile::save(SaveGroup group, const BotSettings &settings)
{
    // The edit compares with m_shown, so m_shown may change only after rewrite is done. On failure
    // it stays as it was, and the edits remain pending.
    const FileResult result = rewrite(
        [&](const QByteArray &fileBytes, QString *problem) { return applyGroup(fileBytes, group, settings, m_shown, problem); });
    if (!result)
        return result;
    copyGroup(group, settings, &m_shown);
    // A file that was missing at the load counts as loaded from now on.
    m_status = FileContents::Status::Loaded;
    return result;
}

bool BotSettingsFile::hasChanges(SaveGroup group, const BotSettings &settings) const
{
    return writesOf(group, settings) != writesOf(group, m_shown);
}

// The common path of save and setStoredValues. It refreshes the findings after a real change, but
// leaves m_shown and m_status to the caller; a dry run touches none of them.
FileResult BotSettingsFile::rewrite(const Edit &edit, bool dryRun, FileChange *change)
{
    FileChange ignored;
    FileChange &result = change ? *change : ignored;
    const auto edited = [&edit](const FileContents &before, QString *problem) {
        // No bytes and an empty problem mean there is nothing to change; no bytes with a problem
        // mean a refusal, which must pass through untouched.
        std::optional<QByteArray> after = edit(before.bytes, problem);
        // Behind the mark the bot reads no [Config] at all: any change drops
        // it, one that sets nothing else too.
        if (!after && problem->isEmpty() && markHidesConfig(before.bytes))
            after = keepingTextOutOfTheMark(before.bytes.sliced(bomLength(before.bytes)));
        return after;
    };
    const FileResult changed = changeFile(m_path, edited, {Backup::None, dryRun}, &result);
    if (changed && !dryRun)
        m_findings = findingsOf(result.after ? *result.after : result.before.bytes);
    return changed;
}
