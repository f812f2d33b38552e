#include "botsettingsfile.h"

#include "eightbittext.h"
#include "genlib.h"
#include "profilefile.h"

#include <QDir>
#include <QSet>

#include <vector>

using namespace TextLines;
using Kind = BotSettingsFile::ValueKind;
using Group = BotSettingsFile::SaveGroup;

const std::array<BotSettingsFile::Key, 23> BotSettingsFile::Keys = {{
    {"IrcServer", "IRC server", Kind::Text, Group::Irc},
    {"IrcPort", "IRC port", Kind::Text, Group::Irc},
    {"BotName", "Nickname", Kind::Text, Group::Irc},
    {"NickAuth", "Auth with NickServ", Kind::Derived, Group::Irc},
    {"Qauth", "Auth with Q", Kind::Derived, Group::Irc},
    {"Nickservauth", "Password", Kind::Derived, Group::Irc},
    {"ircAdminChannel", "Admin channel", Kind::Text, Group::Irc},
    {"ircAdminChannelKey", "Admin channel password", Kind::Text, Group::Irc},
    {"ircPublicChannel", "Public channel", Kind::Text, Group::Irc},
    {"ircPublicChannelKey", "Public channel password", Kind::Text, Group::Irc},
    {"Qusername", "Q account name", Kind::Derived, Group::Irc},
    {"Qpassword", "Q account password", Kind::Derived, Group::Irc},
    {"operEnable", "Enable oper", Kind::Derived, Group::Irc},
    {"operAuthUser", "Operator nickname", Kind::Text, Group::Irc},
    {"operAuthPass", "Operator password", Kind::Text, Group::Irc},
    {"BotMode", "Bot mode", Kind::Derived, Group::General},
    {"RenRemLinuxHost", "Remote administration IP", Kind::Text, Group::General},
    {"RenRemLinuxPort", "Remote administration port", Kind::Text, Group::General},
    {"RenRemLinuxPassword", "Remote administration password", Kind::Text, Group::General},
    {"FDSLogFilePath", "Logfile path", Kind::Text, Group::General},
    {"FDSConfigFile", "Config file", Kind::Text, Group::General},
    {"prefixIRCMessages", "Prefix IRC messages with [GV]", Kind::Flag, Group::General},
    {"showTeamChatInPublicChan", "Show team chat in public channel", Kind::Flag, Group::General},
}};

namespace {

constexpr QLatin1StringView IdentifyPrefix("identify ");
const QString On = QStringLiteral("1");
const QString Off = QStringLiteral("0");

QString flag(bool on)
{
    return on ? On : Off;
}

const BotSettingsFile::Key *findKey(const QString &name)
{
    for (const BotSettingsFile::Key &key : BotSettingsFile::Keys) {
        if (name == QLatin1StringView(key.name))
            return &key;
    }
    return nullptr;
}

// Nickservauth holds the whole line sent to NickServ; the field shows the
// password alone. An empty password reads back as "identify", once trimmed.
QString nickServPassword(const QString &identifyLine)
{
    if (identifyLine == IdentifyPrefix.trimmed())
        return {};
    if (identifyLine.startsWith(IdentifyPrefix))
        return identifyLine.sliced(IdentifyPrefix.size());
    return identifyLine;
}

struct Write {
    QString key;
    QString value;
};

// The writes of each save button, in the order the bot's file receives them.
QList<Write> ircWrites(const BotSettingsFile::Values &values)
{
    const auto field = [&values](const char *key) { return values.value(QLatin1StringView(key)); };

    QList<Write> writes = {
        {"IrcServer", field("IrcServer")},
        {"IrcPort", field("IrcPort")},
        {"BotName", field("BotName")},
    };
    const bool nickServ = field("NickAuth") == On;
    const bool q = field("Qauth") == On;
    if (nickServ) {
        writes << Write{"NickAuth", On} << Write{"Qauth", Off}
               << Write{"Nickservauth", IdentifyPrefix + field("Nickservauth")};
    } else if (q) {
        // The bot's own nickname and password are its Q account.
        writes << Write{"Qauth", On} << Write{"NickAuth", Off} << Write{"Qusername", field("BotName")}
               << Write{"Qpassword", field("Nickservauth")};
    }
    if (nickServ || q) {
        writes << Write{"ircAdminChannel", field("ircAdminChannel")}
               << Write{"ircAdminChannelKey", field("ircAdminChannelKey")}
               << Write{"ircPublicChannel", field("ircPublicChannel")}
               << Write{"ircPublicChannelKey", field("ircPublicChannelKey")};
    }
    if (field("operEnable") == On) {
        writes << Write{"operEnable", On} << Write{"operAuthUser", field("operAuthUser")}
               << Write{"operAuthPass", field("operAuthPass")};
    } else {
        writes << Write{"operEnable", Off};
    }
    return writes;
}

QList<Write> generalWrites(const BotSettingsFile::Values &values)
{
    const auto field = [&values](const char *key) { return values.value(QLatin1StringView(key)); };

    QList<Write> writes;
    const QString mode = field("BotMode");
    if (mode == QLatin1StringView("Linux"))
        writes << Write{"BotMode", "LFDS"};
    else if (mode == QLatin1StringView("Win32"))
        writes << Write{"BotMode", "Win32"};
    for (const char *key : {"RenRemLinuxHost", "RenRemLinuxPort", "RenRemLinuxPassword", "FDSLogFilePath", "FDSConfigFile"})
        writes << Write{key, field(key)};
    writes << Write{"prefixIRCMessages", flag(field("prefixIRCMessages") == On)}
           << Write{"showTeamChatInPublicChan", flag(field("showTeamChatInPublicChan") == On)};
    return writes;
}

QList<Write> groupWrites(Group group, const BotSettingsFile::Values &values)
{
    return group == Group::Irc ? ircWrites(values) : generalWrites(values);
}

// A key the user did not change keeps its line on disk as it is. A field's
// own value is compared with what the field showed; a derived value with
// what the fields it is made from would have written.
bool isUnchanged(const Write &write, const BotSettingsFile::Values &shown, const QList<Write> &shownWrites)
{
    const BotSettingsFile::Key *key = findKey(write.key);
    if (key->kind != Kind::Derived)
        return shown.contains(write.key) && shown.value(write.key) == write.value;
    return std::any_of(shownWrites.begin(), shownWrites.end(), [&write](const Write &shownWrite) {
        return shownWrite.key == write.key && shownWrite.value == write.value;
    });
}

bool isCleanLine(QByteArrayView line)
{
    return line.contains(" = ") || !line.contains('#');
}

bool survivesCleanUp(QByteArrayView line)
{
    return line.contains(" = ") && !line.contains("Example:");
}

// A key line the bot can read: not a comment that happens to hold "=".
bool isSetting(const ProfileFile::LineShape &shape)
{
    return shape.kind == ProfileFile::LineShape::Kind::Key && !shape.name.isEmpty() && shape.name.front() != '#'
        && shape.name.front() != ';';
}

} // namespace

QString BotSettingsFile::labelOf(const QString &key)
{
    const Key *found = findKey(key);
    return found ? QLatin1StringView(found->label) : key;
}

bool BotSettingsFile::isFlagOn(QByteArrayView value)
{
    bool ok = false;
    const double number = value.toByteArray().toDouble(&ok);
    return ok && number == 1.0;
}

BotSettingsFile::Values BotSettingsFile::readValues(const ProfileFile &file)
{
    const EightBitText text = EightBitText::forFileBytes(file.diskBytes());
    const auto read = [&](const char *key) {
        QByteArray value = file.value(Section, key).value_or(QByteArray());
        return GenLib::StripNull(value);
    };
    const auto readText = [&](const char *key) { return text.toUnicode(read(key)); };

    Values values;
    for (const Key &key : Keys) {
        if (key.kind == Kind::Text)
            values.insert(key.name, readText(key.name));
        else if (key.kind == Kind::Flag)
            values.insert(key.name, flag(isFlagOn(read(key.name))));
    }

    const bool nickServ = isFlagOn(read("NickAuth")) || !isFlagOn(read("Qauth"));
    values.insert("NickAuth", flag(nickServ));
    values.insert("Qauth", flag(!nickServ));
    values.insert("Nickservauth", nickServ ? nickServPassword(readText("Nickservauth")) : readText("Qpassword"));

    const bool operOn = isFlagOn(read("operEnable"));
    values.insert("operEnable", flag(operOn));
    if (!operOn) {
        values["operAuthUser"].clear();
        values["operAuthPass"].clear();
    }

    values.insert("BotMode", read("BotMode") == "LFDS" ? QStringLiteral("Linux") : QStringLiteral("Win32"));
    return values;
}

FileResult BotSettingsFile::applyGroup(ProfileFile &file, SaveGroup group, const Values &values, const Values &shown)
{
    const EightBitText text = EightBitText::forFileBytes(file.diskBytes());
    const QList<Write> shownWrites = groupWrites(group, shown);

    QList<ProfileFile::KeyValue> edits;
    for (const Write &write : groupWrites(group, values)) {
        const QByteArray key = write.key.toLatin1();
        if (file.contains(Section, key) && isUnchanged(write, shown, shownWrites))
            continue;
        QByteArray value;
        if (!text.fromUnicode(write.value, &value)) {
            return FileResult::failure(
                fileErrorMessage(QStringLiteral("save"), file.path(),
                                 QStringLiteral("%1 holds \"%2\", a character that the file's %3 text cannot store")
                                     .arg(labelOf(write.key), text.firstUnstorable(write.value), text.encodingName())));
        }
        edits.append({key, value});
    }
    return file.setValues(Section, edits);
}

void BotSettingsFile::load()
{
    const ProfileFile file = ProfileFile::load(m_path);
    m_status = file.status();
    m_errorString = file.errorString();
    m_clean = isCleanText(file.diskBytes());
    m_shown = readValues(file);
}

FileResult BotSettingsFile::cleanUp()
{
    const FileResult result = CleanINI(m_path);
    if (result)
        load();
    return result;
}

FileResult BotSettingsFile::save(SaveGroup group, const Values &values)
{
    const FileResult result = underLock(m_path, [&] {
        ProfileFile file = ProfileFile::load(m_path);
        if (file.isUnreadable())
            return FileResult::failure(file.errorString());
        if (const FileResult applied = applyGroup(file, group, values, m_shown); !applied)
            return applied;
        return file.save();
    });
    if (!result)
        return result;

    for (const Key &key : Keys) {
        if (key.group == group && values.contains(key.name))
            m_shown.insert(key.name, values.value(key.name));
    }
    m_status = FileContents::Status::Loaded;
    return result;
}

bool BotSettingsFile::isCleanText(QByteArrayView bytes)
{
    Splitter splitter(bytes);
    Line line;
    while (splitter.next(&line)) {
        if (!isCleanLine(line.text))
            return false;
    }
    return true;
}

bool BotSettingsFile::IsClean(const QString &path)
{
    return isCleanText(readFileBytes(path).bytes);
}

QByteArray BotSettingsFile::cleanedText(QByteArrayView bytes)
{
    // The mark is dropped: the bot's profile reader would not see the
    // "[Config]" behind it.
    const QByteArrayView body = bytes.sliced(bomLength(bytes));
    const QByteArrayView ending = endingBytes(detectEnding(body));

    enum class Place { BeforeConfig, FirstConfig, After };
    struct Entry {
        QByteArrayView text;
        ProfileFile::LineShape shape;
        Place place;
    };
    std::vector<Entry> entries;
    QSet<QByteArray> settings;   // of the first [Config] block, in lower case
    Place place = Place::BeforeConfig;
    Splitter splitter(body);
    Line line;
    while (splitter.next(&line)) {
        const ProfileFile::LineShape shape = ProfileFile::shapeOf(line.text);
        if (shape.kind == ProfileFile::LineShape::Kind::Header) {
            if (place == Place::BeforeConfig && equalsIgnoringAsciiCase(shape.name, Section))
                place = Place::FirstConfig;
            else if (place == Place::FirstConfig)
                place = Place::After;
        } else if (place == Place::FirstConfig && isSetting(shape)) {
            settings.insert(asciiLower(shape.name));
        }
        entries.push_back({line.text, shape, place});
    }

    QByteArray cleaned = "[Config]";
    cleaned += ending;
    QSet<QByteArray> kept;
    for (const Entry &entry : entries) {
        if (entry.shape.kind == ProfileFile::LineShape::Kind::Header)
            continue;
        const QByteArray name = isSetting(entry.shape) ? asciiLower(entry.shape.name) : QByteArray();
        if (entry.place == Place::FirstConfig && !name.isEmpty() && !kept.contains(name)) {
            // The setting the bot reads: kept whatever its form.
            kept.insert(name);
            if (entry.text.contains(" = ")) {
                cleaned += entry.text;
            } else {
                cleaned += entry.shape.name;
                cleaned += " = ";
                cleaned += entry.shape.storedValue;
            }
            cleaned += ending;
            continue;
        }
        if (!survivesCleanUp(entry.text))
            continue;
        // A line above "[Config]" would come first in the new block and
        // hide the setting of the same name.
        if (entry.place == Place::BeforeConfig && settings.contains(name))
            continue;
        cleaned += entry.text;
        cleaned += ending;
    }
    cleaned += ending;
    return cleaned;
}

FileResult BotSettingsFile::CleanINI(const QString &path)
{
    // The clean-up drops lines for good; the backup lets the user get them back.
    return underLock(path, [&path] {
        const FileContents old = readFileBytes(path);
        if (old.status == FileContents::Status::Missing)
            return FileResult::success();
        return replaceKeepingBackup(path, path + BackupSuffix, old, cleanedText(old.bytes));
    });
}
