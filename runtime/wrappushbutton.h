#pragma once

#include <QPushButton>

// A push button whose caption wraps onto several lines when it does not fit
// on one; text() stays the caption as given.
class WrapPushButton : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *event) override;
};
