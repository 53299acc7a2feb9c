// When the draft keeper writes: a short edit is drafted soon after its first key, and
// while the typing goes on the next draft is never more than the interval away.
#include "DBRichEdit.h"
#include "DraftKeeper.h"
#include "DraftStore.h"
#include "UserFolders.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace vavo;

class TestDraftKeeper : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_env.isValid());
        vavo::testing::isolateUserFolders(m_env);
    }
    void shortEditIsDraftedSoon();

private:
    QTemporaryDir m_env;
};

void TestDraftKeeper::shortEditIsDraftedSoon()
{
    QTemporaryDir dir;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new DBRichEdit(&window);
    layout->addWidget(edit);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();

    const QString file = dir.filePath(QStringLiteral("bozze.sqlite"));
    DraftKeeper keeper(&window, edit, file);
    Draft memo;
    memo.store = QStringLiteral("/archivio/Vavo.sqlite");
    memo.sector = 1;
    memo.topic = 10;
    memo.title = QStringLiteral("ALFA");
    keeper.begin(memo);
    QCOMPARE(keeper.nextDraftIn(), -1);

    // The first key of an edit: its draft is due within half a second.
    QSignalSpy written(&keeper, &DraftKeeper::written);
    QTest::keyClick(edit, Qt::Key_A);
    QVERIFY2(keeper.nextDraftIn() > 0 && keeper.nextDraftIn() <= 500, qPrintable(QString::number(keeper.nextDraftIn())));
    QVERIFY(written.wait(15000));
    const QList<Draft> drafts = DraftStore(file).drafts(memo.store);
    QCOMPARE(drafts.size(), 1);
    QCOMPARE(drafts.first().title, QStringLiteral("ALFA"));

    // Typing goes on: the next draft is due within a second of the last one.
    QTest::keyClick(edit, Qt::Key_B);
    QVERIFY2(keeper.nextDraftIn() > 0 && keeper.nextDraftIn() <= 1000, qPrintable(QString::number(keeper.nextDraftIn())));
    QVERIFY(written.wait(15000));
    keeper.end();
    QCOMPARE(DraftStore(file).drafts(memo.store).size(), 0);
}

QTEST_MAIN(TestDraftKeeper)
#include "tst_DraftKeeper.moc"
