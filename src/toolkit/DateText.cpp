/*
 * Reads and writes numeric dates in the field order and separator taken from a locale's short
 * format. parse() and format() both start from layoutOf(), so they agree on the layout, and
 * layoutOf() relies on scanFormat() to skip quoted text.
 */
#include "toolkit/DateText.h"

#include <QStringList>

namespace korvana::DateText {

void scanFormat(const QString& format, const std::function<void(QChar c, bool literal)>& visit) {
    bool quoted = false;
    for (const QChar c : format) {
        const bool quote = c == u'\'';
        if (quote) quoted = !quoted;
        // The closing quote has already turned quoted off, so quote is tested as well to report it
        // as literal.
        visit(c, quote || quoted);
    }
}

// Repeated letters count once and the separator is the first sign after a field: "dd.MM.yyyy"
// gives "dmy" and ".", "M/d/yy" gives "mdy" and "/". A format lacking one of the three fields
// falls back to "dmy", one without a sign to "/".
Layout layoutOf(const QLocale& locale) {
    Layout layout;
    scanFormat(locale.dateFormat(QLocale::ShortFormat), [&layout](QChar c, bool literal) {
        if (literal) return;
        const QChar field = c == u'd' ? u'd' : c == u'M' ? u'm' : c == u'y' ? u'y' : QChar();
        if (!field.isNull()) {
            if (!layout.order.contains(field)) layout.order += field;
        } else if (layout.separator.isNull() && !layout.order.isEmpty() && !c.isLetter() &&
                   !c.isSpace()) {
            layout.separator = c;
        }
    });
    if (layout.order.size() != 3) layout.order = QStringLiteral("dmy");
    if (layout.separator.isNull()) layout.separator = u'/';
    return layout;
}

// With 2024 the window starts at 1974: 80 becomes 1980, while 30 first becomes 1930, lies below
// the window and moves to 2030.
int expandYear(int twoDigits, int currentYear) {
    const int lowest = currentYear - 50;
    int year = lowest - lowest % 100 + twoDigits;
    if (year < lowest) year += 100;
    return year;
}

namespace {

// A part of the date: digits only once the surrounding blanks are dropped.
std::optional<int> number(const QString& part, int maxDigits, int* digits) {
    const QString text = part.trimmed();
    // The length limit, at most four digits here, also keeps toInt() from overflowing.
    if (text.isEmpty() || text.size() > maxDigits) return std::nullopt;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return std::nullopt;
    *digits = static_cast<int>(text.size());
    return text.toInt();
}

}  // namespace

std::optional<QDate> parse(const QString& text, const QLocale& locale, const QDate& today,
                           ShortYears shortYears) {
    const Layout layout = layoutOf(locale);
    const QStringList parts = text.split(layout.separator);
    if (parts.size() != 3) return std::nullopt;
    int day = 0, month = 0, year = 0;
    bool shortYear = false;
    for (int i = 0; i < 3; ++i) {
        const QChar field = layout.order.at(i);
        int digits = 0;
        const auto value = number(parts.at(i), field == u'y' ? 4 : 2, &digits);
        if (!value) return std::nullopt;
        if (field == u'd')
            day = *value;
        else if (field == u'm')
            month = *value;
        else {
            // The count of typed digits decides, not the value: "0024" stays the year 24, "24" is
            // expanded.
            shortYear = digits <= 2;
            year = shortYear ? expandYear(*value, today.year()) : *value;
        }
    }
    // With today in May 2024, a birth date typed with year 30 is read as 2030, lies ahead and
    // becomes 1930.
    if (shortYear && shortYears == ShortYears::NotAfterToday && QDate(year, month, day) > today)
        year -= 100;
    const QDate date(year, month, day);
    // Rejects what the digit checks let through, such as month 13 or 31 April.
    if (!date.isValid()) return std::nullopt;
    return date;
}

// Day and month are padded to two digits. For 2005 the year gives "05" with yearDigits 2 and
// "2005" with 4.
QString format(const QDate& date, const QLocale& locale, int yearDigits) {
    const Layout layout = layoutOf(locale);
    QStringList parts;
    for (const QChar field : layout.order) {
        if (field == u'd')
            parts << QStringLiteral("%1").arg(date.day(), 2, 10, QChar(u'0'));
        else if (field == u'm')
            parts << QStringLiteral("%1").arg(date.month(), 2, 10, QChar(u'0'));
        else if (yearDigits <= 2)
            parts << QStringLiteral("%1").arg(date.year() % 100, 2, 10, QChar(u'0'));
        else
            parts << QStringLiteral("%1").arg(date.year(), yearDigits, 10, QChar(u'0'));
    }
    return parts.join(layout.separator);
}

}  // namespace korvana::DateText
