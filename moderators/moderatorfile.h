#pragma once

#include "fileio.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// The bot's moderator file: three bracketed lists of names, one per line.
class ModeratorFile
{
public:
    static constexpr QLatin1StringView FileName{"Moderators.cfg"};
    static constexpr QLatin1StringView BackupSuffix{".bak"};

    struct Lists {
        QStringList admins;
        QStringList fullMods;
        QStringList halfMods;

        bool operator==(const Lists &other) const
        {
            return admins == other.admins && fullMods == other.fullMods && halfMods == other.halfMods;
        }
    };
    // The same lists as the file's bytes hold them.
    using EncodedLists = std::array<QList<QByteArray>, 3>;

    // Why name cannot go into the file, in the user's words; empty when it can.
    static QString nameProblem(const QString &name);

    // The names of the file's "admins", "full_mods" and "half_mods" sections.
    static EncodedLists readLists(QByteArrayView fileBytes);
    // The file as written: each list under its header, framed by empty lines.
    static QByteArray layout(const EncodedLists &lists, QByteArrayView ending);

    explicit ModeratorFile(const QString &path) : m_path(path) {}

    QString path() const { return m_path; }

    // Appends the file's names to lists and remembers the file as read. A
    // missing file adds nothing.
    [[nodiscard]] FileResult load(Lists *lists);

    enum class SaveStatus { Saved, ChangedOnDisk, Failed };
    struct SaveResult {
        SaveStatus status;
        QString errorString;   // when Failed; when Saved, what the save could not keep
    };

    // Replaces the file with lists, keeping the old one as path + ".bak" and
    // the file's own line endings, unless it changed on disk since load():
    // then nothing is written until overwriteChanges() says so. Lists as
    // loaded leave an existing file and its backup alone. Refuses names
    // nameProblem() refuses and text the file's encoding cannot hold, and a
    // file that could not be read at load.
    SaveResult save(const Lists &lists);
    // Lets the next save() replace the file as the last save() found it.
    void overwriteChanges() { m_expected = m_found; }

private:
    QString m_path;
    bool m_loaded = false;
    FileContents m_expected;   // the file as this window last knew it
    Lists m_known;             // the lists as it holds them
    FileContents m_found;      // the file as the last save found it
};
