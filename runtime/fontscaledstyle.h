#pragma once

#include <QProxyStyle>

// The desktop's style, with check and option indicators that grow with the
// font, and, in Fusion, a focus frame that tells the focused button from the
// default one (Fusion draws both alike).
class FontScaledStyle : public QProxyStyle
{
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr, const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
};
