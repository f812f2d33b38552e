#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The lines of a text, found by where each starts: 4 bytes a line, so
// that a diff of a file of any size costs little more than its text.
class LineTable
{
public:
    enum class Split {
        Newlines,     // at "\n" alone, as diff and patch split; a line compares with its end
        AsTheBotReads // at CR, LF and CR LF; a line compares without its end
    };
    LineTable(QByteArrayView text, Split split);

    qsizetype size() const { return qsizetype(m_starts.size()) - 1; }
    // Line i with its line end.
    QByteArrayView line(qsizetype i) const
    {
        return m_text.sliced(m_starts[size_t(i)], m_starts[size_t(i) + 1] - m_starts[size_t(i)]);
    }
    // What line i compares by.
    QByteArrayView key(qsizetype i) const;

private:
    QByteArrayView m_text;
    Split m_split;
    std::vector<quint32> m_starts; // and the text's end
};

// How before's lines become after's: runs of lines kept, removed (from
// before) and added (from after), in file order. Lines that occur once on
// each side anchor the match, as in a patience diff; what lies between
// anchors is matched by a longest common subsequence where it is small,
// and replaced as a whole where it is not. Time and memory stay linear in
// the lines but for a log factor.
enum class DiffOp : quint8 { Keep, Remove, Add };
struct DiffRun {
    DiffOp op;
    quint32 count;
};
std::vector<DiffRun> diffRuns(const LineTable &before, const LineTable &after);

// One side of a diff: a file's text, and how each of its lines is printed
// (a password masked, say): given a line without its "\n", show hands its
// text to write, in pieces, so that a line of any length is never held
// whole as text.
struct DiffSide {
    QByteArrayView text;
    std::function<void(QByteArrayView line, const std::function<void(const QString &)> &write)> show;
};

// Writes a unified diff of before and after through write, as "diff -u"
// writes it: hunks with three lines of context, apart where more than six
// lines lie between changes, a line's CR kept, a last line without "\n"
// marked "\ No newline at end of file". Nothing when they are the same.
void writeUnifiedDiff(const QString &fileName, const DiffSide &before, const DiffSide &after,
                      const std::function<void(const QString &)> &write);

// Calls replaced(line, by) for each line of before (from 1) that after
// replaces, as the bot reads lines, in file order: by is the line that
// takes its place, or empty where it goes. Lines only after has are left
// out.
void forEachReplacedLine(const LineTable &before, const LineTable &after,
                         const std::function<void(qsizetype line, std::optional<qsizetype> by)> &replaced);
