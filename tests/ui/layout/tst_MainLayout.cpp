// The main window's saved layout across restarts, and the info box it opens from its logo.
// A "restart" is a second window built over the same program, config and runtime folders.
#include "Memo_Unit1.h"
#include "WindowChildren.h"

#include "FormStorage.h"
#include "Info_Unit.h"
#include "MessageBoxes.h"
#include "ModalWindows.h"
#include "ProgramFolder.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <memory>

using namespace vavo::testing;

namespace {

using Values = QMap<QString, QString>;

// PixelsPerInch is stored as text; tests write the current value when they want a stored position
// to be honoured.
QString ppi() { return QString::number(vavo::screenPixelsPerInch()); }

// Expected place of a window opened without a usable stored position: the given size centred on
// the primary screen's available area.
QRect centred(QSize size)
{
    QRect r(QPoint(0, 0), size);
    r.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    return r;
}

// Writes each key under the TForm1 group of an INI-format store at path; the QSettings is
// destroyed at return, which flushes the values before the next window is built.
void writeStore(const QString &path, const Values &values)
{
    QSettings store(path, QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it)
        store.setValue(QStringLiteral("TForm1/") + it.key(), it.value());
}

} // namespace

// A restart here means stop followed by start over the same folders. The message box recorder
// makes cleanup fail if any box was shown during a test.
class TestMainLayout : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    // Program folder that every window of a test is built over; it is registered with
    // initProgramFolder in init before any window exists.
    QString m_program;
    std::unique_ptr<TForm1> m_window;
    // Catches the message boxes the window raises; cleanup demands that none were shown and lists
    // their texts if some were.
    std::unique_ptr<vavo::RecordingMessageBoxes> m_boxes;

    // Builds a new window over the same program folder. The new window is constructed before any
    // previous one is destroyed, so tests call stop first to get a clean restart.
    TForm1 *start()
    {
        m_window = std::make_unique<TForm1>(m_program);
        m_window->show();
        return m_window.get();
    }

    // close() returns true only when the close was accepted; the stores are checked after it, so
    // an accepted close must have written them before the window is destroyed.
    void stop()
    {
        QVERIFY(m_window->close());
        m_window.reset();
    }

    // Looks a child up by object name at any depth and returns nullptr if it is missing.
    QWidget *child(const char *name) const { return m_window->findChild<QWidget *>(QLatin1String(name)); }
    // Panel2 is the splitter's first pane, so its width is the value a test passes as the first
    // splitter size.
    int titlePanelWidth() const { return child("Panel2")->width(); }

private slots:
    // Each test has its own program, config and runtime folders and a fresh store.
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        const QString config = m_root->filePath("config");
        const QString runtime = m_root->filePath("runtime");
        m_program = m_root->filePath("program");
        QVERIFY(QDir().mkpath(config) && QDir().mkpath(runtime) && QDir().mkpath(m_program));
        // The runtime folder gets owner-only permissions, because Qt warns about an
        // XDG_RUNTIME_DIR with looser ones.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        vavo::initProgramFolder(m_program);
        m_boxes = std::make_unique<vavo::RecordingMessageBoxes>();
    }

    void cleanup()
    {
        // A test that leaves its window open still gets a real close here, so the window is gone
        // before the folders are removed.
        if (m_window)
            stop();
        // Fails with every recorded message text joined by " | ", so an unexpected box is named in
        // the failure.
        QVERIFY2(m_boxes->boxes().empty(), qPrintable(m_boxes->texts().join(" | ")));
        m_boxes.reset();
        // The folders are removed last, after the window and the recorder have gone.
        m_root.reset();
    }

    // With no stores, the window keeps its designed layout: normal state, 800x600 centred, and a
    // 200-pixel title panel.
    void missingStoreLeavesTheDesignedLayout()
    {
        TForm1 *w = start();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->windowState(), Qt::WindowNoState);
        QCOMPARE(w->geometry(), centred(QSize(800, 600)));
        QCOMPARE(titlePanelWidth(), 200);
    }

    // Closing writes both stores. The registry store gets the panel widths and NormPos, plain and
    // with the screen-size suffix. The settings file gets the same plain NormPos and the suffixed
    // MinMaxPos, but no widths.
    void closeWritesBothStores()
    {
        start();
        vavo::testing::child<QSplitter>(*m_window, "RxSplitter1")->setSizes({260, 535});
        stop();
        QSettings registry(vavo::registryStorePath(), QSettings::IniFormat);
        QSettings ini(vavo::settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(registry.value("TForm1/Panel2_Width").toString(), QStringLiteral("260"));
        // Panel1_Width records the full window width of 800 and does not follow the splitter.
        QCOMPARE(registry.value("TForm1/Panel1_Width").toString(), QStringLiteral("800"));
        QCOMPARE(registry.value("TForm1/NormPos").toString(), ini.value("TForm1/NormPos").toString());
        QVERIFY(registry.contains("TForm1/NormPos" + vavo::screenSizeSuffix()));
        // The suffix format is checked only on a 1280x1024 screen, the size main gives the
        // offscreen platform.
        if (QGuiApplication::primaryScreen()->size() == QSize(1280, 1024))
            QCOMPARE(vavo::screenSizeSuffix(), QStringLiteral("(1280x1024)"));
        QVERIFY(ini.contains("TForm1/MinMaxPos" + vavo::screenSizeSuffix()));
        QVERIFY(!ini.contains("TForm1/Panel2_Width"));
        QVERIFY(!ini.contains("TForm1/Panel1_Width"));
    }

    void closedMaximisedReopensMaximised()
    {
        start();
        m_window->setWindowState(Qt::WindowMaximized);
        // Waiting for exposure lets the platform apply the maximised state before close saves it;
        // otherwise ShowCmd could still record a normal window.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        stop();

        TForm1 *again = start();
        QVERIFY(QTest::qWaitForWindowExposed(again));
        QCOMPARE(again->windowState(), Qt::WindowMaximized);
    }

    // A window at 20,30 sized 820x610 with a 333-pixel title panel must come back the same after a
    // restart.
    void splitterWidthSurvivesARestart()
    {
        start();
        m_window->setGeometry(20, 30, 820, 610);
        vavo::testing::child<QSplitter>(*m_window, "RxSplitter1")->setSizes({333, 482});
        QCOMPARE(titlePanelWidth(), 333);
        stop();

        TForm1 *again = start();
        QVERIFY(QTest::qWaitForWindowExposed(again));
        QCOMPARE(again->geometry(), QRect(20, 30, 820, 610));
        QCOMPARE(titlePanelWidth(), 333);
    }

    // The NormPos saved for a 4000x3000 screen does not match the current screen, so the plain
    // NormPos "10,20,830,640" is used: width 830-10 = 820 and height 640-20 = 620 give
    // QRect(10,20,820,620).
    void positionSavedOnAnotherScreenSizeUsesThePlainName()
    {
        writeStore(vavo::registryStorePath(), {{"NormPos(4000x3000)", "100,100,1300,1000"},
                                               {"NormPos", "10,20,830,640"},
                                               {"PixelsPerInch", ppi()}});
        TForm1 *w = start();
        QCOMPARE(w->geometry(), QRect(10, 20, 820, 620));
    }

    // When the stored PixelsPerInch differs from the screen's, the stored position is dropped and
    // the normal geometry stays centred, while ShowCmd 3 still maximises the window and
    // Panel2_Width 280 is still applied.
    void otherPixelsPerInchKeepsCentredButAppliesStateAndWidths()
    {
        writeStore(vavo::registryStorePath(), {{"NormPos", "10,20,830,640"},
                                               {"PixelsPerInch", QString::number(vavo::screenPixelsPerInch() + 24)},
                                               {"ShowCmd", "3"},
                                               {"Panel2_Width", "280"}});
        TForm1 *w = start();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->windowState(), Qt::WindowMaximized);
        QCOMPARE(w->normalGeometry(), centred(QSize(800, 600)));
        QCOMPARE(titlePanelWidth(), 280);
    }

    // "largo" is not a number, and the title panel ends up at Panel2's minimum width, the
    // narrowest the splitter lets it be.
    void unreadableWidthRestoresAsNarrowAsTheSplitterAllows()
    {
        writeStore(vavo::registryStorePath(), {{"Panel2_Width", "largo"}});
        TForm1 *w = start();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(titlePanelWidth(), child("Panel2")->minimumWidth());
    }

    // Qt clamps a resize below the minimum size, so asking for 640x480 leaves the window at
    // 800x600.
    void cannotBeMadeSmallerThan800x600()
    {
        TForm1 *w = start();
        w->resize(640, 480);
        QCOMPARE(w->size(), QSize(800, 600));
        QCOMPARE(w->minimumSize(), QSize(800, 600));
    }

    void logoOpensAnOwnerlessInfoBox()
    {
        TForm1 *w = start();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QPointer<Tfrm_Info> seen;
        QString version;
        bool owned = true;
        // The object is named so it lives until the end of the test; an unnamed temporary would be
        // destroyed at the end of its statement, before the logo is clicked.
        vavo::ScriptedModalWindows modals1([&](QDialog &dialog) {
            auto &box = dynamic_cast<Tfrm_Info &>(dialog);
            seen = &box;
            box.show();
            version = vavo::testing::child<QTextEdit>(box, "Memo1")->toPlainText();
            owned = box.parentWidget() != nullptr;
            QTest::mouseClick(vavo::testing::child<QPushButton>(box, "BitBtn1"), Qt::LeftButton);
            return box.result();
        });
        auto *logo = m_window->findChild<QLabel *>(QStringLiteral("Image1"));
        QVERIFY(logo);
        QCOMPARE(logo->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(logo, Qt::LeftButton);
        // version starts as a null QString, so a non-null value proves the lambda actually ran.
        QVERIFY(!version.isNull());
        // owned starts as true, so this check can only pass if the lambda ran and found no parent.
        QVERIFY(!owned);
        QCOMPARE(version, QStringLiteral("Versione 1.0.0.9"));
        // The QPointer is null only if the box was deleted after the scripted run returned.
        QVERIFY(seen.isNull());
    }

    // The first run opens the box, moves it to 41,57 and closes both; the second run, over the
    // same folders, must show the box at that same geometry.
    void infoBoxReopensAtItsMovedPlaceAfterARestart()
    {
        QRect moved;
        vavo::ScriptedModalWindows modals2([&](QDialog &dialog) {
            auto &box = dynamic_cast<Tfrm_Info &>(dialog);
            box.show();
            box.move(41, 57);
            moved = box.geometry();
            QTest::mouseClick(vavo::testing::child<QPushButton>(box, "BitBtn1"), Qt::LeftButton);
            return box.result();
        });
        start();
        // Image1Click is called directly, which opens the box without a mouse event on the logo.
        m_window->Image1Click();
        stop();

        QRect reopened;
        vavo::ScriptedModalWindows modals3([&](QDialog &dialog) {
            auto &box = dynamic_cast<Tfrm_Info &>(dialog);
            box.show();
            reopened = box.geometry();
            QTest::mouseClick(vavo::testing::child<QPushButton>(box, "BitBtn1"), Qt::LeftButton);
            return box.result();
        });
        start();
        m_window->Image1Click();
        // A default QRect is invalid, so this proves the first scripted run recorded a place
        // before the comparison.
        QVERIFY(moved.isValid());
        QCOMPARE(reopened, moved);
    }
};

int main(int argc, char **argv)
{
    // The offscreen platform's own screen is no larger than the window; give it a screen of
    // 1280 x 1024, so that a centred window fits with its frame as it does on a desktop.
    QTemporaryDir platformDir;
    // The same temporary folder serves as the runtime folder and holds the screen config file
    // written below.
    if (platformDir.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(platformDir.path()));
    // The screen file is written only when the offscreen platform is in use; under any other
    // platform the real screens are used.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && platformDir.isValid()) {
        QFile config(platformDir.filePath("screens.json"));
        if (config.open(QIODevice::WriteOnly)) {
            // A single 1280x1024 screen at 96 DPI and device pixel ratio 1; this is the size that
            // closeWritesBothStores' suffix check expects.
            config.write(R"({"screens": [{"name": "main", "x": 0, "y": 0, "width": 1280, "height": 1024,
                                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            config.close();
            // The config file is passed to the offscreen platform as an option appended to its
            // name.
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
        }
    }
    QApplication app(argc, argv);
    TestMainLayout test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_MainLayout.moc"
