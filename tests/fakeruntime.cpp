/*
 * Stands in for the user and the system in tests: answers come from public fields set beforehand,
 * and what was asked, started or reported is appended to lists for checking afterwards. No dialog
 * opens and no program runs.
 */
#include "fakeruntime.h"

#include <QFileInfo>

Runtime::Answer FakeRuntime::askYesNo(QWidget *, const Question &question)
{
    questions.append(question);
    return answer;
}

int FakeRuntime::choose(QWidget *, const Question &question, const QStringList &)
{
    questions.append(question);
    // With choices {2, 0}, successive calls return 2, 0 and then -1.
    return choices.isEmpty() ? -1 : choices.takeFirst();
}

Runtime::Closing FakeRuntime::askToSave(QWidget *, const Question &question)
{
    questions.append(question);
    return closing;
}

bool FakeRuntime::startProgram(const QString &absolutePath, QString *errorString)
{
    // A file that exists but is not executable fails with this same message, and is not recorded
    // as started.
    if (!QFileInfo(absolutePath).isExecutable()) {
        *errorString = QStringLiteral("No such file or directory");
        return false;
    }
    started.append(absolutePath);
    return true;
}

void FakeRuntime::reportError(QWidget *, const QString &message)
{
    errors.append(message);
}
