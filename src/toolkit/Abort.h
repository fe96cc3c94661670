#pragma once

#include <exception>

namespace korvana {

// The silent abort: stops the action where it is raised and shows nothing.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] inline void abortSilently() { throw Abort(); }

}  // namespace korvana
