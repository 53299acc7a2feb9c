#include "ChangeWatch.h"

#include "Database.h"

namespace vavo {

ChangeWatch::ChangeWatch(Database *db, QObject *parent) : QObject(parent), m_db(db)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(300);
    connect(&m_timer, &QTimer::timeout, this, &ChangeWatch::settle);
    if (db)
        connect(db, &Database::changedElsewhere, this, &ChangeWatch::noticed);
}

void ChangeWatch::setDelay(int ms) { m_timer.setInterval(qMax(0, ms)); }

ChangeWatch::List ChangeWatch::listOf(const QString &table)
{
    if (table.compare(QLatin1String("Settori"), Qt::CaseInsensitive) == 0)
        return Sectors;
    if (table.compare(QLatin1String("Argomenti"), Qt::CaseInsensitive) == 0)
        return Topics;
    return Titles;
}

void ChangeWatch::noticed(const QStringList &tables)
{
    for (const QString &table : tables)
        m_pending |= listOf(table);
    // A burst makes one re-read: the wait starts at the first notice and is not pushed back
    // by later ones, so a steady stream of changes still shows.
    if (m_pending && !m_timer.isActive())
        m_timer.start();
}

void ChangeWatch::settle()
{
    if (!m_pending)
        return;
    if (!m_db || !m_db->connected())
        return; // nothing to read from; a later connection tells again
    if (m_busy && m_busy()) {
        m_timer.start(); // asks again later, keeping what was gathered
        return;
    }
    const Lists lists = m_pending;
    m_pending = {};
    emit rereadDue(lists);
}

} // namespace vavo
