// The info box on its own: its controls, the version line read from the program file,
// and its place kept between openings and runs.

#include "FormStorage.h"
#include "Info_Unit.h"
#include "ModalWindows.h"
#include "VersionInfo.h"
#include "WindowChildren.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <memory>
#include <stdexcept>

using vavo::testing::child;

namespace {

// Walks the focus chain from w and returns the first widget that takes Tab focus, is not inside w
// itself and is visible in w's window; if the walk wraps back to w, w itself is returned.
QWidget *nextTabStop(QWidget *w)
{
    QWidget *n = w->nextInFocusChain();
    // Skipping w's own descendants keeps a text box's inner widgets from counting as the stop
    // after it, so the result is the next control a user reaches with Tab.
    while (n != w && (!(n->focusPolicy() & Qt::TabFocus) || w->isAncestorOf(n) || !n->isVisibleTo(w->window())))
        n = n->nextInFocusChain();
    return n;
}

// Builds a rect of the given size centred on the primary screen's available area, using Qt's
// integer centre. On an available area of 0,0 1280x1024 the centre is 639,511, so a 171x266 box
// lands at 554,379.
QRect centred(QSize size)
{
    QRect r(QPoint(0, 0), size);
    r.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    return r;
}

// Opens a box the way the main window does, lets `drive` act on it while it is shown, and
// closes it with its OK button. Returns the dialog's result.
int openAndClose(const std::function<void(Tfrm_Info &)> &drive = {})
{
    // While modals is in scope, the dialog that openNew runs modally is handed to this lambda, and
    // the lambda's return value is what openNew passes back.
    vavo::ScriptedModalWindows modals([&](QDialog &dialog) {
        // A reference dynamic_cast throws std::bad_cast if some other dialog arrives, so the test
        // fails instead of driving the wrong window.
        auto &box = dynamic_cast<Tfrm_Info &>(dialog);
        // The box is shown before drive runs because the callers check visibility and read the
        // on-screen geometry.
        box.show();
        if (drive)
            drive(box);
        // The OK click is what sets the Accepted result that the lambda then returns.
        QTest::mouseClick(child<QPushButton>(box, "BitBtn1"), Qt::LeftButton);
        return box.result();
    });
    // openNew builds the box itself, so callers can only reach it through drive; the tests hold a
    // QPointer to it to see whether it is freed.
    return Tfrm_Info::openNew();
}

} // namespace

// Every test gets a fresh, empty config folder, so a place saved by one test never reaches the
// next, and a first opening always starts centred.
class TestInfo : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_config;

private slots:
    void init()
    {
        // Reassigning the pointer destroys the previous QTemporaryDir, which removes that folder
        // and everything the last test saved in it.
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        // XDG_CONFIG_HOME is where the settings file is looked up; it must be set before the box
        // is built so that the box reads and writes inside the fresh folder.
        qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
    }

    void cleanup()
    {
        // Clears the program file path that versionLine's second row points at a dummy file, so
        // later tests do not read that file.
        vavo::setProgramFilePath(QString());
    }

    // The box has a fixed 171x266 size, because minimum, maximum and actual size are all equal. It
    // stays on top and its title bar has no close, minimise or maximise button and no system menu,
    // so OK is the only way out.
    void window()
    {
        Tfrm_Info box;
        QCOMPARE(box.objectName(), QStringLiteral("frm_Info"));
        QCOMPARE(box.windowTitle(), QStringLiteral("Info"));
        QCOMPARE(box.size(), QSize(171, 266));
        QCOMPARE(box.minimumSize(), QSize(171, 266));
        QCOMPARE(box.maximumSize(), QSize(171, 266));
        const Qt::WindowFlags flags = box.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
        QCOMPARE(box.font().pixelSize(), 11);
        QCOMPARE(box.font().family(), QStringLiteral("MS Sans Serif"));
        // The placement helper keeps its place under the INI group Tfrm_Info, the same group that
        // reopensWhereItWasMoved reads back from the settings file.
        QVERIFY(box.findChild<vavo::FormPlacement *>("FormPlacement1"));
        QVERIFY(child<vavo::FormPlacement>(box, "FormPlacement1")->preventResize());
        QCOMPARE(child<vavo::FormPlacement>(box, "FormPlacement1")->section(), QStringLiteral("Tfrm_Info"));
    }

    // Each row holds a child's object name and its expected geometry in its parent's coordinates.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place");
        QTest::newRow("Panel1a") << "Panel1a" << QRect(0, 0, 171, 266);
        QTest::newRow("Image1") << "Image1" << QRect(5, 5, 163, 63);
        QTest::newRow("Memo1") << "Memo1" << QRect(5, 72, 164, 25);
        QTest::newRow("Label1") << "Label1" << QRect(5, 96, 156, 16);
        QTest::newRow("Memo2") << "Memo2" << QRect(4, 121, 165, 96);
        QTest::newRow("BitBtn1") << "BitBtn1" << QRect(7, 224, 161, 35);
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        Tfrm_Info box;
        // findChild searches at any depth, so the control does not have to be a direct child of
        // the box.
        auto *control = box.findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(control->geometry(), place);
    }

    void looks()
    {
        Tfrm_Info box;
        const QColor panel(255, 164, 72);
        // Packs the colour with red in the low byte and blue in the high byte: 255 + 164*256 +
        // 72*65536 = 4760831. This ties the QColor used below to that packed value.
        QCOMPARE(panel.red() | panel.green() << 8 | panel.blue() << 16, 4760831);
        // Without autoFillBackground the panel's Window colour would not be painted, so the
        // palette check alone would not prove that the orange shows.
        QVERIFY(child<QFrame>(box, "Panel1a")->autoFillBackground());
        QCOMPARE(child<QFrame>(box, "Panel1a")->palette().color(QPalette::Window), panel);

        // The logo label holds a pixmap of exactly its own 163x63 size, so nothing is scaled or
        // cropped.
        QCOMPARE(child<QLabel>(box, "Image1")->pixmap().size(), QSize(163, 63));

        QVERIFY(child<QTextEdit>(box, "Memo1")->isReadOnly());
        QCOMPARE(child<QTextEdit>(box, "Memo1")->frameShape(), QFrame::NoFrame);
        QCOMPARE(child<QTextEdit>(box, "Memo1")->palette().color(QPalette::Base), panel);
        QCOMPARE(child<QTextEdit>(box, "Memo1")->palette().color(QPalette::Text), QColor(255, 255, 0));
        QCOMPARE(child<QTextEdit>(box, "Memo1")->font().pixelSize(), 16);
        QVERIFY(child<QTextEdit>(box, "Memo1")->font().bold());
        QVERIFY(child<QTextEdit>(box, "Memo1")->font().italic());
        QCOMPARE(child<QTextEdit>(box, "Memo1")->font().family(), QStringLiteral("Arial"));
        // QTextEdit keeps alignment per block, so it is read from the first block's layout;
        // masking with AlignHorizontal_Mask ignores any vertical flags.
        QCOMPARE(child<QTextEdit>(box, "Memo1")->document()->firstBlock().layout()->textOption().alignment() & Qt::AlignHorizontal_Mask,
                 Qt::AlignHCenter);

        QCOMPARE(child<QLabel>(box, "Label1")->text(), QStringLiteral("Vavo"));
        QCOMPARE(child<QLabel>(box, "Label1")->palette().color(QPalette::WindowText), QColor(0, 128, 128));
        QCOMPARE(child<QLabel>(box, "Label1")->font().pixelSize(), 13);
        QVERIFY(child<QLabel>(box, "Label1")->font().bold());

        QVERIFY(child<QPlainTextEdit>(box, "Memo2")->isReadOnly());
        QCOMPARE(child<QPlainTextEdit>(box, "Memo2")->frameShape(), QFrame::NoFrame);
        QCOMPARE(child<QPlainTextEdit>(box, "Memo2")->palette().color(QPalette::Base), panel);
        QCOMPARE(child<QPlainTextEdit>(box, "Memo2")->palette().color(QPalette::Text), QColor(0, 0, 255));
        QCOMPARE(child<QPlainTextEdit>(box, "Memo2")->font().pixelSize(), 11);

        QCOMPARE(child<QPushButton>(box, "BitBtn1")->text(), QStringLiteral("OK - Grazie"));
        // As the dialog's default button, BitBtn1 is triggered by Return or Enter anywhere in the
        // box, which the focus and Return tests depend on.
        QVERIFY(child<QPushButton>(box, "BitBtn1")->isDefault());
        QVERIFY(!child<QPushButton>(box, "BitBtn1")->icon().isNull());
    }

    // The disclaimer must have exactly seven blocks, some empty and some a single space; splitting
    // the plain text on newlines must give back those same seven strings in order.
    void disclaimerHasSevenLines()
    {
        Tfrm_Info box;
        const QStringList expected = {" ", "formula \"freeware\" senza nessuna ", "", " ", " ", " ", ""};
        QCOMPARE(child<QPlainTextEdit>(box, "Memo2")->document()->blockCount(), 7);
        QCOMPARE(child<QPlainTextEdit>(box, "Memo2")->toPlainText().split(QLatin1Char('\n')), expected);
    }

    // The first row uses the test binary as the program file. The second row writes a file that is
    // only an ELF magic followed by text, so no version block is found and the line stays empty.
    void versionLine_data()
    {
        QTest::addColumn<bool>("withVersion");
        QTest::addColumn<QString>("line");
        // This test's own file carries the program's version block.
        QTest::newRow("program file with the version") << true << "Versione 1.0.0.9";
        QTest::newRow("program file without it") << false << "";
    }

    void versionLine()
    {
        QFETCH(bool, withVersion);
        QFETCH(QString, line);
        QTemporaryDir dir;
        // Only the second row changes the program file path; cleanup clears it afterwards.
        if (!withVersion) {
            const QString plain = dir.filePath("plain");
            QFile f(plain);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The literal is split so that the hex escape ends after 7f; written as one string,
            // the E that follows would be read as part of the escape.
            f.write("\x7f" "ELF but nothing else");
            f.close();
            vavo::setProgramFilePath(plain);
        }
        Tfrm_Info box;
        // An empty document still has one block, so the block count is 1 in both rows.
        QCOMPARE(child<QTextEdit>(box, "Memo1")->toPlainText(), line);
        QCOMPARE(child<QTextEdit>(box, "Memo1")->document()->blockCount(), 1);
        // The rest of the box is the same either way.
        QCOMPARE(child<QPlainTextEdit>(box, "Memo2")->document()->blockCount(), 7);
        QCOMPARE(child<QLabel>(box, "Label1")->text(), QStringLiteral("Vavo"));
        // An empty version line does not shrink or move Memo1; its geometry matches the controls
        // table.
        QCOMPARE(child<QTextEdit>(box, "Memo1")->geometry(), QRect(5, 72, 164, 25));
    }

    // A key of 0 marks the mouse-click row; the other rows press main Return and keypad Enter.
    void okHasTheFocusAndCloses_data()
    {
        QTest::addColumn<int>("key"); // 0: a click
        QTest::newRow("click") << 0;
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }

    void okHasTheFocusAndCloses()
    {
        QFETCH(int, key);
        Tfrm_Info box;
        box.show();
        // Right after show, the focus is already on OK, so a key press at once reaches the default
        // button.
        QCOMPARE(box.focusWidget(), child<QPushButton>(box, "BitBtn1"));
        if (key)
            QTest::keyClick(box.focusWidget(), Qt::Key(key));
        else
            QTest::mouseClick(child<QPushButton>(box, "BitBtn1"), Qt::LeftButton);
        // Accepting hides the dialog and sets Accepted; both are checked, because hiding alone
        // could also come from a reject.
        QVERIFY(!box.isVisible());
        QCOMPARE(box.result(), int(QDialog::Accepted));
    }

    // Both text boxes are read-only, so Return in either should not be used up as text input.
    void enterInATextBoxPressesOk_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("version line") << "Memo1";
        QTest::newRow("disclaimer") << "Memo2";
    }

    void enterInATextBoxPressesOk()
    {
        QFETCH(QString, box);
        Tfrm_Info info;
        info.show();
        // findChild looks for a plain QWidget because Memo1 is a QTextEdit and Memo2 is a
        // QPlainTextEdit.
        auto *text = info.findChild<QWidget *>(box);
        text->setFocus();
        QTest::keyClick(text, Qt::Key_Return);
        QVERIFY(!info.isVisible());
        QCOMPARE(info.result(), int(QDialog::Accepted));
    }

    // Tab goes from the version line to OK and then to the disclaimer; the logo and the name label
    // never take Tab focus.
    void tabOrder()
    {
        Tfrm_Info box;
        box.show();
        QCOMPARE(nextTabStop(child<QTextEdit>(box, "Memo1")), child<QPushButton>(box, "BitBtn1"));
        QCOMPARE(nextTabStop(child<QPushButton>(box, "BitBtn1")), child<QPlainTextEdit>(box, "Memo2"));
        QVERIFY(!(child<QLabel>(box, "Image1")->focusPolicy() & Qt::TabFocus));
        QVERIFY(!(child<QLabel>(box, "Label1")->focusPolicy() & Qt::TabFocus));
    }

    // openNew must make a box with no parent, show it and delete it before returning; the QPointer
    // turns null only when the object is destroyed, so hiding alone would not pass.
    void openMakesAnOwnerlessBoxAndFreesIt()
    {
        QPointer<Tfrm_Info> seen;
        const int result = openAndClose([&](Tfrm_Info &box) {
            seen = &box;
            QVERIFY(!box.parentWidget());
            QVERIFY(box.isVisible());
        });
        QCOMPARE(result, int(QDialog::Accepted));
        // seen was set inside the lambda, so a null here proves the box existed and was freed, not
        // that it was never made.
        QVERIFY(seen.isNull());
    }

    // An exception thrown while the box is running leaves openNew unchanged, yet the box must
    // still be deleted on the way out.
    void openFreesTheBoxWhenShowingFails()
    {
        QPointer<Tfrm_Info> seen;
        // The explicit int return type is needed because a lambda whose only statement is a throw
        // would otherwise be deduced as returning void.
        vavo::ScriptedModalWindows modals([&](QDialog &dialog) -> int {
            seen = &dynamic_cast<Tfrm_Info &>(dialog);
            throw std::runtime_error("show failed");
        });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, Tfrm_Info::openNew());
        QVERIFY(seen.isNull());
    }

    // The config folder is empty, so there is no saved place and the box opens centred on the
    // primary screen.
    void firstOpeningIsCentred()
    {
        QRect place;
        openAndClose([&](Tfrm_Info &box) { place = box.geometry(); });
        QCOMPARE(place, centred(QSize(171, 266)));
    }

    void reopensWhereItWasMoved()
    {
        // Moved by its title bar: the frame goes to 37,52.
        QRect moved;
        openAndClose([&](Tfrm_Info &box) {
            // Moving by the frame, as a title-bar drag does, leaves the client geometry offset by
            // the frame's borders; the test therefore saves geometry after the move instead of
            // assuming 37,52.
            box.move(37, 52);
            moved = box.geometry();
        });
        QCOMPARE(moved.size(), QSize(171, 266));
        // Guards against a false pass: if the move had no effect, the second opening would match
        // just by being centred again.
        QVERIFY(moved != centred(QSize(171, 266)));
        QRect place;
        openAndClose([&](Tfrm_Info &box) { place = box.geometry(); });
        QCOMPARE(place, moved);

        // Saved in the settings file, section Tfrm_Info; not in the registry store.
        QSettings ini(vavo::settingsFilePath(), QSettings::IniFormat);
        // NormPos is stored as left,top,right,bottom with right = left + 171 and bottom = top +
        // 266; a box at 45,80, for example, is stored as "45,80,216,346".
        QCOMPARE(ini.value("Tfrm_Info/NormPos").toString(), QStringLiteral("%1,%2,%3,%4")
                                                                .arg(moved.left())
                                                                .arg(moved.top())
                                                                .arg(moved.left() + 171)
                                                                .arg(moved.top() + 266));
        // ShowCmd 1 marks a box that was closed in its normal state.
        QCOMPARE(ini.value("Tfrm_Info/ShowCmd").toString(), QStringLiteral("1"));
        // The box's place goes only to the settings file; the registry-style store must not get a
        // Tfrm_Info group.
        QVERIFY(!QSettings(vavo::registryStorePath(), QSettings::IniFormat).childGroups().contains("Tfrm_Info"));
        // On disk, for the next run.
        QFile file(vavo::settingsFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("[Tfrm_Info]"));
        // The raw file is read to prove the place is already written to disk for the next run.
        // QSettings writes a string that holds commas inside quotes, so the value starts with a
        // quote.
        QVERIFY(text.contains(QStringLiteral("NormPos=\"%1,%2,").arg(moved.left()).arg(moved.top()).toUtf8()));
    }

    // A saved 600x800 rect and ShowCmd 3 must not resize or change the state of the fixed-size
    // box; only left and top are applied.
    void restoresLeftAndTopOnly()
    {
        {
            // The QSettings is scoped so that its destructor writes the values to disk before the
            // box reads them.
            QSettings ini(vavo::settingsFilePath(), QSettings::IniFormat);
            ini.setValue("Tfrm_Info/NormPos", "60,70,660,870");
            ini.setValue("Tfrm_Info/ShowCmd", "3");
            // PixelsPerInch matches the current screen, so the saved place is not discarded for a
            // DPI change and the left and top values really get used.
            ini.setValue("Tfrm_Info/PixelsPerInch", QString::number(vavo::screenPixelsPerInch()));
        }
        QRect place;
        Qt::WindowStates state;
        openAndClose([&](Tfrm_Info &box) {
            place = box.geometry();
            state = box.windowState();
        });
        // Left 60 and top 70 come from the store, while the size stays the designed 171x266.
        QCOMPARE(place, QRect(60, 70, 171, 266));
        QCOMPARE(state, Qt::WindowNoState);
    }
};

int main(int argc, char **argv)
{
    // A runtime folder of the test's own, in place before the platform looks for one.
    QTemporaryDir runtime;
    // If the temporary folder cannot be made, the inherited runtime folder is left in place.
    if (runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // The environment is set before QApplication is built, because the platform reads it during
    // construction.
    QApplication app(argc, argv);
    TestInfo test;
    // This makes test data paths resolve against this source file's folder.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_Info.moc"
