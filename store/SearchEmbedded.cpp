#include "SearchEmbedded.h"

#include "BodyText.h"
#include "SqlErrors.h"
#include "StoreError.h"
#include "WriteGate.h"

#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace vavo::search {

namespace {

// The index's tables, view and triggers. The index keeps no copy of the text: its view
// reads the bodies from Data_Memo through a function that gives their plain text, which
// exists only on connections that an Index has been made on. To take a memo out, the
// index needs the words it put in; the triggers keep the old body of every row they
// queue for that.
const char *const kCreate[] = {
    "CREATE TABLE IF NOT EXISTS Search_Queue (\n"
    "  Seq INTEGER PRIMARY KEY,\n"
    "  Id_Settore INTEGER, Id_Argomento INTEGER, Titolo TEXT,\n"
    "  Vecchio INTEGER NOT NULL DEFAULT 0, Data_Argomento TEXT)",
    "CREATE INDEX IF NOT EXISTS Search_Queue_Memo ON Search_Queue (Id_Settore, Id_Argomento, Titolo)",
    "CREATE TABLE IF NOT EXISTS Search_Memo (\n"
    "  DocId INTEGER PRIMARY KEY,\n"
    "  Id_Settore INTEGER NOT NULL, Id_Argomento INTEGER NOT NULL, Titolo TEXT NOT NULL,\n"
    "  UNIQUE (Id_Settore, Id_Argomento, Titolo))",
    "CREATE TABLE IF NOT EXISTS Search_Info (Chiave TEXT PRIMARY KEY, Valore TEXT)",
    "CREATE VIEW IF NOT EXISTS Search_Content AS\n"
    "  SELECT m.DocId, m.Titolo, vavo_search_text(d.Data_Argomento) AS Testo\n"
    "  FROM Search_Memo m JOIN Data_Memo d\n"
    "    ON d.Id_Settore = m.Id_Settore AND d.Id_Argomento = m.Id_Argomento AND d.Titolo = m.Titolo",
    "CREATE VIRTUAL TABLE IF NOT EXISTS Search_Text USING fts5(\n"
    "  Titolo, Testo, content='Search_Content', content_rowid='DocId',\n"
    "  tokenize='unicode61 remove_diacritics 2')",
    "CREATE TRIGGER IF NOT EXISTS Data_Memo_Search_Insert AFTER INSERT ON Data_Memo BEGIN\n"
    "  INSERT INTO Search_Queue (Id_Settore, Id_Argomento, Titolo) VALUES (new.Id_Settore, new.Id_Argomento, new.Titolo);\n"
    "END",
    "CREATE TRIGGER IF NOT EXISTS Data_Memo_Search_Update AFTER UPDATE ON Data_Memo BEGIN\n"
    "  INSERT INTO Search_Queue (Id_Settore, Id_Argomento, Titolo, Vecchio, Data_Argomento)\n"
    "    VALUES (old.Id_Settore, old.Id_Argomento, old.Titolo, 1, old.Data_Argomento);\n"
    "  INSERT INTO Search_Queue (Id_Settore, Id_Argomento, Titolo) SELECT new.Id_Settore, new.Id_Argomento, new.Titolo\n"
    "    WHERE new.Id_Settore IS NOT old.Id_Settore OR new.Id_Argomento IS NOT old.Id_Argomento\n"
    "       OR new.Titolo IS NOT old.Titolo;\n"
    "END",
    "CREATE TRIGGER IF NOT EXISTS Data_Memo_Search_Delete AFTER DELETE ON Data_Memo BEGIN\n"
    "  INSERT INTO Search_Queue (Id_Settore, Id_Argomento, Titolo, Vecchio, Data_Argomento)\n"
    "    VALUES (old.Id_Settore, old.Id_Argomento, old.Titolo, 1, old.Data_Argomento);\n"
    "END",
};

// The titles alone, for the first tier of a search that finds many memos, rows keyed as
// in Search_Text. It is written beside Search_Text by the same statements' loop, not by
// triggers on Search_Memo: a trigger that writes a full-text table makes each insert a
// statement with a savepoint of its own, and at every savepoint the engine writes out
// what it holds of both tables, one tiny segment per memo (the whole build took half as
// long again).
const char *const kCreateTitles[] = {
    "CREATE VIRTUAL TABLE IF NOT EXISTS Search_Titoli USING fts5(\n"
    "  Titolo, content='Search_Memo', content_rowid='DocId',\n"
    "  tokenize='unicode61 remove_diacritics 2')",
};

const char kObjects[] = "SELECT count(*) FROM sqlite_master WHERE name IN ('Search_Queue', 'Search_Queue_Memo', "
                        "'Search_Memo', 'Search_Info', 'Search_Content', 'Search_Text', 'Data_Memo_Search_Insert', "
                        "'Data_Memo_Search_Update', 'Data_Memo_Search_Delete')";
constexpr int kObjectCount = 9;
const char kTitleObjects[] = "SELECT count(*) FROM sqlite_master WHERE name = 'Search_Titoli'";
constexpr int kTitleObjectCount = 1;

const char *const kTextVersion = kSearchTextVersion;

void plainText(sqlite3_context *context, int, sqlite3_value **argv)
{
    const int size = sqlite3_value_bytes16(argv[0]);
    const void *data = sqlite3_value_text16(argv[0]);
    if (!data || size <= 0) {
        sqlite3_result_text(context, "", 0, SQLITE_STATIC);
        return;
    }
    const QByteArray text = bodyText(QString(static_cast<const QChar *>(data), size / 2)).toUtf8();
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// vavo_places(table, words): how often the row holds each of the query's first `words`
// phrases, in each column, as "title,body;title,body;…" (one column: "title,0;…").
void places(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *context, int argc, sqlite3_value **argv)
{
    const int words = argc > 0 ? std::max(0, sqlite3_value_int(argv[0])) : 0;
    std::vector<int> counts(size_t(words) * 2, 0);
    int instances = 0;
    if (api->xInstCount(fts, &instances) != SQLITE_OK) {
        sqlite3_result_error(context, "vavo_places: the places of the words cannot be read", -1);
        return;
    }
    for (int i = 0; i < instances; ++i) {
        int phrase = 0;
        int column = 0;
        int offset = 0;
        if (api->xInst(fts, i, &phrase, &column, &offset) != SQLITE_OK)
            break;
        if (phrase >= 0 && phrase < words)
            ++counts[size_t(phrase) * 2 + (column > 0 ? 1 : 0)];
    }
    QByteArray out;
    for (int w = 0; w < words; ++w)
        out += QByteArray::number(counts[size_t(w) * 2]) + ',' + QByteArray::number(counts[size_t(w) * 2 + 1]) + ';';
    sqlite3_result_text(context, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

// The full-text module's interface on a connection (null when it has none).
fts5_api *fullTextApi(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(stmt, 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    return api;
}

StoreError lockedError(const QString &file)
{
    return StoreError(describeSqlError(QSqlError(QString(), QStringLiteral("database is locked"), QSqlError::StatementError,
                                                 QString::number(SQLITE_BUSY)),
                                       file));
}

bool isBusy(const QSqlError &error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

} // namespace

namespace {

class Statement {
public:
    Statement(const QSqlDatabase &db, const QString &file, const QString &sql) : m_query(db), m_file(file)
    {
        m_query.setForwardOnly(true);
        if (!m_query.prepare(sql))
            fail();
    }
    Statement &bind(const QVariantList &values)
    {
        for (int i = 0; i < values.size(); ++i)
            m_query.bindValue(i, values.at(i));
        return *this;
    }
    Statement &run()
    {
        if (!m_query.exec())
            fail();
        return *this;
    }
    bool next() { return m_query.next(); }
    QVariant value(int i) const { return m_query.value(i); }
    QVariant lastInsertId() const { return m_query.lastInsertId(); }
    int rowsAffected() const { return m_query.numRowsAffected(); }
    void finish() { m_query.finish(); }
    const QSqlError error() const { return m_query.lastError(); }

private:
    [[noreturn]] void fail()
    {
        throw StoreError(describeSqlError(m_query.lastError(), m_file));
    }
    QSqlQuery m_query;
    QString m_file;
};

/// BEGIN IMMEDIATE ... COMMIT on a connection, rolled back unless committed.
class WriteTransaction {
public:
    WriteTransaction(const QSqlDatabase &db, const QString &file) : m_db(db), m_file(file) {}
    /// False when another connection holds the store (busy).
    bool begin()
    {
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            m_open = true;
            return true;
        }
        if (isBusy(q.lastError()))
            return false;
        throw StoreError(describeSqlError(q.lastError(), m_file));
    }
    bool commit()
    {
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("COMMIT"))) {
            m_open = false;
            return true;
        }
        if (isBusy(q.lastError()))
            return false; // rolled back by the destructor
        throw StoreError(describeSqlError(q.lastError(), m_file));
    }
    ~WriteTransaction()
    {
        if (m_open) {
            QSqlQuery q(m_db);
            q.exec(QStringLiteral("ROLLBACK"));
        }
    }

private:
    QSqlDatabase m_db;
    QString m_file;
    bool m_open = false;
};

void execAll(const QSqlDatabase &db, const QString &file, const QStringList &statements)
{
    for (const QString &sql : statements)
        Statement(db, file, sql).run();
}

QStringList queueAllStatements()
{
    return {QStringLiteral("INSERT INTO Search_Text (Search_Text) VALUES ('delete-all')"),
            QStringLiteral("INSERT INTO Search_Titoli (Search_Titoli) VALUES ('delete-all')"),
            QStringLiteral("DELETE FROM Search_Memo"), QStringLiteral("DELETE FROM Search_Queue"),
            QStringLiteral("INSERT INTO Search_Queue (Id_Settore, Id_Argomento, Titolo)\n"
                           "  SELECT Id_Settore, Id_Argomento, Titolo FROM Data_Memo"),
            QStringLiteral("INSERT OR REPLACE INTO Search_Info (Chiave, Valore) VALUES ('versione_testo', '%1')")
                .arg(QLatin1String(kTextVersion))};
}

} // namespace

EmbeddedIndex::EmbeddedIndex(const QSqlDatabase &db, const QString &file) : m_db(db), m_file(file)
{
    const QVariant handle = m_db.driver()->handle();
    sqlite3 *connection = nullptr;
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        connection = *static_cast<sqlite3 *const *>(handle.constData());
    if (!connection)
        throw StoreError(QStringLiteral("Ricerca: l'archivio non è un archivio SQLite"));
    m_handle = connection;
    sqlite3_create_function_v2(connection, "vavo_search_text", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               plainText, nullptr, nullptr, nullptr);
    if (fts5_api *api = fullTextApi(connection))
        api->xCreateFunction(api, "vavo_places", nullptr, places, nullptr);
}

namespace {

bool countIs(const QSqlDatabase &db, const QString &file, const char *sql, int expected)
{
    Statement objects(db, file, QLatin1String(sql));
    objects.run();
    return objects.next() && objects.value(0).toInt() == expected;
}

// The index of title and body, with the text version this build writes.
bool textIndexExists(const QSqlDatabase &db, const QString &file)
{
    if (!countIs(db, file, kObjects, kObjectCount))
        return false;
    Statement version(db, file, QStringLiteral("SELECT Valore FROM Search_Info WHERE Chiave = 'versione_testo'"));
    version.run();
    return version.next() && version.value(0).toString() == QLatin1String(kTextVersion);
}

} // namespace

bool EmbeddedIndex::exists() const
{
    return textIndexExists(m_db, m_file) && countIs(m_db, m_file, kTitleObjects, kTitleObjectCount);
}

bool EmbeddedIndex::ensure(bool *busy)
{
    if (busy)
        *busy = false;
    if (exists())
        return false;
    QRecursiveMutex &gate = writeGate(m_file);
    if (!gate.try_lock()) {
        if (!busy)
            throw lockedError(m_file);
        *busy = true;
        return false;
    }
    const std::unique_ptr<QRecursiveMutex, void (*)(QRecursiveMutex *)> held(&gate, [](QRecursiveMutex *g) { g->unlock(); });
    WriteTransaction transaction(m_db, m_file);
    if (!transaction.begin())
        throw lockedError(m_file);
    const bool textIndex = textIndexExists(m_db, m_file);
    QStringList statements;
    if (!textIndex) {
        for (const char *sql : kCreate)
            statements.append(QString::fromUtf8(sql));
    }
    // The title index of a store indexed before it existed is made from Search_Memo, in
    // one statement that rereads only the titles.
    for (const char *sql : kCreateTitles)
        statements.append(QString::fromUtf8(sql));
    if (textIndex)
        statements.append(QStringLiteral("INSERT INTO Search_Titoli (Search_Titoli) VALUES ('rebuild')"));
    try {
        execAll(m_db, m_file, statements);
    } catch (const StoreError &e) {
        if (e.message().contains(QLatin1String("fts5")))
            throw StoreError(QStringLiteral("La ricerca non è disponibile: la libreria SQLite in uso non ha FTS5"));
        throw;
    }
    // A missing piece means writes may have gone unrecorded, another version of the text
    // means the index cannot take its words out: index everything afresh.
    if (!textIndex)
        execAll(m_db, m_file, queueAllStatements());
    if (!transaction.commit())
        throw lockedError(m_file);
    return true;
}

void EmbeddedIndex::queueAll()
{
    ensure(nullptr);
    QRecursiveMutex &gate = writeGate(m_file);
    if (!gate.try_lock())
        throw lockedError(m_file);
    const std::unique_ptr<QRecursiveMutex, void (*)(QRecursiveMutex *)> held(&gate, [](QRecursiveMutex *g) { g->unlock(); });
    WriteTransaction transaction(m_db, m_file);
    if (!transaction.begin())
        throw lockedError(m_file);
    execAll(m_db, m_file, queueAllStatements());
    if (!transaction.commit())
        throw lockedError(m_file);
}

qint64 EmbeddedIndex::pending() const
{
    Statement q(m_db, m_file, QStringLiteral("SELECT count(*) FROM Search_Queue"));
    q.run();
    return q.next() ? q.value(0).toLongLong() : 0;
}

int EmbeddedIndex::indexPending(int maxRows, int maxMs, bool *busy)
{
    if (busy)
        *busy = false;
    QElapsedTimer clock;
    clock.start();
    // Never inside a transaction of the program's own (WriteGate.h).
    QRecursiveMutex &gate = writeGate(m_file);
    if (!gate.try_lock()) {
        if (busy)
            *busy = true;
        return 0;
    }
    const std::unique_ptr<QRecursiveMutex, void (*)(QRecursiveMutex *)> held(&gate, [](QRecursiveMutex *g) { g->unlock(); });
    WriteTransaction transaction(m_db, m_file);
    if (!transaction.begin()) {
        if (busy)
            *busy = true;
        return 0;
    }
    // The memos to look at, each once, in the order of their first change. A memo is named
    // here by the sequence number of its first queue row, and its triple is only ever
    // compared inside SQL: a title that is not valid UTF-8 (a legacy value the store keeps
    // as it is) would come back changed from a trip through the program's strings, match
    // nothing, and keep its memo in the queue for ever.
    Statement queue(m_db, m_file,
                    QStringLiteral("SELECT min(Seq) AS First FROM\n"
                                   "  (SELECT Seq, Id_Settore, Id_Argomento, Titolo FROM Search_Queue ORDER BY Seq LIMIT ?)\n"
                                   "GROUP BY Id_Settore, Id_Argomento, Titolo ORDER BY First"));
    queue.bind({std::max(1, maxRows)}).run();
    QList<qint64> memos;
    while (queue.next())
        memos.append(queue.value(0).toLongLong());
    queue.finish();
    if (memos.isEmpty())
        return 0;

    Statement indexed(m_db, m_file,
                      QStringLiteral("SELECT m.DocId FROM Search_Queue q JOIN Search_Memo m\n"
                                     "  ON m.Id_Settore = q.Id_Settore AND m.Id_Argomento = q.Id_Argomento AND m.Titolo = q.Titolo\n"
                                     "WHERE q.Seq = ?"));
    // The body the index holds for a memo is the old body of the memo's first change
    // since it was indexed: the queue rows of a memo go away together once it is indexed.
    Statement oldBody(m_db, m_file,
                      QStringLiteral("SELECT o.Data_Argomento FROM Search_Queue q JOIN Search_Queue o\n"
                                     "  ON o.Id_Settore = q.Id_Settore AND o.Id_Argomento = q.Id_Argomento AND o.Titolo = q.Titolo\n"
                                     "WHERE q.Seq = ? AND o.Vecchio = 1 ORDER BY o.Seq LIMIT 1"));
    Statement memo(m_db, m_file,
                   QStringLiteral("SELECT d.Data_Argomento FROM Search_Queue q JOIN Data_Memo d\n"
                                  "  ON d.Id_Settore = q.Id_Settore AND d.Id_Argomento = q.Id_Argomento AND d.Titolo = q.Titolo\n"
                                  "WHERE q.Seq = ?"));
    // The title goes into the index as Search_Memo holds it, byte for byte: it is what the
    // index's content view gives back, and what a later take-out must name again.
    Statement takeOut(m_db, m_file,
                      QStringLiteral("INSERT INTO Search_Text (Search_Text, rowid, Titolo, Testo)\n"
                                     "  SELECT 'delete', DocId, Titolo, ? FROM Search_Memo WHERE DocId = ?"));
    Statement putIn(m_db, m_file,
                    QStringLiteral("INSERT INTO Search_Text (rowid, Titolo, Testo)\n"
                                   "  SELECT DocId, Titolo, ? FROM Search_Memo WHERE DocId = ?"));
    Statement takeOutTitle(m_db, m_file,
                           QStringLiteral("INSERT INTO Search_Titoli (Search_Titoli, rowid, Titolo)\n"
                                          "  SELECT 'delete', DocId, Titolo FROM Search_Memo WHERE DocId = ?"));
    Statement putInTitle(m_db, m_file,
                         QStringLiteral("INSERT INTO Search_Titoli (rowid, Titolo) SELECT DocId, Titolo FROM Search_Memo WHERE DocId = ?"));
    Statement addDoc(m_db, m_file,
                     QStringLiteral("INSERT INTO Search_Memo (Id_Settore, Id_Argomento, Titolo)\n"
                                    "  SELECT Id_Settore, Id_Argomento, Titolo FROM Search_Queue WHERE Seq = ?"));
    Statement dropDoc(m_db, m_file, QStringLiteral("DELETE FROM Search_Memo WHERE DocId = ?"));
    // Every queue row of the memo, the first one always among them (IS: a legacy row may
    // hold NULL in its triple).
    Statement dequeue(m_db, m_file,
                      QStringLiteral("DELETE FROM Search_Queue WHERE Seq IN (SELECT o.Seq FROM Search_Queue q JOIN Search_Queue o\n"
                                     "  ON o.Id_Settore IS q.Id_Settore AND o.Id_Argomento IS q.Id_Argomento AND o.Titolo IS q.Titolo\n"
                                     "  WHERE q.Seq = ?) OR Seq = ?"));

    int taken = 0;
    for (const qint64 first : std::as_const(memos)) {
        const QVariantList seq{first};
        indexed.bind(seq).run();
        const qint64 docId = indexed.next() ? indexed.value(0).toLongLong() : 0;
        indexed.finish();

        memo.bind(seq).run();
        const bool present = memo.next();
        const QString body = present ? memo.value(0).toString() : QString();
        memo.finish();

        if (docId) {
            oldBody.bind(seq).run();
            // Unchanged since it was indexed (queued by a full reindex): the stored body.
            const QString old = oldBody.next() ? oldBody.value(0).toString() : body;
            oldBody.finish();
            takeOut.bind({bodyText(old), docId}).run();
            takeOutTitle.bind({docId}).run();
        }
        if (present) {
            qint64 id = docId;
            if (!id) {
                addDoc.bind(seq).run();
                id = addDoc.lastInsertId().toLongLong();
            }
            putIn.bind({bodyText(body), id}).run();
            putInTitle.bind({id}).run();
        } else if (docId) {
            dropDoc.bind({docId}).run();
        }
        dequeue.bind({first, first}).run();
        const int removed = dequeue.rowsAffected();
        // A memo that leaves nothing of the queue behind it would be taken again at the
        // next batch, for ever: stop rather than spin.
        if (removed <= 0)
            throw StoreError(QStringLiteral("Indice di ricerca: la coda dei memo da indicizzare non si svuota (riga %1). "
                                            "Eseguire vavo-store reindex")
                                 .arg(first));
        taken += removed;
        if (maxMs > 0 && clock.elapsed() >= maxMs)
            break;
    }
    if (!transaction.commit()) {
        if (busy)
            *busy = true;
        return 0;
    }
    return taken;
}

void EmbeddedIndex::waitWhileBusy() { throw lockedError(m_file); }

namespace {

// A statement through the SQLite interface itself: a search steps through every memo
// found, which QSqlQuery would wrap value by value.
class Step {
public:
    Step(sqlite3 *db, const QString &file, const char *sql) : m_db(db), m_file(file)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            fail();
    }
    ~Step() { sqlite3_finalize(m_stmt); }
    Step(const Step &) = delete;
    Step &operator=(const Step &) = delete;

    Step &bind(int i, const QByteArray &utf8)
    {
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Step &bind(int i, qint64 value)
    {
        sqlite3_bind_int64(m_stmt, i, value);
        return *this;
    }
    bool next()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail();
        return false;
    }
    void reset() { sqlite3_reset(m_stmt); }
    qint64 integer(int c) const { return sqlite3_column_int64(m_stmt, c); }
    bool isNull(int c) const { return sqlite3_column_type(m_stmt, c) == SQLITE_NULL; }
    QString text(int c) const
    {
        const void *data = sqlite3_column_text16(m_stmt, c);
        return data ? QString(static_cast<const QChar *>(data), sqlite3_column_bytes16(m_stmt, c) / 2) : QString();
    }
    QByteArray utf8(int c) const
    {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, c));
        return data ? QByteArray(data, sqlite3_column_bytes(m_stmt, c)) : QByteArray();
    }

private:
    [[noreturn]] void fail()
    {
        const int code = sqlite3_extended_errcode(m_db);
        throw StoreError(describeSqlError(QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(m_db)),
                                                    QSqlError::StatementError, QString::number(code)),
                                          m_file));
    }
    sqlite3 *m_db;
    QString m_file;
    sqlite3_stmt *m_stmt = nullptr;
};

/// The statements of one search read one state of the store (a savepoint, which also
/// works inside a transaction of the caller's).
class ReadSnapshot {
public:
    explicit ReadSnapshot(sqlite3 *db) : m_db(db) { m_open = sqlite3_exec(db, "SAVEPOINT vavo_search", nullptr, nullptr, nullptr) == SQLITE_OK; }
    ~ReadSnapshot()
    {
        if (m_open)
            sqlite3_exec(m_db, "RELEASE vavo_search", nullptr, nullptr, nullptr);
    }

private:
    sqlite3 *m_db;
    bool m_open = false;
};

const char kCount[] = "SELECT count(*) FROM Search_Text WHERE Search_Text MATCH ?1";
const char kNewest[] = "SELECT rowid FROM Search_Text WHERE Search_Text MATCH ?1 ORDER BY rowid DESC LIMIT ?2";
const char kFoundBetween[] = "SELECT rowid FROM Search_Text WHERE Search_Text MATCH ?1 AND rowid BETWEEN ?2 AND ?3";
const char kTitleCount[] = "SELECT count(*) FROM Search_Titoli WHERE Search_Titoli MATCH ?1";
const char kTitleNewest[] = "SELECT rowid FROM Search_Titoli WHERE Search_Titoli MATCH ?1 ORDER BY rowid DESC";
// The memos by their triple, which is the same on every store (the document ids are not).
const char kFound[] = "SELECT Search_Text.rowid FROM Search_Text JOIN Search_Memo m ON m.DocId = Search_Text.rowid\n"
                      "WHERE Search_Text MATCH ?1 ORDER BY m.Id_Settore, m.Id_Argomento, m.Titolo";
const char kTitleByTriple[] = "SELECT Search_Titoli.rowid FROM Search_Titoli JOIN Search_Memo m ON m.DocId = Search_Titoli.rowid\n"
                              "WHERE Search_Titoli MATCH ?1 ORDER BY m.Id_Settore, m.Id_Argomento, m.Titolo";
// The places of the words in the memos found (vavo_places).
const char kPlaces[] = "SELECT rowid, vavo_places(Search_Text, ?1) FROM Search_Text WHERE Search_Text MATCH ?2";
const char kTitlePlaces[] = "SELECT rowid, vavo_places(Search_Titoli, ?1) FROM Search_Titoli WHERE Search_Titoli MATCH ?2";
const char kVocabulary[] =
    "CREATE VIRTUAL TABLE IF NOT EXISTS temp.Search_Parole USING fts5vocab(main, 'Search_Text', 'instance')";

const char kMemoOfDoc[] = "SELECT m.Id_Settore, m.Id_Argomento, m.Titolo, s.Descrizione, a.Descrizione, d.Data_Argomento\n"
                          "FROM Search_Memo m\n"
                          "LEFT JOIN Settori s ON s.Id_Settore = m.Id_Settore\n"
                          "LEFT JOIN Argomenti a ON a.Id_Argomento = m.Id_Argomento\n"
                          "LEFT JOIN Data_Memo d ON d.Id_Settore = m.Id_Settore AND d.Id_Argomento = m.Id_Argomento\n"
                          "  AND d.Titolo = m.Titolo\n"
                          "WHERE m.DocId = ?1";

} // namespace

QString EmbeddedIndex::expression(const ParsedQuery &query, bool requiredOnly) const
{
    if (query.isEmpty())
        return {};
    // The index's words in order, read one by one from a given word on: the first one that
    // starts like the prefix, then whether a second one does.
    sqlite3_exec(m_handle, kVocabulary, nullptr, nullptr, nullptr);
    std::unique_ptr<Step> words;
    try {
        words = std::make_unique<Step>(m_handle, m_file, "SELECT term FROM temp.Search_Parole WHERE term >= ?1 LIMIT 1");
    } catch (const StoreError &) {
        return matchExpression(query.terms, requiredOnly); // no word list: the plain expression
    }
    const auto firstFrom = [&](const QByteArray &from) {
        words->reset();
        words->bind(1, from);
        const QByteArray word = words->next() ? words->utf8(0) : QByteArray();
        words->reset();
        return word;
    };
    return matchExpression(query.terms, requiredOnly, [&](const QueryTerm &term) {
        const QString plain = term.phrase ? quotedTerm(term.text) : quotedTerm(term.text) + QLatin1Char('*');
        if (term.phrase)
            return plain;
        const QList<IndexToken> tokens = indexTokens(term.text);
        if (tokens.isEmpty())
            return plain;
        const QByteArray prefix = tokens.last().folded;
        const QByteArray only = firstFrom(prefix);
        if (!only.startsWith(prefix))
            return plain; // no word starts so: nothing is found either way
        if (firstFrom(only + '\x01').startsWith(prefix))
            return plain; // several words start so
        QStringList exact;
        for (int k = 0; k + 1 < tokens.size(); ++k)
            exact.append(QString::fromUtf8(tokens[k].folded));
        exact.append(QString::fromUtf8(only));
        return quotedTerm(exact.join(QLatin1Char(' ')));
    });
}

namespace {

class EmbeddedScope final : public SearchBackend::ReadScope {
public:
    explicit EmbeddedScope(sqlite3 *db) : m_snapshot(db) {}

private:
    ReadSnapshot m_snapshot;
};

} // namespace

std::unique_ptr<SearchBackend::ReadScope> EmbeddedIndex::readScope() const
{
    return std::make_unique<EmbeddedScope>(m_handle);
}

qint64 EmbeddedIndex::count(const QString &match) const
{
    Step q(m_handle, m_file, kCount);
    q.bind(1, match.toUtf8());
    return q.next() ? q.integer(0) : 0;
}

QList<qint64> EmbeddedIndex::found(const QString &match) const
{
    QList<qint64> ids;
    Step found(m_handle, m_file, kFound);
    found.bind(1, match.toUtf8());
    while (found.next())
        ids.append(found.integer(0));
    return ids;
}

qint64 EmbeddedIndex::titledCount(const QString &required) const
{
    Step count(m_handle, m_file, kTitleCount);
    count.bind(1, required.toUtf8());
    return count.next() ? count.integer(0) : 0;
}

QList<qint64> EmbeddedIndex::titled(const QString &required, const QString &match, bool byTriple) const
{
    // The title index finds the memos whose title holds every required word: they hold them
    // all, so they are found unless they hold an excluded word too.
    QList<qint64> titled;
    {
        Step titles(m_handle, m_file, byTriple ? kTitleByTriple : kTitleNewest);
        titles.bind(1, required.toUtf8());
        while (titles.next())
            titled.append(titles.integer(0));
    }
    if (match == required || titled.isEmpty())
        return titled;
    // Those that hold an excluded word go: the memos found among the titled ones' ids.
    std::vector<qint64> sorted(titled.cbegin(), titled.cend());
    std::sort(sorted.begin(), sorted.end());
    Step inRange(m_handle, m_file, kFoundBetween);
    inRange.bind(1, match.toUtf8()).bind(2, sorted.front()).bind(3, sorted.back());
    std::vector<qint64> matching;
    while (inRange.next())
        matching.push_back(inRange.integer(0));
    std::sort(matching.begin(), matching.end());
    QList<qint64> kept;
    for (const qint64 id : std::as_const(titled)) {
        if (std::binary_search(matching.begin(), matching.end(), id))
            kept.append(id);
    }
    return kept;
}

QList<qint64> EmbeddedIndex::newest(const QString &match, qint64 first) const
{
    QList<qint64> ids;
    Step newest(m_handle, m_file, kNewest);
    newest.bind(1, match.toUtf8()).bind(2, first);
    while (newest.next())
        ids.append(newest.integer(0));
    return ids;
}

QHash<qint64, QList<WordCount>> EmbeddedIndex::wordCounts(const QString &within, const QList<qint64> &docs,
                                                          const QList<IndexWord> &words, bool titlesOnly) const
{
    // The memos found again with the words as phrases of their own, first in the query so
    // that they are its first phrases: the module reads the places of the words of the
    // memos found only.
    QHash<qint64, QList<WordCount>> counts;
    if (docs.isEmpty() || words.isEmpty() || within.isEmpty())
        return counts;
    QStringList alternatives;
    for (const IndexWord &word : words)
        alternatives << quotedTerm(QString::fromUtf8(word.folded)) + (word.prefix ? QStringLiteral("*") : QString());
    const QString expression =
        QLatin1Char('(') + alternatives.join(QLatin1String(" OR ")) + QLatin1String(") AND (") + within + QLatin1Char(')');
    const QSet<qint64> wanted(docs.cbegin(), docs.cend());
    Step q(m_handle, m_file, titlesOnly ? kTitlePlaces : kPlaces);
    q.bind(1, qint64(words.size())).bind(2, expression.toUtf8());
    while (q.next()) {
        const qint64 doc = q.integer(0);
        if (!wanted.contains(doc))
            continue;
        const QList<QByteArray> perWord = q.utf8(1).split(';');
        QList<WordCount> row(words.size());
        for (int w = 0; w < words.size() && w < perWord.size(); ++w) {
            const QList<QByteArray> columns = perWord.at(w).split(',');
            if (columns.size() == 2) {
                row[w].title = columns.at(0).toInt();
                row[w].body = columns.at(1).toInt();
            }
        }
        counts.insert(doc, row);
    }
    return counts;
}

QList<IndexedMemo> EmbeddedIndex::memos(const QList<qint64> &docs) const
{
    QList<IndexedMemo> out;
    Step memo(m_handle, m_file, kMemoOfDoc);
    for (const qint64 id : docs) {
        memo.bind(1, id);
        if (memo.next()) {
            IndexedMemo m;
            m.hit.sectorId = int(memo.integer(0));
            m.hit.topicId = int(memo.integer(1));
            m.hit.title = memo.text(2);
            m.hit.sector = memo.text(3);
            m.hit.topic = memo.text(4);
            m.body = memo.text(5);
            out.append(std::move(m));
        }
        memo.reset();
    }
    return out;
}

QStringList EmbeddedIndex::compare() const
{
    QStringList findings;
    if (!exists()) {
        findings.append(QStringLiteral("L'indice di ricerca non esiste"));
        return findings;
    }
    const auto list = [&](const QString &sql, const QString &what) {
        Statement q(m_db, m_file, sql);
        q.run();
        while (q.next())
            findings.append(what.arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString()));
    };
    list(QStringLiteral("SELECT d.Id_Settore, d.Id_Argomento, d.Titolo FROM Data_Memo d\n"
                        "WHERE NOT EXISTS (SELECT 1 FROM Search_Memo m WHERE m.Id_Settore = d.Id_Settore\n"
                        "  AND m.Id_Argomento = d.Id_Argomento AND m.Titolo = d.Titolo)\n"
                        "AND NOT EXISTS (SELECT 1 FROM Search_Queue q WHERE q.Id_Settore = d.Id_Settore\n"
                        "  AND q.Id_Argomento = d.Id_Argomento AND q.Titolo = d.Titolo)"),
         QStringLiteral("Memo non indicizzato: settore %1, argomento %2, titolo \"%3\""));
    list(QStringLiteral("SELECT m.Id_Settore, m.Id_Argomento, m.Titolo FROM Search_Memo m\n"
                        "WHERE NOT EXISTS (SELECT 1 FROM Data_Memo d WHERE m.Id_Settore = d.Id_Settore\n"
                        "  AND m.Id_Argomento = d.Id_Argomento AND m.Titolo = d.Titolo)\n"
                        "AND NOT EXISTS (SELECT 1 FROM Search_Queue q WHERE q.Id_Settore = m.Id_Settore\n"
                        "  AND q.Id_Argomento = m.Id_Argomento AND q.Titolo = m.Titolo)"),
         QStringLiteral("Memo nell'indice ma non nell'archivio: settore %1, argomento %2, titolo \"%3\""));
    // The full-text module's own check reads every word list against the texts. It calls a
    // difference "database disk image is malformed", although the file itself is sound: the
    // finding says what differs instead.
    const auto differs = [](const QSqlError &error) {
        return (error.nativeErrorCode().toInt() & 0xff) == SQLITE_CORRUPT;
    };
    QSqlQuery check(m_db);
    if (!check.exec(QStringLiteral("INSERT INTO Search_Text (Search_Text, rank) VALUES ('integrity-check', 1)")))
        findings.append(differs(check.lastError())
                            ? QStringLiteral("Le parole dell'indice di ricerca non corrispondono ai testi dei memo")
                            : QStringLiteral("L'indice di ricerca non si può verificare: %1").arg(check.lastError().databaseText()));
    if (!check.exec(QStringLiteral("INSERT INTO Search_Titoli (Search_Titoli, rank) VALUES ('integrity-check', 1)")))
        findings.append(differs(check.lastError())
                            ? QStringLiteral("L'indice dei titoli non corrisponde ai titoli dei memo")
                            : QStringLiteral("L'indice dei titoli non si può verificare: %1").arg(check.lastError().databaseText()));
    return findings;
}

} // namespace vavo::search
