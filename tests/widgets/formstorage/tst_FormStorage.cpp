// Saved window placement on plain widgets: the names and values both stores hold, the
// rules for reading them back, and the first-show / close hooks.

#include "FormStorage.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using Values = QMap<QString, QString>;
// Registering the map type lets QTest use it as a data column.
Q_DECLARE_METATYPE(Values)

namespace {

// Writes each pair under the section's group in INI format. sync flushes the file before a form
// reads it.
void writeStore(const QString &path, const QString &section, const Values &values)
{
    QSettings store(path, QSettings::IniFormat);
    store.beginGroup(section);
    for (auto it = values.begin(); it != values.end(); ++it)
        store.setValue(it.key(), it.value());
    store.endGroup();
    store.sync();
}

// Only the group's direct keys are read, and values come back as strings, so comparing with a
// Values map checks the exact set of names.
Values readStore(const QString &path, const QString &section)
{
    QSettings store(path, QSettings::IniFormat);
    store.beginGroup(section);
    Values values;
    for (const QString &key : store.childKeys())
        values.insert(key, store.value(key).toString());
    return values;
}

QString ppi() { return QString::number(vavo::screenPixelsPerInch()); }
// The value is 24 more than the screen's own, so it can never match, and any position saved with
// it is rejected.
QString otherPpi() { return QString::number(vavo::screenPixelsPerInch() + 24); }
// This suffix is appended to NormPos and MinMaxPos so a position can be kept per screen size.
QString here() { return vavo::screenSizeSuffix(); }

// A window like the main one: a top bar and, below it, a title panel beside the body in a
// splitter. The placement components are set up as the main window sets them up.
class TestForm : public QWidget {
public:
    // The designed size is 800x597. The minimum track size of 800x600 below raises it, which is
    // why a centred form is expected at 800x600. The splitter starts at 200 and 595, so 200 is
    // Panel2's width when nothing is restored.
    TestForm()
    {
        setObjectName(QStringLiteral("TestForm"));
        resize(800, 597);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        Panel1 = new QWidget(this);
        Panel1->setObjectName(QStringLiteral("Panel1"));
        Panel1->setFixedHeight(73);
        layout->addWidget(Panel1);
        splitter = new QSplitter(this);
        Panel2 = new QWidget(splitter);
        Panel2->setObjectName(QStringLiteral("Panel2"));
        auto *body = new QWidget(splitter);
        splitter->addWidget(Panel2);
        splitter->addWidget(body);
        splitter->setStretchFactor(0, 0);
        splitter->setStretchFactor(1, 1);
        splitter->setSizes({200, 595});
        layout->addWidget(splitter, 1);

        FormStorage1 = new vavo::FormStorage(this);
        FormStorage1->setSection(QStringLiteral("TForm1"));
        // Dotted names are stored with an underscore, such as Panel2_Width, and only in the
        // registry store.
        FormStorage1->addStoredProp(QStringLiteral("Panel2.Width"));
        FormStorage1->addStoredProp(QStringLiteral("Panel1.Width"));
        FormPlacement1 = new vavo::FormPlacement(this);
        FormPlacement1->setSection(QStringLiteral("TForm1"));
        FormPlacement1->setMinTrackSize(QSize(800, 600));
        // On first show the form is centred and then placement is restored before the widths, so
        // the widths apply to the restored geometry. On close the widths are saved first and then
        // the placement.
        vavo::watchShowAndClose(
            this,
            [this] {
                vavo::centreOnScreen(this);
                FormPlacement1->RestoreFormPlacement();
                FormStorage1->RestoreFormPlacement();
            },
            [this] {
                FormStorage1->SaveFormPlacement();
                FormPlacement1->SaveFormPlacement();
            });
    }

    QWidget *Panel1;
    QWidget *Panel2;
    QSplitter *splitter;
    vavo::FormStorage *FormStorage1;
    vavo::FormPlacement *FormPlacement1;
};

// Gives a rect of the given size whose centre is the centre of the primary screen's available
// area. A form is expected there when no position is restored.
QRect centred(QSize size)
{
    QRect r(QPoint(0, 0), size);
    r.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    return r;
}

} // namespace

class TestFormStorage : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_config;

private slots:
    // Each test starts with its own empty config folder.
    void init()
    {
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        // Both store paths are taken from this variable, as the next test checks, so every test
        // writes only inside its own temporary folder.
        qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
    }

    void storesLiveInTheConfigFolder()
    {
        // The registry store is a fixed Vavo.conf file. The settings file is named after the test
        // program, with an .INI extension.
        QCOMPARE(vavo::registryStorePath(), m_config->path() + "/Vavo/Vavo.conf");
        QCOMPARE(vavo::settingsFilePath(), m_config->path() + "/Vavo/tst_formstorage.INI");
    }

    void savesEveryValueUnderItsName()
    {
        TestForm form;
        form.show();
        // A geometry of 40,30 and 820x640 is saved as left, top, right, bottom: "40,30,860,670",
        // since 40+820=860 and 30+640=670.
        form.setGeometry(40, 30, 820, 640);
        form.splitter->setSizes({260, 555});
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const int panel2 = form.Panel2->width();
        const int panel1 = form.Panel1->width();
        form.close();

        const QString pos = QStringLiteral("40,30,860,670");
        // Both stores get the same placement keys. Each position is written under both its plain
        // name and its screen-size name, and Visible reads 0.
        const Values placement{
            {"FormVersion", "0"},
            {"Flags", "0"},
            {"ShowCmd", "1"},
            {"PixelsPerInch", ppi()},
            {"MinMaxPos", QStringLiteral("-1,-1,0,0")},
            {"MinMaxPos" + here(), QStringLiteral("-1,-1,0,0")},
            {"NormPos", pos},
            {"NormPos" + here(), pos},
            {"Visible", "0"},
        };
        // Only the registry store also holds the two widths.
        Values registry = placement;
        registry.insert("Panel2_Width", QString::number(panel2));
        registry.insert("Panel1_Width", QString::number(panel1));
        QCOMPARE(readStore(vavo::registryStorePath(), "TForm1"), registry);
        QCOMPARE(readStore(vavo::settingsFilePath(), "TForm1"), placement);
        // This confirms the splitter setting took effect, so the saved width is a known number.
        QCOMPARE(panel2, 260);
    }

    void savesTheState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("showCmd");
        QTest::addColumn<QString>("flags");
        // ShowCmd is 1 for normal, 3 for maximised and 2 for minimised. Flags becomes 2 only when
        // the window was maximised before it was minimised.
        QTest::newRow("normal") << int(Qt::WindowNoState) << "1" << "0";
        QTest::newRow("maximised") << int(Qt::WindowMaximized) << "3" << "0";
        QTest::newRow("minimised") << int(Qt::WindowMinimized) << "2" << "0";
        QTest::newRow("minimised from maximised") << int(Qt::WindowMinimized | Qt::WindowMaximized) << "2" << "2";
    }

    void savesTheState()
    {
        QFETCH(int, state);
        QFETCH(QString, showCmd);
        QFETCH(QString, flags);
        TestForm form;
        form.show();
        // The normal place is 10,20 with right 10+810=820 and bottom 20+620=640.
        form.setGeometry(10, 20, 810, 620);
        form.setWindowState(Qt::WindowStates(state));
        form.close();
        const Values saved = readStore(vavo::registryStorePath(), "TForm1");
        QCOMPARE(saved.value("ShowCmd"), showCmd);
        QCOMPARE(saved.value("Flags"), flags);
        // The normal place is kept whatever the state.
        QCOMPARE(saved.value("NormPos"), QStringLiteral("10,20,820,640"));
        QCOMPARE(readStore(vavo::settingsFilePath(), "TForm1").value("ShowCmd"), showCmd);
    }

    void savesBeforeTheFormsOwnCloseHandler()
    {
        // The form's close handler (FormClose) runs after the layout is written.
        struct Form : TestForm {
            bool storedAtClose = false;
            void closeEvent(QCloseEvent *event) override
            {
                // This is true only if both files are already on disk while the close handler
                // runs.
                storedAtClose = QFile::exists(vavo::registryStorePath()) && QFile::exists(vavo::settingsFilePath());
                TestForm::closeEvent(event);
            }
        } form;
        form.show();
        // Showing the form writes nothing. The files appear only on close.
        QVERIFY(!QFile::exists(vavo::registryStorePath()));
        form.close();
        QVERIFY(form.storedAtClose);
    }

    void restoresThePosition_data()
    {
        QTest::addColumn<Values>("ini");
        QTest::addColumn<Values>("registry");
        QTest::addColumn<QRect>("expected"); // null: centred at the designed size

        // Each rect matches its string as left, top, left+width, top+height: a gives 20+900=920
        // and 10+650=660, b gives 60+820=880 and 40+610=650.
        const QRect a(20, 10, 900, 650);
        const QRect b(60, 40, 820, 610);
        const QString posA = "20,10,920,660";
        const QString posB = "60,40,880,650";

        QTest::newRow("nothing saved") << Values{} << Values{} << QRect();
        QTest::newRow("plain name") << Values{} << Values{{"NormPos", posA}, {"PixelsPerInch", ppi()}} << a;
        // The name with this screen's size suffix is read before the plain name.
        QTest::newRow("this screen's name wins")
            << Values{} << Values{{"NormPos" + here(), posB}, {"NormPos", posA}, {"PixelsPerInch", ppi()}} << b;
        // A suffix for another screen size is ignored, so the plain name is used, and with only
        // that suffix nothing is restored.
        QTest::newRow("saved on another screen size: plain name")
            << Values{} << Values{{"NormPos(4000x3000)", posB}, {"NormPos", posA}, {"PixelsPerInch", ppi()}} << a;
        QTest::newRow("other screen size only") << Values{} << Values{{"NormPos(4000x3000)", posB}, {"PixelsPerInch", ppi()}}
                                                << QRect();
        // A PixelsPerInch that differs from the screen's drops the position, but a missing one is
        // accepted.
        QTest::newRow("other dots per inch") << Values{} << Values{{"NormPos", posA}, {"PixelsPerInch", otherPpi()}} << QRect();
        QTest::newRow("no dots per inch saved") << Values{} << Values{{"NormPos", posA}} << a;
        // A position is dropped if its left is not less than its right, if it has fewer than four
        // numbers, or if it has something that is not a number. The form is then centred.
        QTest::newRow("left not less than right") << Values{} << Values{{"NormPos", "500,10,500,660"}, {"PixelsPerInch", ppi()}}
                                                  << QRect();
        QTest::newRow("three numbers") << Values{} << Values{{"NormPos", "20,10,920"}, {"PixelsPerInch", ppi()}} << QRect();
        QTest::newRow("not numbers") << Values{} << Values{{"NormPos", "a,b,c,d"}, {"PixelsPerInch", ppi()}} << QRect();
        // The registry store takes precedence over the settings file, but if the registry's
        // position is rejected, the settings file's position stands.
        QTest::newRow("settings file alone") << Values{{"NormPos", posA}, {"PixelsPerInch", ppi()}} << Values{} << a;
        QTest::newRow("registry wins") << Values{{"NormPos", posA}, {"PixelsPerInch", ppi()}}
                                       << Values{{"NormPos", posB}, {"PixelsPerInch", ppi()}} << b;
        QTest::newRow("registry's position unusable: settings file's stays")
            << Values{{"NormPos", posA}, {"PixelsPerInch", ppi()}} << Values{{"NormPos", posB}, {"PixelsPerInch", otherPpi()}}
            << a;
    }

    void restoresThePosition()
    {
        QFETCH(Values, ini);
        QFETCH(Values, registry);
        QFETCH(QRect, expected);
        if (!ini.isEmpty())
            writeStore(vavo::settingsFilePath(), "TForm1", ini);
        if (!registry.isEmpty())
            writeStore(vavo::registryStorePath(), "TForm1", registry);
        TestForm form;
        form.show();
        // A null expected rect means the form is centred at its minimum track size.
        if (expected.isNull())
            expected = centred(QSize(800, 600));
        QCOMPARE(form.geometry(), expected);
        // Restoring a position leaves the window in the normal state.
        QCOMPARE(form.windowState(), Qt::WindowNoState);
    }

    void aPlaceOffEveryScreenIsBroughtBack()
    {
        // The saved rect is 800x600 (9800-9000 and 9600-9000) and lies off every screen. It must
        // be moved onto the primary screen without changing its size.
        writeStore(vavo::registryStorePath(), "TForm1", {{"NormPos", "9000,9000,9800,9600"}, {"PixelsPerInch", ppi()}});
        TestForm form;
        form.show();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(area.intersects(form.geometry()));
        QCOMPARE(form.size(), QSize(800, 600));
    }

    void handEditedLineWithoutQuotes()
    {
        QDir().mkpath(vavo::layoutStoreFolder());
        QFile file(vavo::registryStorePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The line is written as raw text rather than through QSettings. It has no PixelsPerInch,
        // and that case is accepted.
        file.write("[TForm1]\nNormPos=20,10,920,660\nShowCmd=1\n");
        file.close();
        TestForm form;
        form.show();
        QCOMPARE(form.geometry(), QRect(20, 10, 900, 650));
    }

    void restoresTheState_data()
    {
        QTest::addColumn<Values>("ini");
        QTest::addColumn<Values>("registry");
        QTest::addColumn<int>("state");
        QTest::newRow("1 normal") << Values{} << Values{{"ShowCmd", "1"}} << int(Qt::WindowNoState);
        // ShowCmd 2, 6 and 7 all restore minimised, 3 restores maximised, and 1, 5 or text that is
        // not a number restore normal.
        QTest::newRow("2 minimised") << Values{} << Values{{"ShowCmd", "2"}} << int(Qt::WindowMinimized);
        QTest::newRow("6 minimised") << Values{} << Values{{"ShowCmd", "6"}} << int(Qt::WindowMinimized);
        QTest::newRow("7 minimised") << Values{} << Values{{"ShowCmd", "7"}} << int(Qt::WindowMinimized);
        QTest::newRow("3 maximised") << Values{} << Values{{"ShowCmd", "3"}} << int(Qt::WindowMaximized);
        QTest::newRow("5 normal") << Values{} << Values{{"ShowCmd", "5"}} << int(Qt::WindowNoState);
        QTest::newRow("not a number") << Values{} << Values{{"ShowCmd", "max"}} << int(Qt::WindowNoState);
        // Flags 2 with ShowCmd 2 restores a minimised window that goes back to maximised.
        QTest::newRow("minimised, back to maximised")
            << Values{} << Values{{"ShowCmd", "2"}, {"Flags", "2"}} << int(Qt::WindowMinimized | Qt::WindowMaximized);
        QTest::newRow("settings file") << Values{{"ShowCmd", "3"}} << Values{} << int(Qt::WindowMaximized);
        QTest::newRow("registry wins") << Values{{"ShowCmd", "3"}} << Values{{"ShowCmd", "1"}} << int(Qt::WindowNoState);
        // When the registry store has no ShowCmd, the state in the settings file is used.
        QTest::newRow("registry without a state") << Values{{"ShowCmd", "3"}} << Values{{"NormPos", "1,2,3,4"}}
                                                  << int(Qt::WindowMaximized);
        // The state applies even when the position does not.
        QTest::newRow("other dots per inch") << Values{} << Values{{"ShowCmd", "3"}, {"PixelsPerInch", otherPpi()}}
                                             << int(Qt::WindowMaximized);
    }

    void restoresTheState()
    {
        QFETCH(Values, ini);
        QFETCH(Values, registry);
        QFETCH(int, state);
        if (!ini.isEmpty())
            writeStore(vavo::settingsFilePath(), "TForm1", ini);
        if (!registry.isEmpty())
            writeStore(vavo::registryStorePath(), "TForm1", registry);
        TestForm form;
        form.show();
        QCOMPARE(int(form.windowState()), state);
    }

    void restoresTheWidths_data()
    {
        QTest::addColumn<Values>("registry");
        QTest::addColumn<int>("panel2");
        // A saved width is applied. Without one the designed 200 stays, text that is not a number
        // or a negative value gives 0, and blanks around a number are ignored.
        QTest::newRow("saved") << Values{{"Panel2_Width", "317"}} << 317;
        QTest::newRow("missing") << Values{{"ShowCmd", "1"}} << 200;
        QTest::newRow("not a number") << Values{{"Panel2_Width", "wide"}} << 0;
        QTest::newRow("negative") << Values{{"Panel2_Width", "-40"}} << 0;
        QTest::newRow("with blanks") << Values{{"Panel2_Width", " 250 "}} << 250;
        // Only the registry store keeps the widths.
        QTest::newRow("in the settings file only") << Values{} << 200;
    }

    void restoresTheWidths()
    {
        QFETCH(Values, registry);
        QFETCH(int, panel2);
        // The settings file always holds 99 for Panel2_Width, and it must never show, since widths
        // are read only from the registry store.
        writeStore(vavo::settingsFilePath(), "TForm1", {{"Panel2_Width", "99"}});
        if (!registry.isEmpty())
            writeStore(vavo::registryStorePath(), "TForm1", registry);
        TestForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.Panel2->width(), panel2);
        // The top bar's width comes back too, but its layout overrides it at once.
        QCOMPARE(form.Panel1->width(), form.width());
    }

    void restartKeepsMaximisedStateAndWidth()
    {
        // The normal geometry is recorded before maximising, because after a restart the maximised
        // window must still report it as its normalGeometry.
        QRect normal;
        {
            TestForm form;
            form.show();
            form.setGeometry(30, 25, 810, 620);
            normal = form.geometry();
            form.splitter->setSizes({333, 472});
            QCOMPARE(form.Panel2->width(), 333);
            form.setWindowState(Qt::WindowMaximized);
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            form.close();
        }
        TestForm again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.windowState(), Qt::WindowMaximized);
        QCOMPARE(again.Panel2->width(), 333);
        QCOMPARE(again.normalGeometry(), normal);
    }

    void restoresOnlyOnFirstShow()
    {
        TestForm form;
        form.show();
        // The position is written after the first show. The second show must not read it, so the
        // form stays centred.
        writeStore(vavo::registryStorePath(), "TForm1", {{"NormPos", "20,10,920,660"}, {"PixelsPerInch", ppi()}});
        form.hide();
        form.show();
        QCOMPARE(form.geometry(), centred(QSize(800, 600)));
    }

    void minimumSize()
    {
        TestForm form;
        form.show();
        // The minimum size stops the form from shrinking below 800x600.
        form.resize(500, 300);
        QCOMPARE(form.size(), QSize(800, 600));
    }

    void preventResizeKeepsTheSizeAndTakesLeftAndTop()
    {
        // The section holds a 500x900 rect and a maximised state. With preventResize the box keeps
        // its own 171x266 size and only takes left and top.
        writeStore(vavo::settingsFilePath(), "Box",
                   {{"NormPos", "30,40,530,940"}, {"PixelsPerInch", ppi()}, {"ShowCmd", "3"}});
        QWidget box;
        box.resize(171, 266);
        vavo::FormPlacement placement(&box);
        placement.setSection("Box");
        placement.setPreventResize(true);
        placement.RestoreFormPlacement();
        // ShowCmd 3 is not applied, and the minimum and maximum sizes are both pinned to the
        // current size, so the box cannot be resized.
        QCOMPARE(box.geometry(), QRect(30, 40, 171, 266));
        QCOMPARE(box.windowState(), Qt::WindowNoState);
        QCOMPARE(box.minimumSize(), QSize(171, 266));
        QCOMPARE(box.maximumSize(), QSize(171, 266));
    }

    void sectionIsTheClassNameWithoutNamespace()
    {
        // With no section set, both components use the widget's class name as their section.
        QWidget w;
        vavo::FormPlacement placement(&w);
        QCOMPARE(placement.section(), QStringLiteral("QWidget"));
        vavo::FormStorage storage(&w);
        QCOMPARE(storage.section(), QStringLiteral("QWidget"));
    }

    void unwritableStoreDoesNotStopTheClose()
    {
        // A file where the folder should be: nothing can be written, and closing goes on.
        QFile blocker(vavo::layoutStoreFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TestForm form;
        form.show();
        // close must still return true and hide the form when neither store can be written.
        QVERIFY(form.close());
        QVERIFY(!form.isVisible());
    }
};

// A custom main is used so the environment is set before QApplication exists. QApplication, not a
// core application, is needed for widgets.
int main(int argc, char **argv)
{
    // A runtime folder of the test's own, in place before the platform looks for one.
    QTemporaryDir runtime;
    // If the temporary folder cannot be made, the inherited environment is left unchanged.
    if (runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QApplication app(argc, argv);
    TestFormStorage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_FormStorage.moc"
