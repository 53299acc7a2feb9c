#include "VersionInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>
#include <limits>

namespace vavo {

namespace {

constexpr char kMagic[] = "VAVOVERSION1";
// Far beyond what the block or a program's section headers need; a file claiming more is
// not one of ours.
constexpr quint64 kMaxBlockSize = 64 * 1024;
constexpr quint64 kMaxSectionCount = 65536;
constexpr quint64 kMaxNameTableSize = 1024 * 1024;

constexpr quint32 kShtNobits = 8;
constexpr quint32 kShnXindex = 0xffff;

QString g_programFile;

// Bounded reads from the file: a request that reaches past the end fails.
class BoundedFile {
public:
    explicit BoundedFile(QIODevice &device) : m_device(device), m_size(quint64(qMax<qint64>(0, device.size()))) {}

    bool read(quint64 offset, quint64 length, QByteArray &out)
    {
        if (offset > m_size || length > m_size - offset || length > quint64(std::numeric_limits<int>::max()))
            return false;
        if (!m_device.seek(qint64(offset)))
            return false;
        out = m_device.read(qint64(length));
        return quint64(out.size()) == length;
    }

private:
    QIODevice &m_device;
    quint64 m_size;
};

// Reads integers of the file's byte order from a buffer whose size the caller has checked.
struct Decoder {
    bool bigEndian = false;

    quint16 u16(const QByteArray &b, qsizetype at) const
    {
        const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
        return bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
    }
    quint32 u32(const QByteArray &b, qsizetype at) const
    {
        const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
        return bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    }
    quint64 u64(const QByteArray &b, qsizetype at) const
    {
        const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
        return bigEndian ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p);
    }
};

struct SectionHeader {
    quint32 name = 0;
    quint32 type = 0;
    quint64 offset = 0;
    quint64 size = 0;
    quint32 link = 0;
};

// The layout of the two ELF classes: header fields and section header fields.
struct ElfLayout {
    bool is64;
    qsizetype headerSize;
    qsizetype shoffAt, shentsizeAt, shnumAt, shstrndxAt;
    qsizetype sectionHeaderSize;

    quint64 word(const Decoder &d, const QByteArray &b, qsizetype at) const { return is64 ? d.u64(b, at) : d.u32(b, at); }

    SectionHeader section(const Decoder &d, const QByteArray &b, qsizetype at) const
    {
        SectionHeader s;
        s.name = d.u32(b, at);
        s.type = d.u32(b, at + 4);
        if (is64) {
            s.offset = d.u64(b, at + 24);
            s.size = d.u64(b, at + 32);
            s.link = d.u32(b, at + 40);
        } else {
            s.offset = d.u32(b, at + 16);
            s.size = d.u32(b, at + 20);
            s.link = d.u32(b, at + 24);
        }
        return s;
    }
};

constexpr ElfLayout kElf32{false, 52, 0x20, 0x2E, 0x30, 0x32, 40};
constexpr ElfLayout kElf64{true, 64, 0x28, 0x3A, 0x3C, 0x3E, 64};

// The contents of the version section; empty when there is none.
QByteArray readVersionSection(QIODevice &device)
{
    if (!device.isOpen() || device.isSequential())
        return {};
    BoundedFile file(device);
    QByteArray ident;
    if (!file.read(0, 16, ident) || !ident.startsWith("\x7f" "ELF"))
        return {};
    const char elfClass = ident[4];
    const char elfData = ident[5];
    if ((elfClass != 1 && elfClass != 2) || (elfData != 1 && elfData != 2))
        return {};
    const ElfLayout &layout = elfClass == 2 ? kElf64 : kElf32;
    const Decoder d{elfData == 2};

    QByteArray header;
    if (!file.read(0, quint64(layout.headerSize), header))
        return {};
    const quint64 shoff = layout.word(d, header, layout.shoffAt);
    const quint64 entSize = d.u16(header, layout.shentsizeAt);
    quint64 count = d.u16(header, layout.shnumAt);
    quint64 nameIndex = d.u16(header, layout.shstrndxAt);
    if (shoff == 0 || entSize < quint64(layout.sectionHeaderSize))
        return {};

    // Extended numbering: section 0 carries the real count and name-table index.
    QByteArray first;
    if (!file.read(shoff, entSize, first))
        return {};
    const SectionHeader zero = layout.section(d, first, 0);
    if (count == 0)
        count = zero.size;
    if (nameIndex == kShnXindex)
        nameIndex = zero.link;
    if (count == 0 || count > kMaxSectionCount || nameIndex >= count)
        return {};

    QByteArray table;
    if (!file.read(shoff, count * entSize, table))
        return {};
    auto sectionAt = [&](quint64 i) { return layout.section(d, table, qsizetype(i * entSize)); };

    const SectionHeader names = sectionAt(nameIndex);
    if (names.type == kShtNobits || names.size == 0 || names.size > kMaxNameTableSize)
        return {};
    QByteArray nameTable;
    if (!file.read(names.offset, names.size, nameTable))
        return {};

    const QByteArray wanted(kVersionSectionName);
    for (quint64 i = 1; i < count; ++i) {
        const SectionHeader s = sectionAt(i);
        if (s.name >= quint64(nameTable.size()))
            continue;
        const qsizetype end = nameTable.indexOf('\0', qsizetype(s.name));
        if (end < 0)
            continue;
        if (QByteArrayView(nameTable.constData() + s.name, end - qsizetype(s.name)) != wanted)
            continue;
        if (s.type == kShtNobits || s.size > kMaxBlockSize)
            return {};
        QByteArray contents;
        if (!file.read(s.offset, s.size, contents))
            return {};
        return contents;
    }
    return {};
}

} // namespace

QMap<QString, QString> readVersionEntries(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readVersionEntries(file);
}

QMap<QString, QString> readVersionEntries(QIODevice &device)
{
    QMap<QString, QString> entries;
    const QByteArray block = readVersionSection(device);
    const QByteArray magic = QByteArray(kMagic) + '\0';
    if (!block.startsWith(magic))
        return entries;
    qsizetype at = magic.size();
    // Pairs of NUL-terminated texts; an unterminated tail and the padding after the last
    // pair are ignored.
    while (at < block.size() && block[at] != '\0') {
        const qsizetype keyEnd = block.indexOf('\0', at);
        if (keyEnd < 0)
            break;
        const qsizetype valueEnd = block.indexOf('\0', keyEnd + 1);
        if (valueEnd < 0)
            break;
        entries.insert(QString::fromUtf8(block.constData() + at, keyEnd - at),
                       QString::fromUtf8(block.constData() + keyEnd + 1, valueEnd - keyEnd - 1));
        at = valueEnd + 1;
    }
    return entries;
}

std::optional<QString> readFileVersion(const QString &filePath)
{
    const QMap<QString, QString> entries = readVersionEntries(filePath);
    const auto translation = entries.constFind(QStringLiteral("\\VarFileInfo\\Translation"));
    if (translation == entries.constEnd())
        return std::nullopt;
    // The first translation: language and code page, as the table name spells them.
    const QString first = translation->trimmed().left(8);
    bool ok = false;
    const uint pair = first.toUInt(&ok, 16);
    if (!ok || first.size() != 8)
        return std::nullopt;
    const QString table = QStringLiteral("%1%2")
                              .arg(pair >> 16, 4, 16, QLatin1Char('0'))
                              .arg(pair & 0xffff, 4, 16, QLatin1Char('0'))
                              .toUpper();
    const auto version = entries.constFind(QStringLiteral("\\StringFileInfo\\") + table + QStringLiteral("\\FileVersion"));
    if (version == entries.constEnd())
        return std::nullopt;
    return *version;
}

QString programFilePath()
{
    return g_programFile.isEmpty() ? QCoreApplication::applicationFilePath() : g_programFile;
}

void setProgramFilePath(const QString &path) { g_programFile = path; }

} // namespace vavo
