#include "ParadoxWriter.h"

#include <cstring>
#include <stdexcept>

namespace vavo::paradox::testing {
namespace {

constexpr int kMbBlock = 4096;
constexpr int kFirstSubData = 0x150; // after the 12-byte head and 64 five-byte entries

void putBe(char *p, quint64 v, int n)
{
    for (int i = n - 1; i >= 0; --i) {
        p[i] = char(v & 0xFF);
        v >>= 8;
    }
}

bool isBlobType(quint8 t)
{
    return t == 0x0C || t == 0x0D || t == 0x0E || t == 0x0F || t == 0x10;
}

constexpr quint8 kBcd = 0x17;

// Bytes the field takes in the record: its size, but always 17 for BCD, whose size
// byte holds its decimal places.
int width(const WField &f)
{
    return f.type == kBcd ? 17 : f.size;
}

class MemoFile {
public:
    MemoFile()
    {
        m_bytes = QByteArray(kMbBlock, '\0');
        m_bytes[0] = 0; // header block
        putLe16(m_bytes, 1, 1);
    }

    // Returns the pointer stored in the field.
    quint32 single(const QByteArray &data)
    {
        const qsizetype start = m_bytes.size();
        const int blocks = int((9 + data.size() + kMbBlock - 1) / kMbBlock);
        m_bytes.append(QByteArray(qsizetype(blocks) * kMbBlock, '\0'));
        char *b = m_bytes.data() + start;
        b[0] = 2;
        b[1] = char(blocks & 0xFF);
        b[2] = char(blocks >> 8);
        putLe32(m_bytes, start + 3, quint32(data.size()));
        putLe16(m_bytes, start + 7, 1);
        std::memcpy(m_bytes.data() + start + 9, data.constData(), size_t(data.size()));
        return quint32(start) | 0xFF;
    }

    quint32 subAllocated(const QByteArray &data)
    {
        const int chunks = int((data.size() + 15) / 16);
        if (chunks > 255 || kFirstSubData + chunks * 16 > kMbBlock)
            throw std::invalid_argument("memo too large for a sub-allocated block");
        if (m_subBlock < 0 || m_subEntries == 64 || m_subData + chunks * 16 > kMbBlock) {
            m_subBlock = m_bytes.size();
            m_bytes.append(QByteArray(kMbBlock, '\0'));
            m_bytes[m_subBlock] = 3;
            putLe16(m_bytes, m_subBlock + 1, 1);
            m_subEntries = 0;
            m_subData = kFirstSubData;
        }
        const qsizetype entry = m_subBlock + 12 + 5 * m_subEntries;
        m_bytes[entry] = char(m_subData / 16);
        m_bytes[entry + 1] = char(chunks);
        putLe16(m_bytes, entry + 2, 1);
        m_bytes[entry + 4] = char(data.size() - (chunks - 1) * 16);
        std::memcpy(m_bytes.data() + m_subBlock + m_subData, data.constData(), size_t(data.size()));
        m_subData += chunks * 16;
        return quint32(m_subBlock) | quint32(m_subEntries++);
    }

    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    qsizetype m_subBlock = -1;
    int m_subEntries = 0;
    int m_subData = 0;
};

void writeValue(char *p, const WField &f, const WValue &value, MemoFile &mb, BlobPlace place)
{
    if (std::holds_alternative<Null>(value))
        return; // all zero
    if (isBlobType(f.type)) {
        const QByteArray data = std::get<QByteArray>(value);
        const int leader = f.size - 10;
        if (data.isEmpty())
            return;
        if (place == BlobPlace::Auto)
            place = data.size() <= leader ? BlobPlace::Leader
                    : data.size() <= 2048 ? BlobPlace::SubAllocated
                                          : BlobPlace::Single;
        quint32 pointer = 0;
        switch (place) {
        case BlobPlace::Leader:
            if (data.size() > leader)
                throw std::invalid_argument("memo does not fit the leader");
            break;
        case BlobPlace::Single: pointer = mb.single(data); break;
        case BlobPlace::SubAllocated: pointer = mb.subAllocated(data); break;
        case BlobPlace::Auto: break;
        }
        // The leader repeats the memo's first bytes.
        std::memcpy(p, data.constData(), size_t(qMin<qsizetype>(leader, data.size())));
        QByteArray tail(10, '\0');
        putLe32(tail, 0, pointer);
        putLe32(tail, 4, quint32(data.size()));
        putLe16(tail, 8, 1);
        std::memcpy(p + leader, tail.constData(), 10);
        return;
    }
    if (const auto *bytes = std::get_if<QByteArray>(&value)) {
        std::memcpy(p, bytes->constData(), size_t(qMin<qsizetype>(width(f), bytes->size())));
        return;
    }
    if (const auto *b = std::get_if<bool>(&value)) {
        p[0] = char(0x80 | (*b ? 1 : 0));
        return;
    }
    if (const auto *d = std::get_if<double>(&value)) {
        quint64 bits;
        std::memcpy(&bits, d, 8);
        bits = (bits & (quint64(1) << 63)) ? ~bits : bits ^ (quint64(1) << 63);
        putBe(p, bits, 8);
        return;
    }
    const qint64 v = std::get<qint64>(value);
    const int n = f.size;
    const quint64 sign = quint64(1) << (n * 8 - 1);
    putBe(p, (quint64(v) & ((sign << 1) - 1)) ^ sign, n);
}

} // namespace

void putLe16(QByteArray &bytes, qsizetype at, quint16 value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
}

void putLe32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

qsizetype blockOffset(const QByteArray &db, int k)
{
    const auto u = [&](int at) { return int(static_cast<unsigned char>(db[at])); };
    const int headerSize = u(2) | (u(3) << 8);
    return headerSize + qsizetype(k - 1) * u(5) * 0x400;
}

QByteArray paradoxFormattedMemo(const QByteArray &text)
{
    QByteArray out(44, '\0');
    out[0] = 7;
    putLe32(out, 4, quint32(text.size()));
    out += text;
    out += '\0';
    out += QByteArray("\x01\x00\x02\x00", 4);
    return out;
}

WTable writeTable(const QList<WField> &fields, const QList<WRow> &rows, const WOptions &o)
{
    int recordSize = 0;
    bool hasBlob = false;
    for (const WField &f : fields) {
        recordSize += width(f);
        hasBlob = hasBlob || isBlobType(f.type);
    }
    const int blockSize = o.blockSizeK * 0x400;
    const int perBlock = o.recordsPerBlock > 0 ? o.recordsPerBlock : (blockSize - 6) / recordSize;
    const int fixed = o.versionByte >= 5 ? 0x78 : 0x58;
    const int nameSize = o.versionByte >= 12 ? 261 : 79;

    QByteArray tail; // everything after the fixed part
    for (const WField &f : fields) {
        tail += char(f.type);
        tail += char(f.size);
    }
    tail += QByteArray(4 + 4 * fields.size(), '\0');
    QByteArray tableName("TABLE");
    tableName.resize(nameSize, '\0');
    tail += tableName;
    for (const WField &f : fields)
        tail += f.name + '\0';
    for (int i = 0; i < fields.size(); ++i) {
        tail += char(i + 1);
        tail += '\0';
    }
    tail += QByteArray("ascii", 6);
    int headerSize = 0x800;
    while (headerSize < fixed + tail.size())
        headerSize += 0x800;

    const int chainBlocks = rows.isEmpty() ? 0 : int((rows.size() + perBlock - 1) / perBlock);
    const int totalBlocks = chainBlocks + o.freeBlocks;
    QByteArray db(headerSize + qsizetype(totalBlocks) * blockSize, '\0');
    putLe16(db, 0x00, quint16(recordSize));
    putLe16(db, 0x02, quint16(headerSize));
    db[0x04] = char(o.keyed ? 0 : 2);
    db[0x05] = char(o.blockSizeK);
    putLe32(db, 0x06, quint32(rows.size()));
    putLe16(db, 0x0A, quint16(totalBlocks + 1));
    putLe16(db, 0x0C, quint16(totalBlocks));
    const auto physical = [&](int chainIndex) { // 1-based both
        return o.reverseBlocks ? chainBlocks - chainIndex + 1 : chainIndex;
    };
    putLe16(db, 0x0E, quint16(chainBlocks ? physical(1) : 0));
    putLe16(db, 0x10, quint16(chainBlocks ? physical(chainBlocks) : 0));
    putLe16(db, 0x21, quint16(fields.size()));
    putLe16(db, 0x23, quint16(o.keyed ? 1 : 0));
    db[0x29] = char(0x4C);
    db[0x39] = char(o.versionByte);
    if (o.versionByte >= 5) {
        putLe16(db, 0x6A, quint16(o.codePage));
        if (o.engineMark)
            putLe32(db, 0x25, 0xFF00FF00u); // the engine's mark, as a little-endian long
        if (o.encrypted)
            putLe32(db, 0x5C, 0x12345678u);
    } else if (o.encrypted) {
        putLe32(db, 0x25, 0x12345678u);
    }
    std::memcpy(db.data() + fixed, tail.constData(), size_t(tail.size()));

    MemoFile mb;
    for (int c = 1; c <= chainBlocks; ++c) {
        const qsizetype at = headerSize + qsizetype(physical(c) - 1) * blockSize;
        const int first = (c - 1) * perBlock;
        const int count = int(qMin<qsizetype>(perBlock, rows.size() - first));
        putLe16(db, at, quint16(c < chainBlocks ? physical(c + 1) : 0));
        putLe16(db, at + 2, quint16(c > 1 ? physical(c - 1) : 0));
        putLe16(db, at + 4, quint16((count - 1) * recordSize));
        for (int r = 0; r < count; ++r) {
            char *rec = db.data() + at + 6 + qsizetype(r) * recordSize;
            const WRow &row = rows.at(first + r);
            int offset = 0;
            for (int i = 0; i < fields.size(); ++i) {
                if (i < row.size())
                    writeValue(rec + offset, fields[i], row[i], mb, o.blobPlace);
                offset += width(fields[i]);
            }
        }
    }
    for (int k = chainBlocks + 1; k <= totalBlocks; ++k)
        putLe16(db, headerSize + qsizetype(k - 1) * blockSize + 4, quint16(-recordSize));
    return {db, hasBlob ? mb.bytes() : QByteArray()};
}

} // namespace vavo::paradox::testing
