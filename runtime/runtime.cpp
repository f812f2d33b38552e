/*
 * Joins a file name to the folder that the concrete runtime reports; an absolute name comes back
 * unchanged.
 */
#include "runtime.h"

#include <QDir>

Runtime::~Runtime() = default;

QString Runtime::filePath(const QString &fileName) const
{
    return QDir(applicationFolder()).filePath(fileName);
}
