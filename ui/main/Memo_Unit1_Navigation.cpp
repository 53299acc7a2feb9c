// Navigation in the main window: the pickers, the title list and the query chain
// (sectors -> topics -> titles -> body), the title list's menu and the caption clock.
#include "Memo_Unit1.h"

#include "ClockLabel.h"
#include "LookupComboBox.h"
#include "LookupListBox.h"
#include "PopupMenu.h"

#include <QAction>

void TForm1::rxlc_SettoreDropDown()
{
    CancelChanges();
    // While the sector list is down only the topics follow the highlighted sector.
    qry_Titoli->close();
    qry_Argomenti_Blob->close();
}

void TForm1::rxlc_SettoreCloseUp()
{
    // A list closing as the closed window goes away opens nothing: the store is
    // disconnected, and only the start connects it.
    if (m_closed)
        return;
    CancelChanges();
    if (rxlc_Settore->isNull()) {
        qry_Argomenti->close();
        qry_Titoli->close();
        qry_Argomenti_Blob->close();
        return;
    }
    // Each open fills its parameters from the current row of the query above it.
    qry_Argomenti->open();
    qry_Titoli->open();
    qry_Argomenti_Blob->open();
}

void TForm1::RxLC_ArgomentiDropDown()
{
    CancelChanges();
    // Unlinked, the titles stay as they are while the highlight runs through the topics.
    qry_Titoli->setDataSource(nullptr);
}

void TForm1::RxLC_ArgomentiCloseUp()
{
    // Linking runs the open title query again for the topic that is now current.
    qry_Titoli->setDataSource(ds_Argomenti);
}

void TForm1::qry_ArgomentiAfterOpen()
{
    // The picker has already looked its value up in the new rows: when it still holds its
    // topic that row is current, else the first one is.
    qint32 key = 0;
    if (!qry_Argomenti->isEmpty())
        key = qry_Argomenti->fieldByName(QStringLiteral("Id_Argomento")).asInteger();
    RxLC_Argomenti->setValue(QString::number(key));
}

void TForm1::qry_TitoliAfterOpen()
{
    UpdateTitleMenu();
}

void TForm1::UpdateTitleMenu()
{
    DBLookupListBox1->setFocus();
    QString title;
    if (qry_Titoli->active() && !qry_Titoli->isEmpty())
        title = qry_Titoli->fieldByName(QStringLiteral("Titolo")).asString();
    const bool canDelete = !title.isEmpty() && !DBLookupListBox1->selectedItem().isEmpty();
    Cancellatitolo1->setVisible(canDelete);
    N7->setVisible(canDelete);
}

void TForm1::DBLookupListBox1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, const QPoint &)
{
    tpm_Nuovo_Memo->setAutoPopup(qry_Argomenti_Blob->active());
    UpdateTitleMenu();
    if (Database1->inTransaction())
        CancelChanges();
}

void TForm1::ProClockLabel1Timer()
{
    setWindowTitle(QStringLiteral("Vavo - ") + ProClockLabel1->text());
}
