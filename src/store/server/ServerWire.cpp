#include "store/server/ServerWire.h"

#include <QDateTime>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <vector>

namespace korvana::server {

namespace {

// Type OIDs of the results converted to something other than text (pg_type.h).
enum : Oid {
    kBoolOid = 16,
    kInt8Oid = 20,
    kInt2Oid = 21,
    kInt4Oid = 23,
    kOidOid = 26,
    kTimestampOid = 1114,
    kTimestamptzOid = 1184,
};

}  // namespace

// The statement with $1, $2, ... for its ?s, those inside quoted text and identifiers left.
QByteArray numbered(const QString& sql) {
    QString out;
    out.reserve(sql.size() + 16);
    int n = 0;
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            // A doubled quote closes and opens again: the same state after both.
            if (c == quote) quote = QChar();
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            out += '$' + QString::number(++n);
            continue;
        }
        out += c;
    }
    return out.toUtf8();
}

// Whether a value goes to the server as SQL NULL (also an empty QString() or QDateTime()).
bool nullValue(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return true;
    switch (v.typeId()) {
        case QMetaType::QString:
            return v.toString().isNull();
        case QMetaType::QByteArray:
            return v.toByteArray().isNull();
        case QMetaType::QDateTime:
            return v.toDateTime().isNull();
        case QMetaType::QDate:
            return v.toDate().isNull();
        case QMetaType::QTime:
            return v.toTime().isNull();
        default:
            return false;
    }
}

// A value in the server's text format. Text cannot hold U+0000 on a server: it becomes U+FFFD,
// as StoreText gives it to both backends, and never ends the value early.
QByteArray parameter(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool:
            return v.toBool() ? "true" : "false";
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Long:
        case QMetaType::LongLong:
            return QByteArray::number(v.toLongLong());
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            return QByteArray::number(v.toULongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return QByteArray::number(v.toDouble(), 'g', 17);
        case QMetaType::QDateTime:
            return v.toDateTime().toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzz").toLatin1() + "+00:00";
        case QMetaType::QDate:
            return v.toDate().toString(Qt::ISODate).toLatin1();
        case QMetaType::QTime:
            return v.toTime().toString(Qt::ISODateWithMs).toLatin1();
        default: {
            QString text = v.toString();
            text.replace(QChar(u'\0'), QChar(u'\uFFFD'));
            return text.toUtf8();
        }
    }
}

namespace {

// Digits at s[at, at + n) as a number; -1 when they are not all digits.
int digits(const char* s, int length, int at, int n) {
    if (at + n > length) return -1;
    int value = 0;
    for (int i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        value = value * 10 + (s[i] - '0');
    }
    return value;
}

// "YYYY-MM-DD HH:MM:SS[.ffffff][+HH[:MM[:SS]]]", as the server writes a moment with DateStyle
// ISO. Invalid for anything else (infinity, a year BC or past 9999).
QDateTime timestamp(const char* s, int length, bool zoned) {
    const int year = digits(s, length, 0, 4), month = digits(s, length, 5, 2),
              day = digits(s, length, 8, 2), hour = digits(s, length, 11, 2),
              minute = digits(s, length, 14, 2), second = digits(s, length, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || s[4] != '-' ||
        s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
        return {};
    int at = 19;
    int ms = 0;
    if (at < length && s[at] == '.') {
        int scale = 100;
        for (++at; at < length && s[at] >= '0' && s[at] <= '9'; ++at) {
            ms += (s[at] - '0') * scale;
            scale /= 10;
        }
    }
    int offset = 0;
    if (at < length && (s[at] == '+' || s[at] == '-')) {
        const int sign = s[at] == '-' ? -1 : 1;
        ++at;
        int parts[3] = {0, 0, 0};
        for (int& part : parts) {
            if (at < length && s[at] == ':') ++at;
            const int value = digits(s, length, at, 2);
            if (value < 0) break;
            part = value;
            at += 2;
        }
        offset = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
    }
    if (at != length) return {};
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    if (!date.isValid() || !time.isValid()) return {};
    if (!zoned) return QDateTime(date, time);
    // Made from its milliseconds: a moment in UTC, without a second QDateTime for the offset.
    constexpr qint64 kUnixEpochDay = 2440588;  // 1970-01-01 as a Julian day
    const qint64 since = (date.toJulianDay() - kUnixEpochDay) * 86'400'000 +
                         time.msecsSinceStartOfDay() - qint64(offset) * 1000;
    return QDateTime::fromMSecsSinceEpoch(since, Qt::UTC);
}

// A value as read; text is made from its bytes s[0, length).
QVariant valueOf(const char* s, int length, Oid type) {
    switch (type) {
        case kInt2Oid:
        case kInt4Oid:
        case kInt8Oid:
        case kOidOid: {
            qint64 n = 0;
            std::from_chars(s, s + length, n);
            return QVariant(n);
        }
        case kBoolOid:
            return QVariant(length > 0 && s[0] == 't');
        case kTimestamptzOid:
        case kTimestampOid: {
            const QDateTime dt = timestamp(s, length, type == kTimestamptzOid);
            return dt.isValid() ? QVariant(dt) : QVariant(QString::fromUtf8(s, length));
        }
        default:
            return QVariant(QString::fromUtf8(s, length));
    }
}

}  // namespace

// Each row built once, in place: column c goes to places[c] of a row width wide (places
// empty: the result's own columns in order). A text equal to the one above it in the same
// column shares it: a list's recipient, sender and read mark are the same on most rows, and
// are made once.
QVector<StoreRow> rowsOf(const PGresult* r, const QVector<int>& places, int width) {
    const int rows = PQntuples(r), columns = PQnfields(r);
    const int used = places.isEmpty() ? columns : std::min(columns, int(places.size()));
    struct Column {
        Oid type;
        int place;
        bool text;
        bool held;  // last is the row above's text
        QString last;
    };
    std::vector<Column> cs(size_t(std::max(used, 0)));
    for (int c = 0; c < used; ++c) {
        const Oid type = PQftype(r, c);
        const bool text = type != kInt2Oid && type != kInt4Oid && type != kInt8Oid &&
                          type != kOidOid && type != kBoolOid && type != kTimestamptzOid &&
                          type != kTimestampOid;
        cs[size_t(c)] = Column{type, places.isEmpty() ? c : places[c], text, false, {}};
    }
    // Each value is made in place in its row's empty slot (which holds nothing to free); a
    // place named twice (never in the program's reads) takes its values by assignment instead.
    QVector<int> sorted = places;
    std::sort(sorted.begin(), sorted.end());
    const bool distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    QVector<StoreRow> out;
    out.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        StoreRow& row = out.emplace_back(places.isEmpty() ? columns : width);
        QVariant* values = row.data();
        for (int c = 0; c < used; ++c) {
            Column& col = cs[size_t(c)];
            if (PQgetisnull(r, i, c)) {
                col.held = false;
                continue;
            }
            const char* s = PQgetvalue(r, i, c);
            const int length = PQgetlength(r, i, c);
            if (col.text) {
                // The row above's bytes are still in the result: nothing is kept to compare.
                if (!col.held || PQgetlength(r, i - 1, c) != length ||
                    std::memcmp(PQgetvalue(r, i - 1, c), s, size_t(length)) != 0) {
                    col.last = QString::fromUtf8(s, length);
                    col.held = true;
                }
                if (distinct)
                    new (values + col.place) QVariant(col.last);
                else
                    values[col.place] = QVariant(col.last);
            } else if (distinct) {
                new (values + col.place) QVariant(valueOf(s, length, col.type));
            } else {
                values[col.place] = valueOf(s, length, col.type);
            }
        }
    }
    return out;
}

}  // namespace korvana::server
