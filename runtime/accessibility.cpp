/*
 * Gives marked labels and combo boxes accessible interfaces other than Qt's own. Marking sets a
 * dynamic property on the widget; a factory registered with QAccessible looks for that property
 * and makes the matching interface, which reads the widget's text or choice afresh at each
 * request. The property has to be set before an interface is asked for, as it is all the factory
 * goes by.
 */
#include "accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QTextDocumentFragment>

namespace {

constexpr char StatusLineProperty[] = "gvStatusLine";
constexpr char ComboNameProperty[] = "gvComboName";

// Reports the label as a status bar whose text can be read but not edited: the caret stays at 0,
// nothing is selected, and requests to change either do nothing.
class StatusLine
    : public QAccessibleWidget
    , public QAccessibleTextInterface
{
public:
    explicit StatusLine(QLabel *label) : QAccessibleWidget(label, QAccessible::StatusBar) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast is needed because the caller gets a bare void pointer: the text interface is a
        // second base class, whose address within the object differs from that of the first.
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface *>(this)
                                                  : QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text type) const override
    {
        return type == QAccessible::Name ? plainText() : QAccessibleWidget::text(type);
    }

    // endOffset is not included: offsets 2 and 5 give the three characters 2, 3 and 4.
    QString text(int startOffset, int endOffset) const override { return plainText().mid(startOffset, endOffset - startOffset); }
    int characterCount() const override { return int(plainText().size()); }
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    QString plainText() const
    {
        const QString shown = static_cast<const QLabel *>(widget())->text();
        // A label returns its rich text as markup, so "<b>Saved</b>" is turned into "Saved" before
        // it is read out or counted.
        return Qt::mightBeRichText(shown) ? QTextDocumentFragment::fromHtml(shown).toPlainText() : shown;
    }
};

class NamedComboBox : public QAccessibleWidget
{
public:
    explicit NamedComboBox(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    // Keeps the field's name and the current choice apart, as Name and Value.
    QString text(QAccessible::Text type) const override
    {
        switch (type) {
        case QAccessible::Name:
            return widget()->property(ComboNameProperty).toString();
        case QAccessible::Value:
            return static_cast<const QComboBox *>(widget())->currentText();
        default:
            return QAccessibleWidget::text(type);
        }
    }
    QStringList actionNames() const override { return {showMenuAction()}; }
    void doAction(const QString &action) override
    {
        if (action == showMenuAction())
            static_cast<QComboBox *>(widget())->showPopup();
    }
};

QAccessibleInterface *accessibleFor(const QString &, QObject *object)
{
    if (auto *label = qobject_cast<QLabel *>(object); label && label->property(StatusLineProperty).toBool())
        return new StatusLine(label);
    if (auto *box = qobject_cast<QComboBox *>(object); box && box->property(ComboNameProperty).isValid())
        return new NamedComboBox(box);
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

// Gives object the interface of this file: Qt may have made it one of its
// own already, as the form set its properties.
void useOurInterface(QObject *object)
{
    // The static's initialiser runs once, so the factory is installed at the first marked widget
    // and serves all later ones.
    static const bool installed = (QAccessible::installFactory(accessibleFor), true);
    Q_UNUSED(installed);
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(object);
        made && !dynamic_cast<StatusLine *>(made) && !dynamic_cast<NamedComboBox *>(made)) {
        // Qt keeps an interface once it is made, so one of another class is dropped here; the next
        // request then goes through the factory. One of the two classes above is kept.
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

} // namespace

void makeStatusLine(QLabel *label)
{
    label->setProperty(StatusLineProperty, true);
    useOurInterface(label);
}

void setStatusText(QLabel *label, const QString &text)
{
    // An unchanged text raises no event, so repeating the same message is not announced again.
    if (label->text() == text)
        return;
    label->setText(text);
    // Sent after the text is set, so that a tool that asks for the name in reply gets the new one.
    QAccessibleEvent changed(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void nameComboBox(QComboBox *box, const QString &name)
{
    box->setProperty(ComboNameProperty, name);
    box->setAccessibleName(name);
    useOurInterface(box);
}
