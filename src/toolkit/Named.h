#pragma once

#include <QObject>
#include <QString>

namespace korvana {

// The part of owner called name, of class T: a window's control, or one of its views, timers
// or alerts, which carry object names like its controls. nullptr when there is none. The one
// way tests, benchmarks and tools reach into a window.
template <class T = QObject>
T* named(const QObject* owner, const char* name) {
    return owner ? owner->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

}  // namespace korvana
