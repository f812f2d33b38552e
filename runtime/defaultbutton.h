#pragma once

class QPushButton;

// Makes Return and Enter press button from anywhere in its window, the way a
// dialog's default button works, also for windows that are not dialogs.
void makeDefaultButton(QPushButton *button);
