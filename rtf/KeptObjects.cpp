// Drawing the parts of a body that the reader keeps as RTF without making them text:
// a picture Qt cannot show, an embedded object, a shape, a footnote. Each is one
// object character, drawn as a light frame of its size with a short label, so that
// the user sees that something is there, can delete it whole and can write around it.
// Marks (bookmarks and the like) take no room and draw nothing.
#include "Rtf.h"
#include "RtfFormat.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>
#include <QTextFormat>

#include <algorithm>

namespace vavo::rtf {

namespace {

constexpr double kMaxSide = 4000; // pixels: a frame never grows past this

class KeptObjectHandler : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument *doc, int, const QTextFormat &format) override
    {
        const QString label = format.stringProperty(kKeptLabelProperty);
        double w = format.doubleProperty(kKeptWidthProperty);
        double h = format.doubleProperty(kKeptHeightProperty);
        if (w > 0 && h > 0)
            return QSizeF(std::clamp(w, 2.0, kMaxSide), std::clamp(h, 2.0, kMaxSide));
        if (label.isEmpty())
            return QSizeF(0, 0);
        const QFontMetricsF fm(labelFont(doc, format));
        return QSizeF(fm.horizontalAdvance(label) + 8, fm.height() + 2);
    }

    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int,
                    const QTextFormat &format) override
    {
        if (rect.width() < 1 || rect.height() < 1)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        QPen pen(QColor(128, 128, 128));
        pen.setStyle(Qt::DashLine);
        painter->setPen(pen);
        painter->setBrush(QColor(240, 240, 240));
        painter->drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        const QString label = format.stringProperty(kKeptLabelProperty);
        if (!label.isEmpty()) {
            const QFont font = labelFont(doc, format);
            painter->setFont(font);
            painter->setPen(QColor(80, 80, 80));
            const QRectF inner = rect.adjusted(3, 1, -3, -1);
            const QString shown = QFontMetricsF(font).elidedText(label, Qt::ElideRight, inner.width());
            painter->drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, shown);
        }
        painter->restore();
    }

private:
    static QFont labelFont(const QTextDocument *doc, const QTextFormat &format)
    {
        QFont font = format.toCharFormat().font().resolve(doc->defaultFont());
        font.setPointSizeF(std::clamp(font.pointSizeF() > 0 ? font.pointSizeF() * 0.8 : 8.0, 6.0, 12.0));
        font.setBold(false);
        font.setItalic(true);
        font.setUnderline(false);
        return font;
    }
};

} // namespace

void registerKeptObjects(QTextDocument *doc)
{
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    if (layout->handlerForObject(kKeptObjectType))
        return;
    layout->registerHandler(kKeptObjectType, new KeptObjectHandler(doc));
}

} // namespace vavo::rtf

#include "KeptObjects.moc"
