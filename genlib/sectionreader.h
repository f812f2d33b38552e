#pragma once

#include <QByteArray>
#include <QList>

// Reads list files: a bracketed header line, then one entry per line.
namespace SectionReader {

// The non-empty lines of every block of each of sections (bare names, in
// lower case) in fileBytes, in file order, in one pass. A line holding "["
// starts or ends a block: it starts one when it holds "[name]" in any letter
// case. A line whose first non-blank character is "[" is never an entry, so
// a header with a trailing blank or comment is only a header.
QList<QList<QByteArray>> entries(const QList<QByteArrayView> &sections, QByteArrayView fileBytes);

} // namespace SectionReader
