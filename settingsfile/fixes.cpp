#include "botsettingsfile.h"

#include "profilefile.h"
#include "settingsfile_p.h"
#include "workingtext.h"

#include <QSet>

using namespace TextLines;

// The problems the program mends itself, each as the user meant it: a value
// stored as UTF-8 stored again in the bot's code page, the byte-order mark
// that hides [Config] removed, and a later [Config] block moved into the
// first where none of its keys is set there already.

namespace {

// A later [Config] block that moves into the first one.
struct MovedBlock {
    int headerLine = 0;
    qsizetype header = 0;     // where its header line starts
    qsizetype content = 0;    // where the line after the header starts
    qsizetype contentEnd = 0; // the end of its last line that is not empty, ending included
};

// What a line of the first block means for the fixes: the setting it sets,
// or names alone, which the bot takes for that setting.
QByteArrayView keyOf(const LineShape &shape, QByteArrayView line)
{
    if (shape.isSetting())
        return shape.name;
    const QByteArrayView bare = trimmedBlanks(line);
    return shape.kind == LineShape::Kind::Other && settingNamed(bare) ? bare : QByteArrayView();
}

class Fixer
{
public:
    explicit Fixer(const WorkingText &working)
        : m_working(working)
        , m_body(QByteArrayView(working.bytes()).sliced(bomLength(working.bytes())))
    {}
    std::optional<QByteArray> run(QList<BotSettingsFile::Fix> *fixes);

private:
    void plan();
    void write(const Line &line, int number, bool moved);
    void writeMovedBlocks();

    const WorkingText &m_working;
    const QByteArrayView m_body;
    QList<MovedBlock> m_moved;
    qsizetype m_insertAt = -1; // where the first block's last key line ends
    QByteArray m_text;
    QList<BotSettingsFile::Fix> m_fixes;
    std::array<bool, SettingCount> m_seen = {};
};

// Where the first block ends for new lines, and which later blocks move:
// those that set no key the first block, or a block moved before, sets.
void Fixer::plan()
{
    enum class Place { Outside, First, Later } place = Place::Outside;
    QSet<QByteArray> keys;
    QSet<QByteArray> blockKeys;
    MovedBlock block;
    bool clash = false;
    const auto endBlock = [&] {
        if (place == Place::Later && !clash && block.contentEnd > block.content) {
            m_moved.append(block);
            keys.unite(blockKeys);
        }
    };
    Splitter splitter(m_body);
    Line line;
    for (qsizetype start = 0; splitter.next(&line); start = splitter.position()) {
        const LineShape shape = LineShape::of(line.text);
        if (shape.kind == LineShape::Kind::Header) {
            endBlock();
            const bool config = equalsIgnoringAsciiCase(shape.name, BotSettingsFile::Section);
            place = !config ? Place::Outside : m_insertAt < 0 ? Place::First : Place::Later;
            if (place == Place::First)
                m_insertAt = splitter.position();
            block = {int(splitter.lineNumber()), start, splitter.position(), splitter.position()};
            blockKeys.clear();
            clash = false;
            continue;
        }
        if (place == Place::Outside)
            continue;
        const QByteArrayView key = keyOf(shape, line.text);
        if (place == Place::First && !key.isEmpty()) {
            keys.insert(asciiLower(key));
            m_insertAt = splitter.position();
        } else if (place == Place::Later) {
            if (!trimmedBlanks(line.text).isEmpty())
                block.contentEnd = splitter.position();
            if (!key.isEmpty()) {
                clash = clash || keys.contains(asciiLower(key));
                blockKeys.insert(asciiLower(key));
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
        m_fixes.append(
            {number, key.toByteArray(), std::nullopt, m_working.toUnicode(cutAtNul(value)),
             QStringLiteral("%1 is moved into the first [Config] section, where the bot reads it").arg(settingWords(key))});
    }
    if (first && shape.isSetting() && m_working.isMisreadUtf8(value)) {
        const QString meant = QString::fromUtf8(value);
        const QByteArray stored = m_working.encoded(meant);
        if (m_working.lineProblem(meant).isEmpty() && stored != value) {
            const qsizetype at = value.data() - line.text.data();
            m_text.append(line.text.first(at)).append(stored).append(line.text.sliced(at + value.size()));
            m_text.append(endingBytes(line.ending));
            const bool secret = infoOf(*setting).secret;
            m_fixes.append(
                {number, shape.name.toByteArray(), m_working.toUnicode(value), meant,
                 secret ? QStringLiteral("%1 is stored again as the bot reads it").arg(settingWords(shape.name))
                        : QStringLiteral("%1 is stored again as the bot reads it: \"%2\"").arg(settingWords(shape.name), meant)});
            return;
        }
    }
    m_text.append(line.text).append(endingBytes(line.ending));
}

void Fixer::writeMovedBlocks()
{
    for (const MovedBlock &block : std::as_const(m_moved)) {
        Splitter splitter(m_body.sliced(block.content, block.contentEnd - block.content));
        Line line;
        while (splitter.next(&line)) {
            // The file's last line moves to where another follows it.
            if (line.ending == Ending::None)
                line.ending = detectEnding(m_body);
            write(line, block.headerLine + int(splitter.lineNumber()), true);
        }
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
    }
    m_text.reserve(m_working.bytes().size());

    bool inFirst = false;
    bool seenFirst = false;
    qsizetype moved = 0; // the next block that moves
    Splitter splitter(m_body);
    Line line;
    for (qsizetype start = 0; splitter.next(&line); start = splitter.position()) {
        if (moved < m_moved.size() && start >= m_moved[moved].header) {
            if (splitter.position() >= m_moved[moved].contentEnd)
                ++moved;
            continue;
        }
        const LineShape shape = LineShape::of(line.text);
        if (shape.kind == LineShape::Kind::Header) {
            const bool config = equalsIgnoringAsciiCase(shape.name, BotSettingsFile::Section);
            inFirst = config && !seenFirst;
            seenFirst = seenFirst || config;
            m_text.append(line.text).append(endingBytes(line.ending));
        } else if (inFirst) {
            write(line, int(splitter.lineNumber()), false);
        } else {
            m_text.append(line.text).append(endingBytes(line.ending));
        }
        if (splitter.position() == m_insertAt)
            writeMovedBlocks();
    }
    if (m_fixes.isEmpty())
        return std::nullopt;
    *fixes = std::move(m_fixes);
    return m_working.stored(dropMark ? keepingTextOutOfTheMark(std::move(m_text)) : mark.toByteArray() + m_text);
}

} // namespace

std::optional<QByteArray> BotSettingsFile::fixedText(const QByteArray &fileBytes, QList<Fix> *fixes, QString *problem)
{
    const WorkingText working(fileBytes);
    if (!working.problem().isEmpty()) {
        *problem = working.problem();
        return std::nullopt;
    }
    return Fixer(working).run(fixes);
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
    FileChange ignored;
    FileChange &result = change ? *change : ignored;
    const FileResult done = changeFile(m_path, fixed, {Backup::Kept, dryRun}, &result);
    if (done && !dryRun)
        takeContents(result.after ? FileContents{FileContents::Status::Loaded, *result.after, {}} : result.before);
    return done;
}
