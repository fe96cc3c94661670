#pragma once

#include <QObject>
#include <QTimer>

namespace korvana {

// A window's timer component: enabled or not, with an interval, firing timeout() while enabled.
// A timer whose ticks can no longer change anything can be put to sleep for good: it stays
// enabled or disabled as its handlers set it, but no longer wakes the program.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);

    int interval() const { return timer_.interval(); }
    void setInterval(int ms) { timer_.setInterval(ms); }
    // Enabled.
    bool isActive() const { return enabled_; }
    void start();
    void stop();

    void sleep();
    bool asleep() const { return asleep_; }
    // Whether it is waiting to fire (enabled and not asleep).
    bool waking() const { return timer_.isActive(); }

signals:
    void timeout();

private:
    QTimer timer_;
    bool enabled_ = false;
    bool asleep_ = false;
};

}  // namespace korvana
