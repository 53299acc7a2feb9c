#pragma once
// The program's logo and icon, drawn in code so that they need no image file.

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

namespace vavo {

/// The program's logo, 163 x 63: the name on a blue rounded plate.
QPixmap logoPixmap();

/// Paints the logo's plate into `plate` with `text` centred on it, `textSize` pixels high for
/// a plate 60 pixels high (narrowed when the text would not fit). Every measure scales with
/// the plate's height, so the same drawing serves the logo, the icon in every size, and the
/// scalable icon made through an SVG paint device.
void paintLogo(QPainter &painter, const QRectF &plate, const QString &text, qreal textSize = 40);

/// The sizes in which the icon is drawn and installed.
QList<int> iconSizes();
/// Paints the program's icon into a size x size square: the logo's plate made square,
/// with the name where it can be read and its initial where it cannot.
void paintIcon(QPainter &painter, int size);
/// The program's icon in every size of iconSizes(): the window icon of every window.
QIcon programIcon();

} // namespace vavo
