#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

// One side of a diff: a part of a file's text, and how each of its lines
// is shown (a password masked, say).
struct DiffSide {
    QByteArrayView part;
    std::function<QString(QByteArrayView line)> shown;
};

// Writes a unified diff of two versions of a file through write, as
// "diff -u" prints it, with three lines of context; nothing when they are
// the same. Lines compare by their bytes and are printed as shown; the
// parts start at line firstLine + 1 of the file. A change of a few
// thousand lines is matched line by line; a larger one is one hunk of its
// old lines and its new ones, read straight from the parts, so that a
// diff costs no more memory than its text.
void writeUnifiedDiff(const QString &fileName, const DiffSide &before, const DiffSide &after, qsizetype firstLine,
                      const std::function<void(const QString &)> &write);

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
