#pragma once
// A statement over a Database with buffered rows, named parameters, an optional master
// (a DataSource) and, when opened editable, append/edit/post/cancel/delete by row identity.
//
// Parameters are the :name words outside string literals and comments, set by name
// without regard to case. Master and detail:
//  1. opening a detail fills its parameters not set by the program from the master's
//     current row's same-named fields;
//  2. an open linked detail runs again when its master opens, moves or its rows change;
//     closing the master leaves it as it is;
//  3. a closed detail stays closed; 4. linking an open detail runs it again at once,
//     unlinking leaves its rows; 5. after open the current row is the first.
//  Before the master moves, a detail being edited is posted if modified, else cancelled.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

class QSqlQuery;

namespace vavo {

class Database;
class DataSource;
class Query;

/// One column of a query's current row, for reading: what a const query gives.
class ConstField {
public:
    ConstField(const Query *query, int column) : m_query(query), m_column(column) {}

    QString name() const;
    int index() const { return m_column; }
    QVariant value() const;
    bool isNull() const;
    /// NULL reads as 0; a value that is not a 32-bit integer throws.
    qint32 asInteger() const;
    /// NULL reads as empty text.
    QString asString() const;

protected:
    const Query *m_query;
    int m_column;
};

/// One column of a query's current row, for reading and writing.
class Field : public ConstField {
public:
    Field(Query *query, int column) : ConstField(query, column), m_target(query) {}

    /// Only in Edit or Insert state (else throws).
    void setValue(const QVariant &value);
    void setAsInteger(qint32 value) { setValue(QVariant(value)); }
    void setAsString(const QString &value) { setValue(QVariant(value)); }
    void clear() { setValue(QVariant()); }

private:
    Query *m_target;
};

class Query : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit Query(QObject *parent = nullptr);
    ~Query() override;

    void setDatabase(Database *db);
    Database *database() const;

    /// Closes the query and replaces its text; values of parameters the new text
    /// still has are kept.
    void setSql(const QStringList &lines);
    QStringList sql() const { return m_lines; }
    /// The lines joined with CR LF.
    QString sqlText() const;

    /// Open as an editable result over the one table named after FROM.
    void setRequestLive(bool live);
    bool requestLive() const { return m_live; }

    /// The master link; nullptr unlinks (the rows stay). Linking an open query re-runs it.
    void setDataSource(DataSource *master);
    DataSource *dataSource() const;

    // Parameters: a name the text does not have throws.
    QStringList paramNames() const;
    void setParamInt(const QString &name, qint32 value);
    void setParamText(const QString &name, const QString &value);
    void setParamValue(const QString &name, const QVariant &value);
    /// Forgets the value set by the program, so the master's value is used again.
    void clearParam(const QString &name);
    QVariant paramValue(const QString &name) const;

    /// Runs the statement with the current parameter values; no change when open.
    void open();
    /// Opens with the columns known but no row read: for a result opened only to
    /// append a row, so that opening it costs the same on a store of any size.
    void openForAppend();
    /// Drops an unposted row and the rows; no change when closed.
    void close();
    void setActive(bool active) { active ? open() : close(); }
    bool active() const { return m_state != State::Inactive; }
    /// Prepares the statement without running it.
    void prepare();
    void unprepare();
    bool prepared() const;

    // Rows
    int recordCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    /// 0-based current row, -1 when none.
    int recNo() const { return m_current; }
    void moveTo(int row);
    void first();
    void next();
    void prior();
    void last();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }

    /// While off (calls nest), moves reach neither controls nor details; switching them
    /// on again refreshes both.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    // Fields
    int fieldCount() const { return int(m_fieldNames.size()); }
    QStringList fieldNames() const { return m_fieldNames; }
    /// Throws "%s: Field '%s' not found" (query's object name, field name).
    Field fieldByName(const QString &name);
    ConstField fieldByName(const QString &name) const;
    Field field(int column) { return Field(this, column); }
    ConstField field(int column) const { return ConstField(this, column); }
    /// -1 when missing; names matched without regard to case.
    int fieldIndex(const QString &name) const;
    /// The value of any buffered row (the edit buffer for the row being edited).
    QVariant value(int row, int column) const;

    // Editing (only on an editable result)
    void append();
    /// Re-reads the current row and enters Edit state; an empty result throws
    /// "Cannot perform this operation on an empty dataset", a row no longer in the store
    /// RowGoneError.
    void edit();
    /// Locks the current row for the open transaction where the engine locks single rows
    /// (a server: SELECT ... FOR UPDATE NOWAIT), so that no other connection changes it
    /// until the transaction ends. Another connection holding it throws RowLockedError at
    /// once, without waiting. Returns false when the row is no longer in the store. Nothing
    /// to lock on SQLite (its writing transaction keeps other writers out): true.
    bool lockCurrentRow();
    /// True when the store holds the current row (found by its identity) with other values
    /// than the row had when it was last read (for an edited row: when editing began), or
    /// no longer holds it.
    bool storedRowChanged();
    /// What the store holds of the row being edited, against what it held when editing began.
    enum class StoredRow { Same, Changed, Gone };
    /// For an edit that held no lock on the store meanwhile (a deferred transaction on the
    /// embedded store, where any other process may have written): runs the statement again
    /// with its parameters and finds the edited row among its rows by its identity, or else
    /// as the statement's only row (the row was made again, or its identity renumbered).
    /// Gone: the statement finds it no more. Changed, or Same under another identity: the
    /// row is taken as it is stored now, identity included, so that a post writes that row
    /// and a next check compares with it; nothing reaches the controls, which keep what was
    /// typed. Only in Edit state on a row that edit() read.
    StoredRow compareWithStore();
    /// Enters Edit state on the current row with the values it holds, every editable field
    /// marked as changed, without reading the store: for a row whose post was undone with
    /// its transaction, so that the next post writes the same values again.
    void editPosted();
    /// Cuts text to the column's declared size (cutToCharacters), writes by row identity
    /// and reads the row back. An edited row no longer in the store throws RowGoneError
    /// (nothing written, the row stays in Edit state).
    void post();
    void cancel();
    /// Empty result: "Cannot perform this operation on an empty dataset".
    void deleteCurrent();
    /// Posts a pending edit when modified, else cancels it.
    void checkBrowseMode();
    State state() const { return m_state; }
    bool modified() const { return m_modified; }

    /// Exact match (text case-sensitive); moves the current row when found.
    bool locate(const QString &field, const QVariant &value);
    /// The same match without moving: true when a buffered row holds the value (NULL
    /// matches only NULL). False while closed.
    bool contains(const QString &field, const QVariant &value) const;
    /// The field of the current row as text, or the empty text while closed or empty.
    QString currentText(const QString &field) const;
    /// The field of the current row as an integer, or 0 while closed or empty.
    qint32 currentInteger(const QString &field) const;
    /// Opens as open() does, but a failure returns false instead of throwing: for putting
    /// a list back after another failure, which is the one to report.
    bool tryOpen() noexcept;

signals:
    void afterOpen();
    void afterClose();
    void beforeScroll();
    void afterScroll();
    void stateChanged();
    void recordChanged();
    void dataSetChanged();
    void beforePost();
    void afterPost();

private:
    friend class ConstField;
    friend class Field;
    friend class DataSource;
    friend class Database;

    enum class Event { Opened, Closed, Scrolled, RecordChanged, DataSetChanged, StateChanged, UpdateData, CheckBrowseMode };

    struct Param {
        QString name; // as first written in the text
        QVariant value;
        bool setByProgram = false;
    };
    struct Prepared;
    struct Table;

    void parse();
    Param *findParam(const QString &name);
    const Param *findParam(const QString &name) const;
    QVariantList bindAndRun(QSqlQuery &q) const;
    void fillParamsFromMaster();
    void checkActive(const char *what) const;
    /// The column of the field; throws when there is none.
    int columnOf(const QString &name) const;
    void checkLive() const;
    void ensurePrepared();
    /// Drops the prepared statement, bounded like a statement on a server.
    void dropPrepared();
    void runOpen();
    void notify(Event event);
    void masterEvent(Event event);
    void rerun();
    void setState(State state);
    void setFieldValue(int column, const QVariant &value);
    QVariant fieldValue(int column) const;
    void loadTableInfo();
    QVector<QVariant> readRow(const QVariantList &key, bool *found);
    /// Runs work inside the store's savepoint (a failed statement keeps the transaction).
    void runStep(const std::function<void()> &work);
    void recoverStoredText(const QString &sql, const QVariantList &values, int hidden,
                           QVector<QVector<QVariant>> *rows) const;
    void attachDataSource(DataSource *ds);
    void detachDataSource(DataSource *ds);
    void databaseClosing(bool quietly);
    void closeInternal(bool quietly);
    [[noreturn]] void fail(const QString &message) const;

    QPointer<Database> m_db;
    QStringList m_lines;
    bool m_live = false;
    bool m_skipRows = false; // openForAppend: the result's rows are not read
    QPointer<DataSource> m_master;
    QList<QPointer<DataSource>> m_sources; // data sources whose data set is this query

    // parsed text
    QString m_positionalSql;          // :name replaced by ?
    QString m_liveText;               // the text, for adding the row identity as hidden first columns
    int m_selectEnd = 0;              // where in m_liveText the select list begins
    QString m_livePositionalSql;      // with the row identity (as the engine gives it) first
    QStringList m_slotParams;         // lower-case param name of each ?
    QList<Param> m_params;
    QString m_selectList;             // text between SELECT and FROM (editable only)
    QString m_fromClause;             // "FROM table alias" (editable only)
    QString m_tableName;
    QString m_tableRef;               // the alias, or the table as written
    QStringList m_identity;           // the columns that find a row (rowid, or the table's key)
    bool m_parsedLive = false;

    std::unique_ptr<Prepared> m_prepared;
    std::unique_ptr<Table> m_table;

    State m_state = State::Inactive;
    QStringList m_fieldNames;
    QVector<QVector<QVariant>> m_rows;
    QVector<QVariantList> m_rowKeys; // each row's identity values
    int m_current = -1;
    bool m_eof = true;
    bool m_bof = true;
    int m_disableCount = 0;
    bool m_closedWhileDisabled = false;

    QVector<QVariant> m_editBuffer;
    /// The row as edit() read it (or as compareWithStore last found it), kept when a post
    /// is undone with its transaction (editPosted): what the store held when editing began.
    QVector<QVariant> m_editBase;
    QVector<bool> m_editModifiedMask;
    bool m_modified = false;
    int m_insertRow = -1;
    int m_rowBeforeInsert = -1;
};

} // namespace vavo
