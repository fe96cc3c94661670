#include "store/server/ServerWire.h"

#include <QDateTime>
#include <algorithm>
#include <charconv>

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
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

QVariant valueOf(const PGresult* r, int row, int column, Oid type) {
    if (PQgetisnull(r, row, column)) return QVariant();
    const char* s = PQgetvalue(r, row, column);
    const int length = PQgetlength(r, row, column);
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
// empty: the result's own columns in order).
QVector<StoreRow> rowsOf(const PGresult* r, const QVector<int>& places, int width) {
    const int rows = PQntuples(r), columns = PQnfields(r);
    QVector<Oid> types(columns);
    for (int c = 0; c < columns; ++c) types[c] = PQftype(r, c);
    const int used = places.isEmpty() ? columns : std::min(columns, int(places.size()));
    QVector<StoreRow> out;
    out.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        StoreRow& row = out.emplace_back(places.isEmpty() ? columns : width);
        QVariant* values = row.data();
        for (int c = 0; c < used; ++c)
            values[places.isEmpty() ? c : places[c]] = valueOf(r, i, c, types[c]);
    }
    return out;
}

}  // namespace korvana::server
