#pragma once
// A list of one field of every row of a query (through a DataSource), in the query's
// order, drawn from the query's buffered rows on demand.
//
// - A left-button press on a row makes it the query's current row and records its key
//   as the picked key; so do Up, Down, Page Up, Page Down, Home and End for the row they
//   reach, and type-to-search for the row it finds. Other buttons change nothing.
// - Type-to-search: the first row whose text starts with the typed text, case ignored;
//   characters typed less than 2000 ms apart add up, to at most 32 characters.
// - Whenever the query opens, the picked key is looked up (exact match, case counts):
//   found, its row becomes current, else the first row stays current.
// - The query's current row is the row drawn selected; selectedItem() is its text as the
//   list last saw it (empty while the query is closed or has no rows).
// - mouseDown() is emitted for every button, after the list has handled the press.

#include "IncrementalSearch.h"

#include <QListView>
#include <QPointer>

namespace vavo {

class DataSource;
class Query;
class QueryListModel;

class LookupListBox : public QListView {
    Q_OBJECT
public:
    explicit LookupListBox(QWidget *parent = nullptr);

    void setListSource(DataSource *source);
    DataSource *listSource() const { return m_source; }
    Query *query() const;
    /// The field shown in the list.
    void setListField(const QString &field);
    QString listField() const { return m_listField; }
    /// The field whose value is the picked key (the list field when not set).
    void setKeyField(const QString &field) { m_keyField = field; }
    QString keyField() const { return m_keyField.isEmpty() ? m_listField : m_keyField; }

    /// The key the user last picked; null when nothing has been picked yet.
    QVariant keyValue() const { return m_keyValue; }
    /// The text of the current row as the list last saw it.
    QString selectedItem() const { return m_selectedItem; }

    /// Picks the row whose key is key, as a press on it does, and scrolls it into view;
    /// false when no row has it.
    bool pickKey(const QVariant &key);

    /// Clock seam of type-to-search.
    void setSearchClock(IncrementalSearch::Clock clock) { m_search.setClock(std::move(clock)); }
    QString searchText() const { return m_search.text(); }

signals:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &pos);
    /// The user picked a row (press, key or search).
    void keyValueChanged();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void queryOpened();
    void queryClosed();
    void rowsChanged();
    void currentMoved();
    void syncSelection();
    /// Makes a row current and records its key; returns false when nothing moved.
    void pick(int row);
    int keyColumn() const;
    int findKey() const;
    int findPrefix(const QString &text) const;
    int visibleRows() const;
    void handlePress(QMouseEvent *e);

    QPointer<DataSource> m_source;
    QueryListModel *m_model;
    QString m_listField;
    QString m_keyField;
    QVariant m_keyValue;
    QString m_selectedItem;
    bool m_seenActive = false;
    IncrementalSearch m_search;
};

} // namespace vavo
