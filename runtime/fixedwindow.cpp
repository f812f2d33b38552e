#include "fixedwindow.h"
#include "wrappushbutton.h"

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
#include <QScreen>
#include <QStyle>
#include <QStyleOption>

#include <vector>

namespace {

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
    const auto *push = static_cast<const QPushButton *>(button);
    const int wrap = button->inherits("WrapPushButton") ? Qt::TextWordWrap : 0;
    return textFits(button, WrapPushButton::captionArea(push, option), Qt::AlignCenter | wrap, option.text);
}

// The longest choice fits, as the style lays a combo box out for it. Worked
// out here: QComboBox keeps its minimum size from its first font.
bool comboFits(const QComboBox *box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = qMax(widest, box->fontMetrics().horizontalAdvance(box->itemText(i)));
    const QSize needed = box->style()->sizeFromContents(QStyle::CT_ComboBox, &option,
                                                        QSize(widest, qMax(box->fontMetrics().height(), 14) + 2), box);
    return needed.width() <= box->width() && needed.height() <= box->height();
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

// Room for a window's frame and title bar, which the window's own size leaves out.
constexpr QSize FrameRoom(24, 64);

// A window that its font made larger than the screen is made smaller as a
// whole, its font with it, so that all of it is in view and its text still
// fits; never smaller than it was drawn.
void fitOnScreen(QWidget *window, const QSize &design, const std::vector<Placed> &form, double factor)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    // Below its design the form would no longer hold its controls.
    const QSize room = screen->availableGeometry().size() - FrameRoom;
    const double fitting = qMax(1.0, qMin(double(room.width()) / design.width(), double(room.height()) / design.height()));
    if (factor <= fitting)
        return;
    scaleForm(window, design, form, fitting);
    const QFont wanted = window->font();
    QFont font = wanted;
    const auto setFont = [&](const QFont &chosen) {
        window->setFont(chosen);
        for (const Placed &placed : form)
            placed.widget->setFont(chosen);
    };
    while (!formFits(form) && font.pointSizeF() > 6) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        setFont(font);
    }
    // A style whose controls do not shrink with the font: better a window
    // larger than the screen than controls that cut their text.
    if (!formFits(form)) {
        setFont(wanted);
        scaleForm(window, design, form, factor);
    }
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
        return comboFits(comboBox);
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
    fitOnScreen(window, design, form, factor);
    window->setFixedSize(window->size());
}

namespace {

void keepOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (room.contains(frame))
        return;
    const int left = qBound(room.left(), frame.left(), qMax(room.left(), room.right() - frame.width() + 1));
    const int top = qBound(room.top(), frame.top(), qMax(room.top(), room.bottom() - frame.height() + 1));
    window->move(window->pos() + QPoint(left - frame.left(), top - frame.top()));
}

} // namespace

void showInFront(QWidget *window)
{
    window->show();
    keepOnScreen(window);
    window->raise();
    window->activateWindow();
}

void showBeside(QWidget *window, const QWidget *anchor)
{
    // Shown first: the frame's size is known only then.
    window->show();
    if (const QScreen *screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        const QRect beside = anchor->window()->frameGeometry();
        QRect frame = window->frameGeometry();
        const int gap = 8;
        frame.moveTop(qBound(room.top(), beside.top(), qMax(room.top(), room.bottom() - frame.height() + 1)));
        if (beside.right() + gap + frame.width() <= room.right() + 1)
            frame.moveLeft(beside.right() + 1 + gap);
        else if (beside.left() - gap - frame.width() >= room.left())
            frame.moveRight(beside.left() - 1 - gap);
        window->move(window->pos() + frame.topLeft() - window->frameGeometry().topLeft());
    }
    showInFront(window);
}
