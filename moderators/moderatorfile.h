#pragma once

#include "fileio.h"
#include "finding.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

// The bot's moderator file: three bracketed lists of names, one per line.
// The bot reads the first block of each list; every other line of the file
// is kept as it is by a save.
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

    enum class List { Admins, FullMods, HalfMods };

    // Why name cannot go into the file, in the user's words; empty when it can.
    static QString nameProblem(const QString &name);

    // The lists as the bot reads them from the file's bytes.
    static Lists listsIn(const QByteArray &fileBytes);
    // The file's bytes with each list that differs from the file's written
    // into its first block, or added at the end when the file lacks it; a
    // file without any list gets all three. nullopt when nothing differs,
    // or when the lists cannot be written, with the reason in problem.
    static std::optional<QByteArray> withLists(const QByteArray &fileBytes, const Lists &lists, QString *problem);
    // The file's bytes with name at the end of list, or with every line of it
    // gone from the list's first block; nullopt when that changes nothing,
    // or cannot be done (then problem says why). Only name is made text:
    // the other names stay bytes, however many there are.
    static std::optional<QByteArray> withName(const QByteArray &fileBytes, List list, const QString &name, bool add,
                                              QString *problem);
    // Calls visit(list, name) for each name the bot reads, in file order.
    static void forEachName(const QByteArray &fileBytes, const std::function<void(List, const QString &)> &visit);
    // What the bot will make of the file that it does not show: lists given
    // a second time, names it reads otherwise.
    static QList<Finding> check(const QByteArray &fileBytes);

    explicit ModeratorFile(const QString &path) : m_path(path) {}

    QString path() const { return m_path; }

    // Appends the file's names to lists and remembers the file as read. A
    // missing file adds nothing.
    [[nodiscard]] FileResult load(Lists *lists);
    // What the lists shown leave out of the file as loaded: blocks the bot
    // never reads. Empty when there are none.
    QString hiddenBlocksNote() const { return m_hiddenBlocks; }

    enum class SaveStatus { Saved, ChangedOnDisk, Failed };
    struct SaveResult {
        SaveStatus status;
        QString errorString; // when Failed; when Saved, what the save could not keep
    };

    // Writes lists into the file, keeping the old one as path + ".bak" and
    // the file's own line endings, unless it changed on disk since load():
    // then nothing is written until overwriteChanges() says so. Lists as
    // loaded leave an existing file and its backup alone. Refuses names
    // nameProblem() refuses and text the bot cannot read back, and a file
    // that could not be read at load.
    SaveResult save(const Lists &lists);
    // Whether lists differ from the file's as loaded or last saved.
    bool hasChanges(const Lists &lists) const { return m_loaded && !(lists == m_known); }
    // Lets the next save() replace the file as the last save() found it.
    void overwriteChanges() { m_expected = m_found; }

    // Under the lock: the lists as the file holds them now, changed by
    // edit, written when they changed. change, if given, says what the save
    // did; a dry run only says what it would do, holding the lock no longer
    // than it reads.
    [[nodiscard]] FileResult change(const std::function<void(Lists *)> &edit, bool dryRun = false, FileChange *change = nullptr);

    // As change(), with name added to list or removed from it.
    [[nodiscard]] FileResult changeName(List list, const QString &name, bool add, bool dryRun = false,
                                        FileChange *change = nullptr);

private:
    [[nodiscard]] FileResult changeBytes(const std::function<std::optional<QByteArray>(const QByteArray &, QString *)> &edit,
                                         bool dryRun, FileChange *change);

    QString m_path;
    bool m_loaded = false;
    FileContents m_expected; // the file as this window last knew it
    Lists m_known;           // the lists as it holds them
    FileContents m_found;    // the file as the last save found it
    QString m_hiddenBlocks;
};
