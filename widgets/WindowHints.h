#pragma once
// What a window tells the window manager beyond Qt's own window flags. Under X11 Qt
// writes a window's title and decoration hints when the native window is made; these
// helpers write the values the program needs over them, before the window is mapped.
// On other platforms they change nothing.

class QWidget;

namespace vavo {

/// Keeps an empty caption empty on the title bar: Qt puts the application's name in
/// place of an empty title (_NET_WM_NAME), so the property is emptied again whenever the
/// window is shown or its title changes while it stays empty.
void keepEmptyCaption(QWidget *window);

/// A window whose title bar carries no buttons and no window menu: the window manager
/// may move it, but offers no close, minimise, maximise or resize. Qt's flags cannot say
/// "no functions" (with none set it announces all of them), so the hints are written here
/// each time the window is shown. The window's own closeEvent still decides what a close
/// request that comes anyway (a pager, a keyboard shortcut of the manager) does.
void withoutTitleBarButtons(QWidget *window);

/// True when a visible, editable text field or text box of the window holds text: what a
/// close request of the window manager must not throw away unasked.
bool holdsTypedText(const QWidget *window);

} // namespace vavo
