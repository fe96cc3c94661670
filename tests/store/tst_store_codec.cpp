// One codec per column type: a value as read from either store, as held, as stored and as text.
#include <stdlib.h>
#include <time.h>

#include <QScopeGuard>
#include <QTest>
#include <QTimeZone>

#include "ErrorOf.h"
#include "store/ColumnCodec.h"
#include "store/Schema.h"

using namespace korvana;

namespace {

// Both names must exist in the schema, since neither lookup is checked before its result is used.
const ColumnDef& column(const char* table, const char* name) {
    const TableDef* t = Schema::find(table);
    return t->columns[t->indexOf(name)];
}

}  // namespace

class TstStoreCodec : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Three hours behind UTC, so that a moment kept in UTC shows in another hour.
        qputenv("TZ", "BRT3");
        // The C library takes up the new TZ here, before any row converts a moment to local time.
        tzset();
    }

    void dates_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("read");    // as a file or a server gives it
        QTest::addColumn<QString>("text");     // Field::asString
        QTest::addColumn<QVariant>("copied");  // into the other store
        const QDateTime utcNoon(QDate(2024, 1, 15), QTime(12, 0), QTimeZone::utc());
        QTest::newRow("moment from a file")
            << "TBMsg"
            << "DATA" << QVariant("2024-01-15 12:00:00") << "2024-01-15T09:00:00"
            << QVariant("2024-01-15 12:00:00");
        // The text drops the fraction, but the copy must keep it.
        QTest::newRow("moment with fractions")
            << "TBMsg"
            << "DATA" << QVariant("2024-01-15 12:00:00.250") << "2024-01-15T09:00:00"
            << QVariant("2024-01-15 12:00:00.250");
        QTest::newRow("moment from a server")
            << "TBMsg"
            << "DATA" << QVariant(utcNoon) << "2024-01-15T09:00:00"
            << QVariant("2024-01-15 12:00:00");
        // A plain date must not be shifted by the zone: taken as midnight UTC, it would show as
        // 1990-04-30T21:00:00.
        QTest::newRow("date from a file") << "TbCad"
                                          << "DtNasc" << QVariant("1990-05-01")
                                          << "1990-05-01T00:00:00" << QVariant("1990-05-01");
        QTest::newRow("date from a server")
            << "TbCad"
            << "DtNasc" << QVariant(QDateTime(QDate(1990, 5, 1), QTime(0, 0)))
            << "1990-05-01T00:00:00" << QVariant("1990-05-01");
        QTest::newRow("no date") << "TbCad"
                                 << "DtNasc" << QVariant() << "" << QVariant();
        // Text that is no date reads as empty, yet the copy carries it over unchanged, so nothing
        // is lost between stores.
        QTest::newRow("unreadable date")
            << "TbCad"
            << "DtNasc" << QVariant("ontem") << "" << QVariant("ontem");
    }

    void dates() {
        QFETCH(QString, table);
        QFETCH(QString, name);
        QFETCH(QVariant, read);
        QFETCH(QString, text);
        QFETCH(QVariant, copied);
        const ColumnDef& c = column(qPrintable(table), qPrintable(name));
        const QVariant held = ColumnCodec::held(c, read);
        QCOMPARE(ColumnCodec::text(c, held), text);
        // The copy is made from the value as read, not from the held one, which is how "ontem" and
        // the .250 fraction can come through.
        QCOMPARE(ColumnCodec::copied(c, read), copied);
        // What is held is stored back as the store keeps it, and read back the same.
        if (held.isValid()) QCOMPARE(ColumnCodec::held(c, ColumnCodec::stored(c, held)), held);
    }

    // A moment kept in UTC, or a date alone, is read as what it is, never first as a local time
    // that a daylight-saving gap of the zone may lack; typed, a date is kept as typed.
    void datesInZones_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("read");  // as a file gives it, or as typed
        QTest::addColumn<QString>("text");
        QTest::newRow("moment in the gap's hour")
            << QByteArray("America/New_York") << "DATA" << QVariant("2027-03-14 02:30:00")
            << "2027-03-13T21:30:00";
        QTest::newRow("moment after the gap")
            << QByteArray("America/New_York") << "DATA" << QVariant("2027-03-14 07:30:00")
            << "2027-03-14T03:30:00";
        QTest::newRow("birth date on a summer-time start")
            << QByteArray("America/Sao_Paulo") << "DtNasc" << QVariant("2018-11-04")
            << "2018-11-04T00:00:00";
        QTest::newRow("birth date stored with its midnight")
            << QByteArray("America/Sao_Paulo") << "DtNasc" << QVariant("2018-11-04 00:00:00")
            << "2018-11-04T00:00:00";
        QTest::newRow("birth date typed") << QByteArray("America/Sao_Paulo") << "DtNasc"
                                          << QVariant("04/11/2018") << "2018-11-04T00:00:00";
    }

    void datesInZones() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, name);
        QFETCH(QVariant, read);
        QFETCH(QString, text);
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        const auto restore = qScopeGuard([&] {
            qputenv("TZ", before);
            tzset();
        });
        const ColumnDef& c = column(name == "DATA" ? "TBMsg" : "TbCad", qPrintable(name));
        const QVariant stored = read.toString().contains('/') ? ColumnCodec::stored(c, read) : read;
        const QVariant held = ColumnCodec::held(c, stored);
        QCOMPARE(ColumnCodec::text(c, held), text);
        QCOMPARE(ColumnCodec::held(c, ColumnCodec::stored(c, held)), held);
    }

    void given_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("given");
        QTest::addColumn<QVariant>("stored");
        // Typed text is read day first, so this is 1 May, and it is stored with a midnight time;
        // the QDate in the next row is stored without one.
        QTest::newRow("typed date")
            << "DtNasc" << QVariant("01/05/1990") << QVariant("1990-05-01 00:00:00");
        QTest::newRow("a date") << "DtNasc" << QVariant(QDate(1990, 5, 1))
                                << QVariant("1990-05-01");
        // A date mask with nothing but its separators counts as no date and is stored as null, not
        // refused as in notADate().
        QTest::newRow("blank mask") << "DtNasc" << QVariant("  /  /    ") << QVariant();
        QTest::newRow("text cut to its column")
            << "login" << QVariant(QString(40, u'a')) << QVariant(QString(30, u'a'));
        QTest::newRow("NUL as the store keeps it")
            << "Nome" << QVariant(QString("a") + QChar(0) + "b")
            << QVariant(QString("a") + QChar(0xfffd) + "b");
        QTest::newRow("yes") << "Conf" << QVariant(1) << QVariant(true);
    }

    void given() {
        QFETCH(QString, name);
        QFETCH(QVariant, given);
        QFETCH(QVariant, stored);
        QCOMPARE(ColumnCodec::stored(column("TbCad", qPrintable(name)), given), stored);
    }

    // February has no 31st: the value is refused with an error that quotes the typed text and
    // names the column, rather than rolled over into March.
    void notADate() {
        QCOMPARE(errorOf([] { ColumnCodec::stored(column("TbCad", "DtNasc"), "31/02/1990"); }),
                 QString("\"31/02/1990\" não é uma data válida para a coluna DtNasc"));
    }

    // An integer and a bool must both end up as the same pair of words.
    void yesNoAsText() {
        const ColumnDef& conf = column("TbCad", "Conf");
        QCOMPARE(ColumnCodec::text(conf, ColumnCodec::held(conf, qint64(1))), "True");
        QCOMPARE(ColumnCodec::text(conf, ColumnCodec::held(conf, false)), "False");
    }
};

QTEST_GUILESS_MAIN(TstStoreCodec)
#include "tst_store_codec.moc"
