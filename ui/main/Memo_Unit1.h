#pragma once
// The main window. This file holds the shell: the data components the window owns for the
// whole run, start-up (FormCreate), shutdown (FormClose, FormDestroy) and the alias.

#include "ChangeWatch.h"
#include "DataSource.h"
#include "Database.h"
#include "Query.h"
#include "Session.h"

#include <QString>
#include <QWidget>

#include <memory>

class QCloseEvent;

class QAction;
class QFrame;
class QLabel;
class QPushButton;
class QShortcut;
class QSplitter;
class Tfrm_Cerca;

namespace vavo {
class EditSession;
class ActivationServer;
class FormPlacement;
class FormStorage;
class ClockLabel;
class DBRichEdit;
class LookupComboBox;
class LookupListBox;
class MemoOutput;
class PopupMenu;
class StoreCare;
class DraftKeeper;
struct Draft;
namespace search {
class SearchService;
struct Hit;
}
}

class TForm1 : public QWidget {
    Q_OBJECT
public:
    /// programDir: the program folder (the executable's folder in production), which holds
    /// database/, Priv/ and Net/.
    explicit TForm1(const QString &programDir, QWidget *parent = nullptr);
    ~TForm1() override;

    QString programDir() const { return m_programDir; }

    // The data components (the engine session is reached through Database1->session()).
    vavo::Database *Database1 = nullptr;
    vavo::Query *qry_Settori = nullptr;
    vavo::Query *qry_Argomenti = nullptr;
    vavo::Query *qry_Titoli = nullptr;
    vavo::Query *qry_Argomenti_Blob = nullptr;
    vavo::DataSource *ds_Settori = nullptr;
    vavo::DataSource *ds_Argomenti = nullptr;
    vavo::DataSource *ds_Titoli = nullptr;
    vavo::DataSource *ds_Argomenti_Blob = nullptr;
    /// Listens for a second start from FormCreate to FormDestroy.
    vavo::ActivationServer *activationServer = nullptr;
    /// The store's lock, its check at start and the automatic backups.
    vavo::StoreCare *storeCare = nullptr;
    /// The draft of the body while edit mode is on (Memo_Unit1_Drafts.cpp).
    vavo::DraftKeeper *draftKeeper = nullptr;
    /// On a server catalogue: when the lists are read again after others' changes
    /// (Memo_Unit1_Changes.cpp).
    vavo::ChangeWatch *changeWatch = nullptr;

    /// Start-up, once, at the end of the constructor. A failing step ends it there with
    /// the standard error box; the window stays open.
    void FormCreate();
    /// Shutdown, from closeEvent. Returns false (after the error box) when a step failed;
    /// the window then stays open and closing again repeats the whole sequence.
    bool FormClose();
    /// Stops listening for a second start; from the destructor.
    void FormDestroy();
    /// Adds the alias Vavo (program folder + "database") when no alias of that name, in
    /// any letter case, exists; an existing one is used unchanged.
    void EnsureAlias();
    /// Deletes the alias Vavo (any letter case) when it exists.
    void RemoveAlias();
    /// Ends memo edit mode without saving; nothing outside edit mode.
    void CancelChanges();

    // Navigation (Memo_Unit1_Navigation.cpp)
    void rxlc_SettoreDropDown();
    void rxlc_SettoreCloseUp();
    void RxLC_ArgomentiDropDown();
    void RxLC_ArgomentiCloseUp();
    void qry_ArgomentiAfterOpen();
    void qry_TitoliAfterOpen();
    /// Focus to the title list; shows "Cancella memo" only while a title is current and selected.
    void UpdateTitleMenu();
    void DBLookupListBox1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, const QPoint &pos);
    void ProClockLabel1Timer();

    // Commands of the menus and the logo
    void Nuovosettore1Click();
    void Nuovoargomento1Click();
    void Nuovomemo1Click();
    void NuovoMemo2Click();
    void Nuovomemo3Click();
    void Cancellatitolo1Click();
    void Image1Click();

    // Search (Memo_Unit1_Search.cpp): the index worker, the "Cerca" window and Ctrl+F,
    // which opens it anywhere in the window except in the body editor, where Ctrl+F is
    // the shortcut of "Font".
    void Cerca1Click();
    /// Shows a memo found by the search as if the user had chosen its sector, topic and
    /// title, with the words of query marked in the body until the next move. A pending
    /// edit is saved first; false when that save failed (the error box said why) or the
    /// memo is no longer there.
    bool ShowSearchResult(const vavo::search::Hit &hit, const QString &query);

    // Saved layout (Memo_Unit1_Placement.cpp): placement, state and panel widths kept in the
    // registry store (FormStorage1) and in the settings file (FormPlacement1, which also
    // holds the minimum size 800 x 600).
    void CreateLayoutStorage();
    /// Once, when the window is first shown.
    void RestoreLayout();
    /// When the window is closed, before FormClose.
    void SaveLayout();

    // Memo text editing (Memo_Unit1_Edit.cpp). Edit mode is on exactly while a
    // transaction is open on Database1.
    void edita1Click();
    /// Posts the body and commits; a failure propagates and leaves edit mode on.
    void SaveChanges();
    void ChangeSelectionFont();
    void Cut1Click();
    void Copy1Click();
    void Paste1Click();
    void RxDBRichEdit1MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, const QPoint &pos);
    void pum_Nuovo_MemoPopup();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Font1Click();
    void Salvamodifiche1Click();
    void Annullamodifiche1Click();
    /// Before a dialog that writes to the store opens: saves a pending edit as "Salva
    /// modifiche" does. False when that save failed (the error box has said why); the
    /// caller then does not open its dialog. True outside edit mode.
    bool savePendingEdit();

    // Drafts (Memo_Unit1_Drafts.cpp)
    /// Shows the memo (sector, topic, title) as the pickers and the title list would, ending
    /// an edit in progress first. False when it is not there.
    bool OpenMemo(qint32 sector, qint32 topic, const QString &title);
    /// After a start that follows a crash: offers each draft left for this store.
    void RecoverDrafts();

    // Changes of others on a server catalogue (Memo_Unit1_Changes.cpp)
    /// True while reading the lists again would disturb the user: edit mode, a dialog or
    /// message box, a dropped-down list or an open menu.
    bool ListsBusy() const;
    /// Reads the lists again from the highest one given, keeping the sector, topic and
    /// memo shown (by key), the keyboard focus and the body's scroll position.
    void ReReadLists(vavo::ChangeWatch::Lists lists);

public slots:
    /// A second start asked for this window: restore it when minimised and bring it to the front.
    void ActivateMainWindow();

protected:
    void closeEvent(QCloseEvent *event) override;

signals:
    /// Edit mode has begun on the current memo (on), or ended with its fate settled.
    void editModeChanged(bool on);

private:
    // Controls (Memo_Unit1_Layout.cpp). Tests reach them by object name, as findChild does.
    QFrame *Panel1 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *Label2 = nullptr; // "Settore"
    QLabel *Label3 = nullptr; // "Argomenti"
    vavo::LookupComboBox *rxlc_Settore = nullptr;
    vavo::LookupComboBox *RxLC_Argomenti = nullptr;
    vavo::ClockLabel *ProClockLabel1 = nullptr;
    QSplitter *RxSplitter1 = nullptr;
    QFrame *Panel2 = nullptr;
    vavo::LookupListBox *DBLookupListBox1 = nullptr;
    QFrame *Panel3 = nullptr;
    vavo::DBRichEdit *RxDBRichEdit1 = nullptr;
    QFrame *Panel4 = nullptr; // the edit bar

    // Pop-up menus and their items
    vavo::PopupMenu *tpm_Nuovo_Settore = nullptr;
    QAction *Nuovosettore1 = nullptr, *N3 = nullptr, *Annulla3 = nullptr;
    vavo::PopupMenu *tpm_Nuovo_Argomento = nullptr;
    QAction *MenuItem2 = nullptr, *N4 = nullptr, *Annulla4 = nullptr;
    vavo::PopupMenu *tpm_Nuovo_Memo = nullptr;
    QAction *NuovoMemo2 = nullptr, *N1 = nullptr, *Cancellatitolo1 = nullptr, *N7 = nullptr, *Annulla1 = nullptr;
    QAction *Cerca1 = nullptr, *N9 = nullptr; // "Cerca..." and a separator, before "Annulla"
    vavo::PopupMenu *pum_Nuovo_Memo = nullptr;
    QAction *Nuovomemo3 = nullptr, *N5 = nullptr, *edita1 = nullptr, *Font1 = nullptr, *Cut1 = nullptr,
            *Copy1 = nullptr, *Paste1 = nullptr, *N2 = nullptr, *Salvamodifiche1 = nullptr,
            *Annullamodifiche1 = nullptr, *N6 = nullptr, *Annulla2 = nullptr;
    /// "Esporta..." and "Stampa...", before the body menu's closing separator and "Esci" (MemoOutput.h).
    vavo::MemoOutput *memoOutput = nullptr;
    // The edit bar's contents (Memo_Unit1_Edit.cpp)
    QLabel *Label1 = nullptr; // "Testo in modifica"
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr;
    // Search (Memo_Unit1_Search.cpp)
    vavo::search::SearchService *searchService = nullptr;
    Tfrm_Cerca *frm_Cerca = nullptr;
    QShortcut *CercaShortcut = nullptr;
    // Saved layout (Memo_Unit1_Placement.cpp)
    vavo::FormStorage *FormStorage1 = nullptr;
    vavo::FormPlacement *FormPlacement1 = nullptr;

    void CreateDataComponents();
    void CreateControls();
    void CreateMenus();
    void CreateSearch();
    void markSearchWords(const QString &query);
    /// Fills the edit bar Panel4 (Memo_Unit1_Edit.cpp).
    void CreateEditBar();
    /// Edit bar, editor lock and items 3 to 9 of the body menu, as edit mode is on or off.
    void setEditModeShown(bool on);
    void CreateDrafts();
    void CreateChangeWatch();
    /// The current memo, as its draft names it.
    vavo::Draft CurrentMemoDraft() const;

    QString m_programDir;
    /// The engine session: alias configuration and working folders.
    std::unique_ptr<vavo::Session> m_session;
    bool m_destroyed = false;
    bool m_closed = false; // FormClose succeeded: the store is disconnected, the alias gone
    /// Edit mode of the body as a transaction on the store (start, save, cancel, recovery).
    std::unique_ptr<vavo::EditSession> m_editSession;
};
