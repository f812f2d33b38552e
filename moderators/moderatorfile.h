#pragma once

#include "fileio.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The bot's moderator file: three bracketed lists of names, one per line.
namespace ModeratorFile {

inline constexpr QLatin1StringView FileName("Moderators.cfg");
inline constexpr QLatin1StringView BackupSuffix(".bak");

struct Lists {
    QList<QByteArray> admins;
    QList<QByteArray> fullMods;
    QList<QByteArray> halfMods;
};

// Appends the names of the file's "admins", "full_mods" and "half_mods"
// sections to lists. A missing file adds nothing.
[[nodiscard]] FileResult read(const QString &path, Lists *lists);
// The same over the bytes of a file read before.
void readLists(QByteArrayView fileBytes, Lists *lists);

// The file as written: each list under its header, framed by empty lines.
QByteArray layout(const Lists &lists, QByteArrayView ending);

// Replaces the file with lists, keeping the old one as path + ".bak" and the
// file's own line endings. Refuses names holding a line break or a NUL, which
// would add lines of their own to the file.
[[nodiscard]] FileResult write(const QString &path, const Lists &lists);

} // namespace ModeratorFile
