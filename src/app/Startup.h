#pragma once

namespace korvana {

class Session;

// Steps after the application object and the session exist: the title and icon, then the
// windows, the login window first (the only one shown) and a hidden instance of each other
// window, with the flow between them. The tests' fixture calls it too.
void createWindows(Session& session);
// Frees every window and clears their references, which would otherwise point at freed windows
// until the next createWindows().
void destroyWindows();

// Whether this user may write the session's store; if not, the error box says why (the path
// and the group to join).
bool storeCanBeWritten(Session& session);

// The whole program entry: application object, session, windows, event loop.
int runProgram(int argc, char** argv);

}  // namespace korvana
