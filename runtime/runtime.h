#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Everything the windows take from the outside world: the folder they work
// in, the questions they ask, the programs they start and the errors they
// report. Tests give the windows a fake.
class Runtime
{
public:
    // The codes of a yes/no question's answers.
    enum class Answer { Yes = 6, No = 7 };

    struct Question {
        QString title;
        QString prompt;
        QString details; // shown below the prompt; may be empty
    };

    virtual ~Runtime();

    // The folder of the running executable, without a trailing separator.
    virtual QString applicationFolder() const = 0;

    // A modal question with Yes and No buttons, Yes being the default.
    virtual Answer askYesNo(QWidget *parent, const Question &question) = 0;

    // A modal question with a button for each choice and Cancel, the default;
    // the index of the choice taken, or -1 for Cancel.
    virtual int choose(QWidget *parent, const Question &question, const QStringList &choices) = 0;

    // The question a program asks before it ends with unsaved changes, with
    // the platform's own Save (the default), Discard and Cancel buttons.
    enum class Closing { Save, Discard, Cancel };
    virtual Closing askToSave(QWidget *parent, const Question &question) = 0;

    // Starts the program at absolutePath without waiting for it, in the
    // application folder; a Windows program runs through Wine on other
    // systems. On failure, errorString says why.
    virtual bool startProgram(const QString &absolutePath, QString *errorString) = 0;

    virtual void reportError(QWidget *parent, const QString &message) = 0;

    // fileName inside the application folder.
    QString filePath(const QString &fileName) const;
};
