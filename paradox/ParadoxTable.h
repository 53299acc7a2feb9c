#pragma once
// Reader for Paradox table files (.DB) and their memo files (.MB), versions 3
// to 7, keyed and unkeyed. It works on memory buffers: every offset taken from
// the file is checked against the buffer, and every loop is bounded, so a
// damaged or hostile file gives a ParadoxError and never a crash or a hang.
#include "ParadoxCodePage.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace vavo::paradox {

/// A file that cannot be read as a Paradox table, with a message for the user.
class ParadoxError : public std::runtime_error {
public:
    explicit ParadoxError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

enum FieldType : quint8 {
    Alpha = 0x01,
    Date = 0x02,
    Short = 0x03,
    Long = 0x04,
    Money = 0x05,
    Number = 0x06,
    Logical = 0x09,
    Memo = 0x0C,
    Blob = 0x0D,
    FormattedMemo = 0x0E,
    Ole = 0x0F,
    Graphic = 0x10,
    Time = 0x14,
    Timestamp = 0x15,
    AutoInc = 0x16,
    Bcd = 0x17,
    Bytes = 0x18,
};

struct Field {
    QString name;
    quint8 type = 0;
    int size = 0;     // bytes in the record (17 for BCD)
    int offset = 0;   // from the start of the record
    int decimals = 0; // BCD: digits after the decimal point, which the header gives in place of a size

    /// Memo, formatted memo, blob, OLE and graphic fields: a leader plus a pointer into the .MB.
    bool isBlob() const;
    /// "alpha 40", "long", "formatted memo 100", "bcd 2" (two decimal places)...
    QString typeName() const;
};

class Table {
public:
    /// Parses and checks the header of `db`. `mb` is the memo file's contents;
    /// `hasMemoFile` is false when there is none. Both buffers must outlive the
    /// table. `fileName` names the table in messages. A non-zero `codePage` is
    /// the code page its text is read in, whatever the header says.
    Table(QByteArrayView db, QByteArrayView mb, bool hasMemoFile, const QString &fileName, int codePage = 0);

    const QString &fileName() const { return m_fileName; }
    int versionByte() const { return m_versionByte; }
    QString versionName() const; // "3.0", "3.5", "4", "5", "7"
    bool keyed() const { return m_keyed; }
    int recordSize() const { return m_recordSize; }
    int blockSize() const { return m_blockSize; }
    quint32 headerRecordCount() const { return m_headerRecords; }
    const CodePage &codePage() const { return m_codePage; }
    /// True when the header gives no code page known here and 437 or 1252 was
    /// assumed; never when the code page was given.
    bool codePageAssumed() const { return m_codePageAssumed; }
    /// True when the code page was given to the constructor.
    bool codePageGiven() const { return m_codePageGiven; }

    const QList<Field> &fields() const { return m_fields; }
    /// Index of the field so named, letter case ignored; -1 when there is none.
    int fieldIndex(const QString &name) const;

    /// Walks the records in the order of the block chain. next() throws a
    /// ParadoxError on a damaged chain.
    class Cursor {
    public:
        bool next();
        /// 1-based position in the chain: Paradox's record number.
        qint64 recordNumber() const { return m_number; }
        QByteArrayView record() const { return m_record; }

    private:
        friend class Table;
        explicit Cursor(const Table *table);
        const Table *m_table;
        std::vector<bool> m_visited;
        quint16 m_nextBlock = 0;
        const char *m_block = nullptr;
        int m_blockRecords = 0;
        int m_inBlock = 0;
        qint64 m_number = 0;
        QByteArrayView m_record;
    };
    Cursor records() const { return Cursor(this); }

    bool isNull(QByteArrayView record, int field) const;
    /// Short, long, autoincrement, date (days from 1 Jan 0001 = 1), time (ms
    /// since midnight), logical (0 or 1), and number or money when integral.
    /// Throws for other types and for a number with a fraction.
    std::optional<qint64> integer(QByteArrayView record, int field) const;
    std::optional<double> number(QByteArrayView record, int field) const;
    /// Alpha fields decoded by the code page, without the NUL padding.
    QString text(QByteArrayView record, int field) const;
    /// The bytes of a memo or blob field, from its leader or from the memo
    /// file; nullopt for NULL. Throws a ParadoxError when the pointer is damaged.
    std::optional<QByteArrayView> blob(QByteArrayView record, int field) const;
    /// Any field as text, for listings; empty for NULL.
    QString displayValue(QByteArrayView record, int field) const;

private:
    QByteArrayView rawField(QByteArrayView record, int field) const;

    QByteArrayView m_db;
    QByteArrayView m_mb;
    bool m_hasMemoFile;
    QString m_fileName;
    int m_versionByte = 0;
    bool m_keyed = false;
    int m_recordSize = 0;
    int m_headerSize = 0;
    int m_blockSize = 0;
    quint32 m_headerRecords = 0;
    quint16 m_firstBlock = 0;
    CodePage m_codePage;
    bool m_codePageAssumed = false;
    bool m_codePageGiven = false;
    QList<Field> m_fields;
};

/// The text of a memo body: RTF (`{\rtf`) as it is, Paradox's own formatted
/// memo format (07 00 00 00) as its plain text, anything else as text; line
/// ends are kept, trailing NULs dropped.
QString memoText(QByteArrayView bytes, const CodePage &codePage);

/// True when the bytes hold control characters other than tab, line ends and form feed.
bool looksBinary(QByteArrayView bytes);

} // namespace vavo::paradox
