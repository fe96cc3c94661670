/*
 * Table-driven checks of two text helpers: reading and writing short dates by locale, and
 * translating edit masks into Qt input masks. Most tests come in pairs, where the _data function
 * fills rows and the function of the same name runs once per row. Today's date or the current year
 * is always passed in, so results don't depend on the clock. Mask checks also cover the two text
 * forms, the one on display and the one handed to the program.
 */
#include <QtTest>

#include "../support/TestMain.h"
#include "toolkit/DateText.h"
#include "toolkit/EditMask.h"

using namespace korvana;

class TextTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void expandYear_data();
    void expandYear();
    void format_data();
    void format();
    void mask_data();
    void mask();
    void maskTexts();
    void parseNotAfterToday_data();
    void parseNotAfterToday();
};

void TextTest::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("expected");  // invalid: not a date

    // With 2026 as the current year, two-digit years fall in 1976 to 2075: 50 years back, 49
    // ahead.
    const QDate today(2026, 6, 15);
    QTest::newRow("typed") << "01/02/03"
                           << "pt_BR" << today << QDate(2003, 2, 1);
    // Blanks inside a position are skipped, so "1 " reads as 1 and " 2" as 2; a wholly blank
    // position is rejected further down.
    QTest::newRow("blanks in positions") << "1 / 2/03"
                                         << "pt_BR" << today << QDate(2003, 2, 1);
    QTest::newRow("window top") << "31/12/75"
                                << "pt_BR" << today << QDate(2075, 12, 31);
    QTest::newRow("window bottom") << "01/01/76"
                                   << "pt_BR" << today << QDate(1976, 1, 1);
    // One year later the window ends at 2076, so the text that gave 1976 above now gives 2076.
    QTest::newRow("window moves with today") << "01/01/76"
                                             << "pt_BR" << QDate(2027, 1, 1) << QDate(2076, 1, 1);
    QTest::newRow("leap day") << "29/02/24"
                              << "pt_BR" << today << QDate(2024, 2, 29);
    // 1950 lies outside the window, which shows that four digits bypass it.
    QTest::newRow("four-digit year") << "15/08/1950"
                                     << "pt_BR" << today << QDate(1950, 8, 15);
    QTest::newRow("month first") << "2/1/03"
                                 << "en_US" << today << QDate(2003, 2, 1);
    QTest::newRow("dot separator") << "01.02.03"
                                   << "de_DE" << today << QDate(2003, 2, 1);

    QTest::newRow("day and month out of range") << "32/13/99"
                                                << "pt_BR" << today << QDate();
    QTest::newRow("blank pattern") << "  /  /  "
                                   << "pt_BR" << today << QDate();
    QTest::newRow("no leap day") << "29/02/23"
                                 << "pt_BR" << today << QDate();
    QTest::newRow("one position blank") << "01/  /03"
                                        << "pt_BR" << today << QDate();
    QTest::newRow("two parts") << "01/02"
                               << "pt_BR" << today << QDate();
    QTest::newRow("other separator") << "01-02-03"
                                     << "pt_BR" << today << QDate();
    // QString::toInt would accept "+1" as 1, so this row requires digits alone.
    QTest::newRow("sign") << "+1/02/03"
                          << "pt_BR" << today << QDate();
    QTest::newRow("letters") << "aa/02/03"
                             << "pt_BR" << today << QDate();
    QTest::newRow("empty") << ""
                           << "pt_BR" << today << QDate();
}

void TextTest::parse() {
    QFETCH(QString, text);
    QFETCH(QString, locale);
    QFETCH(QDate, today);
    QFETCH(QDate, expected);
    const auto date = DateText::parse(text, QLocale(locale), today);
    if (expected.isValid()) {
        // QVERIFY leaves the function on failure, so an empty result is never dereferenced below.
        QVERIFY(date.has_value());
        QCOMPARE(*date, expected);
    } else {
        QVERIFY2(!date.has_value(), qPrintable(date ? date->toString(Qt::ISODate) : QString()));
    }
}

// A date that must not lie ahead: a short year that would put it after today goes back a
// century; a year of four digits is taken as typed.
void TextTest::parseNotAfterToday_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected");
    // The plain window would give 2070, which is after today, so the year drops to 1970.
    QTest::newRow("short year ahead") << "10/05/70" << QDate(1970, 5, 10);
    QTest::newRow("today") << "24/12/26" << QDate(2026, 12, 24);
    // Only one day past today is enough: 2026-12-25 becomes 1926-12-25, while the 24th above stays
    // in 2026.
    QTest::newRow("tomorrow") << "25/12/26" << QDate(1926, 12, 25);
    QTest::newRow("this century, past") << "01/01/00" << QDate(2000, 1, 1);
    QTest::newRow("leap day a century back") << "29/02/28" << QDate(1928, 2, 29);
    QTest::newRow("four-digit year ahead") << "10/05/2070" << QDate(2070, 5, 10);
}

void TextTest::parseNotAfterToday() {
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    const QDate today(2026, 12, 24);
    const auto date =
        DateText::parse(text, QLocale("pt_BR"), today, DateText::ShortYears::NotAfterToday);
    QVERIFY(date.has_value());
    QCOMPARE(*date, expected);
    // Elsewhere the window around today stays.
    if (text.size() == 8 && expected.year() < 2000)
        QCOMPARE(DateText::parse(text, QLocale("pt_BR"), today)->year(), expected.year() + 100);
}

void TextTest::expandYear_data() {
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("currentYear");
    QTest::addColumn<int>("year");
    QTest::newRow("49 years after") << 75 << 2026 << 2075;
    QTest::newRow("50 years before") << 76 << 2026 << 1976;
    QTest::newRow("this century") << 3 << 2026 << 2003;
    QTest::newRow("00") << 0 << 2026 << 2000;
    // The window follows the given year: for 2000 it runs from 1950 to 2049, so 49 and 50 fall on
    // opposite ends.
    QTest::newRow("2000: 49") << 49 << 2000 << 2049;
    QTest::newRow("2000: 50") << 50 << 2000 << 1950;
}

void TextTest::expandYear() {
    QFETCH(int, digits);
    QFETCH(int, currentYear);
    QFETCH(int, year);
    QCOMPARE(DateText::expandYear(digits, currentYear), year);
}

void TextTest::format_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("yearDigits");
    QTest::addColumn<QString>("text");
    QTest::newRow("pt_BR") << "pt_BR" << 2 << "01/02/03";
    QTest::newRow("en_US") << "en_US" << 2 << "02/01/03";
    QTest::newRow("de_DE") << "de_DE" << 2 << "01.02.03";
    QTest::newRow("four digits") << "pt_BR" << 4 << "01/02/2003";
}

void TextTest::format() {
    QFETCH(QString, locale);
    QFETCH(int, yearDigits);
    QFETCH(QString, text);
    // Day 1 and month 2 differ, so swapped fields would change the text.
    QCOMPARE(DateText::format(QDate(2003, 2, 1), QLocale(locale), yearDigits), text);
    // Round trip: the formatted text must read back as the same date, with two year digits or
    // four.
    QCOMPARE(DateText::parse(text, QLocale(locale), QDate(2026, 1, 1)), QDate(2003, 2, 1));
}

void TextTest::mask_data() {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QChar>("dateSeparator");
    QTest::addColumn<QString>("qtMask");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("blankText");
    // The middle field decides whether literals stay in the program's text (1) or are left out
    // (0). The date separator passed in replaces each slash.
    QTest::newRow("date") << "!##\\/##\\/##;1;_" << QChar(u'/') << "##/##/##;_" << 8 << "  /  /  ";
    QTest::newRow("date, dot locale")
        << "!##\\/##\\/##;1;_" << QChar(u'.') << "##.##.##;_" << 8 << "  .  .  ";
    QTest::newRow("postal code") << "!#####\\-###;1;_" << QChar() << "#####-###;_" << 9
                                 << "     -   ";
    // Length still counts the dash, 9 positions, but the blank text has only 8 spaces because the
    // literal is left out.
    QTest::newRow("literals dropped")
        << "!#####\\-###;0;_" << QChar() << "#####-###;_" << 9 << "        ";
    // A is a mask character in Qt, so as a literal it must stay escaped. The entry position 9
    // turns into Qt's 0, a digit that may be missing. The blank in the Qt mask is the '_' passed
    // to qtMask, not the mask's own '*'.
    QTest::newRow("meta literal escaped") << "##\\A9;1;*" << QChar() << "##\\A0;_" << 4 << "  A ";
}

void TextTest::mask() {
    QFETCH(QString, mask);
    QFETCH(QChar, dateSeparator);
    QFETCH(QString, qtMask);
    QFETCH(int, length);
    QFETCH(QString, blankText);
    const EditMask m = EditMask::parse(mask, dateSeparator);
    QCOMPARE(m.qtMask(u'_'), qtMask);
    QCOMPARE(m.length(), length);
    QCOMPARE(m.blankText(), blankText);
    QVERIFY(m.isBlank(blankText));
}

void TextTest::maskTexts() {
    const EditMask cep = EditMask::parse("!#####\\-###;1;_");
    QCOMPARE(cep.editBlank(), QChar(u'_'));
    // Display blanks become spaces and the dash keeps its place; displayText reverses this.
    QCOMPARE(cep.programText("1234_-5__", u'_'), QString("1234 -5  "));
    QCOMPARE(cep.displayText("1234 -5  ", u'_'), QString("1234_-5__"));
    QCOMPARE(cep.displayText("1234 -5  ", u' '), QString("1234 -5  "));
    // Index 4 is an entry position, the literal dash being at index 5. A sign there, '-' here and
    // '+' below, is therefore content and the text isn't blank.
    QVERIFY(!cep.isBlank("    -  -  "));
    QVERIFY(!cep.isBlank("    +-   "));

    const EditMask bare = EditMask::parse("!#####\\-###;0;_");
    // Without literals the program sees 8 characters, and displayText has to put the dash back
    // after the fifth.
    QCOMPARE(bare.programText("12345-678", u'_'), QString("12345678"));
    QCOMPARE(bare.displayText("12345678", u'_'), QString("12345-678"));
}

KORVANA_TEST_MAIN(TextTest)
#include "tst_text.moc"
