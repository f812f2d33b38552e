/*
 * Reads and rewrites the moderator file on one pattern: ListText parses the bytes into the blocks
 * of the three lists, and the edits build new bytes from its body, so lines they don't touch are
 * carried over. The static functions work on bytes alone and touch no disk. An editing window goes
 * through load() and then save(), which share the remembered file state to notice a change made in
 * between. change() and changeName() need no load: they read, edit and write under one lock
 * through changeBytes().
 */
#include "moderatorfile.h"

#include "sectionreader.h"
#include "textlines.h"
#include "workingtext.h"

#include <QDir>

using namespace TextLines;
using SectionReader::Block;

namespace {

// The index into this array is also the index into ListWords, listsOf() and ListText::blocks, and
// the value of ModeratorFile::List cast to a number. A change of order here has to be made in all
// of them.
constexpr std::array<QByteArrayView, 3> Sections = {"ADMINS", "FULL_MODS", "HALF_MODS"};
constexpr std::array<const char *, 3> ListWords = {"admins", "full moderators", "half moderators"};

// The three lists in file order, to be read or filled.
template<typename Lists>
auto listsOf(Lists &lists)
{
    // The array holds pointers into the Lists passed in, so that object must outlive it. For a
    // const Lists they are pointers to const.
    return std::array{&lists.admins, &lists.fullMods, &lists.halfMods};
}

bool sameFile(const FileContents &a, const FileContents &b)
{
    // The error string is left out, as it says nothing about the content. Two missing files with
    // no bytes count as the same.
    return a.status == b.status && a.bytes == b.bytes;
}

// The old text a save keeps as the backup; a file that was not there has none.
std::optional<OldText> backupOf(const FileContents &contents, const QString &path)
{
    if (contents.status != FileContents::Status::Loaded)
        return std::nullopt;
    // The suffix is appended to the whole file name: Moderators.cfg is kept as Moderators.cfg.bak.
    return OldText{contents.bytes, path + ModeratorFile::BackupSuffix};
}

// Whether the text before position at ends a line (or is empty).
bool lineEndsAt(QByteArrayView text, qsizetype at)
{
    // Position 0 is tested first because there is no byte before it to look at.
    return at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
}

// A file's text and the blocks of its lists, as the bot reads them.
class ListText
{
public:
    explicit ListText(const QByteArray &fileBytes)
        : working(fileBytes)
        , body(QByteArrayView(working.bytes()).sliced(bomLength(working.bytes())))
        , blocks(SectionReader::blocks({Sections.begin(), Sections.end()}, body))
    {}
    // A copy's body would go on viewing the bytes of the object it was copied from, and dangle
    // once that one is gone.
    ListText(const ListText &) = delete;
    ListText &operator=(const ListText &) = delete;

    bool holdsAnyList() const
    {
        return std::any_of(blocks.begin(), blocks.end(), [](const QList<Block> &list) { return !list.isEmpty(); });
    }

    // The names of the first block of list i, as the file holds them.
    QList<QByteArrayView> entries(size_t i) const
    {
        // The views point into working's bytes, so they are valid only as long as this ListText
        // lives. names() returns strings of their own instead.
        QList<QByteArrayView> names;
        if (!blocks[i].isEmpty()) {
            SectionReader::forEachLine(body, blocks[i].first(), [&](const Line &line, int) {
                if (SectionReader::isEntry(line.text))
                    names.append(line.text);
            });
        }
        return names;
    }

    QStringList names(size_t i) const
    {
        QStringList names;
        for (const QByteArrayView name : entries(i))
            names.append(working.toUnicode(name));
        return names;
    }

    // Why name cannot be written into this file; empty when it can.
    QString nameProblem(const QString &name) const
    {
        // The rules that hold for any file come first; only a name that passes them is tested
        // against this file's encoding.
        if (const QString refusal = ModeratorFile::nameProblem(name); !refusal.isEmpty())
            return refusal;
        if (const QString why = working.lineProblem(name); !why.isEmpty())
            return QStringLiteral("the name \"%1\" %2").arg(name, why);
        return {};
    }

    // These three are initialized in the order of their declaration, and each needs the one
    // before: body views the bytes of working, past a byte-order mark, and blocks holds offsets
    // into body.
    const WorkingText working;
    const QByteArrayView body;
    // Indexed by list, then by occurrence in the file. An empty inner list means the file lacks
    // that list; first() is the block the bot reads, and later ones are repeats.
    const QList<QList<Block>> blocks;
};

void appendLine(QByteArray *text, QByteArrayView line, QByteArrayView ending)
{
    text->append(line).append(ending);
}

// A list under its header, framed by empty lines as the program writes it.
void appendList(QByteArray *text, size_t i, const QList<QByteArray> &names, QByteArrayView ending)
{
    // For admins ann and bob with "\n" endings this gives "[ADMINS]\n\nann\nbob\n\n\n". The half
    // moderators, being last, end with one empty line less.
    appendLine(text, '[' + Sections[i].toByteArray() + ']', ending);
    text->append(ending);
    for (const QByteArray &name : names)
        appendLine(text, name, ending);
    // Two empty lines between the lists, one after the last.
    text->append(ending);
    if (i + 1 < Sections.size())
        text->append(ending);
}

// The body of a block with its names replaced by names: the lines above its
// first name and every line that is no name stay, in their order.
QByteArray rewrittenBody(const ListText &text, const Block &block, const QList<QByteArray> &names, QByteArrayView ending)
{
    // The lines are collected first because the place to insert depends on where the first name
    // stands, which may be anywhere in the block.
    std::vector<Line> lines;
    SectionReader::forEachLine(text.body, block, [&](const Line &line, int) { lines.push_back(line); });
    const auto firstName
        = std::find_if(lines.begin(), lines.end(), [](const Line &line) { return SectionReader::isEntry(line.text); });
    // An empty list keeps the empty line below its header there.
    size_t insertAt = size_t(firstName - lines.begin());
    // With no name to go by, the new names go below a blank first line, or else straight under the
    // header, above whatever the block holds.
    if (firstName == lines.end())
        insertAt = !lines.empty() && trimmedBlanks(lines.front().text).isEmpty() ? 1 : 0;

    // With the block "", "ann", a blank line, "bob" and the new names bob and cat, insertAt is 1:
    // the empty line is copied, bob and cat follow, then the blank line. The old ann and bob lines
    // are dropped by the last loop.
    QByteArray body;
    // A header on the file's last line has no line end yet.
    if (!lineEndsAt(text.body, block.bodyBegin))
        body += ending;
    for (size_t i = 0; i < insertAt; ++i)
        appendLine(&body, lines[i].text, ending);
    for (const QByteArray &name : names)
        appendLine(&body, name, ending);
    // Kept lines below the names retain their own line ends. A last line without one is given one,
    // so that text following the block cannot run into it.
    for (size_t i = insertAt; i < lines.size(); ++i) {
        if (!SectionReader::isEntry(lines[i].text))
            appendLine(&body, lines[i].text, lines[i].ending == Ending::None ? ending : endingBytes(lines[i].ending));
    }
    return body;
}

} // namespace

QString ModeratorFile::nameProblem(const QString &name)
{
    // Blanks in front do not hide a leading bracket or semicolon, so "  [x" is refused like "[x".
    // Only the tests of the first character use the trimmed text.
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
    // This looks at the untrimmed name, since trimming would hide a line break at either end:
    // "ann\n" has to be refused too.
    if (name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')))
        return QStringLiteral("\"%1\" cannot be added: it holds a line break, which would start a line of its own in the file.")
            .arg(name);
    if (name.contains(QChar(0)))
        return QStringLiteral("\"%1\" cannot be added: it holds a NUL character, which the file cannot store.").arg(name);
    return {};
}

ModeratorFile::Lists ModeratorFile::listsIn(const QByteArray &fileBytes)
{
    // A list that the file lacks comes out empty, the same as one whose block holds no names.
    const ListText text(fileBytes);
    Lists lists;
    const auto targets = listsOf(lists);
    for (size_t i = 0; i < targets.size(); ++i)
        *targets[i] = text.names(i);
    return lists;
}

std::optional<QByteArray> ModeratorFile::withLists(const QByteArray &fileBytes, const Lists &lists, QString *problem)
{
    const ListText text(fileBytes);
    // Text that cannot be worked on is refused before anything is compared, so a set problem is
    // what tells this nullopt from the one for no difference.
    if (!text.working.problem().isEmpty()) {
        *problem = text.working.problem();
        return std::nullopt;
    }
    const QByteArrayView ending = endingBytes(detectEnding(text.body));
    const auto sources = listsOf(lists);
    // Without any list in the file the comparison below is skipped, so even three empty lists are
    // written out with their headers.
    const bool holdsAnyList = text.holdsAnyList();
    // The bytes from begin up to end are replaced by text. Equal offsets make it a pure insertion,
    // as for the lists added at the end of the file.
    struct Piece {
        qsizetype begin;
        qsizetype end;
        QByteArray text;
    };
    std::vector<Piece> pieces;
    QByteArray added;
    for (size_t i = 0; i < Sections.size(); ++i) {
        // A list as the file holds it stays byte for byte, whatever its text.
        if (holdsAnyList && text.names(i) == *sources[i])
            continue;
        // All names of a list that differs are checked, also those already in the file. One
        // refused name ends the whole call, so no partly changed text is returned.
        QList<QByteArray> encoded;
        for (const QString &name : *sources[i]) {
            if (const QString refusal = text.nameProblem(name); !refusal.isEmpty()) {
                *problem = refusal;
                return std::nullopt;
            }
            encoded.append(text.working.encoded(name));
        }
        if (!holdsAnyList || text.blocks[i].isEmpty())
            appendList(&added, i, encoded, ending);
        else
            pieces.push_back({text.blocks[i].first().bodyBegin, text.blocks[i].first().bodyEnd,
                              rewrittenBody(text, text.blocks[i].first(), encoded, ending)});
    }
    // problem is left untouched here: callers start with an empty one and read nullopt with an
    // empty problem as nothing to write.
    if (pieces.empty() && added.isEmpty())
        return std::nullopt;
    if (!added.isEmpty()) {
        // If the file's last line has no line end, the first added header would otherwise be glued
        // to it and not stand on a line of its own.
        if (!lineEndsAt(text.body, text.body.size()))
            added.prepend(ending.toByteArray());
        pieces.push_back({text.body.size(), text.body.size(), added});
    }

    QByteArray result;
    qsizetype copied = 0;
    for (const Piece &piece : pieces) {
        result += text.body.sliced(copied, piece.begin - copied);
        result += piece.text;
        copied = piece.end;
    }
    result += text.body.sliced(copied);
    return text.working.stored(keepingTextOutOfTheMark(std::move(result)));
}

QList<Finding> ModeratorFile::check(const QByteArray &fileBytes)
{
    const ListText text(fileBytes);
    QList<Finding> findings;
    const auto problem = [&findings](int line, const QString &message) {
        findings.append({line, {}, Finding::Severity::Problem, message});
    };
    if (text.working.form() == UnicodeFile::Form::Utf16BE) {
        problem(0, QStringLiteral("the file is UTF-16 text in big-endian byte order, which the bot does not read as text"));
        return findings;
    }
    for (size_t i = 0; i < Sections.size(); ++i) {
        const QList<Block> &blocks = text.blocks[i];
        if (blocks.isEmpty())
            continue;
        const QString header = QLatin1Char('[') + QLatin1StringView(Sections[i]) + QLatin1Char(']');
        // Only a header on the first line shares its line with the mark. Lists further down are
        // not affected by it.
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
            // Misread UTF-8 is tested first because it has its own advice; a name gets at most one
            // of the two findings.
            if (text.working.isMisreadUtf8(line.text)) {
                problem(number,
                        QStringLiteral("the name \"%1\" is UTF-8 text, which the bot reads as \"%2\"; remove "
                                       "it and add it again in the program to store it as the bot reads it")
                            .arg(QString::fromUtf8(line.text), name));
            } else if (const QString why = text.working.lineProblem(name); !why.isEmpty()) {
                problem(number, QStringLiteral("the name \"%1\" %2, so the bot reads another name").arg(name, why));
            }
        });
        // Starts at 1 because block 0 is the one the bot reads. Three blocks of one list give two
        // findings, both pointing to the first header.
        for (qsizetype later = 1; later < blocks.size(); ++later) {
            problem(blocks[later].headerLine,
                    QStringLiteral("%1 is given a second time here; the bot reads only the first one, at line %2, so "
                                   "the names below are no %3")
                        .arg(header)
                        .arg(blocks.first().headerLine)
                        .arg(QLatin1StringView(ListWords[i])));
        }
    }
    // Findings were gathered list by list, and within a list the names come before the repeated
    // headers, so they need sorting to follow the file.
    std::sort(findings.begin(), findings.end(), [](const Finding &a, const Finding &b) { return a.line < b.line; });
    return findings;
}

FileResult ModeratorFile::load(Lists *lists)
{
    const FileContents contents = readFileBytes(m_path);
    // A missing file counts as loaded, with empty lists, and can be created by a save. After an
    // unreadable one save() refuses to write, while the state of an earlier load stays in the
    // other members.
    m_loaded = contents.status != FileContents::Status::Unreadable;
    if (!m_loaded)
        return FileResult::failure(contents.errorString);
    // Kept whole, status and bytes, since save() compares both with what it finds on disk.
    m_expected = contents;
    const ListText text(contents.bytes);
    const auto known = listsOf(m_known);
    const auto targets = listsOf(*lists);
    QStringList hidden;
    for (size_t i = 0; i < Sections.size(); ++i) {
        *known[i] = text.names(i);
        *targets[i] += *known[i];
        for (qsizetype later = 1; later < text.blocks[i].size(); ++later) {
            hidden.append(
                QStringLiteral("[%1] at line %2").arg(QLatin1StringView(Sections[i])).arg(text.blocks[i][later].headerLine));
        }
    }
    m_hiddenBlocks = hidden.isEmpty()
        ? QString()
        : QStringLiteral("%1 gives a list a second time (%2), which the bot never reads: those names are not shown "
                         "here, and a save keeps them as they are.")
              .arg(FileName, hidden.join(QStringLiteral(", ")));
    return FileResult::success();
}

ModeratorFile::SaveResult ModeratorFile::save(const Lists &lists)
{
    const auto failed = [this](const QString &reason) { return SaveResult{SaveStatus::Failed, saveFailure(m_path, reason)}; };
    if (!m_loaded) {
        return failed(QStringLiteral("it could not be read when the lists were loaded, and saving would replace the "
                                     "names in it; reload the lists once it can be read"));
    }
    // Returns without looking at the disk. A missing file is not covered by this, so saving empty
    // lists still creates it with its three headers.
    if (m_expected.status == FileContents::Status::Loaded && lists == m_known)
        return {SaveStatus::Saved, {}};
    // Names are checked before the lock is taken, so a refused name never makes the caller wait
    // for it. What depends on the file's encoding is checked later, in withLists().
    for (const QStringList *list : listsOf(lists)) {
        for (const QString &name : *list) {
            if (const QString problem = nameProblem(name); !problem.isEmpty())
                return failed(problem);
        }
    }

    SaveResult result{SaveStatus::Saved, {}};
    const FileResult written = underLock(m_path, [&]() {
        // Read again under the lock, so nobody honouring the lock can change the file between the
        // comparison and the write. The result stays in m_found, where overwriteChanges() takes it
        // from.
        m_found = readFileBytes(m_path);
        if (m_found.status == FileContents::Status::Unreadable)
            return FileResult::failure(m_found.errorString);
        if (!sameFile(m_found, m_expected)) {
            // Success here only means that the locked part ran without error; the caller learns of
            // the change from the status. After overwriteChanges() the next save passes this test,
            // unless the file has changed once more.
            result.status = SaveStatus::ChangedOnDisk;
            return FileResult::success();
        }
        QString problem;
        // The lists are put into the bytes just read, not those of the load, so after
        // overwriteChanges() the other lines of the changed file are kept.
        const std::optional<QByteArray> bytes = withLists(m_found.bytes, lists, &problem);
        if (!problem.isEmpty())
            return FileResult::failure(saveFailure(m_path, problem));
        if (!bytes) {
            // The file already holds these lists, so they become the known ones and hasChanges()
            // turns false, though nothing was written.
            m_known = lists;
            return FileResult::success();
        }
        const FileResult replaced = saveFile(m_path, *bytes, backupOf(m_found, m_path));
        if (replaced) {
            // The written bytes become the expected ones. Otherwise the next save would take this
            // one for a change by somebody else. On failure both members stay, and the edits still
            // count as unsaved.
            m_expected = {FileContents::Status::Loaded, *bytes, {}};
            m_known = lists;
            result.errorString = replaced.notice;
        }
        return replaced;
    });
    if (!written)
        return {SaveStatus::Failed, written.errorString};
    return result;
}

FileResult ModeratorFile::change(const std::function<void(Lists *)> &edit, bool dryRun, FileChange *change)
{
    return changeBytes(
        [&](const QByteArray &bytes, QString *problem) -> std::optional<QByteArray> {
            const Lists old = listsIn(bytes);
            Lists lists = old;
            edit(&lists);
            // Tested here because withLists() would write three headers into a file without any
            // list, even when edit did nothing.
            if (lists == old)
                return std::nullopt;
            return withLists(bytes, lists, problem);
        },
        dryRun, change);
}

FileResult ModeratorFile::changeName(List list, const QString &name, bool add, bool dryRun, FileChange *change)
{
    return changeBytes([&](const QByteArray &bytes, QString *problem) { return withName(bytes, list, name, add, problem); },
                       dryRun, change);
}

FileResult ModeratorFile::changeBytes(const std::function<std::optional<QByteArray>(const QByteArray &, QString *)> &edit,
                                      bool dryRun, FileChange *change)
{
    // Stands in when the caller passes no change, so the code below can fill result without
    // testing for null.
    FileChange ignored;
    FileChange &result = change ? *change : ignored;
    const auto apply = [&]() {
        // A caller may reuse its FileChange; an after left from an earlier call must not pass for
        // the outcome of this one.
        result.after.reset();
        if (result.before.status == FileContents::Status::Unreadable)
            return FileResult::failure(result.before.errorString);
        QString problem;
        result.after = edit(result.before.bytes, &problem);
        return problem.isEmpty() ? FileResult::success() : FileResult::failure(saveFailure(m_path, problem));
    };
    // A dry run holds the lock only as long as it reads.
    const FileResult done = underLock(m_path, [&] {
        result.before = readFileBytes(m_path);
        // The edit of a dry run is done after the lock is released, on the bytes read here. A real
        // change keeps the lock from the read to the write.
        if (dryRun)
            return FileResult::success();
        // Success without new bytes means that the edit changes nothing: neither the file nor its
        // backup is touched.
        if (const FileResult applied = apply(); !applied || !result.after)
            return applied;
        return saveFile(m_path, *result.after, backupOf(result.before, m_path));
    });
    // A read that failed to get the lock skips apply() and returns that failure.
    return done && dryRun ? apply() : done;
}

std::optional<QByteArray> ModeratorFile::withName(const QByteArray &fileBytes, List list, const QString &name, bool add,
                                                  QString *problem)
{
    const ListText text(fileBytes);
    if (!text.working.problem().isEmpty()) {
        *problem = text.working.problem();
        return std::nullopt;
    }
    // Removing asks for no such check: a name that could not be added simply matches no line or is
    // taken out.
    if (add) {
        if (const QString refusal = text.nameProblem(name); !refusal.isEmpty()) {
            *problem = refusal;
            return std::nullopt;
        }
    }
    const size_t i = size_t(list);
    const QByteArray encoded = text.working.encoded(name);
    const QByteArrayView ending = endingBytes(detectEnding(text.body));
    // Removing from a list that is not there changes nothing. Adding either appends the one
    // missing list or, in a file without lists, leaves it to withLists() to write all three.
    if (!text.holdsAnyList() || text.blocks[i].isEmpty()) {
        if (!add)
            return std::nullopt;
        Lists lists;
        *listsOf(lists)[i] = QStringList{name};
        if (text.holdsAnyList()) {
            // Only the missing list is added.
            QByteArray added;
            if (!lineEndsAt(text.body, text.body.size()))
                added += ending;
            appendList(&added, i, {encoded}, ending);
            return text.working.stored(keepingTextOutOfTheMark(text.body.toByteArray() + added));
        }
        return withLists(fileBytes, lists, problem);
    }

    const Block &block = text.blocks[i].first();
    struct Span {
        qsizetype begin;
        qsizetype end;
    };
    std::vector<Span> matches;
    std::optional<Span> lastEntry;
    std::optional<Span> firstLine;
    bool firstLineBlank = false;
    SectionReader::forEachLine(text.body, block, [&](const Line &line, int) {
        // The line's text is a view into body, so the distance between the two pointers is its
        // offset there.
        const qsizetype begin = line.text.data() - text.body.data();
        // The span includes the line end, so cutting it leaves no empty line: "ann\r\n" at offset
        // 10 spans 10 to 15.
        const Span span{begin, begin + line.text.size() + endingBytes(line.ending).size()};
        if (!firstLine) {
            firstLine = span;
            firstLineBlank = trimmedBlanks(line.text).isEmpty();
        }
        if (!SectionReader::isEntry(line.text))
            return;
        lastEntry = span;
        // Names are compared as encoded bytes, with case and blanks counting. Every duplicate is
        // collected, so a removal takes them all.
        if (line.text == encoded)
            matches.push_back(span);
    });
    // Nothing to do in two cases: adding a name that is there, and removing one that is not.
    if (add == !matches.empty())
        return std::nullopt;

    QByteArray result;
    if (add) {
        // After the list's last name; in an empty list, below the empty line under its header.
        qsizetype at = block.bodyBegin;
        if (lastEntry)
            at = lastEntry->end;
        else if (firstLine && firstLineBlank)
            at = firstLine->end;
        // The 4 leaves room for two line ends of up to two bytes each, one before the name and one
        // after.
        result.reserve(text.body.size() + encoded.size() + 4);
        result += text.body.first(at);
        // Needed when the line before has no end: adding bob to "[ADMINS]\nann" inserts at 12 and
        // gives "[ADMINS]\nann\nbob\n".
        if (!lineEndsAt(text.body, at))
            result += ending;
        result += encoded;
        result += ending;
        result += text.body.sliced(at);
    } else {
        result.reserve(text.body.size());
        qsizetype copied = 0;
        // The spans were collected from top to bottom, so copied only grows. Removing ann from
        // "ann\nbob\nann\n" skips 0 to 4 and 8 to 12, counted from the block's start, and leaves
        // "bob\n".
        for (const Span &match : matches) {
            result += text.body.sliced(copied, match.begin - copied);
            copied = match.end;
        }
        result += text.body.sliced(copied);
    }
    return text.working.stored(keepingTextOutOfTheMark(std::move(result)));
}

void ModeratorFile::forEachName(const QByteArray &fileBytes, const std::function<void(List, const QString &)> &visit)
{
    const ListText text(fileBytes);
    // Lists are visited as admins, full moderators, half moderators, wherever their blocks stand;
    // names within a list come in file order. Each name is converted just before its visit, so no
    // list of strings is built.
    for (size_t i = 0; i < Sections.size(); ++i) {
        if (text.blocks[i].isEmpty())
            continue;
        SectionReader::forEachLine(text.body, text.blocks[i].first(), [&](const Line &line, int) {
            if (SectionReader::isEntry(line.text))
                visit(List(i), text.working.toUnicode(line.text));
        });
    }
}
