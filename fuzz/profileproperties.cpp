#include "profileproperties.h"

#include "profilefile.h"

#include <vector>

using namespace TextLines;

namespace {

struct Case {
    QByteArray section;
    QByteArray key;
    QByteArray value;
    QByteArray file;
};

// Input layout: section choice, key choice, value length, value, file text.
Case decode(const QByteArray &input)
{
    static const char *const sections[] = {"Config", "CONFIG", "Other", "two words"};
    static const char *const keys[] = {"IrcServer", "botname", "Key With Space", "x"};
    Case c;
    const auto byte = [&input](qsizetype i) { return i < input.size() ? uchar(input[i]) : uchar(0); };
    c.section = sections[byte(0) % 4];
    c.key = keys[byte(1) % 4];
    const qsizetype valueLength = qMin<qsizetype>(byte(2) * 2, qMax<qsizetype>(0, input.size() - 3));
    c.value = input.mid(3, valueLength);
    c.file = input.mid(3 + valueLength);
    return c;
}

std::vector<Line> lines(const QByteArray &bytes)
{
    std::vector<Line> result;
    Splitter splitter(QByteArrayView(bytes).sliced(bomLength(bytes)));
    Line line;
    while (splitter.next(&line))
        result.push_back(line);
    return result;
}

bool sameLine(const Line &a, const Line &b, bool endingMayBeAdded)
{
    return a.text == b.text && (a.ending == b.ending || (endingMayBeAdded && a.ending == Ending::None));
}

QByteArray expectedRead(const QByteArray &value)
{
    const QByteArrayView trimmed = trimmedBlanks(value);
    return trimmed.first(qMin(trimmed.size(), ProfileFile::MaxValueLength)).toByteArray();
}

} // namespace

QString checkProfileProperties(const QByteArray &input)
{
    const Case c = decode(input);
    ProfileFile file = ProfileFile::fromBytes(c.file);
    [[maybe_unused]] const QByteArray anyRead = file.value(c.value, c.key);

    const FileResult result = file.setValue(c.section, c.key, c.value);
    const QByteArray after = file.toBytes();
    const bool unsafe = c.value.contains('\r') || c.value.contains('\n') || c.value.contains('\0');
    if (unsafe) {
        if (result.ok || after != c.file)
            return QStringLiteral("an unsafe value was not refused, or changed the file");
        return {};
    }
    if (!result.ok)
        return QStringLiteral("a safe write was refused: ") + result.errorString;

    const QByteArray readBack = ProfileFile::fromBytes(after).value(c.section, c.key);
    if (readBack != expectedRead(c.value))
        return QStringLiteral("read back \"%1\" instead of the written value").arg(QString::fromLatin1(readBack));

    if (bomLength(c.file) != bomLength(after))
        return QStringLiteral("the byte-order mark changed");

    const std::vector<Line> before = lines(c.file);
    const std::vector<Line> now = lines(after);
    size_t prefix = 0;
    while (prefix < before.size() && prefix < now.size()
           && sameLine(before[prefix], now[prefix], prefix + 1 == before.size())) {
        ++prefix;
    }
    size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < now.size() - prefix
           && sameLine(before[before.size() - 1 - suffix], now[now.size() - 1 - suffix], suffix == 0)) {
        ++suffix;
    }
    const size_t removed = before.size() - prefix - suffix;
    const size_t added = now.size() - prefix - suffix;
    if (removed > 1 || added > 2)
        return QStringLiteral("lines the write did not touch changed (%1 lines replaced by %2)").arg(removed).arg(added);
    return {};
}
