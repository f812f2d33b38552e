#pragma once

#include "runtime.h"

#include <QList>
#include <QString>
#include <QStringList>

// A runtime for tests: works in a folder the test chooses, records every
// question, started program and error, and answers questions as told.
class FakeRuntime : public Runtime
{
public:
    explicit FakeRuntime(const QString &folder) : m_folder(folder) {}

    QString applicationFolder() const override { return m_folder; }
    Answer askYesNo(QWidget *parent, const Question &question) override;
    int choose(QWidget *parent, const Question &question, const QStringList &choices) override;
    Closing askToSave(QWidget *parent, const Question &question) override;
    bool startProgram(const QString &absolutePath, QString *errorString) override;
    void reportError(QWidget *parent, const QString &message) override;

    Answer answer = Answer::Yes;
    Closing closing = Closing::Cancel;
    // Answers to choose(), taken in turn; Cancel once they run out.
    QList<int> choices;
    QList<Question> questions;
    QStringList started;
    QStringList errors;

private:
    QString m_folder;
};
