#include "qtruntime.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

QtRuntime::QtRuntime() : m_applicationFolder(QCoreApplication::applicationDirPath()) {}

QString QtRuntime::applicationFolder() const
{
    return m_applicationFolder;
}

// A window asks while it loads, before it is shown: centre its messages on the
// screen then, not over where the window is yet to appear.
static QWidget *messageOwner(QWidget *parent)
{
    return parent && parent->isVisible() ? parent : nullptr;
}

// Long paths in a message break at their separators rather than in the
// middle of a name.
static QString breakingAtSeparators(QString text)
{
    for (const QChar separator : {QLatin1Char('/'), QLatin1Char('\\')})
        text.replace(separator, QString(separator) + QChar(0x200B));
    return text;
}

// A message box whose title is not cut: wide enough for it, and for a line
// of a few dozen characters.
static void makeRoomForTheTitle(QMessageBox &box)
{
    auto *layout = qobject_cast<QGridLayout *>(box.layout());
    if (!layout)
        return;
    const int width
        = qMax(box.fontMetrics().horizontalAdvance(box.windowTitle()) + 160, box.fontMetrics().averageCharWidth() * 48);
    layout->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), layout->rowCount(), 0, 1,
                    layout->columnCount());
}

static void setQuestion(QMessageBox &box, const Runtime::Question &question)
{
    box.setWindowTitle(question.title);
    box.setText(breakingAtSeparators(question.prompt));
    box.setInformativeText(breakingAtSeparators(question.details));
    makeRoomForTheTitle(box);
}

Runtime::Answer QtRuntime::askYesNo(QWidget *parent, const Question &question)
{
    QMessageBox box(QMessageBox::NoIcon, {}, {}, QMessageBox::Yes | QMessageBox::No, messageOwner(parent));
    setQuestion(box, question);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

Runtime::Closing QtRuntime::askToSave(QWidget *parent, const Question &question)
{
    QMessageBox box(QMessageBox::Warning, {}, {}, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                    messageOwner(parent));
    setQuestion(box, question);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return Closing::Save;
    case QMessageBox::Discard:
        return Closing::Discard;
    default:
        return Closing::Cancel;
    }
}

int QtRuntime::choose(QWidget *parent, const Question &question, const QStringList &choices)
{
    QMessageBox box(QMessageBox::Question, {}, {}, QMessageBox::Cancel, messageOwner(parent));
    setQuestion(box, question);
    QList<const QAbstractButton *> buttons;
    for (const QString &choice : choices)
        buttons.append(box.addButton(choice, QMessageBox::AcceptRole));
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

// Windows starts the program minimized but active; other systems have no
// such request for another program's window, so it starts normally there.
static void requestMinimized(QProcess &process)
{
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
        args->flags &= ~CREATE_NO_WINDOW;
        args->flags |= CREATE_NEW_CONSOLE;
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_SHOWMINIMIZED;
    });
#else
    Q_UNUSED(process);
#endif
}

// A Windows program begins with the "MZ" of its DOS header.
static bool isWindowsProgram(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == "MZ";
}

// What the system's reason for not starting a program means for the user.
static QString startFailure(const QString &name, const QString &reason)
{
    if (reason.contains(QLatin1StringView("Exec format error")))
        return QStringLiteral("%1 is not a program this system can run").arg(name);
    if (reason.contains(QLatin1StringView("Permission denied")))
        return QStringLiteral("%1 may not be run by you: make it a program with chmod +x, or check its folder's permissions")
            .arg(name);
    return reason;
}

bool QtRuntime::startProgram(const QString &absolutePath, QString *errorString)
{
    // Checked first: on Windows, Qt says no more than "Process failed to start".
    const QFileInfo info(absolutePath);
    if (!info.exists()) {
        *errorString = QStringLiteral("there is no such file");
        return false;
    }
    if (!info.isFile()) {
        *errorString = QStringLiteral("it is not a program");
        return false;
    }

    const QString name = info.fileName();
    QProcess process;
    process.setProgram(absolutePath);
#ifdef Q_OS_WIN
    if (!isWindowsProgram(absolutePath)) {
        *errorString = QStringLiteral("%1 is not a program this system can run").arg(name);
        return false;
    }
#else
    if (isWindowsProgram(absolutePath)) {
        const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
        if (wine.isEmpty()) {
            *errorString = QStringLiteral("it is a Windows program, and Wine, which runs Windows programs on this "
                                          "system, is not installed");
            return false;
        }
        process.setProgram(wine);
        process.setArguments({absolutePath});
    } else if (!info.isExecutable()) {
        *errorString = QStringLiteral("%1 is not marked as a program: make it one with chmod +x").arg(name);
        return false;
    }
#endif
    process.setWorkingDirectory(m_applicationFolder);
    requestMinimized(process);
    if (process.startDetached())
        return true;
    *errorString = startFailure(name, process.errorString());
    return false;
}

void QtRuntime::reportError(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), breakingAtSeparators(message), QMessageBox::Ok,
                    messageOwner(parent));
    makeRoomForTheTitle(box);
    box.exec();
}
