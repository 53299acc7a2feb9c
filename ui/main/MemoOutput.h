#pragma once
// "Esporta..." and "Stampa..." of the body's pop-up menu: the memo on screen written to
// a file (the format by the extension) or printed. They are appended after the menu's
// last item, so the positions the editing routines use do not move. The work runs on a
// worker thread behind a progress dialog that can cancel it; a cancelled export leaves
// no file and a cancelled print drops the job.

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QWidget;

namespace vavo {

class DBRichEdit;
class PopupMenu;
class Query;

class MemoOutput : public QObject {
    Q_OBJECT
public:
    /// Puts a separator, "Esporta..." (Esporta1) and "Stampa..." (Stampa1) into the
    /// window's body menu before the item before (the separator ahead of its closing
    /// "Esci"). The memo on screen is titles' current title with body's stored text, or
    /// editor's text while it holds a pending edit.
    MemoOutput(QWidget *window, PopupMenu *menu, QAction *before, const Query &titles, const Query &body,
               const DBRichEdit &editor);

    QAction *N8 = nullptr;
    QAction *Esporta1 = nullptr;
    QAction *Stampa1 = nullptr;

    void Esporta1Click();
    void Stampa1Click();

private:
    struct Memo {
        QString title;
        QString body;
    };
    /// The memo on screen, with a pending edit's text; false (after saying so) when
    /// none is open.
    bool currentMemo(Memo &memo);
    /// Runs work on a worker thread behind a progress dialog; work gets a page progress
    /// that returns false once the user cancelled. Returns work's result; rethrows
    /// the message of a failure as the store's error.
    bool runWithProgress(const QString &label, const std::function<bool(const std::function<bool(int, int)> &)> &work);

    QWidget *m_window;
    const Query &m_titles;
    const Query &m_body;
    const DBRichEdit &m_editor;
};

} // namespace vavo
