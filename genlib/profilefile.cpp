#include "profilefile.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace TextLines;

namespace {

qsizetype skipBlanks(QByteArrayView text, qsizetype from)
{
    while (from < text.size() && isBlank(text[from]))
        ++from;
    return from;
}

qsizetype find(QByteArrayView text, qsizetype from, char c)
{
    const auto *found = static_cast<const char *>(std::memchr(text.data() + from, c, size_t(text.size() - from)));
    return found ? found - text.data() : -1;
}

} // namespace

ProfileFile ProfileFile::load(const QString &path)
{
    FileContents contents = readFileBytes(path);
    ProfileFile file;
    file.m_path = path;
    file.m_status = contents.status;
    file.m_errorString = contents.errorString;
    if (contents.bytes.size() > qsizetype(std::numeric_limits<quint32>::max())) {
        file.m_status = Status::Unreadable;
        file.m_errorString = fileErrorMessage(QStringLiteral("read"), path, QStringLiteral("the file is too large"));
        return file;
    }
    file.m_source = std::move(contents.bytes);
    file.parse();
    return file;
}

ProfileFile ProfileFile::fromBytes(const QByteArray &bytes, const QString &path)
{
    ProfileFile file;
    file.m_path = path;
    file.m_status = Status::Loaded;
    file.m_source = bytes;
    file.parse();
    return file;
}

void ProfileFile::parse()
{
    m_diskBytes = m_source;
    m_bomLength = bomLength(m_source);
    m_ending = detectEnding(m_source);

    const QByteArrayView body = QByteArrayView(m_source).sliced(m_bomLength);
    m_lines.reserve(body.size() / 24 + 8);
    m_nameHashes.reserve(m_lines.capacity());
    Splitter splitter(body);
    TextLines::Line raw;
    while (splitter.next(&raw)) {
        Line line;
        line.offset = quint32(raw.text.data() - m_source.constData());
        line.length = quint32(raw.text.size());
        line.ending = raw.ending;
        m_nameHashes.push_back(classify(&line, raw.text));
        if (line.kind == Kind::Header)
            m_headers.push_back(qsizetype(m_lines.size()));
        m_lines.push_back(line);
    }
}

quint8 ProfileFile::nameHash(QByteArrayView name)
{
    if (name.isEmpty())
        return 0;
    // The length and three letters tell most names apart; | 0x20 maps both
    // cases of a letter to the same byte.
    const auto folded = [&name](qsizetype i) { return unsigned(uchar(name[i] | 0x20)); };
    return quint8(unsigned(name.size()) * 31u ^ folded(0) * 7u ^ folded(name.size() / 2) * 13u
                  ^ folded(name.size() - 1));
}

// A header's first non-blank character is "[" and its name runs to the first
// "]"; any other line holding "=" is a key line, split at its first "=".
quint8 ProfileFile::classify(Line *line, QByteArrayView text)
{
    const qsizetype first = skipBlanks(text, 0);
    if (first < text.size() && text[first] == '[') {
        const qsizetype close = find(text, first + 1, ']');
        line->kind = Kind::Header;
        line->mark = quint32(close < 0 ? text.size() : close);
        return nameHash(trimmedBlanks(text.sliced(first + 1, line->mark - first - 1)));
    }
    const qsizetype equals = find(text, first, '=');
    if (equals < 0) {
        line->kind = Kind::Other;
        return 0;
    }
    line->kind = Kind::Key;
    line->mark = quint32(equals);
    return nameHash(trimmedBlanks(text.first(equals)));
}

QByteArrayView ProfileFile::text(const Line &line) const
{
    if (line.edited)
        return m_edited[line.offset];
    return QByteArrayView(m_source.constData() + line.offset, line.length);
}

QByteArrayView ProfileFile::name(const Line &line) const
{
    const QByteArrayView lineText = text(line);
    const qsizetype begin = line.kind == Kind::Header ? skipBlanks(lineText, 0) + 1 : 0;
    return trimmedBlanks(lineText.sliced(begin, line.mark - begin));
}

qsizetype ProfileFile::valueBegin(const Line &line) const
{
    return skipBlanks(text(line), line.mark + 1);
}

ProfileFile::Block ProfileFile::findSection(QByteArrayView section) const
{
    const quint8 hash = nameHash(section);
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it) {
        if (m_nameHashes[*it] == hash && equalsIgnoringAsciiCase(name(m_lines[*it]), section)) {
            const auto next = std::next(it);
            return {*it, next == m_headers.cend() ? qsizetype(m_lines.size()) : *next};
        }
    }
    return {};
}

qsizetype ProfileFile::findKey(const Block &block, QByteArrayView key) const
{
    const quint8 hash = nameHash(key);
    const quint8 *hashes = m_nameHashes.data();
    for (qsizetype i = block.header + 1; i < block.end; ++i) {
        const auto *candidate = static_cast<const quint8 *>(std::memchr(hashes + i, hash, size_t(block.end - i)));
        if (!candidate)
            return -1;
        i = candidate - hashes;
        const Line &line = m_lines[i];
        if (line.kind == Kind::Key && equalsIgnoringAsciiCase(name(line), key))
            return i;
    }
    return -1;
}

std::optional<QByteArray> ProfileFile::value(QByteArrayView section, QByteArrayView key) const
{
    const Block block = findSection(section);
    if (block.header < 0)
        return std::nullopt;
    const qsizetype index = findKey(block, key);
    if (index < 0)
        return std::nullopt;
    return shapeOf(text(m_lines[index])).value().toByteArray();
}

ProfileFile::LineShape ProfileFile::shapeOf(QByteArrayView lineText)
{
    Line line;
    classify(&line, lineText);
    LineShape shape;
    shape.kind = line.kind;
    if (line.kind == Kind::Other)
        return shape;
    const qsizetype nameBegin = line.kind == Kind::Header ? skipBlanks(lineText, 0) + 1 : 0;
    shape.name = trimmedBlanks(lineText.sliced(nameBegin, line.mark - nameBegin));
    if (line.kind == Kind::Key)
        shape.storedValue = trimmedBlanks(lineText.sliced(line.mark + 1));
    return shape;
}

ProfileFile::Line ProfileFile::editedLine(QByteArray lineText, Ending ending)
{
    Line line;
    line.edited = true;
    line.offset = quint32(m_edited.size());
    line.length = quint32(lineText.size());
    line.ending = ending;
    classify(&line, lineText);
    m_edited.push_back(std::move(lineText));
    return line;
}

void ProfileFile::terminateLastLine()
{
    if (m_lines.empty() || m_lines.back().ending != Ending::None)
        return;
    Line &last = m_lines.back();
    last = editedLine(text(last).toByteArray(), m_ending);
}

void ProfileFile::insertLine(qsizetype index, QByteArray lineText)
{
    if (index == qsizetype(m_lines.size()))
        terminateLastLine();
    const Line line = editedLine(std::move(lineText), m_ending);
    m_lines.insert(m_lines.begin() + index, line);
    m_nameHashes.insert(m_nameHashes.begin() + index, line.kind == Kind::Other ? 0 : nameHash(name(line)));
    for (qsizetype &header : m_headers) {
        if (header >= index)
            ++header;
    }
    if (line.kind == Kind::Header)
        m_headers.insert(std::upper_bound(m_headers.begin(), m_headers.end(), index), index);
}

FileResult ProfileFile::setValue(QByteArrayView section, QByteArrayView key, QByteArrayView value)
{
    if (m_status == Status::Unreadable)
        return FileResult::failure(m_errorString);
    if (holdsLineBreakOrNul(section) || holdsLineBreakOrNul(key) || holdsLineBreakOrNul(value)) {
        return FileResult::failure(fileErrorMessage(
            QStringLiteral("save"), m_path,
            QStringLiteral("the setting \"%1\" holds a line break or a NUL character, which the file cannot store")
                .arg(QString::fromLatin1(key))));
    }

    // New lines are written "Key = value", the form the clean-up keeps.
    QByteArray newKeyLine = key.toByteArray() + " = " + value.toByteArray();

    const Block block = findSection(section);
    if (block.header < 0) {
        insertLine(qsizetype(m_lines.size()), '[' + section.toByteArray() + ']');
        insertLine(qsizetype(m_lines.size()), std::move(newKeyLine));
        return FileResult::success();
    }

    const qsizetype index = findKey(block, key);
    if (index >= 0) {
        Line &line = m_lines[index];
        const QByteArrayView oldText = text(line);
        QByteArray newText = oldText.first(valueBegin(line)).toByteArray();
        // "Key =" is "Key = " with its trailing blank trimmed by an editor; put
        // the blank back so that the line keeps the form the clean-up accepts.
        if (newText.size() == oldText.size() && newText.endsWith('=') && newText.size() >= 2
            && isBlank(newText[newText.size() - 2]) && !value.isEmpty()) {
            newText += ' ';
        }
        newText += value.toByteArray();
        // The key before the "=" stays as it was, and so does its name hash.
        if (newText != oldText)
            line = editedLine(std::move(newText), line.ending);
        return FileResult::success();
    }

    // After the block's last key line, so comments and blank lines that close
    // the block stay below the keys.
    qsizetype insertAt = block.header + 1;
    for (qsizetype i = block.end - 1; i > block.header; --i) {
        if (m_lines[i].kind == Kind::Key) {
            insertAt = i + 1;
            break;
        }
    }
    insertLine(insertAt, std::move(newKeyLine));
    return FileResult::success();
}

FileResult ProfileFile::setValues(QByteArrayView section, const QList<KeyValue> &values)
{
    for (const KeyValue &value : values) {
        if (const FileResult result = setValue(section, value.key, value.value); !result)
            return result;
    }
    return FileResult::success();
}

QByteArray ProfileFile::toBytes() const
{
    QByteArray bytes;
    bytes.reserve(m_source.size() + 64 * qsizetype(m_edited.size()));

    // Untouched lines lie back to back in the loaded text: copy them in runs.
    const char *runBegin = nullptr;
    qsizetype runLength = 0;
    const auto flushRun = [&] {
        if (runLength)
            bytes.append(runBegin, runLength);
        runLength = 0;
    };
    for (const Line &line : m_lines) {
        const QByteArrayView lineText = text(line);
        const QByteArrayView ending = endingBytes(line.ending);
        if (!line.edited) {
            if (runLength == 0)
                runBegin = lineText.data();
            runLength += lineText.size() + ending.size();
            continue;
        }
        flushRun();
        bytes.append(lineText.data(), lineText.size());
        bytes.append(ending.data(), ending.size());
    }
    flushRun();

    if (!m_saved && bytes == QByteArrayView(m_source).sliced(m_bomLength))
        return m_source;
    return bytes;
}

FileResult ProfileFile::save()
{
    if (m_status == Status::Unreadable)
        return FileResult::failure(m_errorString);

    QByteArray bytes = toBytes();
    if (bytes == m_diskBytes && (m_status == Status::Loaded || bytes.isEmpty()))
        return FileResult::success();

    const FileResult result = saveFileAtomically(m_path, bytes);
    if (result) {
        m_status = Status::Loaded;
        m_diskBytes = std::move(bytes);
        m_saved = true;
    }
    return result;
}
