#include "QueryListModel.h"

#include "DataSource.h"
#include "Query.h"

namespace vavo {

QueryListModel::QueryListModel(QObject *parent) : QAbstractListModel(parent) {}

void QueryListModel::setDataSource(DataSource *source)
{
    beginResetModel();
    m_source = source;
    recount();
    endResetModel();
}

Query *QueryListModel::query() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

void QueryListModel::setField(const QString &field)
{
    beginResetModel();
    m_field = field;
    recount();
    endResetModel();
}

int QueryListModel::column() const
{
    const Query *q = query();
    if (!q || !q->active())
        return -1;
    if (!m_columnKnown) {
        m_column = q->fieldIndex(m_field);
        m_columnKnown = true;
    }
    return m_column;
}

void QueryListModel::setLeadingRow(bool on, const QString &text)
{
    beginResetModel();
    m_leading = on;
    m_leadingText = text;
    endResetModel();
}

int QueryListModel::queryRowCount() const
{
    const Query *q = query();
    return q && q->active() ? q->recordCount() : 0;
}

QString QueryListModel::text(int queryRow) const
{
    const int col = column();
    if (col < 0 || queryRow < 0 || queryRow >= queryRowCount())
        return {};
    return query()->value(queryRow, col).toString();
}

int QueryListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return leadingRows() + m_rows;
}

QVariant QueryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole))
        return {};
    const int row = index.row();
    if (m_leading && row == 0)
        return m_leadingText;
    return text(row - leadingRows());
}

void QueryListModel::reload()
{
    beginResetModel();
    recount();
    endResetModel();
}

void QueryListModel::recount()
{
    m_columnKnown = false;
    m_rows = queryRowCount();
}

void QueryListModel::rowChanged(int queryRow)
{
    if (queryRow < 0 || queryRow >= m_rows)
        return;
    const QModelIndex i = index(queryRow + leadingRows());
    emit dataChanged(i, i);
}

} // namespace vavo
