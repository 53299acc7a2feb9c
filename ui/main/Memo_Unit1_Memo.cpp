// Memo commands of the main window: the new memo dialog and the deletion of the current
// memo. The handlers throw; the menu items run them through the standard error guard.
#include "Memo_Unit1.h"

#include "Keys.h"
#include "LookupComboBox.h"
#include "MessageBoxes.h"
#include "Nuovo_Memo_Unit.h"
#include "OverrideCursorGuard.h"

#include <memory>

namespace {

/// How long a delete waits for a memo another user of a server holds before it says so:
/// the window takes no input meanwhile, and the holder may be editing for minutes.
constexpr int InteractiveLockWaitMs = 1000;

} // namespace

void TForm1::NuovoMemo2Click() { Nuovomemo1Click(); }

void TForm1::Nuovomemo3Click() { Nuovomemo1Click(); }

void TForm1::Nuovomemo1Click()
{
    if (RxLC_Argomenti->isNull()) {
        vavo::MessageBoxes::current().information(QStringLiteral("Scelgliere un argomento a cui associare il memo"),
                                                  QString(), this);
        return;
    }
    // A pending body edit is saved first, so that the new memo is not written inside the
    // edit's transaction (a later cancel would take it away) and no typed text is lost.
    if (!savePendingEdit())
        return;

    auto dialog = std::make_unique<Tfrm_New_Memo>(Database1, this);
    dialog->setDescrizione_Settore(rxlc_Settore->displayText());
    dialog->setDescrizione_Argomento(RxLC_Argomenti->displayText());
    dialog->Id_Argomento_Scelto = RxLC_Argomenti->integerValue();
    dialog->Id_Settore_Scelto = rxlc_Settore->integerValue();
    dialog->showModal();
    if (dialog->Modificato) {
        // The title list then looks up the title last picked in it, else stays on the first.
        qry_Titoli->close();
        qry_Titoli->open();
    }
}

void TForm1::Cancellatitolo1Click()
{
    if (!qry_Argomenti_Blob->active()) {
        vavo::MessageBoxes::current().information(QStringLiteral("Nessun memo aperto, operazione terminata"),
                                                  QStringLiteral("Operazione terminata"), this);
        return;
    }
    if (!vavo::MessageBoxes::current().question(QStringLiteral("Vuoi veramente cancellare il titolo e il testo associato ?"),
                                                QStringLiteral("Richiesta di conferma"), this))
        return;

    // Reached from the keyboard, the memo may still be in edit mode: its pending change
    // goes with it, and the deletion must not fall inside the edit's transaction, where
    // a later cancel would bring the memo back.
    CancelChanges();

    const qint32 sector = qry_Titoli->fieldByName(QStringLiteral("Id_Settore")).asInteger();
    const qint32 topic = qry_Titoli->fieldByName(QStringLiteral("Id_Argomento")).asInteger();
    const QString title = qry_Titoli->fieldByName(QStringLiteral("Titolo")).asString();
    {
        // The title list stays open until the memo has gone: a delete the store refuses
        // (the memo held by another user on a server) leaves the list and the body as they
        // were. A held memo is waited for only briefly, under the hourglass.
        vavo::OverrideCursorGuard hourglass;
        // A memo that has already gone is nothing to report.
        vavo::deleteMemo(*Database1, sector, topic, title, InteractiveLockWaitMs);
    }
    qry_Titoli->close();
    qry_Titoli->open();
}
