// What the windows tell a real X server: the title properties that the window manager
// draws in the title bar, the hints that keep buttons off the fixed dialogs' title bars,
// and what a close request of the window manager does. Runs under its own Xvfb.
#include "CatalogueStore.h"
#include "Info_Unit.h"
#include "MessageBoxes.h"
#include "Nuovo_Argomento_Unit.h"
#include "Nuovo_Memo_Unit.h"
#include "Nuovo_Settore_Unit.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {

xcb_connection_t *connection() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

xcb_atom_t atom(const char *name)
{
    xcb_connection_t *c = connection();
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return a;
}

struct Property {
    bool present = false;
    QByteArray bytes;
};

Property readProperty(QWidget *w, const char *name)
{
    xcb_connection_t *c = connection();
    auto *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(w->winId()), atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    Property p;
    if (reply) {
        p.present = reply->type != XCB_ATOM_NONE;
        const int bytes = xcb_get_property_value_length(reply);
        p.bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), bytes);
        std::free(reply);
    }
    return p;
}

// The window manager's close request, as a title bar's close box or Alt+F4 sends it.
void sendDeleteWindow(QWidget *w)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(w->winId());
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection(), 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(connection());
}

// The Motif hints record: flags, functions, decorations, input mode, status.
constexpr uint32_t kFlagFunctions = 1, kFlagDecorations = 2;
constexpr uint32_t kFuncAll = 1, kFuncResize = 2, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32;
constexpr uint32_t kDecorAll = 1, kDecorMenu = 16, kDecorMinimize = 32, kDecorMaximize = 64;

xcb_window_t rootWindow() { return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root; }

Property readWindowProperty(xcb_window_t window, const char *name)
{
    xcb_connection_t *c = connection();
    auto *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    Property p;
    if (reply) {
        p.present = reply->type != XCB_ATOM_NONE;
        p.bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
    }
    return p;
}

QString atomName(xcb_atom_t a)
{
    xcb_connection_t *c = connection();
    auto *reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
    if (!reply)
        return QString();
    const QString name = QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    std::free(reply);
    return name;
}

// openbox on the test's X server, for the lifetime of the object.
struct Openbox {
    QProcess process;
    bool start()
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!process.waitForStarted())
            return false;
        // Running once it announces itself on the root window, and managing windows once
        // it frames a probe window. A window mapped while openbox still starts up may be
        // left unmanaged: the probe is shown again until it is framed.
        if (!QTest::qWaitFor([] { return readWindowProperty(rootWindow(), "_NET_SUPPORTING_WM_CHECK").present; }, 20000))
            return false;
        QWidget probe;
        probe.resize(100, 100);
        for (int attempt = 0; attempt < 20; ++attempt) {
            probe.show();
            if (QTest::qWaitFor([&] { return readWindowProperty(xcb_window_t(probe.winId()), "_NET_FRAME_EXTENTS").present; }, 1000))
                return true;
            probe.hide();
        }
        return false;
    }
    ~Openbox()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished();
        }
    }
};

struct Dialogs {
    cattest::Store store;
    std::unique_ptr<QDialog> make(const QString &which)
    {
        if (which == QLatin1String("sector"))
            return std::make_unique<TNuovo_Settore>(store.db.get());
        if (which == QLatin1String("topic"))
            return std::make_unique<TNuovo_Argomento>(store.db.get());
        if (which == QLatin1String("memo"))
            return std::make_unique<Tfrm_New_Memo>(store.db.get());
        return std::make_unique<Tfrm_Info>(nullptr);
    }
};

} // namespace

class TestX11Windows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { cattest::isolateUserFolders(); QVERIFY(QGuiApplication::platformName() == QLatin1String("xcb")); }
    void boxCaption_data();
    void boxCaption();
    void noTitleBarButtons_data();
    void noTitleBarButtons();
    void closeRequest_data();
    void closeRequest();
    void underOpenbox_data();
    void underOpenbox();
    void cleanupTestCase() { m_openbox.reset(); }

private:
    std::unique_ptr<Openbox> m_openbox; // one for the run, from the first test that needs it
};

void TestX11Windows::boxCaption_data()
{
    QTest::addColumn<QString>("caption");
    // "Scelgliere un argomento a cui associare il memo" and the topic command's message 0.
    QTest::newRow("empty") << QString();
    QTest::newRow("given") << QStringLiteral("Dati incompleti");
}

void TestX11Windows::boxCaption()
{
    QFETCH(QString, caption);
    Property netName, name;
    bool seen = false;
    // Records and closes the box in every case; the checks come once it is gone.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (QTest::qWaitForWindowExposed(box)) {
            netName = readProperty(box, "_NET_WM_NAME");
            name = readProperty(box, "WM_NAME");
            seen = true;
        }
        box->done(0);
    });
    vavo::QtMessageBoxes().information(QStringLiteral("Scelgliere un argomento a cui associare il memo"), caption, nullptr);
    QVERIFY(seen);
    QCOMPARE(QString::fromUtf8(netName.bytes), caption);
    QCOMPARE(QString::fromUtf8(name.bytes), caption);
}

void TestX11Windows::noTitleBarButtons_data()
{
    QTest::addColumn<QString>("which");
    for (const char *w : {"sector", "topic", "memo", "info"})
        QTest::newRow(w) << QString::fromLatin1(w);
}

void TestX11Windows::noTitleBarButtons()
{
    QFETCH(QString, which);
    Dialogs dialogs;
    auto dialog = dialogs.make(which);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    const Property motif = readProperty(dialog.get(), "_MOTIF_WM_HINTS");
    QVERIFY(motif.present);
    QCOMPARE(motif.bytes.size(), 5 * 4);
    const auto *hints = reinterpret_cast<const uint32_t *>(motif.bytes.constData());
    QVERIFY(hints[0] & kFlagFunctions);
    QCOMPARE(hints[1] & (kFuncAll | kFuncResize | kFuncMinimize | kFuncMaximize | kFuncClose), 0u);
    QVERIFY(hints[0] & kFlagDecorations);
    QCOMPARE(hints[2] & (kDecorAll | kDecorMenu | kDecorMinimize | kDecorMaximize), 0u);
    dialog->hide();
}

void TestX11Windows::closeRequest_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("closes");
    for (const char *w : {"sector", "topic", "memo"}) {
        QTest::addRow("%s, nothing typed", w) << QString::fromLatin1(w) << QString() << true;
        QTest::addRow("%s, text typed", w) << QString::fromLatin1(w) << QStringLiteral("VIAGGI") << false;
    }
    QTest::newRow("info") << QStringLiteral("info") << QString() << true;
}

void TestX11Windows::closeRequest()
{
    QFETCH(QString, which);
    QFETCH(QString, typed);
    QFETCH(bool, closes);
    Dialogs dialogs;
    auto dialog = dialogs.make(which);
    QDialog *d = dialog.get();
    int result = -1;
    bool exposed = false;
    QString kept;
    // Records and closes the dialog in every case; the checks come once it is gone.
    QTimer::singleShot(0, [&] {
        exposed = QTest::qWaitForWindowExposed(d);
        if (!typed.isEmpty())
            d->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(typed);
        sendDeleteWindow(d);
        QTest::qWait(300);
        if (d->isVisible()) {
            // Still open, with the text as typed.
            if (!typed.isEmpty())
                kept = d->findChild<QLineEdit *>(QStringLiteral("Edit1"))->text();
            d->done(42);
        }
    });
    result = d->exec();
    QVERIFY(exposed);
    QCOMPARE(result != 42, closes);
    if (!closes && !typed.isEmpty())
        QCOMPARE(kept, typed);
    if (which == QLatin1String("info"))
        QCOMPARE(result, int(QDialog::Accepted)); // as "OK - Grazie"
}

void TestX11Windows::underOpenbox_data() { noTitleBarButtons_data(); }

// Under openbox, a window manager that reads the hints' decorations and functions apart:
// the fixed dialogs keep their title bar (the caption stays on screen) and can be moved,
// but not resized or maximised. Their close and minimise buttons stay: openbox never
// lets the hints take those away while a title bar is drawn (see the README).
void TestX11Windows::underOpenbox()
{
    QFETCH(QString, which);
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        QSKIP("openbox is not installed (scripts/setup.sh installs it with VAVO_WITH_TEST_TOOLS=1)");
    if (!m_openbox) {
        m_openbox = std::make_unique<Openbox>();
        QVERIFY2(m_openbox->start(), "openbox did not start");
    }
    Dialogs dialogs;
    auto dialog = dialogs.make(which);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), 20000)); // a loaded machine: the manager frames it first
    const auto window = xcb_window_t(dialog->winId());
    QTRY_VERIFY_WITH_TIMEOUT(readWindowProperty(window, "_NET_WM_ALLOWED_ACTIONS").present, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(readWindowProperty(window, "_NET_FRAME_EXTENTS").bytes.size() == 16, 20000);
    const QByteArray bytes = readWindowProperty(window, "_NET_WM_ALLOWED_ACTIONS").bytes;
    QStringList allowed;
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4)
        allowed << atomName(*reinterpret_cast<const uint32_t *>(bytes.constData() + i));
    QVERIFY2(allowed.contains(QStringLiteral("_NET_WM_ACTION_MOVE")), qPrintable(allowed.join(' ')));
    for (const char *refused : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
        QVERIFY2(!allowed.contains(QLatin1String(refused)), qPrintable(allowed.join(' ')));
    // Left, right, top, bottom: a title bar above, only borders around.
    const auto *extents = reinterpret_cast<const uint32_t *>(readWindowProperty(window, "_NET_FRAME_EXTENTS").bytes.constData());
    QVERIFY2(extents[2] > extents[0] + 8, qPrintable(QStringLiteral("%1 %2 %3 %4").arg(extents[0]).arg(extents[1]).arg(extents[2]).arg(extents[3])));
    dialog->hide();
}

QTEST_MAIN(TestX11Windows)
#include "tst_X11Windows.moc"
