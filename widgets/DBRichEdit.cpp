#include "DBRichEdit.h"

#include "DataSource.h"
#include "ErrorGuard.h"
#include "Query.h"
#include "Rtf.h"

#include <QAction>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>

namespace vavo {

namespace {

// Applies a change to the character format of every fragment of the selection, one
// fragment at a time, so that a property can be removed as well as set.
void changeSelectionFormat(QTextCursor selection, const std::function<void(QTextCharFormat &)> &change)
{
    if (!selection.hasSelection())
        return;
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    QTextDocument *doc = selection.document();
    QTextCursor c(doc);
    c.beginEditBlock();
    for (QTextBlock block = doc->findBlock(start); block.isValid() && block.position() < end; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to)
                continue;
            QTextCharFormat format = fragment.charFormat();
            change(format);
            c.setPosition(from);
            c.setPosition(to, QTextCursor::KeepAnchor);
            c.setCharFormat(format);
        }
    }
    c.endEditBlock();
}

} // namespace

DBRichEdit::DBRichEdit(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
    setTabChangesFocus(false);
    // Every change of text or format made outside a load is a change of the body.
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int, int) {
        if (!m_loading)
            m_modified = true;
    });
    updateInteraction();
    skipShapingWhereNotNeeded();
}

void DBRichEdit::skipShapingWhereNotNeeded()
{
    // Latin text is laid out from the font's character map and kerning, without the
    // full shaping pass (ligatures and the like, which the bodies' fonts do not use and
    // the Windows rich-edit control never applied); scripts that need shaping still get
    // it. Laying out a body then takes half the time. Runs inherit this from the
    // document's default font.
    QFont font = document()->defaultFont();
    if (font.styleStrategy() & QFont::PreferNoShaping)
        return;
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    const bool loading = m_loading;
    m_loading = true; // not a change of the body
    document()->setDefaultFont(font);
    m_loading = loading;
}

void DBRichEdit::changeEvent(QEvent *e)
{
    QTextEdit::changeEvent(e); // hands the widget's font to the document
    if (e->type() == QEvent::FontChange)
        skipShapingWhereNotNeeded();
}

DataSource *DBRichEdit::dataSource() const { return m_source; }

Query *DBRichEdit::query() const { return m_source ? m_source->dataSet() : nullptr; }

void DBRichEdit::setDataSource(DataSource *source)
{
    if (source == m_source)
        return;
    unbind();
    m_source = source;
    bind();
    loadField(Load::Explicit);
}

void DBRichEdit::setDataField(const QString &field)
{
    if (field == m_field)
        return;
    m_field = field;
    loadField(Load::Explicit);
}

void DBRichEdit::bind()
{
    if (!m_source)
        return;
    auto follow = [this] { loadField(Load::Follow); };
    // A change of the record (edit, post, cancel) always reloads: it is a re-read from
    // the store even when the text is the same.
    auto reread = [this] { loadField(Load::Reread); };
    m_connections << connect(m_source, &DataSource::opened, this, follow)
                  << connect(m_source, &DataSource::closed, this, follow)
                  << connect(m_source, &DataSource::currentChanged, this, follow)
                  << connect(m_source, &DataSource::dataSetChanged, this, follow)
                  << connect(m_source, &DataSource::recordChanged, this, reread)
                  << connect(m_source, &DataSource::stateChanged, this, [this] {
                         updateInteraction();
                         // An edit that ended without keeping the pending text (cancel)
                         // shows the stored body again.
                         if (m_modified && !editing())
                             loadField(Load::Reread);
                     })
                  << connect(m_source, &DataSource::updateData, this, [this] { updateRecord(); })
                  << connect(m_source, &QObject::destroyed, this, [this] {
                         m_connections.clear();
                         loadField(Load::Explicit);
                     });
}

void DBRichEdit::unbind()
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
}

void DBRichEdit::setReadOnly(bool locked)
{
    m_readOnly = locked;
    updateInteraction();
}

bool DBRichEdit::editing() const
{
    Query *q = query();
    return q && q->active() && (q->state() == Query::State::Edit || q->state() == Query::State::Insert);
}

bool DBRichEdit::canChange() const
{
    if (m_readOnly)
        return false;
    return !query() || editing();
}

void DBRichEdit::updateInteraction()
{
    const bool editable = canChange();
    if (editable == !QTextEdit::isReadOnly())
        return;
    QTextEdit::setReadOnly(!editable);
    if (!editable)
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

QString DBRichEdit::fieldText(bool *available) const
{
    *available = false;
    Query *q = query();
    if (!q || m_field.isEmpty() || !q->active() || q->isEmpty() || q->recNo() < 0 || q->fieldIndex(m_field) < 0)
        return QString();
    *available = true;
    return q->fieldByName(m_field).asString();
}

void DBRichEdit::loadField(Load mode)
{
    if (m_writing)
        return;
    updateInteraction();
    bool available = false;
    const QString text = fieldText(&available);
    const bool same = m_haveLoaded && text == m_loadedText;
    if (mode != Load::Explicit && same && m_modified && editing()) {
        // Another field of the record being edited was set, or the controls were
        // refreshed: the text typed since the last hand-over stays.
        return;
    }
    if (mode == Load::Follow && same && !m_modified) {
        // The same body again (signals often come in pairs for one move): no parse.
        moveCursor(QTextCursor::Start);
        return;
    }
    m_loading = true;
    holdScrollBar();
    document()->setUndoRedoEnabled(false);
    if (available)
        rtf::loadBody(text, document());
    else
        document()->clear();
    document()->setUndoRedoEnabled(true);
    m_loading = false;
    m_modified = false;
    m_haveLoaded = true;
    m_loadedText = text;
    moveCursor(QTextCursor::Start);
    emit loaded();
}

void DBRichEdit::holdScrollBar()
{
    // A body is laid out for the viewport's width, and with the vertical scroll bar
    // shown as needed that width depends on the body itself: emptying the document
    // hides the bar, a long body brings it back, and each change lays the whole body
    // out again. A step that moves through several records (the list closes, opens,
    // moves) would do that several times. So the bar stays up while records are
    // loaded, and follows the body again once the event loop has the last of them:
    // a long body is laid out once, a short one is laid out again at the full width.
    if (m_barHeld || !isVisible() || verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded)
        return;
    m_barHeld = true;
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_barHeld = false;
            if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
                setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        },
        Qt::QueuedConnection);
}

void DBRichEdit::reload() { loadField(Load::Explicit); }

void DBRichEdit::updateRecord()
{
    if (!m_modified || m_writing)
        return;
    Query *q = query();
    if (!q || m_field.isEmpty() || !q->active()
        || (q->state() != Query::State::Edit && q->state() != Query::State::Insert))
        return;
    const QString text = rtf::write(*document());
    m_writing = true;
    try {
        Field field = q->fieldByName(m_field);
        field.setAsString(text);
        m_loadedText = field.asString();
    } catch (...) {
        m_writing = false;
        throw;
    }
    m_writing = false;
    m_modified = false;
}

FontChoice DBRichEdit::selectionFont() const
{
    const QTextCursor cursor = textCursor();
    QTextCharFormat format = cursor.charFormat();
    if (cursor.hasSelection()) {
        QTextCursor first(document());
        first.setPosition(cursor.selectionStart() + 1);
        format = first.charFormat();
    }
    const QFont font = format.font().resolve(document()->defaultFont());

    FontChoice seed;
    seed.family = font.family();
    seed.color = format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                                   : palette().color(QPalette::Text);
    if (font.pointSizeF() > 0)
        seed.pointSize = qRound(font.pointSizeF());
    else
        seed.pointSize = qRound(font.pixelSize() * 72.0 / logicalDpiY());
    seed.bold = font.bold();
    seed.italic = font.italic();
    seed.underline = font.underline();
    seed.strikeOut = font.strikeOut();
    return seed;
}

void DBRichEdit::setSelectionFont(const FontChoice &choice, const std::optional<FontChoice> &openedOn)
{
    const QColor automatic = palette().color(QPalette::Text);
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    // Without the attributes the chooser opened on, every attribute counts as changed.
    const auto changed = [&openedOn](auto FontChoice::*attribute, const FontChoice &c) {
        return !openedOn || (*openedOn).*attribute != c.*attribute;
    };
    bool applied = false;
    if (changed(&FontChoice::family, choice)) {
        changeSelectionFormat(cursor, [&](QTextCharFormat &f) { f.setFontFamilies({choice.family}); });
        applied = true;
    }
    if (changed(&FontChoice::color, choice)) {
        changeSelectionFormat(cursor, [&](QTextCharFormat &f) {
            if (choice.color == automatic)
                f.clearForeground();
            else
                f.setForeground(choice.color);
        });
        applied = true;
    }
    if (changed(&FontChoice::pointSize, choice)) {
        changeSelectionFormat(cursor, [&](QTextCharFormat &f) {
            f.clearProperty(QTextFormat::FontPixelSize);
            f.setFontPointSize(choice.pointSize);
        });
        applied = true;
    }
    const bool bold = changed(&FontChoice::bold, choice), italic = changed(&FontChoice::italic, choice);
    const bool underline = changed(&FontChoice::underline, choice), strikeOut = changed(&FontChoice::strikeOut, choice);
    if (bold || italic || underline || strikeOut) {
        changeSelectionFormat(cursor, [&](QTextCharFormat &f) {
            if (bold)
                f.setFontWeight(choice.bold ? QFont::Bold : QFont::Normal);
            if (italic)
                f.setFontItalic(choice.italic);
            if (underline)
                f.setFontUnderline(choice.underline);
            if (strikeOut)
                f.setFontStrikeOut(choice.strikeOut);
        });
        applied = true;
    }
    if (applied && cursor.hasSelection())
        m_modified = true;
}

bool DBRichEdit::ownsShortcut(const QKeySequence &key) const
{
    const auto shortcuts = findChildren<QShortcut *>(Qt::FindDirectChildrenOnly);
    for (const QShortcut *s : shortcuts) {
        if (s->isEnabled() && s->keys().contains(key))
            return true;
    }
    const auto own = actions();
    for (const QAction *a : own) {
        if (a->isEnabled() && a->shortcuts().contains(key))
            return true;
    }
    return false;
}

bool DBRichEdit::event(QEvent *e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        auto *ke = static_cast<QKeyEvent *>(e);
        if (ownsShortcut(QKeySequence(ke->keyCombination()))) {
            // Leave the key to the shortcut instead of the editor's built-in command.
            e->ignore();
            return true;
        }
    }
    return QTextEdit::event(e);
}

void DBRichEdit::keyPressEvent(QKeyEvent *e)
{
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    if (e->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        guarded(this, [this] { reload(); });
        e->accept();
        return;
    }
    if ((e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        // The editor keeps Tab for itself: a tab character while the text can change,
        // nothing at all otherwise (the focus never moves on).
        if (canChange())
            textCursor().insertText(QStringLiteral("\t"));
        e->accept();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

bool DBRichEdit::focusNextPrevChild(bool) { return false; }

void DBRichEdit::focusOutEvent(QFocusEvent *e)
{
    QTextEdit::focusOutEvent(e);
    // A pop-up menu taking the keyboard for a moment is no leaving of the editor.
    if (e->reason() != Qt::PopupFocusReason)
        guarded(this, [this] { updateRecord(); });
}

void DBRichEdit::insertFromMimeData(const QMimeData *source)
{
    if (!canChange())
        return;
    QTextEdit::insertFromMimeData(source);
}

} // namespace vavo
