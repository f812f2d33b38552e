#include "moderatorfile.h"

#include "moderatortext.h"
#include "textlines.h"

#include <QDir>

using namespace TextLines;
using namespace ModeratorText;
using SectionReader::Block;

namespace {

constexpr std::array<const char *, 3> ListWords = {"admins", "full moderators", "half moderators"};

bool sameFile(const FileContents &a, const FileContents &b)
{
    return a.status == b.status && a.bytes == b.bytes;
}

} // namespace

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
    if (text.working.form() == UnicodeFile::Form::Utf16BE) {
        problem(0, QStringLiteral("the file is UTF-16 text in big-endian byte order, which the bot does not read as text"));
        return findings;
    }
    if (UnicodeFile::isUnmarkedUtf16(fileBytes)) {
        problem(0, QStringLiteral("the file ") + UnicodeFile::unmarkedUtf16Problem().sliced(3));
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
                findings.append({number, {}, Finding::Severity::Note,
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

FileResult ModeratorFile::load()
{
    const FileContents contents = readFileBytes(m_path);
    m_loaded = contents.status != FileContents::Status::Unreadable;
    m_lists = ModeratorLists();
    if (!m_loaded)
        return FileResult::failure(contents.errorString);
    m_expected = contents;
    m_lists = ModeratorLists(contents.bytes);
    return FileResult::success();
}

QString ModeratorFile::hiddenBlocksNote() const
{
    const QStringList hidden = m_lists.hiddenBlocks();
    if (hidden.isEmpty())
        return {};
    return QStringLiteral("%1 gives a list a second time (%2), which the bot never reads: those names are not shown "
                          "here, and a save keeps them as they are.")
        .arg(FileName, hidden.join(QStringLiteral(", ")));
}

ModeratorFile::SaveResult ModeratorFile::save()
{
    const auto failed = [this](const QString &reason) { return SaveResult{SaveStatus::Failed, saveFailure(m_path, reason)}; };
    if (!m_loaded) {
        return failed(QStringLiteral("it could not be read when the lists were loaded, and saving would replace the "
                                     "names in it; reload the lists once it can be read"));
    }
    if (m_expected.status == FileContents::Status::Loaded && !m_lists.hasChanges())
        return {SaveStatus::Saved, {}};

    SaveResult result{SaveStatus::Saved, {}};
    const auto written = [&](const FileContents &found, QString *problem) -> std::optional<QByteArray> {
        if (!sameFile(found, m_expected)) {
            result.status = SaveStatus::ChangedOnDisk;
            m_found = found;
            return std::nullopt;
        }
        return m_lists.writtenInto(found.bytes, problem);
    };
    FileChange change;
    const FileResult saved = changeFile(m_path, written, {Backup::Kept}, &change);
    if (!saved)
        return {SaveStatus::Failed, saved.errorString};
    if (change.after) {
        // The lists now read what was written: the same names, in the same order.
        m_expected = {FileContents::Status::Loaded, *change.after, {}};
        m_lists = ModeratorLists(*change.after);
        result.errorString = saved.notice;
    }
    return result;
}

FileResult ModeratorFile::changeName(List list, const QString &name, bool add, bool dryRun, FileChange *change)
{
    const auto edit = [&](const FileContents &before, QString *problem) {
        return withName(before.bytes, list, name, add, problem);
    };
    return changeFile(m_path, edit, {Backup::Kept, dryRun}, change);
}

std::optional<QByteArray> ModeratorFile::withName(const QByteArray &fileBytes, List list, const QString &name, bool add,
                                                  QString *problem)
{
    const Text text(fileBytes);
    if (!text.working.problem().isEmpty()) {
        *problem = text.working.problem();
        return std::nullopt;
    }
    if (add) {
        if (const QString refusal = text.nameProblem(name); !refusal.isEmpty()) {
            *problem = refusal;
            return std::nullopt;
        }
    }
    const size_t i = size_t(list);
    const QByteArray encoded = text.working.encoded(name);
    const QByteArrayView ending = endingBytes(detectEnding(text.body));
    if (!text.holdsAnyList() || !text.firstBlock(i)) {
        if (!add)
            return std::nullopt;
        std::array<NameSource, 3> sources;
        sources[i] = [&](const std::function<void(QByteArrayView)> &append) { append(encoded); };
        return withLists(text, sources);
    }

    const Block &block = *text.firstBlock(i);
    // A removal copies the text around each line of the name as it goes;
    // an addition needs only where the list ends.
    QByteArray result;
    result.reserve(text.body.size() + (add ? encoded.size() + 4 : 0));
    qsizetype copied = 0;
    bool listed = false;
    qsizetype lastEntryEnd = -1;
    qsizetype firstLineEnd = -1;
    bool firstLineBlank = false;
    SectionReader::forEachLine(text.body, block, [&](const Line &line, int) {
        const qsizetype begin = line.text.data() - text.body.data();
        const qsizetype end = begin + line.text.size() + endingBytes(line.ending).size();
        if (firstLineEnd < 0) {
            firstLineEnd = end;
            firstLineBlank = trimmedBlanks(line.text).isEmpty();
        }
        if (!SectionReader::isEntry(line.text))
            return;
        lastEntryEnd = end;
        // The bot reads a name without the blanks around it.
        if (trimmedBlanks(line.text) != trimmedBlanks(encoded))
            return;
        listed = true;
        if (!add) {
            result += text.body.sliced(copied, begin - copied);
            copied = end;
        }
    });
    if (add == listed)
        return std::nullopt;

    if (add) {
        // After the list's last name; in an empty list, below the empty line under its header.
        qsizetype at = block.bodyBegin;
        if (lastEntryEnd >= 0)
            at = lastEntryEnd;
        else if (firstLineEnd >= 0 && firstLineBlank)
            at = firstLineEnd;
        result += text.body.first(at);
        if (!lineEndsAt(text.body, at))
            result += ending;
        result += encoded;
        result += ending;
        copied = at;
    }
    result += text.body.sliced(copied);
    return text.working.stored(keepingTextOutOfTheMark(std::move(result)));
}

void ModeratorFile::forEachName(const QByteArray &fileBytes, const std::function<void(List, const QString &)> &visit)
{
    const Text text(fileBytes);
    for (size_t i = 0; i < Sections.size(); ++i) {
        if (text.blocks[i].isEmpty())
            continue;
        SectionReader::forEachLine(text.body, text.blocks[i].first(), [&](const Line &line, int) {
            if (SectionReader::isEntry(line.text))
                visit(List(i), text.working.toUnicode(trimmedBlanks(line.text)));
        });
    }
}
