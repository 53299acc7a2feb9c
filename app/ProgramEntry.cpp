#include "ProgramEntry.h"

#include "CommandLine.h"
#include "ErrorGuard.h"
#include "Logo.h"
#include "Memo_Unit1.h"
#include "ProgramFolder.h"
#include "QtTranslation.h"
#include "QuitSignals.h"
#include "ServerFile.h"
#include "SingleInstance.h"

#include <QApplication>
#include <QSessionManager>
#include <QTextStream>

namespace vavo::app {

namespace {

// Without a display QApplication would abort with a core dump; say it in one line instead.
bool displayAvailable()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int run(int &argc, char **argv)
{
    // --help and --version answer before anything else: no lock, no display, no window.
    if (const CommandLineRequest request = commandLineRequest(argc, argv); request != CommandLineRequest::Run) {
        QCoreApplication core(argc, argv);
        return answerCommandLine(request);
    }

    QString lockError;
    const auto lock = instance::tryLock(&lockError);
    if (!lockError.isEmpty()) {
        // A runtime folder we cannot write must not keep the program from starting: the
        // store itself is safe with two copies, only the activation of the first is lost.
        QTextStream(stderr) << "vavo: " << lockError << "; Vavo si avvia senza il controllo della copia già aperta\n";
    } else if (!lock) {
        // Another copy runs: ask it to come to the front and end, whether or not it answers.
        QCoreApplication core(argc, argv);
        instance::activateRunningCopy();
        return 0;
    }
    if (!displayAvailable()) {
        QTextStream(stderr) << "vavo: nessuno schermo disponibile (DISPLAY e WAYLAND_DISPLAY non sono impostate); "
                               "avviare Vavo da una sessione grafica.\n";
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vavo"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setOrganizationName(QStringLiteral("Vavo"));
    // Without the file the program still runs, with Qt's standard texts in English.
    const QString translationWarning = vavo::installItalianQtTexts();
    if (!translationWarning.isEmpty())
        QTextStream(stderr) << "vavo: " << translationWarning << "\n";
    // Every window carries the logo as its icon; the desktop groups them under the menu entry.
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral(VAVO_APP_ID));

    // SIGTERM, SIGINT and the desktop's request to quit close the window as the user would,
    // so the shutdown removes the alias. A refused close keeps the program running. The
    // signals are caught from before the window exists: a request that comes while it is
    // being made is carried out as soon as it stands.
    QuitSignals quitSignals;
    TForm1 *mainWindow = nullptr;
    bool quitBeforeShown = false;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [&] {
        if (mainWindow)
            mainWindow->close();
        else
            quitBeforeShown = true;
    });

    // The data folder: beside the executable for a portable copy, else the user's own, made
    // ready (with the guide in a new store) at the first start. Without it there is nothing
    // to show: the error box says why and the program ends.
    const DataFolder data = chooseDataFolder(QCoreApplication::applicationDirPath());
    // A catalogue on a server is reached before anything is made or shown: a server that
    // is down, refuses the user or holds no catalogue ends the program with its reason.
    if (!guarded(nullptr, [&] { checkServerCatalogue(data.path); }))
        return 1;
    if (!guarded(nullptr, [&] { prepareDataFolder(data); }))
        return 1;

    TForm1 form(data.path);
    mainWindow = &form;
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form](QSessionManager &manager) {
        if (!form.close())
            manager.cancel();
    });
    if (quitBeforeShown && form.close())
        return 0;

    form.show();
    return app.exec();
}

} // namespace vavo::app
