/*
 * A search window that sends the typed words to a SearchService and lists the memos it finds. Each
 * edit restarts a pause timer, and runQuery sends the request only when it fires; the service
 * answers by signal with the request's id. Answers whose id is not m_request are dropped, so only
 * the latest request can fill the list. A second timer turns the status to "in progress" only when
 * an answer is slow. Further pages are appended at the offset of the hits already held, and
 * choosing a row emits the matching hit.
 */
#include "Cerca_Unit.h"

#include "SearchService.h"
#include "WindowAccessibility.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Item data role holding the two-line HTML that ResultDelegate draws; the item's own text stays
// plain for the tooltip and screen readers.
constexpr int kHtmlRole = Qt::UserRole + 1;

// A result in two lines: where the memo is, then the piece of its body, matched words in bold.
class ResultDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The style draws the background, selection and focus with the text cleared, and the HTML
        // is drawn over it afterwards.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text.clear();
        QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

        QTextDocument doc;
        doc.setDefaultFont(opt.font);
        doc.setDocumentMargin(2);
        QTextOption lines;
        lines.setWrapMode(QTextOption::NoWrap); // two lines, each cut at the right edge
        doc.setDefaultTextOption(lines);
        doc.setHtml(index.data(kHtmlRole).toString());
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = opt.palette;
        // The selected row takes the highlighted-text colour so the dark default text stays
        // readable on the selection.
        if (opt.state & QStyle::State_Selected)
            context.palette.setColor(QPalette::Text, opt.palette.color(QPalette::HighlightedText));
        painter->save();
        // The layout draws from the document's origin, so the painter is moved to the item and
        // clipped to its size; without the clip, long unwrapped lines would spill into the next
        // row.
        painter->translate(opt.rect.topLeft());
        painter->setClipRect(opt.rect.translated(-opt.rect.topLeft()));
        doc.documentLayout()->draw(painter, context);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Two lines plus room for the document margin of 2 above and below. Since the list uses
        // uniform item sizes, this hint sets the height of every row.
        return {200, option.fontMetrics.lineSpacing() * 2 + 6};
    }
};

QString escaped(const QString &text) { return text.toHtmlEscaped(); }

} // namespace

Tfrm_Cerca::Tfrm_Cerca(vavo::search::SearchService *service, QWidget *parent)
    : QWidget(parent, Qt::Window), m_service(service), m_pause(new QTimer(this)), m_slow(new QTimer(this))
{
    setObjectName(QStringLiteral("frm_Cerca"));
    setWindowTitle(QStringLiteral("Cerca"));
    vavo::announceAsFrame(this);
    resize(560, 420);

    edt_Cerca = new QLineEdit(this);
    edt_Cerca->setObjectName(QStringLiteral("edt_Cerca"));
    edt_Cerca->setPlaceholderText(QStringLiteral("Parole da cercare; \"frase esatta\"; -parola da escludere"));
    edt_Cerca->setClearButtonEnabled(true);
    // Named for screen readers, which do not read a placeholder as a name.
    edt_Cerca->setAccessibleName(QStringLiteral("Parole da cercare"));
    // Gives each tool button inside the field a spoken name, including the clear button just
    // enabled.
    for (QToolButton *clear : edt_Cerca->findChildren<QToolButton *>())
        clear->setAccessibleName(QStringLiteral("Cancella le parole"));
    lbl_Esito = new QLabel(this);
    lbl_Esito->setObjectName(QStringLiteral("lbl_Esito"));
    lst_Risultati = new QListWidget(this);
    lst_Risultati->setObjectName(QStringLiteral("lst_Risultati"));
    lst_Risultati->setItemDelegate(new ResultDelegate(lst_Risultati));
    lst_Risultati->setUniformItemSizes(true);
    lst_Risultati->setAccessibleName(QStringLiteral("Memo trovati"));
    btn_Altri = new QPushButton(QStringLiteral("Altri risultati"), this);
    btn_Altri->setObjectName(QStringLiteral("btn_Altri"));
    btn_Altri->setVisible(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(edt_Cerca);
    layout->addWidget(lbl_Esito);
    layout->addWidget(lst_Risultati, 1);
    layout->addWidget(btn_Altri, 0, Qt::AlignRight);

    m_pause->setSingleShot(true);
    m_pause->setInterval(kPauseMs);
    connect(m_pause, &QTimer::timeout, this, &Tfrm_Cerca::runQuery);
    m_slow->setSingleShot(true);
    m_slow->setInterval(kSlowMs);
    connect(m_slow, &QTimer::timeout, this, [this] {
        m_searching = true;
        updateStatus();
    });
    connect(edt_Cerca, &QLineEdit::textChanged, this, &Tfrm_Cerca::textChanged);
    // Enter is ignored while the pause is still running, because the listed results belong to an
    // older text.
    connect(edt_Cerca, &QLineEdit::returnPressed, this, [this] {
        // Enter in the field goes to the chosen result, else to the first.
        if (m_pause->isActive() || lst_Risultati->count() == 0)
            return;
        QListWidgetItem *item = lst_Risultati->currentItem() ? lst_Risultati->currentItem() : lst_Risultati->item(0);
        choose(item);
    });
    connect(lst_Risultati, &QListWidget::itemActivated, this, &Tfrm_Cerca::choose);
    connect(btn_Altri, &QPushButton::clicked, this, &Tfrm_Cerca::moreResults);
    edt_Cerca->installEventFilter(this);
    if (m_service) {
        connect(m_service, &vavo::search::SearchService::results, this, &Tfrm_Cerca::showResults);
        connect(m_service, &vavo::search::SearchService::failed, this, &Tfrm_Cerca::showFailure);
        connect(m_service, &vavo::search::SearchService::progress, this, [this] { updateStatus(); });
        connect(m_service, &vavo::search::SearchService::stateChanged, this, [this] { updateStatus(); });
        connect(m_service, &vavo::search::SearchService::ready, this, [this] {
            // The index is complete now: what was found on part of it is found again.
            if (!m_shownText.isEmpty())
                runQuery();
            else
                updateStatus();
        });
    }
    updateStatus();
}

void Tfrm_Cerca::showSearch()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    edt_Cerca->setFocus(Qt::ShortcutFocusReason);
    edt_Cerca->selectAll();
}

bool Tfrm_Cerca::eventFilter(QObject *watched, QEvent *event)
{
    // Up and Down in the field move through the results.
    if (watched == edt_Cerca && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && lst_Risultati->count() > 0) {
            // Clamped to the list, so Down with no current row (-1) selects row 0, and Up on row 0
            // stays there.
            const int row = std::clamp(lst_Risultati->currentRow() + (key->key() == Qt::Key_Down ? 1 : -1), 0,
                                       lst_Risultati->count() - 1);
            lst_Risultati->setCurrentRow(row);
            // Consumed so the line edit does not act on the key as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Tfrm_Cerca::textChanged()
{
    // A new text makes the running query pointless: the service drops it when the next
    // request is made, and its late answer is ignored here.
    m_request = -1;
    // A word of one letter is the start of a large part of all words: the index merges
    // the lists of all of them, which takes far longer and far more memory than any other
    // query, and cannot be stopped once begun. While the user types, such a word is
    // usually the first letter of a longer one, so it waits for a longer pause.
    bool oneLetter = false;
    for (const vavo::search::QueryTerm &term : vavo::search::parseQuery(edt_Cerca->text()).terms) {
        if (term.phrase)
            continue;
        const QList<vavo::search::IndexToken> tokens = vavo::search::indexTokens(term.text);
        // Only the last token of each word counts, and its length is measured after decoding from
        // UTF-8, so a letter stored as two bytes still counts as one. For example, "casa m" ends
        // in "m" and takes the longer pause.
        if (!tokens.isEmpty() && QString::fromUtf8(tokens.last().folded).size() == 1)
            oneLetter = true;
    }
    // start with an interval restarts a running timer, so each keystroke pushes the query back by
    // the full pause.
    m_pause->start(oneLetter ? kOneLetterPauseMs : kPauseMs);
}

void Tfrm_Cerca::runQuery()
{
    const QString text = edt_Cerca->text();
    m_message.clear();
    const vavo::search::ParsedQuery query = vavo::search::parseQuery(text);
    if (query.isEmpty()) {
        // Asking the service for nothing gives a new request id and so drops any query still
        // waiting. With no service, incrementing the id does the same for any late answer.
        m_request = m_service ? m_service->search(QString(), 0, 0) : m_request + 1; // drops any query waiting
        m_slow->stop();
        m_searching = false;
        m_shownText.clear();
        m_hits.clear();
        m_total = 0;
        lst_Risultati->clear();
        btn_Altri->setVisible(false);
        // Text without a word to find says why nothing is listed.
        if (query.onlyExclusions())
            m_message = QStringLiteral("Indicare almeno una parola da trovare");
        else if (!text.trimmed().isEmpty())
            m_message = QStringLiteral("Nessuna parola da cercare");
        updateStatus();
        return;
    }
    if (!m_service)
        return;
    // Every new text starts from offset 0, so its answer replaces the list in showResults.
    asked(m_service->search(text, 0, kPage));
}

void Tfrm_Cerca::moreResults()
{
    // Asks for the next page of the text already shown, not of the field, starting after the hits
    // already held.
    if (m_service && !m_shownText.isEmpty())
        asked(m_service->search(m_shownText, int(m_hits.size()), kPage));
}

void Tfrm_Cerca::asked(int request)
{
    m_request = request;
    m_searching = false;
    // The status shows "in progress" only if no answer arrives within kSlowMs; a quick answer
    // stops this timer first.
    m_slow->start();
}

void Tfrm_Cerca::showResults(int request, const QString &text, int offset, const QList<vavo::search::Hit> &hits, qint64 total)
{
    if (request != m_request)
        return;
    m_slow->stop();
    m_searching = false;
    // Offset 0 is a new search and replaces list, hits and total; a later offset is a further page
    // appended to them.
    if (offset == 0) {
        m_shownText = text;
        m_hits.clear();
        lst_Risultati->clear();
        m_total = total;
    }
    m_hits += hits;
    for (const vavo::search::Hit &hit : hits) {
        const QString place = QStringLiteral("%1 › %2 › %3").arg(hit.sector, hit.topic, hit.title);
        auto *item = new QListWidgetItem(place, lst_Risultati);
        // Sector, topic and title are escaped because they are placed inside HTML.
        item->setData(kHtmlRole, QStringLiteral("%1 › %2 › <b>%3</b><br>%4")
                                     .arg(escaped(hit.sector), escaped(hit.topic), escaped(hit.title),
                                          vavo::search::snippetHtml(hit.snippet)));
        item->setToolTip(place);
    }
    if (offset == 0 && lst_Risultati->count() > 0)
        lst_Risultati->setCurrentRow(0);
    // For example, with 50 hits held out of a total of 120, the button stays visible until the
    // hits reach 120.
    btn_Altri->setVisible(m_hits.size() < m_total);
    updateStatus();
}

void Tfrm_Cerca::showFailure(int request, const QString &message)
{
    if (request != m_request)
        return;
    m_slow->stop();
    m_searching = false;
    m_message = message;
    updateStatus();
}

void Tfrm_Cerca::updateStatus()
{
    QString status;
    const bool building = m_service && m_service->building();
    const QString preparing =
        building ? QStringLiteral("Indice in preparazione: %1%")
                       .arg(int(m_service->buildDone() * 100 / std::max<qint64>(1, m_service->buildTotal())))
                 : QString();
    // The first case that applies wins, in this order: own message, service error, service waiting
    // text, slow search, results of the shown text, index building.
    if (!m_message.isEmpty()) {
        status = m_message;
    } else if (m_service && !m_service->error().isEmpty()) {
        status = QStringLiteral("La ricerca non è disponibile: %1").arg(m_service->error());
    } else if (m_service && !m_service->waiting().isEmpty()) {
        status = m_service->waiting();
    } else if (m_searching) {
        status = QStringLiteral("Ricerca in corso…");
    } else if (!m_shownText.isEmpty()) {
        if (m_total == 0 && building)
            status = preparing; // what is not indexed yet may still hold the words
        else if (m_total == 0)
            status = QStringLiteral("Nessun memo trovato");
        else if (m_total == 1)
            status = QStringLiteral("1 memo trovato");
        else
            status = QStringLiteral("%1 memo trovati").arg(QLocale(QLocale::Italian).toString(m_total));
        QStringList notes;
        if (vavo::search::parseQuery(m_shownText).cut)
            notes << QStringLiteral("cercate solo le prime %1 parole").arg(vavo::search::kMaxQueryWords);
        if (building && m_total > 0)
            notes << preparing;
        if (!notes.isEmpty())
            status += QStringLiteral(" (") + notes.join(QStringLiteral("; ")) + QLatin1Char(')');
    } else if (building) {
        status = preparing;
    }
    lbl_Esito->setText(status);
}

void Tfrm_Cerca::choose(QListWidgetItem *item)
{
    if (!item)
        return;
    const int row = lst_Risultati->row(item);
    // Rows and m_hits are filled together in showResults, so a row index picks its hit;
    // out-of-range rows are ignored.
    if (row < 0 || row >= m_hits.size())
        return;
    emit memoChosen(m_hits.at(row), m_shownText);
}
