#include "LookupComboBox.h"

#include "DataSource.h"
#include "ErrorGuard.h"
#include "PickerAccessibility.h"
#include "PlainItemDelegate.h"
#include "Query.h"
#include "QueryListModel.h"
#include "StoreError.h"

#include <QAccessible>
#include <QApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

namespace vavo {

namespace detail {

LookupPopup::LookupPopup(LookupComboBox *combo) : QFrame(combo, Qt::Popup), m_combo(combo)
{
    setObjectName(combo->objectName() + QStringLiteral("_popup"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    // The list is sized to its rows; a scroll area's own minimum would leave a gap under
    // a short list.
    m_list->setMinimumSize(1, 1);
    m_list->setItemDelegate(new PlainItemDelegate(m_list));
    layout->addWidget(m_list);
    setFocusProxy(m_list);
}

void LookupPopup::mousePressEvent(QMouseEvent *e)
{
    if (!rect().contains(e->position().toPoint())) {
        // A click elsewhere only closes the list: it neither drops it down again (on the
        // picker) nor reaches the control under it.
        setAttribute(Qt::WA_NoMouseReplay);
        m_combo->hideList(false);
        return;
    }
    QFrame::mousePressEvent(e);
}

void LookupPopup::hideEvent(QHideEvent *e)
{
    QFrame::hideEvent(e);
    m_combo->popupHidden();
}

} // namespace detail

LookupComboBox::LookupComboBox(QWidget *parent) : QWidget(parent), m_model(new QueryListModel(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    m_model->setLeadingRow(true, m_displayEmpty);
    m_display = m_displayEmpty;
    installPickerAccessibility();
}

LookupComboBox::~LookupComboBox()
{
    if (m_popup) {
        m_closing = true;
        delete m_popup;
        m_popup = nullptr;
    }
}

Query *LookupComboBox::query() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

void LookupComboBox::setLookupSource(DataSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_model->setDataSource(source);
    m_seenActive = false;
    if (source) {
        connect(source, &DataSource::opened, this, [this] { guarded(this, [this] { queryOpened(); }); });
        connect(source, &DataSource::closed, this, &LookupComboBox::queryClosed);
        connect(source, &DataSource::dataSetChanged, this, &LookupComboBox::rowsChanged);
        connect(source, &DataSource::recordChanged, this, [this] {
            if (Query *q = query())
                m_model->rowChanged(q->recNo());
            refreshDisplay();
        });
        if (Query *q = query(); q && q->active())
            guarded(this, [this] { queryOpened(); });
    }
    refreshDisplay();
}

void LookupComboBox::setLookupDisplay(const QString &field)
{
    m_displayField = field;
    m_model->setField(field);
    refreshDisplay();
}

void LookupComboBox::setDisplayEmpty(const QString &text)
{
    m_displayEmpty = text;
    m_model->setLeadingRow(true, text);
    refreshDisplay();
}

void LookupComboBox::setEmptyValue(const QString &value)
{
    const bool wasEmpty = isNull();
    m_emptyValue = value;
    if (wasEmpty)
        updateValue(value);
    refreshDisplay();
}

void LookupComboBox::setValue(const QString &value)
{
    updateValue(value);
    lookUp();
}

qint32 LookupComboBox::integerValue() const
{
    bool ok = false;
    const qint32 key = m_value.toInt(&ok);
    if (!ok)
        throw StoreError(QStringLiteral("'%1' non è un valore intero valido").arg(m_value));
    return key;
}

void LookupComboBox::updateValue(const QString &value)
{
    if (m_value == value)
        return;
    m_value = value;
    emit valueChanged(value);
}

int LookupComboBox::keyColumn() const
{
    const Query *q = query();
    return q && q->active() ? q->fieldIndex(m_keyField) : -1;
}

QString LookupComboBox::keyText(int queryRow) const
{
    const int col = keyColumn();
    if (col < 0 || queryRow < 0 || queryRow >= m_model->queryRowCount())
        return m_emptyValue;
    const QVariant v = query()->value(queryRow, col);
    return v.isNull() ? m_emptyValue : v.toString();
}

int LookupComboBox::findValue() const
{
    const int col = keyColumn();
    if (col < 0 || isNull())
        return -1;
    const Query *q = query();
    bool isNumber = false;
    const qlonglong number = m_value.toLongLong(&isNumber);
    const int rows = q->recordCount();
    for (int row = 0; row < rows; ++row) {
        const QVariant v = q->value(row, col);
        if (v.isNull())
            continue;
        if (isNumber) {
            bool ok = false;
            if (v.toLongLong(&ok) == number && ok)
                return row;
        } else if (v.toString() == m_value) {
            return row;
        }
    }
    return -1;
}

int LookupComboBox::findDisplayPrefix(const QString &text) const
{
    const int rows = m_model->queryRowCount();
    for (int row = 0; row < rows; ++row)
        if (m_model->text(row).startsWith(text, Qt::CaseInsensitive))
            return row;
    return -1;
}

void LookupComboBox::lookUp()
{
    Query *q = query();
    if (!q || !q->active() || isNull()) {
        refreshDisplay();
        return;
    }
    const int row = findValue();
    if (row < 0) {
        updateValue(m_emptyValue);
    } else if (q->recNo() != row) {
        q->moveTo(row);
    }
    refreshDisplay();
}

void LookupComboBox::refreshDisplay()
{
    const Query *q = query();
    QString display;
    if (!q || !q->active()) {
        display = m_everOpened ? QString() : m_displayEmpty;
    } else if (isNull()) {
        display = m_displayEmpty;
    } else {
        const int row = findValue();
        display = row >= 0 ? m_model->text(row) : m_displayEmpty;
    }
    if (display != m_display) {
        const QString before = m_display;
        m_display = display;
        update();
        QAccessibleValueChangeEvent event(this, m_display);
        QAccessible::updateAccessibility(&event);
        // The desktop's bridge turns a combo box's value change into a change of its name,
        // which stays the label's caption: the new text reaches a screen reader only as a
        // change of the text the picker shows (Up and Down on the closed picker change it
        // with no list on screen to announce a selection).
        QAccessibleTextUpdateEvent text(this, 0, before, m_display);
        QAccessible::updateAccessibility(&text);
    }
}

void LookupComboBox::queryOpened()
{
    m_seenActive = true;
    m_everOpened = true;
    m_model->reload();
    lookUp();
    if (listVisible()) {
        const int row = query()->recNo();
        setHighlight(isNull() || row < 0 ? 0 : row + 1, false);
    }
}

void LookupComboBox::queryClosed()
{
    m_seenActive = false;
    m_model->reload();
    if (listVisible())
        hideList(false);
    refreshDisplay();
}

void LookupComboBox::rowsChanged()
{
    // Controls switched back on, or rows changed under us: catch up with an open or a
    // close we did not see, else just show the rows again.
    const Query *q = query();
    const bool active = q && q->active();
    if (active && !m_seenActive) {
        guarded(this, [this] { queryOpened(); });
        return;
    }
    if (!active && m_seenActive) {
        queryClosed();
        return;
    }
    m_model->reload();
    refreshDisplay();
}

bool LookupComboBox::listVisible() const
{
    return m_popup && m_popup->isVisible();
}

QListView *LookupComboBox::listView() const
{
    return m_popup ? m_popup->list() : nullptr;
}

int LookupComboBox::highlightedRow() const
{
    if (!m_popup)
        return -1;
    const QModelIndex i = m_popup->list()->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void LookupComboBox::showList()
{
    if (listVisible())
        return;
    Query *q = query();
    if (!q || !q->active())
        return;
    emit dropDown();
    q = query();
    if (!q || !q->active())
        return; // the drop-down handler closed the list's query
    if (!m_popup) {
        m_popup = new detail::LookupPopup(this);
        m_popup->list()->setModel(m_model);
        m_popup->list()->installEventFilter(this);
        m_popup->list()->viewport()->installEventFilter(this);
    }
    m_popup->setFont(font());
    // The dropped-down list reads under the picker's own name.
    m_popup->list()->setAccessibleName(accessibleName());
    m_search.reset();
    m_mouseTracking = false;
    const int row = findValue();
    setHighlight(row >= 0 ? row + 1 : 0, true);
    positionPopup();
    m_popup->show();
    m_popup->list()->setFocus(Qt::PopupFocusReason);
    update();
}

void LookupComboBox::positionPopup()
{
    QListView *list = m_popup->list();
    const int rows = qBound(1, m_model->rowCount(), m_dropDownCount);
    int rowHeight = list->sizeHintForRow(0);
    if (rowHeight <= 0)
        rowHeight = fontMetrics().height() + 2;
    const int frame = 2 * (m_popup->lineWidth() + 1);
    const QSize size(width(), rows * rowHeight + frame);
    QPoint pos = mapToGlobal(QPoint(0, height()));
    if (const QScreen *screen = this->screen()) {
        const QRect avail = screen->availableGeometry();
        if (pos.y() + size.height() > avail.bottom() && mapToGlobal(QPoint(0, 0)).y() - size.height() >= avail.top())
            pos.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
        if (pos.x() + size.width() > avail.right() + 1)
            pos.setX(qMax(avail.left(), avail.right() + 1 - size.width()));
    }
    m_popup->setGeometry(QRect(pos, size));
    list->setVerticalScrollBarPolicy(m_model->rowCount() > m_dropDownCount ? Qt::ScrollBarAlwaysOn
                                                                            : Qt::ScrollBarAlwaysOff);
}

void LookupComboBox::hideList(bool accept)
{
    if (!listVisible())
        return;
    const int row = highlightedRow();
    m_closing = true;
    m_popup->hide();
    m_closing = false;
    m_mouseTracking = false;
    update();
    bool ok = true;
    if (accept)
        ok = guarded(this, [&] { setValue(row <= 0 ? m_emptyValue : keyText(row - 1)); });
    if (ok)
        emit closeUp();
}

void LookupComboBox::popupHidden()
{
    if (m_closing)
        return;
    // Closed from outside (the application lost the focus, the window went away): dismissed.
    m_mouseTracking = false;
    update();
    emit closeUp();
}

void LookupComboBox::setHighlight(int listRow, bool moveQuery)
{
    if (!m_popup)
        return;
    const int count = m_model->rowCount();
    if (count == 0)
        return;
    listRow = qBound(0, listRow, count - 1);
    QListView *list = m_popup->list();
    const QModelIndex index = m_model->index(listRow);
    if (list->currentIndex() != index)
        list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    list->scrollTo(index);
    if (moveQuery && listRow > 0) {
        guarded(this, [&] {
            Query *q = query();
            if (q && q->active() && q->recNo() != listRow - 1)
                q->moveTo(listRow - 1);
        });
    }
}

void LookupComboBox::popupKey(QKeyEvent *e)
{
    const int current = qMax(0, highlightedRow());
    const int page = qMax(1, qMin(m_dropDownCount, m_model->rowCount()) - 1);
    const bool alt = e->modifiers() & Qt::AltModifier;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F4:
        hideList(true);
        return;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        hideList(false);
        return;
    case Qt::Key_Up:
        if (alt)
            hideList(true);
        else
            setHighlight(current - 1, true);
        return;
    case Qt::Key_Down:
        if (alt)
            hideList(true);
        else
            setHighlight(current + 1, true);
        return;
    case Qt::Key_PageUp:
        setHighlight(current - page, true);
        return;
    case Qt::Key_PageDown:
        setHighlight(current + page, true);
        return;
    case Qt::Key_Home:
        setHighlight(0, true);
        return;
    case Qt::Key_End:
        setHighlight(m_model->rowCount() - 1, true);
        return;
    case Qt::Key_Backspace:
        m_search.reset();
        return;
    default:
        break;
    }
    if (isSearchText(e->text(), e->modifiers())) {
        const int row = m_search.type(e->text(), [this](const QString &s) { return findDisplayPrefix(s); });
        if (row >= 0)
            setHighlight(row + 1, true);
    }
}

bool LookupComboBox::eventFilter(QObject *watched, QEvent *e)
{
    if (!m_popup)
        return QWidget::eventFilter(watched, e);
    QListView *list = m_popup->list();
    if (watched == list) {
        if (e->type() == QEvent::KeyPress) {
            popupKey(static_cast<QKeyEvent *>(e));
            return true;
        }
        if (e->type() == QEvent::FocusOut && listVisible()) {
            auto *fe = static_cast<QFocusEvent *>(e);
            if (fe->reason() != Qt::PopupFocusReason && !m_popup->isAncestorOf(QApplication::focusWidget()))
                hideList(false);
        }
        return false;
    }
    if (watched == list->viewport()) {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto *me = static_cast<QMouseEvent *>(e);
            if (me->button() == Qt::LeftButton) {
                const QModelIndex index = list->indexAt(me->position().toPoint());
                if (index.isValid())
                    setHighlight(index.row(), true);
                m_mouseTracking = true;
            }
            return true;
        }
        case QEvent::MouseMove: {
            auto *me = static_cast<QMouseEvent *>(e);
            if (me->buttons() & Qt::LeftButton) {
                const QPoint pos = me->position().toPoint();
                if (list->viewport()->rect().contains(pos)) {
                    m_mouseTracking = true;
                    const QModelIndex index = list->indexAt(pos);
                    if (index.isValid() && index.row() != highlightedRow())
                        setHighlight(index.row(), true);
                }
            }
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto *me = static_cast<QMouseEvent *>(e);
            const QPoint pos = me->position().toPoint();
            if (me->button() == Qt::LeftButton && m_mouseTracking && list->viewport()->rect().contains(pos)
                && list->indexAt(pos).isValid())
                hideList(true);
            m_mouseTracking = false;
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void LookupComboBox::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    if (listVisible())
        hideList(false);
    else
        showList();
}

void LookupComboBox::keyPressEvent(QKeyEvent *e)
{
    if (listVisible()) {
        popupKey(e);
        return;
    }
    const bool alt = e->modifiers() & Qt::AltModifier;
    switch (e->key()) {
    case Qt::Key_F4:
        showList();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (alt) {
            showList();
            return;
        }
        guarded(this, [&] {
            Query *q = query();
            if (!q || !q->active() || q->isEmpty())
                return;
            const int row = findValue();
            int target = 0;
            if (row >= 0)
                target = qBound(0, row + (e->key() == Qt::Key_Up ? -1 : 1), q->recordCount() - 1);
            if (target == row)
                return;
            q->moveTo(target);
            setValue(keyText(target));
        });
        return;
    }
    case Qt::Key_Escape:
        if (!isNull()) {
            guarded(this, [this] { setValue(m_emptyValue); });
            return;
        }
        break;
    default:
        if (isSearchText(e->text(), e->modifiers())) {
            showList();
            if (listVisible())
                popupKey(e);
            return;
        }
        break;
    }
    QWidget::keyPressEvent(e);
}

void LookupComboBox::focusInEvent(QFocusEvent *e)
{
    QWidget::focusInEvent(e);
    update();
}

void LookupComboBox::focusOutEvent(QFocusEvent *e)
{
    QWidget::focusOutEvent(e);
    if (listVisible() && e->reason() != Qt::PopupFocusReason && !m_popup->isAncestorOf(QApplication::focusWidget()))
        hideList(false);
    update();
}

void LookupComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    opt.initFrom(this);
    opt.editable = false;
    opt.frame = true;
    opt.currentText = m_display;
    if (listVisible())
        opt.state |= QStyle::State_On;
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

QSize LookupComboBox::sizeHint() const
{
    QStyleOptionComboBox opt;
    opt.initFrom(this);
    opt.editable = false;
    opt.frame = true;
    const QFontMetrics fm = fontMetrics();
    const QSize content(fm.horizontalAdvance(QLatin1Char('x')) * 20, fm.height());
    return style()->sizeFromContents(QStyle::CT_ComboBox, &opt, content, this);
}

QSize LookupComboBox::minimumSizeHint() const
{
    return QSize(40, sizeHint().height());
}

} // namespace vavo
