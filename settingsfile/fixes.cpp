#include "botsettingsfile.h"

#include "profilefile.h"
#include "settingsfile_p.h"
#include "workingtext.h"

#include <QSet>

#include <vector>

using namespace TextLines;

// The problems the program mends itself, each as the user meant it: a value
// stored as UTF-8 stored again in the bot's code page, the byte-order mark
// that hides [Config] removed, and a later [Config] block moved into the
// first where none of its keys is set there already.

namespace {

// A key as the bot compares keys, without regard to ASCII case.
struct CaselessKey {
    QByteArrayView key;
    friend bool operator==(CaselessKey a, CaselessKey b) { return equalsIgnoringAsciiCase(a.key, b.key); }
};

size_t qHash(CaselessKey key, size_t seed = 0)
{
    for (const char c : key.key)
        seed = seed * 31 + size_t(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return seed;
}

// What a line of a [Config] block sets: the key of a setting line, or a
// setting's name alone, which the bot takes for that setting.
QByteArrayView keyOf(const LineShape &shape, QByteArrayView line)
{
    if (shape.isSetting())
        return shape.name;
    const QByteArrayView bare = shape.keyName(line);
    return shape.kind == LineShape::Kind::Other && settingNamed(bare) ? bare : QByteArrayView();
}

bool isConfigHeader(const LineShape &shape)
{
    return shape.kind == LineShape::Kind::Header && equalsIgnoringAsciiCase(shape.name, BotSettingsFile::Section);
}

// Two passes over the file: the first decides which later blocks move, the
// second writes. Besides the text written, it keeps a bit for each later
// block and the keys of the blocks that move or are first.
class Fixer
{
public:
    enum class Output { Text, FixesOnly };

    Fixer(const WorkingText &working, Output output)
        : m_working(working)
        , m_body(QByteArrayView(working.bytes()).sliced(bomLength(working.bytes())))
        , m_writing(output == Output::Text)
    {}
    std::optional<QByteArray> run(QList<BotSettingsFile::Fix> *fixes);

private:
    // A moved setting is listed up to this many times, then counted.
    static constexpr int Listed = 100;

    void plan();
    void append(QByteArrayView bytes)
    {
        if (m_writing)
            m_text.append(bytes);
    }
    void write(const Line &line, int number, bool moved);
    void writeMovedBlocks(qsizetype from, int lineBefore);

    const WorkingText &m_working;
    const QByteArrayView m_body;
    const bool m_writing;
    std::vector<bool> m_moves; // for each later [Config] block, whether it moves
    qsizetype m_insertAt = -1; // where the first block's last key line ends
    QByteArray m_text;
    QList<BotSettingsFile::Fix> m_fixes;
    int m_movedListed = 0;
    qsizetype m_movedUnlisted = 0;
    std::array<bool, SettingCount> m_seen = {};
};

void Fixer::plan()
{
    enum class Place { Outside, First, Later } place = Place::Outside;
    QSet<CaselessKey> keys;
    QSet<CaselessKey> blockKeys;
    bool clash = false;
    bool content = false;
    const auto endBlock = [&] {
        if (place != Place::Later)
            return;
        const bool moves = !clash && content;
        m_moves.push_back(moves);
        if (moves)
            keys.unite(blockKeys);
    };
    Splitter splitter(m_body);
    Line line;
    while (splitter.next(&line)) {
        const LineShape shape = LineShape::of(line.text);
        if (shape.kind == LineShape::Kind::Header) {
            endBlock();
            place = !isConfigHeader(shape) ? Place::Outside : m_insertAt < 0 ? Place::First : Place::Later;
            if (place == Place::First)
                m_insertAt = splitter.position();
            blockKeys.clear();
            clash = false;
            content = false;
            continue;
        }
        const QByteArrayView key = place == Place::Outside ? QByteArrayView() : keyOf(shape, line.text);
        if (place == Place::First && !key.isEmpty()) {
            keys.insert({key});
            m_insertAt = splitter.position();
        } else if (place == Place::Later) {
            content = content || !trimmedBlanks(line.text).isEmpty();
            if (!key.isEmpty()) {
                clash = clash || keys.contains({key});
                blockKeys.insert({key});
            }
        }
    }
    endBlock();
}

// A line of the first block, or one moved into it, with its value stored
// again where it is UTF-8 text the bot's code page can hold.
void Fixer::write(const Line &line, int number, bool moved)
{
    const LineShape shape = LineShape::of(line.text);
    const QByteArrayView key = keyOf(shape, line.text);
    const std::optional<Setting> setting = settingNamed(key);
    const bool first = setting && !std::exchange(m_seen[size_t(*setting)], true);
    const QByteArrayView value = shape.value();
    if (moved && !key.isEmpty()) {
        if (m_movedListed++ < Listed) {
            m_fixes.append(
                {number, key.toByteArray(), std::nullopt, m_working.toUnicode(cutAtNul(value)),
                 QStringLiteral("%1 is moved into the first [Config] section, where the bot reads it").arg(settingWords(key))});
        } else {
            ++m_movedUnlisted;
        }
    }
    if (first && shape.isSetting() && m_working.isMisreadUtf8(value)) {
        const QString meant = QString::fromUtf8(value);
        const QByteArray stored = m_working.encoded(meant);
        if (m_working.lineProblem(meant).isEmpty() && stored != value) {
            const qsizetype at = value.data() - line.text.data();
            append(line.text.first(at));
            append(stored);
            append(line.text.sliced(at + value.size()));
            append(endingBytes(line.ending));
            const bool secret = infoOf(*setting).secret;
            m_fixes.append(
                {number, shape.name.toByteArray(), m_working.toUnicode(value), meant,
                 secret ? QStringLiteral("%1 is stored again as the bot reads it").arg(settingWords(shape.name))
                        : QStringLiteral("%1 is stored again as the bot reads it: \"%2\"").arg(settingWords(shape.name), meant)});
            return;
        }
    }
    append(line.text);
    append(endingBytes(line.ending));
}

// The blocks that move, from the first block's end on: each without its
// header and the empty lines that end it.
void Fixer::writeMovedBlocks(qsizetype from, int lineBefore)
{
    const Ending fileEnding = detectEnding(m_body);
    const QByteArrayView rest = m_body.sliced(from);
    Splitter splitter(rest);
    Line line;
    size_t block = 0;
    bool moving = false;
    qsizetype emptyRun = -1; // where the empty lines before the next line with text start
    for (qsizetype start = 0; splitter.next(&line); start = splitter.position()) {
        const LineShape shape = LineShape::of(line.text);
        if (shape.kind == LineShape::Kind::Header) {
            moving = isConfigHeader(shape) && m_moves[block++];
            emptyRun = -1;
            continue;
        }
        if (!moving)
            continue;
        if (trimmedBlanks(line.text).isEmpty()) {
            emptyRun = emptyRun < 0 ? start : emptyRun;
            continue;
        }
        if (emptyRun >= 0)
            append(rest.sliced(emptyRun, start - emptyRun));
        emptyRun = -1;
        // The file's last line moves to where another follows it.
        if (line.ending == Ending::None)
            line.ending = fileEnding;
        write(line, lineBefore + int(splitter.lineNumber()), true);
    }
}

std::optional<QByteArray> Fixer::run(QList<BotSettingsFile::Fix> *fixes)
{
    plan();
    const QByteArrayView mark = QByteArrayView(m_working.bytes()).first(bomLength(m_working.bytes()));
    const bool dropMark = BotSettingsFile::markHidesConfig(m_working.bytes());
    if (dropMark) {
        Line header;
        Splitter(m_body).next(&header);
        m_fixes.append({1,
                        {},
                        m_working.toUnicode(mark.toByteArray().append(header.text)),
                        m_working.toUnicode(header.text),
                        QStringLiteral("the byte-order mark before [Config] is removed, so the bot reads that section")});
    } else {
        append(mark);
    }
    if (m_writing)
        m_text.reserve(m_working.bytes().size());

    const bool anyMoves = std::find(m_moves.begin(), m_moves.end(), true) != m_moves.end();
    bool inFirst = false;
    bool seenFirst = false;
    size_t later = 0;        // the later [Config] blocks seen
    bool skipping = false;   // in a block that moved
    qsizetype emptyRun = -1; // where the empty lines that end a skipped block so far start
    Splitter splitter(m_body);
    Line line;
    for (qsizetype start = 0; splitter.next(&line); start = splitter.position()) {
        const LineShape shape = LineShape::of(line.text);
        if (shape.kind == LineShape::Kind::Header) {
            const bool config = isConfigHeader(shape);
            // A moved block's empty lines stay where it stood.
            if (skipping && emptyRun >= 0)
                append(m_body.sliced(emptyRun, start - emptyRun));
            skipping = config && seenFirst && m_moves[later++];
            emptyRun = -1;
            inFirst = config && !seenFirst;
            seenFirst = seenFirst || config;
        }
        if (skipping) {
            if (trimmedBlanks(line.text).isEmpty())
                emptyRun = emptyRun < 0 ? start : emptyRun;
            else
                emptyRun = -1;
        } else if (inFirst && shape.kind != LineShape::Kind::Header) {
            write(line, int(splitter.lineNumber()), false);
        } else {
            append(line.text);
            append(endingBytes(line.ending));
        }
        if (anyMoves && splitter.position() == m_insertAt)
            writeMovedBlocks(m_insertAt, int(splitter.lineNumber()));
    }
    if (skipping && emptyRun >= 0)
        append(m_body.sliced(emptyRun));
    if (m_movedUnlisted) {
        m_fixes.append({0,
                        {},
                        std::nullopt,
                        std::nullopt,
                        m_movedUnlisted == 1 ? QStringLiteral("1 more setting is moved the same way")
                                             : QStringLiteral("%1 more settings are moved the same way").arg(m_movedUnlisted)});
    }
    if (m_fixes.isEmpty())
        return std::nullopt;
    *fixes = std::move(m_fixes);
    if (!m_writing)
        return QByteArray();
    return m_working.stored(dropMark ? keepingTextOutOfTheMark(std::move(m_text)) : std::move(m_text));
}

} // namespace

std::optional<QByteArray> BotSettingsFile::fixedText(const QByteArray &fileBytes, QList<Fix> *fixes, QString *problem)
{
    const WorkingText working(fileBytes);
    if (!working.problem().isEmpty()) {
        *problem = working.problem();
        return std::nullopt;
    }
    return Fixer(working, Fixer::Output::Text).run(fixes);
}

QList<BotSettingsFile::Fix> BotSettingsFile::fixesIn(const WorkingText &working)
{
    QList<Fix> fixes;
    if (working.problem().isEmpty())
        Fixer(working, Fixer::Output::FixesOnly).run(&fixes);
    return fixes;
}

FileResult BotSettingsFile::fix(bool dryRun, FileChange *change, QList<Fix> *fixes)
{
    QList<Fix> ignoredFixes;
    QList<Fix> &made = fixes ? *fixes : ignoredFixes;
    const auto fixed = [&made](const FileContents &before, QString *problem) -> std::optional<QByteArray> {
        made.clear();
        if (before.status == FileContents::Status::Missing)
            return std::nullopt;
        return fixedText(before.bytes, &made, problem);
    };
    return changeAndLoad(fixed, {Backup::Kept, dryRun}, change);
}
