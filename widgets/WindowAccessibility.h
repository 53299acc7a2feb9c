#pragma once
// What assistive technology reads from a top-level window of our own. A plain QWidget
// made a window reads as a "filler" on the desktop's accessibility bus, so a screen
// reader does not announce it as a window on its own when it comes to the front.

class QWidget;

namespace vavo {

/// Gives window the frame role (a window with a frame and a title bar). Call before
/// anything asks for the window's accessible interface, at the start of its constructor.
void announceAsFrame(QWidget *window);

} // namespace vavo
