#pragma once

#include <QString>

// "1 problem", "3 problems": one, or many with the count put in for %1.
inline QString counted(qsizetype count, const QString &one, const QString &many)
{
    return count == 1 ? one : many.arg(count);
}
