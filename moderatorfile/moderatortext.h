#pragma once

#include "sectionreader.h"
#include "workingtext.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

// The moderator file's text as the bot reads it, for the file and for the
// lists a window edits.
namespace ModeratorText {

inline constexpr std::array<QByteArrayView, 3> Sections = {"ADMINS", "FULL_MODS", "HALF_MODS"};

// Whether the text before position at ends a line (or is empty).
bool lineEndsAt(QByteArrayView text, qsizetype at);

// A file's text and the blocks of its lists.
class Text
{
public:
    explicit Text(const QByteArray &fileBytes);
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;

    bool holdsAnyList() const;
    // The first block of list i; null when the file lacks the list.
    const SectionReader::Block *firstBlock(size_t i) const;
    // Why name cannot be written into this file; empty when it can.
    QString nameProblem(const QString &name) const;

    const WorkingText working;
    const QByteArrayView body; // the working text without its mark
    const QList<QList<SectionReader::Block>> blocks;
};

// The names of the first block of a list, found by their number: the
// place of every 64th name is kept, not that of each.
class BlockNames
{
public:
    BlockNames() = default;
    BlockNames(const Text &text, size_t list);

    qsizetype count() const { return m_count; }

    class Cursor
    {
    public:
        // The next name, as the file holds it; there must be one.
        QByteArrayView next();

    private:
        friend class BlockNames;
        explicit Cursor(QByteArrayView rest) : m_splitter(rest) {}
        TextLines::Splitter m_splitter;
    };
    // A cursor whose next() gives name number first, from 0.
    Cursor from(qsizetype first) const;

private:
    static constexpr qsizetype Stride = 64;
    QByteArrayView m_body; // the block's lines
    qsizetype m_count = 0;
    std::vector<quint32> m_marks; // where names 0, Stride, 2 Stride... start in m_body
};

// Calls append with each name a list is to hold, as the file stores it.
using NameSource = std::function<void(const std::function<void(QByteArrayView)> &append)>;

// The file's bytes with each list that has a source written into its first
// block, or added at the end when the file lacks it; a file without any
// list gets all three. nullopt when no list has a source and the file
// holds lists.
std::optional<QByteArray> withLists(const Text &text, const std::array<NameSource, 3> &sources);

} // namespace ModeratorText
