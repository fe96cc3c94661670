#include "toolkit/Gauge.h"

#include <QPaintEvent>
#include <QPainter>

namespace korvana {

namespace {
const QColor kForeColor(0, 128, 255);
}

Gauge::Gauge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void Gauge::setProgress(int value) {
    value = qBound(minValue, value, maxValue);
    if (value == progress_) return;
    const int before = filledHeight();
    progress_ = value;
    const int after = filledHeight();
    // Only the rows that changed colour are painted again: the banner's bars span the
    // maximised window and move 25 times a second.
    if (after != before) {
        const int top = height() - qMax(before, after);
        update(QRect(0, top, width(), qAbs(after - before)));
    }
}

int Gauge::filledHeight() const {
    // Rounded down, and of height - 1 rows at most: the top row stays white even when full.
    return qMax(0, height() - 1) * progress_ / maxValue;
}

void Gauge::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    const int top = height() - filledHeight();
    painter.fillRect(area.intersected(QRect(0, 0, width(), top)), Qt::white);
    painter.fillRect(area.intersected(QRect(0, top, width(), height() - top)), kForeColor);
}

}  // namespace korvana
