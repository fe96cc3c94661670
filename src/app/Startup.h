#pragma once

namespace korvana {

// Steps after the application object exists: the title, then the five windows in their order
// (the login window first, so it opens the store connection and becomes the main window).
// The tests' fixture calls it too.
void createWindows();
// Frees every window and clears the five references, which would otherwise point at freed
// windows until the next createWindows().
void destroyWindows();

// Whether this user may write the store the setting names; if not, the error box says why
// (the path and the group to join).
bool storeCanBeWritten();

// The whole program entry: application object, windows, event loop.
int runProgram(int argc, char** argv);

}  // namespace korvana
