#include "unifieddiff.h"

#include "textlines.h"

#include <QHashFunctions>

#include <algorithm>
#include <array>

namespace {

constexpr qsizetype Context = 3;

// The end of a line as the bot's reader splits them.
qsizetype botLineEnd(QByteArrayView line)
{
    qsizetype end = line.size();
    if (end > 0 && line[end - 1] == '\n')
        --end;
    if (end > 0 && line[end - 1] == '\r')
        --end;
    return end;
}

} // namespace

LineTable::LineTable(QByteArrayView text, Split split) : m_text(text), m_split(split)
{
    const auto endOfLineFrom = [&](qsizetype at) {
        if (split == Split::Newlines) {
            const qsizetype newline = text.indexOf('\n', at);
            return newline < 0 ? text.size() : newline + 1;
        }
        qsizetype end = TextLines::lineBreakFrom(text, at);
        if (end < text.size())
            end += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
        return end;
    };
    // Counted first, so that the table takes no more than it needs.
    qsizetype lines = 0;
    for (qsizetype at = 0; at < text.size(); at = endOfLineFrom(at))
        ++lines;
    m_starts.reserve(size_t(lines + 1));
    m_starts.push_back(0);
    for (qsizetype at = 0; at < text.size();) {
        at = endOfLineFrom(at);
        m_starts.push_back(quint32(at));
    }
}

QByteArrayView LineTable::key(qsizetype i) const
{
    const QByteArrayView whole = line(i);
    return m_split == Split::Newlines ? whole : whole.first(botLineEnd(whole));
}

namespace {

class Differ
{
public:
    Differ(const LineTable &before, const LineTable &after) : m_a(before), m_b(after) {}

    std::vector<DiffRun> run()
    {
        // Anchoring looks at each line once per level of gaps; past this
        // much work, gaps are replaced whole, so that no input costs more
        // than a few passes.
        m_budget = 32 * (m_a.size() + m_b.size()) + 1024;
        std::vector<Task> tasks{{0, quint32(m_a.size()), 0, quint32(m_b.size()), false}};
        while (!tasks.empty()) {
            const Task task = tasks.back();
            tasks.pop_back();
            if (task.keep)
                record(DiffOp::Keep, task.a1 - task.a0);
            else
                match(task, &tasks);
        }
        return std::move(m_runs);
    }

private:
    // Line numbers fit 32 bits (the files are at most 64 MiB): a task of
    // every anchor of a large file stays small.
    struct Task {
        quint32 a0, a1, b0, b1;
        bool keep; // a run of lines alike on both sides
    };
    using Anchor = std::pair<quint32, quint32>;

    bool same(qsizetype i, qsizetype j) const { return m_a.key(i) == m_b.key(j); }

    void record(DiffOp op, qsizetype count)
    {
        if (count <= 0)
            return;
        if (!m_runs.empty() && m_runs.back().op == op)
            m_runs.back().count += quint32(count);
        else
            m_runs.push_back({op, quint32(count)});
    }

    void match(Task t, std::vector<Task> *tasks)
    {
        qsizetype head = 0;
        while (t.a0 + head < t.a1 && t.b0 + head < t.b1 && same(t.a0 + head, t.b0 + head))
            ++head;
        record(DiffOp::Keep, head);
        t.a0 += head;
        t.b0 += head;
        qsizetype tail = 0;
        while (t.a1 - tail > t.a0 && t.b1 - tail > t.b0 && same(t.a1 - 1 - tail, t.b1 - 1 - tail))
            ++tail;
        if (tail > 0)
            tasks->push_back({quint32(t.a1 - tail), t.a1, quint32(t.b1 - tail), t.b1, true});
        t.a1 -= tail;
        t.b1 -= tail;
        const qsizetype n = qsizetype(t.a1) - t.a0;
        const qsizetype m = qsizetype(t.b1) - t.b0;
        if (n == 0 || m == 0 || m_budget <= 0) {
            replace(n, m);
            return;
        }
        if (n * m <= 1'000'000) {
            matchSmall(t);
            return;
        }
        m_budget -= n + m;
        const std::vector<Anchor> anchors = uniqueAnchors(t);
        if (anchors.empty()) {
            replace(n, m);
            return;
        }
        // Done in order: the gap before each anchor, the anchor, the gap after the last.
        tasks->push_back({anchors.back().first + 1, t.a1, anchors.back().second + 1, t.b1, false});
        for (size_t k = anchors.size(); k-- > 0;) {
            const auto [i, j] = anchors[k];
            tasks->push_back({i, i + 1, j, j + 1, true});
            const quint32 a0 = k ? anchors[k - 1].first + 1 : t.a0;
            const quint32 b0 = k ? anchors[k - 1].second + 1 : t.b0;
            tasks->push_back({a0, i, b0, j, false});
        }
    }

    void replace(qsizetype removed, qsizetype added)
    {
        record(DiffOp::Remove, removed);
        record(DiffOp::Add, added);
    }

    // The lines that occur once on each side of the task, paired, in the
    // longest chain that keeps their order on both.
    std::vector<Anchor> uniqueAnchors(const Task &t) const
    {
        // Lines met more than once on a side are sifted out first, by
        // counts per bucket of their hash, so that only the candidates are
        // sorted; a shared bucket only loses an anchor.
        const size_t buckets = size_t(t.a1 - t.a0 + t.b1 - t.b0) | 1;
        std::vector<std::array<quint8, 2>> counts(buckets, {0, 0});
        const auto bucket = [buckets](QByteArrayView line) { return size_t(qHash(line)) % buckets; };
        for (quint32 i = t.a0; i < t.a1; ++i)
            counts[bucket(m_a.key(i))][0] = quint8(qMin(2, counts[bucket(m_a.key(i))][0] + 1));
        for (quint32 j = t.b0; j < t.b1; ++j)
            counts[bucket(m_b.key(j))][1] = quint8(qMin(2, counts[bucket(m_b.key(j))][1] + 1));
        const auto candidate = [&](QByteArrayView line) { return counts[bucket(line)] == std::array<quint8, 2>{1, 1}; };
        // hash, side, line: sorted, so that alike lines stand together.
        std::vector<quint64> lines;
        for (quint32 i = t.a0; i < t.a1; ++i) {
            if (candidate(m_a.key(i)))
                lines.push_back(quint64(quint32(qHash(m_a.key(i)))) << 32 | quint64(i));
        }
        for (quint32 j = t.b0; j < t.b1; ++j) {
            if (candidate(m_b.key(j)))
                lines.push_back(quint64(quint32(qHash(m_b.key(j)))) << 32 | 1U << 31 | quint64(j));
        }
        std::sort(lines.begin(), lines.end());
        std::vector<Anchor> pairs;
        for (size_t k = 0; k < lines.size();) {
            size_t end = k;
            while (end < lines.size() && lines[end] >> 32 == lines[k] >> 32)
                ++end;
            const auto line = [](quint64 entry) { return quint32(entry & 0x7FFFFFFF); };
            const auto onAfter = [](quint64 entry) { return (entry >> 31 & 1) != 0; };
            if (end - k == 2 && !onAfter(lines[k]) && onAfter(lines[k + 1]) && same(line(lines[k]), line(lines[k + 1])))
                pairs.emplace_back(line(lines[k]), line(lines[k + 1]));
            k = end;
        }
        std::sort(pairs.begin(), pairs.end());
        // The longest chain increasing in after's lines, by patience sorting.
        std::vector<qint32> pileTops;
        std::vector<qint32> previous(pairs.size(), -1);
        for (qint32 k = 0; k < qint32(pairs.size()); ++k) {
            const auto pile = std::lower_bound(pileTops.begin(), pileTops.end(), pairs[size_t(k)].second,
                                               [&](qint32 top, quint32 j) { return pairs[size_t(top)].second < j; });
            if (pile != pileTops.begin())
                previous[size_t(k)] = *(pile - 1);
            if (pile == pileTops.end())
                pileTops.push_back(k);
            else
                *pile = k;
        }
        std::vector<Anchor> chain;
        for (qint32 k = pileTops.empty() ? -1 : pileTops.back(); k >= 0; k = previous[size_t(k)])
            chain.push_back(pairs[size_t(k)]);
        std::reverse(chain.begin(), chain.end());
        return chain;
    }

    // A longest common subsequence, for a part small enough to tabulate.
    void matchSmall(const Task &t)
    {
        const qsizetype n = t.a1 - t.a0;
        const qsizetype m = t.b1 - t.b0;
        // lengths[i * (m + 1) + j]: the common subsequence of the part's lines from i and j on.
        std::vector<quint32> lengths(size_t((n + 1) * (m + 1)), 0);
        const auto at = [&](qsizetype i, qsizetype j) -> quint32 & { return lengths[size_t(i * (m + 1) + j)]; };
        for (qsizetype i = n - 1; i >= 0; --i) {
            for (qsizetype j = m - 1; j >= 0; --j)
                at(i, j) = same(t.a0 + i, t.b0 + j) ? at(i + 1, j + 1) + 1 : qMax(at(i + 1, j), at(i, j + 1));
        }
        qsizetype i = 0;
        qsizetype j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && same(t.a0 + i, t.b0 + j)) {
                record(DiffOp::Keep, 1);
                ++i;
                ++j;
            } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
                record(DiffOp::Remove, 1);
                ++i;
            } else {
                record(DiffOp::Add, 1);
                ++j;
            }
        }
    }

    const LineTable &m_a;
    const LineTable &m_b;
    qsizetype m_budget = 0;
    std::vector<DiffRun> m_runs;
};

// A stretch of changed lines: where it starts on each side, and how many
// lines it takes from before and gives to after.
struct Change {
    qsizetype before, removed;
    qsizetype after, added;
};

std::vector<Change> changesOf(const std::vector<DiffRun> &runs)
{
    std::vector<Change> changes;
    qsizetype i = 0;
    qsizetype j = 0;
    for (const DiffRun &run : runs) {
        if (run.op == DiffOp::Keep) {
            i += run.count;
            j += run.count;
            continue;
        }
        if (changes.empty() || changes.back().before + changes.back().removed != i
            || changes.back().after + changes.back().added != j)
            changes.push_back({i, 0, j, 0});
        if (run.op == DiffOp::Remove) {
            changes.back().removed += run.count;
            i += run.count;
        } else {
            changes.back().added += run.count;
            j += run.count;
        }
    }
    return changes;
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

// Writes hunks a piece at a time.
class HunkWriter
{
public:
    HunkWriter(const LineTable &a, const DiffSide &before, const LineTable &b, const DiffSide &after,
               const std::function<void(const QString &)> &write)
        : m_a(a)
        , m_before(before)
        , m_b(b)
        , m_after(after)
        , m_write(write)
    {}
    ~HunkWriter() { flush(); }

    void header(qsizetype beforeStart, qsizetype beforeCount, qsizetype afterStart, qsizetype afterCount)
    {
        m_text += QStringLiteral("@@ -%1 +%2 @@\n").arg(range(beforeStart, beforeCount), range(afterStart, afterCount));
    }
    void line(QChar mark, bool fromBefore, qsizetype i)
    {
        const QByteArrayView whole = fromBefore ? m_a.line(i) : m_b.line(i);
        const bool ended = whole.endsWith('\n');
        m_text += mark;
        (fromBefore ? m_before : m_after).show(ended ? whole.chopped(1) : whole, [this](const QString &piece) {
            m_text += piece;
            if (m_text.size() >= 65536)
                flush();
        });
        m_text += QLatin1Char('\n');
        if (!ended)
            m_text += QLatin1StringView("\\ No newline at end of file\n");
    }

private:
    void flush()
    {
        if (!m_text.isEmpty())
            m_write(m_text);
        m_text.clear();
    }

    const LineTable &m_a;
    const DiffSide &m_before;
    const LineTable &m_b;
    const DiffSide &m_after;
    const std::function<void(const QString &)> &m_write;
    QString m_text;
};

} // namespace

std::vector<DiffRun> diffRuns(const LineTable &before, const LineTable &after)
{
    return Differ(before, after).run();
}

void writeUnifiedDiff(const QString &fileName, const DiffSide &before, const DiffSide &after,
                      const std::function<void(const QString &)> &write)
{
    const LineTable a(before.text, LineTable::Split::Newlines);
    const LineTable b(after.text, LineTable::Split::Newlines);
    const std::vector<Change> changes = changesOf(diffRuns(a, b));
    if (changes.empty())
        return;
    write(QStringLiteral("--- %1\n+++ %1\n").arg(fileName));
    HunkWriter hunks(a, before, b, after, write);
    for (size_t first = 0; first < changes.size();) {
        // The changes whose gaps are short enough to share their context.
        size_t last = first;
        while (last + 1 < changes.size()
               && changes[last + 1].before - (changes[last].before + changes[last].removed) <= 2 * Context)
            ++last;
        const qsizetype leading = qMin(Context, changes[first].before);
        const qsizetype start = qMax<qsizetype>(0, changes[first].before - leading);
        const qsizetype shift = changes[first].before - start;
        const Change &end = changes[last];
        const qsizetype trailing = qMin(Context, a.size() - (end.before + end.removed));
        hunks.header(start, end.before + end.removed + trailing - start, changes[first].after - shift,
                     end.after + end.added + trailing - (changes[first].after - shift));
        qsizetype i = start;
        for (size_t k = first; k <= last; ++k) {
            for (; i < changes[k].before; ++i)
                hunks.line(QLatin1Char(' '), true, i);
            for (qsizetype r = 0; r < changes[k].removed; ++r)
                hunks.line(QLatin1Char('-'), true, i++);
            for (qsizetype added = 0; added < changes[k].added; ++added)
                hunks.line(QLatin1Char('+'), false, changes[k].after + added);
        }
        for (qsizetype t = 0; t < trailing; ++t)
            hunks.line(QLatin1Char(' '), true, i++);
        first = last + 1;
    }
}

void forEachReplacedLine(const LineTable &before, const LineTable &after,
                         const std::function<void(qsizetype line, std::optional<qsizetype> by)> &replaced)
{
    // Each stretch's removed lines are replaced, line for line, by its added ones.
    for (const Change &change : changesOf(diffRuns(before, after))) {
        for (qsizetype r = 0; r < change.removed; ++r)
            replaced(change.before + r + 1, r < change.added ? std::optional(change.after + r) : std::nullopt);
    }
}
