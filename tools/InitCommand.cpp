#include "Commands.h"

#include "ProgramFolder.h"
#include "StoreError.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace vavo::tools {

// init FOLDER: makes what is missing of FOLDER/database/Vavo.sqlite, FOLDER/Priv and
// FOLDER/Net, and says what it made. An existing store is left exactly as it is.
int initCommand(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 1 || args.first().isEmpty()) {
        err << "Usage: vavo-store init FOLDER\n";
        return 2;
    }
    const QString folder = QFileInfo(args.first()).absoluteFilePath();
    const QString store = storeFilePath(folder);
    try {
        const QStringList created = initProgramFolder(folder);
        for (const QString &path : created)
            out << "Created " << QDir::toNativeSeparators(path) << (path == store ? " (empty store)" : "") << '\n';
        if (!created.contains(store))
            out << "Store " << QDir::toNativeSeparators(store) << " exists: left unchanged\n";
        if (created.isEmpty())
            out << "Nothing to do: " << QDir::toNativeSeparators(folder) << " is ready\n";
        return 0;
    } catch (const StoreError &e) {
        err << "vavo-store init: " << e.message() << '\n';
        return 1;
    }
}

} // namespace vavo::tools
