#pragma once
// Import of the legacy tables Settori.DB, Argomenti.DB and Data_Memo.DB (with
// Data_Memo.MB) into a program folder's store, in one transaction.
#include <QList>
#include <QString>

#include <functional>

namespace vavo::paradox {

struct ImportOptions {
    QString sourceFolder;  // holds the three .DB files and Data_Memo.MB
    QString programFolder; // holds database/Vavo.sqlite
    bool merge = false;    // add to a store that already holds rows, skipping keys it has
    int codePage = 0;      // the code page of the tables' text; 0: each table's header says
};

/// Something in the legacy data that the store could not take as it was.
/// Every anomaly is reported; none stops the import.
struct Anomaly {
    enum Kind {
        TextCut,            // a description or title longer than its column
        DuplicateTitle,     // a second memo with a title its topic holds: renamed
        MissingSector,      // a topic or memo whose sector does not exist: imported
        MissingTopic,       // a memo whose topic does not exist: imported
        TopicInOtherSector, // a memo whose topic belongs to another sector: imported
        DuplicateKey,       // a second row with a key an earlier row has: skipped
        KeyInStore,         // with merge, a row whose key the store holds: skipped
        NullKey,            // a row without a key: skipped
        RecordCount,        // the header's record count differs from the records found
        CodePage,           // the table names no code page, or one not known here
    };
    Kind kind;
    QString file;       // "Data_Memo.DB"
    qint64 record = 0;  // 1-based record number; 0 for the whole table
    QString text;       // the full line of the report
};

struct TableCounts {
    QString file;
    QString description; // "Paradox 7, code page 1252"
    qint64 read = 0;
    qint64 written = 0;
    qint64 skipped = 0;
};

struct ImportResult {
    bool ok = false;
    QString error; // when !ok: what failed, naming the file and record; nothing was written
    QList<TableCounts> tables;
    QList<Anomaly> anomalies;

    /// The report printed at the end: rows per table and every anomaly.
    QString summary() const;
};

/// Runs the import. `progress` receives a line now and then on large tables.
ImportResult importParadox(const ImportOptions &options, const std::function<void(const QString &)> &progress = {});

} // namespace vavo::paradox
