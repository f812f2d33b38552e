#pragma once

class QWidget;

// A window with a fixed single border and no minimise or maximise box, at the
// size its form gives it, discarded when it is closed.
void makeFixedWindow(QWidget *window);
