#pragma once

#include <QWidget>

namespace korvana {

// Vertical bar: progress 0..100 (clamped) painted from the bottom in the fore colour, the rest
// white; the top pixel row stays white even at 100. No border, no text.
class Gauge : public QWidget {
    Q_OBJECT
public:
    explicit Gauge(QWidget* parent = nullptr);

    int progress() const { return progress_; }
    void setProgress(int value);
    void addProgress(int delta) { setProgress(progress_ + delta); }

    static constexpr int minValue = 0;
    static constexpr int maxValue = 100;

    // Pixel rows painted in the fore colour at the present height and progress.
    int filledHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int progress_ = 0;
};

}  // namespace korvana
