/*
 * Checks a vertical gauge in three ways: the pixels it paints, the limits on its progress and how
 * little it repaints when progress moves. Qt Test runs each test once per row of the _data slot
 * that shares its name, and QFETCH reads that row's columns. The expected values for a gauge 31
 * rows high fit a bar that rises from the bottom by progress * 30 / 100 rows, rounded down.
 */
#include <QImage>
#include <QtTest>

#include "../support/TestMain.h"
#include "toolkit/Gauge.h"

using namespace korvana;

class GaugeTest : public QObject {
    Q_OBJECT
private slots:
    void paints_data();
    void paints();
    void clamps_data();
    void clamps();
    void repaintsOnlyTheRowsThatChange_data();
    void repaintsOnlyTheRowsThatChange();
};

namespace {

// The areas painted since it was last cleared.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        // Returning false lets the event go on to the gauge, so logging doesn't stop it from
        // painting.
        return false;
    }
};

}  // namespace

void GaugeTest::paints_data() {
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("filledRows");  // of 31 rows
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1") << 1 << 0;  // rounded down
    QTest::newRow("50") << 50 << 15;
    QTest::newRow("99") << 99 << 29;
    QTest::newRow("100") << 100 << 30;  // the top row stays white
}

void GaugeTest::paints() {
    QFETCH(int, progress);
    QFETCH(int, filledRows);
    Gauge gauge;
    gauge.resize(40, 31);
    gauge.setProgress(progress);
    QCOMPARE(gauge.filledHeight(), filledRows);

    const QImage image = gauge.grab().toImage();
    // The loop below takes one image row per widget row, which holds only at a device pixel ratio
    // of 1.
    QCOMPARE(image.height(), 31);
    const QColor fore(0, 128, 255);
    for (int y = 0; y < image.height(); ++y) {
        // At progress 50, 15 rows are filled, so the first blue row is 31 - 15 = 16.
        const bool filled = y >= image.height() - filledRows;
        for (int x : {0, 20, 39}) {
            const QColor pixel = image.pixelColor(x, y);
            QVERIFY2(pixel == (filled ? fore : QColor(Qt::white)),
                     qPrintable(QString("row %1 column %2: %3").arg(y).arg(x).arg(pixel.name())));
        }
    }
}

void GaugeTest::clamps_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("progress");
    QTest::newRow("above") << 100 << 1 << 100;
    QTest::newRow("below") << 0 << -1 << 0;
    QTest::newRow("far above") << 50 << 500 << 100;
    QTest::newRow("inside") << 41 << 1 << 42;
}

void GaugeTest::clamps() {
    QFETCH(int, start);
    QFETCH(int, delta);
    QFETCH(int, progress);
    Gauge gauge;
    gauge.setProgress(start);
    gauge.addProgress(delta);
    QCOMPARE(gauge.progress(), progress);
}

void GaugeTest::repaintsOnlyTheRowsThatChange_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QRect>("painted");  // in a 1000 x 31 gauge
    // 49 fills 14 rows (14.7 rounded down) and 50 fills 15, so only row 31 - 15 = 16 changes
    // colour.
    QTest::newRow("up a row") << 49 << 50 << QRect(0, 16, 1000, 1);
    QTest::newRow("down a row") << 50 << 49 << QRect(0, 16, 1000, 1);
    QTest::newRow("same rows") << 50 << 51 << QRect();  // 15 rows either way
    QTest::newRow("clamped") << 100 << 101 << QRect();
    QTest::newRow("empty to full") << 0 << 100 << QRect(0, 1, 1000, 30);
}

void GaugeTest::repaintsOnlyTheRowsThatChange() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QRect, painted);
    Gauge gauge;
    gauge.resize(1000, 31);
    gauge.setProgress(from);
    gauge.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gauge));
    // Handles the paints left over from showing the window before the log is installed, so that
    // they don't count as part of the change.
    QCoreApplication::processEvents();
    PaintLog log(&gauge);
    gauge.setProgress(to);
    QCoreApplication::processEvents();
    // Compared before grab(), which sends the gauge a paint event of its own.
    QCOMPARE(log.painted, QRegion(painted));
    // What is on screen is the whole bar at its new progress.
    const QImage image = gauge.grab().toImage();
    for (int y = 0; y < 31; ++y) {
        const bool filled = y >= 31 - gauge.filledHeight();
        QCOMPARE(image.pixelColor(500, y), filled ? QColor(0, 128, 255) : QColor(Qt::white));
    }
}

KORVANA_TEST_MAIN(GaugeTest)
#include "tst_gauge.moc"
