/*
 * Turns the bytes of the bot's settings file into what the window shows, and keeps the window's
 * state in step with the file. The bytes go through WorkingText, ProfileFile looks the keys up in
 * the result, and settingsIn builds a BotSettings from the values found, marking those it had to
 * cut short. Both load and changeAndLoad end in takeContents, which replaces the status, error
 * text, shown settings, cut marks and findings together, so none of them outlives the contents it
 * came from.
 */
#include "botsettingsfile.h"

#include "profilefile.h"
#include "settingsfile_p.h"
#include "workingtext.h"

#include <QDir>

using namespace TextLines;

// What the window shows of the file, and the load.

namespace {

// Left out are the flags, the mode and the login's keys, which settingsIn works out separately.
// Qusername is shown in no field of its own, since a save derives it from the nickname.
constexpr Setting PlainTextSettings[] = {
    Setting::IrcServer,     Setting::IrcPort,          Setting::BotName,     Setting::AdminChannel, Setting::AdminChannelKey,
    Setting::PublicChannel, Setting::PublicChannelKey, Setting::OperUser,    Setting::OperPassword, Setting::RemoteHost,
    Setting::RemotePort,    Setting::RemotePassword,   Setting::LogFilePath, Setting::ConfigFile,
};

// How much of a value too long to show the field shows.
constexpr qsizetype PreviewBytes = 1024;

QString nickServPassword(const QString &identifyLine)
{
    // With an empty password the stored line loses the prefix's trailing blank and no longer
    // starts with the full prefix. Without this case the bare word would show up as the password.
    if (identifyLine == BotSettings::IdentifyPrefix.trimmed())
        return {};
    if (identifyLine.startsWith(BotSettings::IdentifyPrefix))
        return identifyLine.sliced(BotSettings::IdentifyPrefix.size());
    // A line in another form is shown whole, so the user sees what the file holds.
    return identifyLine;
}

} // namespace

bool BotSettingsFile::isFlagOn(QByteArrayView value)
{
    bool ok = false;
    // Compared as a number: "1" and "1.0" are on, while "2", "yes" and an empty value are off.
    const double number = value.toByteArray().toDouble(&ok);
    return ok && number == 1.0;
}

bool BotSettingsFile::isPort(const QString &value)
{
    bool ok = false;
    const int port = value.toInt(&ok);
    // toInt also takes "+80", "080" and blanks around the digits; comparing with the number's own
    // text leaves only the plain form, "80".
    return ok && port >= 1 && port <= 65535 && value == QString::number(port);
}

BotSettings BotSettingsFile::settingsIn(const QByteArray &fileBytes, CutSettings *cut)
{
    return settingsIn(WorkingText(fileBytes), cut);
}

BotSettings BotSettingsFile::settingsIn(const WorkingText &working, CutSettings *cut)
{
    // Asked for in enum order, so that a Setting's number is also its index in stored.
    QList<QByteArrayView> keys;
    for (int i = 0; i < SettingCount; ++i)
        keys.append(infoOf(Setting(i)).key);
    const ProfileFile file(working.bytes());
    const std::vector<std::optional<QByteArrayView>> stored = file.values(Section, keys);
    CutSettings ignored = {};
    CutSettings &isCut = cut ? *cut : ignored;

    // A key the file lacks reads as empty, so a missing flag is off.
    const auto raw = [&stored](Setting s) { return cutAtNul(stored[size_t(s)].value_or(QByteArrayView())); };
    const auto text = [&](Setting s) {
        const QByteArrayView value = raw(s);
        // Only settings read through this lambda get a mark; the other entries of the caller's
        // array stay as they were passed in.
        isCut[size_t(s)] = value.size() > MaxShownBytes;
        if (isCut[size_t(s)])
            return working.toUnicode(value.first(PreviewBytes)) + QChar(0x2026);
        return working.toUnicode(value);
    };

    BotSettings settings;
    for (const Setting s : PlainTextSettings)
        settings[s] = text(s);

    // Q is chosen only when Qauth is on and NickAuth is off. With both on, or neither, the login
    // is NickServ.
    const bool nickServ = isFlagOn(raw(Setting::NickAuth)) || !isFlagOn(raw(Setting::QAuth));
    settings.login = nickServ ? BotSettings::Login::NickServ : BotSettings::Login::Q;
    settings[Setting::NickServAuth] = nickServ ? nickServPassword(text(Setting::NickServAuth)) : text(Setting::QPassword);
    // The one password field now shows Qpassword, so it takes over that value's cut mark too.
    if (!nickServ)
        isCut[size_t(Setting::NickServAuth)] = isCut[size_t(Setting::QPassword)];

    settings.operEnabled = isFlagOn(raw(Setting::OperEnable));
    // The match is exact: "lfds", another word or a missing key all give Win32.
    settings.mode = raw(Setting::BotMode) == "LFDS" ? BotSettings::Mode::Linux : BotSettings::Mode::Win32;
    settings.prefixIrcMessages = isFlagOn(raw(Setting::PrefixIrcMessages));
    settings.teamChatInPublic = isFlagOn(raw(Setting::TeamChatInPublic));
    return settings;
}

QList<std::pair<QByteArray, QString>> BotSettingsFile::storedValues(const QByteArray &fileBytes, const QList<QByteArray> &keys)
{
    const WorkingText working(fileBytes);
    const QList<QByteArrayView> names(keys.begin(), keys.end());
    const ProfileFile file(working.bytes());
    const std::vector<std::optional<QByteArrayView>> found = file.values(Section, names);
    QList<std::pair<QByteArray, QString>> values;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        // Absent keys are skipped, so the result can be shorter than keys; isSet relies on this.
        if (found[size_t(i)])
            values.append({keys[i], working.toUnicode(cutAtNul(*found[size_t(i)]))});
    }
    return values;
}

bool BotSettingsFile::isSet(const QByteArray &fileBytes, const QByteArray &key)
{
    return !storedValues(fileBytes, {key}).isEmpty();
}

QList<Finding> BotSettingsFile::findingsOf(const QByteArray &fileBytes)
{
    // No findings can therefore also mean that nothing was checked.
    if (fileBytes.isEmpty() || fileBytes.size() > MaxCheckedBytes)
        return {};
    return check(fileBytes);
}

void BotSettingsFile::load()
{
    takeContents(readFileBytes(m_path));
}

FileResult BotSettingsFile::changeAndLoad(const FileEdit &edit, ChangeOptions options, FileChange *change)
{
    FileChange ignored;
    // The outcome is needed below even when the caller did not ask for it.
    FileChange &result = change ? *change : ignored;
    const FileResult done = changeFile(m_path, edit, options, &result);
    // What the window shows next is what was written.
    if (done && !options.dryRun)
        takeContents(result.after ? FileContents{FileContents::Status::Loaded, *result.after, {}} : result.before);
    return done;
}

void BotSettingsFile::takeContents(const FileContents &contents)
{
    m_status = contents.status;
    m_errorString = contents.errorString;
    const WorkingText working(contents.bytes);
    // Only the status and error text are replaced here; the shown settings and findings below
    // still go by contents.status.
    if (working.form() == UnicodeFile::Form::Utf16BE) {
        m_status = FileContents::Status::Unreadable;
        m_errorString = QStringLiteral("%1 is left as it is: %2.").arg(QDir::toNativeSeparators(m_path), working.problem());
    }
    m_clean = isCleanText(working.bytes());
    // Cleared first because settingsIn does not set every mark, and the shipped settings of a
    // missing file set none.
    m_cut = {};
    m_shown = contents.status == FileContents::Status::Missing ? shippedSettings() : settingsIn(working, &m_cut);
    m_findings = findingsOf(contents.status == FileContents::Status::Loaded ? contents.bytes : QByteArray());
}
