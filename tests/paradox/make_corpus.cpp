// Writes the seed corpus of the Paradox reader's fuzz target. Each file is one
// fuzz input: a little-endian u32 length of the .DB, the .DB, then the .MB.
#include "ParadoxWriter.h"

#include <QDir>
#include <QFile>

#include <cstdio>

using namespace vavo::paradox::testing;

namespace {

void save(const QDir &dir, const char *name, const WTable &t)
{
    QByteArray input(4, '\0');
    putLe32(input, 0, quint32(t.db.size()));
    input += t.db;
    input += t.mb;
    QFile f(dir.filePath(QString::fromLatin1(name)));
    if (!f.open(QIODevice::WriteOnly) || f.write(input) != input.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: paradox-make-corpus FOLDER\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    dir.mkpath(QStringLiteral("."));

    const QList<WField> memo = {{"Id_Settore", 0x04, 4}, {"Id_Argomento", 0x04, 4}, {"Titolo", 0x01, 100},
                                {"Data_Argomento", 0x0E, 20}};
    QList<WRow> rows;
    for (int i = 0; i < 12; ++i)
        rows.append(WRow{qint64(i % 3), qint64(i), QByteArray("Titolo ") + QByteArray::number(i),
                         i % 3 == 0   ? QByteArray("breve")
                         : i % 3 == 1 ? QByteArray("{\\rtf1\\ansi testo medio}") + QByteArray(300, 'm')
                                      : QByteArray(3000, 'L')});
    rows.append(WRow{Null{}, Null{}, Null{}, Null{}});
    WOptions o;
    o.blockSizeK = 1;
    o.recordsPerBlock = 3;
    save(dir, "memo-v7-unkeyed", writeTable(memo, rows, o));
    o.reverseBlocks = true;
    o.freeBlocks = 1;
    o.keyed = true;
    save(dir, "memo-v7-keyed-reversed", writeTable(memo, rows, o));
    o = WOptions{};
    o.versionByte = 3;
    o.blockSizeK = 1;
    save(dir, "memo-v3", writeTable(memo, rows, o));

    const QList<WField> all = {{"A", 0x01, 10}, {"D", 0x02, 4}, {"S", 0x03, 2},  {"L", 0x04, 4},
                               {"$", 0x05, 8},  {"N", 0x06, 8}, {"B", 0x09, 1},  {"M", 0x0C, 11},
                               {"X", 0x0D, 12}, {"T", 0x14, 4}, {"@", 0x15, 8},  {"+", 0x16, 4},
                               {"#", 0x17, 2}, {"Y", 0x18, 3}};
    const QList<WRow> values = {
        {QByteArray("Citt\xe0"), qint64(738000), qint64(-5), qint64(123456), 2.5, -1e10, true, QByteArray("memo"),
         QByteArray("\x01\x02\x03", 3), qint64(3600000), 6.3e13, qint64(7),
         QByteArray::fromHex("02ffffffffffffffffffffffffffffedcb"), // -12.34
         QByteArray("abc")},
        {Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{},
         Null{}},
    };
    o = WOptions{};
    o.blockSizeK = 1;
    o.versionByte = 9;
    o.codePage = 850;
    save(dir, "all-types-v4", writeTable(all, values, o));
    o.encrypted = true;
    save(dir, "encrypted", writeTable(all, values, o));
    return 0;
}
