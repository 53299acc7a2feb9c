// The sample-store generator makes the catalogue it says: the counts asked for, the large
// topic, distinct titles in an order that is not the keys' order, RTF bodies of the size
// asked for that read back with their formatting; and it never writes over a store.
#include "ProgramFolder.h"
#include "Rtf.h"
#include "SampleStore.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <stdexcept>

class tst_SampleStore : public QObject {
    Q_OBJECT
private slots:
    // Each row gives sector count, topics per sector, memos per ordinary topic, body size in KB
    // and the large topic's title count; a count of zero for the large topic means it is left out.
    void makesWhatItSays_data();
    void makesWhatItSays();
    void neverWritesOverAStore();
};

namespace {

/// A query's single value.
QVariant scalar(QSqlDatabase db, const QString &sql)
{
    // qFatal ends the whole test run when the statement fails or yields no row, so callers can use
    // the value without checking.
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        qFatal("%s failed", qPrintable(sql));
    return q.value(0);
}

// Opens the generated store on its own named connection; the destructor drops the last handle
// before removeDatabase, since Qt warns when a connection is removed while a QSqlDatabase still
// refers to it.
struct Store {
    // One fixed name allows only one Store alive at a time.
    QString name = QStringLiteral("tst-sample");
    QSqlDatabase db;
    explicit Store(const QString &dir)
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(vavo::storeFilePath(dir));
        if (!db.open())
            qFatal("cannot open the sample store");
    }
    ~Store()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
};

} // namespace

void tst_SampleStore::makesWhatItSays_data()
{
    QTest::addColumn<int>("sectors");
    QTest::addColumn<int>("topics");
    QTest::addColumn<int>("memos");
    QTest::addColumn<int>("bodyKb");
    QTest::addColumn<int>("big");
    QTest::newRow("small with large topic") << 3 << 3 << 5 << 8 << 500;
    QTest::newRow("no large topic, 2 KB") << 4 << 2 << 3 << 2 << 0;
    // With zero memos the progress callback is never called, which is why the progress checks
    // below run only when memos were made.
    QTest::newRow("empty topics, tiny bodies") << 2 << 2 << 0 << 0 << 40;
}

void tst_SampleStore::makesWhatItSays()
{
    QFETCH(int, sectors);
    QFETCH(int, topics);
    QFETCH(int, memos);
    QFETCH(int, bodyKb);
    QFETCH(int, big);
    QTemporaryDir dir;
    vavo::sample::Plan plan;
    plan.sectors = sectors;
    plan.topicsPerSector = topics;
    plan.memosPerTopic = memos;
    plan.bodyKb = bodyKb;
    plan.bigTopicTitles = big;
    qint64 lastDone = 0, lastTotal = 0;
    // Each progress call must report more done than the one before; only the last call's done and
    // total are kept and compared.
    const auto made = vavo::sample::generate(dir.path(), plan, [&](qint64 done, qint64 total) {
        QVERIFY(done > lastDone);
        lastDone = done;
        lastTotal = total;
    });
    QCOMPARE(made.memos, plan.totalMemos());
    if (made.memos > 0) {
        QCOMPARE(lastDone, made.memos);
        QCOMPARE(lastTotal, made.memos);
    }

    Store store(dir.path());
    // A large topic adds one sector holding two topics. For the first row: 3 + 1 = 4 sectors and 3
    // × 3 + 2 = 11 topics.
    const int extraSector = big > 0 ? 1 : 0;
    QCOMPARE(scalar(store.db, "SELECT COUNT(*) FROM Settori").toInt(), sectors + extraSector);
    QCOMPARE(scalar(store.db, "SELECT COUNT(*) FROM Argomenti").toInt(), sectors * topics + 2 * extraSector);
    QCOMPARE(scalar(store.db, "SELECT COUNT(*) FROM Data_Memo").toLongLong(), made.memos);
    // Every ordinary topic holds the memos asked for.
    QCOMPARE(scalar(store.db, QStringLiteral("SELECT COUNT(*) FROM Argomenti A WHERE A.Id_Settore <= %1 AND "
                                             "(SELECT COUNT(*) FROM Data_Memo DM WHERE DM.Id_Settore = A.Id_Settore "
                                             "AND DM.Id_Argomento = A.Id_Argomento) <> %2")
                                  .arg(sectors)
                                  .arg(memos))
                 .toInt(),
             0);
    if (big > 0) {
        // The large topic's sector is keyed just after the ordinary ones.
        QCOMPARE(made.bigSector, sectors + 1);
        QCOMPARE(scalar(store.db, QStringLiteral("SELECT COUNT(*) FROM Data_Memo WHERE Id_Settore = %1 AND "
                                                 "Id_Argomento = %2")
                                      .arg(made.bigSector)
                                      .arg(made.bigTopic))
                     .toInt(),
                 big);
        // Titles sort by their words, not by the number that keeps them distinct.
        QSqlQuery q(store.db);
        // The serial is the title's last space-separated word; sorted by title, the serials must
        // not come out in string order, yet all must differ.
        QVERIFY(q.exec(QStringLiteral("SELECT Titolo FROM Data_Memo WHERE Id_Argomento = %1 ORDER BY Titolo")
                           .arg(made.bigTopic)));
        QStringList numbers;
        while (q.next())
            numbers << q.value(0).toString().section(QLatin1Char(' '), -1);
        QStringList sorted = numbers;
        sorted.sort();
        QVERIFY(numbers != sorted);
        QCOMPARE(QSet<QString>(numbers.cbegin(), numbers.cend()).size(), big);
    }
    // Only with three or more sectors is the key order by description required not to be sorted.
    if (sectors > 2) {
        // Sectors listed by description are not in key order.
        QSqlQuery q(store.db);
        QVERIFY(q.exec(QStringLiteral("SELECT Id_Settore FROM Settori ORDER BY Descrizione")));
        QList<int> keys;
        while (q.next())
            keys << q.value(0).toInt();
        QVERIFY(!std::is_sorted(keys.cbegin(), keys.cend()));
    }

    QSqlQuery bodies(store.db);
    // Only up to 20 bodies are checked. The size test counts QString characters, so 8 KB asks for
    // at least 8192; with 0 KB any length passes.
    QVERIFY(bodies.exec(QStringLiteral("SELECT Data_Argomento FROM Data_Memo LIMIT 20")));
    QSet<QString> distinct;
    while (bodies.next()) {
        const QString body = bodies.value(0).toString();
        distinct.insert(body);
        QVERIFY(vavo::rtf::looksLikeRtf(body));
        QVERIFY(body.size() >= bodyKb * 1024);
        QTextDocument doc;
        vavo::rtf::read(body, &doc);
        QVERIFY(doc.blockCount() > 1);
        QVERIFY(doc.toPlainText().startsWith(QStringLiteral("Rif. ")));
        // The heading is bold, larger and coloured.
        const QTextCharFormat heading = doc.begin().begin().fragment().charFormat();
        QCOMPARE(heading.fontWeight(), int(QFont::Bold));
        QVERIFY(heading.fontPointSize() > 10);
        QVERIFY(heading.foreground().color() != QColor(Qt::black));
    }
    // Twenty distinct bodies are required only when twenty rows could be read.
    if (made.memos >= 20)
        QCOMPARE(distinct.size(), 20); // each body carries its memo's serial number
}

void tst_SampleStore::neverWritesOverAStore()
{
    QTemporaryDir dir;
    vavo::sample::Plan plan;
    plan.sectors = 1;
    plan.topicsPerSector = 1;
    plan.memosPerTopic = 2;
    plan.bigTopicTitles = 0;
    vavo::sample::generate(dir.path(), plan);
    // A second run into the same folder must throw, and the memo count must still be the first
    // run's 2.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, vavo::sample::generate(dir.path(), plan));
    Store store(dir.path());
    QCOMPARE(scalar(store.db, "SELECT COUNT(*) FROM Data_Memo").toInt(), 2);
}

// Generates main(), which runs every private slot, each data row in turn.
QTEST_MAIN(tst_SampleStore)
#include "tst_SampleStore.moc"
