#include "moderatorfile.h"

#include "sectionreader.h"
#include "textlines.h"
#include "workingtext.h"

#include <QSet>

#include <algorithm>

using namespace TextLines;
using SectionReader::Block;

namespace {

constexpr std::array<QByteArrayView, 3> Sections = {"ADMINS", "FULL_MODS", "HALF_MODS"};
constexpr std::array<const char *, 3> ListWords = {"admins", "full moderators", "half moderators"};

// A file's text as the bot reads it, and the blocks of its lists.
struct Text {
    explicit Text(const QByteArray &fileBytes)
        : working(fileBytes)
        , body(QByteArrayView(working.bytes()).sliced(bomLength(working.bytes())))
        , blocks(SectionReader::blocks({Sections.begin(), Sections.end()}, body))
    {}
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;

    bool holdsAnyList() const
    {
        return std::any_of(blocks.begin(), blocks.end(), [](const QList<Block> &list) { return !list.isEmpty(); });
    }
    // The first block of list i; null when the file lacks the list.
    const Block *firstBlock(size_t i) const { return blocks[qsizetype(i)].isEmpty() ? nullptr : &blocks[qsizetype(i)].first(); }
    // Why name cannot be written into this file; empty when it can.
    QString nameProblem(const QString &name) const
    {
        if (const QString refusal = ModeratorFile::nameProblem(name); !refusal.isEmpty())
            return refusal;
        if (const QString letter = working.firstUnstorable(name); !letter.isEmpty()) {
            return QStringLiteral("\"%1\" cannot be added: the bot's files can hold %2 letters only, and \"%3\" is not one "
                                  "of them.")
                .arg(name, working.lettersName(), letter);
        }
        return {};
    }

    const WorkingText working;
    const QByteArrayView body; // the working text without its mark
    const QList<QList<Block>> blocks;
};

// Whether the text before position at ends a line (or is empty).
bool lineEndsAt(QByteArrayView text, qsizetype at)
{
    return at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
}

// A list under its header, framed by empty lines as the program writes it.
void appendList(QByteArray *text, size_t i, const QList<QByteArray> &names, QByteArrayView ending)
{
    text->append('[').append(Sections[i]).append(']').append(ending).append(ending);
    for (const QByteArray &name : names)
        text->append(name).append(ending);
    // Two empty lines between the lists, one after the last.
    text->append(ending);
    if (i + 1 < Sections.size())
        text->append(ending);
}

// The three lists empty, in the program's layout.
QByteArray emptyLists()
{
    QByteArray layout;
    for (size_t i = 0; i < Sections.size(); ++i)
        appendList(&layout, i, {}, "\r\n");
    return layout;
}

// A stretch of the body replaced by text.
struct Piece {
    qsizetype begin;
    qsizetype end;
    QByteArray text;
};

// The lists as the bot reads them from text.
ModeratorFile::Lists namesOf(const Text &text)
{
    // Counted first, so that a long list takes no more room than its names.
    ModeratorFile::Lists lists;
    for (size_t i = 0; i < Sections.size(); ++i) {
        if (text.blocks[qsizetype(i)].isEmpty())
            continue;
        const Block &block = text.blocks[qsizetype(i)].first();
        qsizetype count = 0;
        SectionReader::forEachLine(text.body, block, [&](const Line &line, int) { count += SectionReader::isEntry(line.text); });
        lists[i].reserve(count);
        SectionReader::forEachLine(text.body, block, [&](const Line &line, int) {
            if (SectionReader::isEntry(line.text))
                lists[i].append(text.working.toUnicode(trimmedBlanks(line.text)));
        });
    }
    return lists;
}

} // namespace

bool ModeratorFile::Changes::isEmpty() const
{
    const auto empty = [](const Lists &lists) {
        return std::all_of(lists.begin(), lists.end(), [](const QStringList &names) { return names.isEmpty(); });
    };
    return empty(removed) && empty(added);
}

QString ModeratorFile::nameProblem(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("\"%1\" cannot be added: the bot skips a line that is empty or holds only blanks.").arg(name);
    if (trimmed.startsWith(QLatin1Char('['))) {
        return QStringLiteral("\"%1\" cannot be added: the bot reads a line that starts with \"[\" as the start of a "
                              "new list, so this name and every name after it would be lost.")
            .arg(name);
    }
    if (trimmed.startsWith(QLatin1Char(';'))) {
        return QStringLiteral("\"%1\" cannot be added: the bot reads a line that starts with \";\" as a comment, not as a name.")
            .arg(name);
    }
    if (name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')))
        return QStringLiteral("\"%1\" cannot be added: it holds a line break, which would start a line of its own in the file.")
            .arg(name);
    if (name.contains(QChar(0)))
        return QStringLiteral("\"%1\" cannot be added: it holds a NUL character, which the file cannot store.").arg(name);
    return {};
}

QList<Finding> ModeratorFile::check(const QByteArray &fileBytes)
{
    const Text text(fileBytes);
    QList<Finding> findings;
    const auto problem = [&findings](int line, const QString &message) {
        findings.append({line, {}, Finding::Severity::Problem, message});
    };
    if (const QString why = UnicodeFile::unreadableAsText(fileBytes); !why.isEmpty()) {
        problem(0, why);
        return findings;
    }
    for (size_t i = 0; i < Sections.size(); ++i) {
        const QList<Block> &blocks = text.blocks[i];
        if (blocks.isEmpty())
            continue;
        const QString header = QLatin1Char('[') + QLatin1StringView(Sections[i]) + QLatin1Char(']');
        if (blocks.first().headerLine == 1 && bomLength(text.working.bytes())) {
            problem(1,
                    QStringLiteral("a byte-order mark stands before %1, so the bot does not see that list; a save "
                                   "from the program removes it")
                        .arg(header));
        }
        SectionReader::forEachLine(text.body, blocks.first(), [&](const Line &line, int number) {
            if (!SectionReader::isEntry(line.text))
                return;
            const QString name = text.working.toUnicode(line.text);
            if (text.working.isMisreadUtf8(line.text)) {
                problem(number,
                        QStringLiteral("the name \"%1\" is UTF-8 text, which the bot reads as \"%2\"; remove "
                                       "it and add it again in the program to store it as the bot reads it")
                            .arg(QString::fromUtf8(line.text), name));
            } else if (const QString why = text.working.lineProblem(name); !why.isEmpty()) {
                problem(number, QStringLiteral("the name \"%1\" %2, so the bot reads another name").arg(name, why));
            } else if (trimmedBlanks(line.text).size() != line.text.size()) {
                findings.append({number,
                                 {},
                                 Finding::Severity::Note,
                                 QStringLiteral("the name \"%1\" has blanks around it, which the bot leaves out: it "
                                                "reads \"%2\"")
                                     .arg(name, text.working.toUnicode(trimmedBlanks(line.text)))});
            }
        });
        for (qsizetype later = 1; later < blocks.size(); ++later) {
            problem(blocks[later].headerLine,
                    QStringLiteral("%1 is given a second time here; the bot reads only the first one, at line %2, so "
                                   "the names below are no %3")
                        .arg(header)
                        .arg(blocks.first().headerLine)
                        .arg(QLatin1StringView(ListWords[i])));
        }
    }
    std::sort(findings.begin(), findings.end(), [](const Finding &a, const Finding &b) { return a.line < b.line; });
    return findings;
}

ModeratorFile::Loaded ModeratorFile::load()
{
    const FileContents contents = readFileBytes(m_path);
    if (contents.status == FileContents::Status::Unreadable)
        return {FileResult::failure(contents.errorString), {}, {}};
    m_form = contents.bytes.first(qMin<qsizetype>(contents.bytes.size(), 2));
    const Text text(contents.bytes);
    Loaded loaded{FileResult::success(), namesOf(text), {}};
    QStringList hidden;
    for (size_t i = 0; i < Sections.size(); ++i) {
        const QList<Block> &blocks = text.blocks[qsizetype(i)];
        for (qsizetype later = 1; later < blocks.size(); ++later)
            hidden.append(QStringLiteral("[%1] at line %2").arg(QLatin1StringView(Sections[i])).arg(blocks[later].headerLine));
    }
    if (!hidden.isEmpty()) {
        loaded.hiddenNote = QStringLiteral("%1 gives a list a second time (%2), which the bot never reads: those names are "
                                           "not shown here, and a save keeps them as they are.")
                                .arg(FileName, hidden.join(QStringLiteral(", ")));
    }
    return loaded;
}

QString ModeratorFile::nameProblemHere(const QString &name) const
{
    // The file's form is in its first bytes: a UTF-16 file's mark, or none.
    return Text(m_form).nameProblem(name);
}

FileResult ModeratorFile::save(const Changes &changes, bool dryRun, FileChange *change, Missing missing)
{
    const auto edit = [&](const FileContents &before, QString *problem) {
        std::optional<QByteArray> after = withChanges(before.bytes, changes, problem);
        if (after || !problem->isEmpty() || missing == Missing::LeftAlone || before.status != FileContents::Status::Missing)
            return after;
        return std::optional(emptyLists());
    };
    return changeFile(m_path, edit, {Backup::Kept, dryRun}, change);
}

FileResult ModeratorFile::create(const Lists &names, bool dryRun, FileChange *change)
{
    const auto created = [&names](const FileContents &, QString *problem) -> std::optional<QByteArray> {
        Changes changes;
        changes.added = names;
        if (changes.isEmpty())
            return emptyLists();
        return withChanges({}, changes, problem);
    };
    return changeFile(m_path, created, {Backup::None, dryRun, true}, change);
}

std::optional<QByteArray> ModeratorFile::withChanges(const QByteArray &fileBytes, const Changes &changes, QString *problem)
{
    const Text text(fileBytes);
    if (!text.working.problem().isEmpty()) {
        *problem = text.working.problem();
        return std::nullopt;
    }
    for (const QStringList &names : changes.added) {
        for (const QString &name : names) {
            if (const QString refusal = text.nameProblem(name); !refusal.isEmpty()) {
                *problem = refusal;
                return std::nullopt;
            }
        }
    }
    const QByteArrayView ending = endingBytes(detectEnding(text.body));
    std::vector<Piece> pieces;
    // The lists the file lacks, with the names they are to hold.
    std::array<QList<QByteArray>, 3> missing;
    bool anyMissing = false;
    for (size_t i = 0; i < Sections.size(); ++i) {
        QSet<QByteArray> removed;
        for (const QString &name : changes.removed[i])
            removed.insert(trimmedBlanks(text.working.encoded(name)).toByteArray());
        QList<QByteArray> added;
        for (const QString &name : changes.added[i]) {
            const QByteArray encoded = text.working.encoded(name);
            if (!std::any_of(added.begin(), added.end(),
                             [&](const QByteArray &a) { return trimmedBlanks(a) == trimmedBlanks(encoded); }))
                added.append(encoded);
        }
        const Block *block = text.holdsAnyList() ? text.firstBlock(i) : nullptr;
        if (!block) {
            missing[i] = added;
            anyMissing = anyMissing || !added.isEmpty();
            continue;
        }
        // A removed name's lines go; an added one the list reads already stays out.
        qsizetype lastEntryEnd = -1;
        qsizetype firstLineEnd = -1;
        bool firstLineBlank = false;
        SectionReader::forEachLine(text.body, *block, [&](const Line &line, int) {
            const qsizetype begin = line.text.data() - text.body.data();
            const qsizetype end = begin + line.text.size() + endingBytes(line.ending).size();
            if (firstLineEnd < 0) {
                firstLineEnd = end;
                firstLineBlank = trimmedBlanks(line.text).isEmpty();
            }
            if (!SectionReader::isEntry(line.text))
                return;
            lastEntryEnd = end;
            const QByteArrayView name = trimmedBlanks(line.text);
            if (removed.contains(name.toByteArray()))
                pieces.push_back({begin, end, {}});
            else
                added.removeIf([&](const QByteArray &a) { return trimmedBlanks(a) == name; });
        });
        if (added.isEmpty())
            continue;
        // After the list's last name; in an empty list, below the empty line under its header.
        qsizetype at = block->bodyBegin;
        if (lastEntryEnd >= 0)
            at = lastEntryEnd;
        else if (firstLineEnd >= 0 && firstLineBlank)
            at = firstLineEnd;
        QByteArray inserted = lineEndsAt(text.body, at) ? QByteArray() : ending.toByteArray();
        for (const QByteArray &name : added)
            inserted.append(name).append(ending);
        pieces.push_back({at, at, inserted});
    }
    if (pieces.empty() && !anyMissing)
        return std::nullopt;

    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece &a, const Piece &b) { return a.begin < b.begin; });
    QByteArray result;
    result.reserve(text.body.size() + 256);
    qsizetype copied = 0;
    for (const Piece &piece : pieces) {
        result += text.body.sliced(copied, piece.begin - copied);
        result += piece.text;
        copied = piece.end;
    }
    result += text.body.sliced(copied);
    if (anyMissing) {
        if (!lineEndsAt(result, result.size()))
            result += ending;
        // A file without any list gets all three.
        for (size_t i = 0; i < Sections.size(); ++i) {
            if (!text.holdsAnyList() || !missing[i].isEmpty())
                appendList(&result, i, missing[i], ending);
        }
    }
    return text.working.stored(keepingTextOutOfTheMark(std::move(result)));
}

ModeratorFile::Lists ModeratorFile::namesIn(const QByteArray &fileBytes)
{
    return namesOf(Text(fileBytes));
}

void ModeratorFile::forEachName(const QByteArray &fileBytes, const std::function<void(List, const QString &)> &visit)
{
    const Text text(fileBytes);
    for (size_t i = 0; i < Sections.size(); ++i) {
        if (text.blocks[qsizetype(i)].isEmpty())
            continue;
        SectionReader::forEachLine(text.body, text.blocks[qsizetype(i)].first(), [&](const Line &line, int) {
            if (SectionReader::isEntry(line.text))
                visit(List(i), text.working.toUnicode(trimmedBlanks(line.text)));
        });
    }
}
