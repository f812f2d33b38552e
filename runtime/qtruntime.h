#pragma once

#include "runtime.h"

// The runtime of the real program. Create it after the application object.
class QtRuntime : public Runtime
{
public:
    QtRuntime();

    QString applicationFolder() const override;
    Answer askYesNo(QWidget *parent, const Question &question) override;
    int choose(QWidget *parent, const Question &question, const QStringList &choices) override;
    Closing askToSave(QWidget *parent, const Question &question) override;
    bool startProgram(const QString &absolutePath, QString *errorString) override;
    void reportError(QWidget *parent, const QString &message) override;

private:
    // Read once: an updater may replace the executable while the program runs.
    const QString m_applicationFolder;
};
