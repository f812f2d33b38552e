#include "botsettingsfile.h"

#include "profilefile.h"
#include "workingtext.h"

using namespace TextLines;

// The clean form and the clean-up.

bool BotSettingsFile::isCleanText(QByteArrayView bytes)
{
    // Only a line with a "#" can be unclean: the others are passed over at
    // the speed of a byte search.
    for (qsizetype hash = bytes.indexOf('#'); hash >= 0;) {
        qsizetype start = hash;
        while (start > 0 && bytes[start - 1] != '\n' && bytes[start - 1] != '\r')
            --start;
        const qsizetype end = lineBreakFrom(bytes, hash);
        if (!isCleanLine(bytes.sliced(start, end - start)))
            return false;
        hash = bytes.indexOf('#', end);
    }
    return true;
}

QByteArray BotSettingsFile::cleanedText(QByteArrayView bytes)
{
    // The mark is dropped: the bot's profile reader would not see the first
    // header behind it. A second mark behind it is text of the first line,
    // which keeps the first one in front of it, as when a value is changed.
    const QByteArrayView body = bytes.sliced(bomLength(bytes));
    const QByteArrayView ending = endingBytes(detectEnding(body));
    QByteArray cleaned;
    cleaned.reserve(body.size());
    bool seenHeader = false;
    bool hasConfig = false;
    bool looseSettings = false;

    Splitter splitter(body, Splitter::EmptyLines::Skip);
    Line line;
    while (splitter.next(&line)) {
        const LineShape shape = LineShape::of(line.text);
        const bool header = shape.kind == LineShape::Kind::Header;
        if (!header && !shape.isSetting())
            continue;
        if (header) {
            seenHeader = true;
            hasConfig = hasConfig || equalsIgnoringAsciiCase(shape.name, Section);
        } else {
            looseSettings = looseSettings || !seenHeader;
        }
        // A header's name cannot lose a "#" of its own: it keeps its line.
        if (isCleanLine(line.text) || (header && shape.name.contains('#')))
            cleaned += line.text;
        else if (header)
            cleaned.append('[').append(shape.name).append(']');
        else
            cleaned.append(shape.name).append(" = ").append(shape.storedValue);
        cleaned += ending;
    }
    if (looseSettings && !hasConfig)
        cleaned.prepend("[Config]" + ending.toByteArray());
    return keepingTextOutOfTheMark(std::move(cleaned));
}

FileResult BotSettingsFile::cleanUp(bool dryRun, FileChange *change)
{
    // The clean-up drops lines for good; the backup lets the user get them back.
    const auto cleaned = [](const FileContents &before, QString *problem) -> std::optional<QByteArray> {
        if (before.status == FileContents::Status::Missing)
            return std::nullopt;
        const WorkingText working(before.bytes);
        if (!working.problem().isEmpty()) {
            *problem = working.problem();
            return std::nullopt;
        }
        if (isCleanText(working.bytes()))
            return std::nullopt;
        std::optional<QByteArray> after = working.stored(cleanedText(working.bytes()));
        if (after == before.bytes)
            return std::nullopt;
        return after;
    };
    return changeAndLoad(cleaned, {Backup::Kept, dryRun}, change);
}
