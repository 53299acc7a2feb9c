/*
 * Shows one field of a DataSource's query as a one-column read-only table and keeps the selected
 * row and the query's current row in step. DBGridModel stores only the row count and the field's
 * column index; data() reads each value from the query when the view asks for it. DBGrid wires the
 * source's signals to refresh the model and to followQuery, which selects the row at recNo. When
 * the user moves to a row, currentChanged calls moveTo on the query. The m_following flag stops
 * followQuery's own selection changes from being sent back to the query as moves.
 */
#include "DBGrid.h"

#include "DataSource.h"
#include "ErrorGuard.h"
#include "Query.h"

#include <QHeaderView>
#include <QItemSelectionModel>

namespace vavo {

// ---------------------------------------------------------------------------------------
// Model

DBGridModel::DBGridModel(QObject *parent) : QAbstractTableModel(parent) {}

// m_source is a QPointer, so once the source is destroyed query() returns nullptr and the grid
// shows no rows.
void DBGridModel::setDataSource(DataSource *source)
{
    m_source = source;
    refresh();
}

Query *DBGridModel::query() const { return m_source ? m_source->dataSet() : nullptr; }

void DBGridModel::setFieldName(const QString &name)
{
    m_fieldName = name;
    refresh();
}

void DBGridModel::setTitle(const QString &title)
{
    m_title = title;
    // Only the header text changes, so no reset is needed.
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

int DBGridModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

int DBGridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 1; }

QVariant DBGridModel::data(const QModelIndex &index, int role) const
{
    // m_column is -1 when the query is closed or lacks the field, and then every cell is empty.
    if (role != Qt::DisplayRole || !index.isValid() || index.column() != 0 || m_column < 0)
        return {};
    const Query *q = query();
    // The query may have lost rows since the last refresh (its signals were off):
    // never read past what it holds.
    if (!q || !q->active() || index.row() >= q->recordCount())
        return {};
    const QVariant v = q->value(index.row(), m_column);
    // A null value is shown as an empty string.
    return v.isNull() ? QString() : v.toString();
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return m_title;
    return {};
}

Qt::ItemFlags DBGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void DBGridModel::refresh()
{
    const Query *q = query();
    const bool active = q && q->active();
    const int rows = active ? q->recordCount() : 0;
    const int column = active ? q->fieldIndex(m_fieldName) : -1;
    // Example: with 50 rows and the same column before and after, only rows 0 to 49 are repainted.
    // Any change of shape resets the model, which clears the selection, so callers run followQuery
    // afterwards.
    if (rows == m_rows && column == m_column) {
        // Same shape: only the values may differ. Keeps the scroll position.
        if (rows > 0)
            emit dataChanged(index(0, 0), index(rows - 1, 0), {Qt::DisplayRole});
        return;
    }
    beginResetModel();
    m_rows = rows;
    m_column = column;
    endResetModel();
}

void DBGridModel::currentRecordChanged()
{
    const Query *q = query();
    // A different record count means rows were added or removed, which needs a full refresh rather
    // than a single-row update.
    if (!q || !q->active() || q->recordCount() != m_rows) {
        refresh();
        return;
    }
    const int row = q->recNo();
    if (row >= 0 && row < m_rows)
        emit dataChanged(index(row, 0), index(row, 0), {Qt::DisplayRole});
}

// ---------------------------------------------------------------------------------------
// View

DBGrid::DBGrid(QWidget *parent) : QTableView(parent), m_model(new DBGridModel(this))
{
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid instead of walking its cells.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    // Fixed row heights keep long lists cheap: no row is measured.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row gets the font's height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

DBGrid::~DBGrid() = default;

void DBGrid::setDataSource(DataSource *source)
{
    // The previous source's signals to this grid are cut first; otherwise the old source would
    // keep reloading the grid.
    if (m_connected)
        disconnect(m_connected, nullptr, this, nullptr);
    m_connected = source;
    m_model->setDataSource(source);
    connectSource();
    followQuery();
}

void DBGrid::setColumn(const QString &fieldName, const QString &title, int width)
{
    m_model->setFieldName(fieldName);
    m_model->setTitle(title);
    setColumnWidth(0, width);
    // The width is also set as the default section size, which sections take when the header is
    // rebuilt after a reset.
    horizontalHeader()->setDefaultSectionSize(width);
    followQuery();
}

int DBGrid::selectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    // With single selection, at most one row can be selected.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void DBGrid::connectSource()
{
    if (!m_connected)
        return;
    // Open, close, a new data set or a change of state may change the row count, so the model is
    // refreshed and the selection placed again.
    auto reload = [this] {
        m_model->refresh();
        followQuery();
    };
    connect(m_connected, &DataSource::opened, this, reload);
    connect(m_connected, &DataSource::closed, this, reload);
    connect(m_connected, &DataSource::dataSetChanged, this, reload);
    // An append or a cancelled append changes the number of rows.
    connect(m_connected, &DataSource::stateChanged, this, reload);
    // A move changes neither the rows nor their values, so only the selection follows.
    connect(m_connected, &DataSource::currentChanged, this, [this] { followQuery(); });
    connect(m_connected, &DataSource::recordChanged, this, [this] {
        m_model->currentRecordChanged();
        followQuery();
    });
    connect(m_connected, &QObject::destroyed, this, [this] {
        m_model->setDataSource(nullptr);
    });
}

void DBGrid::followQuery()
{
    Query *q = m_model->query();
    const int row = (q && q->active()) ? q->recNo() : -1;
    // While this flag is set, currentChanged ignores the selection changes made here, so it does
    // not call moveTo on the query again.
    m_following = true;
    if (row >= 0 && row < m_model->rowCount()) {
        const QModelIndex idx = m_model->index(row, 0);
        // Setting the selection only when it differs avoids extra selection signals.
        if (currentIndex() != idx || selectedRow() != row)
            selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(idx);
    } else {
        // With no valid current row (no query, a closed query, or recNo out of range), nothing is
        // selected and there is no current index.
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    m_following = false;
}

QModelIndex DBGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const int rows = m_model->rowCount();
    // QTableView's Home and End move along the columns, which does nothing when there is only one
    // column. Here they go to the first and the last row.
    if (rows > 0 && cursorAction == MoveHome)
        return m_model->index(0, 0);
    if (rows > 0 && cursorAction == MoveEnd)
        return m_model->index(rows - 1, 0);
    return QTableView::moveCursor(cursorAction, modifiers);
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // Changes made by followQuery, and a cleared current index, are not moves made by the user.
    if (m_following || !current.isValid())
        return;
    Query *q = m_model->query();
    // If the query is already on that row, there is nothing to do.
    if (!q || !q->active() || current.row() == q->recNo())
        return;
    const int row = current.row();
    // moved, as guarded reports it, decides below whether rowChosen is emitted.
    const bool moved = guarded(this, [&] { q->moveTo(row); });
    // A refused move (a detail that could not be posted, say) leaves the query where it
    // was: show that row again.
    followQuery();
    // rowChosen is emitted only for a move the user started and the query accepted.
    if (moved)
        emit rowChosen(row);
}

} // namespace vavo
