#pragma once
// The commands of vavo-store. Each takes the arguments after its own name and
// returns the process exit code; messages go to stdout and stderr.
#include <QStringList>

namespace vavo::tools {
int initCommand(const QStringList &args);          // init FOLDER
int importParadoxCommand(const QStringList &args); // import-paradox [--merge] SOURCE_FOLDER PROGRAM_FOLDER
int paradoxDumpCommand(const QStringList &args);   // paradox-dump FILE.DB
} // namespace vavo::tools
