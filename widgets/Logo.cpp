// The program's logo, drawn in code so that it needs no image file: the name in white on
// a blue rounded plate with a soft highlight. Outside the plate the picture is transparent,
// so the panel's colour shows at the corners. The icon is the same plate made square.
#include "Logo.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vavo {

namespace {

constexpr int kWidth = 163;
constexpr int kHeight = 63;
// The plate's height in the logo: every measure below is given for it and scaled.
constexpr qreal kPlateHeight = kHeight - 3;
// Below this icon size the name cannot be read; the initial stands for it.
constexpr int kSmallestNamedIcon = 48;

// The name as outlines, so that it looks the same on every device (an SVG file included)
// whatever fonts the viewer has.
QPainterPath namePath(const QString &text, qreal pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setBold(true);
    font.setItalic(true);
    QPainterPath path;
    path.addText(0, 0, font, text);
    return path;
}

QImage drawLogo()
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintLogo(p, QRectF(1.5, 1.5, kWidth - 3, kHeight - 3), QStringLiteral("Vavo"));
    p.end();
    return image;
}

} // namespace

void paintLogo(QPainter &p, const QRectF &plate, const QString &text, qreal textSize)
{
    const qreal s = plate.height() / kPlateHeight;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QPainterPath platePath;
    platePath.addRoundedRect(plate, 14 * s, 14 * s);
    QLinearGradient fill(0, plate.top() - 1.5 * s, 0, plate.bottom() + 1.5 * s);
    fill.setColorAt(0.0, QColor(74, 144, 232));
    fill.setColorAt(0.5, QColor(22, 88, 190));
    fill.setColorAt(1.0, QColor(8, 48, 128));
    p.fillPath(platePath, fill);

    // A gloss over the upper half of the plate.
    const QRectF glossRect(plate.left() + 4.5 * s, plate.top() + 2.5 * s, plate.width() - 9 * s, plate.height() / 2 - 2.5 * s);
    QPainterPath gloss;
    gloss.addRoundedRect(glossRect, 10 * s, 10 * s);
    QLinearGradient shine(0, glossRect.top(), 0, plate.center().y());
    shine.setColorAt(0.0, QColor(255, 255, 255, 90));
    shine.setColorAt(1.0, QColor(255, 255, 255, 10));
    p.fillPath(gloss, shine);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(6, 32, 96), 2.0 * s));
    p.drawPath(platePath);
    p.setPen(QPen(QColor(150, 195, 255, 160), 1.0 * s));
    p.drawRoundedRect(plate.adjusted(2.5 * s, 2.5 * s, -2.5 * s, -2.5 * s), 11.5 * s, 11.5 * s);

    // The name, centred on the plate by its outline and narrowed to fit when needed.
    QPainterPath name = namePath(text, textSize * s);
    const QRectF bounds = name.boundingRect();
    const qreal room = plate.width() - 20 * s;
    const qreal fit = bounds.width() > room ? room / bounds.width() : 1.0;
    QTransform place;
    place.translate(plate.center().x(), plate.center().y());
    place.scale(fit, fit);
    place.translate(-bounds.center().x(), -bounds.center().y());
    name = place.map(name);
    p.setPen(Qt::NoPen);
    p.fillPath(name.translated(2 * s, 2 * s), QColor(0, 20, 70, 170));
    p.fillPath(name, Qt::white);
    p.restore();
}

QPixmap logoPixmap()
{
    static const QImage image = drawLogo();
    return QPixmap::fromImage(image);
}

QList<int> iconSizes() { return {16, 22, 24, 32, 48, 64, 128, 256}; }

void paintIcon(QPainter &painter, int size)
{
    const qreal margin = qMax(0.5, size / 24.0);
    const QRectF plate(margin, margin, size - 2 * margin, size - 2 * margin);
    if (size >= kSmallestNamedIcon)
        paintLogo(painter, plate, QStringLiteral("Vavo"));
    else
        paintLogo(painter, plate, QStringLiteral("V"), 54);
}

QIcon programIcon()
{
    QIcon icon;
    for (int size : iconSizes()) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        paintIcon(p, size);
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace vavo
