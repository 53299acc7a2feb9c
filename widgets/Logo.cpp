// The program's logo, drawn in code so that it needs no image file: the name in white on
// a blue rounded plate with a soft highlight. Outside the plate the picture is transparent,
// so the panel's colour shows at the corners.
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

QImage drawLogo()
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QRectF plate(1.5, 1.5, kWidth - 3, kHeight - 3);
    QPainterPath platePath;
    platePath.addRoundedRect(plate, 14, 14);

    QLinearGradient fill(0, 0, 0, kHeight);
    fill.setColorAt(0.0, QColor(74, 144, 232));
    fill.setColorAt(0.5, QColor(22, 88, 190));
    fill.setColorAt(1.0, QColor(8, 48, 128));
    p.fillPath(platePath, fill);

    // A gloss over the upper half of the plate.
    QPainterPath gloss;
    gloss.addRoundedRect(QRectF(6, 4, kWidth - 12, kHeight / 2.0 - 4), 10, 10);
    QLinearGradient shine(0, 4, 0, kHeight / 2.0);
    shine.setColorAt(0.0, QColor(255, 255, 255, 90));
    shine.setColorAt(1.0, QColor(255, 255, 255, 10));
    p.fillPath(gloss, shine);

    p.setPen(QPen(QColor(6, 32, 96), 2.0));
    p.drawPath(platePath);
    p.setPen(QPen(QColor(150, 195, 255, 160), 1.0));
    p.drawRoundedRect(plate.adjusted(2.5, 2.5, -2.5, -2.5), 11.5, 11.5);

    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(40);
    font.setBold(true);
    font.setItalic(true);
    p.setFont(font);
    const QString name = QStringLiteral("Vavo");
    p.setPen(QColor(0, 20, 70, 170));
    p.drawText(QRectF(plate).translated(2, 2), Qt::AlignCenter, name);
    p.setPen(Qt::white);
    p.drawText(plate, Qt::AlignCenter, name);
    p.end();
    return image;
}

} // namespace

QPixmap logoPixmap()
{
    static const QImage image = drawLogo();
    return QPixmap::fromImage(image);
}

} // namespace vavo
