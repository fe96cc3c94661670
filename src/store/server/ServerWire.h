#pragma once

#include <libpq-fe.h>

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>

#include "store/Store.h"

// Values on their way to a server and back: statements' parameters in the server's text format,
// and the rows of a result as the store gives them (ServerWire.cpp). Inside the store only.
namespace korvana::server {

// The statement with $1, $2, ... for its ?s, those inside quoted text and identifiers left.
QByteArray numbered(const QString& sql);
// Whether a value goes to the server as SQL NULL (also an empty QString() or QDateTime()).
bool nullValue(const QVariant& v);
// A value in the server's text format.
QByteArray parameter(const QVariant& v);
// Each row built once, in place: column c goes to places[c] of a row width wide (places
// empty: the result's own columns in order).
QVector<StoreRow> rowsOf(const PGresult* r, const QVector<int>& places = {}, int width = 0);

}  // namespace korvana::server
