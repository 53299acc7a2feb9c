#pragma once
// A small writer of Paradox tables for fixtures, built from the documented file
// layout. It writes what the reader must accept (versions 3 to 7, keyed and
// unkeyed, several blocks in any order, memos in the leader, in single-blob and
// in sub-allocated memo blocks) and offers hooks to damage the result.
#include <QByteArray>
#include <QList>

#include <variant>

namespace vavo::paradox::testing {

struct WField {
    QByteArray name;
    quint8 type = 0;
    int size = 0; // bytes in the record; for memo and blob fields leader + 10; for
                  // BCD fields (always 17 bytes) the decimal places
};

struct Null {};
/// NULL, an integer (short, long, autoinc, date, time), a double (number, money,
/// timestamp), a bool (logical) or bytes (alpha text in the table's code page,
/// memo and blob contents, or the raw stored bytes of any other field).
using WValue = std::variant<Null, qint64, double, bool, QByteArray>;
using WRow = QList<WValue>;

enum class BlobPlace { Auto, Leader, Single, SubAllocated };

struct WOptions {
    int versionByte = 12; // 3 = 3.0, 4 = 3.5, 5..9 = 4, 10..11 = 5, 12 = 7
    bool keyed = false;
    int blockSizeK = 2;
    int codePage = 1252; // written for versions 4 and later
    /// Versions 4 and later: the long FF00FF00 at 0x25, which the database engine
    /// writes in every table it makes. It is not a sign of encryption.
    bool engineMark = true;
    /// A non-zero key in the encryption field: 0x5C for versions 4 and later, 0x25 for version 3.
    bool encrypted = false;
    int recordsPerBlock = 0;     // 0: as many as a block holds
    bool reverseBlocks = false;  // lay the chain out in the file back to front
    int freeBlocks = 0;          // unused blocks after the chain, counted in the header
    BlobPlace blobPlace = BlobPlace::Auto;
};

struct WTable {
    QByteArray db;
    QByteArray mb; // empty when the table has no memo or blob field
};

WTable writeTable(const QList<WField> &fields, const QList<WRow> &rows, const WOptions &options = {});

/// Byte offset of data block k (1-based) in a table written with `options`.
qsizetype blockOffset(const QByteArray &db, int k);
void putLe16(QByteArray &bytes, qsizetype at, quint16 value);
void putLe32(QByteArray &bytes, qsizetype at, quint32 value);

/// Paradox's own formatted memo around plain text: a 44-byte head starting
/// 07 00 00 00, the text, a NUL and a few bytes of formatting runs.
QByteArray paradoxFormattedMemo(const QByteArray &text);

} // namespace vavo::paradox::testing
