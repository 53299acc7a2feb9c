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
#include <QDialog>
#include <QLoggingCategory>
#include <QSessionManager>
#include <QTextStream>

#include <memory>

namespace vavo::app {

namespace {

Q_LOGGING_CATEGORY(lcStart, "vavo.start", QtWarningMsg)

/// Once the user asked to quit during the start-up: every box and dialog on screen, and
/// every one shown after it until the window stands, is answered as Esc would answer it
/// (a question gets "No").
class StartUpBoxCloser : public QObject {
public:
    StartUpBoxCloser()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        }
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *dialog = qobject_cast<QDialog *>(watched))
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        }
        return false;
    }
};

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
    auto lock = instance::tryLock(&lockError);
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
    std::unique_ptr<StartUpBoxCloser> boxCloser;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [&] {
        if (mainWindow) {
            mainWindow->close();
            return;
        }
        // Before the window stands, a box of the start-up (the error that ends it, a
        // question while the window is made) would hold the request until the user
        // answers: it is answered as Esc would, and the start goes no further.
        quitBeforeShown = true;
        if (!boxCloser)
            boxCloser = std::make_unique<StartUpBoxCloser>();
    });

    // A step of the start-up; on failure its error box, unless a request to quit came
    // meanwhile (its signal waits in the event queue while the step blocks).
    const auto startUpStep = [&](const auto &step) {
        try {
            step();
            return true;
        } catch (...) {
            QCoreApplication::processEvents();
            if (!quitBeforeShown) {
                qCDebug(lcStart, "start-up failed: showing its error box");
                showStandardError(std::current_exception());
            }
            return false;
        }
    };

    // The data folder: beside the executable for a portable copy, else the user's own, made
    // ready (with the guide in a new store) at the first start. Without it there is nothing
    // to show: the error box says why and the program ends.
    const DataFolder data = chooseDataFolder(QCoreApplication::applicationDirPath());
    // A catalogue on a server is reached before anything is made or shown: a server that
    // is down, refuses the user or holds no catalogue ends the program with its reason.
    if (!startUpStep([&] { checkServerCatalogue(data.path); }))
        return 1;
    if (quitBeforeShown)
        return 0;
    if (!startUpStep([&] { prepareDataFolder(data); }))
        return 1;
    if (quitBeforeShown)
        return 0;

    TForm1 form(data.path);
    mainWindow = &form;
    boxCloser.reset(); // from here on a request to quit closes the window, which may ask
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form](QSessionManager &manager) {
        if (!form.close())
            manager.cancel();
    });
    if (quitBeforeShown && form.close())
        return 0;

    form.show();
    const int code = app.exec();
    // The window has closed; what is left is waiting for the workers to stop (a backup or
    // the check of a large store being interrupted). A start from now on belongs to a new
    // copy: with the lock still held it would find nobody to activate and end unseen. The
    // socket goes first, so that stopping it later cannot remove the new copy's.
    form.activationServer->stop();
    lock.reset();
    return code;
}

} // namespace vavo::app
