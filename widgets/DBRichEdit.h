#pragma once
// A rich-text editor bound to one text field of a query, through a DataSource.
//
// It shows the current record's field as rich text (plain text when the field holds
// no RTF), loading it whenever the record moves, changes or is read again. Changes
// made by the user (typing, cut, paste, formatting) set a change flag; the editor
// hands its content over to the record as RTF when the record is posted and when the
// keyboard focus leaves it, and only when the flag is set. Esc loads the field again.
//
// The read-only lock keeps every change out while selection and copy still work. The
// text can be changed only while the lock is off and the record is being edited or
// inserted (or when no data source is bound). Tab inserts a tab character and never
// moves the focus.
//
// Shortcuts attached to the editor (QShortcut children, or actions added to it) win
// over the editor's own keys, so a window can give Ctrl+A or Ctrl+C its own meaning.

#include "FontChooser.h"

#include <QPointer>
#include <QString>
#include <QTextEdit>

#include <optional>

namespace vavo {

class DataSource;
class Query;

class DBRichEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit DBRichEdit(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    DataSource *dataSource() const;
    void setDataField(const QString &field);
    QString dataField() const { return m_field; }

    /// The read-only lock. Hides QTextEdit::setReadOnly on purpose: the lock also keeps
    /// keyboard selection, and whether the text can change also follows the record state.
    void setReadOnly(bool locked);
    bool isReadOnly() const { return m_readOnly; }

    /// True when the body was changed since it was last loaded or handed over.
    bool modified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    /// Loads the field of the current record again, dropping unsaved changes; the caret
    /// goes to the start of the body.
    void reload();
    /// Writes the content into the field when it has changed and the record is being
    /// edited or inserted. Called on post and on focus loss; may throw StoreError.
    void updateRecord();

    /// True while the text can be changed by the user.
    bool canChange() const;

    /// The character attributes of the selection's first character, or at the caret when
    /// nothing is selected: what a font chooser opens on. The size is in whole points.
    FontChoice selectionFont() const;
    /// Gives the selection the attributes: face, colour, size and style, each its own
    /// step. With nothing selected the character after the caret becomes the selection.
    /// The editor's text colour stands for the automatic colour (none of its own).
    /// Given the attributes a chooser was opened on, only those the user changed are
    /// applied: OK on an unchanged chooser changes nothing (a size the editor drew in
    /// pixels would otherwise become a size in points, a mixed selection one style).
    void setSelectionFont(const FontChoice &choice, const std::optional<FontChoice> &openedOn = std::nullopt);

signals:
    /// The body has been loaded from the field (after a move, a change of the record, Esc).
    void loaded();

protected:
    void changeEvent(QEvent *e) override;
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void insertFromMimeData(const QMimeData *source) override;
    bool focusNextPrevChild(bool next) override;

private:
    Query *query() const;
    void bind();
    void unbind();
    enum class Load {
        Follow,   // the record moved or the rows changed: skip when the text is the same
        Reread,   // the record was read again: load even the same text
        Explicit, // Esc, a new binding: always load, dropping pending changes
    };
    void loadField(Load mode);
    bool editing() const;
    void updateInteraction();
    QString fieldText(bool *available) const;
    void holdScrollBar();
    void skipShapingWhereNotNeeded();
    bool ownsShortcut(const QKeySequence &key) const;

    QPointer<DataSource> m_source;
    QString m_field;
    bool m_readOnly = false;
    bool m_modified = false;
    bool m_loading = false;
    bool m_writing = false;
    bool m_barHeld = false;      // the vertical scroll bar is kept up during loads
    bool m_haveLoaded = false;   // m_loadedText is what the document shows
    QString m_loadedText;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace vavo
