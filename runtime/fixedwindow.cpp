#include "fixedwindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>

#include <vector>

namespace {

constexpr int CaptionMargin = 4;

struct Placed {
    QWidget *widget;
    QRect design;
};

// The form's widgets: the window's children, and the children of its frames.
void collectForm(QWidget *parent, std::vector<Placed> *placed)
{
    for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        placed->push_back({child, child->geometry()});
        if (qobject_cast<QGroupBox *>(child))
            collectForm(child, placed);
    }
}

bool textFits(const QWidget *widget, const QRect &area, int flags, const QString &text)
{
    if (text.isEmpty())
        return true;
    return area.contains(widget->fontMetrics().boundingRect(area, flags | Qt::TextShowMnemonic, text));
}

bool buttonFits(const QAbstractButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (qobject_cast<const QCheckBox *>(button)) {
        const QRect area = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
        return textFits(button, area, Qt::AlignLeft | Qt::AlignVCenter, option.text);
    }
    if (qobject_cast<const QRadioButton *>(button)) {
        const QRect area = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
        return textFits(button, area, Qt::AlignLeft | Qt::AlignVCenter, option.text);
    }
    // A caption keeps some room from its button's edges, whatever the style's own margins.
    const QRect area = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button)
                           .intersected(button->rect().adjusted(CaptionMargin, 0, -CaptionMargin, 0));
    const int wrap = button->inherits("WrapPushButton") ? Qt::TextWordWrap : 0;
    return textFits(button, area, Qt::AlignCenter | wrap, option.text);
}

// The title fits in the frame, above the controls inside it.
bool frameFits(const QGroupBox *frame)
{
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.textAlignment = frame->alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect title = frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
    if (!frame->rect().contains(title))
        return false;
    for (const QWidget *child : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->geometry().top() <= title.bottom())
            return false;
    }
    return true;
}

bool formFits(const std::vector<Placed> &form)
{
    for (const Placed &placed : form) {
        if (!showsWholeText(placed.widget))
            return false;
    }
    return true;
}

void scaleForm(QWidget *window, const QSize &design, const std::vector<Placed> &form, double factor)
{
    const auto scaled = [factor](int length) { return qRound(length * factor); };
    for (const Placed &placed : form) {
        const QRect &r = placed.design;
        placed.widget->setGeometry(scaled(r.x()), scaled(r.y()), scaled(r.width()), scaled(r.height()));
    }
    window->resize(scaled(design.width()), scaled(design.height()));
}

} // namespace

bool showsWholeText(const QWidget *control)
{
    if (const auto *label = qobject_cast<const QLabel *>(control)) {
        const int wrap = label->wordWrap() ? Qt::TextWordWrap : 0;
        return textFits(label, label->contentsRect(), int(label->alignment()) | wrap, label->text());
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(control))
        return buttonFits(button);
    if (const auto *frame = qobject_cast<const QGroupBox *>(control))
        return frameFits(frame);
    if (const auto *lineEdit = qobject_cast<const QLineEdit *>(control))
        return lineEdit->minimumSizeHint().height() <= lineEdit->height();
    if (const auto *comboBox = qobject_cast<const QComboBox *>(control))
        return comboBox->minimumSizeHint().height() <= comboBox->height() && comboBox->sizeHint().width() <= comboBox->width();
    return true;
}

namespace {

constexpr char FixedWindowProperty[] = "gvFixedWindow";

// Qt reports a top-level QWidget as a mere "client" area; assistive tools
// should hear of a window.
QAccessibleInterface *windowAccessible(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || !widget->isWindow() || !widget->property(FixedWindowProperty).toBool())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

} // namespace

void makeFixedWindow(QWidget *window)
{
    static const bool factoryInstalled = (QAccessible::installFactory(windowAccessible), true);
    Q_UNUSED(factoryInstalled);
    window->setProperty(FixedWindowProperty, true);
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setAttribute(Qt::WA_DeleteOnClose);

    window->ensurePolished();
    std::vector<Placed> form;
    collectForm(window, &form);
    for (const Placed &placed : form)
        placed.widget->ensurePolished();
    const QSize design = window->size();
    // Steps of 1/16: fine enough that no window grows much more than it must.
    double factor = 1.0;
    while (factor < 4.0 && !formFits(form)) {
        factor += 1.0 / 16;
        scaleForm(window, design, form, factor);
    }
    window->setFixedSize(window->size());
}
