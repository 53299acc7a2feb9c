#pragma once
#include <QPixmap>

namespace vavo {

/// The program's logo, 163 x 63: the name on a blue rounded plate.
QPixmap logoPixmap();

} // namespace vavo
