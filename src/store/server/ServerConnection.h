#pragma once

#include <libpq-fe.h>

#include <QString>
#include <QVector>
#include <memory>

// What a running copy's sessions and the administration of a server store share: connecting to
// the server and reading its answers. Inside the store only.
namespace korvana::server {

struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// Who a session signs in as when it is not the URI's user: an account's role, with the
// encoding of its password.
struct Identity {
    QString role;
    QString password;
};

// A session to a server the URI names, speaking UTF-8, as the URI's user or as identity. Throws
// StoreError, in words the user understands and without the password; refused gets the SQLSTATE
// of a refusal.
PGconn* connectServer(const QString& uri, const Identity* identity = nullptr,
                      QString* refused = nullptr);

bool succeeded(const PGresult* r);
// The words of a failed result: the server's primary message, or libpq's own.
QString messageOf(const PGresult* r, const PGconn* conn);
QString stateOf(const PGresult* r);
// The server's own words, for support only: appended in parentheses after the user's sentence.
QString technical(const QString& message, const QString& state);

// A role's or database's name as a command the administrator runs shows it: as it is when
// PostgreSQL takes it so, quoted otherwise.
QString nameInCommand(const QString& name);

// What every session of a copy sets when it connects, whatever the defaults of its role or of
// the database.
struct SessionSetting {
    const char* name;
    const char* value;
};
const QVector<SessionSetting>& sessionSettings();
// How long a statement waits for a lock held by another session.
constexpr int kLockWaitSeconds = 5;

// A reconnection that took this long is tried again by the timer only after kSlowRetryMs.
constexpr qint64 kSlowAttemptMs = 1000;
constexpr qint64 kSlowRetryMs = 15000;

// Servers that last left a connection or a statement without an answer ("host:port"): tried
// after the others, so that a primary that hangs does not hold up its standby at each attempt.
QString serverKey(const QString& host, const QString& port);
void noteSilent(const QString& key, bool silent);
bool isSilent(const QString& key);

}  // namespace korvana::server
