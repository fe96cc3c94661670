#pragma once

#include <QString>
#include <functional>

#include "store/StoreError.h"

// The text of the store error that fn throws, or "(no error)".
inline QString errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const korvana::StoreError& e) {
        return e.text();
    }
    return "(no error)";
}
