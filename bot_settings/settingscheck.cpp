#include "botsettingsfile.h"

#include "profilefile.h"
#include "workingtext.h"

#include <QHash>


using namespace TextLines;

// What the bot will make of a settings file: where it reads other settings
// than the file seems to hold, and values it cannot use.

namespace {

bool isPort(QByteArrayView value)
{
    return BotSettingsFile::isPort(QString::fromLatin1(value));
}

// Judged as a number and not as text: "1.0" passes like "1", while "2", "yes" and an empty value
// fail.
bool isFlag(QByteArrayView value)
{
    bool ok = false;
    const double number = value.toByteArray().toDouble(&ok);
    return ok && (number == 0.0 || number == 1.0);
}

QString named(QByteArrayView key)
{
    if (const std::optional<Setting> setting = settingNamed(key))
        return QStringLiteral("%1 (%2)").arg(QLatin1StringView(infoOf(*setting).key), QLatin1StringView(infoOf(*setting).label));
    return QString::fromUtf8(key);
}

// What the bot cannot use of the value of setting; empty when it can.
QString valueProblem(const WorkingText &working, Setting setting, QByteArrayView key, QByteArrayView value)
{
    // Tested before the kinds below, so that text in the wrong encoding gets the message about its
    // cause.
    if (working.isMisreadUtf8(value)) {
        // Even a garbled reading would give much of a secret away, so the message leaves it out.
        const QString reading = infoOf(setting).secret
            ? QStringLiteral("which the bot reads as other characters")
            : QStringLiteral("which the bot reads as \"%1\"").arg(working.toUnicode(value));
        return QStringLiteral("%1 holds UTF-8 text, %2; type it again here to store it as the bot reads it")
            .arg(named(key), reading);
    }
    switch (setting) {
    case Setting::IrcPort:
    case Setting::RemotePort:
        if (!isPort(value))
            return QStringLiteral("%1 is \"%2\", not a port number from 1 to 65535").arg(named(key), working.toUnicode(value));
        break;
    case Setting::NickAuth:
    case Setting::QAuth:
    case Setting::OperEnable:
    case Setting::PrefixIrcMessages:
    case Setting::TeamChatInPublic:
        if (!isFlag(value))
            return QStringLiteral("%1 is \"%2\", neither 0 nor 1; the bot takes it as 0").arg(named(key), working.toUnicode(value));
        break;
    case Setting::BotMode:
        // The comparison heeds case: "win32" is reported.
        if (value != "Win32" && value != "LFDS")
            return QStringLiteral("%1 is \"%2\", neither Win32 nor LFDS").arg(named(key), working.toUnicode(value));
        break;
    default:
        break;
    }
    return {};
}

// A key's name as the bot compares it, without regard to ASCII case.
struct KeyName {
    // A view, so the bytes it points to have to outlive a table that holds the key.
    QByteArrayView name;
    bool operator==(const KeyName &other) const { return equalsIgnoringAsciiCase(name, other.name); }
};

// Has to agree with operator==: names that differ just in ASCII case must hash alike, or "ircport"
// would not be found as a repeat of "IrcPort".
size_t qHash(const KeyName &key, size_t seed = 0)
{
    // FNV-1a over the name in lower case.
    quint64 hash = 0xcbf29ce484222325ULL ^ seed;
    for (const char c : key.name) {
        // 'A' (0x41) becomes 0x61, 'a'. The range test keeps '[' (0x5B) from turning into '{', and
        // the cast keeps bytes above 0x7F from being sign-extended into the hash.
        hash ^= uchar(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
        hash *= 0x100000001b3ULL;
    }
    return size_t(hash);
}

} // namespace

int BotSettingsFile::lineOf(const QByteArray &fileBytes, QByteArrayView key)
{
    const WorkingText working(fileBytes);
    // The mark is skipped, so a key is found even in a [Config] that the mark hides from the bot.
    Splitter splitter(QByteArrayView(working.bytes()).sliced(bomLength(working.bytes())), Splitter::EmptyLines::Skip);
    Line line;
    bool inside = false;
    bool seen = false;
    while (splitter.next(&line)) {
        const LineShape shape = LineShape::of(line.text);
        if (shape.kind == LineShape::Kind::Header) {
            // The first header after [Config] ends the search, whatever its name, so a key in a
            // second [Config] gives 0.
            if (seen)
                return 0;
            inside = equalsIgnoringAsciiCase(shape.name, Section);
            seen = inside;
        } else if (inside && shape.isSetting() && equalsIgnoringAsciiCase(shape.name, key)) {
            return int(splitter.lineNumber());
        }
    }
    return 0;
}

bool BotSettingsFile::markHidesConfig(QByteArrayView fileBytes)
{
    if (!bomLength(fileBytes))
        return false;
    Splitter splitter(fileBytes.sliced(bomLength(fileBytes)));
    Line line;
    if (!splitter.next(&line))
        return false;
    const LineShape shape = LineShape::of(line.text);
    return shape.kind == LineShape::Kind::Header && equalsIgnoringAsciiCase(shape.name, Section);
}

QList<Finding> BotSettingsFile::check(const QByteArray &fileBytes)
{
    QList<Finding> problems;
    QList<Finding> notes;
    const auto problem = [&](int line, QByteArrayView key, const QString &message) {
        problems.append({line, key.toByteArray(), Finding::Severity::Problem, message});
    };
    const auto note = [&](int line, QByteArrayView key, const QString &message) {
        notes.append({line, key.toByteArray(), Finding::Severity::Note, message});
    };
    const WorkingText working(fileBytes);
    // Returned alone, since a "not set" note for each setting would bury the cause.
    if (working.form() == UnicodeFile::Form::Utf16BE) {
        problem(0, {}, QStringLiteral("the file is UTF-16 text in big-endian byte order, which the bot does not read as text"));
        return problems;
    }

    enum class Place { AboveHeaders, FirstConfig, LaterConfig, OtherSection };
    Place place = Place::AboveHeaders;
    // 0 means that no [Config] has been met; lines count from 1.
    int configLine = 0;
    int uncleanLine = 0;
    QHash<KeyName, int> firstLines;
    // Room for a key every few dozen bytes: the table then never grows.
    firstLines.reserve(qMin<qsizetype>(working.bytes().size() / 48, 1 << 20));
    const QByteArrayView body = QByteArrayView(working.bytes()).sliced(bomLength(working.bytes()));
    Splitter splitter(body, Splitter::EmptyLines::Skip);
    Line line;
    while (splitter.next(&line)) {
        const int number = int(splitter.lineNumber());
        // Stands before the tests of shape and section, so a comment or a line of another section
        // can be the one reported.
        if (!uncleanLine && !BotSettingsFile::isCleanLine(line.text))
            uncleanLine = number;
        const LineShape shape = LineShape::of(line.text);
        if (shape.kind == LineShape::Kind::Header) {
            const bool config = equalsIgnoringAsciiCase(shape.name, Section);
            // The walk still goes on into FirstConfig, so the settings are checked as they will
            // read once the mark is gone.
            if (config && number == 1 && markHidesConfig(working.bytes())) {
                problem(1, {}, QStringLiteral("a byte-order mark stands before [Config], so the bot does not see that "
                                              "section; a save from the program or \"gvconfig clean\" removes it"));
            }
            // Decided before configLine is set, or the first [Config] would count as a later one.
            place = !config ? Place::OtherSection : configLine ? Place::LaterConfig : Place::FirstConfig;
            if (config && !configLine)
                configLine = number;
            continue;
        }
        if (!shape.isSetting())
            continue;
        const KeyName key{shape.name};
        switch (place) {
        case Place::AboveHeaders:
            problem(number, shape.name, QStringLiteral("%1 stands above the first section header, where the bot never reads it").arg(named(shape.name)));
            break;
        case Place::LaterConfig:
            problem(number, shape.name, QStringLiteral("%1 is in a second [Config] section, which the bot never reads; "
                                                       "the first one starts at line %2").arg(named(shape.name)).arg(configLine));
            break;
        case Place::FirstConfig:
            if (const int first = firstLines.value(key)) {
                problem(number, shape.name, QStringLiteral("%1 is set a second time; the bot reads only line %2").arg(named(shape.name)).arg(first));
                break;
            }
            firstLines.insert(key, number);
            if (const std::optional<Setting> setting = settingNamed(shape.name)) {
                if (const QString why = valueProblem(working, *setting, shape.name, shape.value()); !why.isEmpty())
                    problem(number, shape.name, why);
            }
            // Told by length: "abc" takes 5 bytes with its quotes and 3 without.
            if (shape.value().size() != shape.storedValue.size())
                note(number, shape.name, QStringLiteral("%1 is in quotes; the bot drops one pair of them").arg(named(shape.name)));
            break;
        case Place::OtherSection:
            break;
        }
    }
    if (!configLine)
        problem(0, {}, QStringLiteral("there is no [Config] section, so the bot reads none of its settings"));
    // A key that stands only above the headers or in a second [Config] is noted here too, besides
    // its problem.
    for (int i = 0; i < SettingCount; ++i) {
        const SettingInfo &info = infoOf(Setting(i));
        if (!firstLines.contains(KeyName{info.key}))
            note(0, info.key, QStringLiteral("%1 is not set; the bot uses its own default").arg(named(info.key)));
    }
    if (uncleanLine) {
        note(uncleanLine, {}, QStringLiteral("the settings window will offer to clean this file up, as this line holds "
                                             "\"#\" without \" = \""));
    }
    return problems + notes;
}

