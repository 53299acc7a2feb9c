// The main window's saved layout and the info box it opens from its logo.
// The window keeps its place, size, state and the widths of the title panel and the top
// bar in two per-user stores (widgets/FormStorage.h): read once when it is first shown,
// written once when it is closed, before FormClose runs.
#include "Memo_Unit1.h"

#include "FormStorage.h"
#include "Info_Unit.h"
#include "StoreCare.h"

#include <QTimer>

void TForm1::CreateLayoutStorage()
{
    FormStorage1 = new vavo::FormStorage(this);
    FormStorage1->setObjectName(QStringLiteral("FormStorage1"));
    FormStorage1->addStoredProp(QStringLiteral("Panel2.Width"));
    FormStorage1->addStoredProp(QStringLiteral("Panel1.Width"));

    FormPlacement1 = new vavo::FormPlacement(this);
    FormPlacement1->setObjectName(QStringLiteral("FormPlacement1"));
    FormPlacement1->setMinTrackSize(QSize(800, 600));

    // The watcher sees a close before closeEvent does, so the layout is written before
    // FormClose; a close that FormClose refuses writes it again next time.
    // Once shown, the store's check (when large) and backup run on their own thread, and
    // the drafts a crash left are offered once the window is on screen.
    vavo::watchShowAndClose(this, [this] {
        RestoreLayout();
        storeCare->windowShown();
        QTimer::singleShot(0, this, [this] { RecoverDrafts(); });
    }, [this] { SaveLayout(); });
}

void TForm1::RestoreLayout()
{
    // As designed until a store says otherwise: centred, normal, the designed widths. The
    // settings file first, then the registry store, whose values win.
    vavo::centreOnScreen(this);
    FormPlacement1->RestoreFormPlacement();
    FormStorage1->RestoreFormPlacement();
}

void TForm1::SaveLayout()
{
    FormStorage1->SaveFormPlacement();
    FormPlacement1->SaveFormPlacement();
}

void TForm1::Image1Click() { Tfrm_Info::openNew(); }
