/*
 * Paints a push button in two passes: the style draws the button without text, then the caption is
 * drawn over it, wrapped inside the rectangle captionArea() works out.
 */
#include "wrappushbutton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

QRect WrapPushButton::captionArea(const QPushButton *button, const QStyleOptionButton &option)
{
    // A button 100 pixels wide leaves at most x 4 to 95, even when the style's contents area
    // reaches further.
    return button->style()
        ->subElementRect(QStyle::SE_PushButtonContents, &option, button)
        .intersected(button->rect().adjusted(CaptionMargin, 0, -CaptionMargin, 0));
}

void WrapPushButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    // Cleared once copied, or the style would draw its own unwrapped caption beneath the wrapped
    // one.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.drawItemText(captionArea(this, option), Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, palette(),
                         isEnabled(), caption, QPalette::ButtonText);
}
