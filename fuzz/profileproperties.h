#pragma once

#include <QByteArray>
#include <QString>

// Reads input as an edit and a settings file and checks what must hold for
// it: a single write changes only its own line, a save of one edited field
// changes no other key, and the clean-up keeps every setting. Returns an
// empty string when all hold, else what failed.
QString checkProfileProperties(const QByteArray &input);
