#pragma once
// Pieces shared by the sector and topic dialogs.

#include <QColor>
#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QWidget;

namespace vavo {
class Query;
}

namespace vavo::catalogue {

/// The green of the dialogs' labels.
inline QColor labelGreen() { return QColor(0, 128, 0); }

/// A green Arial label of the given pixel height.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, int pixelSize, bool bold, bool italic);

/// A button that never becomes the dialog's default: Enter in a text box must not press it.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &text);

/// Fixed client size, single border, no buttons on the title bar, centred on the screen.
void setUpFixedDialog(QDialog *dialog, int width, int height);

/// True when a row of the open query holds exactly text in the field (letter case and
/// spaces count). Reads the buffered rows; the current row does not move.
bool listHolds(const Query &query, const QString &field, const QString &text);

/// Opens the query again after a failure, without letting a second error hide the first.
void reopenQuietly(Query &query) noexcept;

/// Text of the field in the current row, or the empty text when the query has no rows.
QString currentText(const Query &query, const QString &field);
/// Integer of the field in the current row, or 0 when the query has no rows.
qint32 currentInteger(const Query &query, const QString &field);

} // namespace vavo::catalogue
