/*
 * Reads and writes single values through ProfileFile, and collects the lines of a list file's
 * section. A call given a file path loads the file afresh, and a write saves only if the change
 * was accepted. Section reads go through sectionLines; ReadSection and readSectionLines put its
 * result in the shared SectionLines table, so each such call replaces the lines of the one before.
 */
#include "genlib.h"

#include <algorithm>

using namespace TextLines;

namespace GenLib {

std::array<QByteArray, SectionLineCount> SectionLines;

QByteArray StripNull(QByteArray &text)
{
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

static QByteArray trimmedSpaces(const QByteArray &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && text[end - 1] == ' ')
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.sliced(begin, end - begin);
}

QByteArray ReadINI(const ProfileFile &file, QByteArrayView section, QByteArrayView key,
                   const QByteArray &defaultValue)
{
    // The default goes through the same steps as a stored value. Cutting comes before trimming, so
    // 253 letters, a space and more text yield 253 bytes.
    QByteArray buffer = file.value(section, key).value_or(defaultValue);
    buffer.truncate(MaxValueLength);
    return trimmedSpaces(StripNull(buffer));
}

QByteArray ReadINI(QByteArrayView section, QByteArrayView key, const QString &file,
                   const QByteArray &defaultValue)
{
    return ReadINI(ProfileFile::load(file), section, key, defaultValue);
}

FileResult WriteINI(QByteArrayView section, QByteArrayView key, QByteArrayView value, const QString &file)
{
    ProfileFile profile = ProfileFile::load(file);
    if (const FileResult result = profile.setValue(section, key, value); !result)
        return result;
    return profile.save();
}

FileResult WriteINI(QByteArrayView section, const QList<KeyValue> &values, const QString &file)
{
    ProfileFile profile = ProfileFile::load(file);
    if (const FileResult result = profile.setValues(section, values); !result)
        return result;
    return profile.save();
}

FileResult ReadSection(QByteArrayView section, const QString &file)
{
    const FileContents contents = readFileBytes(file);
    readSectionLines(section, contents.bytes);
    if (contents.status == FileContents::Status::Unreadable)
        return FileResult::failure(contents.errorString);
    return FileResult::success();
}

void readSectionLines(QByteArrayView section, QByteArrayView fileBytes)
{
    // Clearing first keeps a shorter section from leaving lines of the last one behind. Lines past
    // the first 1000 are dropped.
    SectionLines.fill(QByteArray());
    const QList<QByteArray> lines = sectionLines(section, fileBytes);
    std::copy_n(lines.begin(), std::min<qsizetype>(lines.size(), SectionLineCount), SectionLines.begin());
}

QList<QByteArray> sectionLines(QByteArrayView section, QByteArrayView fileBytes)
{
    const QByteArray header = '[' + asciiLower(section) + ']';
    Splitter splitter(fileBytes.sliced(bomLength(fileBytes)));
    Line line;
    bool inside = false;
    QList<QByteArray> lines;
    while (splitter.next(&line)) {
        bool isHeader = false;
        if (line.text.contains('[')) {
            const QByteArray lowered = asciiLower(line.text);
            // For section foo, a line [FOO] opens the block and is not collected, while "x [foo]
            // y" opens it and is collected too. A line such as a[1] closes the block and is left
            // out.
            inside = lowered.contains(header);
            isHeader = lowered == header;
        }
        if (inside && !isHeader && !line.text.isEmpty())
            lines.append(line.text.toByteArray());
    }
    return lines;
}

} // namespace GenLib
