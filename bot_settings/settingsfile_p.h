#pragma once

#include <QByteArrayView>

// Inside the settings file module only.

// A value as the bot's reader gives it: up to a NUL, which ends its text.
inline QByteArrayView cutAtNul(QByteArrayView value)
{
    const qsizetype nul = value.indexOf('\0');
    return nul < 0 ? value : value.first(nul);
}
