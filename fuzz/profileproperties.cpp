#include "profileproperties.h"

#include "botsettingsfile.h"
#include "eightbittext.h"
#include "profilefile.h"

#include <QSet>

#include <vector>

using namespace TextLines;

namespace {

// The input's bytes as one choice, one value and the text of a file.
struct Case {
    uchar choice = 0;
    uchar subChoice = 0;
    QByteArray value;
    QByteArray file;
};

Case decode(const QByteArray &input)
{
    const auto byte = [&input](qsizetype i) { return i < input.size() ? uchar(input[i]) : uchar(0); };
    Case c;
    c.choice = byte(0);
    c.subChoice = byte(1);
    const qsizetype valueLength = qMin<qsizetype>(byte(2) * 2, qMax<qsizetype>(0, input.size() - 3));
    c.value = input.mid(3, valueLength);
    c.file = input.mid(3 + valueLength);
    return c;
}

std::vector<Line> lines(const QByteArray &bytes)
{
    std::vector<Line> result;
    Splitter splitter(QByteArrayView(bytes).sliced(bomLength(bytes)));
    Line line;
    while (splitter.next(&line))
        result.push_back(line);
    return result;
}

bool sameLine(const Line &a, const Line &b, bool endingMayBeAdded)
{
    return a.text == b.text && (a.ending == b.ending || (endingMayBeAdded && a.ending == Ending::None));
}

// The names of the key lines of the first [Config] block, in lower case.
QSet<QByteArray> firstConfigKeys(const QByteArray &bytes)
{
    QSet<QByteArray> names;
    bool inside = false;
    bool seen = false;
    for (const Line &line : lines(bytes)) {
        const ProfileFile::LineShape shape = ProfileFile::shapeOf(line.text);
        if (shape.kind == ProfileFile::LineShape::Kind::Header) {
            if (inside)
                break;
            inside = !seen && equalsIgnoringAsciiCase(shape.name, BotSettingsFile::Section);
            seen = seen || inside;
        } else if (inside && shape.kind == ProfileFile::LineShape::Kind::Key) {
            names.insert(asciiLower(shape.name));
        }
    }
    return names;
}

// One write: the value reads back, every other line is untouched, and unsafe
// values change nothing.
QString checkSingleWrite(const Case &c)
{
    static const char *const sections[] = {"Config", "CONFIG", "Other", "two words"};
    static const char *const keys[] = {"IrcServer", "botname", "Key With Space", "x"};
    const QByteArray section = sections[c.choice % 4];
    const QByteArray key = keys[c.subChoice % 4];

    ProfileFile file = ProfileFile::fromBytes(c.file);
    const FileResult result = file.setValue(section, key, c.value);
    const QByteArray after = file.toBytes();
    if (holdsLineBreakOrNul(c.value)) {
        if (result.ok || after != c.file)
            return QStringLiteral("an unsafe value was not refused, or changed the file");
        return {};
    }
    if (!result.ok)
        return QStringLiteral("a safe write was refused: ") + result.errorString;

    const QByteArray readBack = ProfileFile::fromBytes(after).value(section, key).value_or("missing");
    if (readBack != unquoted(trimmedBlanks(c.value)))
        return QStringLiteral("read back \"%1\" instead of the written value").arg(QString::fromLatin1(readBack));

    // A second mark behind the first is text of the first line, and stays.
    const bool twoMarks = QByteArrayView(c.file).sliced(bomLength(c.file)).startsWith(Utf8Bom);
    if (bomLength(after) != 0 && after != c.file && !twoMarks)
        return QStringLiteral("a changed file kept its byte-order mark");

    const std::vector<Line> before = lines(c.file);
    const std::vector<Line> now = lines(after);
    size_t prefix = 0;
    while (prefix < before.size() && prefix < now.size()
           && sameLine(before[prefix], now[prefix], prefix + 1 == before.size())) {
        ++prefix;
    }
    size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < now.size() - prefix
           && sameLine(before[before.size() - 1 - suffix], now[now.size() - 1 - suffix], suffix == 0)) {
        ++suffix;
    }
    const size_t removed = before.size() - prefix - suffix;
    const size_t added = now.size() - prefix - suffix;
    if (removed > 1 || added > 2)
        return QStringLiteral("lines the write did not touch changed (%1 lines replaced by %2)").arg(removed).arg(added);
    return {};
}

struct FieldEdit {
    const char *field;
    QList<QByteArray> keys;   // what an edit of the field may change, in lower case
};

// Edits one field of the settings window as loaded from the file and saves
// its group: every other key of the first [Config] block reads the same.
QString checkGroupSave(const Case &c)
{
    static const std::vector<FieldEdit> edits = {
        {"IrcServer", {"ircserver"}},
        {"IrcPort", {"ircport"}},
        {"BotName", {"botname", "qusername"}},
        {"NickAuth", {"nickauth", "qauth", "nickservauth", "qusername", "qpassword"}},
        {"Nickservauth", {"nickservauth", "qpassword"}},
        {"ircAdminChannel", {"ircadminchannel"}},
        {"ircPublicChannelKey", {"ircpublicchannelkey"}},
        {"operEnable", {"operenable", "operauthuser", "operauthpass"}},
        {"operAuthPass", {"operauthpass"}},
        {"BotMode", {"botmode"}},
        {"RenRemLinuxPassword", {"renremlinuxpassword"}},
        {"prefixIRCMessages", {"prefixircmessages"}},
    };
    const FieldEdit &edit = edits[c.choice % edits.size()];
    const QString field = QLatin1StringView(edit.field);

    ProfileFile file = ProfileFile::fromBytes(c.file);
    const BotSettingsFile::Values shown = BotSettingsFile::readValues(file);
    BotSettingsFile::Values values = shown;
    const QString current = shown.value(field);
    if (field == QLatin1StringView("NickAuth")) {
        values["NickAuth"] = current == QLatin1Char('1') ? QStringLiteral("0") : QStringLiteral("1");
        values["Qauth"] = current;
    } else if (field == QLatin1StringView("BotMode")) {
        values[field] = current == QLatin1StringView("Linux") ? QStringLiteral("Win32") : QStringLiteral("Linux");
    } else if (current == QLatin1Char('0') || current == QLatin1Char('1')) {
        values[field] = current == QLatin1Char('1') ? QStringLiteral("0") : QStringLiteral("1");
    } else {
        values[field] = EightBitText::forFileBytes(c.file).toUnicode(c.value);
    }

    const BotSettingsFile::Key *key = nullptr;
    for (const BotSettingsFile::Key &candidate : BotSettingsFile::Keys) {
        if (field == QLatin1StringView(candidate.name))
            key = &candidate;
    }
    const FileResult result = BotSettingsFile::applyGroup(file, key->group, values, shown);
    if (!result.ok)
        return holdsLineBreakOrNul(c.value) ? QString() : QStringLiteral("a save was refused: ") + result.errorString;

    const ProfileFile before = ProfileFile::fromBytes(c.file);
    const ProfileFile after = ProfileFile::fromBytes(file.toBytes());
    for (const QByteArray &name : firstConfigKeys(c.file)) {
        if (edit.keys.contains(name))
            continue;
        if (before.value(BotSettingsFile::Section, name) != after.value(BotSettingsFile::Section, name))
            return QStringLiteral("saving %1 changed %2").arg(field, QString::fromLatin1(name));
    }
    return {};
}

// The clean-up keeps every setting of the first [Config] block, and its
// result is clean and cleans up to itself.
QString checkCleanUp(const QByteArray &input)
{
    const QByteArray cleaned = BotSettingsFile::cleanedText(input);
    if (!BotSettingsFile::isCleanText(cleaned))
        return QStringLiteral("the cleaned file is not clean");
    if (BotSettingsFile::cleanedText(cleaned) != cleaned)
        return QStringLiteral("cleaning the cleaned file changed it");

    const ProfileFile before = ProfileFile::fromBytes(input);
    const ProfileFile after = ProfileFile::fromBytes(cleaned);
    for (const QByteArray &name : firstConfigKeys(input)) {
        if (name.isEmpty() || name.startsWith('#') || name.startsWith(';'))
            continue;
        if (before.value(BotSettingsFile::Section, name) != after.value(BotSettingsFile::Section, name))
            return QStringLiteral("the clean-up changed %1").arg(QString::fromLatin1(name));
    }
    return {};
}

} // namespace

QString checkProfileProperties(const QByteArray &input)
{
    const Case c = decode(input);
    for (const QString &failure : {checkSingleWrite(c), checkGroupSave(c), checkCleanUp(input)}) {
        if (!failure.isEmpty())
            return failure;
    }
    return {};
}
