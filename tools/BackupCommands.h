#pragma once
// The vavo-store commands that keep a store safe: backup, restore and check.
// Same contract as the others (Commands.h): exit code 0 done, 1 failed, refused or
// (for check) a finding, 2 bad usage; messages in Italian.
#include <QString>
#include <QStringList>

namespace vavo::tools {

int backupCommand(const QStringList &args); // backup CARTELLA_DEL_PROGRAMMA [FILE]
QString backupUsage();

int restoreCommand(const QStringList &args); // restore CARTELLA_DEL_PROGRAMMA FILE
QString restoreUsage();

int checkCommand(const QStringList &args); // check CARTELLA_DEL_PROGRAMMA
QString checkUsage();

} // namespace vavo::tools
