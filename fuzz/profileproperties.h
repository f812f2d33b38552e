#pragma once

#include <QByteArray>
#include <QString>

// Writes one value into a profile file made from input and checks what must
// hold afterwards: the value reads back, every other line is untouched, and
// unsafe values change nothing. Returns an empty string when all hold.
QString checkProfileProperties(const QByteArray &input);
