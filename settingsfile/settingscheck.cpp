/*
 * Judges a settings file line by line and lists findings, problems before notes. check first turns
 * away bytes that cannot be read as text, then runs one Checker over the lines and flags the
 * findings whose line a fix from fixesIn touches. In the Checker, header records which kind of
 * section the pass is in, setting and bareKey judge the lines by it, and finish adds what is known
 * only after the last line. lineOf and markHidesConfig answer single questions about the first
 * [Config] header and its block.
 */
#include "botsettingsfile.h"

#include "profilefile.h"
#include "settingsfile_p.h"
#include "workingtext.h"

using namespace TextLines;

// What the bot will make of a settings file: where it reads other settings
// than the file seems to hold, and values it cannot use.

namespace {

// Latin-1 gives one character for each byte, so no byte sequence can fail to decode before the
// number is tested.
bool isPort(QByteArrayView value)
{
    return BotSettingsFile::isPort(QString::fromLatin1(value));
}

// The value is compared as a number, not as text: "1" and "1.0" both pass, while "2", "yes" and an
// empty value do not.
bool isFlag(QByteArrayView value)
{
    bool ok = false;
    const double number = value.toByteArray().toDouble(&ok);
    return ok && (number == 0.0 || number == 1.0);
}

// What the bot cannot use of the value of setting; empty when it can.
QString valueProblem(const WorkingText &working, Setting setting, QByteArrayView key, QByteArrayView value)
{
    // This test comes first and ends the check: a misread value gets this one message, whatever
    // else its setting asks for. The value of a secret setting is left out of the message.
    if (working.isMisreadUtf8(value)) {
        const QString reading = infoOf(setting).secret
            ? QStringLiteral("which the bot reads as other characters")
            : QStringLiteral("which the bot reads as \"%1\"").arg(working.toUnicode(value));
        return QStringLiteral("%1 holds UTF-8 text, %2; type it again here to store it as the bot reads it")
            .arg(settingWords(key), reading);
    }
    switch (setting) {
    case Setting::IrcPort:
    case Setting::RemotePort:
        if (!isPort(value))
            return QStringLiteral("%1 is \"%2\", not a port number from 1 to 65535")
                .arg(settingWords(key), working.toUnicode(value));
        break;
    case Setting::NickAuth:
    case Setting::QAuth:
    case Setting::OperEnable:
    case Setting::PrefixIrcMessages:
    case Setting::TeamChatInPublic:
        if (!isFlag(value))
            return QStringLiteral("%1 is \"%2\", neither 0 nor 1; the bot takes it as 0")
                .arg(settingWords(key), working.toUnicode(value));
        break;
    case Setting::BotMode:
        // Compared byte by byte, so "win32" is reported too.
        if (value != "Win32" && value != "LFDS")
            return QStringLiteral("%1 is \"%2\", neither Win32 nor LFDS").arg(settingWords(key), working.toUnicode(value));
        break;
    // Other settings hold free text, for which the test for misread UTF-8 above is the only one.
    default:
        break;
    }
    return {};
}

} // namespace

// Returns the first setting line with this key in the first [Config] block, or 0 when there is
// none. A key that stands alone without "=" does not count.
int BotSettingsFile::lineOf(const QByteArray &fileBytes, QByteArrayView key)
{
    const WorkingText working(fileBytes);
    Splitter splitter(QByteArrayView(working.bytes()).sliced(bomLength(working.bytes())), Splitter::EmptyLines::Skip);
    Line line;
    bool inside = false;
    bool seen = false;
    while (splitter.next(&line)) {
        const LineShape shape = LineShape::of(line.text);
        if (shape.kind == LineShape::Kind::Header) {
            // Any header after the first [Config] ends the search, a second [Config] included,
            // since a match further down would not be the line the bot reads.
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
    // Empty lines are not skipped here: when the mark is followed by an empty line and then
    // [Config], the mark touches only the empty line, and the result is false.
    Splitter splitter(fileBytes.sliced(bomLength(fileBytes)));
    Line line;
    if (!splitter.next(&line))
        return false;
    const LineShape shape = LineShape::of(line.text);
    return shape.kind == LineShape::Kind::Header && equalsIgnoringAsciiCase(shape.name, Section);
}

namespace {

// The check's pass over the file, line by line. Findings of a kind beyond
// the first hundred are counted, not listed, so that a file of a million
// misplaced lines costs no more to check than any other.
class Checker
{
public:
    // Keeps a reference, so the WorkingText must outlive the Checker. The counts and places are
    // not reset, so each object is good for one run.
    explicit Checker(const WorkingText &working) : m_working(working) {}
    QList<Finding> run();

private:
    // Where the current line stands. It starts as AboveHeaders, and only header changes it.
    enum class Place { AboveHeaders, FirstConfig, LaterConfig, OtherSection };
    // Order matters: finish sums up the kinds before Other, so a new kind with a limit goes there.
    // Count must stay last, as it sizes m_counts.
    enum class Kind { AboveHeaders, LaterConfig, Duplicate, Value, Quotes, Other, Count };
    static constexpr int Listed = 100;

    void header(const LineShape &shape, int number);
    void setting(const LineShape &shape, int number);
    void bareKey(QByteArrayView name, int number);
    void add(Kind kind, Finding::Severity severity, int line, QByteArrayView key, const QString &message);
    void finish();

    const WorkingText &m_working;
    QList<Finding> m_problems;
    QList<Finding> m_notes;
    // Counts the unlisted findings too; finish works out from it how many were left out.
    std::array<int, int(Kind::Count)> m_counts = {};
    Place m_place = Place::AboveHeaders;
    // Line numbers start at 1, so 0 means "not seen yet" here, in m_uncleanLine and in
    // m_firstLines.
    int m_configLine = 0;
    int m_uncleanLine = 0;
    // The line of each setting of the first block.
    std::array<int, SettingCount> m_firstLines = {};
};

void Checker::add(Kind kind, Finding::Severity severity, int line, QByteArrayView key, const QString &message)
{
    // The count goes up even when nothing is listed: with 103 duplicates, 100 are listed and
    // finish reports 3 more. Other needs no limit, as its findings come at most once per file or
    // once per setting.
    if (++m_counts[size_t(kind)] > Listed && kind != Kind::Other)
        return;
    (severity == Finding::Severity::Problem ? m_problems : m_notes).append({line, key.toByteArray(), severity, message});
}

void Checker::header(const LineShape &shape, int number)
{
    const bool config = equalsIgnoringAsciiCase(shape.name, BotSettingsFile::Section);
    if (config && number == 1 && BotSettingsFile::markHidesConfig(m_working.bytes())) {
        add(Kind::Other, Finding::Severity::Problem, 1, {},
            QStringLiteral("a byte-order mark stands before [Config], so the bot does not see that section; a save from "
                           "the program or \"gvconfig clean\" removes it"));
    }
    m_place = !config ? Place::OtherSection : m_configLine ? Place::LaterConfig : Place::FirstConfig;
    if (config && !m_configLine)
        m_configLine = number;
}

void Checker::setting(const LineShape &shape, int number)
{
    const auto problem = Finding::Severity::Problem;
    switch (m_place) {
    case Place::AboveHeaders:
        add(Kind::AboveHeaders, problem, number, shape.name,
            QStringLiteral("%1 stands above the first section header, where the bot never reads it")
                .arg(settingWords(shape.name)));
        return;
    case Place::LaterConfig:
        add(Kind::LaterConfig, problem, number, shape.name,
            QStringLiteral("%1 is in a second [Config] section, which the bot never reads; the first one starts at line %2")
                .arg(settingWords(shape.name))
                .arg(m_configLine));
        return;
    case Place::OtherSection:
        return;
    case Place::FirstConfig:
        break;
    }
    // A name that is not a known setting gets no finding for itself, but its quotes are still
    // looked at below.
    const std::optional<Setting> known = settingNamed(shape.name);
    if (known) {
        int &first = m_firstLines[size_t(*known)];
        if (first) {
            add(Kind::Duplicate, problem, number, shape.name,
                QStringLiteral("%1 is set a second time; the bot reads only line %2").arg(settingWords(shape.name)).arg(first));
            return;
        }
        // Recorded before the value is judged: a line with a bad value is still the one the bot
        // reads, so a good one after it is a duplicate.
        first = number;
        if (const QString why = valueProblem(m_working, *known, shape.name, shape.value()); !why.isEmpty())
            add(Kind::Value, problem, number, shape.name, why);
    }
    // value() is the stored value without its pair of quotes, so a difference in length shows that
    // a pair was there.
    if (shape.value().size() != shape.storedValue.size()) {
        add(Kind::Quotes, Finding::Severity::Note, number, shape.name,
            QStringLiteral("%1 is in quotes; the bot drops one pair of them").arg(settingWords(shape.name)));
    }
}

// The bot's reader takes a line of the first block that holds a setting's
// name alone for that setting, without a value.
void Checker::bareKey(QByteArrayView name, int number)
{
    const std::optional<Setting> known = settingNamed(name);
    // A name that comes after its setting is passed over, as the bot has its line already.
    if (m_place != Place::FirstConfig || !known || m_firstLines[size_t(*known)])
        return;
    m_firstLines[size_t(*known)] = number;
    add(Kind::Other, Finding::Severity::Problem, number, name,
        QStringLiteral("%1 stands without \"=\", and the bot takes this line for the setting, with no value; write it as "
                       "\"%2 = value\"")
            .arg(settingWords(name), QString::fromLatin1(name)));
}

void Checker::finish()
{
    if (!m_configLine)
        add(Kind::Other, Finding::Severity::Problem, 0, {},
            QStringLiteral("there is no [Config] section, so the bot reads none of its settings"));
    for (int kind = 0; kind < int(Kind::Other); ++kind) {
        if (const int more = m_counts[size_t(kind)] - Listed; more > 0) {
            const bool problem = Kind(kind) != Kind::Quotes;
            (problem ? m_problems : m_notes)
                .append({0,
                         {},
                         problem ? Finding::Severity::Problem : Finding::Severity::Note,
                         more == 1 ? QStringLiteral("1 more line like the ones above is not listed")
                                   : QStringLiteral("%1 more lines like the ones above are not listed").arg(more)});
        }
    }
    // Without a [Config] section no entry was ever filled, so each setting is noted as unset
    // besides the problem above.
    for (int i = 0; i < SettingCount; ++i) {
        if (!m_firstLines[size_t(i)]) {
            const QByteArrayView key = infoOf(Setting(i)).key;
            add(Kind::Other, Finding::Severity::Note, 0, key,
                QStringLiteral("%1 is not set; the bot uses its own default").arg(settingWords(key)));
        }
    }
    if (m_uncleanLine) {
        add(Kind::Other, Finding::Severity::Note, m_uncleanLine, {},
            QStringLiteral("the settings window will offer to clean this file up, as this line holds \"#\" without \" = \""));
    }
}

QList<Finding> Checker::run()
{
    const QByteArrayView body = QByteArrayView(m_working.bytes()).sliced(bomLength(m_working.bytes()));
    Splitter splitter(body, Splitter::EmptyLines::Skip);
    Line line;
    while (splitter.next(&line)) {
        const int number = int(splitter.lineNumber());
        // Tested in every section and before the line's shape is looked at, since the clean-up
        // covers the whole file. The first such line is enough.
        if (!m_uncleanLine && !BotSettingsFile::isCleanLine(line.text))
            m_uncleanLine = number;
        const LineShape shape = LineShape::of(line.text);
        if (shape.kind == LineShape::Kind::Header)
            header(shape, number);
        else if (shape.isSetting())
            setting(shape, number);
        else if (shape.kind == LineShape::Kind::Other)
            bareKey(shape.keyName(line.text), number);
    }
    finish();
    // Two lists keep the problems ahead of the notes without sorting; within each, the findings
    // from the pass come before those from finish.
    return m_problems + m_notes;
}

} // namespace

QList<Finding> BotSettingsFile::check(const QByteArray &fileBytes)
{
    // Must come before the line checks: such bytes give this single finding and are not split into
    // lines at all.
    if (const QString why = UnicodeFile::unreadableAsText(fileBytes); !why.isEmpty())
        return {{0, {}, Finding::Severity::Problem, why}};
    const WorkingText working(fileBytes);
    QList<Finding> findings = Checker(working).run();
    const QList<Fix> fixes = fixesIn(working);
    for (Finding &finding : findings) {
        finding.fixable = std::any_of(fixes.cbegin(), fixes.cend(),
                                      [&finding](const Fix &fix) { return fix.line && fix.line == finding.line; });
    }
    return findings;
}
