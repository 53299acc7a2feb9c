// The version block reader on hostile bytes: an ELF header, section table, name table and
// block of any shape must be turned away or read, never read out of bounds.
#include "VersionInfo.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const auto entries = vavo::readVersionEntries(buffer);
    (void)entries;
    return 0;
}
