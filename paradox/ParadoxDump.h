#pragma once
#include "ParadoxTable.h"

#include <QTextStream>

namespace vavo::paradox {

/// Writes the table as CSV (RFC 4180 quoting, lines ending in LF): a header of
/// "name (type)" cells, then one
/// line per record in chain order; NULL is an empty cell. Returns the number of
/// records written. A damaged record throws a ParadoxError naming it, after the
/// records before it have been written.
qint64 dumpCsv(const Table &table, QTextStream &out);

/// One CSV cell, quoted when it holds a comma, a quote or a line end.
QString csvCell(const QString &value);

} // namespace vavo::paradox
