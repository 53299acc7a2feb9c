#pragma once
// Paints one line of text per row, as a list box does: the style's item panel
// (selection, current row, hover), the text clipped at the row's edge, and the focus
// frame. The style's own item painting lays each row's text out as a paragraph and
// elides it, which costs three times as much; on a list that is repainted with every
// move (the titles of a topic, the drop-down lists of the pickers) that is most of the
// time a step takes.
#include <QStyledItemDelegate>

namespace vavo {

class PlainItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace vavo
