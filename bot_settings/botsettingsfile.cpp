#include "botsettingsfile.h"

#include "eightbittext.h"
#include "genlib.h"
#include "profilefile.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <optional>
#include <limits>
#include <vector>

using namespace TextLines;
using Kind = BotSettingsFile::ValueKind;
using Group = BotSettingsFile::SaveGroup;

const std::array<BotSettingsFile::Key, 23> BotSettingsFile::Keys = {{
    {"IrcServer", "IRC server", Kind::Text, Group::Irc},
    {"IrcPort", "IRC port", Kind::Text, Group::Irc},
    {"BotName", "Bot nickname", Kind::Text, Group::Irc},
    {"NickAuth", "Auth with NickServ", Kind::Derived, Group::Irc},
    {"Qauth", "Auth with Q", Kind::Derived, Group::Irc},
    {"Nickservauth", "Bot password", Kind::Derived, Group::Irc},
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

quint32 nameHash(QByteArrayView name)
{
    return quint32(qHash(asciiLower(name)));
}

// Where the settings of the first [Config] block are, with nothing kept per
// line: a hash of each setting's name and the offset of its first line.
class FirstBlockSettings
{
public:
    explicit FirstBlockSettings(QByteArrayView body)
    {
        struct Entry {
            quint32 hash;
            quint32 offset;
        };
        std::vector<Entry> entries;
        bool inside = false;
        Splitter splitter(body);
        Line line;
        while (splitter.next(&line)) {
            const ProfileFile::LineShape shape = ProfileFile::shapeOf(line.text);
            const auto offset = quint32(line.text.data() - body.data());
            if (shape.kind == ProfileFile::LineShape::Kind::Header) {
                if (inside)
                    break;
                if (m_blockBegin < 0 && equalsIgnoringAsciiCase(shape.name, BotSettingsFile::Section)) {
                    inside = true;
                    m_blockBegin = offset;
                }
            } else if (inside && isSetting(shape)) {
                entries.push_back({nameHash(shape.name), offset});
            }
        }

        std::sort(entries.begin(), entries.end(),
                  [](const Entry &a, const Entry &b) { return a.hash < b.hash || (a.hash == b.hash && a.offset < b.offset); });
        const auto nameAt = [&body](quint32 offset) {
            Splitter at(body.sliced(offset));
            Line line;
            at.next(&line);
            return ProfileFile::shapeOf(line.text).name;
        };
        // Within a run of equal hashes, the first line of each distinct name.
        for (size_t run = 0; run < entries.size();) {
            size_t end = run;
            while (end < entries.size() && entries[end].hash == entries[run].hash)
                ++end;
            std::vector<QByteArrayView> names;
            for (size_t i = run; i < end; ++i) {
                const QByteArrayView name = nameAt(entries[i].offset);
                const auto same = [&name](QByteArrayView seen) { return equalsIgnoringAsciiCase(seen, name); };
                if (std::none_of(names.begin(), names.end(), same)) {
                    names.push_back(name);
                    m_firstLines.push_back(entries[i].offset);
                }
            }
            m_hashes.push_back(entries[run].hash);
            run = end;
        }
        std::sort(m_firstLines.begin(), m_firstLines.end());
    }

    // The offset of the block's header; past every line when the file has no [Config].
    qsizetype blockBegin() const { return m_blockBegin < 0 ? std::numeric_limits<qsizetype>::max() : m_blockBegin; }
    bool isFirstOfItsName(qsizetype offset) const
    {
        return std::binary_search(m_firstLines.begin(), m_firstLines.end(), quint32(offset));
    }
    // False when no setting has this name; true may also mean another name
    // of the same hash, which only drops a line the bot does not read anyway.
    bool mayHold(QByteArrayView name) const
    {
        return std::binary_search(m_hashes.begin(), m_hashes.end(), nameHash(name));
    }

private:
    qsizetype m_blockBegin = -1;
    std::vector<quint32> m_firstLines;   // sorted offsets
    std::vector<quint32> m_hashes;       // sorted, each once
};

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
    QList<QByteArray> names;
    for (const Key &key : Keys)
        names.append(key.name);
    const QHash<QByteArray, QByteArray> stored = file.values(Section, names);
    const EightBitText text = EightBitText::forFileBytes(file.diskBytes());
    const auto read = [&stored](const char *key) {
        QByteArray value = stored.value(key);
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
    // ASCII is the same in every encoding the file may have: the file is
    // looked at only for other text.
    std::optional<EightBitText> text;
    const auto encode = [&](const QString &value, QByteArray *bytes) {
        if (std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 0x80; })) {
            *bytes = value.toLatin1();
            return true;
        }
        if (!text)
            text = EightBitText::forFileBytes(file.diskBytes());
        return text->fromUnicode(value, bytes);
    };
    const QList<Write> writes = groupWrites(group, values);
    const QList<Write> shownWrites = groupWrites(group, shown);
    QList<QByteArray> names;
    for (const Write &write : writes)
        names.append(write.key.toLatin1());
    const QHash<QByteArray, QByteArray> present = file.values(Section, names);

    QList<ProfileFile::KeyValue> edits;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const Write &write = writes[i];
        if (present.contains(names[i]) && isUnchanged(write, shown, shownWrites))
            continue;
        QByteArray value;
        if (!encode(write.value, &value)) {
            return FileResult::failure(saveFailure(
                file.path(), QStringLiteral("the field \"%1\" holds \"%2\", which its %3 text cannot store")
                                 .arg(labelOf(write.key), text->firstUnstorable(write.value), text->encodingName())));
        }
        edits.append({names[i], value});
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
    // Only lines holding "#" can be unclean: jump from one to the next.
    qsizetype from = 0;
    for (;;) {
        const qsizetype hash = bytes.indexOf('#', from);
        if (hash < 0)
            return true;
        const qsizetype begin = lineBegin(bytes, hash, from);
        const qsizetype end = lineEnd(bytes, hash);
        if (!isCleanLine(bytes.sliced(begin, end - begin)))
            return false;
        from = end;
    }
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
    const FirstBlockSettings settings(body);

    QByteArray cleaned = "[Config]";
    cleaned += ending;
    Splitter splitter(body);
    Line line;
    while (splitter.next(&line)) {
        const qsizetype offset = line.text.data() - body.data();
        if (settings.isFirstOfItsName(offset)) {
            // The setting the bot reads: kept whatever its form.
            if (line.text.contains(" = ")) {
                cleaned += line.text;
            } else {
                const ProfileFile::LineShape shape = ProfileFile::shapeOf(line.text);
                cleaned += shape.name;
                cleaned += " = ";
                cleaned += shape.storedValue;
            }
            cleaned += ending;
            continue;
        }
        if (!survivesCleanUp(line.text))
            continue;
        const ProfileFile::LineShape shape = ProfileFile::shapeOf(line.text);
        if (shape.kind == ProfileFile::LineShape::Kind::Header)
            continue;
        // A line above "[Config]" would come first in the new block and
        // hide the setting of the same name.
        if (offset < settings.blockBegin() && isSetting(shape) && settings.mayHold(shape.name))
            continue;
        cleaned += line.text;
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
