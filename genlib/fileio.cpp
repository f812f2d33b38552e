/*
 * Builds the sentences a user reads about failed reads and saves, and works out from the names and
 * contents of leftover copies what an interrupted save did to a file. The wording helpers touch no
 * disk, except that saveFailure() asks whether the file exists. The check for leftovers runs from
 * interruptedSaveNotice() through underLock() to FileIo::leftoverNotice(), and it rebuilds names
 * with the same copyName() the savers use, so both sides agree on them. With GV_FAULT_SEAM, one
 * shared record at the end tells the savers, through fails(), which steps are to fail or end the
 * process.
 */
#include "fileio.h"
#include "fileio_p.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

QString readFailure(const QString &path, const QString &reason)
{
    // The full stop is added here, so reason comes without one. Both values go into one arg()
    // call, which keeps a "%2" inside a path from being taken for a placeholder.
    return QStringLiteral("Could not read %1: %2.").arg(QDir::toNativeSeparators(path), reason);
}

QString saveFailure(const QString &path, const QString &reason)
{
    // Decided by what is on disk when the message is built, so call this only while the file is
    // still as it was before the save. exists() follows links: a dangling link counts as "was not
    // created".
    const QString outcome = QFileInfo::exists(path) ? QStringLiteral("was not changed") : QStringLiteral("was not created");
    return QStringLiteral("%1 %2: %3").arg(QDir::toNativeSeparators(path), outcome, reason);
}

namespace FileIo {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

FileResult failed(const QString &path, const QString &reason)
{
    return FileResult::failure(saveFailure(path, reason));
}

FileContents unreadable(const QString &path, const QString &reason)
{
    return {FileContents::Status::Unreadable, {}, readFailure(path, reason)};
}

QString tooLarge()
{
    // The shift turns bytes into MiB: 64 * 1024 * 1024 >> 20 is 64.
    return QStringLiteral("it is larger than %1 MiB, far more than the bot's files hold").arg(MaxFileSize >> 20);
}

// For "a.ini", Old and "x1Y2z3" this gives "a.ini.old-x1Y2z3". An empty suffix gives the prefix
// "a.ini.old-" to match names against, and "*" a pattern to list them by.
QString copyName(const QString &path, CopyKind kind, const QString &suffix)
{
    // Indexed by the value of CopyKind, so the order must stay Working, Old, New.
    static constexpr const char *Kinds[] = {"tmp", "old", "new"};
    return QStringLiteral("%1.%2-%3").arg(path, QLatin1StringView(Kinds[int(kind)]), suffix);
}

QString notAFile(const QString &kind)
{
    return QStringLiteral("it is %1, not a file of settings").arg(kind);
}

QString backupNotWritten(const QString &backupPath, const QString &reason)
{
    return QStringLiteral("its backup %1 could not be written: %2").arg(QFileInfo(backupPath).fileName(), reason);
}

QString oldTextElsewhere(const QString &path, const QString &copy, const QString &backupPath, const QString &reason)
{
    return QStringLiteral("%1 was saved, but its old text is in %2, not in %3: %4")
        .arg(native(path), native(copy), QFileInfo(backupPath).fileName(), reason);
}

QString diskFull()
{
    return QStringLiteral("the disk is full");
}

QString noNewFiles(const QString &folder)
{
    return QStringLiteral("the folder %1 does not allow new files, which a safe save needs: give yourself write access "
                          "to it, or run the program as its owner")
        .arg(native(folder));
}

QString notRemoved(const QString &path, const QStringList &copies, const QString &reason)
{
    QStringList names;
    for (const QString &copy : copies)
        names.append(native(copy));
    return QStringLiteral("%1 was saved, but %2 could not be removed (%3); delete it.")
        .arg(native(path), names.join(QStringLiteral(" and ")), reason);
}

} // namespace FileIo

// Lists by name only and opens nothing. The result keeps the folder part of path as it was given.
QStringList interruptedSaveFiles(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    QStringList found;
    using FileIo::CopyKind;
    const QString any = QStringLiteral("*");
    // Hidden is needed because the copies of a file whose name starts with a dot start with one
    // too.
    const QStringList leftovers
        = info.dir().entryList({FileIo::copyName(name, CopyKind::Working, any), FileIo::copyName(name, CopyKind::Old, any),
                                FileIo::copyName(name, CopyKind::New, any)},
                               QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &leftover : leftovers)
        found.append(info.dir().filePath(leftover));
    return found;
}

namespace {

QString fileNames(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names.append(QFileInfo(path).fileName());
    return names.join(QStringLiteral(", "));
}

} // namespace

// A save that writes in place renames its copies to .old- and .new- only
// once they are whole and on disk, and removes them once the file is: a
// .new- copy that differs from the file is the mark of a save that stopped
// while it wrote the file. Every other copy leaves the file whole. Looked
// at under the lock, so that the copies of a save under way are not taken
// for those of one that stopped.
QString interruptedSaveNotice(const QString &path)
{
    // Mostly there are none, and looking makes no lock file.
    if (interruptedSaveFiles(path).isEmpty())
        return {};
    QString notice;
    // The first look was made without the lock, so leftoverNotice() lists the copies afresh. When
    // the lock cannot be had, the work does not run and notice stays empty.
    [[maybe_unused]] const FileResult locked = underLock(path, [&] {
        notice = FileIo::leftoverNotice(path);
        return FileResult::success();
    });
    return notice;
}

// Takes the copies in two passes: first each .new- copy, paired with its .old- copy by suffix,
// then the .old- copies without a partner and the working copies.
QString FileIo::leftoverNotice(const QString &path)
{
    const QString file = FileIo::native(path);
    const QStringList leftovers = interruptedSaveFiles(path);
    if (leftovers.isEmpty())
        return {};
    const FileContents now = readFileBytes(path);
    QStringList sentences;
    QStringList incomplete;
    bool torn = false;
    using FileIo::CopyKind;
    for (const QString &leftover : leftovers) {
        const QString prefix = FileIo::copyName(path, CopyKind::New, {});
        if (!leftover.startsWith(prefix))
            continue;
        // The partner differs only in its kind: "a.ini.new-x1Y2z3" leads to "a.ini.old-x1Y2z3".
        const QString oldCopy = FileIo::copyName(path, CopyKind::Old, leftover.sliced(prefix.size()));
        const FileContents copy = readFileBytes(leftover);
        // The status counts as well as the bytes: a missing or unreadable file has empty bytes
        // too, and would otherwise match an empty copy and pass for whole.
        if (now.status == FileContents::Status::Loaded && copy.bytes == now.bytes)
            continue; // the save wrote the file whole, and could not remove its copies
        torn = true;
        QString sentence = QStringLiteral("A save of %1 was interrupted while it wrote the file, which may therefore be "
                                          "incomplete. %2 holds the whole text that was being saved")
                               .arg(file, QFileInfo(leftover).fileName());
        if (leftovers.contains(oldCopy))
            sentence += QStringLiteral(", %1 the whole text from before that save").arg(QFileInfo(oldCopy).fileName());
        sentences.append(sentence + QStringLiteral(": put the one you want in its place, then delete them."));
    }
    for (const QString &leftover : leftovers) {
        const QString prefix = FileIo::copyName(path, CopyKind::Old, {});
        if (leftover.startsWith(prefix)) {
            const QString newCopy = FileIo::copyName(path, CopyKind::New, leftover.sliced(prefix.size()));
            // An .old- copy with a partner was dealt with in the first pass. One alone means the
            // file is whole: a save in place marks the old copy before the new one, writes only
            // when both are marked, and removes the new one first.
            if (!leftovers.contains(newCopy)) {
                sentences.append(QStringLiteral("%1 holds the whole text %2 had before a save that was interrupted or "
                                                "could not remove it; keep it as a backup, or delete it.")
                                     .arg(QFileInfo(leftover).fileName(), QFileInfo(path).fileName()));
            }
        } else if (leftover.startsWith(FileIo::copyName(path, CopyKind::Working, {}))) {
            incomplete.append(leftover);
        }
    }
    // Working copies share one sentence, as the advice is the same for each; the last two values
    // fit "it", or "they" and "them", to their number.
    if (!incomplete.isEmpty()) {
        const bool one = incomplete.size() == 1;
        sentences.append(QStringLiteral("%1 %2 left by a save that stopped before it changed %3; %4 may be incomplete "
                                        "and nothing in %5 is needed: delete %5.")
                             .arg(fileNames(incomplete), one ? QStringLiteral("was") : QStringLiteral("were"),
                                  QFileInfo(path).fileName(), one ? QStringLiteral("it") : QStringLiteral("they"),
                                  one ? QStringLiteral("it") : QStringLiteral("them")));
    }
    // Said only when no .new- copy casts doubt on the file and there is something else to tell. If
    // just a pair from a completed save is left, the result stays empty.
    if (!torn && !sentences.isEmpty())
        sentences.prepend(QStringLiteral("%1 is whole.").arg(file));
    return sentences.join(QLatin1Char(' '));
}

#ifdef GV_FAULT_SEAM
namespace FileFaults {

namespace {

struct Seam {
    QList<Step> failing;
    QList<Step> crashing;
    QList<Step> reached;
    // The same 10 seconds as the constant lockPatience() of a build without the seam.
    std::chrono::milliseconds lockPatience{10000};
    std::optional<unsigned> actingUser;
};

Seam &seam()
{
    // Made on first use, so it is ready however early a step or a test asks for it.
    static Seam instance;
    return instance;
}

} // namespace

void failAt(Step step)
{
    seam().failing.append(step);
}

void crashAt(Step step)
{
    seam().crashing.append(step);
}

void setLockPatience(std::chrono::milliseconds patience)
{
    seam().lockPatience = patience;
}

std::chrono::milliseconds lockPatience()
{
    return seam().lockPatience;
}

void setActingUser(std::optional<unsigned> user)
{
    seam().actingUser = user;
}

std::optional<unsigned> actingUser()
{
    return seam().actingUser;
}

void clear()
{
    // Resets the lock patience and the acting user too, not just the lists of steps; set them
    // again after this call if a test still needs them.
    seam() = Seam();
}

QList<Step> reached()
{
    return seam().reached;
}

bool fails(Step step)
{
    // Recorded before the step can crash or fail, so reached() also lists steps that fail. A step
    // set to do both crashes.
    seam().reached.append(step);
    // _Exit runs no destructors, so the working copies a save would otherwise unlink stay on disk,
    // as after a kill.
    if (seam().crashing.contains(step))
        std::_Exit(99);
    return seam().failing.contains(step);
}

} // namespace FileFaults
#endif
