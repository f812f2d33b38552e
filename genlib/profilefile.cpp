#include "profilefile.h"

#include <algorithm>

using namespace TextLines;

LineShape LineShape::of(QByteArrayView line)
{
    LineShape shape;
    qsizetype start = 0;
    while (start < line.size() && isBlank(line[start]))
        ++start;
    if (start < line.size() && line[start] == '[') {
        const qsizetype close = line.indexOf(']', start + 1);
        shape.kind = Kind::Header;
        shape.name = trimmedBlanks(line.sliced(start + 1, (close < 0 ? line.size() : close) - start - 1));
        return shape;
    }
    const qsizetype equals = line.indexOf('=', start);
    if (equals < 0)
        return shape;
    shape.kind = Kind::Key;
    shape.name = trimmedBlanks(line.first(equals));
    shape.valueBegin = equals + 1;
    while (shape.valueBegin < line.size() && isBlank(line[shape.valueBegin]))
        ++shape.valueBegin;
    shape.storedValue = trimmedBlanks(line.sliced(shape.valueBegin));
    return shape;
}

bool LineShape::isSetting() const
{
    return kind == Kind::Key && !name.isEmpty() && name.front() != '#' && name.front() != ';';
}

namespace {

// The name of the section a scan looks for, apart from the text it scans.
struct SectionName {
    QByteArrayView name;
};

// Where new key lines go: after the block's last key line, or its header.
struct Block {
    bool found = false;
    qsizetype insertAt = 0;
    bool insertAtUnterminatedLine = false;
};

// Whether line is a header, by its first non-blank byte; first is set to
// where that byte is (the line's size when it is blank).
bool isHeaderLine(QByteArrayView line, qsizetype *first)
{
    qsizetype start = 0;
    while (start < line.size() && isBlank(line[start]))
        ++start;
    *first = start;
    return start < line.size() && line[start] == '[';
}

// The position of name among keys, compared as the bot's reader compares
// names; -1 when it is none of them. A file edit asks for a few keys.
qsizetype indexOfKey(const QList<QByteArrayView> &keys, QByteArrayView name)
{
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (equalsIgnoringAsciiCase(keys[i], name))
            return i;
    }
    return -1;
}

// Calls visit(line, shape, offset) for each key line of the first block of
// section in body, in file order; a visit that returns false ends the scan,
// and so does the block's end. Returns where new key lines would go, which
// is known only when the scan reached the block's end.
template<typename Visit>
Block scanFirstBlock(QByteArrayView body, SectionName section, Visit visit)
{
    Block block;
    Splitter splitter(body, Splitter::EmptyLines::Skip);
    Line line;
    while (splitter.next(&line)) {
        qsizetype first = 0;
        const bool header = isHeaderLine(line.text, &first);
        if (!block.found && !header)
            continue;
        const LineShape shape = LineShape::of(line.text);
        if (header) {
            if (block.found)
                break;
            block.found = equalsIgnoringAsciiCase(shape.name, section.name);
        } else if (shape.kind != LineShape::Kind::Key) {
            continue;
        }
        if (!block.found)
            continue;
        block.insertAt = splitter.position();
        block.insertAtUnterminatedLine = line.ending == Ending::None;
        if (!header && !visit(line, shape, line.text.data() - body.data()))
            break;
    }
    return block;
}

} // namespace

std::vector<int> ProfileFile::bareKeyLines(QByteArrayView section, const QList<QByteArrayView> &keys) const
{
    std::vector<int> lines(size_t(keys.size()));
    std::vector<bool> set(size_t(keys.size()));
    bool found = false;
    Splitter splitter(body(), Splitter::EmptyLines::Skip);
    Line line;
    while (splitter.next(&line)) {
        const LineShape shape = LineShape::of(line.text);
        if (shape.kind == LineShape::Kind::Header) {
            if (found)
                break;
            found = equalsIgnoringAsciiCase(shape.name, section);
            continue;
        }
        if (!found)
            continue;
        const QByteArrayView name = shape.keyName(line.text);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (set[size_t(i)] || !equalsIgnoringAsciiCase(name, keys[i]))
                continue;
            set[size_t(i)] = true;
            if (shape.kind != LineShape::Kind::Key)
                lines[size_t(i)] = int(splitter.lineNumber());
        }
    }
    return lines;
}

std::vector<std::optional<QByteArrayView>> ProfileFile::values(QByteArrayView section, const QList<QByteArrayView> &keys) const &
{
    std::vector<std::optional<QByteArrayView>> found(size_t(keys.size()));
    qsizetype missing = keys.size();
    scanFirstBlock(body(), SectionName{section}, [&](const Line &, const LineShape &shape, qsizetype) {
        const qsizetype i = indexOfKey(keys, shape.name);
        if (i >= 0 && !found[size_t(i)]) {
            found[size_t(i)] = shape.value();
            --missing;
            // A key asked twice reads the same value in each place.
            for (qsizetype j = i + 1; j < keys.size(); ++j) {
                if (!found[size_t(j)] && equalsIgnoringAsciiCase(keys[j], keys[i])) {
                    found[size_t(j)] = shape.value();
                    --missing;
                }
            }
        }
        return missing > 0;
    });
    return found;
}

namespace {

// The bytes of body from begin to end, replaced by text.
struct Piece {
    qsizetype begin;
    qsizetype end;
    QByteArray text;
};

// The new text after a key line's separator, or nullopt when it stays.
std::optional<QByteArray> newValue(const Line &line, const LineShape &shape, QByteArrayView value)
{
    const QByteArrayView oldValue = line.text.sliced(shape.valueBegin);
    QByteArray text;
    // "Key =" is "Key = " with its trailing blank trimmed by an editor; the
    // blank comes back, so that the line keeps the clean form.
    const QByteArrayView separator = line.text.first(shape.valueBegin);
    if (oldValue.isEmpty() && !value.isEmpty() && separator.endsWith('=') && separator.size() >= 2
        && isBlank(separator[separator.size() - 2])) {
        text += ' ';
    }
    text += value;
    return text == oldValue ? std::nullopt : std::optional(text);
}

// body with the pieces in place of what they replace, joined once.
QByteArray joined(QByteArrayView body, const std::vector<Piece> &pieces)
{
    QByteArray result;
    qsizetype size = body.size();
    for (const Piece &piece : pieces)
        size += piece.text.size() - (piece.end - piece.begin);
    result.reserve(size);
    qsizetype copied = 0;
    for (const Piece &piece : pieces) {
        result += body.sliced(copied, piece.begin - copied);
        result += piece.text;
        copied = piece.end;
    }
    result += body.sliced(copied);
    return result;
}

} // namespace

std::optional<QByteArray> ProfileFile::edited(QByteArrayView section, const QList<Edit> &edits) const
{
    const QByteArrayView body = this->body();
    std::vector<Piece> pieces;
    std::vector<bool> done(size_t(edits.size()));
    QList<QByteArrayView> keys;
    for (const Edit &edit : edits)
        keys.append(edit.key);
    // Removals take every line of their key in the block; the other edits
    // end the scan once each has found its line.
    const bool removes = std::any_of(edits.begin(), edits.end(), [](const Edit &edit) { return edit.remove; });
    qsizetype pending = std::count_if(edits.begin(), edits.end(), [](const Edit &edit) { return !edit.remove; });

    const Block block
        = scanFirstBlock(body, SectionName{section}, [&](const Line &line, const LineShape &shape, qsizetype offset) {
              // Each key is given once.
              const qsizetype i = indexOfKey(keys, shape.name);
              if (i < 0 || done[size_t(i)])
                  return true;
              if (edits[i].remove) {
                  pieces.push_back({offset, offset + line.text.size() + endingBytes(line.ending).size(), {}});
                  return true;
              }
              done[size_t(i)] = true;
              --pending;
              if (!edits[i].onlyWhenMissing) {
                  if (std::optional<QByteArray> text = newValue(line, shape, edits[i].value))
                      pieces.push_back({offset + shape.valueBegin, offset + line.text.size(), std::move(*text)});
              }
              return removes || pending > 0;
          });

    const QByteArrayView ending = endingBytes(detectEnding(body));
    QByteArray added;
    for (qsizetype i = 0; i < edits.size(); ++i) {
        if (!done[size_t(i)] && !edits[i].remove)
            added.append(edits[i].key).append(" = ").append(edits[i].value).append(ending);
    }
    // Something to add means the scan went to the block's end.
    if (!added.isEmpty()) {
        const qsizetype at = block.found ? block.insertAt : body.size();
        const bool unterminated
            = block.found ? block.insertAtUnterminatedLine : !body.isEmpty() && !body.endsWith('\n') && !body.endsWith('\r');
        QByteArray text = unterminated ? ending.toByteArray() : QByteArray();
        if (!block.found)
            text.append('[').append(section).append(']').append(ending);
        pieces.push_back({at, at, text + added});
    }
    if (pieces.empty())
        return std::nullopt;
    return keepingTextOutOfTheMark(joined(body, pieces));
}
