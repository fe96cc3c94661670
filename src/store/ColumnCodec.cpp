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

namespace {

// A date and a time of day as written, in no time zone: read through local time first, a
// moment or a midnight that does not exist locally (a daylight-saving gap) would be lost.
struct Written {
    QDate date;
    QTime time;  // midnight for a date alone
    bool valid() const { return date.isValid() && time.isValid(); }
};

Written written(const QString& text) {
    const QString t = text.trimmed();
    for (const char* format : {"yyyy-MM-dd", "dd/MM/yyyy"}) {
        const QDate date = QDate::fromString(t.left(10), QString::fromLatin1(format));
        if (!date.isValid()) continue;
        const QString rest = t.mid(10);
        if (rest.isEmpty()) return {date, QTime(0, 0)};
        const bool iso = format[0] == 'y';
        if (rest[0] != ' ' && !(iso && rest[0] == 'T')) return {};
        QString clock = rest.mid(1);
        // SQLite's own functions may add fractions of a second.
        if (iso && rest[0] == ' ' && clock.size() > 8 && clock[8] == '.') clock.truncate(8);
        for (const char* f : {"HH:mm:ss", "HH:mm"}) {
            const QTime time = QTime::fromString(clock, QString::fromLatin1(f));
            if (time.isValid()) return {date, time};
        }
        return {};
    }
    return {};
}

}  // namespace

QDateTime parseDateTime(const QString& text) {
    const Written w = written(text);
    if (!w.valid()) return QDateTime();
    return QDateTime(w.date, w.time);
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
                if (!c.utc && dt.time() == QTime(0, 0)) return QVariant(dt.date());
                return QVariant(dt.timeSpec() == Qt::LocalTime ? dt : dt.toLocalTime());
            }
            if (read.typeId() == QMetaType::QDate) return c.utc ? QVariant() : read;
            const Written w = written(read.toString());
            if (!w.valid()) return QVariant();
            // A moment column keeps UTC: it is read as UTC and shown in local time.
            if (c.utc) return QVariant(QDateTime(w.date, w.time, QTimeZone::utc()).toLocalTime());
            // A date (a birth date) is a day, not the local midnight that begins it.
            if (w.time == QTime(0, 0)) return QVariant(w.date);
            return QVariant(QDateTime(w.date, w.time));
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
            return QVariant(c.cut(StoreText::normalised(given.toString())));
        case ColumnType::Memo:
            return QVariant(StoreText::normalised(given.toString()));
        case ColumnType::Boolean:
            return QVariant(given.toBool());
        case ColumnType::DateTime: {
            if (given.typeId() == QMetaType::QDate && !c.utc) {
                return QVariant(given.toDate().toString(kStoredDate));
            }
            QDateTime dt;
            if (given.typeId() == QMetaType::QDateTime) {
                dt = given.toDateTime();
            } else if (given.typeId() == QMetaType::QDate) {
                dt = given.toDate().startOfDay();
            } else {
                const QString t = given.toString();
                if (isBlankDate(t)) return QVariant();
                const Written w = written(t);
                // A date typed is kept as typed, whether or not its midnight exists here.
                if (!c.utc && w.valid())
                    return QVariant(w.date.toString(kStoredDate) + ' ' +
                                    w.time.toString("HH:mm:ss"));
                if (w.valid()) dt = QDateTime(w.date, w.time);
            }
            if (!dt.isValid()) {
                throw StoreError(QString("\"%1\" não é uma data válida para a coluna %2")
                                     .arg(given.toString(), c.name),
                                 StoreError::Kind::Invalid);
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

QString text(const ColumnDef& c, const QVariant& heldValue) {
    if (!heldValue.isValid() || heldValue.isNull()) return QString();
    switch (c.type) {
        case ColumnType::AutoIncrement:
            return QString::number(heldValue.toLongLong());
        case ColumnType::DateTime:
            if (heldValue.typeId() == QMetaType::QDate)
                return heldValue.toDate().toString(Qt::ISODate) + "T00:00:00";
            return heldValue.toDateTime().toString(Qt::ISODate);
        case ColumnType::Boolean:
            return heldValue.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        default:
            return heldValue.toString();
    }
}

}  // namespace korvana::ColumnCodec
