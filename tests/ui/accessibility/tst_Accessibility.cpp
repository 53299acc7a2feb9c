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

#include <QAccessible>
#include <QTest>

#include <memory>
#include <vector>

namespace {

struct Event {
    QObject *object;
    QAccessible::Event type;
    int child;
    QString value;
};
std::vector<Event> g_events;

void recordEvent(QAccessibleEvent *event)
{
    QString value;
    if (event->type() == QAccessible::ValueChanged)
        value = static_cast<QAccessibleValueChangeEvent *>(event)->value().toString();
    g_events.push_back({event->object(), event->type(), event->child(), value});
}

QAccessibleInterface *accessible(QObject *o) { return QAccessible::queryAccessibleInterface(o); }

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_form->close(); }
    void mainWindowNames_data();
    void mainWindowNames();
    void dialogNames_data();
    void dialogNames();
    void pickerValue();
    void titleListCurrentRow();

private:
    template <typename T>
    T *control(const char *name) const
    {
        return m_form->findChild<T *>(QLatin1String(name));
    }

    QTemporaryDir m_home;
    std::unique_ptr<vavo::testing::CatalogueStore> m_store;
    std::unique_ptr<TForm1> m_form;
    vavo::RecordingMessageBoxes m_boxes;
};

void TestAccessibility::initTestCase()
{
    vavo::testing::isolateUserFolders(m_home);
    m_store = std::make_unique<vavo::testing::CatalogueStore>();
    m_store->sector(1, QStringLiteral("Informatica"));
    m_store->sector(2, QStringLiteral("Cucina"));
    m_store->topic(1, 10, QStringLiteral("Linux"));
    m_store->topic(1, 11, QStringLiteral("Qt"));
    m_store->memo(1, 10, QStringLiteral("BACKUP"), QStringLiteral("Copia di sicurezza"));
    m_store->memo(1, 10, QStringLiteral("CRONTAB"), QStringLiteral("Lavori pianificati"));
    m_form = std::make_unique<TForm1>(m_store->programDir());
    QAccessible::installUpdateHandler(recordEvent);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // Run on the X11 platform with an accessibility bus, the events are checked too.
    if (qEnvironmentVariableIsSet("VAVO_EXPECT_ACCESSIBILITY"))
        QTRY_VERIFY(QAccessible::isActive());
}

void TestAccessibility::mainWindowNames_data()
{
    QTest::addColumn<QString>("control");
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
    QWidget *w = m_form->findChild<QWidget *>(control);
    QVERIFY(w);
    QAccessibleInterface *iface = accessible(w);
    QVERIFY(iface);
    QCOMPARE(int(iface->role()), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
}

void TestAccessibility::dialogNames_data()
{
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
    std::unique_ptr<QWidget> window;
    if (dialog == QLatin1String("sector"))
        window = std::make_unique<TNuovo_Settore>(m_form->Database1, m_form.get());
    else if (dialog == QLatin1String("topic"))
        window = std::make_unique<TNuovo_Argomento>(m_form->Database1, m_form.get());
    else if (dialog == QLatin1String("memo"))
        window = std::make_unique<Tfrm_New_Memo>(m_form->Database1, m_form.get());
    else
        window = std::make_unique<Tfrm_Info>(nullptr);
    QWidget *w = window->findChild<QWidget *>(control);
    QVERIFY(w);
    QAccessibleInterface *iface = accessible(w);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), name);
}

void TestAccessibility::pickerValue()
{
    auto *sector = control<vavo::LookupComboBox>("rxlc_Settore");
    auto *topic = control<vavo::LookupComboBox>("RxLC_Argomenti");
    QAccessibleInterface *iface = accessible(sector);
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("Selezionare un settore dalla lista"));
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Settore"));

    g_events.clear();
    sector->setValue(QStringLiteral("1"));
    m_form->rxlc_SettoreCloseUp();
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("Informatica"));
    QCOMPARE(iface->textInterface()->text(0, iface->textInterface()->characterCount()), QStringLiteral("Informatica"));
    QCOMPARE(accessible(topic)->text(QAccessible::Value), QStringLiteral("Linux"));
    // Each shown text that changed was announced, with its new value (where a platform
    // listens: events are only sent while accessibility is active).
    if (QAccessible::isActive()) {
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
    QVERIFY(iface->state().expandable);
    QVERIFY(!iface->state().expanded);

    // The dropped-down list reads under the picker's name.
    sector->showList();
    QVERIFY(iface->state().expanded);
    QCOMPARE(accessible(sector->listView())->text(QAccessible::Name), QStringLiteral("Settore"));
    sector->hideList(false);
}

void TestAccessibility::titleListCurrentRow()
{
    auto *list = control<vavo::LookupListBox>("DBLookupListBox1");
    QAccessibleInterface *iface = accessible(list);
    QCOMPARE(iface->childCount(), 2);
    QCOMPARE(iface->child(0)->text(QAccessible::Name), QStringLiteral("BACKUP"));
    QVERIFY(iface->child(0)->state().selected);

    g_events.clear();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->selectedItem(), QStringLiteral("CRONTAB"));
    QAccessibleInterface *current = iface->child(1);
    QCOMPARE(current->text(QAccessible::Name), QStringLiteral("CRONTAB"));
    QVERIFY(current->state().selected);
    QVERIFY(!iface->child(0)->state().selected);
    // The move was announced as a selection of the new row.
    if (QAccessible::isActive())
        QVERIFY(std::any_of(g_events.cbegin(), g_events.cend(), [&](const Event &e) {
        return e.object == list && e.type == QAccessible::SelectionAdd && e.child == 1;
    }));
}

QTEST_MAIN(TestAccessibility)
#include "tst_Accessibility.moc"
