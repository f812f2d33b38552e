#include "moderatorfile.h"

#include "genlib.h"

namespace ModeratorFile {

bool canStore(QByteArrayView name)
{
    return !name.contains('[');
}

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

FileResult write(const QString &path, const Lists &lists)
{
    // The rewrite drops comments and other sections; keep them within reach.
    return rewriteKeepingBackup(path, path + BackupSuffix, [&lists](const QByteArray &old) {
        return layout(lists, TextLines::endingBytes(TextLines::detectEnding(old)));
    });
}

} // namespace ModeratorFile
