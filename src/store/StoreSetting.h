#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace korvana::StoreSetting {

// Where the store is: KORVANA_STORE when set and not empty, else Schema::defaultStorePath().
// A file path (SQLite) or a libpq URI (postgresql://...). Read from the environment each call.
QString current();

// Whether the setting names a PostgreSQL server (postgresql:// or postgres://).
bool isServerUri(const QString& setting);

// Why the setting cannot name a store (a server address without its database, a scheme that is
// not postgresql:// and would be taken for a file path...); empty when it can.
QString problem(const QString& setting);

// The setting as it may be shown in a box, a log or on a terminal: a password in a server URI
// (user:password@, or password= and sslpassword= however their keys are percent-encoded) is
// replaced by "***". A file path is returned as it is.
QString shown(const QString& setting);

// A libpq URI taken apart the way libpq reads it: percent-decoding throughout, the host may be
// a socket folder (%2Frun%2Fpostgresql, or host=/run/postgresql as a parameter), and the
// parameters host, port, user, password and dbname override the parts before them. Empty
// parts are left to libpq's defaults (PGHOST, PGPORT, PGUSER, ~/.pgpass, PGPASSWORD...).
// Several servers are named as libpq names them (h1:5850,h2:5851, or host=h1,h2&port=5850,5851,
// one port for all or one per server): a primary and its standbys, tried in order.
struct ServerAddress {
    struct Server {
        QString host;
        int port = -1;
    };
    QVector<Server> servers;  // at least one
    // The first server's.
    QString host;
    int port = -1;
    QString user;
    QString password;
    QString database;
    // Every other parameter (sslmode, connect_timeout, application_name, ...) as key='value'.
    QStringList options;
    // The value of option key, or an empty string.
    QString option(const QString& key) const;
};

// Throws StoreError (without the password) when the URI cannot be read.
ServerAddress parseServerUri(const QString& uri);

}  // namespace korvana::StoreSetting
