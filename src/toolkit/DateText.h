#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <functional>
#include <optional>

namespace korvana::DateText {

// Calls visit(c, literal) for each character of a locale's date or time format in turn; literal
// is true for a quote and for what stands between quotes, which is text and not a field.
void scanFormat(const QString& format, const std::function<void(QChar c, bool literal)>& visit);

// Order of day, month and year and the separator of a locale's short date format.
struct Layout {
    QString order;  // "dmy", "mdy" or "ymd"
    QChar separator;
};
Layout layoutOf(const QLocale& locale);

// How a year of one or two digits is read: from 50 years before today's year up to 49 after,
// or so (a date that must not lie ahead, a birth date) that a date after today is taken a
// century earlier.
enum class ShortYears { AroundToday, NotAfterToday };

// Reads a typed date by the locale's short date format. Blanks around the numbers are
// ignored; a year of one or two digits is read as shortYears says.
// No value when the text is not a date.
std::optional<QDate> parse(const QString& text, const QLocale& locale, const QDate& today,
                           ShortYears shortYears = ShortYears::AroundToday);

// The year of two digits in the window around today's year.
int expandYear(int twoDigits, int currentYear);

// Numbers in the locale's order, two digits each (the year with yearDigits digits).
QString format(const QDate& date, const QLocale& locale, int yearDigits = 2);

}  // namespace korvana::DateText
