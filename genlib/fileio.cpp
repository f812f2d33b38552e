#include "fileio.h"
#include "fileio_p.h"

#include <QDir>
#include <QFileInfo>

QString readFailure(const QString &path, const QString &reason)
{
    return QStringLiteral("Could not read %1: %2").arg(QDir::toNativeSeparators(path), reason);
}

QString saveFailure(const QString &path, const QString &reason)
{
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
    return QStringLiteral("it is larger than %1 MiB, far more than the bot's files hold").arg(MaxFileSize >> 20);
}

} // namespace FileIo

QStringList interruptedSaveFiles(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    QStringList found;
    const QStringList leftovers =
        info.dir().entryList({name + QStringLiteral(".old-*"), name + QStringLiteral(".new-*")}, QDir::Files | QDir::Hidden,
                             QDir::Name);
    for (const QString &leftover : leftovers)
        found.append(info.dir().filePath(leftover));
    return found;
}

QString interruptedSaveNotice(const QString &path)
{
    const QStringList leftovers = interruptedSaveFiles(path);
    if (leftovers.isEmpty())
        return {};
    QStringList names;
    for (const QString &leftover : leftovers)
        names.append(QFileInfo(leftover).fileName());
    return QStringLiteral("A save of %1 was interrupted. Beside it, the files ending in \".old-…\" hold its text from "
                          "before that save, those ending in \".new-…\" the text that was being saved: %2. Check that "
                          "the file holds what you want, then delete them.")
        .arg(QDir::toNativeSeparators(path), names.join(QStringLiteral(", ")));
}

namespace FileFaults {

namespace {

QList<Step> &failing()
{
    static QList<Step> steps;
    return steps;
}

QList<Step> &reachedSteps()
{
    static QList<Step> steps;
    return steps;
}

} // namespace

void failAt(Step step)
{
    failing().append(step);
}

void clear()
{
    failing().clear();
    reachedSteps().clear();
}

QList<Step> reached()
{
    return reachedSteps();
}

bool fails(Step step)
{
    reachedSteps().append(step);
    return failing().contains(step);
}

} // namespace FileFaults
