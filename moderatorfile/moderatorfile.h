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
// The bot reads the first block of each list, and each name without the
// blanks around it; every other line of the file is kept as it is by a save.
class ModeratorFile
{
public:
    static constexpr QLatin1StringView FileName{"Moderators.cfg"};

    enum class List { Admins, FullMods, HalfMods };
    using Lists = std::array<QStringList, 3>;

    // What a change does to each list: names taken out, and names put in.
    struct Changes {
        Lists removed;
        Lists added;
        bool isEmpty() const;
    };

    // Why name cannot go into any file, in the user's words; empty when it can.
    static QString nameProblem(const QString &name);

    // The one writer of the file: fileBytes with every line of each removed
    // name gone from its list's first block and each added name the bot does
    // not read there already after the list's last name (in an empty list,
    // below the empty line under its header; a list the file lacks is added
    // at its end, all three in the program's layout when it has none).
    // Every other byte stays. nullopt when that changes nothing, or cannot
    // be done (then problem says why). Only the changed names are made text.
    static std::optional<QByteArray> withChanges(const QByteArray &fileBytes, const Changes &changes, QString *problem);
    // The lists as the bot reads them, in file order.
    static Lists namesIn(const QByteArray &fileBytes);
    // Calls visit(list, name) for each name as the bot reads it (without the
    // blanks around it), in file order.
    static void forEachName(const QByteArray &fileBytes, const std::function<void(List, const QString &)> &visit);
    // What the bot will make of the file that it does not show: lists given
    // a second time, names it reads otherwise.
    static QList<Finding> check(const QByteArray &fileBytes);

    explicit ModeratorFile(const QString &path) : m_path(path) {}

    QString path() const { return m_path; }

    struct Loaded {
        FileResult result;
        Lists lists;        // empty when the file is missing or cannot be read
        QString hiddenNote; // what the lists leave out: later blocks the bot never reads
    };
    // Reads the file as the bot does; a missing file gives empty lists.
    Loaded load();
    // Why name cannot go into the file as loaded; empty when it can.
    QString nameProblemHere(const QString &name) const;

    // Under the lock: changes applied to the file as it is now, written
    // when they change it, the old file kept as path + ".bak". With
    // Missing::Created, a file that is not there is made in the program's
    // layout even without a name to add. change, if given, says what the
    // save did; a dry run only says what it would do.
    enum class Missing { LeftAlone, Created };
    [[nodiscard]] FileResult save(const Changes &changes, bool dryRun = false, FileChange *change = nullptr,
                                  Missing missing = Missing::LeftAlone);

    // Under the lock: a new file in the program's layout with names in its
    // lists, where none exists; refused where one does.
    [[nodiscard]] FileResult create(const Lists &names, bool dryRun = false, FileChange *change = nullptr);

private:
    QString m_path;
    QByteArray m_form; // the first bytes of the file as loaded, which tell its encoding
};
