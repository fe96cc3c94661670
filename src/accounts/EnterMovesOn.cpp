/*
 * Filters an input's key presses and, on Enter, walks the window's focus chain from that input to
 * the next control that can take the focus.
 */
#include "accounts/EnterMovesOn.h"

#include <QKeyEvent>
#include <QWidget>

namespace korvana {

void EnterMovesOn::install(QWidget* input) { input->installEventFilter(new EnterMovesOn(input)); }

bool EnterMovesOn::focusNext(QWidget* from) {
    QWidget* window = from->window();
    // The same choice Tab makes: visible, enabled, taking the focus by Tab, in this window.
    for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        if (w->window() == window && w->isVisibleTo(window) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) {
            w->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    // The chain is a ring, so the walk has come back to `from`; the focus stays where it was.
    return false;
}

bool EnterMovesOn::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Enter and Alt+Enter are other keys.
    const auto modifiers = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    // Shift was masked off above, so Shift+Enter also moves forward, not back.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || modifiers != 0)
        return QObject::eventFilter(watched, event);
    focusNext(static_cast<QWidget*>(watched));
    // Swallowed even when focusNext returns false, so the input never sees this Enter.
    return true;
}

}  // namespace korvana
