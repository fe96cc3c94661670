/*
 * Releases a replaced window through the event loop, and leaves freeing all windows to the
 * application object.
 */
#include "toolkit/Windows.h"

#include "toolkit/Application.h"

namespace korvana::Windows {

void releaseReplaced(Form* previous) {
    if (!previous || previous->isVisible() || previous->isModalShowing()) return;
    previous->deleteLater();
}

void freeAll() {
    if (Application* app = Application::instance()) app->destroyForms();
}

}  // namespace korvana::Windows
