#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include "store/Schema.h"

namespace korvana::ColumnCodec {

// The one place where a column's values change form. Three forms:
// - as read: what a store gives back (a file keeps a date as text, yes/no as 0 or 1; a server
//   gives moments and yes/no);
// - as held: what a view and its fields hold (qint64, QString, QDateTime in local time, a
//   QDate for a date alone, bool);
// - as stored: what both stores take when bound (text cut to the column and normalised, a date
//   as "yyyy-MM-dd HH:mm:ss" text, in UTC for a moment column, or "yyyy-MM-dd" for a date).

// A value as read, as held; invalid for none or for a date the store cannot be read as one.
QVariant held(const ColumnDef& c, const QVariant& read);
// A value given by a caller (typed text, a date, a number) as stored; invalid for none (a date
// of blanks and separators counts as none). Throws StoreError for text that is no date.
QVariant stored(const ColumnDef& c, const QVariant& given);
// A value as read from one store, as stored into another (a copy): a file's date text is kept
// as it is.
QVariant copied(const ColumnDef& c, const QVariant& read);
// The text of a held value: empty for none, a date as ISO 8601 in local time, yes/no as True
// or False. What Field::asString gives and what a look-up compares with.
QString text(const ColumnDef& c, const QVariant& heldValue);

// A date and time in one of the stored forms or as a caller gives one ("yyyy-MM-ddTHH:mm:ss",
// "dd/MM/yyyy HH:mm", a date alone...); invalid when it is none of them.
QDateTime parseDateTime(const QString& text);

}  // namespace korvana::ColumnCodec
