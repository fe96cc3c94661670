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
};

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
    QCOMPARE(image.height(), 31);
    const QColor fore(0, 128, 255);
    for (int y = 0; y < image.height(); ++y) {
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

KORVANA_TEST_MAIN(GaugeTest)
#include "tst_gauge.moc"
