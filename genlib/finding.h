#pragma once

#include <QByteArray>
#include <QString>

// Something the bot will make of one of its files that the file does not show.
struct Finding {
    enum class Severity { Problem, Note };

    int line = 0;   // from 1; 0 for the file as a whole
    QByteArray key; // the setting it is about, if any
    Severity severity = Severity::Note;
    QString message;
    bool fixable = false; // the program can mend it itself
};
