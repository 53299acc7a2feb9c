#include "Commands.h"
#include <QTextStream>
namespace vavo::tools {
int initCommand(const QStringList &) { QTextStream(stderr) << "vavo-store init: not yet\n"; return 0; }
}
