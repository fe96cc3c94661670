#pragma once

#include <QObject>
#include <utility>

#include "toolkit/Form.h"

namespace korvana {

// How long the program's windows live, decided in one place. Each window class has one
// program-wide reference to its current instance (FrmMain, FrmPrin, ...), declared in the
// window's own module; every opening makes a new instance into it through open(). A window is
// owned by the application object, which frees whatever is left when the program ends.
namespace Windows {

// Frees a window that a new opening replaces when it is hidden and not in a modal loop: every
// opening makes a new instance, so it can never be shown again. A window still on screen (a
// second compose or registration window) is left as it is. Freed from the event loop, so none
// of its code is still running.
void releaseReplaced(Form* previous);

// A new instance of W, made with args, into reference; the instance it replaces is released as
// above. The reference is emptied when the window it designates is destroyed, so it never
// points at a freed window.
template <class W, class... Args>
W* open(W*& reference, Args&&... args) {
    releaseReplaced(reference);
    W* window = new W(std::forward<Args>(args)...);
    reference = window;
    QObject::connect(window, &QObject::destroyed, [&reference, window] {
        if (reference == window) reference = nullptr;
    });
    return window;
}

// A window freed by its own close empties its class's reference, whichever instance that
// designates; the next opening sets it again.
template <class W>
void clear(W*& reference) {
    reference = nullptr;
}

// Frees every window, the first one made (the login window) last; their references are emptied
// as they go.
void freeAll();

}  // namespace Windows

}  // namespace korvana
