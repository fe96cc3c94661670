/*
 * Converts column values between the form a store reads or writes and the form held in memory, as
 * the column's type directs. Moments are held in local time and written as text, in UTC where the
 * column says so; reading reverses that shift. Writing also normalises text and refuses unreadable
 * dates, while copying between stores keeps a file's date text untouched. Null stays null
 * throughout, and displays as an empty string.
 */
#include "store/ColumnCodec.h"

#include <QTimeZone>

#include "store/StoreError.h"
#include "store/StoreText.h"

namespace korvana::ColumnCodec {

namespace {

const QString kStoredDateTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kStoredDate = QStringLiteral("yyyy-MM-dd");

// True for empty text and for an untouched date mask such as "__/__/____", which stored() then
// writes as null instead of refusing; a single digit makes it false.
bool isBlankDate(const QString& text) {
    for (const QChar c : text) {
        if (!c.isSpace() && c != '/' && c != '-' && c != ':' && c != '_') return false;
    }
    return true;
}

// A moment as the column stores it: UTC for a moment column, local otherwise.
QString storedText(const ColumnDef& c, const QDateTime& dt) {
    return c.utc ? dt.toUTC().toString(kStoredDateTime)
                 : dt.toLocalTime().toString(kStoredDateTime);
}

}  // namespace

// The result carries the clock time as written, marked as local; held() corrects that for UTC
// columns. Slashed dates are day first, so 03/04 is 3 April. Text that fits no format gives an
// invalid value, not an exception.
QDateTime parseDateTime(const QString& text) {
    const QString t = text.trimmed();
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm",
                               "dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm"}) {
        const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(format));
        if (dt.isValid()) return dt;
    }
    // SQLite's own functions may add fractions of a second.
    if (t.size() > 19 && t[19] == '.') {
        // The fraction is dropped, not rounded: 12:34:56.789 gives 12:34:56.
        const QDateTime dt = QDateTime::fromString(t.left(19), kStoredDateTime);
        if (dt.isValid()) return dt;
    }
    for (const char* format : {"yyyy-MM-dd", "dd/MM/yyyy"}) {
        const QDate d = QDate::fromString(t, QString::fromLatin1(format));
        if (d.isValid()) return QDateTime(d, QTime(0, 0));
    }
    return QDateTime();
}

QVariant held(const ColumnDef& c, const QVariant& read) {
    if (!read.isValid() || read.isNull()) return QVariant();
    switch (c.type) {
        case ColumnType::AutoIncrement:
            return QVariant(static_cast<qint64>(read.toLongLong()));
        case ColumnType::Text:
        case ColumnType::Memo:
            return QVariant(read.toString());
        case ColumnType::DateTime: {
            // A server gives the moment itself; a file gives its text.
            if (read.typeId() == QMetaType::QDateTime) {
                const QDateTime dt = read.toDateTime();
                return QVariant(dt.timeSpec() == Qt::LocalTime ? dt : dt.toLocalTime());
            }
            QDateTime dt = parseDateTime(read.toString());
            // Unreadable text already in a store reads as null, whereas stored() throws for it.
            if (!dt.isValid()) return QVariant();
            // Relabels the parsed clock time as UTC before converting; toLocalTime() alone would
            // change nothing, as the value already counts as local. At three hours behind UTC, a
            // stored 15:00 is held as 12:00.
            if (c.utc) dt = QDateTime(dt.date(), dt.time(), QTimeZone::utc()).toLocalTime();
            return QVariant(dt);
        }
        case ColumnType::Boolean:
            return QVariant(read.toBool());
    }
    return read;
}

QVariant stored(const ColumnDef& c, const QVariant& given) {
    if (!given.isValid() || given.isNull()) return QVariant();
    switch (c.type) {
        case ColumnType::AutoIncrement:
            return QVariant(static_cast<qint64>(given.toLongLong()));
        case ColumnType::Text:
            // Cut after normalising, so the column's limit applies to the text actually written.
            return QVariant(c.cut(StoreText::normalised(given.toString())));
        case ColumnType::Memo:
            return QVariant(StoreText::normalised(given.toString()));
        case ColumnType::Boolean:
            return QVariant(given.toBool());
        case ColumnType::DateTime: {
            // A bare date stays a date without a time here; in a UTC column it becomes local
            // midnight, which is then shifted.
            if (given.typeId() == QMetaType::QDate && !c.utc) {
                return QVariant(given.toDate().toString(kStoredDate));
            }
            QDateTime dt;
            if (given.typeId() == QMetaType::QDateTime) {
                dt = given.toDateTime();
            } else if (given.typeId() == QMetaType::QDate) {
                dt = QDateTime(given.toDate(), QTime(0, 0));
            } else {
                const QString t = given.toString();
                if (isBlankDate(t)) return QVariant();
                dt = parseDateTime(t);
            }
            if (!dt.isValid()) {
                throw StoreError(QString("\"%1\" não é uma data válida para a coluna %2")
                                     .arg(given.toString(), c.name));
            }
            return QVariant(storedText(c, dt));
        }
    }
    return given;
}

QVariant copied(const ColumnDef& c, const QVariant& read) {
    if (!read.isValid() || read.isNull()) return QVariant();
    switch (c.type) {
        case ColumnType::Boolean:
            return QVariant(read.toBool());
        case ColumnType::DateTime: {
            if (read.typeId() != QMetaType::QDateTime) return read.toString();  // file text as kept
            const QDateTime dt = read.toDateTime();
            // A date alone came from a file as a date alone.
            if (!c.utc && dt.time() == QTime(0, 0)) return dt.date().toString(kStoredDate);
            return storedText(c, dt);
        }
        case ColumnType::Text:
        case ColumnType::Memo:
            // What one store kept, the other keeps alike.
            return stored(c, read.toString());
        default:
            return read;
    }
}

// Moments come out like 2000-01-31T08:05:00, a form parseDateTime() accepts, so the text can be
// given back to stored().
QString text(const ColumnDef& c, const QVariant& heldValue) {
    if (!heldValue.isValid() || heldValue.isNull()) return QString();
    switch (c.type) {
        case ColumnType::AutoIncrement:
            return QString::number(heldValue.toLongLong());
        case ColumnType::DateTime:
            return heldValue.toDateTime().toString(Qt::ISODate);
        case ColumnType::Boolean:
            return heldValue.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        default:
            return heldValue.toString();
    }
}

}  // namespace korvana::ColumnCodec
