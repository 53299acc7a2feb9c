#pragma once
// A one-column list model over the buffered rows of a query, read on demand, so a list
// of tens of thousands of rows costs nothing until a row is painted. An optional leading
// row (a prompt such as "Selezionare un settore dalla lista") comes before the query's rows.
// The rows it shows are counted at each reset (reload): a query whose controls are off
// can change its rows without a word, and a view must never see a count change outside
// a reset. Rows past the query's end read as empty until the next reload.

#include <QAbstractListModel>
#include <QPointer>
#include <QString>

namespace vavo {

class DataSource;
class Query;

class QueryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit QueryListModel(QObject *parent = nullptr);

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    /// The query behind the data source (nullptr when none).
    Query *query() const;
    void setField(const QString &field);
    QString field() const { return m_field; }
    /// The column of the field in the open query, -1 when closed or missing.
    int column() const;

    void setLeadingRow(bool on, const QString &text = {});
    bool hasLeadingRow() const { return m_leading; }
    int leadingRows() const { return m_leading ? 1 : 0; }

    /// Rows of the query as it is now, 0 while it is closed.
    int queryRowCount() const;
    /// The field's text in a row of the query ("" for NULL or a row out of range).
    QString text(int queryRow) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    /// Re-reads everything (the query opened, closed or its rows changed).
    void reload();
    /// The values of one query row changed.
    void rowChanged(int queryRow);

private:
    /// Inside a reset: forgets the column and counts the rows again.
    void recount();

    QPointer<DataSource> m_source;
    QString m_field;
    bool m_leading = false;
    QString m_leadingText;
    int m_rows = 0; // the query's rows at the last reset
    mutable int m_column = -1;
    mutable bool m_columnKnown = false;
};

} // namespace vavo
