#include "ParadoxDump.h"

namespace vavo::paradox {

QString csvCell(const QString &value)
{
    bool quote = false;
    for (QChar c : value) {
        if (c == u',' || c == u'"' || c == u'\n' || c == u'\r') {
            quote = true;
            break;
        }
    }
    if (!quote)
        return value;
    QString out = value;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

qint64 dumpCsv(const Table &table, QTextStream &out)
{
    const QList<Field> &fields = table.fields();
    for (int i = 0; i < fields.size(); ++i) {
        if (i)
            out << ',';
        out << csvCell(QStringLiteral("%1 (%2)").arg(fields[i].name, fields[i].typeName()));
    }
    out << "\n";
    auto cursor = table.records();
    qint64 written = 0;
    while (cursor.next()) {
        QString line;
        for (int i = 0; i < fields.size(); ++i) {
            if (i)
                line += u',';
            try {
                line += csvCell(table.displayValue(cursor.record(), i));
            } catch (const ParadoxError &e) {
                throw ParadoxError(QStringLiteral("%1, record %2: %3")
                                       .arg(table.fileName(), QString::number(cursor.recordNumber()), e.message()));
            }
        }
        out << line << "\n";
        ++written;
    }
    return written;
}

} // namespace vavo::paradox
