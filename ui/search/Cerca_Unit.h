#pragma once
// The search window "Cerca": one text field, the memos that hold its words (best first,
// with a piece of the body around them) and their count. Results follow the typing after
// a short pause; the query runs on the search service's thread, so typing never waits
// for it. Enter or a double click on a result asks the main window to show that memo.

#include "SearchIndex.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTimer;

namespace vavo::search {
class SearchService;
}

class Tfrm_Cerca : public QWidget {
    Q_OBJECT
public:
    /// How many results a request asks for; "Altri risultati" asks for as many more.
    static constexpr int kPage = 200;
    /// The pause after the last key before the query runs.
    static constexpr int kPauseMs = 150;
    /// The pause when a word of the text is a single letter (see textChanged).
    static constexpr int kOneLetterPauseMs = 600;
    /// After this long without an answer the status line says that the search runs.
    static constexpr int kSlowMs = 300;

    Tfrm_Cerca(vavo::search::SearchService *service, QWidget *parent);

    /// Shows the window, or brings it to the front, with the query selected.
    void showSearch();

    QLineEdit *edt_Cerca = nullptr;
    QLabel *lbl_Esito = nullptr;
    QListWidget *lst_Risultati = nullptr;
    QPushButton *btn_Altri = nullptr;

    /// The text whose results are listed.
    QString shownQuery() const { return m_shownText; }

signals:
    /// The user chose a result; query is the text that found it.
    void memoChosen(const vavo::search::Hit &hit, const QString &query);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void textChanged();
    void runQuery();
    void asked(int request);
    void moreResults();
    void showResults(int request, const QString &text, int offset, const QList<vavo::search::Hit> &hits, qint64 total);
    void showFailure(int request, const QString &message);
    void updateStatus();
    void choose(QListWidgetItem *item);

    vavo::search::SearchService *m_service;
    QTimer *m_pause;
    QTimer *m_slow; // a request unanswered for kSlowMs
    bool m_searching = false;
    int m_request = 0;
    QString m_shownText;
    QList<vavo::search::Hit> m_hits;
    qint64 m_total = 0;
    QString m_message;
};
