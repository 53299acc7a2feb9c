#pragma once
// Scoped transaction: started on construction, rolled back on destruction unless committed.

#include "Database.h"

namespace vavo {

class TransactionGuard {
public:
    explicit TransactionGuard(Database &db) : m_db(db) { m_db.startTransaction(); }
    ~TransactionGuard()
    {
        if (!m_done) {
            try {
                m_db.rollback();
            } catch (...) {
                // Nothing sensible to do in a destructor; the connection drops the transaction.
            }
        }
    }
    TransactionGuard(const TransactionGuard &) = delete;
    TransactionGuard &operator=(const TransactionGuard &) = delete;

    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    Database &m_db;
    bool m_done = false;
};

} // namespace vavo
