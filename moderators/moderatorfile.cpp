#include "moderatorfile.h"

#include "genlib.h"

#include <algorithm>

namespace ModeratorFile {

static void appendSection(QByteArrayView section, QByteArrayView fileBytes, QList<QByteArray> *names)
{
    GenLib::readSectionLines(section, fileBytes);
    for (const QByteArray &line : GenLib::SectionLines) {
        if (!line.isEmpty())
            names->append(line);
    }
}

void readLists(QByteArrayView fileBytes, Lists *lists)
{
    appendSection("admins", fileBytes, &lists->admins);
    appendSection("full_mods", fileBytes, &lists->fullMods);
    appendSection("half_mods", fileBytes, &lists->halfMods);
}

FileResult read(const QString &path, Lists *lists)
{
    const FileContents contents = readFileBytes(path);
    if (contents.status == FileContents::Status::Unreadable)
        return FileResult::failure(contents.errorString);
    readLists(contents.bytes, lists);
    return FileResult::success();
}

QByteArray layout(const Lists &lists, QByteArrayView lineEnding)
{
    const QByteArray ending = lineEnding.toByteArray();
    const auto joined = [&ending](const QList<QByteArray> &names) {
        QByteArray text;
        for (const QByteArray &name : names)
            text += name + ending;
        return text;
    };
    const auto line = [&ending](QByteArrayView text) { return text.toByteArray() + ending; };

    return line("[ADMINS]") + line("") + line(joined(lists.admins)) + line("")
        + line("[FULL_MODS]") + line("") + line(joined(lists.fullMods)) + line("")
        + line("[HALF_MODS]") + line("") + line(joined(lists.halfMods));
}

static bool holdsLineBreakOrNul(const QList<QByteArray> &names)
{
    return std::any_of(names.begin(), names.end(),
                       [](const QByteArray &name) { return TextLines::holdsLineBreakOrNul(name); });
}

FileResult write(const QString &path, const Lists &lists)
{
    if (holdsLineBreakOrNul(lists.admins) || holdsLineBreakOrNul(lists.fullMods) || holdsLineBreakOrNul(lists.halfMods)) {
        return FileResult::failure(fileErrorMessage(QStringLiteral("save"), path,
                                                    QStringLiteral("a name holds a line break or a NUL character")));
    }

    // The rewrite drops comments and other sections; keep them within reach.
    return rewriteKeepingBackup(path, path + BackupSuffix, [&lists](const QByteArray &old) {
        return layout(lists, TextLines::endingBytes(TextLines::detectEnding(old)));
    });
}

} // namespace ModeratorFile
