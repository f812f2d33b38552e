#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The three lists of a moderator file as a window edits them. The names
// the file holds stay in its bytes: a list keeps runs of them and the
// names added, so that a list of millions costs little beside the file.
class ModeratorLists
{
public:
    enum class List { Admins, FullMods, HalfMods };

    // The lists as the bot reads them from fileBytes.
    explicit ModeratorLists(const QByteArray &fileBytes = {});
    ModeratorLists(ModeratorLists &&) noexcept;
    ModeratorLists &operator=(ModeratorLists &&) noexcept;
    ~ModeratorLists();

    qsizetype count(List list) const;
    QString name(List list, qsizetype row) const;
    bool contains(List list, const QString &name) const;

    // Why name cannot go into the file, in the user's words; empty when it can.
    QString nameProblem(const QString &name) const;
    // Appends name, which nameProblem() accepts, to list.
    void append(List list, const QString &name);
    void remove(List list, qsizetype row);
    // Empties the three lists.
    void clear();

    // Whether the lists differ from the file's.
    bool hasChanges() const;
    // fileBytes with each list written in where it differs from the list
    // fileBytes hold, as a save writes them; nullopt when none differs, or
    // when they cannot be written (then problem says why).
    std::optional<QByteArray> writtenInto(const QByteArray &fileBytes, QString *problem) const;

    // The later blocks of a list in the file, which the bot never reads:
    // "[ADMINS] at line 12", in file order.
    QStringList hiddenBlocks() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};
