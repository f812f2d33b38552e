/*
 * Holds the part of reading and saving files that is the same on every system: the messages, the
 * cycle of reading, editing and saving, and the search for copies an interrupted save left. A
 * change resolves its path once, then reads, edits and saves under the lock of the file it will
 * write; a dry run asks only what would refuse the save. The search takes the same lock and sorts
 * the copies by comparing their bytes with the file. Both lean on one naming scheme for the
 * copies, which is also taken apart again to pair them. In builds with GV_FAULT_SEAM, one
 * process-wide record lets tests make steps fail.
 */
#include "fileio.h"
#include "fileio_p.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

QString readFailure(const QString &path, const QString &reason)
{
    // Both values go into a single arg() call, so a "%2" inside the path is not taken for a
    // placeholder.
    return QStringLiteral("Could not read %1: %2.").arg(QDir::toNativeSeparators(path), reason);
}

QString saveFailure(const QString &path, const QString &reason)
{
    // Looked up when the message is made. A link that leads nowhere counts as not existing, so it
    // reads "was not created".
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
    // The shift turns bytes into MiB: 67108864 >> 20 is 64.
    return QStringLiteral("it is larger than %1 MiB, far more than the bot's files hold").arg(MaxFileSize >> 20);
}

QString copyName(const QString &path, CopyKind kind, const QString &suffix)
{
    // Indexed by the value of CopyKind, so the order must match the enum. Old with suffix "x1"
    // turns "/a/b.cfg" into "/a/b.cfg.old-x1"; an empty suffix gives the bare prefix, and "*" a
    // pattern to search with.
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

QString FileIo::writtenFile(const QString &path)
{
    QString refusal;
    // The refusal is dropped because callers only need a place to look. changeFile() calls
    // resolvedTarget() itself, as it must stop on one.
    const QString target = resolvedTarget(path, &refusal);
    return target.isEmpty() ? path : target;
}

FileResult changeFile(const QString &path, const FileEdit &edit, ChangeOptions options, FileChange *change)
{
    FileChange ignored;
    FileChange &result = change ? *change : ignored;
    // Cleared first, so that a refusal before the read does not leave the caller with the result
    // of an earlier change.
    result = {};
    QString refusal;
    const QString target = FileIo::resolvedTarget(path, &refusal);
    if (target.isEmpty())
        return FileIo::failed(path, refusal);
    // Built from the target, so the backup of a linked file lies beside the file the link leads
    // to.
    const QString backupPath = options.backup == Backup::Kept ? target + QStringLiteral(".bak") : QString();

    // Shared by the dry run and the real change, so both meet the same refusals in the same order.
    // It must run under the lock: what it reads is what the save will replace.
    const auto apply = [&] {
        result.before = readFileBytes(path);
        if (result.before.status == FileContents::Status::Unreadable)
            return FileResult::failure(result.before.errorString);
        // Tested after the read under the lock, so a file that another process made while this one
        // waited is refused too.
        if (options.onlyNew && result.before.status != FileContents::Status::Missing)
            return FileResult::failure(
                saveFailure(path, QStringLiteral("it exists already, and only a file that does not exist is made anew")));
        QString problem;
        result.after = edit(result.before, &problem);
        // A problem outweighs any bytes the edit returned; they are dropped so that change does
        // not report a text that is never written.
        if (!problem.isEmpty()) {
            result.after.reset();
            return FileResult::failure(saveFailure(path, problem));
        }
        return FileResult::success();
    };
    if (options.dryRun) {
        // Look creates no lock file, which keeps the promise that a dry run creates nothing.
        const FileResult applied = underLock(target, apply, LockUse::Look);
        if (!applied || !result.after)
            return applied;
        return FileIo::saveRefusal(path, backupPath);
    }
    return underLock(target, [&] {
        // When the edit leaves the file as it is, applied is a success and is returned here, so
        // neither the file nor its backup is written.
        if (const FileResult applied = apply(); !applied || !result.after)
            return applied;
        // Stays empty for a missing file, which has no text to back up. Otherwise it carries the
        // very bytes the edit was given.
        std::optional<OldText> old;
        if (result.before.status == FileContents::Status::Loaded)
            old = OldText{result.before.bytes, backupPath};
        return saveFile(path, *result.after, old);
    });
}

namespace {

QString fileNames(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names.append(QFileInfo(path).fileName());
    return names.join(QStringLiteral(", "));
}

bool holds(const QString &copy, const FileContents &text)
{
    // Unless text was really loaded nothing matches; otherwise the empty bytes of a missing file
    // would equal an empty copy and have it called deletable.
    return text.status == FileContents::Status::Loaded && readFileBytes(copy).bytes == text.bytes;
}

} // namespace

QStringList interruptedSaveFiles(const QString &path)
{
    const QFileInfo info(FileIo::writtenFile(path));
    const QString name = info.fileName();
    QStringList found;
    using FileIo::CopyKind;
    const QString any = QStringLiteral("*");
    // Hidden is needed for files whose own name begins with a dot, as their copies' names then do
    // too.
    const QStringList leftovers
        = info.dir().entryList({FileIo::copyName(name, CopyKind::Working, any), FileIo::copyName(name, CopyKind::Old, any),
                                FileIo::copyName(name, CopyKind::New, any)},
                               QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // leftoverNotice() compares these paths as text with those copyName() builds from the target,
    // so both must spell the folder alike.
    for (const QString &leftover : leftovers)
        found.append(info.dir().filePath(leftover));
    return found;
}

// A save names its copies by what they hold only once they are whole and
// on disk: .old- the text from before, .new- the text being saved. A save
// in place writes the file only once both are there and removes them once
// the file is whole, so a .new- copy that differs from the file marks a
// save that stopped while it wrote the file. A working copy (.tmp-) is
// made before the file is touched and holds nothing the file needs, but it
// is called deletable only when it holds what the file or its backup holds.
// Looked at under the lock, so that the copies of a save under way are not
// taken for those of one that stopped.
QString interruptedSaveNotice(const QString &path)
{
    // Mostly there are none, and looking makes no lock file.
    if (interruptedSaveFiles(path).isEmpty())
        return {};
    QString notice;
    // The result is ignored on purpose: when the lock cannot be had, notice stays empty, and
    // nothing is said about copies that a running save may still need.
    [[maybe_unused]] const FileResult locked = underLock(
        FileIo::writtenFile(path),
        [&] {
            notice = FileIo::leftoverNotice(path);
            return FileResult::success();
        },
        LockUse::Look);
    return notice;
}

// Works in two passes. The first takes the .new- copies, which show whether a save stopped while
// writing the file; the second takes the .old- copies without a partner and the working copies.
// The caller holds the lock.
QString FileIo::leftoverNotice(const QString &path)
{
    const QString file = FileIo::native(path);
    const QString target = FileIo::writtenFile(path);
    const QString name = QFileInfo(target).fileName();
    // Listed again, because a save may have finished and removed its copies while the caller
    // waited for the lock.
    const QStringList leftovers = interruptedSaveFiles(path);
    if (leftovers.isEmpty())
        return {};
    const FileContents now = readFileBytes(target);
    QStringList sentences;
    QStringList deletable;
    QStringList unknown;
    bool torn = false;
    using FileIo::CopyKind;
    const QString newPrefix = FileIo::copyName(target, CopyKind::New, {});
    const QString oldPrefix = FileIo::copyName(target, CopyKind::Old, {});
    for (const QString &leftover : leftovers) {
        if (!leftover.startsWith(newPrefix))
            continue;
        // The two copies of one save share a suffix: "b.cfg.new-x1" gives "x1", and so
        // "b.cfg.old-x1".
        const QString oldCopy = FileIo::copyName(target, CopyKind::Old, leftover.sliced(newPrefix.size()));
        const bool hasOld = leftovers.contains(oldCopy);
        // The file already holds the new text, so that copy adds nothing. Its .old- partner may be
        // the only place with the earlier text, so the user is left to decide about it.
        if (holds(leftover, now)) {
            deletable.append(leftover);
            if (hasOld) {
                sentences.append(QStringLiteral("%1 holds the text %2 had before a save that completed, passwords "
                                                "included; keep it as a backup, or delete it.")
                                     .arg(QFileInfo(oldCopy).fileName(), name));
            }
            continue;
        }
        torn = true;
        QString sentence = QStringLiteral("A save of %1 was interrupted while it wrote the file, which may therefore be "
                                          "incomplete. %2 holds the whole text that was being saved")
                               .arg(file, QFileInfo(leftover).fileName());
        if (hasOld)
            sentence += QStringLiteral(", %1 the whole text from before that save").arg(QFileInfo(oldCopy).fileName());
        sentences.append(sentence + QStringLiteral(": put the one you want in its place, then delete them."));
    }
    // A working copy may hold the backup's text instead of the file's, so both are compared. A
    // backup that does not exist matches nothing.
    const FileContents backup = readFileBytes(target + QStringLiteral(".bak"));
    for (const QString &leftover : leftovers) {
        if (leftover.startsWith(oldPrefix)) {
            const QString newCopy = FileIo::copyName(target, CopyKind::New, leftover.sliced(oldPrefix.size()));
            // An .old- copy with a partner was dealt with in the first pass; naming it again would
            // tell the user the same thing twice.
            if (!leftovers.contains(newCopy)) {
                sentences.append(QStringLiteral("%1 holds the whole text %2 had before a save, passwords included; "
                                                "keep it as a backup, or delete it.")
                                     .arg(QFileInfo(leftover).fileName(), name));
            }
        } else if (leftover.startsWith(FileIo::copyName(target, CopyKind::Working, {}))) {
            (holds(leftover, now) || holds(leftover, backup) ? deletable : unknown).append(leftover);
        }
    }
    if (!deletable.isEmpty()) {
        const bool one = deletable.size() == 1;
        sentences.append(QStringLiteral("%1 %2 only what %3 or its backup holds: delete %4.")
                             .arg(fileNames(deletable), one ? QStringLiteral("holds") : QStringLiteral("hold"), name,
                                  one ? QStringLiteral("it") : QStringLiteral("them")));
    }
    if (!unknown.isEmpty()) {
        const bool one = unknown.size() == 1;
        sentences.append(QStringLiteral("%1 %2 left by a save that stopped before it changed %3, and may be "
                                        "incomplete: look at %4 before you delete %4.")
                             .arg(fileNames(unknown), one ? QStringLiteral("was") : QStringLiteral("were"), name,
                                  one ? QStringLiteral("it") : QStringLiteral("them")));
    }
    // Stands first in the notice but is decided last, since any .new- copy could still have set
    // torn.
    if (!torn && !sentences.isEmpty())
        sentences.prepend(QStringLiteral("%1 is whole.").arg(file));
    return sentences.join(QLatin1Char(' '));
}

#ifdef GV_FAULT_SEAM
namespace FileFaults {

namespace {

// The state behind the functions below, one for the whole process. Without an actingUser the real
// user counts.
struct Seam {
    QList<Step> failing;
    QList<Step> crashing;
    QList<Step> reached;
    std::chrono::milliseconds lockPatience{10000};
    std::optional<unsigned> actingUser;
};

Seam &seam()
{
    // Made on first use, so it does not depend on the order in which other static objects are set
    // up.
    static Seam instance;
    return instance;
}

} // namespace

void failAt(Step step)
{
    // Steps add up: after failAt(Step::Write) and failAt(Step::Sync) both fail, until clear().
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
    // A fresh Seam resets everything at once, the list of reached steps and the patience of 10000
    // ms included.
    seam() = Seam();
}

QList<Step> reached()
{
    return seam().reached;
}

bool fails(Step step)
{
    // Recorded before the checks, so reached() also lists a step that was made to fail.
    seam().reached.append(step);
    // Tested before failing, so a step in both lists ends the process. _Exit runs no destructors
    // or exit handlers, which leaves the copies on disk as a killed process would.
    if (seam().crashing.contains(step))
        std::_Exit(99);
    return seam().failing.contains(step);
}

} // namespace FileFaults
#endif
