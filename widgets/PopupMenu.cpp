#include "PopupMenu.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QShortcut>

namespace vavo {

PopupMenu::PopupMenu(QWidget *parent) : QMenu(parent) {}

void PopupMenu::attachTo(QWidget *control, Trigger trigger)
{
    m_control = control;
    m_trigger = trigger;
    control->installEventFilter(this);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(control))
        area->viewport()->installEventFilter(this);
}

QAction *PopupMenu::addItem(const QString &name, const QString &caption, const QKeySequence &shortcut)
{
    return insertItem(nullptr, name, caption, shortcut);
}

QAction *PopupMenu::insertItem(QAction *before, const QString &name, const QString &caption, const QKeySequence &shortcut)
{
    auto *item = new QAction(caption, this);
    item->setObjectName(name);
    insertAction(before, item);
    if (!shortcut.isEmpty()) {
        // Shown in the menu; the action itself never fires on the key (it belongs to no
        // focused widget), the control's QShortcut does.
        item->setShortcut(shortcut);
        item->setShortcutContext(Qt::WidgetShortcut);
        if (m_control) {
            auto *key = new QShortcut(shortcut, m_control);
            key->setObjectName(name + QStringLiteral("_shortcut"));
            key->setContext(Qt::WidgetShortcut);
            key->setProperty("vavoItem", QVariant::fromValue<QObject *>(item));
            connect(key, &QShortcut::activated, item, &QAction::trigger);
        }
    }
    return item;
}

QAction *PopupMenu::addSeparatorItem(const QString &name) { return insertSeparatorItem(nullptr, name); }

QAction *PopupMenu::insertSeparatorItem(QAction *before, const QString &name)
{
    QAction *separator = insertSeparator(before);
    separator->setObjectName(name);
    return separator;
}

QShortcut *PopupMenu::shortcutOf(const QAction *item) const
{
    if (!m_control || !item)
        return nullptr;
    return m_control->findChild<QShortcut *>(item->objectName() + QStringLiteral("_shortcut"),
                                              Qt::FindDirectChildrenOnly);
}

bool PopupMenu::requestPopup(const QPoint &globalPos)
{
    if (!m_autoPopup)
        return false;
    popup(globalPos);
    return true;
}

bool PopupMenu::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::ContextMenu && m_control) {
        auto *ce = static_cast<QContextMenuEvent *>(e);
        // The control's own menu (a text editor's, say) never shows.
        if (m_trigger == Trigger::ContextMenu || ce->reason() == QContextMenuEvent::Keyboard)
            requestPopup(ce->globalPos());
        return true;
    }
    return QMenu::eventFilter(watched, e);
}

} // namespace vavo
