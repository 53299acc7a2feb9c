#pragma once
// Joins a query to controls and to its detail queries. It re-emits what controls need;
// nothing is emitted while the query's controls are off.

#include "Query.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace vavo {

class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);
    ~DataSource() override;

    void setDataSet(Query *query);
    Query *dataSet() const;
    /// False keeps bound controls from starting edits.
    void setAutoEdit(bool autoEdit) { m_autoEdit = autoEdit; }
    bool autoEdit() const { return m_autoEdit; }
    /// The queries whose master this is.
    QList<Query *> details() const;

signals:
    void opened();
    void closed();
    /// The current row moved.
    void currentChanged();
    /// The current row's values changed (edit, field set, post, cancel).
    void recordChanged();
    /// Rows changed or controls came back on: everything should refresh.
    void dataSetChanged();
    void stateChanged();
    /// Before post: controls hand their pending value over to the record.
    void updateData();

private:
    friend class Query;
    void addDetail(Query *q);
    void removeDetail(Query *q);
    void dispatch(Query::Event event);

    QPointer<Query> m_dataSet;
    bool m_autoEdit = true;
    QList<QPointer<Query>> m_details;
};

} // namespace vavo
