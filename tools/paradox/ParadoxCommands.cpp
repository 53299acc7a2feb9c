#include "Commands.h"
#include <QTextStream>
namespace vavo::tools {
int importParadoxCommand(const QStringList &) { QTextStream(stderr) << "not yet\n"; return 1; }
int paradoxDumpCommand(const QStringList &) { QTextStream(stderr) << "not yet\n"; return 1; }
}
