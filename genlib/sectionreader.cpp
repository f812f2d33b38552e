#include "sectionreader.h"

#include "textlines.h"

using namespace TextLines;

namespace SectionReader {

QList<QList<QByteArray>> entries(const QList<QByteArrayView> &sections, QByteArrayView fileBytes)
{
    QList<QByteArray> headers;
    for (const QByteArrayView section : sections)
        headers.append('[' + section.toByteArray() + ']');
    QList<QList<QByteArray>> found(sections.size());
    QList<bool> inside(sections.size(), false);

    Splitter splitter(fileBytes.sliced(bomLength(fileBytes)), Splitter::EmptyLines::Skip);
    Line line;
    while (splitter.next(&line)) {
        if (line.text.contains('[')) {
            const QByteArray lowered = asciiLower(line.text);
            for (qsizetype i = 0; i < headers.size(); ++i)
                inside[i] = lowered.contains(headers[i]);
            if (trimmedBlanks(line.text).startsWith('['))
                continue;
        }
        for (qsizetype i = 0; i < headers.size(); ++i) {
            if (inside[i])
                found[i].append(line.text.toByteArray());
        }
    }
    return found;
}

} // namespace SectionReader
