#pragma once

#include <QString>

class QWidget;

// Everything the windows take from the outside world: the folder they work
// in, the questions they ask, the programs they start and the errors they
// report. Tests give the windows a fake.
class Runtime
{
public:
    // The codes of a yes/no question's answers.
    enum class Answer { Yes = 6, No = 7 };

    virtual ~Runtime();

    // The folder of the running executable, without a trailing separator.
    virtual QString applicationFolder() const = 0;

    // A modal question with Yes and No buttons, Yes being the default.
    virtual Answer askYesNo(QWidget *parent, const QString &prompt, const QString &title) = 0;

    // Starts the program at absolutePath without waiting for it; on failure,
    // errorString says why.
    virtual bool startProgram(const QString &absolutePath, QString *errorString) = 0;

    virtual void reportError(QWidget *parent, const QString &message) = 0;

    // fileName inside the application folder.
    QString filePath(const QString &fileName) const;
};
