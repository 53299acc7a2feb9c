// The real message boxes (QtMessageBoxes), answered from a timer while they are up.
#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace vavo;

namespace {

// What whenShown saw: whether a message box was up, and whether it was visible.
struct Seen {
    bool box = false;
    bool visible = false;
};

// Runs look on the box once it is up, then closes it, in every case: nothing is asserted
// in here, since a failed check would return before the close and leave exec() waiting.
// The test asserts on what was recorded once the box is gone.
void whenShown(Seen &seen, const std::function<void(QMessageBox *)> &look)
{
    QTimer::singleShot(0, [&seen, look] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box) {
            seen.box = true;
            seen.visible = box->isVisible();
            look(box);
        }
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->done(0);
    });
}

QPoint screenCentre() { return QGuiApplication::primaryScreen()->availableGeometry().center(); }

} // namespace

class TestMessageBoxes : public QObject {
    Q_OBJECT
private slots:
    void centredWithoutShownParent_data();
    void centredWithoutShownParent();
    void centredOverShownParent();
    void wideEnoughForTheCaption_data();
    void wideEnoughForTheCaption();
};

void TestMessageBoxes::centredWithoutShownParent_data()
{
    QTest::addColumn<bool>("withParent");
    // The start-up error box: its parent, the main window, is not on screen yet.
    QTest::newRow("parent not shown") << true;
    QTest::newRow("no parent") << false;
}

void TestMessageBoxes::centredWithoutShownParent()
{
    QFETCH(bool, withParent);
    QWidget parent;
    parent.setGeometry(0, 0, 120, 90); // where an unplaced window sits
    QPoint centre;
    Seen seen;
    whenShown(seen, [&](QMessageBox *box) { centre = box->frameGeometry().center(); });
    QtMessageBoxes().error(QStringLiteral("Tabella non trovata."), withParent ? &parent : nullptr);
    QVERIFY(seen.box && seen.visible);
    QVERIFY((centre - screenCentre()).manhattanLength() <= 2);
}

void TestMessageBoxes::centredOverShownParent()
{
    QWidget parent;
    parent.setGeometry(10, 20, 300, 200);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QPoint centre;
    Seen seen;
    whenShown(seen, [&](QMessageBox *box) { centre = box->geometry().center(); });
    QtMessageBoxes().information(QStringLiteral("Testo"), QStringLiteral("Titolo"), &parent);
    QVERIFY(seen.box && seen.visible);
    QVERIFY2((centre - parent.geometry().center()).manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
}

void TestMessageBoxes::wideEnoughForTheCaption_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::newRow("new memo without a title") << QStringLiteral("Inserire un titolo valido") << QStringLiteral("Dati non completi");
    QTest::newRow("short text") << QStringLiteral("Fatto") << QStringLiteral("Operazione terminata");
    QTest::newRow("text wider than its caption") << QStringLiteral("Nessun memo aperto, operazione terminata")
                                                 << QStringLiteral("Cerca");
}

// The title bar shows the whole caption: the box is at least as wide as the caption in
// a title bar's bold face with the bar's icon and buttons beside it.
void TestMessageBoxes::wideEnoughForTheCaption()
{
    QFETCH(QString, text);
    QFETCH(QString, caption);
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int needed = metrics.horizontalAdvance(caption) + 4 * metrics.height();
    int width = 0;
    int textWidth = 0;
    Seen seen;
    whenShown(seen, [&](QMessageBox *box) {
        width = box->width();
        textWidth = box->fontMetrics().horizontalAdvance(box->text());
    });
    QtMessageBoxes().information(text, caption, nullptr);
    QVERIFY(seen.box);
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
    QVERIFY2(width >= MessageBoxes::captionWidth(caption), qPrintable(QString::number(width)));
    QVERIFY(width > textWidth); // the text as ever on one line
}

QTEST_MAIN(TestMessageBoxes)
#include "tst_MessageBoxes.moc"
