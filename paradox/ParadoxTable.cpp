/*
 * Reads Paradox tables held in memory and decodes their records field by field. The constructor
 * checks the .DB header, builds the field list with each field's offset, picks the code page, and
 * throws ParadoxError with an Italian message when something cannot be read. A Cursor follows the
 * chain of data blocks from the header's first block and yields each record as a view into the
 * file bytes. The Table accessors then decode one field of such a record, looking up memo and blob
 * contents in the .MB bytes. The db and mb arguments are QByteArrayViews, which do not own their
 * data, so the caller's buffers must outlive the table and every record view taken from it.
 */
#include "ParadoxTable.h"

#include <QCryptographicHash>
#include <QDate>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vavo::paradox {
namespace {

// Size of an .MB block; the data of a shared-block entry must end inside one block of this size.
constexpr int kMbBlock = 4096;
// A BCD field always takes 17 bytes, and its 16 digit bytes hold 32 nibbles.
constexpr int kBcdSize = 17;
constexpr int kBcdDigits = 32;

// Little-endian reads serve the header, the block heads and the memo pointers; field values are
// big-endian and go through be().
quint16 le16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint16(u[0] | (u[1] << 8));
}

quint32 le32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

// Reads n bytes, most significant first; n must not exceed 8.
quint64 be(const char *p, int n)
{
    quint64 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

// For most field types, an all-zero value means NULL; an empty view counts as all zero.
bool allZero(QByteArrayView v)
{
    for (char c : v)
        if (c != 0)
            return false;
    return true;
}

// Numbers are stored big-endian with the sign bit flipped so that they sort as bytes.
qint64 storedInteger(const char *p, int n)
{
    // With n = 2, the bytes 80 05 give 0x8005 ^ 0x8000 = 5. The bytes 7F FB give 0xFFFB, whose
    // sign bit is set, so the high bits are filled and the result is -5.
    const quint64 signBit = quint64(1) << (n * 8 - 1);
    const quint64 v = be(p, n) ^ signBit;
    // Sign-extend.
    return (v & signBit) ? qint64(v | ~((signBit << 1) - 1)) : qint64(v);
}

double storedDouble(const char *p)
{
    quint64 v = be(p, 8);
    if (v & (quint64(1) << 63))
        v ^= quint64(1) << 63;
    else
        v = ~v;
    // Copying the bits with memcpy turns them into a double without breaking aliasing rules.
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

QString dateText(qint64 days)
{
    // Day 1 is 1 January 0001.
    const QDate date = QDate::fromJulianDay(days + 1721425);
    // A day count outside QDate's range shows as the plain number.
    return date.isValid() ? date.toString(Qt::ISODate) : QString::number(days);
}

QString timeText(qint64 ms)
{
    // Only 0 to 86399999 ms fit in one day; any other value shows as the number. Milliseconds
    // appear only when they are nonzero.
    if (ms < 0 || ms >= 86400000)
        return QString::number(ms);
    const QTime t = QTime::fromMSecsSinceStartOfDay(int(ms));
    return t.toString(t.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

QString numberText(double d)
{
    // Gives the shortest text that reads back as the same double.
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// A BCD field takes 17 bytes. The first holds the sign in its top bit (set for a
// positive number) and the decimal places in its low six bits; the other 16 hold
// 32 decimal digits, two a byte, high nibble first, the last `decimals` of them
// after the point. A negative number keeps each digit as 15 minus the digit, so
// that the bytes sort as the numbers do. A value whose digits are not decimal
// shows as its bytes in hex.
//
// The database engine sets bit 6 of the first byte in every value it stores (0xC0
// or 0x40 with the places); a first byte of zero is NULL whatever bytes follow it,
// as a cleared value keeps its old digits.
bool bcdIsNull(QByteArrayView v)
{
    return v.isEmpty() || v[0] == 0;
}

QString bcdText(QByteArrayView v, int decimals)
{
    // The sign comes from the top bit of the first byte. The decimal places come from the caller,
    // which passes the field's places, not the low six bits read here.
    const auto first = static_cast<unsigned char>(v[0]);
    const bool negative = !(first & 0x80);
    QString digits;
    digits.reserve(32);
    for (qsizetype i = 1; i < v.size(); ++i) {
        const auto byte = static_cast<unsigned char>(v[i]);
        // Each byte yields two digits, high nibble first. A digit above 9 stops the decoding and
        // returns every byte in hex.
        for (int nibble : {byte >> 4, byte & 0x0F}) {
            const int d = negative ? 15 - nibble : nibble;
            if (d > 9)
                return QStringLiteral("0x") + QString::fromLatin1(v.toByteArray().toHex());
            digits.append(QChar(u'0' + d));
        }
    }
    // A value with fewer digits than decimal places also falls back to hex.
    if (decimals > digits.size())
        return QStringLiteral("0x") + QString::fromLatin1(v.toByteArray().toHex());
    // Example: with 2 places and digits ending in 12345, the whole part is the first 30 digits,
    // which strip down to 123, and the fraction is 45, giving 123.45.
    QString whole = digits.left(digits.size() - decimals);
    const QString fraction = digits.right(decimals);
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    QString out = whole;
    if (!fraction.isEmpty())
        out += u'.' + fraction;
    // A negative value whose digits are all zero shows without a minus sign, so -0 never appears.
    const bool zero = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c == u'0'; });
    return negative && !zero ? u'-' + out : out;
}

} // namespace

// These types keep a pointer and a length in their last 10 bytes, which blob() and isNull() read.
// The bytes before them form the leader.
bool Field::isBlob() const
{
    switch (type) {
    case Memo:
    case Blob:
    case FormattedMemo:
    case Ole:
    case Graphic:
        return true;
    default:
        return false;
    }
}

// Blob-like sizes are shown minus 10, which is the leader length. An unknown type shows its code
// in two hex digits and its size.
QString Field::typeName() const
{
    switch (type) {
    case Alpha: return QStringLiteral("alpha %1").arg(size);
    case Date: return QStringLiteral("date");
    case Short: return QStringLiteral("short");
    case Long: return QStringLiteral("long");
    case Money: return QStringLiteral("money");
    case Number: return QStringLiteral("number");
    case Logical: return QStringLiteral("logical");
    case Memo: return QStringLiteral("memo %1").arg(size - 10);
    case Blob: return QStringLiteral("blob %1").arg(size - 10);
    case FormattedMemo: return QStringLiteral("formatted memo %1").arg(size - 10);
    case Ole: return QStringLiteral("ole %1").arg(size - 10);
    case Graphic: return QStringLiteral("graphic %1").arg(size - 10);
    case Time: return QStringLiteral("time");
    case Timestamp: return QStringLiteral("timestamp");
    case AutoInc: return QStringLiteral("autoincrement");
    case Bcd: return QStringLiteral("bcd %1").arg(decimals); // places, as the table defines it
    case Bytes: return QStringLiteral("bytes %1").arg(size);
    default: return QStringLiteral("type 0x%1 %2").arg(type, 2, 16, QLatin1Char('0')).arg(size);
    }
}

Table::Table(QByteArrayView db, QByteArrayView mb, bool hasMemoFile, const QString &fileName, int codePage)
    : m_db(db), m_mb(mb), m_hasMemoFile(hasMemoFile), m_fileName(fileName)
{
    // Both lambdas throw, so no statement after a failed check runs. Each message starts with the
    // file name.
    const auto fail = [&](const QString &why) { throw ParadoxError(QStringLiteral("%1: %2").arg(fileName, why)); };
    const auto notParadox = [&](const QString &why) {
        fail(QStringLiteral("non è una tabella Paradox (%1)").arg(why));
    };
    const char *h = db.data();
    const qsizetype size = db.size();
    if (size == 0)
        notParadox(QStringLiteral("il file è vuoto"));
    // The fixed reads below reach into the first 0x58 bytes, so a shorter file is rejected before
    // any of them.
    if (size < 0x58)
        notParadox(QStringLiteral("il file è lungo solo %1 byte").arg(size));

    m_recordSize = le16(h + 0x00);
    m_headerSize = le16(h + 0x02);
    const int fileType = static_cast<unsigned char>(h[0x04]);
    const int blockCode = static_cast<unsigned char>(h[0x05]);
    m_headerRecords = le32(h + 0x06);
    m_firstBlock = le16(h + 0x0E);
    // Read as signed, so a count above 0x7FFF becomes negative and fails the range check below.
    const int fieldCount = qint16(le16(h + 0x21));
    const quint32 encryption1 = le32(h + 0x25);
    m_versionByte = static_cast<unsigned char>(h[0x39]);

    if (m_versionByte < 3 || m_versionByte > 12)
        notParadox(QStringLiteral("byte di versione sconosciuto %1").arg(m_versionByte));
    if (fileType == 1 || (fileType >= 3 && fileType <= 8))
        notParadox(QStringLiteral("è un file indice, non una tabella di dati"));
    if (fileType != 0 && fileType != 2)
        notParadox(QStringLiteral("tipo di file sconosciuto %1").arg(fileType));
    // Type 0 is a keyed table and type 2 an unkeyed one; every other type was rejected above.
    m_keyed = fileType == 0;
    switch (blockCode) {
    case 1: case 2: case 3: case 4: case 8: case 16: case 32:
        // The code counts units of 0x400 bytes, so code 4 gives 4096-byte blocks.
        m_blockSize = blockCode * 0x400;
        break;
    default:
        notParadox(QStringLiteral("codice di dimensione del blocco non valido %1").arg(blockCode));
    }
    // Version 5 and later have a longer fixed part, which also holds the second encryption word
    // and the code page read below.
    const int fixedPart = m_versionByte >= 5 ? 0x78 : 0x58;
    if (m_headerSize < fixedPart)
        notParadox(QStringLiteral("dimensione dell'intestazione %1 troppo piccola").arg(m_headerSize));
    if (m_headerSize > size)
        fail(QStringLiteral("il file è troncato: l'intestazione richiede %1 byte, il file ne ha %2").arg(m_headerSize).arg(size));
    if (fieldCount <= 0 || fieldCount > 1024)
        notParadox(QStringLiteral("numero di campi non valido %1").arg(fieldCount));
    // Each block starts with a 6-byte head, so a record has to fit in the rest of the block.
    if (m_recordSize <= 0 || m_recordSize > m_blockSize - 6)
        notParadox(QStringLiteral("la dimensione del record %1 non entra in un blocco di %2 byte").arg(m_recordSize).arg(m_blockSize));

    quint32 encryption2 = 0;
    // dosCodePage stays 0 before version 5, so those tables take the default chosen below unless
    // the caller gives a code page.
    int dosCodePage = 0;
    if (m_versionByte >= 5) {
        encryption2 = le32(h + 0x5C);
        dosCodePage = le16(h + 0x6A);
    }
    // Version 3 keeps the key in the first word. Version 4 and later keep it in the
    // second; the first then holds a mark that the database engine writes in every
    // table it makes, encrypted or not, so it says nothing about encryption.
    const bool encrypted = m_versionByte >= 5 ? encryption2 != 0 : encryption1 != 0;
    // An encrypted table stops the import, with a message telling the user to remove the password.
    if (encrypted)
        fail(QStringLiteral("la tabella è protetta da password (cifrata): togli la password con Paradox o con il "
                            "Database Desktop e riprova"));

    // Field descriptors, then the name pointers, the table name and the field names.
    qsizetype pos = fixedPart;
    const qsizetype headerEnd = m_headerSize;
    // Each field has a 2-byte descriptor, and all of them must fit inside the header.
    if (pos + 2 * qsizetype(fieldCount) > headerEnd)
        notParadox(QStringLiteral("%1 campi non entrano in un'intestazione di %2 byte").arg(fieldCount).arg(m_headerSize));
    int offset = 0;
    for (int i = 0; i < fieldCount; ++i) {
        Field f;
        // A descriptor is a type byte followed by a size byte. Offsets accumulate, so each field
        // starts where the one before it ends.
        f.type = static_cast<unsigned char>(h[pos + 2 * i]);
        f.size = static_cast<unsigned char>(h[pos + 2 * i + 1]);
        f.offset = offset;
        if (f.type == Bcd) {
            // Always 17 bytes; the size byte gives the decimal places.
            f.decimals = f.size;
            f.size = kBcdSize;
            // More than 32 places would leave no digits in front of them.
            if (f.decimals > kBcdDigits)
                notParadox(QStringLiteral("il campo BCD %1 ha %2 decimali, più delle %3 cifre che contiene")
                               .arg(i + 1)
                               .arg(f.decimals)
                               .arg(kBcdDigits));
        }
        if (f.size == 0)
            notParadox(QStringLiteral("il campo %1 ha dimensione 0").arg(i + 1));
        if (f.isBlob() && f.size < 10)
            notParadox(QStringLiteral("il campo memo %1 è di soli %2 byte").arg(i + 1).arg(f.size));
        offset += f.size;
        m_fields.append(f);
    }
    // The field sizes must add up to the record size; a misread descriptor list fails here.
    if (offset != m_recordSize)
        notParadox(QStringLiteral("i campi occupano %1 byte, la dimensione del record è %2").arg(offset).arg(m_recordSize));
    pos += 2 * qsizetype(fieldCount) + 4 + 4 * qsizetype(fieldCount);
    // The table name's area is 261 bytes from version 12 and 79 bytes before. The field names
    // follow it in field order.
    pos += m_versionByte >= 12 ? 261 : 79;
    for (Field &f : m_fields) {
        if (pos >= headerEnd)
            notParadox(QStringLiteral("i nomi dei campi vanno oltre l'intestazione"));
        const char *start = h + pos;
        // The search stops at the header's end, so a name without a NUL fails instead of reading
        // beyond the header.
        const void *nul = std::memchr(start, 0, size_t(headerEnd - pos));
        if (!nul)
            notParadox(QStringLiteral("i nomi dei campi vanno oltre l'intestazione"));
        const qsizetype len = static_cast<const char *>(nul) - start;
        f.name = QString::fromLatin1(start, len); // replaced below once the code page is known
        pos += len + 1;
    }

    // The order of choice is the caller's code page, then the one in the header, then a default
    // that depends on the version. A code page the caller gives is never marked as assumed. One
    // from the header is marked only when it is not known here.
    if (codePage != 0) {
        m_codePage = CodePage(codePage);
        m_codePageGiven = true;
    } else if (dosCodePage != 0) {
        m_codePage = CodePage(dosCodePage);
        m_codePageAssumed = !m_codePage.known();
    } else {
        // Paradox 3 tables come from DOS; later ones without a code page from Windows.
        m_codePage = CodePage(m_versionByte < 5 ? 437 : 1252);
        m_codePageAssumed = true;
    }
    // toLatin1 gives back the exact original bytes, because Latin-1 maps each byte to one
    // character, so the names are decoded again with the chosen code page.
    for (Field &f : m_fields)
        f.name = m_codePage.decode(f.name.toLatin1());
}

QString Table::versionName() const
{
    // The constructor lets only versions 3 to 12 through; 12 and any other value fall to "7".
    switch (m_versionByte) {
    case 3: return QStringLiteral("3.0");
    case 4: return QStringLiteral("3.5");
    case 5: case 6: case 7: case 8: case 9: return QStringLiteral("4");
    case 10: case 11: return QStringLiteral("5");
    default: return QStringLiteral("7");
    }
}

// Names are compared case-insensitively and the first match wins; the result is -1 when no field
// matches.
int Table::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// There is one flag per possible 16-bit block number, so a chain that loops is caught the first
// time a block repeats.
Table::Cursor::Cursor(const Table *table) : m_table(table), m_visited(65536, false), m_nextBlock(table->m_firstBlock)
{
}

bool Table::Cursor::next()
{
    const Table &t = *m_table;
    // This loop also skips empty blocks. A next-block number of 0 ends the chain and the table.
    while (m_inBlock >= m_blockRecords) {
        if (m_nextBlock == 0)
            return false;
        const quint16 k = m_nextBlock;
        if (m_visited[k])
            throw ParadoxError(QStringLiteral("%1: la catena dei blocchi torna al blocco %2 dopo il record %3")
                                   .arg(t.m_fileName, QString::number(k), QString::number(m_number)));
        m_visited[k] = true;
        // Blocks are numbered from 1 and follow the header. With a 2048-byte header and 4096-byte
        // blocks, block 3 starts at 2048 + 2 * 4096 = 10240.
        const qint64 start = t.m_headerSize + qint64(k - 1) * t.m_blockSize;
        const qint64 fileSize = t.m_db.size();
        // The last block of a table may end right after its records: programs that
        // write these tables leave the rest of it out of the file. A block is whole
        // when its head and its records are in the file.
        const auto truncated = [&](qint64 end) {
            return ParadoxError(QStringLiteral("%1: il file è troncato: il blocco %2 (byte da %3 a %4) è oltre la fine "
                                               "(%5 byte), dopo il record %6")
                                    .arg(t.m_fileName, QString::number(k), QString::number(start), QString::number(end),
                                         QString::number(fileSize), QString::number(m_number)));
        };
        // The 6-byte head must be in the file before the next-block number and the last-record
        // offset can be read from it.
        if (start + 6 > fileSize)
            throw truncated(start + t.m_blockSize);
        m_block = t.m_db.data() + start;
        m_nextBlock = le16(m_block);
        const int lastOffset = qint16(le16(m_block + 4));
        // The word at +4 is the byte offset of the last record. With 50-byte records and an offset
        // of 100, the block holds 100 / 50 + 1 = 3 records. A negative offset means an empty
        // block.
        m_blockRecords = lastOffset < 0 ? 0 : lastOffset / t.m_recordSize + 1;
        const qint64 used = 6 + qint64(m_blockRecords) * t.m_recordSize;
        if (used > t.m_blockSize)
            throw ParadoxError(QStringLiteral("%1: il blocco %2 è danneggiato: dichiara %3 record, più di quanti ne contenga un blocco")
                                   .arg(t.m_fileName, QString::number(k), QString::number(m_blockRecords)));
        // Only the head and the declared records must be present; the unused tail of the last
        // block may be absent.
        if (start + used > fileSize)
            throw truncated(start + used);
        m_inBlock = 0;
    }
    // The record view points into the file bytes. After the increment, m_number is the 1-based
    // number of this record.
    m_record = QByteArrayView(m_block + 6 + qsizetype(m_inBlock) * t.m_recordSize, t.m_recordSize);
    ++m_inBlock;
    ++m_number;
    return true;
}

QByteArrayView Table::rawField(QByteArrayView record, int field) const
{
    const Field &f = m_fields.at(field);
    // record must be a whole record, such as one a Cursor yields, or the slice runs past it.
    return record.sliced(f.offset, f.size);
}

bool Table::isNull(QByteArrayView record, int field) const
{
    const Field &f = m_fields.at(field);
    const QByteArrayView v = rawField(record, field);
    // A blob is NULL when its length word is zero; that word sits at size - 6, the same place
    // blob() reads as leader + 4.
    if (f.isBlob())
        return le32(v.data() + f.size - 6) == 0; // length 0
    if (f.type == Bcd)
        return bcdIsNull(v);
    return allZero(v);
}

std::optional<qint64> Table::integer(QByteArrayView record, int field) const
{
    const Field &f = m_fields.at(field);
    const QByteArrayView v = rawField(record, field);
    // All-zero bytes give NULL for every type, before the type is even checked.
    if (allZero(v))
        return std::nullopt;
    switch (f.type) {
    case Short:
        if (f.size == 2)
            return storedInteger(v.data(), 2);
        break;
    case Long:
    case AutoInc:
    case Date:
    case Time:
        if (f.size == 4)
            return storedInteger(v.data(), 4);
        break;
    case Logical:
        if (f.size == 1)
            return static_cast<unsigned char>(v[0]) & 0x7F ? 1 : 0;
        break;
    case Number:
    case Money:
        if (f.size == 8) {
            const double d = storedDouble(v.data());
            // Only finite whole values below 9.0e15 in magnitude pass. For example, 3.0 gives 3,
            // while 2.5 throws with the field name and the value.
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
                return qint64(d);
            throw ParadoxError(QStringLiteral("il campo %1 contiene %2, non un numero intero").arg(f.name, numberText(d)));
        }
        break;
    default:
        break;
    }
    // Reached for any other type, or when the size does not match the type.
    throw ParadoxError(QStringLiteral("il campo %1 (%2) non contiene un numero intero").arg(f.name, f.typeName()));
}

std::optional<double> Table::number(QByteArrayView record, int field) const
{
    const Field &f = m_fields.at(field);
    const QByteArrayView v = rawField(record, field);
    if (allZero(v))
        return std::nullopt;
    // Timestamp is read as a double here as well. Every other type goes through integer(), which
    // throws for types it cannot read as a number.
    if ((f.type == Number || f.type == Money || f.type == Timestamp) && f.size == 8)
        return storedDouble(v.data());
    if (const auto i = integer(record, field))
        return double(*i);
    return std::nullopt;
}

QString Table::text(QByteArrayView record, int field) const
{
    QByteArrayView v = rawField(record, field);
    const void *nul = std::memchr(v.data(), 0, size_t(v.size()));
    // Alpha text ends at the first NUL, and the rest is padding. Without a NUL, the whole width is
    // decoded.
    if (nul)
        v = v.first(static_cast<const char *>(nul) - v.data());
    return m_codePage.decode(v);
}

std::optional<QByteArrayView> Table::blob(QByteArrayView record, int field) const
{
    const Field &f = m_fields.at(field);
    if (!f.isBlob())
        throw ParadoxError(QStringLiteral("il campo %1 (%2) non è un campo memo o blob").arg(f.name, f.typeName()));
    const QByteArrayView v = rawField(record, field);
    // The leader is the part of the field in front of the pointer and the length. When the pointer
    // is 0, it holds a short memo inline.
    const int leader = f.size - 10;
    const quint32 pointer = le32(v.data() + leader);
    const quint32 length = le32(v.data() + leader + 4);
    if (length == 0)
        return std::nullopt;
    if (pointer == 0) {
        if (length > quint32(leader))
            throw ParadoxError(QStringLiteral("campo %1: il memo di %2 byte non ha posto nel file dei memo e non entra "
                                              "nei %3 byte che il record gli riserva")
                                   .arg(f.name, QString::number(length), QString::number(leader)));
        // Example: with a 30-byte leader and a length of 12, the first 12 bytes of the leader are
        // returned.
        return v.first(length);
    }
    const QString mbName = QStringLiteral("il file dei memo (.MB) di %1").arg(m_fileName);
    if (!m_hasMemoFile)
        throw ParadoxError(QStringLiteral("campo %1: manca %2").arg(f.name, mbName));
    // The low byte of the pointer is an entry index, and the other bits give the block's byte
    // offset in the .MB. An index of 0xFF means the block holds this one memo.
    const quint32 index = pointer & 0xFF;
    const qint64 blockStart = pointer & ~quint32(0xFF);
    const qint64 mbSize = m_mb.size();
    const auto damaged = [&](const QString &why) {
        return ParadoxError(QStringLiteral("campo %1: %2 è danneggiato o troncato: %3").arg(f.name, mbName, why));
    };
    if (blockStart + 12 > mbSize)
        throw damaged(QStringLiteral("il blocco al byte %1 è oltre la fine del file (%2 byte)").arg(blockStart).arg(mbSize));
    const char *block = m_mb.data() + blockStart;
    const int blockType = static_cast<unsigned char>(block[0]);
    if (index == 0xFF) {
        if (blockType != 2)
            throw damaged(QStringLiteral("il blocco al byte %1 è di tipo %2, non un blocco di memo").arg(blockStart).arg(blockType));
        // In a type 2 block, the stored length is at +3 and the data starts at +9. The record's
        // length may be shorter than the stored length, but not longer.
        const quint32 stored = le32(block + 3);
        if (stored < length)
            throw damaged(QStringLiteral("il blocco al byte %1 contiene %2 byte, il record ne attende %3")
                              .arg(blockStart).arg(stored).arg(length));
        if (blockStart + 9 + qint64(length) > mbSize)
            throw damaged(QStringLiteral("il memo al byte %1 (%2 byte) va oltre la fine del file (%3 byte)")
                              .arg(blockStart).arg(length).arg(mbSize));
        return QByteArrayView(block + 9, length);
    }
    if (blockType != 3)
        throw damaged(QStringLiteral("il blocco al byte %1 è di tipo %2, non un blocco condiviso").arg(blockStart).arg(blockType));
    // A shared block has 5-byte entries starting at byte 12. The first byte gives the data offset
    // in 16-byte units, the second gives the number of chunks, and the fifth gives the bytes used
    // in the last chunk.
    const qint64 entry = 12 + 5 * qint64(index);
    if (index >= 64 || blockStart + entry + 5 > mbSize)
        throw damaged(QStringLiteral("la voce %1 del blocco al byte %2 non esiste").arg(index).arg(blockStart));
    const char *e = block + entry;
    const qint64 dataOffset = qint64(static_cast<unsigned char>(e[0])) * 16;
    const int chunks = static_cast<unsigned char>(e[1]);
    const int last = static_cast<unsigned char>(e[4]);
    if (dataOffset == 0 || chunks == 0)
        throw damaged(QStringLiteral("la voce %1 del blocco al byte %2 è vuota").arg(index).arg(blockStart));
    // Example: 3 chunks with 5 bytes in the last one hold 2 * 16 + 5 = 37 bytes, enough for a
    // length of up to 37.
    const qint64 stored = qint64(chunks - 1) * 16 + last;
    // The data must also end inside its 4096-byte block and inside the file.
    if (stored < qint64(length) || dataOffset + length > kMbBlock || blockStart + dataOffset + length > mbSize)
        throw damaged(QStringLiteral("la voce %1 del blocco al byte %2 contiene %3 byte, il record ne attende %4")
                          .arg(index).arg(blockStart).arg(stored).arg(length));
    return QByteArrayView(block + dataOffset, length);
}

QString Table::displayValue(QByteArrayView record, int field) const
{
    const Field &f = m_fields.at(field);
    const QByteArrayView v = rawField(record, field);
    if (f.type == Alpha)
        return text(record, field);
    if (f.isBlob()) {
        const auto data = blob(record, field);
        if (!data)
            return {};
        // Memo and formatted memo always show as text. Other blob types show as text only when
        // they hold no control bytes; otherwise they show their size and a SHA-256 hex digest.
        if (f.type == Memo || f.type == FormattedMemo || !looksBinary(*data))
            return memoText(*data, m_codePage);
        return QStringLiteral("<%1 byte; sha256 %2>")
            .arg(data->size())
            .arg(QString::fromLatin1(QCryptographicHash::hash(*data, QCryptographicHash::Sha256).toHex()));
    }
    // This NULL check comes after the blob case, because a blob's NULL depends only on its length
    // word.
    if (allZero(v))
        return {};
    switch (f.type) {
    case Short:
    case Long:
    case AutoInc:
        // A size that does not match the type falls through to the hex output at the end.
        if (f.size == (f.type == Short ? 2 : 4))
            return QString::number(*integer(record, field));
        break;
    case Logical:
        // Unlike the other cases, a Logical field whose size is not 1 makes integer() throw
        // instead of showing hex.
        return *integer(record, field) ? QStringLiteral("true") : QStringLiteral("false");
    case Date:
        if (f.size == 4)
            return dateText(*integer(record, field));
        break;
    case Time:
        if (f.size == 4)
            return timeText(*integer(record, field));
        break;
    case Number:
    case Money:
        if (f.size == 8)
            return numberText(storedDouble(v.data()));
        break;
    case Timestamp:
        if (f.size == 8) {
            const double ms = storedDouble(v.data());
            // Example: ms = 3 * 86400000 + 3600000 splits into day 3 and 3600000 ms, giving
            // 0001-01-03T01:00:00. A negative, non-finite or very large value shows as the plain
            // number.
            if (std::isfinite(ms) && ms >= 0 && ms < 4.0e17) {
                const qint64 total = qint64(ms);
                const qint64 days = total / 86400000;
                return dateText(days) + u'T' + timeText(total % 86400000);
            }
            return numberText(ms);
        }
        break;
    case Bcd:
        return bcdIsNull(v) ? QString() : bcdText(v, f.decimals);
    default:
        break;
    }
    // Unknown types and mismatched sizes show their raw bytes in hex.
    return QStringLiteral("0x") + QString::fromLatin1(v.toByteArray().toHex());
}

QString memoText(QByteArrayView bytes, const CodePage &codePage)
{
    // A memo that begins with the bytes 7, 0, 0, 0 is treated as a formatted memo.
    if (bytes.size() >= 4 && bytes[0] == 7 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0) {
        // Paradox for Windows' own formatted memo: the plain text starts at byte 44,
        // NUL-terminated, followed by the formatting runs.
        QByteArrayView plain = bytes.size() > 44 ? bytes.sliced(44) : QByteArrayView();
        if (const void *nul = plain.isEmpty() ? nullptr : std::memchr(plain.data(), 0, size_t(plain.size())))
            plain = plain.first(static_cast<const char *>(nul) - plain.data());
        return codePage.decode(plain);
    }
    // A plain memo drops its trailing NUL padding, but NULs inside the text stay.
    while (!bytes.isEmpty() && bytes.back() == 0)
        bytes.chop(1);
    return codePage.decode(bytes);
}

bool looksBinary(QByteArrayView bytes)
{
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // Any control byte other than tab, LF, CR or FF marks the data as binary; empty data is
        // not binary.
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f')
            return true;
    }
    return false;
}

} // namespace vavo::paradox
