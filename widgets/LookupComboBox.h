#pragma once
// A drop-down picker over the rows of a query (through a DataSource). Its value is the
// chosen row's key as text, or the empty value ("null" by default) when no row is chosen;
// it displays the chosen row's description, or the prompt (DisplayEmpty).
//
// - The list shows the prompt first, then the query's rows in the query's order, a fixed
//   number of rows at a time. It does not drop down while the query is closed.
// - dropDown() is emitted before the list shows; closeUp() after it has gone, whether the
//   user accepted a row or dismissed the list (when accepting, the new value is in place).
// - While the list is down, every row the highlight moves to becomes the query's current
//   row at once (the prompt row leaves the current row alone). Enter or releasing the mouse
//   on a row accepts it; Esc, a click elsewhere or losing the focus dismisses the list,
//   keeping the value and leaving the query where the highlight left it.
// - Setting the value, and every opening of the query, looks the value up by key: found,
//   its row becomes current; not found (or empty), the current row stays and the value
//   becomes empty. While the query is closed nothing is displayed (the prompt before the
//   query has ever been open).
// - With the list closed: Up and Down choose the previous or next row (the first when the
//   value is not listed); Esc empties a chosen value; typing drops the list down and
//   searches it; F4 and Alt+Down drop it down. None of these emits closeUp().

#include "IncrementalSearch.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

class QListView;

namespace vavo {

class DataSource;
class Query;
class QueryListModel;
class LookupComboBox;

namespace detail {
/// The dropped-down list's window.
class LookupPopup : public QFrame {
    Q_OBJECT
public:
    explicit LookupPopup(LookupComboBox *combo);
    QListView *list() const { return m_list; }

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    LookupComboBox *m_combo;
    QListView *m_list;
};
} // namespace detail

class LookupComboBox : public QWidget {
    Q_OBJECT
public:
    explicit LookupComboBox(QWidget *parent = nullptr);
    ~LookupComboBox() override;

    void setLookupSource(DataSource *source);
    DataSource *lookupSource() const { return m_source; }
    Query *query() const;
    void setLookupField(const QString &field) { m_keyField = field; }
    QString lookupField() const { return m_keyField; }
    void setLookupDisplay(const QString &field);
    QString lookupDisplay() const { return m_displayField; }
    void setDisplayEmpty(const QString &text);
    QString displayEmpty() const { return m_displayEmpty; }
    /// The value that means "no row chosen"; setting it also empties the value.
    void setEmptyValue(const QString &value);
    QString emptyValue() const { return m_emptyValue; }
    void setDropDownCount(int rows) { m_dropDownCount = qMax(1, rows); }
    int dropDownCount() const { return m_dropDownCount; }

    QString value() const { return m_value; }
    /// Sets the value and looks it up in the query.
    void setValue(const QString &value);
    /// True when no row is chosen (the value is the empty value).
    bool isNull() const { return m_value == m_emptyValue; }
    /// The value as a 32-bit integer key. Throws StoreError when it is none (the empty
    /// value "null" included).
    qint32 integerValue() const;
    QString displayText() const { return m_display; }

    /// Drops the list down (emitting dropDown() first); nothing while the query is closed.
    void showList();
    /// Closes the list, accepting the highlighted row or not, then emits closeUp().
    void hideList(bool accept);
    bool listVisible() const;
    /// The list's row under the highlight: 0 is the prompt, n the query's row n - 1.
    int highlightedRow() const;
    /// The dropped-down list (exists once the list has been shown).
    QListView *listView() const;

    /// Clock seam of the list's type-to-search.
    void setSearchClock(IncrementalSearch::Clock clock) { m_search.setClock(std::move(clock)); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    /// The list is about to drop down.
    void dropDown();
    /// The list has closed (accepted or dismissed).
    void closeUp();
    void valueChanged(const QString &value);

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    friend class detail::LookupPopup;

    int keyColumn() const;
    /// The query row holding the value's key, -1 when none.
    int findValue() const;
    int findDisplayPrefix(const QString &text) const;
    QString keyText(int queryRow) const;
    /// Looks the value up (moving the current row when found elsewhere).
    void lookUp();
    void refreshDisplay();
    void queryOpened();
    void queryClosed();
    void rowsChanged();
    void setHighlight(int listRow, bool moveQuery);
    void popupKey(QKeyEvent *e);
    void popupHidden();
    void positionPopup();
    void updateValue(const QString &value);

    QPointer<DataSource> m_source;
    QueryListModel *m_model;
    detail::LookupPopup *m_popup = nullptr;
    QString m_keyField;
    QString m_displayField;
    QString m_displayEmpty;
    QString m_emptyValue = QStringLiteral("null");
    QString m_value = QStringLiteral("null");
    QString m_display;
    int m_dropDownCount = 8;
    bool m_everOpened = false;
    bool m_seenActive = false;
    bool m_closing = false;     // hideList() is closing the popup itself
    bool m_mouseTracking = false;
    IncrementalSearch m_search;
};

} // namespace vavo
