/*
 * Blocks its caller in a nested event loop while a worker thread runs, ending the loop through the
 * thread's finished signal.
 */
#include "aside.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <memory>

void runAside(const std::function<void()> &work, const std::function<void()> &waiting)
{
    QEventLoop loop;
    const std::unique_ptr<QThread> thread(QThread::create(work));
    // Queued to this thread: a quit before exec() still ends it.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer poll;
    poll.setInterval(250);
    QObject::connect(&poll, &QTimer::timeout, &loop, waiting);
    thread->start();
    poll.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Destroying a QThread that still runs is fatal, so join first.
    thread->wait();
}
