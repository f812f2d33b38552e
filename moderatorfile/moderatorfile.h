#pragma once

#include "fileio.h"
#include "finding.h"
#include "moderatorlists.h"

#include <QByteArray>
#include <QList>
#include <QString>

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

    using List = ModeratorLists::List;

    // Why name cannot go into the file, in the user's words; empty when it can.
    static QString nameProblem(const QString &name);

    // The file's bytes with name at the end of list, or with every line of it
    // gone from the list's first block; nullopt when that changes nothing,
    // or cannot be done (then problem says why). Only name is made text:
    // the other names stay bytes, however many there are.
    static std::optional<QByteArray> withName(const QByteArray &fileBytes, List list, const QString &name, bool add,
                                              QString *problem);
    // Calls visit(list, name) for each name as the bot reads it (without the
    // blanks around it), in file order.
    static void forEachName(const QByteArray &fileBytes, const std::function<void(List, const QString &)> &visit);
    // What the bot will make of the file that it does not show: lists given
    // a second time, names it reads otherwise.
    static QList<Finding> check(const QByteArray &fileBytes);

    explicit ModeratorFile(const QString &path) : m_path(path) {}

    QString path() const { return m_path; }

    // Reads the file into lists(); a missing file gives empty lists.
    [[nodiscard]] FileResult load();
    // The lists as loaded, and as the window changed them since.
    ModeratorLists &lists() { return m_lists; }
    // What the lists shown leave out of the file as loaded: blocks the bot
    // never reads. Empty when there are none.
    QString hiddenBlocksNote() const;

    enum class SaveStatus { Saved, ChangedOnDisk, Failed };
    struct SaveResult {
        SaveStatus status;
        QString errorString; // when Failed; when Saved, what the save could not keep
    };

    // Writes the lists into the file, keeping the old one as path + ".bak"
    // and the file's own line endings, unless it changed on disk since
    // load(): then nothing is written until overwriteChanges() says so.
    // Lists as loaded leave an existing file and its backup alone. Refuses
    // a file that could not be read at load.
    SaveResult save();
    // Whether the lists differ from the file's as loaded or last saved.
    bool hasChanges() const { return m_loaded && m_lists.hasChanges(); }
    // Lets the next save() replace the file as the last save() found it.
    void overwriteChanges() { m_expected = m_found; }

    // Under the lock: name added to list or removed from it in the file as
    // it is now, written when that changes it. change, if given, says what
    // the save did; a dry run only says what it would do, holding the lock
    // no longer than it reads.
    [[nodiscard]] FileResult changeName(List list, const QString &name, bool add, bool dryRun = false,
                                        FileChange *change = nullptr);

private:
    QString m_path;
    bool m_loaded = false;
    ModeratorLists m_lists;
    FileContents m_expected; // the file as this window last knew it
    FileContents m_found;    // the file as the last save found it
};
