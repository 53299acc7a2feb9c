#pragma once
// The commands of vavo-store. Each takes the arguments after its own name and
// returns the process exit code: 0 done, 1 failed or refused, 2 bad usage.
// Messages go to stdout and stderr, in Italian.
//
// A command keeps all its texts (usage and messages) together at the top of its
// own source file, and gives its usage through a function: the synopsis on the
// first line, then lines of explanation indented by four blanks. The general help
// lists every usage; `vavo-store COMANDO --help` prints the command's own.
#include <QString>
#include <QStringList>

namespace vavo::tools {

int initCommand(const QStringList &args);          // init [--guida] CARTELLA_DEL_PROGRAMMA | init --server URI
QString initUsage();

int copyCommand(const QStringList &args);          // copy DA A (cartelle o URI postgresql://)
QString copyUsage();

int importParadoxCommand(const QStringList &args); // import-paradox [--merge] [--codepage N] ORIGINE PROGRAMMA
QString importParadoxUsage();

int paradoxDumpCommand(const QStringList &args);   // paradox-dump [--codepage N] FILE.DB
QString paradoxDumpUsage();

int searchCommand(const QStringList &args);        // search CARTELLA_DEL_PROGRAMMA "PAROLE"
QString searchUsage();

int reindexCommand(const QStringList &args);       // reindex CARTELLA_DEL_PROGRAMMA
QString reindexUsage();
/// For check: where the search index and the memos differ, one line each (none when the
/// store has no index).
QStringList searchIndexFindings(const QString &programFolder);

int backupCommand(const QStringList &args);        // backup CARTELLA_DEL_PROGRAMMA [FILE]
QString backupUsage();

int restoreCommand(const QStringList &args);       // restore CARTELLA_DEL_PROGRAMMA FILE
QString restoreUsage();

int checkCommand(const QStringList &args);         // check CARTELLA_DEL_PROGRAMMA
QString checkUsage();

// export [--force] --format rtf|html|txt|pdf [--sector S] [--topic T] CARTELLA_DEL_PROGRAMMA DESTINAZIONE
int exportCommand(const QStringList &args);
QString exportUsage();

int importFolderCommand(const QStringList &args);  // import-folder CARTELLA_DEL_PROGRAMMA ORIGINE
QString importFolderUsage();

/// True for the arguments that ask for help: --help, -h.
inline bool isHelpOption(const QString &arg)
{
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

/// "Uso: " and a command's usage, as printed on bad usage and for --help.
inline QString usageMessage(const QString &usage)
{
    return QStringLiteral("Uso: ") + usage;
}

} // namespace vavo::tools
