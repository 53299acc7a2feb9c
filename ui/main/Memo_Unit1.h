#pragma once
// The main window. This file holds the shell: the data components the window owns for the
// whole run, start-up (FormCreate), shutdown (FormClose, FormDestroy) and the alias.

#include "DataSource.h"
#include "Database.h"
#include "Query.h"
#include "Session.h"

#include <QString>
#include <QWidget>

#include <memory>

class QCloseEvent;

namespace vavo {
class ActivationServer;
}

class TForm1 : public QWidget {
    Q_OBJECT
public:
    /// programDir: the program folder (the executable's folder in production), which holds
    /// database/, Priv/ and Net/.
    explicit TForm1(const QString &programDir, QWidget *parent = nullptr);
    ~TForm1() override;

    QString programDir() const { return m_programDir; }

    // The engine session (alias configuration, working folders) and the data components.
    std::unique_ptr<vavo::Session> Session;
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

public slots:
    /// A second start asked for this window: restore it when minimised and bring it to the front.
    void ActivateMainWindow();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void CreateDataComponents();

    QString m_programDir;
    bool m_destroyed = false;
};
