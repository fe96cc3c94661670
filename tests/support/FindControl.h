#pragma once

#include <QByteArray>
#include <QObject>
#include <QTest>
#include <QWidget>
#include <stdexcept>

#include "toolkit/Named.h"

// The control called name in window, of class T: the way every test reaches a window's
// controls and named parts (its views, timers and alerts are named like its controls). One that
// is missing is a broken test: the test fails saying which, and goes no further.
template <class T = QWidget>
T* control(const QObject* window, const char* name) {
    T* found = korvana::named<T>(window, name);
    if (found) return found;
    const QByteArray what = QByteArray("no ") + T::staticMetaObject.className() + " named " + name +
                            " in " +
                            (window ? window->metaObject()->className() : "a window not there");
    QTest::qFail(what.constData(), __FILE__, __LINE__);
    throw std::logic_error(what.toStdString());
}
