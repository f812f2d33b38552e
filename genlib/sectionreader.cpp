/*
 * Finds where the wanted sections stand in a list file: one pass over its lines opens a block at a
 * header whose name matches and closes it at the next header, whatever that one is called.
 */
#include "sectionreader.h"

#include "profilefile.h"

using namespace TextLines;

namespace SectionReader {

QList<QList<Block>> blocks(const QList<QByteArrayView> &sections, QByteArrayView bytes)
{
    QList<QList<Block>> found(sections.size());
    Block *open = nullptr;
    Splitter splitter(bytes, Splitter::EmptyLines::Skip);
    Line line;
    while (splitter.next(&line)) {
        if (!trimmedBlanks(line.text).startsWith('['))
            continue;
        const qsizetype lineBegin = line.text.data() - bytes.data();
        if (open)
            open->bodyEnd = lineBegin;
        // Dropped before the append below, which may move the blocks it points into.
        open = nullptr;
        const QByteArrayView name = LineShape::of(line.text).name;
        for (qsizetype i = 0; i < sections.size(); ++i) {
            if (!equalsIgnoringAsciiCase(name, sections[i]))
                continue;
            // The block runs to the end of bytes unless a later header moves bodyEnd back.
            found[i].append({int(splitter.lineNumber()), splitter.position(), bytes.size()});
            open = &found[i].last();
            break;
        }
    }
    return found;
}

bool isEntry(QByteArrayView line)
{
    const QByteArrayView trimmed = trimmedBlanks(line);
    return !trimmed.isEmpty() && !trimmed.startsWith(';');
}

} // namespace SectionReader
