#pragma once

#include <QPushButton>

class QStyleOptionButton;

// A push button whose caption wraps onto several lines when it does not fit
// on one; text() stays the caption as given.
class WrapPushButton : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

    // Room between a caption and its button's edges, whatever the style's own margins.
    static constexpr int CaptionMargin = 4;

    // Where button paints its caption: the style's contents area, kept
    // CaptionMargin from the button's edges.
    static QRect captionArea(const QPushButton *button, const QStyleOptionButton &option);

protected:
    void paintEvent(QPaintEvent *event) override;
};
