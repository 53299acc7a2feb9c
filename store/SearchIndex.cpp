#include "SearchIndex.h"

#include "BodyText.h"
#include "SqlErrors.h"
#include "StoreError.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

#include <sqlite3.h>

namespace vavo::search {

namespace {

// The index's tables, view and triggers. The view gives the index its text back (for
// snippets and for taking a memo out): the text is kept compressed, and the function
// that expands it exists only on connections that an Index has been made on.
const char *const kCreate[] = {
    "CREATE TABLE IF NOT EXISTS Search_Queue (\n"
    "  Seq INTEGER PRIMARY KEY,\n"
    "  Id_Settore INTEGER, Id_Argomento INTEGER, Titolo TEXT)",
    "CREATE TABLE IF NOT EXISTS Search_Memo (\n"
    "  DocId INTEGER PRIMARY KEY,\n"
    "  Id_Settore INTEGER NOT NULL, Id_Argomento INTEGER NOT NULL, Titolo TEXT NOT NULL,\n"
    "  Testo BLOB,\n"
    "  UNIQUE (Id_Settore, Id_Argomento, Titolo))",
    "CREATE VIEW IF NOT EXISTS Search_Content AS\n"
    "  SELECT DocId, Titolo, vavo_search_text(Testo) AS Testo FROM Search_Memo",
    "CREATE VIRTUAL TABLE IF NOT EXISTS Search_Text USING fts5(\n"
    "  Titolo, Testo, content='Search_Content', content_rowid='DocId',\n"
    "  tokenize='unicode61 remove_diacritics 2')",
    "CREATE TRIGGER IF NOT EXISTS Data_Memo_Search_Insert AFTER INSERT ON Data_Memo BEGIN\n"
    "  INSERT INTO Search_Queue (Id_Settore, Id_Argomento, Titolo) VALUES (new.Id_Settore, new.Id_Argomento, new.Titolo);\n"
    "END",
    "CREATE TRIGGER IF NOT EXISTS Data_Memo_Search_Update AFTER UPDATE ON Data_Memo BEGIN\n"
    "  INSERT INTO Search_Queue (Id_Settore, Id_Argomento, Titolo) VALUES (old.Id_Settore, old.Id_Argomento, old.Titolo);\n"
    "  INSERT INTO Search_Queue (Id_Settore, Id_Argomento, Titolo) SELECT new.Id_Settore, new.Id_Argomento, new.Titolo\n"
    "    WHERE new.Id_Settore IS NOT old.Id_Settore OR new.Id_Argomento IS NOT old.Id_Argomento\n"
    "       OR new.Titolo IS NOT old.Titolo;\n"
    "END",
    "CREATE TRIGGER IF NOT EXISTS Data_Memo_Search_Delete AFTER DELETE ON Data_Memo BEGIN\n"
    "  INSERT INTO Search_Queue (Id_Settore, Id_Argomento, Titolo) VALUES (old.Id_Settore, old.Id_Argomento, old.Titolo);\n"
    "END",
};

const char kObjects[] = "SELECT count(*) FROM sqlite_master WHERE name IN ('Search_Queue', 'Search_Memo', "
                        "'Search_Content', 'Search_Text', 'Data_Memo_Search_Insert', 'Data_Memo_Search_Update', "
                        "'Data_Memo_Search_Delete')";
constexpr int kObjectCount = 7;

const char kRanked[] = "SELECT rowid, rank, snippet(Search_Text, 1, char(57344), char(57345), '…', 14) AS Snip\n"
                       "FROM Search_Text WHERE Search_Text MATCH ? AND rank MATCH 'bm25(5.0, 1.0)'\n"
                       "ORDER BY rank LIMIT ? OFFSET ?";

void expandText(sqlite3_context *context, int, sqlite3_value **argv)
{
    const int size = sqlite3_value_bytes(argv[0]);
    const void *data = sqlite3_value_blob(argv[0]);
    if (!data || size <= 0) {
        sqlite3_result_text(context, "", 0, SQLITE_STATIC);
        return;
    }
    const QByteArray text = qUncompress(static_cast<const uchar *>(data), size);
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

QByteArray packText(const QString &text) { return qCompress(text.toUtf8(), 6); }

QString unpackText(const QByteArray &packed)
{
    return packed.isEmpty() ? QString() : QString::fromUtf8(qUncompress(packed));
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

QString snippetHtml(const QString &snippet)
{
    QString html;
    html.reserve(snippet.size() + 32);
    for (const QChar c : snippet) {
        if (c == kMarkStart)
            html += QLatin1String("<b>");
        else if (c == kMarkEnd)
            html += QLatin1String("</b>");
        else if (c == QLatin1Char('<'))
            html += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            html += QLatin1String("&gt;");
        else if (c == QLatin1Char('&'))
            html += QLatin1String("&amp;");
        else if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar::LineSeparator
                 || c == QChar::ParagraphSeparator)
            html += QLatin1Char(' ');
        else
            html += c;
    }
    return html;
}

// ---------------------------------------------------------------- Index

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
            QStringLiteral("DELETE FROM Search_Memo"), QStringLiteral("DELETE FROM Search_Queue"),
            QStringLiteral("INSERT INTO Search_Queue (Id_Settore, Id_Argomento, Titolo)\n"
                           "  SELECT Id_Settore, Id_Argomento, Titolo FROM Data_Memo")};
}

} // namespace

Index::Index(const QSqlDatabase &db) : m_db(db), m_file(db.databaseName())
{
    if (!m_db.isOpen())
        throw StoreError(QStringLiteral("Ricerca: l'archivio non è aperto"));
    const int query = int(m_file.indexOf(QLatin1Char('?')));
    if (query >= 0)
        m_file.truncate(query);
    if (m_file.startsWith(QLatin1String("file:")))
        m_file = QUrl(m_file).toLocalFile();
    const QVariant handle = m_db.driver()->handle();
    sqlite3 *connection = nullptr;
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        connection = *static_cast<sqlite3 *const *>(handle.constData());
    if (!connection)
        throw StoreError(QStringLiteral("Ricerca: l'archivio non è un archivio SQLite"));
    sqlite3_create_function_v2(connection, "vavo_search_text", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               expandText, nullptr, nullptr, nullptr);
}

bool Index::exists() const
{
    Statement q(m_db, m_file, QLatin1String(kObjects));
    q.run();
    return q.next() && q.value(0).toInt() == kObjectCount;
}

bool Index::ensure()
{
    if (exists())
        return false;
    WriteTransaction transaction(m_db, m_file);
    if (!transaction.begin())
        throw lockedError(m_file);
    QStringList statements;
    for (const char *sql : kCreate)
        statements.append(QString::fromUtf8(sql));
    try {
        execAll(m_db, m_file, statements);
    } catch (const StoreError &e) {
        if (e.message().contains(QLatin1String("fts5")))
            throw StoreError(QStringLiteral("La ricerca non è disponibile: la libreria SQLite in uso non ha FTS5"));
        throw;
    }
    // A missing piece means writes may have gone unrecorded: index everything afresh.
    execAll(m_db, m_file, queueAllStatements());
    if (!transaction.commit())
        throw lockedError(m_file);
    return true;
}

void Index::queueAll()
{
    ensure();
    WriteTransaction transaction(m_db, m_file);
    if (!transaction.begin() || (execAll(m_db, m_file, queueAllStatements()), !transaction.commit()))
        throw lockedError(m_file);
}

qint64 Index::pending() const
{
    Statement q(m_db, m_file, QStringLiteral("SELECT count(*) FROM Search_Queue"));
    q.run();
    return q.next() ? q.value(0).toLongLong() : 0;
}

int Index::indexPending(int maxRows, int maxMs, bool *busy)
{
    if (busy)
        *busy = false;
    QElapsedTimer clock;
    clock.start();
    WriteTransaction transaction(m_db, m_file);
    if (!transaction.begin()) {
        if (busy)
            *busy = true;
        return 0;
    }
    Statement queue(m_db, m_file, QStringLiteral("SELECT Seq, Id_Settore, Id_Argomento, Titolo FROM Search_Queue ORDER BY Seq LIMIT ?"));
    queue.bind({maxRows}).run();
    struct Row {
        qint64 seq;
        QVariant sector, topic, title;
    };
    QList<Row> rows;
    while (queue.next())
        rows.append({queue.value(0).toLongLong(), queue.value(1), queue.value(2), queue.value(3)});
    queue.finish();
    if (rows.isEmpty())
        return 0;

    Statement indexed(m_db, m_file,
                      QStringLiteral("SELECT DocId, Titolo, Testo FROM Search_Memo\n"
                                     "WHERE Id_Settore = ? AND Id_Argomento = ? AND Titolo = ?"));
    Statement memo(m_db, m_file,
                   QStringLiteral("SELECT Data_Argomento FROM Data_Memo\n"
                                  "WHERE Id_Settore = ? AND Id_Argomento = ? AND Titolo = ?"));
    Statement takeOut(m_db, m_file,
                      QStringLiteral("INSERT INTO Search_Text (Search_Text, rowid, Titolo, Testo) VALUES ('delete', ?, ?, ?)"));
    Statement putIn(m_db, m_file, QStringLiteral("INSERT INTO Search_Text (rowid, Titolo, Testo) VALUES (?, ?, ?)"));
    Statement addDoc(m_db, m_file,
                     QStringLiteral("INSERT INTO Search_Memo (Id_Settore, Id_Argomento, Titolo, Testo) VALUES (?, ?, ?, ?)"));
    Statement changeDoc(m_db, m_file, QStringLiteral("UPDATE Search_Memo SET Testo = ? WHERE DocId = ?"));
    Statement dropDoc(m_db, m_file, QStringLiteral("DELETE FROM Search_Memo WHERE DocId = ?"));

    QSet<QString> done;
    qint64 lastSeq = 0;
    int taken = 0;
    for (const Row &row : std::as_const(rows)) {
        lastSeq = row.seq;
        ++taken;
        const QString key = row.sector.toString() + QLatin1Char('\x1f') + row.topic.toString() + QLatin1Char('\x1f')
                            + row.title.toString();
        if (done.contains(key))
            continue;
        done.insert(key);
        const QVariantList triple = {row.sector, row.topic, row.title};

        indexed.bind(triple).run();
        qint64 docId = 0;
        if (indexed.next()) {
            docId = indexed.value(0).toLongLong();
            // The index takes a row out by the very words it put in.
            takeOut.bind({docId, indexed.value(1), unpackText(indexed.value(2).toByteArray())}).run();
        }
        indexed.finish();

        memo.bind(triple).run();
        const bool present = memo.next();
        QString text;
        if (present)
            text = QString::fromUtf8(bodyText(memo.value(0).toString()).toUtf8()); // as it will read back
        memo.finish();

        if (present) {
            const QByteArray packed = packText(text);
            if (docId) {
                changeDoc.bind({packed, docId}).run();
            } else {
                addDoc.bind({row.sector, row.topic, row.title, packed}).run();
                docId = addDoc.lastInsertId().toLongLong();
            }
            putIn.bind({docId, row.title, text}).run();
        } else if (docId) {
            dropDoc.bind({docId}).run();
        }
        if (maxMs > 0 && clock.elapsed() >= maxMs)
            break;
    }
    Statement(m_db, m_file, QStringLiteral("DELETE FROM Search_Queue WHERE Seq <= ?")).bind({lastSeq}).run();
    if (!transaction.commit()) {
        if (busy)
            *busy = true;
        return 0;
    }
    return taken;
}

void Index::indexAll(const std::function<void(qint64, qint64)> &progress)
{
    const qint64 total = pending();
    qint64 done = 0;
    for (;;) {
        bool busy = false;
        const int n = indexPending(2000, 500, &busy);
        if (busy)
            throw lockedError(m_file);
        if (n == 0)
            break;
        done += n;
        if (progress)
            progress(std::min(done, total), std::max(done, total));
    }
}

QString Index::rankedStatement() { return QString::fromUtf8(kRanked); }

QList<Hit> Index::search(const ParsedQuery &query, int offset, int limit) const
{
    QList<Hit> hits;
    if (query.isEmpty() || limit <= 0)
        return hits;
    Statement q(m_db, m_file,
                QStringLiteral("SELECT m.Id_Settore, m.Id_Argomento, m.Titolo, s.Descrizione, a.Descrizione, r.Snip\n"
                               "FROM (%1) r\n"
                               "JOIN Search_Memo m ON m.DocId = r.rowid\n"
                               "LEFT JOIN Settori s ON s.Id_Settore = m.Id_Settore\n"
                               "LEFT JOIN Argomenti a ON a.Id_Argomento = m.Id_Argomento\n"
                               "ORDER BY r.rank")
                    .arg(rankedStatement()));
    q.bind({query.match, limit, std::max(0, offset)}).run();
    while (q.next()) {
        Hit hit;
        hit.sectorId = q.value(0).toInt();
        hit.topicId = q.value(1).toInt();
        hit.title = q.value(2).toString();
        hit.sector = q.value(3).toString();
        hit.topic = q.value(4).toString();
        hit.snippet = q.value(5).toString();
        hits.append(std::move(hit));
    }
    return hits;
}

qint64 Index::count(const ParsedQuery &query) const
{
    if (query.isEmpty())
        return 0;
    Statement q(m_db, m_file, QStringLiteral("SELECT count(*) FROM Search_Text WHERE Search_Text MATCH ?"));
    q.bind({query.match}).run();
    return q.next() ? q.value(0).toLongLong() : 0;
}

QStringList Index::compare() const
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
    QSqlQuery check(m_db);
    if (!check.exec(QStringLiteral("INSERT INTO Search_Text (Search_Text, rank) VALUES ('integrity-check', 1)")))
        findings.append(QStringLiteral("L'indice di ricerca non corrisponde ai testi indicizzati: %1")
                            .arg(check.lastError().databaseText()));
    return findings;
}

} // namespace vavo::search
