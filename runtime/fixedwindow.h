#pragma once

class QWidget;

// A window with a fixed single border and no minimise or maximise box,
// discarded when it is closed. Its form, drawn for Qt's default font, is
// scaled as a whole by the smallest factor (never below 1) at which every
// caption, label and field shows its whole text in the font and style in use.
void makeFixedWindow(QWidget *window);

// Whether control, a widget of a form, shows its whole text at its size.
bool showsWholeText(const QWidget *control);
