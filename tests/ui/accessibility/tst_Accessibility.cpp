// What assistive technology reads from the windows, through Qt's accessibility
// interfaces: each control's role and Italian name, the pickers' shown text as their value
// and the title list's current row, and the events sent when they change.
#include "CatalogueStore.h"
#include "Info_Unit.h"
#include "LookupComboBox.h"
#include "LookupListBox.h"
#include "Memo_Unit1.h"
#include "MessageBoxes.h"
#include "Nuovo_Argomento_Unit.h"
#include "Nuovo_Memo_Unit.h"
#include "Nuovo_Settore_Unit.h"
#include "Cerca_Unit.h"
#include "FontChooser.h"
#include "QtTranslation.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <vector>

namespace {

// One accessibility update as recordEvent stores it: the object that sent it, its kind, the child
// index it names, and a text that is filled only for value-change and text-update events and stays
// empty for every other kind.
struct Event {
    QObject *object;
    QAccessible::Event type;
    int child;
    QString value;
};
// Every update handed to recordEvent, in arrival order. Tests clear it right before the action
// they check, so updates from startup or from earlier tests cannot satisfy a later assertion.
std::vector<Event> g_events;

// Installed by initTestCase as Qt's update handler, so it is called for each update the widgets
// post through QAccessible::updateAccessibility.
void recordEvent(QAccessibleEvent *event)
{
    QString value;
    // The kind is checked before each downcast because only these two event classes carry a text;
    // casting any other event to them would be invalid.
    if (event->type() == QAccessible::ValueChanged)
        value = static_cast<QAccessibleValueChangeEvent *>(event)->value().toString();
    else if (event->type() == QAccessible::TextUpdated)
        value = static_cast<QAccessibleTextUpdateEvent *>(event)->textInserted();
    // The child index is copied as Qt gives it, where -1 means the event concerns the object
    // itself and not one of its children.
    g_events.push_back({event->object(), event->type(), event->child(), value});
}

// Qt owns and caches the returned interface, so callers never delete it; it is null when Qt has
// none for the object, which is why the name tests QVERIFY it before use.
QAccessibleInterface *accessible(QObject *o) { return QAccessible::queryAccessibleInterface(o); }

} // namespace

// All slots share one main window, built once in initTestCase, and Qt Test runs them in
// declaration order. titleListCurrentRow relies on that order: it expects the two memos of topic
// 10 to be listed, and pickerValue leaves sector 1, with its first topic "Linux", chosen.
class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Only closes the form; the unique_ptr member deletes it together with the test object.
    void cleanupTestCase() { m_form->close(); }
    void mainWindowNames_data();
    void mainWindowNames();
    void dialogNames_data();
    void dialogNames();
    void pickerValue();
    void titleListCurrentRow();
    void closedPickerUpDown();
    void windowsAreFrames();
    void searchWindowNames_data();
    void searchWindowNames();
    void fontDialogNames();

private:
    // Looks for a descendant of the main window with that object name and type T; the result is
    // null when either does not match.
    template <typename T>
    T *control(const char *name) const
    {
        return m_form->findChild<T *>(QLatin1String(name));
    }

    QTemporaryDir m_home;
    // The sample catalogue that every test reads, filled in initTestCase before the form is built
    // from its program folder.
    std::unique_ptr<vavo::testing::CatalogueStore> m_store;
    std::unique_ptr<TForm1> m_form;
    vavo::RecordingMessageBoxes m_boxes;
};

// The order matters: the data must exist before the form reads it, and the handler is installed
// before the form is shown, so the updates caused by showing it are recorded too.
void TestAccessibility::initTestCase()
{
    vavo::testing::isolateUserFolders(m_home);
    m_store = std::make_unique<vavo::testing::CatalogueStore>();
    m_store->sector(1, QStringLiteral("Informatica"));
    m_store->sector(2, QStringLiteral("Cucina"));
    // Sector 1 gets topics 10 and 11, and topic 10 gets the two memos BACKUP and CRONTAB, which
    // titleListCurrentRow expects as rows 0 and 1.
    m_store->topic(1, 10, QStringLiteral("Linux"));
    m_store->topic(1, 11, QStringLiteral("Qt"));
    m_store->memo(1, 10, QStringLiteral("BACKUP"), QStringLiteral("Copia di sicurezza"));
    m_store->memo(1, 10, QStringLiteral("CRONTAB"), QStringLiteral("Lavori pianificati"));
    m_form = std::make_unique<TForm1>(m_store->programDir());
    QAccessible::installUpdateHandler(recordEvent);
    m_form->show();
    // Fails the whole run if the window is not exposed within QTest's default timeout.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // Run on the X11 platform with an accessibility bus, the events are checked too.
    if (qEnvironmentVariableIsSet("VAVO_EXPECT_ACCESSIBILITY"))
        QTRY_VERIFY(QAccessible::isActive());
}

void TestAccessibility::mainWindowNames_data()
{
    QTest::addColumn<QString>("control");
    // The role is stored as an int so that the column's type matches the QFETCH in
    // mainWindowNames, and a failed comparison prints plain numbers.
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::newRow("sector picker") << "rxlc_Settore" << int(QAccessible::ComboBox) << "Settore";
    QTest::newRow("topic picker") << "RxLC_Argomenti" << int(QAccessible::ComboBox) << "Argomenti";
    QTest::newRow("title list") << "DBLookupListBox1" << int(QAccessible::List) << "Titolo del memo";
    QTest::newRow("body") << "RxDBRichEdit1" << int(QAccessible::EditableText) << "Testo del memo";
    QTest::newRow("logo") << "Image1" << int(QAccessible::Graphic) << "Vavo";
    // Hidden; named, so that its text changing every second is not announced as a new name.
    QTest::newRow("clock") << "ProClockLabel1" << int(QAccessible::StaticText) << "Data e ora";
    QTest::newRow("font button") << "Button3" << int(QAccessible::Button) << "Font";
    QTest::newRow("save button") << "Button1" << int(QAccessible::Button) << "Salva modifiche";
    QTest::newRow("cancel button") << "Button2" << int(QAccessible::Button) << "Annulla modifiche";
}

void TestAccessibility::mainWindowNames()
{
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    // findChild searches the whole tree below the form, so a control inside nested panels is still
    // found by its object name.
    QWidget *w = m_form->findChild<QWidget *>(control);
    QVERIFY(w);
    QAccessibleInterface *iface = accessible(w);
    QVERIFY(iface);
    QCOMPARE(int(iface->role()), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
}

void TestAccessibility::dialogNames_data()
{
    // Picks the window that dialogNames builds: "sector", "topic" and "memo" select their dialogs,
    // and any other value builds the info window.
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("sector: new text") << "sector" << "Edit1" << "Testo nuovo settore";
    QTest::newRow("sector: list") << "sector" << "DBGrid1" << "Settori esistenti";
    QTest::newRow("sector: rename") << "sector" << "Edit2" << "Edita settore";
    QTest::newRow("sector: save") << "sector" << "BitBtn2" << "Salva";
    QTest::newRow("sector: close") << "sector" << "BitBtn1" << "Chiudi";
    QTest::newRow("topic: new text") << "topic" << "Edit1" << "Testo nuovo argomento";
    QTest::newRow("topic: list") << "topic" << "DBGrid1" << "Argomenti esistenti";
    QTest::newRow("topic: rename") << "topic" << "Edit2" << "Edita argomento";
    QTest::newRow("memo: title") << "memo" << "Edit1" << "Titolo";
    QTest::newRow("memo: body") << "memo" << "RxDBRichEdit1" << "Memo";
    QTest::newRow("info: version") << "info" << "Memo1" << "Versione";
    QTest::newRow("info: disclaimer") << "info" << "Memo2" << "Avvertenza";
    QTest::newRow("info: ok") << "info" << "BitBtn1" << "OK - Grazie";
}

void TestAccessibility::dialogNames()
{
    QFETCH(QString, dialog);
    QFETCH(QString, control);
    QFETCH(QString, name);
    // Owned by this row only, so each row works on a fresh window that is deleted when the row
    // ends.
    std::unique_ptr<QWidget> window;
    if (dialog == QLatin1String("sector"))
        window = std::make_unique<TNuovo_Settore>(m_form->Database1, m_form.get());
    else if (dialog == QLatin1String("topic"))
        window = std::make_unique<TNuovo_Argomento>(m_form->Database1, m_form.get());
    else if (dialog == QLatin1String("memo"))
        window = std::make_unique<Tfrm_New_Memo>(m_form->Database1, m_form.get());
    else
        window = std::make_unique<Tfrm_Info>(nullptr);
    // The control is looked up by object name inside the window just built, never inside the main
    // form.
    QWidget *w = window->findChild<QWidget *>(control);
    QVERIFY(w);
    QAccessibleInterface *iface = accessible(w);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), name);
}

// Before any choice the sector picker's value is its prompt text. After choosing sector 1 it reads
// "Informatica", and the topic picker reads "Linux", the first topic the sample data gives sector
// 1.
void TestAccessibility::pickerValue()
{
    auto *sector = control<vavo::LookupComboBox>("rxlc_Settore");
    auto *topic = control<vavo::LookupComboBox>("RxLC_Argomenti");
    QAccessibleInterface *iface = accessible(sector);
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("Selezionare un settore dalla lista"));
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Settore"));

    g_events.clear();
    sector->setValue(QStringLiteral("1"));
    // The form's close-up handler is called by hand, as after a choice from the list; the topic
    // picker's value checked below is read after this call.
    m_form->rxlc_SettoreCloseUp();
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("Informatica"));
    // Reading the text interface from 0 to characterCount returns the whole shown text, which must
    // equal the value.
    QCOMPARE(iface->textInterface()->text(0, iface->textInterface()->characterCount()), QStringLiteral("Informatica"));
    QCOMPARE(accessible(topic)->text(QAccessible::Value), QStringLiteral("Linux"));
    // Each shown text that changed was announced, with its new value (where a platform
    // listens: events are only sent while accessibility is active).
    if (QAccessible::isActive()) {
        // True when any recorded ValueChanged from that object carried exactly that text; neither
        // the order nor the number of events is checked.
        auto announced = [](QObject *o, const QString &value) {
            return std::any_of(g_events.cbegin(), g_events.cend(), [&](const Event &e) {
                return e.object == o && e.type == QAccessible::ValueChanged && e.value == value;
            });
        };
        QVERIFY(announced(sector, QStringLiteral("Informatica")));
        QVERIFY(announced(topic, QStringLiteral("Linux")));
    }

    // The name stays the label's caption whatever is shown.
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Settore"));
    // While the picker is closed it must report that it can expand but is not expanded.
    QVERIFY(iface->state().expandable);
    QVERIFY(!iface->state().expanded);

    // The dropped-down list reads under the picker's name.
    sector->showList();
    QVERIFY(iface->state().expanded);
    QCOMPARE(accessible(sector->listView())->text(QAccessible::Name), QStringLiteral("Settore"));
    // Closes the list again, so later tests start with the picker closed.
    sector->hideList(false);
}

void TestAccessibility::titleListCurrentRow()
{
    auto *list = control<vavo::LookupListBox>("DBLookupListBox1");
    QAccessibleInterface *iface = accessible(list);
    // Two children, one per memo of the listed topic, with the first row selected from the start.
    QCOMPARE(iface->childCount(), 2);
    QCOMPARE(iface->child(0)->text(QAccessible::Name), QStringLiteral("BACKUP"));
    QVERIFY(iface->child(0)->state().selected);

    g_events.clear();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->selectedItem(), QStringLiteral("CRONTAB"));
    // After Down the selection moves to row 1, CRONTAB, and row 0 loses it: one row is selected at
    // a time.
    QAccessibleInterface *current = iface->child(1);
    QCOMPARE(current->text(QAccessible::Name), QStringLiteral("CRONTAB"));
    QVERIFY(current->state().selected);
    QVERIFY(!iface->child(0)->state().selected);
    // The move was announced as a selection of the new row.
    if (QAccessible::isActive())
        QVERIFY(std::any_of(g_events.cbegin(), g_events.cend(), [&](const Event &e) {
        // Child 1 is the row index of CRONTAB, the row that Down moved to.
        return e.object == list && e.type == QAccessible::SelectionAdd && e.child == 1;
    }));
}

// Up and Down on the closed picker: the new text reaches the desktop as a change of the
// picker's text, since the bridge turns a combo box's value change into a name change
// (where a platform listens: events are only sent while accessibility is active).
void TestAccessibility::closedPickerUpDown()
{
    auto *sector = control<vavo::LookupComboBox>("rxlc_Settore");
    // Sector 2, "Cucina", is chosen first so that Down starts from a known entry; the test expects
    // the entry after it to be "Informatica".
    sector->setValue(QStringLiteral("2"));
    m_form->rxlc_SettoreCloseUp();
    QCOMPARE(accessible(sector)->text(QAccessible::Value), QStringLiteral("Cucina"));
    sector->setFocus();
    g_events.clear();
    QTest::keyClick(sector, Qt::Key_Down);
    // Down only changes the choice; the list must stay closed.
    QVERIFY(!sector->listVisible());
    QCOMPARE(accessible(sector)->text(QAccessible::Value), QStringLiteral("Informatica"));
    if (QAccessible::isActive()) {
        QVERIFY(std::any_of(g_events.cbegin(), g_events.cend(), [&](const Event &e) {
            // The text update must carry the new text as its inserted text, as recorded by
            // recordEvent.
            return e.object == sector && e.type == QAccessible::TextUpdated && e.value == QStringLiteral("Informatica");
        }));
        QVERIFY(std::any_of(g_events.cbegin(), g_events.cend(), [&](const Event &e) {
            return e.object == sector && e.type == QAccessible::ValueChanged && e.value == QStringLiteral("Informatica");
        }));
    }
}

// The main window and the search window read as windows with a frame and a title.
void TestAccessibility::windowsAreFrames()
{
    QCOMPARE(int(accessible(m_form.get())->role()), int(QAccessible::Window));
    // Opens the search window through the form's own menu handler; it is then found by object name
    // as a child of the form.
    m_form->Cerca1Click();
    auto *search = m_form->findChild<Tfrm_Cerca *>(QStringLiteral("frm_Cerca"));
    QVERIFY(search);
    QAccessibleInterface *iface = accessible(search);
    QCOMPARE(int(iface->role()), int(QAccessible::Window));
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Cerca"));
    // Closed so that each test that needs the search window opens it again.
    search->close();
}

void TestAccessibility::searchWindowNames_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::newRow("words") << "edt_Cerca" << int(QAccessible::EditableText) << "Parole da cercare";
    QTest::newRow("results") << "lst_Risultati" << int(QAccessible::List) << "Memo trovati";
    // An empty control name selects the clear button inside the words field, which is looked up by
    // type and not by name.
    QTest::newRow("clear button") << "" << int(QAccessible::Button) << "Cancella le parole";
}

void TestAccessibility::searchWindowNames()
{
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    m_form->Cerca1Click();
    auto *search = m_form->findChild<Tfrm_Cerca *>(QStringLiteral("frm_Cerca"));
    QVERIFY(search);
    // The static_cast gives both branches of the conditional the same type, QWidget *.
    QWidget *w = control.isEmpty() ? static_cast<QWidget *>(search->edt_Cerca->findChild<QToolButton *>())
                                   : search->findChild<QWidget *>(control);
    QVERIFY(w);
    QAccessibleInterface *iface = accessible(w);
    QVERIFY(iface);
    QCOMPARE(int(iface->role()), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
    search->close();
}

// The font dialog, with Qt's Italian texts as the program loads them: each column's field
// and list read under the caption of the column, the colour list under its own.
void TestAccessibility::fontDialogNames()
{
    // The test counts an empty result from installing the Italian texts as success.
    QVERIFY(vavo::installItalianQtTexts().isEmpty());
    QMap<QString, QString> names;
    // choose() blocks in the dialog's own event loop, so a zero-delay timer is the way to reach
    // the open dialog: it reads the names and then rejects the dialog.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Each name is stored under the object name; a part that is not found leaves no entry, so
        // value() returns an empty string and its comparison fails.
        for (const char *part : {"familyEdit", "familyList", "styleEdit", "styleList", "sizeEdit", "sizeList"}) {
            if (QWidget *w = dialog->findChild<QWidget *>(QLatin1String(part)))
                names[QLatin1String(part)] = accessible(w)->text(QAccessible::Name);
        }
        // A combo box reads its shown text as its name; its label comes as a relation.
        if (QWidget *colors = dialog->findChild<QWidget *>(QStringLiteral("colorList"))) {
            // Every label relation is visited, and if there is more than one, the last one's name
            // is kept.
            for (const auto &[label, relation] : accessible(colors)->relations(QAccessible::Label))
                names[QStringLiteral("colorList")] = label->text(QAccessible::Name);
        }
        // Rejecting ends choose()'s event loop; the QVERIFY below expects choose() to report no
        // choice.
        dialog->reject();
    });
    vavo::FontChoice seed;
    seed.family = QStringLiteral("Arial");
    seed.pointSize = 10;
    seed.color = Qt::black;
    QVERIFY(!vavo::DialogFontChooser().choose(seed, m_form.get()));
    QCOMPARE(names.value("familyEdit"), QStringLiteral("Carattere"));
    QCOMPARE(names.value("familyList"), QStringLiteral("Carattere"));
    QCOMPARE(names.value("styleEdit"), QStringLiteral("Stile del carattere"));
    QCOMPARE(names.value("styleList"), QStringLiteral("Stile del carattere"));
    QCOMPARE(names.value("sizeEdit"), QStringLiteral("Dimensione"));
    QCOMPARE(names.value("sizeList"), QStringLiteral("Dimensione"));
    QCOMPARE(names.value("colorList"), QStringLiteral("Colore:"));
}

// Creates the QApplication and runs the private slots in declaration order.
QTEST_MAIN(TestAccessibility)
#include "tst_Accessibility.moc"
