#include "fakeruntime.h"

#include <QFileInfo>

Runtime::Answer FakeRuntime::askYesNo(QWidget *, const QString &prompt, const QString &title)
{
    questions.append({prompt, title});
    return answer;
}

bool FakeRuntime::startProgram(const QString &absolutePath, QString *errorString)
{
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
