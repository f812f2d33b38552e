/*
 * Turns Enter and Escape into button clicks or a callback by means of event filters. Each filter
 * is a child of the widget it watches and goes away with it. A filter that acts returns true,
 * which ends the key's journey; one that returns false lets the key go on to the widget and, if
 * ignored there, to its parents.
 */
#include "defaultbutton.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

bool isKey(const QEvent *event, std::initializer_list<int> keys)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool isEnter(const QEvent *event)
{
    return isKey(event, {Qt::Key_Return, Qt::Key_Enter});
}

// Enter in window presses the push button that has the focus, or else the
// default button, if there is one.
class DefaultButton : public QObject
{
public:
    DefaultButton(QWidget *window, QPushButton *button) : QObject(window), m_window(window), m_button(button) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || !isEnter(event))
            return false;
        // Anything but a push button in focus falls back to m_button, which may be null. A focused
        // button that is disabled does not fall back: the key then presses nothing here.
        QPushButton *button = qobject_cast<QPushButton *>(m_window->focusWidget());
        if (!button)
            button = m_button;
        if (!button || !button->isEnabled() || !button->isVisible())
            return false;
        button->click();
        return true;
    }

private:
    QWidget *m_window;
    QPushButton *m_button;
};

// The filter sees the key before the entry does, so a click here also keeps the key from reaching
// the window's default button.
class EntryButton : public QObject
{
public:
    EntryButton(QLineEdit *entry, QPushButton *button) : QObject(entry), m_entry(entry), m_button(button) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_entry || !isEnter(event) || m_entry->text().isEmpty() || !m_button->isEnabled())
            return false;
        m_button->click();
        return true;
    }

private:
    QLineEdit *m_entry;
    QPushButton *m_button;
};

class EscapeKey : public QObject
{
public:
    // The callback is copied and kept as long as the window, so what it refers to must live as
    // long.
    EscapeKey(QWidget *window, const std::function<void()> &leave) : QObject(window), m_window(window), m_leave(leave) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || !isKey(event, {Qt::Key_Escape}))
            return false;
        m_leave();
        return true;
    }

private:
    QWidget *m_window;
    std::function<void()> m_leave;
};

} // namespace

void makeEscapeKey(QWidget *window, const std::function<void()> &leave)
{
    window->installEventFilter(new EscapeKey(window, leave));
}

void makeDefaultButton(QPushButton *button)
{
    button->setDefault(true);
    // The button must already be in its final window, which is looked up just once, here.
    button->window()->installEventFilter(new DefaultButton(button->window(), button));
}

void makeEnterPressFocusedButtons(QWidget *window)
{
    window->installEventFilter(new DefaultButton(window, nullptr));
}

void makeEntryButton(QLineEdit *entry, QPushButton *button)
{
    entry->installEventFilter(new EntryButton(entry, button));
}
