#include "profilefile.h"

#include <algorithm>
#include <cstring>

using namespace TextLines;

namespace {

qsizetype skipBlanks(QByteArrayView text, qsizetype from)
{
    while (from < text.size() && isBlank(text[from]))
        ++from;
    return from;
}

qsizetype indexOf(QByteArrayView text, qsizetype from, char c)
{
    const auto *found = static_cast<const char *>(std::memchr(text.data() + from, c, size_t(text.size() - from)));
    return found ? found - text.data() : -1;
}

} // namespace

ProfileFile ProfileFile::load(const QString &path)
{
    FileContents contents = readFileBytes(path);
    ProfileFile file = fromBytes(contents.bytes, path);
    file.m_status = contents.status;
    file.m_errorString = contents.errorString;
    return file;
}

ProfileFile ProfileFile::fromBytes(const QByteArray &bytes, const QString &path)
{
    ProfileFile file;
    file.m_path = path;
    file.m_status = Status::Loaded;
    file.m_bytes = bytes;
    file.m_diskBytes = bytes;
    file.m_bodyOffset = bomLength(bytes);
    file.m_ending = detectEnding(bytes);
    return file;
}

ProfileFile::LineShape ProfileFile::shapeOf(QByteArrayView line)
{
    LineShape shape;
    const qsizetype first = skipBlanks(line, 0);
    if (first < line.size() && line[first] == '[') {
        const qsizetype close = indexOf(line, first + 1, ']');
        shape.kind = LineShape::Kind::Header;
        shape.name = trimmedBlanks(line.sliced(first + 1, (close < 0 ? line.size() : close) - first - 1));
        return shape;
    }
    const qsizetype equals = indexOf(line, first, '=');
    if (equals < 0)
        return shape;
    shape.kind = LineShape::Kind::Key;
    shape.name = trimmedBlanks(line.first(equals));
    shape.storedValue = trimmedBlanks(line.sliced(equals + 1));
    return shape;
}

// A scan jumps from one "[" or "=" to the next with memchr instead of
// visiting every line: comments, blank lines and other sections cost next
// to nothing, however many there are.
ProfileFile::Lookup ProfileFile::find(QByteArrayView section, const QList<QByteArrayView> &keys) const
{
    if (m_remembered && equalsIgnoringAsciiCase(m_remembered->section, section)) {
        Lookup lookup = m_remembered->lookup;
        lookup.keys.clear();
        for (const QByteArrayView key : keys) {
            const qsizetype known = m_remembered->keys.indexOf(asciiLower(key));
            if (known < 0)
                break;
            lookup.keys.push_back(m_remembered->lookup.keys[size_t(known)]);
        }
        if (qsizetype(lookup.keys.size()) == keys.size())
            return lookup;
    }

    Lookup lookup = scan(section, keys);
    Remembered remembered{section.toByteArray(), {}, lookup};
    for (const QByteArrayView key : keys)
        remembered.keys.append(asciiLower(key));
    m_remembered = std::move(remembered);
    return lookup;
}

ProfileFile::Lookup ProfileFile::scan(QByteArrayView section, const QList<QByteArrayView> &keys) const
{
    Lookup lookup;
    lookup.keys.resize(size_t(keys.size()));
    qsizetype missing = keys.size();

    const QByteArrayView bytes = joined();
    const qsizetype size = bytes.size();
    // The start of the next header line at or after from, a line start; size when there is none.
    const auto nextHeader = [&](qsizetype from) {
        for (;;) {
            const qsizetype bracket = indexOf(bytes, from, '[');
            if (bracket < 0)
                return size;
            qsizetype before = bracket;
            while (before > m_bodyOffset && isBlank(bytes[before - 1]))
                --before;
            if (before == m_bodyOffset || isLineBreak(bytes[before - 1]))
                return before;
            from = lineEnd(bytes, bracket);
        }
    };

    qsizetype header = nextHeader(m_bodyOffset);
    while (header < size) {
        const qsizetype end = lineEnd(bytes, header);
        if (equalsIgnoringAsciiCase(shapeOf(bytes.sliced(header, end - header)).name, section)) {
            lookup.blockFound = true;
            lookup.insertAt = nextLineBegin(bytes, end);
            lookup.insertAfterUnterminated = end == size;
            break;
        }
        header = nextHeader(nextLineBegin(bytes, end));
    }
    if (!lookup.blockFound)
        return lookup;

    const qsizetype blockEnd = nextHeader(lookup.insertAt);
    qsizetype from = lookup.insertAt;
    while (from < blockEnd) {
        const qsizetype equals = indexOf(bytes.first(blockEnd), from, '=');
        if (equals < 0)
            break;
        const qsizetype begin = lineBegin(bytes, equals, from);
        const qsizetype end = lineEnd(bytes, equals);
        from = nextLineBegin(bytes, end);
        lookup.insertAt = from;
        lookup.insertAfterUnterminated = end == size;
        if (missing == 0)
            continue;

        const QByteArrayView name = trimmedBlanks(bytes.sliced(begin, equals - begin));
        for (qsizetype i = 0; i < keys.size(); ++i) {
            KeyLine &found = lookup.keys[size_t(i)];
            if (found.begin < 0 && equalsIgnoringAsciiCase(name, keys[i])) {
                found.begin = begin;
                found.valueBegin = skipBlanks(bytes.first(end), equals + 1);
                found.end = end;
                --missing;
            }
        }
    }
    return lookup;
}

std::optional<QByteArray> ProfileFile::value(QByteArrayView section, QByteArrayView key) const
{
    const QHash<QByteArray, QByteArray> found = values(section, {key.toByteArray()});
    if (found.isEmpty())
        return std::nullopt;
    return found.begin().value();
}

QHash<QByteArray, QByteArray> ProfileFile::values(QByteArrayView section, const QList<QByteArray> &keys) const
{
    const QList<QByteArrayView> names(keys.begin(), keys.end());
    const Lookup lookup = find(section, names);
    QHash<QByteArray, QByteArray> found;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const KeyLine &line = lookup.keys[size_t(i)];
        if (line.begin >= 0)
            found.insert(keys[i], shapeOf(QByteArrayView(joined()).sliced(line.begin, line.end - line.begin)).value().toByteArray());
    }
    return found;
}

FileResult ProfileFile::setValue(QByteArrayView section, QByteArrayView key, QByteArrayView value)
{
    return setValues(section, {{key.toByteArray(), value.toByteArray()}});
}

FileResult ProfileFile::setValues(QByteArrayView section, const QList<KeyValue> &values)
{
    if (m_status == Status::Unreadable)
        return FileResult::failure(m_errorString);
    for (const KeyValue &value : values) {
        if (holdsLineBreakOrNul(section) || holdsLineBreakOrNul(value.key) || holdsLineBreakOrNul(value.value)) {
            return FileResult::failure(saveFailure(
                m_path, QStringLiteral("the setting \"%1\" holds a line break or a NUL character, which the file cannot store")
                            .arg(QString::fromLatin1(value.key))));
        }
    }

    // Each key once, where it was first given, with the last value given.
    QList<KeyValue> writes;
    for (const KeyValue &value : values) {
        const auto same = [&value](const KeyValue &write) { return equalsIgnoringAsciiCase(write.key, value.key); };
        if (const auto found = std::find_if(writes.begin(), writes.end(), same); found != writes.end())
            found->value = value.value;
        else
            writes.append(value);
    }
    QList<QByteArrayView> keys;
    for (const KeyValue &write : writes)
        keys.append(write.key);
    const Lookup lookup = find(section, keys);
    const QByteArray &bytes = joined();

    std::vector<Edit> edits;
    const QByteArrayView ending = endingBytes(m_ending);
    QByteArray added;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const KeyLine &line = lookup.keys[size_t(i)];
        const QByteArray &value = writes[i].value;
        if (line.begin < 0) {
            // New lines are written "Key = value", the form the clean-up keeps.
            added += writes[i].key + " = " + value;
            added += ending;
            continue;
        }
        const QByteArrayView oldText = QByteArrayView(bytes).sliced(line.begin, line.end - line.begin);
        QByteArray newText = oldText.first(line.valueBegin - line.begin).toByteArray();
        // "Key =" is "Key = " with its trailing blank trimmed by an editor; put
        // the blank back so that the line keeps the form the clean-up accepts.
        if (newText.size() == oldText.size() && newText.endsWith('=') && newText.size() >= 2
            && isBlank(newText[newText.size() - 2]) && !value.isEmpty()) {
            newText += ' ';
        }
        newText += value;
        if (newText != oldText)
            edits.push_back({line.begin, line.end, std::move(newText)});
    }
    if (!added.isEmpty()) {
        const bool unterminated = lookup.blockFound ? lookup.insertAfterUnterminated
                                                    : !body().isEmpty() && !body().endsWith('\n') && !body().endsWith('\r');
        QByteArray text = unterminated ? ending.toByteArray() : QByteArray();
        if (!lookup.blockFound) {
            text += '[' + section.toByteArray() + ']';
            text += ending;
        }
        text += added;
        const qsizetype at = lookup.blockFound ? lookup.insertAt : bytes.size();
        edits.push_back({at, at, std::move(text)});
    }
    if (edits.empty())
        return FileResult::success();
    std::stable_sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.begin < b.begin; });

    // A second mark behind the first is text of the first line, and stays.
    m_pendingMark = bomLength(body()) ? m_bodyOffset : 0;
    m_pending = std::move(edits);
    m_edited = true;
    m_remembered.reset();
    return FileResult::success();
}

QList<QByteArrayView> ProfileFile::pieces() const
{
    if (m_pending.empty())
        return {m_bytes};
    QList<QByteArrayView> pieces = {QByteArrayView(m_bytes).first(m_pendingMark)};
    qsizetype copied = m_bodyOffset;
    for (const Edit &edit : m_pending) {
        pieces << QByteArrayView(m_bytes).sliced(copied, edit.begin - copied) << QByteArrayView(edit.text);
        copied = edit.end;
    }
    pieces << QByteArrayView(m_bytes).sliced(copied);
    return pieces;
}

const QByteArray &ProfileFile::joined() const
{
    if (m_pending.empty())
        return m_bytes;
    QByteArray bytes;
    const QList<QByteArrayView> parts = pieces();
    qsizetype size = 0;
    for (const QByteArrayView part : parts)
        size += part.size();
    bytes.reserve(size);
    for (const QByteArrayView part : parts)
        bytes.append(part);
    m_bytes = std::move(bytes);
    m_bodyOffset = m_pendingMark;
    m_pending.clear();
    if (!m_diskIsJoined) {
        m_diskBytes = m_bytes;
        m_diskIsJoined = true;
    }
    return m_bytes;
}

const QByteArray &ProfileFile::diskBytes() const
{
    if (!m_diskIsJoined)
        joined();
    return m_diskBytes;
}

FileResult ProfileFile::save()
{
    if (m_status == Status::Unreadable)
        return FileResult::failure(m_errorString);
    if (!m_edited && (m_status == Status::Loaded || m_bytes.isEmpty()))
        return FileResult::success();

    const FileResult result = saveFileAtomically(m_path, pieces());
    if (result) {
        m_status = Status::Loaded;
        m_edited = false;
        if (m_pending.empty())
            m_diskBytes = m_bytes;
        else
            m_diskIsJoined = false;
    }
    return result;
}
