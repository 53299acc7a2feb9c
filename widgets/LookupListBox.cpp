#include "LookupListBox.h"

#include "DataSource.h"
#include "ErrorGuard.h"
#include "Query.h"
#include "PlainItemDelegate.h"
#include "QueryListModel.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace vavo {

LookupListBox::LookupListBox(QWidget *parent) : QListView(parent), m_model(new QueryListModel(this))
{
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setModel(m_model);
    setItemDelegate(new PlainItemDelegate(this));
}

Query *LookupListBox::query() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

void LookupListBox::setListSource(DataSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_model->setDataSource(source);
    m_seenActive = false;
    if (source) {
        connect(source, &DataSource::opened, this, [this] { guarded(this, [this] { queryOpened(); }); });
        connect(source, &DataSource::closed, this, &LookupListBox::queryClosed);
        connect(source, &DataSource::dataSetChanged, this, &LookupListBox::rowsChanged);
        connect(source, &DataSource::currentChanged, this, &LookupListBox::currentMoved);
        connect(source, &DataSource::recordChanged, this, [this] {
            if (Query *q = query())
                m_model->rowChanged(q->recNo());
            currentMoved();
        });
        if (Query *q = query(); q && q->active())
            guarded(this, [this] { queryOpened(); });
    }
    syncSelection();
}

void LookupListBox::setListField(const QString &field)
{
    m_listField = field;
    m_model->setField(field);
    syncSelection();
}

int LookupListBox::keyColumn() const
{
    const Query *q = query();
    return q && q->active() ? q->fieldIndex(keyField()) : -1;
}

int LookupListBox::findKey() const
{
    const int col = keyColumn();
    if (col < 0 || m_keyValue.isNull())
        return -1;
    const Query *q = query();
    const QString key = m_keyValue.toString();
    const int rows = q->recordCount();
    for (int row = 0; row < rows; ++row) {
        const QVariant v = q->value(row, col);
        if (!v.isNull() && v.toString() == key)
            return row;
    }
    return -1;
}

int LookupListBox::findPrefix(const QString &text) const
{
    const int rows = m_model->queryRowCount();
    for (int row = 0; row < rows; ++row)
        if (m_model->text(row).startsWith(text, Qt::CaseInsensitive))
            return row;
    return -1;
}

void LookupListBox::queryOpened()
{
    m_seenActive = true;
    m_search.reset();
    m_model->reload();
    Query *q = query();
    const int row = findKey();
    if (row >= 0 && q->recNo() != row)
        q->moveTo(row);
    syncSelection();
}

void LookupListBox::queryClosed()
{
    m_seenActive = false;
    m_search.reset();
    m_model->reload();
    syncSelection();
}

void LookupListBox::rowsChanged()
{
    const Query *q = query();
    const bool active = q && q->active();
    if (active && !m_seenActive) {
        guarded(this, [this] { queryOpened(); });
        return;
    }
    if (!active && m_seenActive) {
        queryClosed();
        return;
    }
    m_model->reload();
    syncSelection();
}

void LookupListBox::currentMoved()
{
    syncSelection();
}

void LookupListBox::syncSelection()
{
    const Query *q = query();
    const int row = q && q->active() ? q->recNo() : -1;
    m_selectedItem = m_model->text(row);
    if (row < 0 || row >= m_model->rowCount()) {
        if (selectionModel())
            selectionModel()->clear();
        return;
    }
    const QModelIndex index = m_model->index(row);
    if (currentIndex() != index || !selectionModel()->isSelected(index))
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

bool LookupListBox::pickKey(const QVariant &key)
{
    Query *q = query();
    const int col = keyColumn();
    if (!q || !q->active() || col < 0)
        return false;
    const QString wanted = key.toString();
    for (int row = 0; row < q->recordCount(); ++row) {
        if (q->value(row, col).toString() == wanted) {
            pick(row);
            scrollTo(model()->index(row, 0));
            return true;
        }
    }
    return false;
}

void LookupListBox::pick(int row)
{
    Query *q = query();
    if (!q || !q->active() || row < 0 || row >= q->recordCount())
        return;
    const int col = keyColumn();
    if (q->recNo() != row)
        q->moveTo(row);
    m_keyValue = col >= 0 ? q->value(row, col) : QVariant();
    if (m_keyValue.isNull())
        m_keyValue = QString(); // picked, even when the key itself is empty
    syncSelection();
    emit keyValueChanged();
}

int LookupListBox::visibleRows() const
{
    const int rowHeight = sizeHintForRow(0);
    if (rowHeight <= 0)
        return 1;
    return qMax(1, viewport()->height() / rowHeight);
}

void LookupListBox::handlePress(QMouseEvent *e)
{
    const bool handled = guarded(this, [&] {
        if (e->button() == Qt::LeftButton) {
            const QModelIndex index = indexAt(e->position().toPoint());
            if (index.isValid())
                pick(index.row());
        }
    });
    if (handled)
        emit mouseDown(e->button(), e->modifiers(), e->position().toPoint());
}

void LookupListBox::mousePressEvent(QMouseEvent *e)
{
    handlePress(e);
}

void LookupListBox::mouseDoubleClickEvent(QMouseEvent *e)
{
    handlePress(e);
}

void LookupListBox::mouseMoveEvent(QMouseEvent *e)
{
    // No rubber band and no drag selection: only presses pick a row.
    e->accept();
}

void LookupListBox::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
}

void LookupListBox::keyPressEvent(QKeyEvent *e)
{
    const Query *q = query();
    const int rows = q && q->active() ? q->recordCount() : 0;
    const int current = q && q->active() ? qMax(0, q->recNo()) : 0;
    const int page = visibleRows();
    int target = -1;
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    switch (e->key()) {
    case Qt::Key_Up:
        target = current - 1;
        break;
    case Qt::Key_Down:
        target = current + 1;
        break;
    case Qt::Key_PageUp:
        target = current - page;
        break;
    case Qt::Key_PageDown:
        target = current + page;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = rows - 1;
        break;
    case Qt::Key_Backspace:
        m_search.reset();
        return;
    case Qt::Key_Escape:
        m_search.reset();
        e->ignore();
        return;
    default:
        if (isSearchText(e->text(), e->modifiers())) {
            if (rows > 0)
                guarded(this, [&] {
                    const int row = m_search.type(e->text(), [this](const QString &s) { return findPrefix(s); });
                    if (row >= 0)
                        pick(row);
                });
            return;
        }
        e->ignore();
        return;
    }
    if (!plain || rows == 0) {
        e->ignore();
        return;
    }
    guarded(this, [&] { pick(qBound(0, target, rows - 1)); });
}

} // namespace vavo
