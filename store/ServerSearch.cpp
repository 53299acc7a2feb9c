#include "ServerSearch.h"

#include "BodyText.h"
#include "ServerDriver.h"
#include "SqlErrors.h"
#include "StoreError.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <optional>
#include <vector>

namespace vavo::search {

namespace {

// The limits of a tsvector: a word is at most 2047 bytes, a position at most 16383 (later
// words share the last one), a word keeps at most 256 positions, and all the words of a
// memo together take at most 1 MB.
constexpr int kMaxWordBytes = 2046;
constexpr int kMaxPosition = 16383;
constexpr int kMaxPositions = 256;
constexpr qsizetype kMaxVectorBytes = 1000 * 1000;

// One advisory lock for every client that indexes: "vavosrch".
constexpr qint64 kIndexLock = 0x7661766f73726368LL;

// The write function's signature, as privileges and DROP name it.
#define VAVO_SEARCH_WRITE "vavo_search_write(bigint[], integer[], integer[], text[], tsvector[], tsvector[])"

const char kObjectsExist[] =
    "SELECT (SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema()\n"
    "          AND tablename IN ('search_queue', 'search_memo', 'search_info')) = 3\n"
    "   AND (SELECT count(*) FROM pg_catalog.pg_views WHERE schemaname = current_schema()\n"
    "          AND viewname IN ('search_coda', 'search_indice')) = 2\n"
    "   AND to_regprocedure('" VAVO_SEARCH_WRITE "') IS NOT NULL\n"
    "   AND EXISTS (SELECT 1 FROM pg_catalog.pg_trigger WHERE tgname = 'data_memo_search'\n"
    "          AND tgrelid = to_regclass('data_memo'))";

const char kTablesExist[] =
    "SELECT (SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema()\n"
    "          AND tablename IN ('search_queue', 'search_memo', 'search_info')) = 3\n"
    "   AND EXISTS (SELECT 1 FROM pg_catalog.pg_trigger WHERE tgname = 'data_memo_search'\n"
    "          AND tgrelid = to_regclass('data_memo'))";

const char kMayWrite[] =
    "SELECT current_setting('transaction_read_only') = 'off'\n"
    "   AND coalesce(has_function_privilege(to_regprocedure('" VAVO_SEARCH_WRITE "'), 'EXECUTE'), false)";

const char kVersion[] = "SELECT valore FROM search_info WHERE chiave = 'versione_testo'";

// The queued memos of a batch with their bodies, read with the user's own rights. Every
// queue row comes back, those with a NULL in their triple too: the batch takes them all.
const char kTake[] =
    "SELECT q.seq, q.id_settore, q.id_argomento, q.titolo, d.titolo IS NOT NULL, d.data_argomento\n"
    "FROM (SELECT seq, id_settore, id_argomento, titolo FROM search_coda ORDER BY seq LIMIT ?) q\n"
    "LEFT JOIN data_memo d\n"
    "  ON d.id_settore = q.id_settore AND d.id_argomento = q.id_argomento AND d.titolo = q.titolo\n"
    "ORDER BY q.seq";

// One statement for the whole batch: the queue rows it took, and the words of each memo
// (NULL for a memo that was gone when its body was read).
const char kWrite[] = "SELECT vavo_search_write(CAST(? AS bigint[]), CAST(? AS integer[]), CAST(? AS integer[]),\n"
                      "  CAST(? AS text[]), CAST(? AS tsvector[]), CAST(? AS tsvector[]))";

const char kCount[] = "SELECT count(*) FROM search_indice WHERE parole @@ CAST(? AS tsquery)";

// The memos by their triple, which is the same on every store (the document ids are not).
const char kFound[] = "SELECT docid FROM search_indice WHERE parole @@ CAST(? AS tsquery) ORDER BY id_settore, id_argomento, titolo";

// How often each memo asked for holds each word, in its title (weight A) and its body:
// the places of the words read from the memos' own word lists, each list read once and
// only its words that start like a word asked for (the patterns) kept.
const char kWordCounts[] =
    "SELECT m.docid, k.n, count(*) FILTER (WHERE p.weight = 'A'), count(*) FILTER (WHERE p.weight <> 'A')\n"
    "FROM search_indice m\n"
    "CROSS JOIN LATERAL (SELECT u.lexeme, u.weights FROM unnest(m.parole) u\n"
    "  WHERE u.lexeme LIKE ANY (CAST(? AS text[])) OFFSET 0) u\n"
    "CROSS JOIN LATERAL unnest(u.weights) AS p (weight)\n"
    "JOIN unnest(CAST(? AS text[]), CAST(? AS boolean[])) WITH ORDINALITY AS k (word, prefix, n)\n"
    "  ON u.lexeme = k.word OR (k.prefix AND left(u.lexeme, length(k.word)) = k.word)\n"
    "WHERE m.docid = ANY (CAST(? AS bigint[]))\n"
    "GROUP BY m.docid, k.n";
const char kTitleWordCounts[] =
    "SELECT m.docid, k.n, count(*), 0\n"
    "FROM search_indice m\n"
    "CROSS JOIN LATERAL (SELECT u.lexeme, u.positions FROM unnest(m.titolo_parole) u\n"
    "  WHERE u.lexeme LIKE ANY (CAST(? AS text[])) OFFSET 0) u\n"
    "CROSS JOIN LATERAL unnest(u.positions) AS p (position)\n"
    "JOIN unnest(CAST(? AS text[]), CAST(? AS boolean[])) WITH ORDINALITY AS k (word, prefix, n)\n"
    "  ON u.lexeme = k.word OR (k.prefix AND left(u.lexeme, length(k.word)) = k.word)\n"
    "WHERE m.docid = ANY (CAST(? AS bigint[]))\n"
    "GROUP BY m.docid, k.n";

const char kTitleCount[] = "SELECT count(*) FROM search_indice WHERE titolo_parole @@ CAST(? AS tsquery)";

const char kTitleByTriple[] =
    "SELECT docid FROM search_indice WHERE titolo_parole @@ CAST(? AS tsquery) AND parole @@ CAST(? AS tsquery)\n"
    "ORDER BY id_settore, id_argomento, titolo";

const char kTitleNewest[] =
    "SELECT docid FROM search_indice WHERE titolo_parole @@ CAST(? AS tsquery) AND parole @@ CAST(? AS tsquery)\n"
    "ORDER BY docid DESC";

const char kNewest[] = "SELECT docid FROM search_indice WHERE parole @@ CAST(? AS tsquery) ORDER BY docid DESC LIMIT ?";

const char kMemoOfDoc[] =
    "SELECT m.id_settore, m.id_argomento, m.titolo, s.descrizione, a.descrizione, d.data_argomento\n"
    "FROM search_indice m\n"
    "LEFT JOIN settori s ON s.id_settore = m.id_settore\n"
    "LEFT JOIN argomenti a ON a.id_argomento = m.id_argomento\n"
    "LEFT JOIN data_memo d ON d.id_settore = m.id_settore AND d.id_argomento = m.id_argomento\n"
    "  AND d.titolo = m.titolo\n"
    "WHERE m.docid = ?";

QString quotedLexeme(const QByteArray &folded)
{
    QString word = QString::fromUtf8(folded);
    word.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    word.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + word + QLatin1Char('\'');
}

// A word in a tsvector's text: as it is when it is made of letters and digits only, as the
// index's words almost always are. The words go to the server inside one bound value per
// batch, and the driver doubles every single quote of a bound text, which on megabytes of
// quoted words cost a quarter of a reindex.
QString vectorLexeme(const QByteArray &folded)
{
    const QString word = QString::fromUtf8(folded);
    for (const QChar c : word) {
        if (!c.isLetterOrNumber())
            return quotedLexeme(folded);
    }
    return word.isEmpty() ? quotedLexeme(folded) : word;
}

// The first bytes of a word too long for the server, cut where a character starts.
QByteArray fitWord(const QByteArray &folded)
{
    if (folded.size() <= kMaxWordBytes)
        return folded;
    qsizetype end = kMaxWordBytes;
    while (end > 0 && (static_cast<unsigned char>(folded.at(end)) & 0xC0) == 0x80)
        --end;
    return folded.left(end);
}

// A value as an element of an array's text form: quoted, its quotes and backslashes escaped.
QString arrayElement(const QString &value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : value) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

struct Lexeme {
    QByteArray word;
    QString positions;
    int count = 0;
    int last = 0;
};

// The tsquery of one term; empty when it has no word.
QString termQuery(const QueryTerm &term)
{
    const QList<IndexToken> tokens = indexTokens(term.text);
    if (tokens.isEmpty())
        return {};
    QStringList words;
    for (int k = 0; k < tokens.size(); ++k) {
        QString w = quotedLexeme(fitWord(tokens[k].folded));
        // As on the embedded index: only the last word of a plain word is a prefix.
        if (!term.phrase && k == tokens.size() - 1)
            w += QLatin1String(":*");
        words << w;
    }
    return words.size() == 1 ? words.first() : QLatin1Char('(') + words.join(QLatin1String(" <-> ")) + QLatin1Char(')');
}

class Statement {
public:
    Statement(const QSqlDatabase &db, const QString &name, const char *sql) : m_query(db), m_name(name)
    {
        m_query.setForwardOnly(true);
        if (!m_query.prepare(QString::fromUtf8(sql)))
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

private:
    [[noreturn]] void fail()
    {
        if (m_query.lastError().nativeErrorCode() == QLatin1String("42501"))
            throw StoreError(QStringLiteral("questo utente non ha il permesso di cercare nel catalogo sul server %1: "
                                            "la ricerca legge settori, argomenti e data_memo con i permessi "
                                            "dell'utente, che l'amministratore concede con GRANT SELECT su quelle "
                                            "tabelle (l'indice di ricerca si legge senza altri permessi)")
                                 .arg(m_name));
        throw StoreError(describeServerError(m_query.lastError(), m_name));
    }
    QSqlQuery m_query;
    QString m_name;
};

void exec(const QSqlDatabase &db, const QString &name, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw StoreError(describeServerError(q.lastError(), name));
}

/// A transaction on the index's own connection, rolled back unless committed.
class Transaction {
public:
    Transaction(QSqlDatabase db, const QString &name) : m_db(std::move(db)), m_name(name)
    {
        if (!m_db.transaction())
            throw StoreError(describeServerError(m_db.lastError(), m_name));
        m_open = true;
    }
    void commit()
    {
        if (!m_db.commit())
            throw StoreError(describeServerError(m_db.lastError(), m_name));
        m_open = false;
    }
    ~Transaction()
    {
        if (m_open)
            m_db.rollback();
    }

private:
    QSqlDatabase m_db;
    QString m_name;
    bool m_open = false;
};

// Who may do what with the index. Its tables belong to their owner alone. Everybody may
// read them through two views, which show their rows only to a user who may read
// data_memo (the memos whose words they hold); the views run with their owner's rights
// on the tables, and the condition, without columns, is checked once before any row is
// read. The words are written only by vavo_search_write, with its owner's rights, and
// only for memos the queue names: a user given EXECUTE on it keeps the index current, and
// cannot empty it or write words for memos nobody changed. Write rights on the tables
// given by hand (as an older set-up asked) are taken back.
QStringList accessStatements()
{
    return {
        // data_memo named by its schema, as text: a user's search path cannot put another
        // table of that name in its place, and the table can still be dropped.
        QStringLiteral("DO $d$\n"
                       "DECLARE\n"
                       "  memos text := format('%I.data_memo', current_schema());\n"
                       "BEGIN\n"
                       "  EXECUTE format('CREATE OR REPLACE VIEW search_indice AS\n"
                       "    SELECT docid, id_settore, id_argomento, titolo, titolo_parole, parole FROM search_memo\n"
                       "    WHERE pg_catalog.has_table_privilege(%L, ''SELECT'')', memos);\n"
                       "  EXECUTE format('CREATE OR REPLACE VIEW search_coda AS\n"
                       "    SELECT seq, id_settore, id_argomento, titolo FROM search_queue\n"
                       "    WHERE pg_catalog.has_table_privilege(%L, ''SELECT'')', memos);\n"
                       "END $d$"),
        QStringLiteral("GRANT SELECT ON search_indice, search_coda, search_info TO PUBLIC"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION vavo_search_write(seqs bigint[], settori integer[], argomenti integer[],\n"
            "    titoli text[], titolo_parole tsvector[], parole tsvector[])\n"
            "RETURNS bigint LANGUAGE plpgsql SECURITY DEFINER AS $f$\n"
            "DECLARE\n"
            "  taken bigint;\n"
            "BEGIN\n"
            "  WITH gone AS (DELETE FROM search_queue WHERE seq = ANY (seqs) RETURNING id_settore, id_argomento, titolo),\n"
            "  memos AS (\n"
            "    SELECT DISTINCT ON (u.s, u.a, u.t) u.s, u.a, u.t, u.tp, u.p, u.n,\n"
            "      EXISTS (SELECT 1 FROM data_memo d WHERE d.id_settore = u.s AND d.id_argomento = u.a AND d.titolo = u.t) AS present\n"
            "    FROM unnest(settori, argomenti, titoli, titolo_parole, parole) WITH ORDINALITY AS u (s, a, t, tp, p, n)\n"
            "    WHERE EXISTS (SELECT 1 FROM gone g WHERE g.id_settore = u.s AND g.id_argomento = u.a AND g.titolo = u.t)\n"
            "    ORDER BY u.s, u.a, u.t, u.n),\n"
            "  dropped AS (\n"
            "    DELETE FROM search_memo m USING memos u\n"
            "    WHERE NOT u.present AND m.id_settore = u.s AND m.id_argomento = u.a AND m.titolo = u.t),\n"
            "  put AS (\n"
            "    INSERT INTO search_memo (id_settore, id_argomento, titolo, titolo_parole, parole)\n"
            "    SELECT s, a, t, tp, p FROM memos WHERE present AND tp IS NOT NULL AND p IS NOT NULL ORDER BY n\n"
            "    ON CONFLICT (id_settore, id_argomento, titolo)\n"
            "    DO UPDATE SET titolo_parole = excluded.titolo_parole, parole = excluded.parole)\n"
            "  SELECT count(*) INTO taken FROM gone;\n"
            "  RETURN taken;\n"
            "END\n"
            "$f$"),
        QStringLiteral("DO $d$ BEGIN\n"
                       "  EXECUTE format('ALTER FUNCTION " VAVO_SEARCH_WRITE " SET search_path = %I, pg_temp', current_schema());\n"
                       "END $d$"),
        QStringLiteral("REVOKE ALL ON FUNCTION " VAVO_SEARCH_WRITE " FROM PUBLIC"),
        QStringLiteral("DO $d$\n"
                       "DECLARE\n"
                       "  r record;\n"
                       "BEGIN\n"
                       "  FOR r IN SELECT DISTINCT c.oid::regclass AS object, c.relkind, a.grantee\n"
                       "      FROM pg_catalog.pg_class c, aclexplode(c.relacl) a\n"
                       "      WHERE c.oid IN ('search_memo'::regclass, 'search_queue'::regclass, 'search_info'::regclass,\n"
                       "                      'search_memo_docid_seq'::regclass, 'search_queue_seq_seq'::regclass)\n"
                       "        AND a.grantee <> c.relowner\n"
                       "        AND a.privilege_type IN ('INSERT', 'UPDATE', 'DELETE', 'TRUNCATE', 'USAGE') LOOP\n"
                       "    EXECUTE format('REVOKE %s ON %s %s FROM %s',\n"
                       "      CASE WHEN r.relkind = 'S' THEN 'USAGE, UPDATE' ELSE 'INSERT, UPDATE, DELETE, TRUNCATE' END,\n"
                       "      CASE WHEN r.relkind = 'S' THEN 'SEQUENCE' ELSE 'TABLE' END, r.object,\n"
                       "      CASE WHEN r.grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(r.grantee)) END);\n"
                       "  END LOOP;\n"
                       "END $d$"),
    };
}

} // namespace

QStringList serverSearchStatements()
{
    QStringList statements{
        // Inside the caller's transaction: no notice for each object that is not there.
        QStringLiteral("SET LOCAL client_min_messages = warning"),
        QStringLiteral("DROP TRIGGER IF EXISTS data_memo_search ON data_memo"),
        QStringLiteral("DROP FUNCTION IF EXISTS vavo_search_queue()"),
        QStringLiteral("DROP FUNCTION IF EXISTS " VAVO_SEARCH_WRITE),
        QStringLiteral("DROP VIEW IF EXISTS search_indice, search_coda"),
        QStringLiteral("DROP TABLE IF EXISTS search_queue, search_memo, search_info"),
        QStringLiteral("CREATE TABLE search_queue (\n"
                       "  seq bigserial PRIMARY KEY,\n"
                       "  id_settore integer, id_argomento integer, titolo text COLLATE \"C\")"),
        QStringLiteral("CREATE TABLE search_memo (\n"
                       "  docid bigserial PRIMARY KEY,\n"
                       "  id_settore integer NOT NULL, id_argomento integer NOT NULL, titolo text COLLATE \"C\" NOT NULL,\n"
                       "  titolo_parole tsvector NOT NULL,\n"
                       "  parole tsvector NOT NULL,\n"
                       "  UNIQUE (id_settore, id_argomento, titolo))"),
        QStringLiteral("CREATE INDEX search_memo_parole ON search_memo USING gin (parole)"),
        QStringLiteral("CREATE INDEX search_memo_titolo_parole ON search_memo USING gin (titolo_parole)"),
        QStringLiteral("CREATE TABLE search_info (chiave text PRIMARY KEY, valore text)"),
        // With its owner's rights: the users need no rights on the queue. Its names are
        // looked up in this schema only.
        QStringLiteral("CREATE FUNCTION vavo_search_queue() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $f$\n"
                       "BEGIN\n"
                       "  IF TG_OP <> 'INSERT' THEN\n"
                       "    INSERT INTO search_queue (id_settore, id_argomento, titolo)\n"
                       "      VALUES (OLD.id_settore, OLD.id_argomento, OLD.titolo);\n"
                       "  END IF;\n"
                       "  IF TG_OP = 'INSERT' OR (TG_OP = 'UPDATE' AND (NEW.id_settore, NEW.id_argomento, NEW.titolo)\n"
                       "      IS DISTINCT FROM (OLD.id_settore, OLD.id_argomento, OLD.titolo)) THEN\n"
                       "    INSERT INTO search_queue (id_settore, id_argomento, titolo)\n"
                       "      VALUES (NEW.id_settore, NEW.id_argomento, NEW.titolo);\n"
                       "  END IF;\n"
                       "  RETURN NULL;\n"
                       "END\n"
                       "$f$"),
        QStringLiteral("DO $d$ BEGIN\n"
                       "  EXECUTE format('ALTER FUNCTION vavo_search_queue() SET search_path = %I, pg_temp', current_schema());\n"
                       "END $d$"),
        QStringLiteral("REVOKE ALL ON FUNCTION vavo_search_queue() FROM PUBLIC"),
        QStringLiteral("CREATE TRIGGER data_memo_search AFTER INSERT OR UPDATE OR DELETE ON data_memo\n"
                       "  FOR EACH ROW EXECUTE FUNCTION vavo_search_queue()"),
        QStringLiteral("INSERT INTO search_info (chiave, valore) VALUES ('versione_testo', '%1')")
            .arg(QLatin1String(kSearchTextVersion)),
        QStringLiteral("INSERT INTO search_queue (id_settore, id_argomento, titolo)\n"
                       "  SELECT id_settore, id_argomento, titolo FROM data_memo ORDER BY id_settore, id_argomento, titolo"),
    };
    statements += accessStatements();
    return statements;
}

QString serverVector(const QString &title, const QString &bodyText)
{
    std::vector<Lexeme> lexemes;
    QHash<QByteArray, size_t> at;
    qsizetype bytes = 0;
    int position = 0;
    const auto add = [&](const QByteArray &folded, char weight) {
        const QByteArray word = fitWord(folded);
        const int p = std::min(++position, kMaxPosition);
        auto it = at.constFind(word);
        if (it == at.constEnd()) {
            if (bytes + word.size() > kMaxVectorBytes)
                return;
            bytes += word.size();
            it = at.insert(word, lexemes.size());
            lexemes.push_back({word, {}, 0, 0});
        }
        Lexeme &l = lexemes[it.value()];
        if (l.count >= kMaxPositions || l.last == p)
            return;
        if (l.count > 0)
            l.positions += QLatin1Char(',');
        l.positions += QString::number(p) + QLatin1Char(weight);
        l.last = p;
        ++l.count;
    };
    for (const IndexToken &t : indexTokens(title))
        add(t.folded, 'A');
    ++position; // a gap: no phrase runs from the title into the body
    for (const IndexToken &t : indexTokens(bodyText))
        add(t.folded, 'B');
    QString out;
    for (const Lexeme &l : lexemes) {
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += vectorLexeme(l.word) + QLatin1Char(':') + l.positions;
    }
    return out;
}

QString serverQuery(const ParsedQuery &query, bool requiredOnly)
{
    QStringList required;
    QStringList excluded;
    for (const QueryTerm &term : query.terms) {
        if (term.excluded && requiredOnly)
            continue;
        const QString e = termQuery(term);
        if (e.isEmpty()) {
            if (!term.excluded)
                return {}; // a required term without a word: nothing holds it
            continue;
        }
        (term.excluded ? excluded : required).append(e);
    }
    if (required.isEmpty())
        return {};
    QString q = required.join(QLatin1String(" & "));
    if (!excluded.isEmpty())
        q = QLatin1Char('(') + q + QLatin1String(") & !(") + excluded.join(QLatin1String(" | ")) + QLatin1Char(')');
    return q;
}

// ---------------------------------------------------------------- ServerIndex

ServerIndex::ServerIndex(const QSqlDatabase &db) : m_db(db)
{
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("SELECT current_user || '@' || current_database()")) && q.next())
        m_name = q.value(0).toString();
    // Search statements are prepared once and run with ever other words. After a few runs the
    // server would keep one generic plan for them, which cannot know how common a word is and
    // reads the whole word index for a word in a few thousand memos (1 s instead of 0.1 s on
    // 120,000 memos). Each run is planned for its own words instead (servers from 12 on; the
    // condition keeps older ones from refusing the name).
    q.exec(QStringLiteral("SELECT set_config('plan_cache_mode', 'force_custom_plan', false) "
                          "WHERE current_setting('server_version_num')::integer >= 120000"));
}

bool ServerIndex::exists() const
{
    Statement objects(m_db, m_name, kObjectsExist);
    objects.run();
    if (!objects.next() || !objects.value(0).toBool())
        return false;
    Statement version(m_db, m_name, kVersion);
    version.run();
    return version.next() && version.value(0).toString() == QLatin1String(kSearchTextVersion);
}

void ServerIndex::requireIndex() const
{
    if (!exists())
        throw StoreError(QStringLiteral("il catalogo sul server %1 non ha ancora l'indice di ricerca (o ne ha uno "
                                        "di una versione precedente). Chi amministra il database lo crea con: "
                                        "vavo-store reindex URI_DEL_SERVER")
                             .arg(m_name));
}

void ServerIndex::create()
{
    Transaction transaction(m_db, m_name);
    try {
        // The tables and the trigger: the index is made again in them.
        Statement objects(m_db, m_name, kTablesExist);
        objects.run();
        if (objects.next() && objects.value(0).toBool()) {
            // The objects stay, with the rights given on them: only their rows go.
            for (const char *sql : {"TRUNCATE search_memo, search_queue RESTART IDENTITY",
                                    "DELETE FROM search_info WHERE chiave = 'versione_testo'",
                                    "INSERT INTO search_queue (id_settore, id_argomento, titolo)\n"
                                    "  SELECT id_settore, id_argomento, titolo FROM data_memo\n"
                                    "  ORDER BY id_settore, id_argomento, titolo"})
                exec(m_db, m_name, QString::fromUtf8(sql));
            exec(m_db, m_name,
                 QStringLiteral("INSERT INTO search_info (chiave, valore) VALUES ('versione_testo', '%1')")
                     .arg(QLatin1String(kSearchTextVersion)));
            // An index made by an earlier build gets the views and the write function.
            for (const QString &sql : accessStatements())
                exec(m_db, m_name, sql);
        } else {
            for (const QString &sql : serverSearchStatements())
                exec(m_db, m_name, sql);
        }
    } catch (const StoreError &) {
        QSqlQuery owner(m_db);
        if (owner.exec(QStringLiteral("SELECT pg_catalog.pg_has_role(t.tableowner, 'USAGE') FROM pg_catalog.pg_tables t "
                                      "WHERE t.schemaname = current_schema() AND t.tablename = 'data_memo'"))
            && owner.next() && !owner.value(0).toBool())
            throw StoreError(QStringLiteral("Sul server %1 l'indice di ricerca può crearlo solo il proprietario delle "
                                            "tabelle (il ruolo che ha eseguito vavo-store init --server)")
                                 .arg(m_name));
        throw;
    }
    transaction.commit();
}

void ServerIndex::queueAll() { create(); }

bool ServerIndex::ensure(bool *busy)
{
    if (busy)
        *busy = false;
    requireIndex();
    return false;
}

void ServerIndex::waitWhileBusy() { QThread::msleep(200); }

qint64 ServerIndex::pending() const
{
    Statement q(m_db, m_name, "SELECT count(*) FROM search_coda");
    q.run();
    return q.next() ? q.value(0).toLongLong() : 0;
}

int ServerIndex::indexPending(int maxRows, int maxMs, bool *busy)
{
    Q_UNUSED(maxMs) // a batch is its rows: the queue rows it takes are gone from the queue
    if (busy)
        *busy = false;
    if (!m_mayWrite) {
        // A user who may read the index but not write it searches what others indexed.
        Statement rights(m_db, m_name, kMayWrite);
        rights.run();
        m_mayWrite = rights.next() ? rights.value(0).toBool() : false;
        if (!*m_mayWrite)
            return 0;
    }
    if (!*m_mayWrite)
        return 0;
    // Never inside a transaction of the caller's, which this one would end.
    if (pg::transaction(m_db) != pg::Transaction::None) {
        if (busy)
            *busy = true;
        return 0;
    }
    Transaction transaction(m_db, m_name);
    {
        Statement lock(m_db, m_name, "SELECT pg_try_advisory_xact_lock(?)");
        lock.bind({kIndexLock}).run();
        if (!lock.next() || !lock.value(0).toBool()) {
            if (busy)
                *busy = true; // another client is indexing
            return 0;
        }
    }
    // The batch: its queue rows, and each memo they name once, with its body as read now.
    QStringList seqs;
    struct Memo {
        QVariant sector;
        QVariant topic;
        QString title;
        bool present;
        QString body;
    };
    std::vector<Memo> memos;
    {
        QSet<QString> seen;
        Statement take(m_db, m_name, kTake);
        take.bind({std::max(1, maxRows)}).run();
        while (take.next()) {
            seqs << take.value(0).toString();
            if (take.value(1).isNull() || take.value(2).isNull() || take.value(3).isNull())
                continue; // a row without a memo: only taken out of the queue
            const QString key = QStringLiteral("%1/%2/%3").arg(take.value(1).toString(), take.value(2).toString(),
                                                                take.value(3).toString());
            if (seen.contains(key))
                continue;
            seen.insert(key);
            memos.push_back({take.value(1), take.value(2), take.value(3).toString(), take.value(4).toBool(),
                             take.value(5).toString()});
        }
    }
    if (seqs.isEmpty()) {
        transaction.commit();
        return 0;
    }
    QStringList sectors, topics, titles, titleWords, words;
    for (const Memo &m : memos) {
        sectors << m.sector.toString();
        topics << m.topic.toString();
        titles << arrayElement(m.title);
        if (m.present) {
            titleWords << arrayElement(serverVector(m.title, QString()));
            words << arrayElement(serverVector(m.title, bodyText(m.body)));
        } else {
            titleWords << QStringLiteral("NULL");
            words << QStringLiteral("NULL");
        }
    }
    const auto array = [](const QStringList &elements) {
        return QLatin1Char('{') + elements.join(QLatin1Char(',')) + QLatin1Char('}');
    };
    Statement write(m_db, m_name, kWrite);
    write.bind({array(seqs), array(sectors), array(topics), array(titles), array(titleWords), array(words)}).run();
    // The queue rows taken out: none when another program took them meanwhile, which ends
    // the caller's loop rather than have it read the same rows again.
    const qint64 taken = write.next() ? write.value(0).toLongLong() : 0;
    transaction.commit();
    return int(taken);
}

namespace {

/// The statements of one search read one state of the catalogue (inside a transaction of
/// the caller's, the caller's).
class ReadSnapshot {
public:
    ReadSnapshot(const QSqlDatabase &db, const QString &name)
    {
        if (pg::transaction(db) != pg::Transaction::None)
            return;
        m_transaction.emplace(db, name);
        exec(db, name, QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    }

private:
    std::optional<Transaction> m_transaction;
};

} // namespace

namespace {

class ServerScope final : public SearchBackend::ReadScope {
public:
    ServerScope(const QSqlDatabase &db, const QString &name) : m_snapshot(db, name) {}

private:
    ReadSnapshot m_snapshot;
};

QList<qint64> ids(Statement &q)
{
    QList<qint64> out;
    while (q.next())
        out.append(q.value(0).toLongLong());
    return out;
}

} // namespace

QString ServerIndex::expression(const ParsedQuery &query, bool requiredOnly) const
{
    return serverQuery(query, requiredOnly);
}

std::unique_ptr<SearchBackend::ReadScope> ServerIndex::readScope() const
{
    return std::make_unique<ServerScope>(m_db, m_name);
}

qint64 ServerIndex::count(const QString &match) const
{
    Statement q(m_db, m_name, kCount);
    q.bind({match}).run();
    return q.next() ? q.value(0).toLongLong() : 0;
}

QList<qint64> ServerIndex::found(const QString &match) const
{
    Statement q(m_db, m_name, kFound);
    q.bind({match}).run();
    return ids(q);
}

qint64 ServerIndex::titledCount(const QString &required) const
{
    Statement q(m_db, m_name, kTitleCount);
    q.bind({required}).run();
    return q.next() ? q.value(0).toLongLong() : 0;
}

QList<qint64> ServerIndex::titled(const QString &required, const QString &match, bool byTriple) const
{
    Statement q(m_db, m_name, byTriple ? kTitleByTriple : kTitleNewest);
    q.bind({required, match}).run();
    return ids(q);
}

QHash<qint64, QList<WordCount>> ServerIndex::wordCounts(const QString &within, const QList<qint64> &docs,
                                                        const QList<IndexWord> &words, bool titlesOnly) const
{
    Q_UNUSED(within) // the memos are named by docs
    QHash<qint64, QList<WordCount>> counts;
    if (docs.isEmpty() || words.isEmpty())
        return counts;
    QStringList patterns, texts, prefixes, ids;
    for (const IndexWord &w : words) {
        const QString word = QString::fromUtf8(fitWord(w.folded));
        QString pattern = word;
        pattern.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        pattern.replace(QLatin1Char('%'), QLatin1String("\\%"));
        pattern.replace(QLatin1Char('_'), QLatin1String("\\_"));
        patterns << arrayElement(w.prefix ? pattern + QLatin1Char('%') : pattern);
        texts << arrayElement(word);
        prefixes << (w.prefix ? QStringLiteral("t") : QStringLiteral("f"));
    }
    for (const qint64 doc : docs)
        ids << QString::number(doc);
    const auto array = [](const QStringList &elements) {
        return QLatin1Char('{') + elements.join(QLatin1Char(',')) + QLatin1Char('}');
    };
    Statement q(m_db, m_name, titlesOnly ? kTitleWordCounts : kWordCounts);
    q.bind({array(patterns), array(texts), array(prefixes), array(ids)}).run();
    while (q.next()) {
        const qint64 doc = q.value(0).toLongLong();
        const int w = q.value(1).toInt() - 1;
        if (w < 0 || w >= words.size())
            continue;
        auto it = counts.find(doc);
        if (it == counts.end())
            it = counts.insert(doc, QList<WordCount>(words.size()));
        (*it)[w].title = q.value(2).toInt();
        (*it)[w].body = q.value(3).toInt();
    }
    return counts;
}

QList<qint64> ServerIndex::newest(const QString &match, qint64 first) const
{
    Statement q(m_db, m_name, kNewest);
    q.bind({match, first}).run();
    return ids(q);
}

QList<IndexedMemo> ServerIndex::memos(const QList<qint64> &docs) const
{
    QList<IndexedMemo> out;
    Statement memo(m_db, m_name, kMemoOfDoc);
    for (const qint64 id : docs) {
        memo.bind({id}).run();
        if (memo.next()) {
            IndexedMemo m;
            m.hit.sectorId = memo.value(0).toInt();
            m.hit.topicId = memo.value(1).toInt();
            m.hit.title = memo.value(2).toString();
            m.hit.sector = memo.value(3).toString();
            m.hit.topic = memo.value(4).toString();
            m.body = memo.value(5).toString();
            out.append(std::move(m));
        }
    }
    return out;
}

QStringList ServerIndex::compare() const
{
    QStringList findings;
    if (!exists()) {
        findings.append(QStringLiteral("L'indice di ricerca non esiste"));
        return findings;
    }
    const auto list = [&](const char *sql, const QString &what) {
        Statement q(m_db, m_name, sql);
        q.run();
        while (q.next())
            findings.append(what.arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString()));
    };
    list("SELECT d.id_settore, d.id_argomento, d.titolo FROM data_memo d\n"
         "WHERE NOT EXISTS (SELECT 1 FROM search_indice m WHERE m.id_settore = d.id_settore\n"
         "  AND m.id_argomento = d.id_argomento AND m.titolo = d.titolo)\n"
         "AND NOT EXISTS (SELECT 1 FROM search_coda q WHERE q.id_settore = d.id_settore\n"
         "  AND q.id_argomento = d.id_argomento AND q.titolo = d.titolo)\n"
         "ORDER BY 1, 2, 3",
         QStringLiteral("Memo non indicizzato: settore %1, argomento %2, titolo \"%3\""));
    list("SELECT m.id_settore, m.id_argomento, m.titolo FROM search_indice m\n"
         "WHERE NOT EXISTS (SELECT 1 FROM data_memo d WHERE m.id_settore = d.id_settore\n"
         "  AND m.id_argomento = d.id_argomento AND m.titolo = d.titolo)\n"
         "AND NOT EXISTS (SELECT 1 FROM search_coda q WHERE q.id_settore = m.id_settore\n"
         "  AND q.id_argomento = m.id_argomento AND q.titolo = m.titolo)\n"
         "ORDER BY 1, 2, 3",
         QStringLiteral("Memo nell'indice ma non nell'archivio: settore %1, argomento %2, titolo \"%3\""));
    return findings;
}

} // namespace vavo::search
