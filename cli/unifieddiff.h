#pragma once

#include <QString>
#include <QStringList>

// A file's lines, and the same lines as they are to be shown (a password
// masked, say).
struct DiffLines {
    QStringList text;
    QStringList shown;
};

// A unified diff of two versions of a file, as "diff -u" prints it, with
// three lines of context; empty when they are the same. Lines compare by
// their text and are printed as shown.
QString unifiedDiff(const QString &fileName, const DiffLines &before, const DiffLines &after);

// The lines of after that replace lines of before, in file order: pairs
// of a line number of before (from 1) and the line that replaces it, or a
// null string where the line goes. Lines that only after has are left out.
QList<std::pair<int, QString>> replacedLines(const QStringList &before, const QStringList &after);
