// Stand-in logo until the drawn one lands.
#include "Logo.h"

#include <QPainter>

namespace vavo {

QPixmap logoPixmap()
{
    QPixmap pm(163, 63);
    pm.fill(QColor(0, 70, 160));
    QPainter p(&pm);
    p.setPen(Qt::white);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("Vavo"));
    return pm;
}

} // namespace vavo
