// libFuzzer target for the Paradox table reader. An input is a little-endian
// u32 length of the .DB part, the .DB bytes, then the .MB bytes. Every header,
// record and field is read the way paradox-dump and the import read them; a
// ParadoxError is the expected answer to a damaged file.
#include "ParadoxDump.h"
#include "ParadoxTable.h"

#include <cstddef>
#include <cstdint>

using namespace vavo::paradox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const size_t declared = size_t(data[0]) | (size_t(data[1]) << 8) | (size_t(data[2]) << 16) | (size_t(data[3]) << 24);
    const size_t dbSize = declared < size - 4 ? declared : size - 4;
    const auto *bytes = reinterpret_cast<const char *>(data + 4);
    const QByteArrayView db(bytes, qsizetype(dbSize));
    const QByteArrayView mb(bytes + dbSize, qsizetype(size - 4 - dbSize));
    try {
        const Table table(db, mb, !mb.isEmpty(), QStringLiteral("F.DB"));
        auto cursor = table.records();
        while (cursor.next()) {
            for (int i = 0; i < table.fields().size(); ++i) {
                try {
                    const Field &f = table.fields().at(i);
                    table.isNull(cursor.record(), i);
                    table.displayValue(cursor.record(), i);
                    if (f.type == Alpha)
                        table.text(cursor.record(), i);
                    else if (f.isBlob())
                        table.blob(cursor.record(), i);
                    else
                        table.number(cursor.record(), i);
                } catch (const ParadoxError &) {
                }
            }
        }
        QString sink;
        QTextStream out(&sink);
        dumpCsv(table, out);
    } catch (const ParadoxError &) {
    }
    return 0;
}
