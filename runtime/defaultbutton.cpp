#include "defaultbutton.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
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

// Enter in a window presses the push button that has the focus, or else the
// default button, if there is one. The filter of a default button is a child
// of the button, so it goes with it, and follows the button into the window
// it is shown in: a widget made a window of its own after the call (a tool
// window, say) takes its button's filter along.
class DefaultButton : public QObject
{
public:
    explicit DefaultButton(QPushButton *button) : QObject(button), m_button(button)
    {
        button->installEventFilter(this);
        watch(button->window());
    }
    explicit DefaultButton(QWidget *window) : QObject(window) { watch(window); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_button && watched == m_button) {
            if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
                watch(m_button->window());
            return false;
        }
        if (watched != m_window || !isEnter(event))
            return false;
        QPushButton *button = qobject_cast<QPushButton *>(m_window->focusWidget());
        if (!button)
            button = m_button;
        if (!button || !button->isEnabled() || !button->isVisible())
            return false;
        button->click();
        return true;
    }

private:
    void watch(QWidget *window)
    {
        if (window == m_window)
            return;
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window;
        m_window->installEventFilter(this);
    }

    QPointer<QWidget> m_window;
    QPointer<QPushButton> m_button;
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
    new DefaultButton(button);
}

void makeEnterPressFocusedButtons(QWidget *window)
{
    new DefaultButton(window);
}

void makeEntryButton(QLineEdit *entry, QPushButton *button)
{
    entry->installEventFilter(new EntryButton(entry, button));
}
