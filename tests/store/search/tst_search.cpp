// The search index: what a query finds on a small store (accents, elided articles, letter
// case, prefixes, phrases, exclusions, input that is not a query), and that the index
// follows every writer of Data_Memo.
#include "BodyText.h"
#include "ParadoxImport.h"
#include "ParadoxTable.h"
#include "ParadoxWriter.h"
#include "SearchIndex.h"
#include "SearchService.h"
#include "Statements.h"
#include "StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QUrl>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

using namespace vavo;
using namespace vavo::search;

namespace {

// An RTF body as the rich-edit control writes it, accents as code-page escapes.
const QString kRtfCitta = QStringLiteral(
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 "
    "{\\b Perch\\'e9} la citt\\'e0 \\i vecchia\\i0  resta\\par\r\nPoi il {\\ul Comune}.\\par\r\n}");

struct Memo {
    int sector;
    int topic;
    QString title;
    QString body;
};

const QList<Memo> kMemos = {
    {1, 10, QStringLiteral("FATTURE"), QStringLiteral("La fatturazione del mese di marzo è in ritardo.")},
    {1, 10, QStringLiteral("VIAGGIO"), kRtfCitta},
    {1, 11, QStringLiteral("RIUNIONE"), QStringLiteral("Tutto sull'argomento principale e l’esempio di Maria.")},
    {2, 20, QStringLiteral("ANIMALI"), QStringLiteral("Il gatto nero e il cane bianco.")},
    {2, 20, QStringLiteral("ALTRI ANIMALI"), QStringLiteral("Il cane nero dorme; near the end: NEAR(x).")},
    {2, 21, QStringLiteral("GATTO"), QStringLiteral("Nessuna parola utile.")},
    // Words that other tokenizers split otherwise (addresses, numbers with a point, a
    // hyphen, a sharp s): both stores split them as the embedded index does.
    {2, 21, QStringLiteral("TECNICA"),
     QStringLiteral("Scrivere a info@posta.it o su www.sito.it; versione 3.14, l'e-mail di Jürgen: Straße.")},
};

class SearchStore : public testing::StoreFixture {
public:
    SearchStore() { seed(db->connection()); }

    /// The sectors, topics and memos of the query table.
    static void seed(QSqlDatabase connection)
    {
        QSqlQuery q(connection);
        for (const char *sql : {"INSERT INTO Settori VALUES (1, 'Amministrazione'), (2, 'Casa')",
                                "INSERT INTO Argomenti VALUES (1, 10, 'Conti'), (1, 11, 'Incontri'), (2, 20, 'Animali'), "
                                "(2, 21, 'Vari')"}) {
            if (!q.exec(QString::fromUtf8(sql)))
                qFatal("%s", qPrintable(q.lastError().text()));
        }
        for (const Memo &m : kMemos)
            insert(connection, m);
    }

    static void insert(QSqlDatabase connection, const Memo &m)
    {
        QSqlQuery q(connection);
        q.prepare(QStringLiteral("INSERT INTO Data_Memo (Id_Settore, Id_Argomento, Titolo, Data_Argomento) VALUES (?, ?, ?, ?)"));
        q.addBindValue(m.sector);
        q.addBindValue(m.topic);
        q.addBindValue(m.title);
        // A server keeps the body as bytes (bytea).
        if (connection.driverName() == QLatin1String("QPSQL"))
            q.addBindValue(m.body.toUtf8());
        else
            q.addBindValue(m.body);
        if (!q.exec())
            qFatal("%s", qPrintable(q.lastError().text()));
    }

    Index index() { return Index(db->connection()); }

    /// The titles a query finds, in rank order, after indexing what is queued.
    QStringList titles(const QString &query)
    {
        Index ix = index();
        ix.ensure();
        ix.indexAll();
        QStringList out;
        for (const Hit &h : ix.search(parseQuery(query), 0, 100))
            out << h.title;
        return out;
    }
};

/// An embedded store and a server store seeded alike, whatever store the run is on, to
/// ask both the same query.
class BothStores {
public:
    BothStores()
    {
        initProgramFolder(m_dir.path());
        m_embedded.setDatabaseName(QStringLiteral("DB_Embedded"));
        m_embedded.setDirectory(databaseDirPath(m_dir.path()));
        m_embedded.setConnected(true);
        m_server.setDatabaseName(QStringLiteral("DB_Server"));
        m_server.setServer(testing::freshServerStore(1));
        m_server.setConnected(true);
        // Both indexes exist before the memos come, so that both are indexed in the order
        // the memos were written (the most recently indexed go first in a tier).
        for (Database *db : {&m_embedded, &m_server}) {
            Index ix(db->connection());
            ix.ensure();
            SearchStore::seed(db->connection());
            ix.indexAll();
        }
    }

    /// Each hit as "title | sector/topic | snippet", in the order found, and how many
    /// memos the query found.
    static QStringList hits(Database &db, const QString &query, int exactRankLimit, qint64 *total)
    {
        Index ix(db.connection());
        ix.setExactRankLimit(exactRankLimit);
        QStringList out;
        for (const Hit &h : ix.search(parseQuery(query), 0, 100, total))
            out << QStringLiteral("%1 | %2/%3 | %4").arg(h.title).arg(h.sectorId).arg(h.topicId).arg(h.snippet);
        return out;
    }

    QTemporaryDir m_dir;
    Database m_embedded;
    Database m_server;
};

} // namespace

class tst_Search : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        VAVO_NEED_STORE();
        m_shared = std::make_unique<SearchStore>();
    }
    void cleanupTestCase()
    {
        m_shared.reset();
        m_both.reset();
    }
    void queries_data();
    void queries();
    void sameOrderOnBothStores_data();
    void sameOrderOnBothStores();
    void titleRanksAboveBody();
    void scoredByHowOftenTheWordsAppear();
    void hitCarriesNamesAndSnippet();
    void pagesAndCount();
    void manyFoundGoInTiers_data();
    void manyFoundGoInTiers();
    void titleIndexOfAnEarlierIndex();
    void legacyStoreIsIndexedOnFirstEnsure();
    void olderServerCatalogue();
    void roleWithRightsOnTheTablesOnly();
    void usersWithTheReadmeRights();
    void newRequestStopsTheRunningQuery();
    void queryWordsAreBounded();
    void followsEngineWrites();
    void followsAnotherConnection();
    void survivesCompaction();
    void followsTheLegacyImport();
    void queueAllRebuilds();
    void titleNotValidUtf8();
    void matchRanges_data();
    void matchRanges();
    void bodyTextOfRtf();
    void commandLine();
    void commandLineLimit();

private:
    // The query table reads one store: a query writes nothing.
    std::unique_ptr<SearchStore> m_shared;
    std::unique_ptr<BothStores> m_both;
};

void tst_Search::queries_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found"); // in rank order where it matters, else sorted

    const auto l = [](std::initializer_list<const char *> t) {
        QStringList out;
        for (const char *s : t)
            out << QString::fromUtf8(s);
        out.sort();
        return out;
    };
    QTest::newRow("accent missing from the query") << QStringLiteral("perche") << l({"VIAGGIO"});
    QTest::newRow("accent in the query") << QStringLiteral("città") << l({"VIAGGIO"});
    QTest::newRow("upper case, no accent") << QStringLiteral("CITTA") << l({"VIAGGIO"});
    QTest::newRow("elided article") << QStringLiteral("argomento") << l({"RIUNIONE"});
    QTest::newRow("typographic apostrophe") << QStringLiteral("esempio") << l({"RIUNIONE"});
    QTest::newRow("elided article typed") << QStringLiteral("l'argomento") << l({"RIUNIONE"});
    QTest::newRow("elided preposition typed") << QStringLiteral("dell’esempio") << l({"RIUNIONE"});
    QTest::newRow("prefix") << QStringLiteral("fattur") << l({"FATTURE"});
    QTest::newRow("prefix of a title") << QStringLiteral("viag") << l({"VIAGGIO"});
    QTest::newRow("all words required") << QStringLiteral("cane nero") << l({"ALTRI ANIMALI", "ANIMALI"});
    QTest::newRow("phrase") << QStringLiteral("\"cane nero\"") << l({"ALTRI ANIMALI"});
    QTest::newRow("phrase with accents folded") << QStringLiteral("\"PERCHE LA CITTA\"") << l({"VIAGGIO"});
    QTest::newRow("exclusion") << QStringLiteral("cane -gatto") << l({"ALTRI ANIMALI"});
    QTest::newRow("excluded phrase") << QStringLiteral("cane -\"gatto nero\"") << l({"ALTRI ANIMALI"});
    QTest::newRow("exclusion alone finds nothing") << QStringLiteral("-gatto") << l({});
    QTest::newRow("formatted runs") << QStringLiteral("vecchia comune") << l({"VIAGGIO"});
    QTest::newRow("no such word") << QStringLiteral("zebra") << l({});
    QTest::newRow("lone quote") << QStringLiteral("\"cane") << l({"ALTRI ANIMALI", "ANIMALI"});
    QTest::newRow("quote alone") << QStringLiteral("\"") << l({});
    QTest::newRow("bare minus") << QStringLiteral("- cane") << l({"ALTRI ANIMALI", "ANIMALI"});
    QTest::newRow("minus alone") << QStringLiteral("-") << l({});
    QTest::newRow("NEAR( as a word") << QStringLiteral("NEAR(") << l({"ALTRI ANIMALI"});
    QTest::newRow("NEAR( with a word") << QStringLiteral("gatto NEAR(") << l({});
    QTest::newRow("star alone") << QStringLiteral("*") << l({});
    QTest::newRow("star after a word") << QStringLiteral("cane*") << l({"ALTRI ANIMALI", "ANIMALI"});
    QTest::newRow("operators as words") << QStringLiteral("cane AND OR NOT") << l({});
    QTest::newRow("column filter as words") << QStringLiteral("Titolo:gatto") << l({});
    QTest::newRow("caret and parentheses") << QStringLiteral("^(cane) {gatto}") << l({"ANIMALI"});
    QTest::newRow("empty") << QString() << l({});
    QTest::newRow("blanks") << QStringLiteral("   ") << l({});
    QTest::newRow("punctuation only") << QStringLiteral("' : + ( ) ,") << l({});
    // Words as the embedded index splits them, on either store.
    QTest::newRow("part of an address") << QStringLiteral("posta") << l({"TECNICA"});
    QTest::newRow("part of a host name") << QStringLiteral("sito") << l({"TECNICA"});
    QTest::newRow("address typed whole") << QStringLiteral("info@posta.it") << l({"TECNICA"});
    QTest::newRow("digits after a point") << QStringLiteral("14") << l({"TECNICA"});
    QTest::newRow("number with a point") << QStringLiteral("3.14") << l({"TECNICA"});
    QTest::newRow("part of a hyphenated word") << QStringLiteral("mail") << l({"TECNICA"});
    QTest::newRow("hyphenated word as a phrase") << QStringLiteral("\"e mail\"") << l({"TECNICA"});
    QTest::newRow("umlaut folded") << QStringLiteral("jurgen") << l({"TECNICA"});
    QTest::newRow("sharp s as typed") << QStringLiteral("STRAßE") << l({"TECNICA"});
    QTest::newRow("sharp s is no ss") << QStringLiteral("strasse") << l({});
    // Input in the syntax of either engine's queries, quotes and backslashes: plain words.
    QTest::newRow("single quotes") << QStringLiteral("'cane'") << l({"ALTRI ANIMALI", "ANIMALI"});
    QTest::newRow("quote inside a word") << QStringLiteral("ca'ne") << l({"ALTRI ANIMALI", "ANIMALI", "GATTO"});
    QTest::newRow("backslashes") << QStringLiteral("\\cane\\ \\") << l({"ALTRI ANIMALI", "ANIMALI"});
    QTest::newRow("and, or, not signs") << QStringLiteral("cane & | ! gatto") << l({"ANIMALI"});
    QTest::newRow("not sign on a word") << QStringLiteral("cane !gatto") << l({"ANIMALI"});
    QTest::newRow("or between words") << QStringLiteral("gatto|nero") << l({"ANIMALI"});
    QTest::newRow("prefix and weight marks") << QStringLiteral("cane:* nero:") << l({"ALTRI ANIMALI", "ANIMALI"});
    QTest::newRow("followed-by sign") << QStringLiteral("cane <-> nero") << l({"ALTRI ANIMALI", "ANIMALI"});
    QTest::newRow("followed-by joined") << QStringLiteral("cane<->bianco") << l({"ANIMALI"});
    QTest::newRow("parentheses unbalanced") << QStringLiteral("((cane) gatto))") << l({"ANIMALI"});
    QTest::newRow("statement in the text") << QStringLiteral("'); DROP TABLE Data_Memo; --") << l({});
    QTest::newRow("all the signs") << QStringLiteral("'\\&|!():*<->\"") << l({});
}

void tst_Search::queries()
{
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    QStringList titles;
    const QString error = testing::errorOf([&] { titles = m_shared->titles(query); });
    QCOMPARE(error, QStringLiteral("<no error>"));
    titles.sort();
    QCOMPARE(titles, found);
}

void tst_Search::sameOrderOnBothStores_data() { queries_data(); }

// Every query of the table finds the same memos, in the same order and with the same
// snippets, on the embedded store and on a server, both when every memo found is ranked
// and when the memos go in tiers (a limit of exact ranking below what is found).
void tst_Search::sameOrderOnBothStores()
{
    QFETCH(QString, query);
    if (qEnvironmentVariableIsEmpty("VAVO_PG_URI"))
        QSKIP("VAVO_PG_URI is not set: no PostgreSQL server to compare with");
    const QString error = testing::errorOf([&] {
        if (!m_both)
            m_both = std::make_unique<BothStores>();
    });
    QCOMPARE(error, QStringLiteral("<no error>"));
    for (const int exactRankLimit : {Index::kExactRankLimit, 0}) {
        qint64 embeddedTotal = -1;
        qint64 serverTotal = -1;
        const QStringList embedded = BothStores::hits(m_both->m_embedded, query, exactRankLimit, &embeddedTotal);
        const QStringList server = BothStores::hits(m_both->m_server, query, exactRankLimit, &serverTotal);
        QCOMPARE(serverTotal, embeddedTotal);
        QCOMPARE(server, embedded);
    }
}

void tst_Search::titleRanksAboveBody()
{
    SearchStore store;
    // "gatto" is the whole title of one memo and a word of another's body.
    QCOMPARE(store.titles(QStringLiteral("gatto")), QStringList({QStringLiteral("GATTO"), QStringLiteral("ANIMALI")}));
}

// A memo scores by how often it holds each required word, a title place weighing five body
// places; equal scores go by sector, topic and title.
void tst_Search::scoredByHowOftenTheWordsAppear()
{
    SearchStore store;
    const QList<Memo> memos = {
        {3, 30, QStringLiteral("UNA VOLTA"), QStringLiteral("la volpe corre")},
        {3, 30, QStringLiteral("TRE VOLTE"), QStringLiteral("volpe, volpe e ancora volpe")},
        {3, 30, QStringLiteral("VOLPE"), QStringLiteral("nel titolo")},
        {3, 30, QStringLiteral("TUTTE E DUE"), QStringLiteral("la volpe e il lupo")},
        {3, 30, QStringLiteral("SOLO LUPO"), QStringLiteral("lupo lupo lupo lupo lupo lupo lupo lupo")},
    };
    for (const Memo &m : memos)
        SearchStore::insert(store.db->connection(), m);
    QCOMPARE(store.titles(QStringLiteral("volpe")), QStringList({QStringLiteral("VOLPE"), QStringLiteral("TRE VOLTE"),
                                                                 QStringLiteral("TUTTE E DUE"), QStringLiteral("UNA VOLTA")}));
    QCOMPARE(store.titles(QStringLiteral("volpe -lupo")).first(), QStringLiteral("VOLPE"));
    QCOMPARE(store.titles(QStringLiteral("lup")).first(), QStringLiteral("SOLO LUPO"));
}

void tst_Search::hitCarriesNamesAndSnippet()
{
    SearchStore store;
    Index ix = store.index();
    ix.ensure();
    ix.indexAll();
    const QList<Hit> hits = ix.search(parseQuery(QStringLiteral("citta")), 0, 10);
    QCOMPARE(hits.size(), 1);
    QCOMPARE(hits[0].sectorId, 1);
    QCOMPARE(hits[0].topicId, 10);
    QCOMPARE(hits[0].sector, QStringLiteral("Amministrazione"));
    QCOMPARE(hits[0].topic, QStringLiteral("Conti"));
    const QString html = snippetHtml(hits[0].snippet);
    QVERIFY2(html.contains(QStringLiteral("<b>città</b>")), qPrintable(html));
    QVERIFY2(!html.contains(QLatin1Char('\n')), qPrintable(html));
    QCOMPARE(snippetHtml(QStringLiteral("a<b>&") + kMarkStart + QStringLiteral("x") + kMarkEnd),
             QStringLiteral("a&lt;b&gt;&amp;<b>x</b>"));
}

void tst_Search::pagesAndCount()
{
    SearchStore store;
    for (int i = 0; i < 30; ++i)
        SearchStore::insert(store.db->connection(), {3, 30, QStringLiteral("NOTA %1").arg(i, 2, 10, QLatin1Char('0')),
                                                     QStringLiteral("promemoria numero %1").arg(i)});
    Index ix = store.index();
    ix.ensure();
    ix.indexAll();
    const ParsedQuery q = parseQuery(QStringLiteral("promemoria"));
    QCOMPARE(ix.count(q), 30);
    const QList<Hit> first = ix.search(q, 0, 20);
    const QList<Hit> rest = ix.search(q, 20, 20);
    QCOMPARE(first.size(), 20);
    QCOMPARE(rest.size(), 10);
    QSet<QString> all;
    for (const Hit &h : first + rest)
        all.insert(h.title);
    QCOMPARE(all.size(), 30);
    // A sector and topic that do not exist leave their names empty.
    QVERIFY(first[0].sector.isEmpty());
}

void tst_Search::manyFoundGoInTiers_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("titled"); // memos whose title holds every required word
    QTest::newRow("one word") << QStringLiteral("promemoria") << 4;
    // No title holds "numero": none goes first. (On the embedded store the four came first
    // anyway, by their place in the order the store was first indexed in.)
    QTest::newRow("two words") << QStringLiteral("promemoria numero") << 0;
    QTest::newRow("prefix") << QStringLiteral("promem") << 4;
    QTest::newRow("an exclusion") << QStringLiteral("promemoria -scaduto") << 3;
    QTest::newRow("a phrase") << QStringLiteral("\"promemoria numero\"") << 0;
}

// Beyond the limit of exact ranking, the same memos are found, in pages that neither
// repeat nor skip one, those with every word in the title first.
void tst_Search::manyFoundGoInTiers()
{
    QFETCH(QString, query);
    QFETCH(int, titled);
    SearchStore store;
    for (int i = 0; i < 24; ++i) {
        const bool inTitle = i % 6 == 0;
        SearchStore::insert(store.db->connection(),
                            {3, 30, QStringLiteral("%1 %2").arg(inTitle ? "PROMEMORIA" : "NOTA").arg(i, 2, 10, QLatin1Char('0')),
                             QStringLiteral("promemoria numero %1%2").arg(i).arg(i == 12 ? " scaduto" : "")});
    }
    Index ix = store.index();
    ix.ensure();
    ix.indexAll();
    const ParsedQuery q = parseQuery(query);
    QSet<QString> exact;
    qint64 exactTotal = 0;
    for (const Hit &h : ix.search(q, 0, 100, &exactTotal))
        exact.insert(h.title);
    QCOMPARE(exactTotal, ix.count(q));

    ix.setExactRankLimit(3);
    QStringList tiers;
    qint64 total = -1;
    for (int offset = 0; offset < 40; offset += 5) {
        const QList<Hit> page = ix.search(q, offset, 5, &total);
        QCOMPARE(total, exactTotal);
        for (const Hit &h : page) {
            tiers << h.title;
            QVERIFY2(h.snippet.contains(kMarkStart), qPrintable(h.snippet));
        }
    }
    QCOMPARE(QSet<QString>(tiers.cbegin(), tiers.cend()), exact);
    QCOMPARE(tiers.size(), exact.size());
    // (A title with the word but not the phrase is no title match.)
    for (int i = 0; i < tiers.size() && titled > 0; ++i)
        QCOMPARE(tiers[i].startsWith(QLatin1String("PROMEMORIA")), i < titled);
}

// A store indexed before the title index existed gets it from the memos it has indexed,
// without indexing the bodies again.
void tst_Search::titleIndexOfAnEarlierIndex()
{
    VAVO_EMBEDDED_ONLY(); // about the embedded index's own tables and file
    SearchStore store;
    Index ix = store.index();
    ix.ensure();
    ix.indexAll();
    store.exec({QStringLiteral("DROP TABLE Search_Titoli")});
    QVERIFY(!ix.exists());
    QVERIFY(ix.ensure());
    QCOMPARE(ix.pending(), 0);
    QCOMPARE(ix.compare(), QStringList());
    ix.setExactRankLimit(0);
    QStringList titles;
    for (const Hit &h : ix.search(parseQuery(QStringLiteral("gatto")), 0, 10))
        titles << h.title;
    QCOMPARE(titles, QStringList({QStringLiteral("GATTO"), QStringLiteral("ANIMALI")}));
    // The titles follow later indexing: a deleted memo leaves the title index too.
    store.exec({QStringLiteral("DELETE FROM Data_Memo WHERE Titolo = 'GATTO'")});
    ix.indexAll();
    QCOMPARE(ix.compare(), QStringList());
    titles.clear();
    for (const Hit &h : ix.search(parseQuery(QStringLiteral("gatto")), 0, 10))
        titles << h.title;
    QCOMPARE(titles, QStringList({QStringLiteral("ANIMALI")}));
}

void tst_Search::legacyStoreIsIndexedOnFirstEnsure()
{
    VAVO_EMBEDDED_ONLY(); // about the embedded index's own tables and file
    SearchStore store;
    Index ix = store.index();
    QVERIFY(!ix.exists());
    QVERIFY(ix.ensure());
    QVERIFY(ix.exists());
    QVERIFY(!ix.ensure());
    QCOMPARE(ix.pending(), qint64(kMemos.size()));
    QList<std::pair<qint64, qint64>> steps;
    ix.indexAll([&](qint64 done, qint64 total) { steps.append({done, total}); });
    QVERIFY(!steps.isEmpty());
    QCOMPARE(steps.last(), std::make_pair(qint64(kMemos.size()), qint64(kMemos.size())));
    QCOMPARE(ix.pending(), 0);
    QCOMPARE(ix.compare(), QStringList());
    // The three tables' statements are untouched by the new objects: the triple stays unique.
    QSqlQuery q(store.db->connection());
    QVERIFY(!q.exec(QStringLiteral("INSERT INTO Data_Memo VALUES (2, 21, 'GATTO', 'x')")));
    // A trigger dropped by someone is put back, and everything is queued again.
    store.exec({QStringLiteral("DROP TRIGGER Data_Memo_Search_Update")});
    QVERIFY(ix.ensure());
    QCOMPARE(ix.pending(), qint64(kMemos.size()));
    ix.indexAll();
    // So is an index made from the text of another version of the reader.
    store.exec({QStringLiteral("UPDATE Search_Info SET Valore = '0' WHERE Chiave = 'versione_testo'")});
    QVERIFY(!ix.exists());
    QVERIFY(ix.ensure());
    QCOMPARE(ix.pending(), qint64(kMemos.size()));
}

void tst_Search::followsEngineWrites()
{
    SearchStore store;
    Index ix = store.index();
    ix.ensure();
    ix.indexAll();

    // The body saved through an editable body query, as the main window saves it.
    auto body = store.query(QStringLiteral("qry_Argomenti_Blob"), Statements::Body, true);
    body->setParamInt(QStringLiteral("Id_Settore"), 2);
    body->setParamInt(QStringLiteral("Id_Argomento"), 20);
    body->setParamText(QStringLiteral("Titolo"), QStringLiteral("ANIMALI"));
    store.db->startTransaction();
    body->open();
    body->edit();
    body->fieldByName(QStringLiteral("Data_Argomento")).setAsString(QStringLiteral("Il pappagallo verde."));
    body->post();
    store.db->commit();
    body->close();
    QCOMPARE(store.titles(QStringLiteral("pappagallo")), QStringList{QStringLiteral("ANIMALI")});
    QCOMPARE(store.titles(QStringLiteral("bianco")), QStringList());

    // A new memo through the insert query of the new memo dialog.
    auto insert = store.query(QStringLiteral("qry_Nuovo"), Statements::MemoInsert, true);
    insert->openForAppend();
    insert->append();
    insert->fieldByName(QStringLiteral("Id_Settore")).setAsInteger(2);
    insert->fieldByName(QStringLiteral("Id_Argomento")).setAsInteger(21);
    insert->fieldByName(QStringLiteral("Titolo")).setAsString(QStringLiteral("ORTO"));
    insert->fieldByName(QStringLiteral("Data_Argomento")).setAsString(kRtfCitta);
    insert->post();
    insert->close();
    QStringList both = store.titles(QStringLiteral("perche"));
    both.sort();
    QCOMPARE(both, QStringList({QStringLiteral("ORTO"), QStringLiteral("VIAGGIO")}));

    // The memo delete query.
    auto del = store.query(QStringLiteral("qry_Cancella"), Statements::MemoDelete, true);
    del->setParamInt(QStringLiteral("Id_Argomento"), 10);
    del->setParamInt(QStringLiteral("Id_Settore"), 1);
    del->setParamText(QStringLiteral("Titolo"), QStringLiteral("VIAGGIO"));
    del->open();
    del->edit();
    del->deleteCurrent();
    del->close();
    QCOMPARE(store.titles(QStringLiteral("perche")), QStringList{QStringLiteral("ORTO")});

    // A rolled-back edit leaves the index as it was.
    store.db->startTransaction();
    store.exec({QStringLiteral("UPDATE Data_Memo SET Data_Argomento = 'zebra' WHERE Titolo = 'GATTO'")});
    store.db->rollback();
    QCOMPARE(store.titles(QStringLiteral("zebra")), QStringList());
    QCOMPARE(store.titles(QStringLiteral("gatto")), QStringList({QStringLiteral("GATTO")}));
    QCOMPARE(ix.compare(), QStringList());
}

void tst_Search::followsAnotherConnection()
{
    SearchStore store;
    Index ix = store.index();
    ix.ensure();
    ix.indexAll();
    // Another program on the same store, knowing nothing of the index.
    const auto write = [](QSqlDatabase other) {
        QSqlQuery q(other);
        QVERIFY(q.exec(QStringLiteral("UPDATE Data_Memo SET Data_Argomento = 'Il criceto' WHERE Titolo = 'GATTO'")));
        QVERIFY(q.exec(QStringLiteral("UPDATE Data_Memo SET Titolo = 'GATTI' WHERE Titolo = 'ANIMALI'")));
        QVERIFY(q.exec(QStringLiteral("DELETE FROM Data_Memo WHERE Titolo = 'FATTURE'")));
        SearchStore::insert(other, {2, 21, QStringLiteral("NUOVO"), QStringLiteral("Il criceto e la città")});
    };
    if (testing::onServer()) {
        StoreConnection other(store.server, StoreConnection::Mode::Write);
        write(other.db());
    } else {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(store.storeFile());
        QVERIFY(other.open());
        write(other);
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    QStringList pets = store.titles(QStringLiteral("criceto"));
    pets.sort();
    QCOMPARE(pets, QStringList({QStringLiteral("GATTO"), QStringLiteral("NUOVO")}));
    QCOMPARE(store.titles(QStringLiteral("gatti")), QStringList{QStringLiteral("GATTI")});
    QCOMPARE(store.titles(QStringLiteral("fattur")), QStringList());
    QCOMPARE(ix.compare(), QStringList());
}

// A catalogue on a server made before its index: it keeps working, the search says how
// to make the index, and reindex makes it from every memo.
void tst_Search::olderServerCatalogue()
{
    if (!testing::onServer())
        QSKIP("about a catalogue on a server");
    SearchStore store;
    store.exec({QStringLiteral("DROP TRIGGER data_memo_search ON data_memo"),
                QStringLiteral("DROP FUNCTION vavo_search_queue()"),
                QStringLiteral("DROP FUNCTION vavo_search_write"),
                QStringLiteral("DROP TABLE search_queue, search_memo, search_info CASCADE")});
    Index ix = store.index();
    QVERIFY(!ix.exists());
    const QString error = testing::errorOf([&] { ix.ensure(); });
    QVERIFY2(error.contains(QStringLiteral("vavo-store reindex")), qPrintable(error));
    SearchStore::insert(store.db->connection(), {3, 30, QStringLiteral("NUOVO"), QStringLiteral("Il criceto")});

    ix.queueAll();
    QVERIFY(ix.exists());
    QCOMPARE(ix.pending(), qint64(kMemos.size() + 1));
    ix.indexAll();
    QCOMPARE(ix.pending(), 0);
    QCOMPARE(ix.compare(), QStringList());
    QCOMPARE(store.titles(QStringLiteral("criceto")), QStringList{QStringLiteral("NUOVO")});
    QCOMPARE(store.titles(QStringLiteral("gatto")), QStringList({QStringLiteral("GATTO"), QStringLiteral("ANIMALI")}));
    // An index made from the text of another version of the reader is made afresh.
    store.exec({QStringLiteral("UPDATE search_info SET valore = '0' WHERE chiave = 'versione_testo'")});
    QVERIFY(!ix.exists());
}

// Users with rights on the three tables only: their writes reach the queue through the
// trigger (which runs with its owner's rights); given the right to read the index, they
// search it, and what they cannot index is indexed by a client that may.
void tst_Search::roleWithRightsOnTheTablesOnly()
{
    if (!testing::onServer())
        QSKIP("about a catalogue on a server");
    SearchStore store;
    Index ix = store.index();
    ix.indexAll();
    const QString role = QStringLiteral("vavo_t_utente_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    store.exec({QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(role),
                QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON settori, argomenti, data_memo TO %1").arg(role),
                QStringLiteral("GRANT SELECT ON search_memo TO %1").arg(role)});
    {
        StoreConnection user(store.server, StoreConnection::Mode::Write);
        QSqlQuery q(user.db());
        QVERIFY(q.exec(QStringLiteral("SET ROLE %1").arg(role)));
        SearchStore::insert(user.db(), {2, 21, QStringLiteral("NUOVO"), QStringLiteral("Il criceto")});
        QVERIFY(q.exec(QStringLiteral("UPDATE Data_Memo SET Data_Argomento = 'Il criceto' WHERE Titolo = 'GATTO'")));
        Index mine(user.db());
        bool busy = true;
        QCOMPARE(mine.indexPending(100, 0, &busy), 0);
        QVERIFY(!busy);
        qint64 total = 0;
        const QString error = testing::errorOf([&] { mine.search(parseQuery(QStringLiteral("cane")), 0, 10, &total); });
        QCOMPARE(error, QStringLiteral("<no error>"));
        QCOMPARE(total, 2);
        QVERIFY(q.exec(QStringLiteral("RESET ROLE")));
    }
    QCOMPARE(ix.pending(), 2);
    QStringList pets = store.titles(QStringLiteral("criceto"));
    pets.sort();
    QCOMPARE(pets, QStringList({QStringLiteral("GATTO"), QStringLiteral("NUOVO")}));
    store.exec({QStringLiteral("DROP OWNED BY %1").arg(role), QStringLiteral("DROP ROLE %1").arg(role)});
}

// Users given exactly the rights of the README's set-up: they search without any right on
// the index's tables, their programs keep the index current through its function, and
// they can neither empty the index nor write words for a memo nobody changed. A role that
// may not read the memos sees nothing of the index.
void tst_Search::usersWithTheReadmeRights()
{
    if (!testing::onServer())
        QSKIP("about a catalogue on a server");
    SearchStore store;
    Index ix = store.index();
    ix.indexAll();
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString users = QStringLiteral("vavo_t_utenti_") + suffix;
    const QString anna = QStringLiteral("vavo_t_anna_") + suffix;
    const QString stranger = QStringLiteral("vavo_t_altro_") + suffix;
    const QString database = QUrl(store.server).path().mid(1);
    store.exec({QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(users),
                QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'segreta' IN ROLE %2").arg(anna, users),
                QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(stranger),
                // The README's lines.
                QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(database, users),
                QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON settori, argomenti, data_memo TO %1").arg(users),
                QStringLiteral("GRANT EXECUTE ON FUNCTION vavo_search_write TO %1").arg(users)});
    const auto cleanUp = qScopeGuard([&] {
        for (const QString &role : {anna, stranger, users})
            store.exec({QStringLiteral("DROP OWNED BY %1").arg(role), QStringLiteral("DROP ROLE %1").arg(role)});
    });
    {
        StoreConnection connection(store.server, StoreConnection::Mode::Write);
        QSqlQuery q(connection.db());
        QVERIFY(q.exec(QStringLiteral("SET ROLE %1").arg(anna)));
        SearchStore::insert(connection.db(), {2, 21, QStringLiteral("NUOVO"), QStringLiteral("Il criceto")});
        QVERIFY(q.exec(QStringLiteral("UPDATE Data_Memo SET Data_Argomento = 'Il criceto' WHERE Titolo = 'GATTO'")));
        Index mine(connection.db());
        qint64 total = 0;
        QCOMPARE(testing::errorOf([&] { mine.search(parseQuery(QStringLiteral("cane")), 0, 10, &total); }),
                 QStringLiteral("<no error>"));
        QCOMPARE(total, 2);
        QCOMPARE(mine.pending(), 2);
        QCOMPARE(testing::errorOf([&] { mine.indexAll(); }), QStringLiteral("<no error>"));
        QCOMPARE(mine.pending(), 0);
        QCOMPARE(mine.count(parseQuery(QStringLiteral("criceto"))), 2);
        QCOMPARE(mine.compare(), QStringList());

        // The index's tables refuse every write of the user's own.
        for (const char *sql : {"DELETE FROM search_memo", "TRUNCATE search_memo", "UPDATE search_memo SET parole = ''",
                                "DELETE FROM search_queue", "INSERT INTO search_queue (id_settore) VALUES (1)",
                                "UPDATE search_info SET valore = '0'", "DELETE FROM search_indice"}) {
            QVERIFY2(!q.exec(QLatin1String(sql)), sql);
            QVERIFY2(q.lastError().nativeErrorCode() == QLatin1String("42501") || q.lastError().nativeErrorCode() == QLatin1String("55000"),
                     qPrintable(q.lastError().text()));
        }
        // The function writes words only for the memos of the queue rows it is given.
        QVERIFY(q.exec(QStringLiteral("SELECT vavo_search_write('{}', '{2}', '{21}', '{GATTO}', '{zebra}', '{zebra}')")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toLongLong(), 0);
        q.finish();
        QCOMPARE(mine.count(parseQuery(QStringLiteral("zebra"))), 0);
        QCOMPARE(mine.count(parseQuery(QStringLiteral("gatto"))), 2);

        // A role that may not read the memos finds nothing, and may not write.
        QVERIFY(q.exec(QStringLiteral("SET ROLE %1").arg(stranger)));
        Index theirs(connection.db());
        QCOMPARE(theirs.count(parseQuery(QStringLiteral("cane"))), 0);
        QCOMPARE(theirs.pending(), 0);
        QVERIFY(!q.exec(QStringLiteral("SELECT vavo_search_write('{1}', '{}', '{}', '{}', '{}', '{}')")));
        QCOMPARE(q.lastError().nativeErrorCode(), QStringLiteral("42501"));
        QVERIFY(q.exec(QStringLiteral("RESET ROLE")));
    }

    // The command-line search, through the user's own login.
    QUrl login(store.server);
    login.setUserName(anna);
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("segreta"));
    p.setProcessEnvironment(environment);
    p.start(QStringLiteral(VAVO_STORE_TOOL), {QStringLiteral("search"), login.toString(), QStringLiteral("criceto")});
    QVERIFY(p.waitForFinished(20000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    QCOMPARE(p.readAllStandardOutput().count('\n'), 2);
}

// A query still running when the user asks for another is stopped, unanswered, and the new
// one is answered. The first query is held on the server by a lock on the index's table,
// which only a stop ends: without one, the second request would wait behind it.
void tst_Search::newRequestStopsTheRunningQuery()
{
    if (!testing::onServer())
        QSKIP("the query is held by a lock on the server's index");
    SearchStore store;
    store.index().indexAll();
    SearchService service;
    QSignalSpy ready(&service, &SearchService::ready);
    QSignalSpy results(&service, &SearchService::results);
    QSignalSpy stopped(&service, &SearchService::stopped);
    QSignalSpy failed(&service, &SearchService::failed);
    service.startServer(store.server);
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 15000);

    StoreConnection admin(store.server, StoreConnection::Mode::Write);
    QSqlQuery q(admin.db());
    QVERIFY(q.exec(QStringLiteral("BEGIN")));
    QVERIFY(q.exec(QStringLiteral("LOCK TABLE search_memo IN ACCESS EXCLUSIVE MODE")));
    const int first = service.search(QStringLiteral("cane"), 0, 10);
    const auto waiting = [&] {
        QSqlQuery locks(admin.db());
        return locks.exec(QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = 'search_memo'::regclass"))
               && locks.next() && locks.value(0).toInt() > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(waiting(), 15000);
    const int second = service.search(QStringLiteral("gatto"), 0, 10);
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 15000);
    QCOMPARE(stopped.at(0).at(0).toInt(), first);
    QVERIFY(q.exec(QStringLiteral("COMMIT")));
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 15000);
    QCOMPARE(results.at(0).at(0).toInt(), second);
    QCOMPARE(results.at(0).at(4).toLongLong(), 2);
    QCOMPARE(failed.size(), 0);
    service.stop();
}

// A pasted page is read as its first words only, and says so.
void tst_Search::queryWordsAreBounded()
{
    QStringList words;
    for (int i = 0; i < kMaxQueryWords + 10; ++i)
        words << QStringLiteral("parola%1").arg(i);
    ParsedQuery query = parseQuery(words.join(QLatin1Char(' ')));
    QVERIFY(query.cut);
    QCOMPARE(query.terms.size(), kMaxQueryWords);
    QCOMPARE(query.terms.last().text, QStringLiteral("parola%1").arg(kMaxQueryWords - 1));
    // A phrase counts its words; one that would cross the bound is left out whole.
    query = parseQuery(words.mid(0, kMaxQueryWords - 1).join(QLatin1Char(' ')) + QStringLiteral(" \"cane nero\""));
    QVERIFY(query.cut);
    QCOMPARE(query.terms.size(), kMaxQueryWords - 1);
    query = parseQuery(words.mid(0, kMaxQueryWords).join(QLatin1Char(' ')));
    QVERIFY(!query.cut);
    QCOMPARE(query.terms.size(), kMaxQueryWords);
    // The words kept still find what they find.
    QCOMPARE(m_shared->titles(QStringLiteral("cane ") + QStringLiteral("nero ").repeated(kMaxQueryWords + 5)).size(), 2);
}

void tst_Search::survivesCompaction()
{
    VAVO_EMBEDDED_ONLY(); // about the embedded index's own tables and file
    SearchStore store;
    Index ix = store.index();
    ix.ensure();
    ix.indexAll();
    // Deleting early rows and compacting renumbers Data_Memo's rows.
    store.exec({QStringLiteral("DELETE FROM Data_Memo WHERE Titolo IN ('FATTURE', 'VIAGGIO')")});
    ix.indexAll();
    store.exec({QStringLiteral("VACUUM")});
    store.exec({QStringLiteral("UPDATE Data_Memo SET Data_Argomento = 'Il criceto' WHERE Titolo = 'GATTO'")});
    QCOMPARE(store.titles(QStringLiteral("criceto")), QStringList({QStringLiteral("GATTO")}));
    QStringList dogs = store.titles(QStringLiteral("cane"));
    dogs.sort();
    QCOMPARE(dogs, QStringList({QStringLiteral("ALTRI ANIMALI"), QStringLiteral("ANIMALI")}));
    QCOMPARE(ix.compare(), QStringList());
}

void tst_Search::followsTheLegacyImport()
{
    VAVO_EMBEDDED_ONLY(); // about the embedded index's own tables and file
    using namespace vavo::paradox;
    using namespace vavo::paradox::testing;
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("program"));
    QDir().mkpath(program);
    initProgramFolder(program);
    {
        // The index exists before the import: the import's rows reach it through the queue.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("import"));
        db.setDatabaseName(storeFilePath(program));
        QVERIFY(db.open());
        Index(db).ensure();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("import"));

    const QString source = dir.filePath(QStringLiteral("legacy"));
    QDir().mkpath(source);
    const auto write = [&](const char *name, const QByteArray &bytes) {
        QFile f(source + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const WTable s = writeTable({{"Id_Settore", Long, 4}, {"Descrizione", Alpha, 40}}, {{qint64(1), QByteArray("Archivio")}});
    const WTable t = writeTable({{"Id_Settore", Long, 4}, {"Id_Argomento", Long, 4}, {"Descrizione", Alpha, 100}},
                                {{qint64(1), qint64(5), QByteArray("Lettere")}});
    const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Lettera all'universit\\'e0\\par}";
    const WTable m = writeTable({{"Id_Settore", Long, 4}, {"Id_Argomento", Long, 4}, {"Titolo", Alpha, 100},
                                 {"Data_Argomento", FormattedMemo, 110}},
                                {{qint64(1), qint64(5), QByteArray("LETTERA"), rtf}});
    write("Settori.DB", s.db);
    write("Argomenti.DB", t.db);
    write("Data_Memo.DB", m.db);
    write("Data_Memo.MB", m.mb);
    const ImportResult r = importParadox({source, program, false});
    QVERIFY2(r.ok, qPrintable(r.error));

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("after"));
    db.setDatabaseName(storeFilePath(program));
    QVERIFY(db.open());
    {
        Index ix(db);
        QCOMPARE(ix.pending(), 1);
        ix.indexAll();
        const QList<Hit> hits = ix.search(parseQuery(QStringLiteral("universita")), 0, 10);
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].title, QStringLiteral("LETTERA"));
        QCOMPARE(hits[0].sector, QStringLiteral("Archivio"));
        QCOMPARE(ix.compare(), QStringList());
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("after"));
}

void tst_Search::queueAllRebuilds()
{
    SearchStore store;
    Index ix = store.index();
    ix.ensure();
    ix.indexAll();
    ix.queueAll();
    QCOMPARE(ix.pending(), qint64(kMemos.size()));
    QCOMPARE(store.titles(QStringLiteral("gatto")).size(), 2);
    QCOMPARE(ix.compare(), QStringList());
}

// Legacy titles that are not valid UTF-8, kept by the store as they are: the indexer takes
// them out of the queue like any other (it looped over them for ever), finds them by their
// words, takes them out again when they change, and the index stays in step with the memos.
void tst_Search::titleNotValidUtf8()
{
    VAVO_EMBEDDED_ONLY(); // a server keeps text as valid UTF-8 only
    SearchStore store;
    Index ix = store.index();
    ix.ensure();
    ix.indexAll();
    // "ZETA" and half of a surrogate pair; "OMEGA", a stray continuation byte and "A".
    const QString zeta = QStringLiteral("CAST(X'5A455441EDA0BD' AS TEXT)");
    const QString omega = QStringLiteral("CAST(X'4F4D4547418041' AS TEXT)");
    store.exec({QStringLiteral("INSERT INTO Data_Memo VALUES (2, 21, %1, 'il criceto')").arg(zeta),
                QStringLiteral("INSERT INTO Data_Memo VALUES (2, 21, %1, 'lo scoiattolo')").arg(omega)});
    QCOMPARE(ix.pending(), 2);
    bool busy = true;
    QCOMPARE(ix.indexPending(100, 0, &busy), 2);
    QVERIFY(!busy);
    QCOMPARE(ix.pending(), 0);
    QCOMPARE(store.titles(QStringLiteral("criceto")).size(), 1);
    QCOMPARE(store.titles(QStringLiteral("zeta")).size(), 1);
    QCOMPARE(store.titles(QStringLiteral("scoiattolo")).size(), 1);
    QCOMPARE(ix.compare(), QStringList());

    store.exec({QStringLiteral("UPDATE Data_Memo SET Data_Argomento = 'il furetto' WHERE Titolo = %1").arg(zeta),
                QStringLiteral("DELETE FROM Data_Memo WHERE Titolo = %1").arg(omega)});
    QCOMPARE(ix.indexPending(100, 0), 2);
    QCOMPARE(ix.pending(), 0);
    QCOMPARE(store.titles(QStringLiteral("criceto")), QStringList());
    QCOMPARE(store.titles(QStringLiteral("scoiattolo")), QStringList());
    QCOMPARE(store.titles(QStringLiteral("furetto")).size(), 1);
    QCOMPARE(ix.compare(), QStringList());

    // The command-line tool ends on such a store, with the memo found.
    store.db->setConnected(false);
    for (const QStringList &args : {QStringList{QStringLiteral("reindex"), store.programDir()},
                                    QStringList{QStringLiteral("search"), store.programDir(), QStringLiteral("furetto")}}) {
        QProcess p;
        p.start(QStringLiteral(VAVO_STORE_TOOL), args);
        const bool ended = p.waitForFinished(20000);
        if (!ended)
            p.kill();
        QVERIFY2(ended, qPrintable(args.first()));
        QCOMPARE(p.exitCode(), 0);
        if (args.first() == QLatin1String("search"))
            QCOMPARE(p.readAllStandardOutput().count('\n'), 1);
    }
}

void tst_Search::matchRanges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("prefix, case and accents") << QStringLiteral("La Città e le città, CITTADINI") << QStringLiteral("citta")
                                             << QStringList({"Città", "città", "CITTADINI"});
    QTest::newRow("elided") << QStringLiteral("Sull'argomento") << QStringLiteral("argomento") << QStringList({"argomento"});
    QTest::newRow("phrase words are whole") << QStringLiteral("cane nero, canestro") << QStringLiteral("\"cane nero\"")
                                            << QStringList({"cane", "nero"});
    QTest::newRow("excluded not marked") << QStringLiteral("cane gatto") << QStringLiteral("cane -gatto")
                                         << QStringList({"cane"});
}

void tst_Search::matchRanges()
{
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(QStringList, words);
    QStringList found;
    for (const auto &[start, length] : vavo::search::matchRanges(text, parseQuery(query)))
        found << text.mid(start, length);
    QCOMPARE(found, words);
}

void tst_Search::bodyTextOfRtf()
{
    QCOMPARE(bodyText(kRtfCitta), QStringLiteral("Perché la città vecchia resta\nPoi il Comune."));
    QCOMPARE(bodyText(QStringLiteral("testo semplice {\\b}")), QStringLiteral("testo semplice {\\b}"));
}

void tst_Search::commandLine()
{
    SearchStore store;
    store.db->setConnected(false);
    const auto run = [&](const QStringList &args, QString *out = nullptr) {
        QProcess p;
        p.start(QStringLiteral(VAVO_STORE_TOOL), args);
        p.waitForFinished(60000);
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitCode();
    };
    QString out;
    if (testing::onServer()) {
        // A server is named by its URI.
        QCOMPARE(run({QStringLiteral("search"), store.server, QStringLiteral("cane nero")}, &out), 0);
        QCOMPARE(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2);
        QVERIFY2(out.contains(QStringLiteral("Casa\tAnimali\tANIMALI\n")), qPrintable(out));
        QCOMPARE(run({QStringLiteral("search"), store.server, QStringLiteral("NEAR( \"")}, &out), 0);
        QCOMPARE(out, QStringLiteral("Casa\tAnimali\tALTRI ANIMALI\n"));
        QCOMPARE(run({QStringLiteral("search"), store.server, QStringLiteral("-")}), 2);
        {
            StoreConnection admin(store.server, StoreConnection::Mode::Write);
            admin.exec(QStringLiteral("DROP TRIGGER data_memo_search ON data_memo"));
            admin.exec(QStringLiteral("DROP TABLE search_queue, search_memo, search_info CASCADE"));
        }
        QCOMPARE(run({QStringLiteral("search"), store.server, QStringLiteral("cane")}), 1);
        QCOMPARE(run({QStringLiteral("reindex"), store.server}, &out), 0);
        QVERIFY2(out.contains(QStringLiteral("%1 memo").arg(kMemos.size())), qPrintable(out));
        QCOMPARE(run({QStringLiteral("search"), store.server, QStringLiteral("gatto")}, &out), 0);
        QCOMPARE(out, QStringLiteral("Casa\tVari\tGATTO\nCasa\tAnimali\tANIMALI\n"));
        return;
    }
    QCOMPARE(run({QStringLiteral("search"), store.programDir(), QStringLiteral("cane nero")}, &out), 0);
    QCOMPARE(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2);
    QVERIFY2(out.contains(QStringLiteral("Casa\tAnimali\tANIMALI\n")), qPrintable(out));
    QCOMPARE(run({QStringLiteral("search"), store.programDir(), QStringLiteral("NEAR( \"")}, &out), 0);
    QCOMPARE(out, QStringLiteral("Casa\tAnimali\tALTRI ANIMALI\n"));
    QCOMPARE(run({QStringLiteral("search"), store.programDir(), QStringLiteral("-")}), 2);
    QCOMPARE(run({QStringLiteral("search"), store.programDir()}), 2);
    QCOMPARE(run({QStringLiteral("search"), store.dir.filePath(QStringLiteral("none")), QStringLiteral("cane")}), 1);
    QCOMPARE(run({QStringLiteral("reindex"), store.programDir()}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("%1 memo").arg(kMemos.size())), qPrintable(out));
    QCOMPARE(run({QStringLiteral("reindex")}), 2);

    // check compares the index with the memos.
    QCOMPARE(run({QStringLiteral("check"), store.programDir()}, &out), 0);
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        raw.setDatabaseName(store.storeFile());
        QVERIFY(raw.open());
        QSqlQuery q(raw);
        QVERIFY(q.exec(QStringLiteral("DELETE FROM Search_Memo WHERE Titolo = 'GATTO'")));
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    QCOMPARE(run({QStringLiteral("check"), store.programDir()}, &out), 1);
    QVERIFY2(out.contains(QStringLiteral("Memo non indicizzato: settore 2, argomento 21, titolo \"GATTO\"")), qPrintable(out));
    // The word lists no longer match the texts: said as such (the full-text module calls it
    // a malformed disk image, of a file that is sound), with the command that mends it.
    QVERIFY2(out.contains(QStringLiteral("Le parole dell'indice di ricerca non corrispondono ai testi dei memo")), qPrintable(out));
    QVERIFY2(!out.contains(QStringLiteral("malformed")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("vavo-store reindex %1").arg(store.programDir())), qPrintable(out));
    QCOMPARE(run({QStringLiteral("reindex"), store.programDir()}), 0);
    QCOMPARE(run({QStringLiteral("check"), store.programDir()}, &out), 0);
}

// vavo-store search prints the first 50 memos found, or as many as asked, or all.
void tst_Search::commandLineLimit()
{
    SearchStore store;
    for (int i = 0; i < 60; ++i)
        SearchStore::insert(store.db->connection(), {2, 20, QStringLiteral("RICETTA %1").arg(i, 2, 10, QLatin1Char('0')),
                                                     QStringLiteral("zucchero e farina")});
    store.db->setConnected(false);
    const QString where = testing::onServer() ? store.server : store.programDir();
    const auto run = [&](const QStringList &args, int *lines = nullptr, QString *err = nullptr) {
        QProcess p;
        p.start(QStringLiteral(VAVO_STORE_TOOL), QStringList{QStringLiteral("search"), where} + args);
        p.waitForFinished(60000);
        if (lines)
            *lines = int(p.readAllStandardOutput().count('\n'));
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    int lines = 0;
    QString err;
    QCOMPARE(run({QStringLiteral("zucchero")}, &lines, &err), 0);
    QCOMPARE(lines, 50);
    QVERIFY2(err.contains(QStringLiteral("primi 50 di 60")) && err.contains(QStringLiteral("--all")), qPrintable(err));
    QCOMPARE(run({QStringLiteral("zucchero"), QStringLiteral("--limit"), QStringLiteral("7")}, &lines), 0);
    QCOMPARE(lines, 7);
    QCOMPARE(run({QStringLiteral("zucchero"), QStringLiteral("--all")}, &lines, &err), 0);
    QCOMPARE(lines, 60);
    QCOMPARE(err, QString());
    QCOMPARE(run({QStringLiteral("cane"), QStringLiteral("--limit"), QStringLiteral("5")}, &lines, &err), 0);
    QCOMPARE(lines, 2);
    QCOMPARE(err, QString());
    for (const QStringList &bad : {QStringList{QStringLiteral("zucchero"), QStringLiteral("--limit")},
                                   QStringList{QStringLiteral("zucchero"), QStringLiteral("--limit"), QStringLiteral("0")},
                                   QStringList{QStringLiteral("zucchero"), QStringLiteral("--limit"), QStringLiteral("tanti")},
                                   QStringList{QStringLiteral("zucchero"), QStringLiteral("--tutti")}})
        QCOMPARE(run(bad), 2);
    QCOMPARE(run({QStringLiteral("-zucchero")}, nullptr, &err), 2);
    QVERIFY2(err.contains(QStringLiteral("indicare almeno una parola da trovare")), qPrintable(err));
}

QTEST_MAIN(tst_Search)
#include "tst_search.moc"
