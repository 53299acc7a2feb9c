/*
 * Builds a sample store in three steps. First a small pool of RTF bodies is built from the plan's
 * seed. Then sectors, topics and memos are inserted through three prepared statements inside one
 * SQLite transaction. Each memo copies a pooled body and overwrites the reference digits in its
 * heading with a running serial, so bodies differ without building new documents. One random
 * generator feeds bodies, names and titles in a fixed order, so the same plan and seed give the
 * same catalogue. Topic ids come from one counter shared by all sectors, and any failure rolls the
 * transaction back and rethrows.
 */
#include "SampleStore.h"

#include "ProgramFolder.h"
#include "Rtf.h"

#include <QColor>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <stdexcept>
#include <vector>

namespace vavo::sample {

namespace {

// Sector names pair an area with a place and topic names pair a theme with a qualifier, through
// descriptions(); repeated pairs get a numeric suffix there.
const QStringList kAreas = {
    "Amministrazione", "Acquisti", "Clienti", "Contabilità", "Direzione", "Fornitori", "Logistica",
    "Magazzino", "Marketing", "Personale", "Produzione", "Qualità", "Ricerca", "Vendite", "Legale",
    "Sicurezza", "Informatica", "Formazione", "Progetti", "Assistenza", "Ufficio tecnico", "Comunicazione",
    "Tesoreria", "Segreteria", "Manutenzione"};
const QStringList kPlaces = {
    "Torino", "Milano", "Genova", "Bologna", "Firenze", "Roma", "Napoli", "Bari", "Palermo", "Cagliari",
    "Verona", "Padova", "Trieste", "Ancona", "Perugia", "Pescara", "Trento", "Aosta", "Brescia", "Lecce",
    "Sede centrale", "Estero", "Nord", "Sud", "Centro"};
const QStringList kThemes = {
    "Verbali delle riunioni", "Ordini aperti", "Contratti", "Corrispondenza", "Note di lavoro",
    "Preventivi", "Reclami", "Scadenze", "Procedure", "Appunti tecnici", "Fatture contestate",
    "Offerte", "Listini", "Relazioni mensili", "Verifiche ispettive", "Ferie e permessi",
    "Richieste di acquisto", "Controlli di qualità", "Documentazione", "Idee e proposte",
    "Rapporti con le banche", "Trasferte", "Corsi", "Manuali interni", "Incidenti"};
const QStringList kQualifiers = {
    "correnti", "archiviati", "da rivedere", "urgenti", "del primo semestre", "del secondo semestre",
    "riservati", "in corso", "chiusi", "generali", "straordinari", "ordinari"};
const QStringList kTitleWords = {
    "VERBALE", "ORDINE", "RIUNIONE", "CONTRATTO", "LETTERA", "NOTA", "PREVENTIVO", "RECLAMO",
    "SCADENZA", "PROCEDURA", "FATTURA", "OFFERTA", "LISTINO", "RELAZIONE", "VERIFICA", "RICHIESTA",
    "CONTROLLO", "PROPOSTA", "TRASFERTA", "CORSO", "MANUALE", "INCIDENTE", "ACCORDO", "BILANCIO",
    "CONSEGNA", "COLLAUDO", "PAGAMENTO", "SOLLECITO", "RINNOVO", "CANONE", "GARANZIA", "PERIZIA",
    "INVENTARIO", "SPEDIZIONE", "RIMBORSO", "CAUZIONE", "DELIBERA", "CIRCOLARE", "PIANO", "BOZZA",
    "ELENCO", "RIEPILOGO", "ANALISI", "STIMA", "MODIFICA", "AGGIORNAMENTO", "RIENTRO", "PERCHÉ",
    "ATTIVITÀ", "QUALITÀ", "CITTÀ", "FORNITURA", "CLIENTE", "MAGAZZINO", "CASSA", "BANCA"};
const QStringList kTextWords = {
    "il", "la", "di", "che", "per", "con", "una", "del", "della", "nel", "alla", "sono", "come",
    "anche", "più", "già", "però", "perché", "così", "quindi", "inoltre", "mentre", "dopo", "prima",
    "cliente", "fornitore", "ordine", "consegna", "riunione", "settimana", "mese", "anno", "ufficio",
    "pratica", "documento", "richiesta", "risposta", "verifica", "controllo", "qualità", "prezzo",
    "sconto", "pagamento", "fattura", "contratto", "accordo", "proposta", "progetto", "attività",
    "responsabile", "direttore", "collega", "squadra", "magazzino", "merce", "materiale", "prodotto",
    "servizio", "assistenza", "problema", "soluzione", "scadenza", "termine", "giorno", "lunedì",
    "martedì", "mercoledì", "giovedì", "venerdì", "sabato", "città", "sede", "filiale", "telefonata",
    "è", "era", "sarà", "stato", "stata", "fatto", "detto", "visto", "chiesto", "confermato",
    "inviato", "ricevuto", "approvato", "rinviato", "discusso", "deciso", "previsto", "urgente",
    "importante", "nuovo", "vecchio", "grande", "piccolo", "possibile", "necessario", "disponibile"};

/// The marker in every body whose digits are replaced by the memo's serial number.
const QString kMarker = QStringLiteral("Rif. 000000");
// The size of the body pool. Documents are built only this many times, however many memos the plan
// asks for.
constexpr int kDistinctBodies = 48;

// rng.bounded(n) returns 0..n-1, so every entry of the list can be picked with the same chance.
QString pick(const QStringList &list, QRandomGenerator &rng) { return list.at(int(rng.bounded(quint32(list.size())))); }

// Callers always ask for 6 to 19 words, so s[0] below always exists.
QString sentence(QRandomGenerator &rng, int words)
{
    QStringList w;
    for (int i = 0; i < words; ++i)
        w << pick(kTextWords, rng);
    QString s = w.join(QLatin1Char(' '));
    s[0] = s[0].toUpper();
    // About one sentence in six ends with a semicolon instead of a full stop, so paragraphs are
    // not all uniform.
    return s + (rng.bounded(6) == 0 ? QStringLiteral("; ") : QStringLiteral(". "));
}

/// One rich-edit body of at least the given size in RTF bytes: a heading with the marker,
/// then paragraphs whose runs change weight, slant, colour, face and size.
QString makeBody(QRandomGenerator &rng, int bytes)
{
    // Paragraphs are added one at a time, and after each one the whole document is written as RTF
    // again and its length tested. With bytes at 0, the heading and a single paragraph come back.
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextCharFormat base;
    base.setFontFamilies({QStringLiteral("Arial")});
    base.setFontPointSize(10);
    QTextCharFormat heading = base;
    heading.setFontWeight(QFont::Bold);
    heading.setFontPointSize(14);
    heading.setForeground(QColor(0, 0, 128));
    c.setCharFormat(heading);
    // The heading starts with kMarker, so generate() can find the digits it rewrites per memo.
    c.insertText(kMarker + QStringLiteral(" – ") + pick(kThemes, rng) + QLatin1Char(' ') + pick(kQualifiers, rng));

    const QColor colours[] = {QColor(192, 0, 0), QColor(0, 128, 0), QColor(0, 0, 255), QColor(128, 0, 128)};
    const int sizes[] = {8, 9, 11, 12, 16};
    for (;;) {
        QTextBlockFormat block;
        if (rng.bounded(8) == 0)
            block.setAlignment(Qt::AlignJustify);
        c.insertBlock(block, base);
        const int sentences = 2 + int(rng.bounded(5));
        for (int s = 0; s < sentences; ++s) {
            QTextCharFormat f = base;
            // Cases 5 and 6 fall to default, so roughly two runs in seven keep the base format.
            switch (rng.bounded(7)) {
            case 0: f.setFontWeight(QFont::Bold); break;
            case 1: f.setFontItalic(true); break;
            case 2: f.setForeground(colours[rng.bounded(4)]); break;
            case 3: f.setFontPointSize(sizes[rng.bounded(5)]); break;
            case 4:
                f.setFontFamilies({QStringLiteral("Times New Roman")});
                f.setFontUnderline(rng.bounded(2) == 0);
                break;
            default: break;
            }
            c.insertText(sentence(rng, 6 + int(rng.bounded(14))), f);
        }
        // The length is measured on the RTF text, not on the plain text, because the formatting
        // words add to the size.
        const QString rtf = rtf::write(doc);
        if (rtf.size() >= bytes)
            return rtf;
    }
}

// Turns a failed prepare or exec into an exception carrying the driver's message. Inside
// generate()'s try block this leads to the rollback.
void check(QSqlQuery &q, bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + q.lastError().text().toStdString());
}

/// Distinct descriptions drawn from two lists, each cut to the column's size.
QStringList descriptions(const QStringList &first, const QStringList &second, int count, int maxLength,
                         QRandomGenerator &rng)
{
    QStringList out;
    QSet<QString> seen;
    // Each pass appends one entry, so the loop ends after exactly count passes even when the lists
    // give fewer distinct pairs.
    while (out.size() < count) {
        QString d = pick(first, rng) + QLatin1Char(' ') + pick(second, rng);
        // The suffix is the entry's 1-based position. For example, a repeat drawn as the 7th entry
        // becomes "… 7".
        if (seen.contains(d))
            d += QStringLiteral(" %1").arg(out.size() + 1);
        d.truncate(maxLength);
        seen.insert(d);
        out << d;
    }
    return out;
}

} // namespace

// Example with the defaults: 100 × 20 × 50 = 100,000, plus 20,000 titles in the large topic and 50
// in "Note sparse", gives 120,050.
qint64 Plan::totalMemos() const
{
    qint64 n = qint64(sectors) * topicsPerSector * memosPerTopic;
    if (bigTopicTitles > 0)
        n += bigTopicTitles + memosPerTopic;
    return n;
}

Made generate(const QString &programDir, const Plan &plan, const Progress &progress)
{
    // These checks come before any file is touched, so a bad plan leaves the folder as it was.
    if (plan.sectors < 0 || plan.topicsPerSector < 0 || plan.memosPerTopic < 0 || plan.bodyKb < 0
        || plan.bigTopicTitles < 0)
        throw std::runtime_error("sizes must not be negative");
    if (QFile::exists(storeFilePath(programDir)))
        throw std::runtime_error("a store already exists in " + storeFilePath(programDir).toStdString()
                                 + ": choose an empty folder");
    // This runs only once no store exists there, so the schema is laid out on a fresh store.
    initProgramFolder(programDir);

    // Bodies are drawn first from the seeded generator, so they depend only on the seed and
    // bodyKb.
    QRandomGenerator rng(plan.seed);
    std::vector<QString> bodies;
    std::vector<int> markerAt;
    for (int i = 0; i < kDistinctBodies; ++i) {
        bodies.push_back(makeBody(rng, plan.bodyKb * 1024));
        // "Rif. " is five characters long, so this is the offset of the first digit. If the marker
        // is not found, indexOf gives -1 and the value becomes 4, which the test below treats as
        // "no marker".
        markerAt.push_back(int(bodies.back().indexOf(kMarker)) + 5); // the digits
    }

    Made made;
    const qint64 total = plan.totalMemos();
    // A named connection, so it can be removed after use without touching the application's
    // default connection.
    const QString connection = QStringLiteral("vavo-sample");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(storeFilePath(programDir));
        if (!db.open())
            throw std::runtime_error("cannot open the new store: " + db.lastError().text().toStdString());
        QSqlQuery q(db);
        // SQLite reads a negative cache_size as a size in KiB instead of a number of pages.
        check(q, q.exec(QStringLiteral("PRAGMA cache_size = -65536")), "cache size");
        // The single transaction is what keeps a failed run from committing a partial catalogue.
        if (!db.transaction())
            throw std::runtime_error("cannot start the transaction: " + db.lastError().text().toStdString());
        try {
            QSqlQuery sector(db), topic(db), memo(db);
            check(sector, sector.prepare(QStringLiteral("INSERT INTO Settori (Id_Settore, Descrizione) VALUES (?, ?)")),
                  "prepare");
            check(topic, topic.prepare(QStringLiteral("INSERT INTO Argomenti (Id_Settore, Id_Argomento, Descrizione) "
                                                      "VALUES (?, ?, ?)")),
                  "prepare");
            check(memo, memo.prepare(QStringLiteral("INSERT INTO Data_Memo (Id_Settore, Id_Argomento, Titolo, "
                                                    "Data_Argomento) VALUES (?, ?, ?, ?)")),
                  "prepare");
            // Counts every memo written. It feeds the body digits, the progress reports and
            // made.memos.
            qint64 serial = 0;
            // Topic ids run on across sectors. For example, with 2 sectors of 3 topics, sector 1
            // gets topics 1–3 and sector 2 gets topics 4–6.
            qint32 nextTopic = 1;
            auto addSector = [&](qint32 id, const QString &description) {
                sector.addBindValue(id);
                sector.addBindValue(description);
                check(sector, sector.exec(), "sector");
            };
            auto addTopic = [&](qint32 sectorId, const QString &description, int memos) {
                const qint32 topicId = nextTopic++;
                topic.addBindValue(sectorId);
                topic.addBindValue(topicId);
                topic.addBindValue(description);
                check(topic, topic.exec(), "topic");
                // Topics of 10,000 or more memos get five-digit numbers. Titles of other topics
                // look like "NOTA PIANO 0007". Numbers wider than the width are not cut.
                const int digits = memos >= 10000 ? 5 : 4;
                for (int m = 0; m < memos; ++m) {
                    // Words first, so the list sorts by them; the number keeps titles distinct.
                    QString title = pick(kTitleWords, rng) + QLatin1Char(' ') + pick(kTitleWords, rng);
                    if (rng.bounded(2) == 0)
                        title += QLatin1Char(' ') + pick(kTitleWords, rng);
                    title += QStringLiteral(" %1").arg(m + 1, digits, 10, QLatin1Char('0'));
                    // Each memo gets a random pooled body, copied so the pool keeps its marker.
                    const int k = int(rng.bounded(quint32(kDistinctBodies)));
                    QString body = bodies[k];
                    if (markerAt[k] >= 5) {
                        // The digits wrap every million. For example, serial 42 writes "000042"
                        // over the six marker digits, and serial 1,000,042 writes the same text.
                        const QString digitsText = QStringLiteral("%1").arg(serial % 1000000, 6, 10, QLatin1Char('0'));
                        body.replace(markerAt[k], 6, digitsText);
                    }
                    memo.addBindValue(sectorId);
                    memo.addBindValue(topicId);
                    memo.addBindValue(title);
                    memo.addBindValue(body);
                    check(memo, memo.exec(), "memo");
                    ++serial;
                    // Progress is reported every 1,000 memos and once at the last memo. With a
                    // total of 0 it is never called.
                    if (progress && (serial % 1000 == 0 || serial == total))
                        progress(serial, total);
                }
                return topicId;
            };

            // Sector names are drawn once for the whole store. Topic names are drawn per sector,
            // so two sectors may share topic names.
            const QStringList sectorNames = descriptions(kAreas, kPlaces, plan.sectors, 40, rng);
            for (int s = 0; s < plan.sectors; ++s) {
                const qint32 sectorId = s + 1;
                addSector(sectorId, sectorNames.at(s));
                const QStringList topicNames = descriptions(kThemes, kQualifiers, plan.topicsPerSector, 100, rng);
                for (int t = 0; t < plan.topicsPerSector; ++t)
                    addTopic(sectorId, topicNames.at(t), plan.memosPerTopic);
            }
            if (plan.bigTopicTitles > 0) {
                // The large sector takes the first id after the ordinary sectors, and its big
                // topic takes the next id from the shared topic counter.
                made.bigSector = plan.sectors + 1;
                addSector(made.bigSector, QStringLiteral("Archivio storico"));
                made.bigTopic = addTopic(made.bigSector, QStringLiteral("Corrispondenza completa"), plan.bigTopicTitles);
                // This second, ordinary topic is the memosPerTopic that totalMemos() adds beside
                // the big topic.
                addTopic(made.bigSector, QStringLiteral("Note sparse"), plan.memosPerTopic);
            }
            made.memos = serial;
            if (!db.commit())
                throw std::runtime_error("cannot commit: " + db.lastError().text().toStdString());
        } catch (...) {
            // After the rollback the exception is thrown again, so the caller still sees the
            // failure.
            db.rollback();
            throw;
        }
    }
    // This sits outside the block so that db and the queries are destroyed first; Qt expects no
    // open handle when a connection is removed.
    QSqlDatabase::removeDatabase(connection);
    return made;
}

} // namespace vavo::sample
