#include "moderatorfile.h"

#include "genlib.h"

#include <algorithm>

namespace ModeratorFile {

static FileResult readSection(QByteArrayView section, const QString &path, QList<QByteArray> *names)
{
    if (const FileResult result = GenLib::ReadSection(section, path); !result)
        return result;
    for (const QByteArray &line : GenLib::SectionLines) {
        if (!line.isEmpty())
            names->append(line);
    }
    return FileResult::success();
}

FileResult read(const QString &path, Lists *lists)
{
    FileResult result = readSection("admins", path, &lists->admins);
    if (result)
        result = readSection("full_mods", path, &lists->fullMods);
    if (result)
        result = readSection("half_mods", path, &lists->halfMods);
    return result;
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
    return std::any_of(names.begin(), names.end(), [](const QByteArray &name) {
        return name.contains('\r') || name.contains('\n') || name.contains('\0');
    });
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
