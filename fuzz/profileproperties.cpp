#include "profileproperties.h"

#include "botsettingsfile.h"
#include "moderatorfile.h"
#include "workingtext.h"
#include "profilefile.h"
#include "unicodefile.h"

#include <algorithm>
#include <vector>

using namespace TextLines;

namespace {

// The input's bytes as one choice, one value and the text of a file.
struct Case {
    // Both selector bytes are reduced by a remainder where they are used, so every byte value
    // picks a valid entry.
    uchar choice = 0;
    uchar subChoice = 0;
    QByteArray value;
    QByteArray file;
};

// Three bytes lead the input: two selectors and half the value's length. The value follows, and
// the rest is the file. Bytes past the end count as zero, so even an empty input gives a usable
// case.
Case decode(const QByteArray &input)
{
    const auto byte = [&input](qsizetype i) { return i < input.size() ? uchar(input[i]) : uchar(0); };
    Case c;
    c.choice = byte(0);
    c.subChoice = byte(1);
    // Doubling lets a value reach 510 bytes, and the second bound keeps it inside the input. With
    // ten bytes of input and a third byte of 5, the value gets min(10, 7) = 7 bytes and the file
    // is empty.
    const qsizetype valueLength = qMin<qsizetype>(byte(2) * 2, qMax<qsizetype>(0, input.size() - 3));
    c.value = input.mid(3, valueLength);
    c.file = input.mid(3 + valueLength);
    return c;
}

bool holdsLineBreak(QByteArrayView text)
{
    return text.contains('\r') || text.contains('\n');
}

// Splits the bytes into lines after skipping a leading byte-order mark. readingOf keeps views
// taken from these lines, so the array passed in must outlive them.
std::vector<Line> lines(const QByteArray &bytes)
{
    std::vector<Line> result;
    Splitter splitter(QByteArrayView(bytes).sliced(bomLength(bytes)));
    Line line;
    while (splitter.next(&line))
        result.push_back(line);
    return result;
}

// The order of arguments matters: a is the line before the edit, b the one after. With
// endingMayBeAdded, a last line that had no ending may gain one, as it must when another line is
// put after it.
bool sameLine(const Line &a, const Line &b, bool endingMayBeAdded)
{
    return a.text == b.text && (a.ending == b.ending || (endingMayBeAdded && a.ending == Ending::None));
}

// What a profile reader makes of every section: the first block of each,
// and in it the first line of each key. Written apart from the engine, so
// that each checks the other, and with no allocation per line, so that the
// fuzzer stays fast.
enum class Text { EightBit, AsTheBotReadsIt };

struct StoredValue {
    QByteArrayView section;
    QByteArrayView key;
    QByteArrayView value;
};

// The views in sections and values point into the buffer of bytes, so bytes must not be modified
// once they are filled.
struct Reading {
    QByteArray bytes;
    std::vector<QByteArrayView> sections; // each once, in file order
    std::vector<StoredValue> values;

    bool hasSection(QByteArrayView name) const
    {
        return std::any_of(sections.begin(), sections.end(),
                           [&](QByteArrayView section) { return equalsIgnoringAsciiCase(section, name); });
    }
    // Returns the first match or null. The pointer refers into values and holds only until that
    // vector changes.
    const StoredValue *find(QByteArrayView section, QByteArrayView key) const
    {
        for (const StoredValue &setting : values) {
            if (equalsIgnoringAsciiCase(setting.key, key) && equalsIgnoringAsciiCase(setting.section, section))
                return &setting;
        }
        return nullptr;
    }
};

Reading readingOf(const QByteArray &fileBytes, Text text = Text::EightBit)
{
    Reading reading{fileBytes, {}, {}};
    // The bot's reader reads a UTF-16LE file as text.
    if (text == Text::AsTheBotReadsIt && UnicodeFile::formOf(fileBytes) == UnicodeFile::Form::Utf16LE) [[maybe_unused]]
        const bool exact = UnicodeFile::toUtf8(fileBytes, &reading.bytes);
    QByteArrayView section;
    // False until the first header, so keys above any section are ignored, and false again inside
    // a repeated section.
    bool firstBlock = false;
    for (const Line &line : lines(reading.bytes)) {
        const QByteArrayView trimmed = trimmedBlanks(line.text);
        if (trimmed.startsWith('[')) {
            // Without a closing bracket the name runs to the end of the line: "[ Config" gives
            // "Config". Text after the bracket is ignored.
            const qsizetype close = trimmed.indexOf(']');
            section = trimmedBlanks(trimmed.sliced(1, (close < 0 ? trimmed.size() : close) - 1));
            // This test has to come before the name is stored, or every section would look like a
            // repeat.
            firstBlock = !reading.hasSection(section);
            if (firstBlock)
                reading.sections.push_back(section);
            continue;
        }
        const qsizetype equals = line.text.indexOf('=');
        if (!firstBlock || equals < 0)
            continue;
        // Only the first equals sign divides the line, so "a=b=c" gives key "a" and value "b=c". A
        // commented-out setting such as "#a=1" is recorded too, under the key "#a".
        const QByteArrayView key = trimmedBlanks(line.text.first(equals));
        if (!reading.find(section, key))
            reading.values.push_back({section, key, unquoted(trimmedBlanks(line.text.sliced(equals + 1)))});
    }
    return reading;
}

// A line that begins with the equals sign has an empty key and counts as a comment here as well.
bool isComment(QByteArrayView key)
{
    return key.isEmpty() || key.startsWith('#') || key.startsWith(';');
}

// One edit: the value reads back, and every other line is untouched.
QString checkSingleEdit(const Case &c)
{
    static const char *const sections[] = {"Config", "CONFIG", "Other", "two words"};
    static const char *const keys[] = {"IrcServer", "botname", "Key With Space", "x"};
    const QByteArray section = sections[c.choice % 4];
    const QByteArray key = keys[c.subChoice % 4];
    if (holdsLineBreak(c.value))
        return {};

    const QByteArray after = ProfileFile(c.file).edited(section, {{key, c.value}}).value_or(c.file);
    const ProfileFile edited(after);
    const auto readBack = edited.values(section, {key}).front();
    // The expected value is trimmed and unquoted first, because blanks at the ends and enclosing
    // quotes do not survive reading.
    if (!readBack || *readBack != unquoted(trimmedBlanks(c.value)))
        return QStringLiteral("the edited value does not read back");

    // A second mark behind the first is text of the first line, and stays.
    const bool twoMarks = startsWithMark(QByteArrayView(c.file).sliced(bomLength(c.file)));
    if (bomLength(after) != 0 && after != c.file && !twoMarks)
        return QStringLiteral("a changed file kept its byte-order mark");

    const std::vector<Line> before = lines(c.file);
    const std::vector<Line> now = lines(after);
    // Finds the changed region by matching lines from the top, then from the bottom. For A, B, C
    // turned into A, X, C both counts are 1, leaving one line removed and one added.
    size_t prefix = 0;
    while (prefix < before.size() && prefix < now.size() && sameLine(before[prefix], now[prefix], prefix + 1 == before.size())) {
        ++prefix;
    }
    size_t suffix = 0;
    // The bounds leave out the lines already matched from the top, so none is counted twice and
    // the subtractions below cannot wrap around.
    while (suffix < before.size() - prefix && suffix < now.size() - prefix
           && sameLine(before[before.size() - 1 - suffix], now[now.size() - 1 - suffix], suffix == 0)) {
        ++suffix;
    }
    const size_t removed = before.size() - prefix - suffix;
    const size_t added = now.size() - prefix - suffix;
    // Two added lines are allowed because a missing section needs its header as well as the key.
    if (removed > 1 || added > 2)
        return QStringLiteral("lines the edit did not touch changed (%1 lines replaced by %2)").arg(removed).arg(added);
    return {};
}

struct FieldEdit {
    Setting field;
    QList<QByteArray> keys; // what an edit of the field may change, in lower case
};

// Edits one field of the settings window as loaded from the file and saves
// its group: every other key of the first [Config] block reads the same.
QString checkGroupSave(const Case &c)
{
    static const std::vector<FieldEdit> edits = {
        {Setting::IrcServer, {"ircserver"}},
        {Setting::IrcPort, {"ircport"}},
        {Setting::BotName, {"botname", "qusername"}},
        {Setting::NickAuth, {"nickauth", "qauth", "nickservauth", "qusername", "qpassword"}},
        {Setting::NickServAuth, {"nickservauth", "qpassword"}},
        {Setting::AdminChannel, {"ircadminchannel"}},
        {Setting::PublicChannelKey, {"ircpublicchannelkey"}},
        {Setting::OperEnable, {"operenable", "operauthuser", "operauthpass"}},
        {Setting::OperPassword, {"operauthpass"}},
        {Setting::BotMode, {"botmode"}},
        {Setting::RemotePassword, {"renremlinuxpassword"}},
        {Setting::PrefixIrcMessages, {"prefixircmessages"}},
    };
    const FieldEdit &edit = edits[c.choice % edits.size()];

    const BotSettings shown = BotSettingsFile::settingsIn(c.file);
    BotSettings settings = shown;
    switch (edit.field) {
    case Setting::NickAuth:
        settings.login = shown.login == BotSettings::Login::Q ? BotSettings::Login::NickServ : BotSettings::Login::Q;
        break;
    case Setting::OperEnable:
        settings.operEnabled = !shown.operEnabled;
        break;
    case Setting::BotMode:
        settings.mode = shown.mode == BotSettings::Mode::Linux ? BotSettings::Mode::Win32 : BotSettings::Mode::Linux;
        break;
    case Setting::PrefixIrcMessages:
        settings.prefixIrcMessages = !shown.prefixIrcMessages;
        break;
    default:
        settings[edit.field] = WorkingText(c.file).toUnicode(c.value);
    }

    QString problem;
    const QByteArray after
        = BotSettingsFile::applyGroup(c.file, infoOf(edit.field).group, settings, shown, &problem).value_or(c.file);
    if (!problem.isEmpty()) {
        // The refusals the program documents: a file it may not change, text
        // the file cannot hold on one line, and a key the bot reads from a
        // line without "=".
        const WorkingText working(c.file);
        const bool fileRefused = !working.problem().isEmpty();
        const bool textRefused = edit.field != Setting::NickAuth && edit.field != Setting::OperEnable
            && edit.field != Setting::BotMode && edit.field != Setting::PrefixIrcMessages
            && !working.lineProblem(settings[edit.field], infoOf(edit.field).secret).isEmpty();
        const bool bareKey = problem.contains(QLatin1StringView("without \"=\", which the bot takes for that setting"));
        return fileRefused || textRefused || bareKey ? QString() : QStringLiteral("a save was refused: ") + problem;
    }

    const Reading before = readingOf(c.file, Text::AsTheBotReadsIt);
    const Reading now = readingOf(after, Text::AsTheBotReadsIt);
    for (const StoredValue &setting : before.values) {
        if (!equalsIgnoringAsciiCase(setting.section, BotSettingsFile::Section) || edit.keys.contains(asciiLower(setting.key)))
            continue;
        const StoredValue *kept = now.find(setting.section, setting.key);
        if (!kept || kept->value != setting.value)
            return QStringLiteral("saving %1 changed %2").arg(infoOf(edit.field).key, QString::fromLatin1(setting.key));
    }
    return {};
}

// The clean-up keeps what every section reads, and its result is clean and
// cleans up to itself.
QString checkCleanUp(const QByteArray &input)
{
    // Works on the whole input, selector bytes included, so the file here differs from the one the
    // other checks see.
    const QByteArray cleaned = BotSettingsFile::cleanedText(input);
    if (BotSettingsFile::cleanedText(cleaned) != cleaned)
        return QStringLiteral("cleaning the cleaned file changed it");

    const Reading before = readingOf(input);
    const Reading after = readingOf(cleaned);
    for (const StoredValue &setting : before.values) {
        const StoredValue *kept = after.find(setting.section, setting.key);
        // Comment lines holding an equals sign were recorded as values, but the clean-up is free
        // to change or drop them.
        if (!isComment(setting.key) && (!kept || kept->value != setting.value))
            return QStringLiteral("the clean-up changed %1 of [%2]")
                .arg(QString::fromLatin1(setting.key), QString::fromLatin1(setting.section));
    }
    for (const StoredValue &setting : after.values) {
        // The reverse direction: a section that existed before may not gain a key. Sections found
        // only in the cleaned text are passed over.
        if (before.hasSection(setting.section) && !before.find(setting.section, setting.key))
            return QStringLiteral("the clean-up added %1 to [%2]")
                .arg(QString::fromLatin1(setting.key), QString::fromLatin1(setting.section));
    }
    // A section name containing "#" exempts the file from the final cleanness test only; the
    // comparisons above still apply to it.
    const bool oddHeader = std::any_of(before.sections.begin(), before.sections.end(),
                                       [](QByteArrayView section) { return section.contains('#'); });
    if (!oddHeader && !BotSettingsFile::isCleanText(cleaned))
        return QStringLiteral("the cleaned file is not clean");
    return {};
}

// The three moderator lists as the bot reads them: the entries of the
// first block of each, decoded as it decodes them.
QList<QStringList> moderatorsOf(const QByteArray &fileBytes)
{
    const WorkingText working(fileBytes);
    static const char *const sections[] = {"admins", "full_mods", "half_mods"};
    QList<QStringList> lists(3);
    QList<bool> seen(3, false);
    qsizetype current = -1;
    for (const Line &line : lines(working.bytes())) {
        const QByteArrayView trimmed = trimmedBlanks(line.text);
        if (trimmed.startsWith('[')) {
            const qsizetype close = trimmed.indexOf(']');
            const QByteArrayView name = trimmedBlanks(trimmed.sliced(1, (close < 0 ? trimmed.size() : close) - 1));
            current = -1;
            for (qsizetype i = 0; i < 3; ++i) {
                if (equalsIgnoringAsciiCase(name, sections[i])) {
                    current = seen[i] ? -1 : i;
                    seen[i] = true;
                }
            }
            continue;
        }
        // A name is read without the blanks around it.
        if (current >= 0 && !trimmed.isEmpty() && !trimmed.startsWith(';'))
            lists[current].append(working.toUnicode(trimmed));
    }
    return lists;
}

// A name added to or removed from one list changes the bot's reading of
// that list by just that, and of no other list.
QString checkModeratorSave(const Case &c)
{
    const QList<QStringList> before = moderatorsOf(c.file);
    const ModeratorFile::Lists read = ModeratorFile::namesIn(c.file);
    for (qsizetype i = 0; i < 3; ++i) {
        if (read[size_t(i)] != before[i])
            return QStringLiteral("list %1 is not read as the bot reads it").arg(i);
    }
    const size_t list = size_t(c.choice % 3);
    const bool add = c.subChoice % 2 == 0;
    const QString name = WorkingText(c.file).toUnicode(c.value);
    const QString asRead = WorkingText(c.file).toUnicode(trimmedBlanks(c.value));
    ModeratorFile::Changes changes;
    (add ? changes.added : changes.removed)[list] = QStringList{name};
    QString problem;
    const std::optional<QByteArray> after = ModeratorFile::withChanges(c.file, changes, &problem);
    if (!problem.isEmpty()) {
        // The refusals the program documents: a file it may not change, and
        // a name the bot would not read as given or the file cannot hold.
        const WorkingText working(c.file);
        const bool refused
            = !working.problem().isEmpty() || !ModeratorFile::nameProblem(name).isEmpty() || !working.lineProblem(name).isEmpty();
        return refused ? QString() : QStringLiteral("a save was refused: ") + problem;
    }
    // Every other list reads as before; the edited one holds the name or not.
    const ModeratorFile::Lists now = ModeratorFile::namesIn(after.value_or(c.file));
    for (size_t i = 0; i < 3; ++i) {
        QStringList expected = read[i];
        if (i == list && add && !expected.contains(asRead))
            expected.append(asRead);
        if (i == list && !add)
            expected.removeAll(asRead);
        if (now[i] != expected)
            return QStringLiteral("saving changed the bot's reading of the lists otherwise than by the edit");
    }
    return {};
}

// Fixing changes only what it says it fixes: every other setting of every
// section reads as before, and no mark hides [Config] afterwards.
QString checkFix(const QByteArray &input)
{
    QList<BotSettingsFile::Fix> fixes;
    QString problem;
    const std::optional<QByteArray> fixed = BotSettingsFile::fixedText(input, &fixes, &problem);
    if (!problem.isEmpty())
        return WorkingText(input).problem().isEmpty() ? QStringLiteral("a fix was refused: ") + problem : QString();
    if (!fixed)
        return fixes.isEmpty() ? QString() : QStringLiteral("fixes were listed, and nothing was written");
    if (fixes.isEmpty())
        return QStringLiteral("the file was changed, and no fix was listed");
    if (BotSettingsFile::markHidesConfig(*fixed))
        return QStringLiteral("a mark hides [Config] after the fix");
    const Reading before = readingOf(input, Text::AsTheBotReadsIt);
    const Reading after = readingOf(*fixed, Text::AsTheBotReadsIt);
    const auto fixedKey = [&fixes](QByteArrayView key) {
        return std::any_of(fixes.cbegin(), fixes.cend(),
                           [key](const BotSettingsFile::Fix &fix) { return equalsIgnoringAsciiCase(fix.key, key); });
    };
    for (const StoredValue &setting : before.values) {
        if (isComment(setting.key)
            || (equalsIgnoringAsciiCase(setting.section, BotSettingsFile::Section) && fixedKey(setting.key)))
            continue;
        const StoredValue *kept = after.find(setting.section, setting.key);
        if (!kept || kept->value != setting.value)
            return QStringLiteral("fixing changed %1 of [%2]")
                .arg(QString::fromLatin1(setting.key), QString::fromLatin1(setting.section));
    }
    return {};
}

} // namespace

QString checkProfileProperties(const QByteArray &input)
{
    const Case c = decode(input);
    for (const QString &failure :
         {checkSingleEdit(c), checkGroupSave(c), checkCleanUp(input), checkModeratorSave(c), checkFix(input)}) {
        if (!failure.isEmpty())
            return failure;
    }
    return {};
}
