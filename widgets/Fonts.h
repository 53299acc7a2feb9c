#pragma once
// The faces the windows are drawn in, sized in pixels as they were designed, each with
// the installed families that stand in for it where the face itself is missing.

#include <QFont>

namespace vavo {

enum class Face {
    Arial,       // captions, pickers, lists and bodies; else Liberation Sans, DejaVu Sans
    MsSansSerif, // the dialogs' own text; else Liberation Sans, DejaVu Sans
};

/// A font of the face at the pixel size.
QFont pixelFont(Face face, int pixelSize, bool bold = false, bool italic = false);

} // namespace vavo
