#pragma once

class QPushButton;

#include <functional>

class QWidget;

// Makes Return and Enter press button from anywhere in its window, the way a
// dialog's default button works, also for windows that are not dialogs: a
// key that no control of the window takes for itself (an open list choosing
// its item, an entry box that adds its text) reaches the window and presses
// the button. A push button that has the focus takes the key for itself, as
// on Windows: Enter never presses another button than the one in view.
void makeDefaultButton(QPushButton *button);

// Makes Return and Enter press the push button that has the focus in a
// window that has no default button.
void makeEnterPressFocusedButtons(QWidget *window);

// Makes Escape in window do what leaving it does.
void makeEscapeKey(QWidget *window, const std::function<void()> &leave);

class QLineEdit;

// Makes Return and Enter in entry press button while the entry holds text,
// as an Add button beside it; in an empty entry the key goes on to the
// window's default button.
void makeEntryButton(QLineEdit *entry, QPushButton *button);
