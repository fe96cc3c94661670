#include <poll.h>

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <utility>

#include "store/StoreError.h"
#include "store/server/ServerConnection.h"
#include "store/server/ServerErrors.h"
#include "store/server/ServerSchema.h"
#include "store/server/ServerStore.h"

// ServerStore's session: connecting and setting it up, listening, reconnecting after a loss,
// waiting for the server's answers and reading its notices.
namespace korvana {

using namespace server;

namespace {

// The " (detalhe técnico: ...)" end of a connect failure, or nothing.
QString detailOf(const StoreError& e) {
    const qsizetype at = e.text().indexOf(" (detalhe técnico:");
    return at >= 0 ? e.text().mid(at) : QString();
}

}  // namespace

void ServerStore::open() {
    if (open_) return;
    openSession();
    open_ = true;
    lost_ = false;
    lossReported_ = false;
}

void ServerStore::close() {
    closeSession();
    writeDepth_ = 0;
    open_ = false;
}

void ServerStore::openSession(PGconn* connected) {
    if (connected) {
        conn_ = connected;
    } else {
        const Identity identity{role_, rolePassword_};
        conn_ = connectServer(setting_, &identity);
    }
    try {
        setUpSession();
        // When the server started, and which server it is: a write whose answer is lost knows
        // whether it restarted, and whether it is still the server that received it (a
        // promoted standby gives the ids of the old primary's transactions again).
        const Result started(runSimple(
            "SELECT pg_postmaster_start_time(), (SELECT system_identifier FROM "
            "pg_control_system())::text || ':' || CASE WHEN pg_is_in_recovery() THEN 'standby' "
            "ELSE left(pg_walfile_name(pg_current_wal_lsn()), 8) END"));
        serverStart_ = QString::fromLatin1(PQgetvalue(started.get(), 0, 0));
        serverIdentity_ = QString::fromLatin1(PQgetvalue(started.get(), 0, 1));
        serverKey_ = serverKey(QString::fromUtf8(PQhost(conn_)), QString::fromUtf8(PQport(conn_)));
        // What a new session sees is looked at afresh.
        fingerprints_.clear();
        readsMessages_ = -1;
        lastLook_.invalidate();
        // The one session also hears the other copies' notices: an account's session those on
        // its own channel, any other those about the accounts. Never inside a transaction here.
        // The owner's, the accounts': the one the store gives this session (a store made
        // before accounts had roles has one channel for all).
        QByteArray channel = Schema::kNoticeChannel;
        const QByteArray function = QByteArray(ServerSchema::kChannelFunction) + "()";
        const bool secured =
            !role_.isEmpty() ||
            !PQgetisnull(Result(runSimple("SELECT to_regprocedure('" + function + "')")).get(), 0,
                         0);
        if (secured) {
            const Result own(runSimple("SELECT " + function));
            if (!PQgetisnull(own.get(), 0, 0))
                channel = PQgetvalue(own.get(), 0, 0);
            else if (!role_.isEmpty())
                throw StoreError(notOursText(where()), StoreError::Kind::NotOurs);
        }
        Result listen(
            runSimple("LISTEN " + Schema::quoteIdentifier(QString::fromUtf8(channel)).toUtf8()));
        // Only where an event loop can run it (a tool's or a worker thread's session reads at
        // its own calls).
        if (QAbstractEventDispatcher::instance()) {
            noticeReader_ = new QSocketNotifier(PQsocket(conn_), QSocketNotifier::Read, this);
            connect(noticeReader_, &QSocketNotifier::activated, this, [this] {
                if (writeDepth_ > 0) return;
                drainNotices();
                // A closed socket stays readable: its end is for the next use to handle.
                if (lost_) noticeReader_->setEnabled(false);
            });
        }
        if (!connected) verifyTables();
    } catch (...) {
        closeSession();
        throw;
    }
}

void ServerStore::setUpSession() {
    QByteArray sql;
    for (const SessionSetting& setting : sessionSettings())
        sql += QByteArray("SET ") + setting.name + " = " + setting.value + "; ";
    // The session's own role, whatever role its defaults would have it take.
    sql += "SET ROLE NONE";
    PQclear(runSimple(sql));
    // The store's schema, found in the catalogue rather than by the role's search path (which
    // the role may set itself); a search path given by the URI's options is the administrator's
    // and stays.
    const Result found(runSimple(
        "SELECT (SELECT source FROM pg_catalog.pg_settings WHERE name = 'search_path') = "
        "'client', (SELECT pg_catalog.quote_ident(n.nspname) FROM pg_catalog.pg_namespace n JOIN "
        "pg_catalog.pg_class c ON c.relnamespace = n.oid WHERE pg_catalog.lower(c.relname) = "
        "'tbmsg' AND c.relkind IN ('r', 'p') AND n.nspname !~ '^pg_' AND n.nspname <> "
        "'information_schema' AND EXISTS (SELECT FROM pg_catalog.pg_class d WHERE "
        "d.relnamespace = n.oid AND pg_catalog.lower(d.relname) = 'tbcad') ORDER BY n.nspname "
        "<> 'public', n.nspname LIMIT 1)"));
    if (qstrcmp(PQgetvalue(found.get(), 0, 0), "t") != 0 && !PQgetisnull(found.get(), 0, 1)) {
        PQclear(runSimple(QByteArray("SET search_path = ") + PQgetvalue(found.get(), 0, 1) +
                          ", pg_temp"));
    }
}

void ServerStore::closeSession() {
    delete noticeReader_;
    noticeReader_ = nullptr;
    snapshotOpen_ = false;
    statements_.clear();
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
}

void ServerStore::markLost() {
    // Closed at the next use (ensureLive), not here: a caller may still be reading a result.
    lost_ = true;
}

void ServerStore::ensureLive() {
    if (!open_) throw StoreError(kNotOpen);
    // A server that went away and came back since the last use is found on the session (the
    // end of it is waiting there), without a round trip: connected again at once, the
    // statement that follows does not fail.
    if (!lost_ && writeDepth_ == 0) drainNotices();
    if (!accountLeft_.isEmpty() && writeDepth_ == 0) leaveAccount();
    if (!lost_) return;
    // Never reconnected halfway through a write: the statements before are gone with the old
    // session.
    if (writeDepth_ > 0) throw StoreError(lostText(), StoreError::Kind::Lost);
    reconnect(lostText());
}

void ServerStore::reconnect(const QString& failureText) {
    // Everything prepared on the old session is gone with it.
    closeSession();
    lastAttempt_.start();
    try {
        openSession();
    } catch (const StoreError& e) {
        // Still a store to come back to: the next use tries again.
        lost_ = true;
        const bool told = std::exchange(lossReported_, true);
        slowAttempt_ = lastAttempt_.elapsed() >= kSlowAttemptMs;
        // Why it could not connect (a server down, or one that now refuses the password).
        const QString text = failureText + detailOf(e);
        if (told) throw StoreError::stillLost(text);
        throw StoreError(text, StoreError::Kind::Lost);
    }
    lost_ = false;
    lossReported_ = false;
    slowAttempt_ = false;
    // Notices sent meanwhile were lost: every view reads again once.
    changes_.record(StoreChange{});
}

PGresult* ServerStore::runSimple(const QByteArray& sql) {
    if (!conn_) {
        markLost();
        throw StoreError(lostText(), StoreError::Kind::Lost);
    }
    PGresult* r = nullptr;
    if (!answer(PQsendQuery(conn_, sql.constData()) == 1, &r)) noAnswer();
    collectNotices();
    if (!succeeded(r)) fail(r);
    return r;
}

bool ServerStore::answer(bool sent, PGresult** result) {
    *result = nullptr;
    if (!sent) {
        // Nothing went: the connection is gone, which the caller tells from the result.
        *result = PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR);
        return true;
    }
    const QDeadlineTimer deadline(waitLimitMs_);
    for (;;) {
        while (PQisBusy(conn_)) {
            pollfd fd{PQsocket(conn_), POLLIN, 0};
            const qint64 left = deadline.remainingTime();
            const int ready = left == 0 ? 0 : ::poll(&fd, 1, left < 0 ? -1 : int(left));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                PQclear(*result);
                *result = nullptr;
                return false;
            }
            // A connection that broke: PQgetResult gives its error.
            if (PQconsumeInput(conn_) == 0) break;
        }
        PGresult* r = PQgetResult(conn_);
        if (!r) break;
        // As PQexec: the last result, but the first error, which stops what followed.
        if (*result && PQresultStatus(*result) == PGRES_FATAL_ERROR) {
            PQclear(r);
        } else {
            PQclear(*result);
            *result = r;
        }
        if (PQstatus(conn_) == CONNECTION_BAD) break;
    }
    if (!*result) *result = PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR);
    return true;
}

void ServerStore::endQuietly(const char* sql) {
    if (!conn_ || lost_) return;
    PGresult* r = nullptr;
    if (!answer(PQsendQuery(conn_, sql) == 1, &r)) {
        noteSilent(serverKey_, true);
        markLost();
        return;
    }
    PQclear(r);
}

void ServerStore::noAnswer() {
    noteSilent(serverKey_, true);
    markLost();
    lossReported_ = true;
    // A failed read ends the shared snapshot with the session.
    snapshotOpen_ = false;
    throw StoreError(noAnswerText(), StoreError::Kind::Lost);
}

void ServerStore::reopenSession() {
    closeSession();
    try {
        openSession();
        lost_ = false;
        lossReported_ = false;
    } catch (const StoreError&) {
        // Told at the next use, which tries again.
        markLost();
    }
    // Notices sent meanwhile were lost, or were another role's: every view reads again.
    changes_.record(StoreChange{});
}

void ServerStore::drainNotices() {
    // Reads what the server already sent, without waiting and without sending anything. A
    // server that shut down sent an error and then closed the session: reading goes on while
    // the socket has more, so that its end is seen too.
    bool alive = conn_ != nullptr;
    for (int reads = 0; alive && reads < 8; ++reads) {
        alive = PQconsumeInput(conn_) && PQstatus(conn_) == CONNECTION_OK;
        pollfd more{PQsocket(conn_), POLLIN, 0};
        if (!alive || ::poll(&more, 1, 0) <= 0) break;
    }
    if (!alive) {
        markLost();
        return;
    }
    collectNotices();
}

void ServerStore::collectNotices() {
    if (!conn_) return;
    while (PGnotify* notice = PQnotifies(conn_)) {
        const QByteArray payload(notice->extra);
        PQfreemem(notice);
        changes_.record(StoreChange::fromPayload(payload, signedIn_));
        if (!signedIn_.isEmpty() && payload.contains("\"TbCad\"")) noticeOfAccount(payload);
    }
}

bool ServerStore::waitForNotice(int ms, int count) {
    const QDeadlineTimer deadline(ms);
    const quint64 before = changes_.mark();
    while (true) {
        if (lost_ || !conn_) return false;
        drainNotices();
        if (changes_.mark() >= before + quint64(qMax(1, count))) return true;
        if (lost_) return false;
        const qint64 left = deadline.remainingTime();
        if (left == 0) return false;
        pollfd fd{PQsocket(conn_), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left < 0 ? 1000 : left));
    }
}

}  // namespace korvana
