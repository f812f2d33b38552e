/*
 * Adjusts a base style in two ways: check box and radio button marks grow with the font, and a
 * push button in focus gets a visible frame under Fusion.
 */
#include "fontscaledstyle.h"

#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

int FontScaledStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    const int size = QProxyStyle::pixelMetric(metric, option, widget);
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight: {
        // Designed for a font about 15 px high.
        const int fontHeight = widget ? widget->fontMetrics().height() : option ? option->fontMetrics.height() : 0;
        // A 13 px mark becomes 26 px with a font 30 px high; a smaller font, or an unknown height
        // of 0, leaves the base size.
        return qMax(size, size * fontHeight / 15);
    }
    default:
        return size;
    }
}

void FontScaledStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                  const QWidget *widget) const
{
    // The button is drawn first, so that the focus frame lies on top of it.
    QProxyStyle::drawControl(element, option, painter, widget);
    const auto *button = qobject_cast<const QPushButton *>(widget);
    if (element != CE_PushButton || !button || button->isDefault() || !(option->state & State_HasFocus)
        || baseStyle()->name() != QLatin1StringView("fusion")) {
        return;
    }
    QStyleOptionFocusRect focus;
    // Takes over the button's state, palette and direction; only the rectangle is then replaced.
    focus.QStyleOption::operator=(*option);
    focus.rect = subElementRect(SE_PushButtonFocusRect, option, widget);
    drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
}
