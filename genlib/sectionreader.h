#pragma once

#include "textlines.h"

#include <QByteArray>
#include <QList>

// Reads list files as the bot's profile reader does: a header line whose
// first non-blank character is "[", then one entry per line up to the next
// such line. The bot reads the first block of each section only.
namespace SectionReader {

// One block of a section, by where it stands in the bytes it was read from.
struct Block {
    int headerLine = 0;      // from 1
    qsizetype bodyBegin = 0; // the line after the header
    qsizetype bodyEnd = 0;   // the next header, or the end
};

// The blocks of each of sections (bare names, any letter case) in bytes, in
// file order, found in one pass.
QList<QList<Block>> blocks(const QList<QByteArrayView> &sections, QByteArrayView bytes);

// Whether a line of a block is an entry the bot reads: not blank, and no
// comment (";").
bool isEntry(QByteArrayView line);

// Calls visit(line, lineNumber) for each line of block's body in bytes,
// empty lines included.
template<typename Visit>
void forEachLine(QByteArrayView bytes, const Block &block, Visit visit)
{
    TextLines::Splitter splitter(bytes.sliced(block.bodyBegin, block.bodyEnd - block.bodyBegin));
    TextLines::Line line;
    while (splitter.next(&line))
        visit(line, block.headerLine + int(splitter.lineNumber()));
}

} // namespace SectionReader
