#include "defaultbutton.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace {

bool isEnter(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

class DefaultButton : public QObject
{
public:
    explicit DefaultButton(QPushButton *button) : QObject(button), m_button(button) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_button->window() || !isEnter(event) || !m_button->isEnabled() || !m_button->isVisible())
            return false;
        m_button->click();
        return true;
    }

private:
    QPushButton *m_button;
};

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

} // namespace

void makeDefaultButton(QPushButton *button)
{
    button->setDefault(true);
    button->window()->installEventFilter(new DefaultButton(button));
}

void makeEntryButton(QLineEdit *entry, QPushButton *button)
{
    entry->installEventFilter(new EntryButton(entry, button));
}
