#include "toolkit/Timer.h"

namespace korvana {

Timer::Timer(QObject* parent) : QObject(parent) {
    connect(&timer_, &QTimer::timeout, this, &Timer::timeout);
}

void Timer::start() {
    enabled_ = true;
    // Enabling an enabled timer leaves its count as it is, as the component does.
    if (!asleep_ && !timer_.isActive()) timer_.start();
}

void Timer::stop() {
    enabled_ = false;
    timer_.stop();
}

void Timer::sleep() {
    asleep_ = true;
    timer_.stop();
}

}  // namespace korvana
