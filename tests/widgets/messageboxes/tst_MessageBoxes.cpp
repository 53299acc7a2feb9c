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

// Runs look on the box once it is up, then presses its escape button.
void whenShown(const std::function<void(QMessageBox *)> &look)
{
    QTimer::singleShot(0, [look] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QVERIFY(box->isVisible());
        look(box);
        box->done(0);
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
    whenShown([&](QMessageBox *box) { centre = box->frameGeometry().center(); });
    QtMessageBoxes().error(QStringLiteral("Tabella non trovata."), withParent ? &parent : nullptr);
    QVERIFY((centre - screenCentre()).manhattanLength() <= 2);
}

void TestMessageBoxes::centredOverShownParent()
{
    QWidget parent;
    parent.setGeometry(10, 20, 300, 200);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QPoint centre;
    whenShown([&](QMessageBox *box) { centre = box->geometry().center(); });
    QtMessageBoxes().information(QStringLiteral("Testo"), QStringLiteral("Titolo"), &parent);
    QVERIFY2((centre - parent.geometry().center()).manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
}

QTEST_MAIN(TestMessageBoxes)
#include "tst_MessageBoxes.moc"
