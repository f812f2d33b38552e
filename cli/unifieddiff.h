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
// their text and are printed as shown; the lines given start at line
// firstLine + 1 of the file.
QString unifiedDiff(const QString &fileName, const DiffLines &before, const DiffLines &after, qsizetype firstLine = 0);

// The part of two versions of a file a diff needs: the lines from the first
// that differs to the last, with three lines of context around them, at the
// same place in both (byte offsets), and the line the part starts at.
struct DiffWindow {
    qsizetype begin = 0; // in both
    qsizetype beforeEnd = 0;
    qsizetype afterEnd = 0;
    qsizetype firstLine = 0; // lines before begin
};
DiffWindow diffWindow(QByteArrayView before, QByteArrayView after);

// The lines of after that replace lines of before, in file order: pairs
// of a line number of before (from 1) and the line that replaces it, or a
// null string where the line goes. Lines that only after has are left out.
QList<std::pair<int, QString>> replacedLines(const QStringList &before, const QStringList &after);
