#pragma once
// A control's pop-up menu. Items are named actions; an item's shortcut acts while the
// control has the keyboard focus, whether or not the item is shown at that moment (a
// hidden QAction would lose its shortcut, so each shortcut is a QShortcut on the control
// that triggers the item). The menu opens on a right click on the control while
// autoPopup() is on; it opens without blocking.

#include <QKeySequence>
#include <QMenu>
#include <QPointer>

class QShortcut;

namespace vavo {

class PopupMenu : public QMenu {
    Q_OBJECT
public:
    /// How a right click on the control opens the menu.
    enum class Trigger {
        ContextMenu, ///< on the control's context-menu event
        Manual       ///< only through requestPopup(), called by the control's owner
    };

    explicit PopupMenu(QWidget *parent = nullptr);

    /// The control whose right click opens the menu and on which shortcuts act. A control
    /// gets no menu of its own besides this one.
    void attachTo(QWidget *control, Trigger trigger = Trigger::ContextMenu);
    QWidget *control() const { return m_control; }

    void setAutoPopup(bool on) { m_autoPopup = on; }
    bool autoPopup() const { return m_autoPopup; }

    /// Adds an item; its shortcut, if any, acts on the control (attachTo() first).
    QAction *addItem(const QString &name, const QString &caption, const QKeySequence &shortcut = {});
    /// Adds a named separator (shown and hidden like any item).
    QAction *addSeparatorItem(const QString &name);
    /// As addItem and addSeparatorItem, placed before the item before (at the end when null):
    /// what a feature adds to a menu goes ahead of its closing "Esci" or "Annulla".
    QAction *insertItem(QAction *before, const QString &name, const QString &caption, const QKeySequence &shortcut = {});
    QAction *insertSeparatorItem(QAction *before, const QString &name);
    /// The shortcut that triggers an item (nullptr when the item has none).
    QShortcut *shortcutOf(const QAction *item) const;

    /// Opens the menu at a global position when autoPopup() is on; returns whether it opened.
    bool requestPopup(const QPoint &globalPos);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    QPointer<QWidget> m_control;
    Trigger m_trigger = Trigger::ContextMenu;
    bool m_autoPopup = true;
};

} // namespace vavo
