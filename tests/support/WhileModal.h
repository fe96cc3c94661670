#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>

#include "toolkit/Form.h"

// Runs open(), which shows a window of class W modally, and runs act on that window from inside
// its modal loop once it is up and active; the window is then closed unless act closed it.
// Returns whether such a window was seen. A test never hangs in a modal loop: a modal window
// still waiting after a while (not the one awaited, or one that act left waiting in a loop of
// its own) is closed.
template <class W>
bool whileModal(const std::function<void()>& open, const std::function<void(W*)>& act = {}) {
    constexpr int kWayOutMs = 20000;
    bool seen = false;
    QElapsedTimer waited;
    waited.start();
    // The way out has a timer of its own: Qt fires no timer again while its handler waits in a
    // modal loop, as act may.
    QTimer poll, wayOut;
    poll.setInterval(5);
    wayOut.setInterval(500);
    QObject::connect(&wayOut, &QTimer::timeout, [&] {
        auto* modal = qobject_cast<korvana::Form*>(QApplication::activeModalWidget());
        if (waited.elapsed() > kWayOutMs && modal && modal->isModalShowing()) modal->close();
    });
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!window || !window->isModalShowing()) return;
        poll.stop();
        seen = true;
        QPointer<W> shown(window);
        // The act looks at an active window; whether it became active is the act's to check.
        static_cast<void>(QTest::qWaitForWindowActive(window));
        if (act && shown) act(window);
        if (shown && shown->isModalShowing()) shown->close();
    });
    poll.start();
    wayOut.start();
    open();
    return seen;
}
