#include "moderatortext.h"

#include "moderatorfile.h"

using namespace TextLines;
using SectionReader::Block;

namespace ModeratorText {

bool lineEndsAt(QByteArrayView text, qsizetype at)
{
    return at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
}

Text::Text(const QByteArray &fileBytes)
    : working(fileBytes)
    , body(QByteArrayView(working.bytes()).sliced(bomLength(working.bytes())))
    , blocks(SectionReader::blocks({Sections.begin(), Sections.end()}, body))
{}

bool Text::holdsAnyList() const
{
    return std::any_of(blocks.begin(), blocks.end(), [](const QList<Block> &list) { return !list.isEmpty(); });
}

const Block *Text::firstBlock(size_t i) const
{
    return blocks[qsizetype(i)].isEmpty() ? nullptr : &blocks[qsizetype(i)].first();
}

QString Text::nameProblem(const QString &name) const
{
    if (const QString refusal = ModeratorFile::nameProblem(name); !refusal.isEmpty())
        return refusal;
    if (const QString why = working.lineProblem(name); !why.isEmpty())
        return QStringLiteral("the name \"%1\" %2").arg(name, why);
    return {};
}

BlockNames::BlockNames(const Text &text, size_t list)
{
    const Block *block = text.firstBlock(list);
    if (!block)
        return;
    m_body = text.body.sliced(block->bodyBegin, block->bodyEnd - block->bodyBegin);
    Splitter splitter(m_body);
    Line line;
    while (splitter.next(&line)) {
        if (!SectionReader::isEntry(line.text))
            continue;
        if (m_count % Stride == 0)
            m_marks.push_back(quint32(line.text.data() - m_body.data()));
        ++m_count;
    }
}

QByteArrayView BlockNames::Cursor::next()
{
    Line line;
    while (m_splitter.next(&line)) {
        if (SectionReader::isEntry(line.text))
            return line.text;
    }
    return {};
}

BlockNames::Cursor BlockNames::from(qsizetype first) const
{
    if (first >= m_count)
        return Cursor({});
    Cursor cursor(m_body.sliced(m_marks[size_t(first / Stride)]));
    for (qsizetype skipped = 0; skipped < first % Stride; ++skipped)
        cursor.next();
    return cursor;
}

namespace {

void appendLine(QByteArray *text, QByteArrayView line, QByteArrayView ending)
{
    text->append(line).append(ending);
}

// A list under its header, framed by empty lines as the program writes it.
void appendList(QByteArray *text, size_t i, const NameSource &names, QByteArrayView ending)
{
    appendLine(text, '[' + Sections[i].toByteArray() + ']', ending);
    text->append(ending);
    if (names)
        names([&](QByteArrayView name) { appendLine(text, name, ending); });
    // Two empty lines between the lists, one after the last.
    text->append(ending);
    if (i + 1 < Sections.size())
        text->append(ending);
}

// Appends the body of a block with its names replaced by names: the lines
// above its first name and every line that is no name stay, in their order.
void appendRewrittenBody(QByteArray *body, const Text &text, const Block &block, const NameSource &names, QByteArrayView ending)
{
    std::vector<Line> lines;         // the lines that are no names
    std::optional<size_t> firstName; // how many of them stand above the first name
    SectionReader::forEachLine(text.body, block, [&](const Line &line, int) {
        if (!SectionReader::isEntry(line.text))
            lines.push_back(line);
        else if (!firstName)
            firstName = lines.size();
    });
    // An empty list gets its names below the empty line under its header.
    const size_t insertAt = firstName.value_or(!lines.empty() && trimmedBlanks(lines.front().text).isEmpty() ? 1 : 0);

    // A header on the file's last line has no line end yet.
    if (!lineEndsAt(text.body, block.bodyBegin))
        body->append(ending);
    for (size_t i = 0; i < insertAt; ++i)
        appendLine(body, lines[i].text, ending);
    names([&](QByteArrayView name) { appendLine(body, name, ending); });
    for (size_t i = insertAt; i < lines.size(); ++i)
        appendLine(body, lines[i].text, lines[i].ending == Ending::None ? ending : endingBytes(lines[i].ending));
}

} // namespace

std::optional<QByteArray> withLists(const Text &text, const std::array<NameSource, 3> &sources)
{
    const QByteArrayView ending = endingBytes(detectEnding(text.body));
    const bool holdsAnyList = text.holdsAnyList();
    // The blocks rewritten, in file order, and the lists added at the end;
    // each is written straight into the result, which holds the only copy.
    std::vector<std::pair<size_t, const Block *>> rewritten;
    std::vector<size_t> added;
    for (size_t i = 0; i < Sections.size(); ++i) {
        if (holdsAnyList && !sources[i])
            continue;
        const Block *block = text.firstBlock(i);
        if (!holdsAnyList || !block)
            added.push_back(i);
        else
            rewritten.emplace_back(i, block);
    }
    if (rewritten.empty() && added.empty())
        return std::nullopt;
    std::sort(rewritten.begin(), rewritten.end(),
              [](const auto &a, const auto &b) { return a.second->bodyBegin < b.second->bodyBegin; });

    QByteArray result;
    result.reserve(text.body.size() + 256);
    qsizetype copied = 0;
    for (const auto &[i, block] : rewritten) {
        result += text.body.sliced(copied, block->bodyBegin - copied);
        appendRewrittenBody(&result, text, *block, sources[i], ending);
        copied = block->bodyEnd;
    }
    result += text.body.sliced(copied);
    if (!added.empty() && !lineEndsAt(text.body, text.body.size()))
        result += ending;
    for (const size_t i : added)
        appendList(&result, i, sources[i], ending);
    return text.working.stored(keepingTextOutOfTheMark(std::move(result)));
}

} // namespace ModeratorText
