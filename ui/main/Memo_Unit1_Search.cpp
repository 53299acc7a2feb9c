// Search in the main window: Ctrl+F and "Cerca..." open the "Cerca" window, and a chosen
// result is shown through the window's own handlers, as the user's choice of its sector,
// topic and title would show it.
#include "Memo_Unit1.h"

#include "Cerca_Unit.h"
#include "DBRichEdit.h"
#include "ErrorGuard.h"
#include "LookupComboBox.h"
#include "LookupListBox.h"
#include "MessageBoxes.h"
#include "SearchService.h"

#include <QApplication>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>

void TForm1::CreateSearch()
{
    searchService = new vavo::search::SearchService(this);
    searchService->setObjectName(QStringLiteral("searchService"));

    // Ctrl+F for the whole window. In the title list the item "Cerca..." of its menu
    // carries the key, in the body editor the item "Font": there this shortcut steps
    // aside, so that no key press is ever claimed twice.
    CercaShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    CercaShortcut->setObjectName(QStringLiteral("CercaShortcut"));
    CercaShortcut->setContext(Qt::WindowShortcut);
    connect(CercaShortcut, &QShortcut::activated, this, [this] { vavo::guarded(this, [this] { Cerca1Click(); }); });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        CercaShortcut->setEnabled(now != RxDBRichEdit1 && now != DBLookupListBox1);
    });

    // The marked words stay until the body shows something else.
    const auto unmark = [this] {
        if (!RxDBRichEdit1->extraSelections().isEmpty())
            RxDBRichEdit1->setExtraSelections({});
    };
    connect(ds_Argomenti_Blob, &vavo::DataSource::opened, this, unmark);
    connect(ds_Argomenti_Blob, &vavo::DataSource::closed, this, unmark);
    connect(ds_Argomenti_Blob, &vavo::DataSource::currentChanged, this, unmark);
    connect(ds_Argomenti_Blob, &vavo::DataSource::recordChanged, this, unmark);
    connect(ds_Argomenti_Blob, &vavo::DataSource::dataSetChanged, this, unmark);
}

void TForm1::Cerca1Click()
{
    if (!frm_Cerca) {
        frm_Cerca = new Tfrm_Cerca(searchService, this);
        connect(frm_Cerca, &Tfrm_Cerca::memoChosen, this,
                [this](const vavo::search::Hit &hit, const QString &query) { ShowSearchResult(hit, query); });
    }
    frm_Cerca->showSearch();
}

bool TForm1::ShowSearchResult(const vavo::search::Hit &hit, const QString &query)
{
    bool shown = false;
    vavo::guarded(this, [&] {
        // The sector, as accepted in its dropped-down list. Like every navigation, its
        // drop-down ends an edit in progress without saving it.
        rxlc_SettoreDropDown();
        rxlc_Settore->setValue(QString::number(hit.sectorId));
        rxlc_SettoreCloseUp();
        if (rxlc_Settore->isNull() || rxlc_Settore->value() != QString::number(hit.sectorId))
            return;
        // The topic, likewise.
        RxLC_ArgomentiDropDown();
        RxLC_Argomenti->setValue(QString::number(hit.topicId));
        RxLC_ArgomentiCloseUp();
        if (RxLC_Argomenti->isNull() || RxLC_Argomenti->value() != QString::number(hit.topicId))
            return;
        // The title, as a click on it.
        if (!DBLookupListBox1->pickKey(hit.title))
            return;
        DBLookupListBox1MouseDown(Qt::LeftButton, Qt::NoModifier, QPoint());
        markSearchWords(query);
        shown = true;
    });
    if (!shown && !Database1->inTransaction())
        vavo::MessageBoxes::current().information(
            QStringLiteral("Il memo \"%1\" non è più nell'archivio").arg(hit.title), QStringLiteral("Cerca"), this);
    if (shown) {
        activateWindow();
        raise();
    }
    return shown;
}

void TForm1::markSearchWords(const QString &query)
{
    QTextDocument *doc = RxDBRichEdit1->document();
    const auto ranges = vavo::search::matchRanges(doc->toPlainText(), vavo::search::parseQuery(query));
    QTextCharFormat mark;
    mark.setBackground(QColor(255, 230, 0));
    QList<QTextEdit::ExtraSelection> marks;
    for (const auto &[start, length] : ranges) {
        QTextCursor c(doc);
        c.setPosition(start);
        c.setPosition(start + length, QTextCursor::KeepAnchor);
        marks.append({c, mark});
    }
    RxDBRichEdit1->setExtraSelections(marks);
    if (!ranges.isEmpty()) {
        // The caret before the first marked word, which brings it into view.
        QTextCursor first(doc);
        first.setPosition(ranges.first().first);
        RxDBRichEdit1->setTextCursor(first);
        RxDBRichEdit1->ensureCursorVisible();
    }
}
