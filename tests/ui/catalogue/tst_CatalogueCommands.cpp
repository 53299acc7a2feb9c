// The main window's commands that open the sector and topic dialogs, on a real main
// window over a seeded store.

#include "CatalogueStore.h"

#include "DBRichEdit.h"
#include "DataSource.h"
#include "LookupComboBox.h"
#include "LookupListBox.h"
#include "Memo_Unit1.h"
#include "WindowChildren.h"
#include "MessageBoxes.h"
#include "ModalWindows.h"
#include "Nuovo_Argomento_Unit.h"
#include "Nuovo_Settore_Unit.h"
#include "Query.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <optional>

using cattest::Row;
using Kind = vavo::MessageBoxes::Kind;

using namespace vavo::testing;

namespace {

// Sector 1 "ARTE": topics 0 "PITTURA" (one memo) and 1 "SCULTURA".
// Sector 2 "MUSICA": topics 2 "OPERA" and 3 "JAZZ", no memos.
void seed(const cattest::Store &s)
{
    s.addSector(1, QStringLiteral("ARTE"));
    s.addSector(2, QStringLiteral("MUSICA"));
    s.addTopic(1, 0, QStringLiteral("PITTURA"));
    s.addTopic(1, 1, QStringLiteral("SCULTURA"));
    s.addTopic(2, 2, QStringLiteral("OPERA"));
    s.addTopic(2, 3, QStringLiteral("JAZZ"));
    s.addMemo(1, 0, QStringLiteral("GIOTTO"));
}

std::optional<Qt::CursorShape> pointer()
{
    if (const QCursor *c = QGuiApplication::overrideCursor())
        return c->shape();
    return std::nullopt;
}

} // namespace

class TestCatalogueCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<cattest::Store> m_store;
    std::unique_ptr<vavo::RecordingMessageBoxes> m_boxes;
    std::unique_ptr<TForm1> m_form;
    int m_dialogs = 0;
    // What each dialog does when a command runs it.
    std::function<int(TNuovo_Settore &)> m_sectorAct;
    std::function<int(TNuovo_Argomento &)> m_topicAct;
    vavo::ScriptedModalWindows m_modals{[this](QDialog &dialog) {
        if (auto *sector = qobject_cast<TNuovo_Settore *>(&dialog))
            return m_sectorAct(*sector);
        return m_topicAct(dynamic_cast<TNuovo_Argomento &>(dialog));
    }};
    std::optional<Qt::CursorShape> m_pointerInDialog;

    TForm1 &form() { return *m_form; }

    void openForm()
    {
        m_form = std::make_unique<TForm1>(m_store->dir.path());
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QVERIFY2(m_boxes->boxes().empty(), qPrintable(m_boxes->texts().join(QLatin1Char('|'))));
    }

    void chooseSector(const QString &key)
    {
        sectorPicker(form())->setValue(key);
        form().rxlc_SettoreCloseUp();
    }

    void chooseTopic(const QString &key)
    {
        form().RxLC_ArgomentiDropDown();
        topicPicker(form())->setValue(key);
        form().RxLC_ArgomentiCloseUp();
    }

    /// What the user does in the sector dialog, run as exec() would run it.
    void onSectorDialog(std::function<void(TNuovo_Settore &)> act)
    {
        m_sectorAct = [this, act](TNuovo_Settore &dlg) {
            ++m_dialogs;
            m_pointerInDialog = pointer();
            dlg.show();
            act(dlg);
            if (dlg.isVisible())
                child<QPushButton>(dlg, "BitBtn1")->click();
            return dlg.result();
        };
    }

    void onTopicDialog(std::function<void(TNuovo_Argomento &)> act)
    {
        m_topicAct = [this, act](TNuovo_Argomento &dlg) {
            ++m_dialogs;
            m_pointerInDialog = pointer();
            dlg.show();
            act(dlg);
            if (dlg.isVisible())
                child<QPushButton>(dlg, "BitBtn1")->click();
            return dlg.result();
        };
    }

    QStringList pickerRows(vavo::LookupComboBox *picker)
    {
        QStringList out;
        vavo::Query *q = picker == sectorPicker(form()) ? form().qry_Settori : form().qry_Argomenti;
        if (!q->active())
            return out;
        for (int r = 0; r < q->recordCount(); ++r)
            out << q->value(r, q->fieldIndex(QStringLiteral("Descrizione"))).toString();
        return out;
    }

    static void addText(QLineEdit *edit, const QString &text)
    {
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

private slots:
    void initTestCase() { cattest::isolateUserFolders(); }

    void init()
    {
        m_store = std::make_unique<cattest::Store>();
        seed(*m_store);
        m_boxes = std::make_unique<vavo::RecordingMessageBoxes>();
        m_dialogs = 0;
        m_pointerInDialog.reset();
        onSectorDialog([](TNuovo_Settore &) {});
        onTopicDialog([](TNuovo_Argomento &) {});
    }

    void cleanup()
    {
        if (m_form) {
            m_form->close();
            m_form.reset();
        }
        m_boxes.reset();
        m_store.reset();
    }

    void sectorDialogWithoutChangesRereadsNothing()
    {
        openForm();
        chooseSector(QStringLiteral("2"));
        QSignalSpy reread(form().qry_Settori, &vavo::Query::afterOpen);
        menuItem(form(), "Nuovosettore1")->trigger();
        QCOMPARE(m_dialogs, 1);
        QCOMPARE(reread.count(), 0);
        QVERIFY(m_boxes->boxes().empty());
        QCOMPARE(m_pointerInDialog, std::nullopt);
        QCOMPARE(pointer(), std::nullopt);
        QCOMPARE(sectorPicker(form())->value(), QStringLiteral("2"));
    }

    void sectorAddedIsListedInThePicker()
    {
        openForm();
        chooseSector(QStringLiteral("2"));
        std::optional<Qt::CursorShape> pointerWhileRereading;
        connect(form().qry_Settori, &vavo::Query::afterOpen, this, [&] { pointerWhileRereading = pointer(); });
        onSectorDialog([](TNuovo_Settore &d) {
            QCOMPARE(child<vavo::Query>(d, "qry_Lista")->recordCount(), 2);
            addText(child<QLineEdit>(d, "Edit1"), QStringLiteral("CINEMA"));
            QVERIFY(d.Modificato);
        });
        menuItem(form(), "Nuovosettore1")->trigger();
        QCOMPARE(m_dialogs, 1);
        QCOMPARE(m_pointerInDialog, std::nullopt);
        QCOMPARE(pointerWhileRereading, std::optional<Qt::CursorShape>(Qt::WaitCursor));
        QCOMPARE(pointer(), std::nullopt);
        QCOMPARE(pickerRows(sectorPicker(form())),
                 (QStringList{QStringLiteral("ARTE"), QStringLiteral("CINEMA"), QStringLiteral("MUSICA")}));
        // The chosen sector stays chosen.
        QCOMPARE(sectorPicker(form())->value(), QStringLiteral("2"));
        QVERIFY(m_boxes->boxes().empty());
    }

    void refusedDeleteStillRereadsTheSectors()
    {
        openForm();
        QSignalSpy reread(form().qry_Settori, &vavo::Query::afterOpen);
        onSectorDialog([](TNuovo_Settore &d) {
            child<vavo::Query>(d, "qry_Lista")->first(); // ARTE, which holds a memo
            child<QAction>(d, "Elimina1")->trigger();
        });
        menuItem(form(), "Nuovosettore1")->trigger();
        QCOMPARE(m_boxes->boxes().size(), size_t(1));
        QCOMPARE(m_boxes->boxes().front().caption, QStringLiteral("Vavo - Operazione non conclusa"));
        QCOMPARE(reread.count(), 1);
        QCOMPARE(m_store->sectors().size(), 2);
    }

    void deletingTheChosenSectorEmptiesThePicker()
    {
        openForm();
        chooseSector(QStringLiteral("2"));
        QCOMPARE(pickerRows(topicPicker(form())), (QStringList{QStringLiteral("JAZZ"), QStringLiteral("OPERA")}));
        onSectorDialog([](TNuovo_Settore &d) {
            child<vavo::Query>(d, "qry_Lista")->last(); // MUSICA, no memos
            child<QAction>(d, "Elimina1")->trigger();
        });
        menuItem(form(), "Nuovosettore1")->trigger();
        QVERIFY(m_boxes->boxes().empty());
        QCOMPARE(pickerRows(sectorPicker(form())), QStringList{QStringLiteral("ARTE")});
        QCOMPARE(sectorPicker(form())->value(), QStringLiteral("null"));
        QCOMPARE(m_store->topics(), (QList<Row>{{1, 0, QStringLiteral("PITTURA")}, {1, 1, QStringLiteral("SCULTURA")}}));
    }

    void topicCommandWithoutASectorShowsMessage0()
    {
        openForm();
        QCOMPARE(sectorPicker(form())->value(), QStringLiteral("null"));
        menuItem(form(), "MenuItem2")->trigger();
        QCOMPARE(m_dialogs, 0);
        QCOMPARE(m_boxes->boxes().size(), size_t(1));
        QCOMPARE(m_boxes->boxes().front().kind, Kind::Information);
        QCOMPARE(m_boxes->boxes().front().text, QStringLiteral("Scelgliere un settore a cui associare l'argomento"));
        QCOMPARE(m_boxes->boxes().front().caption, QString());
        QCOMPARE(pointer(), std::nullopt);
    }

    void topicDialogGetsTheChosenSector()
    {
        openForm();
        chooseSector(QStringLiteral("2"));
        chooseTopic(QStringLiteral("2")); // OPERA
        QSignalSpy reread(form().qry_Argomenti, &vavo::Query::afterOpen);
        std::optional<Qt::CursorShape> pointerWhileRereading;
        connect(form().qry_Argomenti, &vavo::Query::afterOpen, this, [&] { pointerWhileRereading = pointer(); });
        onTopicDialog([](TNuovo_Argomento &d) {
            QCOMPARE(d.Id_Settore_Scelto, 2);
            QCOMPARE(d.Descrizione_Settore, QStringLiteral("MUSICA"));
            QCOMPARE(child<QLabel>(d, "Label4")->text(), QStringLiteral("MUSICA"));
            QCOMPARE(child<vavo::Query>(d, "qry_Lista")->recordCount(), 2);
            addText(child<QLineEdit>(d, "Edit1"), QStringLiteral("BLUES"));
        });
        menuItem(form(), "MenuItem2")->trigger();
        QCOMPARE(m_dialogs, 1);
        QCOMPARE(m_pointerInDialog, std::nullopt);
        QCOMPARE(reread.count(), 1);
        QCOMPARE(pointerWhileRereading, std::optional<Qt::CursorShape>(Qt::WaitCursor));
        QCOMPARE(pointer(), std::nullopt);
        QCOMPARE(m_store->topics().last(), (Row{2, 4, QStringLiteral("BLUES")}));
        QCOMPARE(pickerRows(topicPicker(form())),
                 (QStringList{QStringLiteral("BLUES"), QStringLiteral("JAZZ"), QStringLiteral("OPERA")}));
        // The topic picker keeps the topic it showed.
        QCOMPARE(topicPicker(form())->value(), QStringLiteral("2"));
    }

    void topicDialogWithoutChangesRereadsNothing()
    {
        openForm();
        chooseSector(QStringLiteral("1"));
        QSignalSpy reread(form().qry_Argomenti, &vavo::Query::afterOpen);
        menuItem(form(), "MenuItem2")->trigger();
        QCOMPARE(m_dialogs, 1);
        QCOMPARE(reread.count(), 0);
        QVERIFY(m_boxes->boxes().empty());
    }

    // A memo being edited is saved before a dialog opens, so the dialog's writes never
    // fall inside the edit's transaction and nothing typed is lost.
    void pendingEditIsSavedFirst_data()
    {
        QTest::addColumn<bool>("sectorCommand");
        QTest::newRow("sector dialog") << true;
        QTest::newRow("topic dialog") << false;
    }

    void pendingEditIsSavedFirst()
    {
        QFETCH(bool, sectorCommand);
        openForm();
        chooseSector(QStringLiteral("1"));
        chooseTopic(QStringLiteral("0"));
        QCOMPARE(form().qry_Titoli->recordCount(), 1);
        form().edita1Click();
        QVERIFY(form().Database1->inTransaction());
        bodyEditor(form())->setFocus();
        QTest::keyClicks(bodyEditor(form()), QStringLiteral("nuovo testo"));
        bool editOpenInDialog = true;
        onSectorDialog([&](TNuovo_Settore &d) {
            editOpenInDialog = form().Database1->inTransaction();
            addText(child<QLineEdit>(d, "Edit1"), QStringLiteral("CINEMA"));
        });
        onTopicDialog([&](TNuovo_Argomento &d) {
            editOpenInDialog = form().Database1->inTransaction();
            addText(child<QLineEdit>(d, "Edit1"), QStringLiteral("AFFRESCO"));
        });
        (sectorCommand ? menuItem(form(), "Nuovosettore1") : menuItem(form(), "MenuItem2"))->trigger();
        QCOMPARE(m_dialogs, 1);
        QVERIFY(!editOpenInDialog);
        QVERIFY2(m_boxes->boxes().empty(), qPrintable(m_boxes->texts().join(QLatin1Char('|'))));
        QVERIFY(!form().Database1->inTransaction());
        const QList<Row> memo = m_store->rows(QStringLiteral("SELECT Id_Settore, Id_Argomento, Data_Argomento FROM Data_Memo"));
        QCOMPARE(memo.size(), 1);
        QVERIFY2(memo.front().description.contains(QStringLiteral("nuovo testo")), qPrintable(memo.front().description));
        QCOMPARE(sectorCommand ? m_store->sectors().size() : m_store->topics().size(), sectorCommand ? 3 : 5);
    }

    void failedSaveOfThePendingEditKeepsTheDialogClosed()
    {
        // The store refuses every change of a memo.
        m_store->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Data_Memo BEGIN "
                                     "SELECT RAISE(ABORT, 'Memo protetto dal test'); END"));
        openForm();
        chooseSector(QStringLiteral("1"));
        chooseTopic(QStringLiteral("0"));
        form().edita1Click();
        bodyEditor(form())->setFocus();
        QTest::keyClicks(bodyEditor(form()), QStringLiteral("non salvabile"));
        menuItem(form(), "Nuovosettore1")->trigger();
        QCOMPARE(m_dialogs, 0);
        QCOMPARE(m_boxes->boxes().size(), size_t(1));
        QCOMPARE(m_boxes->boxes().front().kind, Kind::Error);
        // Still editing: the text is not lost.
        QVERIFY(form().Database1->inTransaction());
        QVERIFY(bodyEditor(form())->toPlainText().contains(QStringLiteral("non salvabile")));
    }

    void shortcutsOnThePickers()
    {
        openForm();
        form().activateWindow();
        QApplication::setActiveWindow(m_form.get());
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        sectorPicker(form())->setFocus();
        QTest::keyClick(sectorPicker(form()), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(m_dialogs, 1);
        chooseSector(QStringLiteral("1"));
        topicPicker(form())->setFocus();
        QTest::keyClick(topicPicker(form()), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(m_dialogs, 2);
    }
};

QTEST_MAIN(TestCatalogueCommands)
#include "tst_CatalogueCommands.moc"
