#include "toolkit/Gauge.h"

#include <QPainter>

namespace korvana {

namespace {
const QColor kForeColor(0, 128, 255);
}

Gauge::Gauge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void Gauge::setProgress(int value) {
    value = qBound(minValue, value, maxValue);
    if (value == progress_) return;
    progress_ = value;
    update();
}

int Gauge::filledHeight() const {
    // Rounded down, and of height - 1 rows at most: the top row stays white even when full.
    return qMax(0, height() - 1) * progress_ / maxValue;
}

void Gauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const int filled = filledHeight();
    if (filled > 0) painter.fillRect(0, height() - filled, width(), filled, kForeColor);
}

}  // namespace korvana
