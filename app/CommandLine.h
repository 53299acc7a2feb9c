#pragma once
// The program's own command-line options: --help and --version print in Italian and end
// the program before anything else happens (no window, no single-instance lock). Every
// other argument is left to Qt, which takes its own (-style, -platform) and ignores the rest.

#include <QString>

namespace vavo {
struct DataFolder;
}

namespace vavo::app {

enum class CommandLineRequest { Run, Help, Version };

/// What the arguments ask for; the first of --help, -h or --version decides.
CommandLineRequest commandLineRequest(int argc, char **argv);

/// The texts printed, naming the data folder in use.
QString helpText(const DataFolder &folder);
QString versionText(const DataFolder &folder, const QString &version);

/// Prints the answer to a Help or Version request on stdout and returns the exit code.
/// Needs a QCoreApplication (for the executable's folder).
int answerCommandLine(CommandLineRequest request);

} // namespace vavo::app
