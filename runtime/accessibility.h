#pragma once

#include <QString>

class QComboBox;
class QLabel;

// A label that tells of what just happened (a save, a started program):
// assistive tools know it as a status, can read its text, and hear of it
// whenever setStatusText() changes it.
void makeStatusLine(QLabel *label);
void setStatusText(QLabel *label, const QString &text);

// A combo box that assistive tools know by name, its field's label, rather
// than by the choice it shows.
void nameComboBox(QComboBox *box, const QString &name);
