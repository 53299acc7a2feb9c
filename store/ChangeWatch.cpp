#include "ChangeWatch.h"

#include "Database.h"
#include "ServerDriver.h"
#include "StoreError.h"

#include <QThread>

#include <atomic>
#include <memory>

namespace vavo {

ChangeWatch::ChangeWatch(Database *db, QObject *parent) : QObject(parent), m_db(db)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(300);
    connect(&m_timer, &QTimer::timeout, this, &ChangeWatch::settle);
    if (db)
        connect(db, &Database::changedElsewhere, this, &ChangeWatch::noticed);
    m_linkCheck.setInterval(1000);
    connect(&m_linkCheck, &QTimer::timeout, this, &ChangeWatch::checkLink);
    m_linkCheck.start();
    m_relinkTimer.setSingleShot(true);
    connect(&m_relinkTimer, &QTimer::timeout, this, &ChangeWatch::probe);
}

void ChangeWatch::setRelinkDelay(int ms)
{
    m_relinkDelay = qMax(1, ms);
    m_nextRelink = m_relinkDelay;
    m_linkCheck.setInterval(qMin(1000, m_relinkDelay));
}

void ChangeWatch::checkLink()
{
    if (!m_db || !m_db->isServer() || m_probing || m_relinkTimer.isActive())
        return;
    // Only looks at what libpq last found: asks the server nothing. Qt's driver reads the
    // listening socket as soon as it stirs, so a connection the server closed shows here.
    const QSqlDatabase connection = m_db->connection();
    if (connection.isOpen() && !pg::connectionLost(connection)) {
        m_nextRelink = m_relinkDelay;
        return;
    }
    if (m_db->inTransaction())
        return;
    m_relinkTimer.start(m_nextRelink);
}

void ChangeWatch::probe()
{
    if (!m_db || !m_db->isServer() || m_probing)
        return;
    // Connecting from this thread to a server that does not answer would freeze the
    // window for the whole connect timeout: another thread asks first.
    m_probing = true;
    const QString server = m_db->serverConnection();
    auto answers = std::make_shared<std::atomic_bool>(false);
    QThread *asker = QThread::create([server, answers] { answers->store(pg::serverAnswers(server)); });
    asker->setObjectName(QStringLiteral("vavo-relink"));
    connect(asker, &QThread::finished, asker, &QObject::deleteLater);
    connect(asker, &QThread::finished, this, [this, answers] { relink(answers->load()); });
    asker->start();
}

void ChangeWatch::relink(bool answers)
{
    m_probing = false;
    if (!m_db || !m_db->isServer())
        return;
    if (answers && !m_db->inTransaction()) {
        try {
            m_db->restoreLink(); // tells of every table: the lists are read again once
            m_nextRelink = m_relinkDelay;
            return;
        } catch (const StoreError &) {
            // Still out of reach: tried again later.
        }
    } else if (m_db->inTransaction()) {
        return; // the edit's save makes the link again
    }
    m_nextRelink = qMin(m_nextRelink * 2, 30000);
    m_relinkTimer.start(m_nextRelink);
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
