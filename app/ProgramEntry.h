#pragma once
// The program entry: single instance, the application, the main window and the event loop.

namespace vavo::app {

/// Runs the program and returns its exit code. A second start asks the running copy to
/// come to the front and returns 0 without creating any window.
int run(int &argc, char **argv);

} // namespace vavo::app
