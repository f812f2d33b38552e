#pragma once

class QWidget;

// A window with a fixed single border and no minimise or maximise box,
// discarded when it is closed. Its form, drawn for Qt's default font, is
// scaled as a whole by the smallest factor (never below 1) at which every
// caption, label and field shows its whole text in the font and style in use,
// and scaled down, its font with it, where that would not fit the screen.
void makeFixedWindow(QWidget *window);

// Whether control, a widget of a form, shows its whole text at its size.
bool showsWholeText(const QWidget *control);

// Shows window in front, moved into the screen's room where the system
// placed any of it outside.
void showInFront(QWidget *window);

// Shows window in front, beside anchor (to its right, else to its left,
// else where it fits), so that it covers as little of anchor as it can.
void showBeside(QWidget *window, const QWidget *anchor);
