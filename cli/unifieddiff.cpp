#include "unifieddiff.h"

#include "textlines.h"

#include <vector>

namespace {

constexpr qsizetype Context = 3;

enum class Op { Keep, Remove, Add };

struct Step {
    Op op;
    qsizetype before; // index into before, for Keep and Remove
    qsizetype after;  // index into after, for Keep and Add
};

// The steps from before to after: the common start and end kept, the rest
// matched by a longest common subsequence where that is small enough to
// work out, and replaced as a whole where it is not (the bot's files are a
// few KiB; a save changes a few lines of them).
template<typename Lines>
std::vector<Step> steps(const Lines &before, const Lines &after)
{
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head
           && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    std::vector<Step> result;
    for (qsizetype i = 0; i < head; ++i)
        result.push_back({Op::Keep, i, i});

    const qsizetype n = before.size() - head - tail;
    const qsizetype m = after.size() - head - tail;
    if (n * m <= 4'000'000) {
        // lengths[i][j]: the common subsequence of before[head+i..] and after[head+j..].
        std::vector<std::vector<quint32>> lengths(size_t(n + 1), std::vector<quint32>(size_t(m + 1), 0));
        for (qsizetype i = n - 1; i >= 0; --i) {
            for (qsizetype j = m - 1; j >= 0; --j) {
                lengths[size_t(i)][size_t(j)] = before[head + i] == after[head + j]
                    ? lengths[size_t(i + 1)][size_t(j + 1)] + 1
                    : qMax(lengths[size_t(i + 1)][size_t(j)], lengths[size_t(i)][size_t(j + 1)]);
            }
        }
        qsizetype i = 0;
        qsizetype j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && before[head + i] == after[head + j]) {
                result.push_back({Op::Keep, head + i++, head + j++});
            } else if (i < n && (j == m || lengths[size_t(i + 1)][size_t(j)] >= lengths[size_t(i)][size_t(j + 1)])) {
                result.push_back({Op::Remove, head + i++, -1});
            } else {
                result.push_back({Op::Add, -1, head + j++});
            }
        }
    } else {
        for (qsizetype i = 0; i < n; ++i)
            result.push_back({Op::Remove, head + i, -1});
        for (qsizetype j = 0; j < m; ++j)
            result.push_back({Op::Add, -1, head + j});
    }
    for (qsizetype i = 0; i < tail; ++i)
        result.push_back({Op::Keep, before.size() - tail + i, after.size() - tail + i});
    return result;
}

QString range(qsizetype start, qsizetype count)
{
    // A hunk that holds no line of a side names the line before it.
    if (count == 0)
        return QStringLiteral("%1,0").arg(start);
    if (count == 1)
        return QString::number(start + 1);
    return QStringLiteral("%1,%2").arg(start + 1).arg(count);
}

// The diff of lines matched one by one, hunk by hunk.
void writeMatchedDiff(const QList<QByteArrayView> &beforeLines, const DiffSide &before, const QList<QByteArrayView> &afterLines,
                      const DiffSide &after, qsizetype firstLine, const std::function<void(const QString &)> &write)
{
    const std::vector<Step> all = steps(beforeLines, afterLines);
    size_t next = 0;
    while (next < all.size()) {
        while (next < all.size() && all[next].op == Op::Keep)
            ++next;
        if (next == all.size())
            break;
        // A hunk: the changes from here on whose gaps are short enough to
        // share their context, with the context around them.
        size_t first = next >= size_t(Context) ? next - size_t(Context) : 0;
        while (first < next && all[first].op != Op::Keep)
            ++first;
        size_t last = next;
        for (size_t i = next; i < all.size(); ++i) {
            if (all[i].op != Op::Keep) {
                last = i;
                continue;
            }
            if (i - last > size_t(2 * Context))
                break;
        }
        const size_t end = qMin(all.size(), last + 1 + size_t(Context));
        qsizetype beforeStart = -1;
        qsizetype afterStart = -1;
        qsizetype beforeCount = 0;
        qsizetype afterCount = 0;
        QString lines;
        for (size_t i = first; i < end; ++i) {
            const Step &step = all[i];
            if (step.op != Op::Add) {
                if (beforeStart < 0)
                    beforeStart = step.before;
                ++beforeCount;
            }
            if (step.op != Op::Remove) {
                if (afterStart < 0)
                    afterStart = step.after;
                ++afterCount;
            }
            const QChar mark = step.op == Op::Keep ? QLatin1Char(' ')
                : step.op == Op::Remove            ? QLatin1Char('-')
                                                   : QLatin1Char('+');
            lines += mark + (step.op == Op::Add ? after.shown(afterLines[step.after]) : before.shown(beforeLines[step.before]))
                + QLatin1Char('\n');
        }
        // Where a side has no line in the hunk, it starts after the lines before it.
        const auto startOf = [&](qsizetype start, bool beforeSide) {
            if (start >= 0)
                return start;
            qsizetype lines = 0;
            for (size_t i = 0; i < first; ++i)
                lines += beforeSide ? all[i].op != Op::Add : all[i].op != Op::Remove;
            return lines;
        };
        write(QStringLiteral("@@ -%1 +%2 @@\n")
                  .arg(range(firstLine + startOf(beforeStart, true), beforeCount),
                       range(firstLine + startOf(afterStart, false), afterCount))
              + lines);
        next = end;
    }
}

// The lines of a part, split as the bot splits them.
QList<QByteArrayView> linesOf(QByteArrayView part)
{
    QList<QByteArrayView> lines;
    TextLines::Splitter splitter(part);
    TextLines::Line line;
    while (splitter.next(&line))
        lines.append(line.text);
    return lines;
}

// How many lines a part has, and the last of them, last first: what a
// diff needs of a part it does not keep.
struct PartEnd {
    qsizetype lines = 0;
    QList<QByteArrayView> last;
};

PartEnd endOf(QByteArrayView part)
{
    // The window a diff is given ends a few lines after its last change.
    constexpr qsizetype Kept = 64;
    std::vector<QByteArrayView> ring(static_cast<size_t>(Kept));
    TextLines::Splitter splitter(part);
    TextLines::Line line;
    PartEnd end;
    while (splitter.next(&line))
        ring[size_t(end.lines++ % Kept)] = line.text;
    for (qsizetype i = 1; i <= qMin(end.lines, Kept); ++i)
        end.last.append(ring[size_t((end.lines - i) % Kept)]);
    return end;
}

// Reads the lines of a part in order, handing them to whoever asks.
class LineReader
{
public:
    explicit LineReader(QByteArrayView part) : m_splitter(part) {}
    QByteArrayView next()
    {
        TextLines::Line line;
        m_splitter.next(&line);
        return line.text;
    }
    void skip(qsizetype count)
    {
        while (count-- > 0)
            next();
    }

private:
    TextLines::Splitter m_splitter;
};

// The diff of a change too large to match line by line: the lines both
// parts start and end with kept, all between them removed and added, in
// one hunk written a piece at a time.
void writeWholeDiff(const DiffSide &before, const PartEnd &beforeEnd, const DiffSide &after, const PartEnd &afterEnd,
                    qsizetype firstLine, const std::function<void(const QString &)> &write)
{
    const qsizetype beforeCount = beforeEnd.lines;
    const qsizetype afterCount = afterEnd.lines;
    qsizetype head = 0;
    {
        LineReader a(before.part);
        LineReader b(after.part);
        while (head < beforeCount && head < afterCount && a.next() == b.next())
            ++head;
    }
    qsizetype tail = 0;
    while (tail < qMin(beforeEnd.last.size(), afterEnd.last.size()) && tail < beforeCount - head && tail < afterCount - head
           && beforeEnd.last[tail] == afterEnd.last[tail]) {
        ++tail;
    }
    const qsizetype removed = beforeCount - head - tail;
    const qsizetype added = afterCount - head - tail;
    if (removed == 0 && added == 0)
        return;
    const qsizetype leading = qMin(head, Context);
    const qsizetype trailing = qMin(tail, Context);
    const qsizetype start = firstLine + head - leading;
    QString text = QStringLiteral("@@ -%1 +%2 @@\n")
                       .arg(range(start, leading + removed + trailing), range(start, leading + added + trailing));
    const auto writeLine = [&](QChar mark, const QString &line) {
        text += mark + line + QLatin1Char('\n');
        if (text.size() >= 65536) {
            write(text);
            text.clear();
        }
    };
    LineReader old(before.part);
    old.skip(head - leading);
    for (qsizetype i = 0; i < leading; ++i)
        writeLine(QLatin1Char(' '), before.shown(old.next()));
    for (qsizetype i = 0; i < removed; ++i)
        writeLine(QLatin1Char('-'), before.shown(old.next()));
    LineReader now(after.part);
    now.skip(head);
    for (qsizetype i = 0; i < added; ++i)
        writeLine(QLatin1Char('+'), after.shown(now.next()));
    for (qsizetype i = 0; i < trailing; ++i)
        writeLine(QLatin1Char(' '), before.shown(old.next()));
    write(text);
}

} // namespace

void writeUnifiedDiff(const QString &fileName, const DiffSide &before, const DiffSide &after, qsizetype firstLine,
                      const std::function<void(const QString &)> &write)
{
    // The file names go first, once there is a hunk to show.
    bool started = false;
    const auto writeHunks = [&](const QString &text) {
        if (!started)
            write(QStringLiteral("--- %1\n+++ %1\n").arg(fileName));
        started = true;
        write(text);
    };
    // Lines matched one by one are kept in a list; so many are not.
    constexpr qsizetype MaxMatchedLines = 65536;
    const PartEnd beforeEnd = endOf(before.part);
    const PartEnd afterEnd = endOf(after.part);
    if (beforeEnd.lines + afterEnd.lines > MaxMatchedLines)
        writeWholeDiff(before, beforeEnd, after, afterEnd, firstLine, writeHunks);
    else
        writeMatchedDiff(linesOf(before.part), before, linesOf(after.part), after, firstLine, writeHunks);
}

QList<std::pair<int, QString>> replacedLines(const QStringList &before, const QStringList &after)
{
    QList<std::pair<int, QString>> replaced;
    const std::vector<Step> all = steps(before, after);
    // Each run of removed lines is replaced, line for line, by the run of
    // added lines right after it.
    for (size_t i = 0; i < all.size();) {
        if (all[i].op != Op::Remove) {
            ++i;
            continue;
        }
        size_t removedEnd = i;
        while (removedEnd < all.size() && all[removedEnd].op == Op::Remove)
            ++removedEnd;
        size_t addedEnd = removedEnd;
        while (addedEnd < all.size() && all[addedEnd].op == Op::Add)
            ++addedEnd;
        for (size_t removed = i; removed < removedEnd; ++removed) {
            const size_t added = removedEnd + (removed - i);
            replaced.append({int(all[removed].before + 1), added < addedEnd ? after[all[added].after] : QString()});
        }
        i = addedEnd;
    }
    return replaced;
}

namespace {

// Whether a line of bytes starts at p, as the bot's reader splits lines.
bool isLineStart(QByteArrayView bytes, qsizetype p)
{
    if (p == 0)
        return true;
    if (bytes[p - 1] == '\n')
        return true;
    return bytes[p - 1] == '\r' && (p == bytes.size() || bytes[p] != '\n');
}

qsizetype startOfLine(QByteArrayView bytes, qsizetype p)
{
    while (!isLineStart(bytes, p))
        --p;
    return p;
}

// The start of the line after the one at p, or the end.
qsizetype nextLine(QByteArrayView bytes, qsizetype p)
{
    p = TextLines::lineBreakFrom(bytes, p);
    if (p < bytes.size())
        p += bytes[p] == '\r' && p + 1 < bytes.size() && bytes[p + 1] == '\n' ? 2 : 1;
    return p;
}

} // namespace

DiffWindow diffWindow(QByteArrayView before, QByteArrayView after)
{
    qsizetype same = 0;
    const qsizetype shorter = qMin(before.size(), after.size());
    while (same < shorter && before[same] == after[same])
        ++same;
    const qsizetype begin = qMin(startOfLine(before, qMin(same, before.size())), startOfLine(after, qMin(same, after.size())));
    // The common end, kept from overlapping the common start.
    qsizetype tail = 0;
    while (tail < before.size() - begin && tail < after.size() - begin
           && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    qsizetype beforeEnd = before.size() - tail;
    qsizetype afterEnd = after.size() - tail;
    // To the next line start, alike in both, as their ends are the same bytes.
    while (beforeEnd < before.size() && !(isLineStart(before, beforeEnd) && isLineStart(after, afterEnd))) {
        ++beforeEnd;
        ++afterEnd;
    }
    DiffWindow window;
    window.begin = begin;
    for (int i = 0; i < Context && window.begin > 0; ++i)
        window.begin = startOfLine(before, window.begin - 1);
    window.beforeEnd = beforeEnd;
    window.afterEnd = afterEnd;
    for (int i = 0; i < Context; ++i) {
        window.beforeEnd = nextLine(before, window.beforeEnd);
        window.afterEnd = nextLine(after, window.afterEnd);
    }
    window.firstLine = endOf(before.first(window.begin)).lines;
    return window;
}
