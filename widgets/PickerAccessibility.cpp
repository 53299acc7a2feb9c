#include "PickerAccessibility.h"

#include "LookupComboBox.h"

#include "DataSource.h"

#include <QAccessibleWidget>

namespace vavo {

namespace {

// A combo box that never edits: its text, read-only, is also offered through the text
// interface, which is where screen readers look for what a combo box shows.
class PickerAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PickerAccessible(LookupComboBox *picker) : QAccessibleWidget(picker, QAccessible::ComboBox) {}

    LookupComboBox *picker() const { return static_cast<LookupComboBox *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return picker()->displayText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = picker()->listVisible();
        s.readOnly = true;
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Text interface over the shown text, read-only, with no selection.
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return picker()->displayText().mid(start, end - start); }
    int characterCount() const override { return int(picker()->displayText().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return QString();
    }
};

QAccessibleInterface *pickerFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(LookupComboBox::staticMetaObject.className())) {
        if (auto *picker = qobject_cast<LookupComboBox *>(object))
            return new PickerAccessible(picker);
    }
    return nullptr;
}

} // namespace

void installPickerAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(pickerFactory);
}

} // namespace vavo
