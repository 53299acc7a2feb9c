#include "DataSource.h"

#include "Query.h"

namespace vavo {

DataSource::DataSource(QObject *parent) : QObject(parent) {}

DataSource::~DataSource()
{
    if (m_dataSet)
        m_dataSet->detachDataSource(this);
    for (const QPointer<Query> &d : std::as_const(m_details)) {
        if (d && d->m_master == this)
            d->m_master = nullptr;
    }
}

Query *DataSource::dataSet() const { return m_dataSet; }

void DataSource::setDataSet(Query *query)
{
    if (query == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->detachDataSource(this);
    m_dataSet = query;
    if (m_dataSet)
        m_dataSet->attachDataSource(this);
    emit dataSetChanged();
    if (m_dataSet && m_dataSet->active())
        dispatch(Query::Event::Opened);
}

QList<Query *> DataSource::details() const
{
    QList<Query *> out;
    for (const QPointer<Query> &d : m_details) {
        if (d)
            out << d.data();
    }
    return out;
}

void DataSource::addDetail(Query *q)
{
    if (!m_details.contains(q))
        m_details.append(q);
}

void DataSource::removeDetail(Query *q) { m_details.removeAll(q); }

void DataSource::dispatch(Query::Event event)
{
    using E = Query::Event;
    // Controls first, then the detail queries.
    switch (event) {
    case E::Opened: emit opened(); break;
    case E::Closed: emit closed(); break;
    case E::Scrolled: emit currentChanged(); break;
    case E::RecordChanged: emit recordChanged(); break;
    case E::DataSetChanged: emit dataSetChanged(); break;
    case E::StateChanged: emit stateChanged(); break;
    case E::UpdateData: emit updateData(); break;
    case E::CheckBrowseMode: break;
    }
    if (event == E::UpdateData || event == E::StateChanged || event == E::Closed)
        return;
    const auto details = m_details;
    for (const QPointer<Query> &d : details) {
        if (d)
            d->masterEvent(event);
    }
}

} // namespace vavo
