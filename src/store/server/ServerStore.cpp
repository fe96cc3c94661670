#include "store/server/ServerStore.h"

#include <libpq-fe.h>

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "store/PasswordHash.h"
#include "store/StoreError.h"
#include "store/StoreSetting.h"
#include "store/server/ServerConnection.h"
#include "store/server/ServerErrors.h"
#include "store/server/ServerSchema.h"
#include "store/server/ServerWire.h"

namespace korvana {

using namespace server;

namespace {

// Prepared statements kept per session: the lists run the same few every second, while checks
// and copies run one-off ones that must not pile up on the server.
constexpr int kStatementsKept = 64;
// How long a write whose COMMIT answer was lost waits for the server to settle its outcome.
constexpr int kOutcomeWaitMs = 3000;
// How often a write whose answer was lost asks again for a server that went down and is coming
// back (it takes no session while it recovers).
constexpr int kOutcomeRetryEveryMs = 100;

}  // namespace

ServerStore::ServerStore(const QString& uri, QObject* parent) : SqlStore(uri, parent) {}

ServerStore::~ServerStore() { close(); }

QString ServerStore::where() const { return StoreSetting::shown(setting_); }

bool ServerStore::isOpen() const { return open_; }

void ServerStore::verifyTables() {
    // From the catalogue, which every role reads: a session may not read every column.
    QHash<QString, QStringList> columns;
    {
        const Result r(runSimple(
            "SELECT c.relname, a.attname FROM pg_class c JOIN pg_attribute a ON a.attrelid = "
            "c.oid WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN "
            "('r', 'p', 'v') AND a.attnum > 0 AND NOT a.attisdropped ORDER BY c.relname, "
            "a.attnum"));
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            columns[QString::fromUtf8(PQgetvalue(r.get(), i, 0)).toLower()]
                << QString::fromUtf8(PQgetvalue(r.get(), i, 1));
        }
    }
    // The version decides first: a newer store may hold what this program does not know, and
    // an older one is brought up to date by its owner, not by a copy.
    version_ = storedVersion();
    const int known = ServerSchema::knownVersion();
    if (version_ > known) {
        throw StoreError(QString("O banco de mensagens do servidor (%1) é da versão %2, mais "
                                 "nova que a versão %3 que este programa conhece: atualize o "
                                 "Korvana para usá-lo")
                             .arg(where())
                             .arg(version_)
                             .arg(known),
                         StoreError::Kind::TooNew);
    }
    if (version_ >= 0 && version_ < known && !inspect_ && columns.contains("tbmsg")) {
        throw StoreError(QString("O banco de mensagens do servidor (%1) é da versão %2 e este "
                                 "programa usa a versão %3: o administrador deve executar "
                                 "korvana-store upgrade")
                             .arg(where())
                             .arg(version_)
                             .arg(known),
                         StoreError::Kind::NeedsUpgrade);
    }
    for (const TableDef* table : Schema::tables()) {
        const auto found = columns.constFind(table->name.toLower());
        if (found == columns.constEnd()) {
            // A database where init was not run, or one that holds something else.
            const bool none = std::none_of(
                Schema::tables().begin(), Schema::tables().end(),
                [&](const TableDef* t) { return columns.contains(t->name.toLower()); });
            if (none) {
                throw StoreError(QString("O banco de dados do servidor (%1) não tem as tabelas "
                                         "do Korvana: o administrador as cria com o comando "
                                         "korvana-store init")
                                     .arg(where()),
                                 StoreError::Kind::Missing);
            }
            throw StoreError(notOursText(where()), StoreError::Kind::NotOurs);
        }
        QStringList names = *found;
        // The messages also hold their words for the search, which a store made before lacks:
        // a session cannot add it (korvana-store upgrade does), and the store still opens.
        if (table == &Schema::tbMsg()) {
            searchable_ = names.removeAll(QString::fromLatin1(ServerSchema::kSearchColumn)) == 1;
        }
        // A version this session may not read is taken as the program's.
        if (!Schema::columnsFit(*table, names, version_ < 0 ? known : version_, known)) {
            throw StoreError(notOursText(where()) +
                                 QString(": as colunas da tabela %1 não conferem").arg(table->name),
                             StoreError::Kind::NotOurs);
        }
    }
}

int ServerStore::storedVersion() {
    const QString table = Schema::quoteIdentifier(ServerSchema::kVersionTable);
    // Asked apart: a statement naming a table that is not there does not even begin.
    const Result kept(runSimple(QString("SELECT CASE WHEN to_regclass('%1') IS NULL THEN 0 WHEN "
                                        "has_table_privilege('%1', 'SELECT') THEN 1 ELSE -1 END")
                                    .arg(table)
                                    .toUtf8()));
    const int readable = QByteArray(PQgetvalue(kept.get(), 0, 0)).toInt();
    if (readable <= 0) return readable;
    const Result r(
        runSimple(QString("SELECT coalesce(max(\"Versao\"), 0) FROM %1").arg(table).toUtf8()));
    return QByteArray(PQgetvalue(r.get(), 0, 0)).toInt();
}

QByteArray ServerStore::prepared(const QString& sql) {
    if (const auto it = statements_.constFind(sql); it != statements_.constEnd()) return *it;
    if (statements_.size() >= kStatementsKept && writeDepth_ == 0) {
        PQclear(runSimple("DEALLOCATE ALL"));
        statements_.clear();
    }
    const QByteArray name = "korvana_" + QByteArray::number(++statementCount_);
    PGresult* r = nullptr;
    if (!answer(PQsendPrepare(conn_, name.constData(), numbered(sql).constData(), 0, nullptr) == 1,
                &r))
        noAnswer();
    collectNotices();
    if (!succeeded(r)) fail(r);
    PQclear(r);
    statements_.insert(sql, name);
    return name;
}

PGresult* ServerStore::run(const QString& sql, const QVector<QVariant>& values, bool prepare) {
    ensureLive();
    if (snapshotWanted_ && !snapshotOpen_ && writeDepth_ == 0) {
        // The reads of views refreshed together see one state of the store.
        PQclear(runSimple("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
        snapshotOpen_ = true;
    }
    const int n = static_cast<int>(values.size());
    QVector<QByteArray> texts(n);
    QVector<const char*> pointers(n, nullptr);
    for (int i = 0; i < n; ++i) {
        if (nullValue(values[i])) continue;
        texts[i] = parameter(values[i]);
        pointers[i] = texts[i].constData();
    }
    for (int attempt = 0;; ++attempt) {
        PGresult* r = nullptr;
        if (prepare) {
            const QByteArray name = prepared(sql);
            if (!answer(PQsendQueryPrepared(conn_, name.constData(), n, pointers.constData(),
                                            nullptr, nullptr, 0) == 1,
                        &r))
                noAnswer();
        } else if (!answer(PQsendQuery(conn_, sql.toUtf8().constData()) == 1, &r)) {
            noAnswer();
        }
        collectNotices();
        if (succeeded(r)) return r;
        // A table changed under a kept statement ("cached plan must not change result
        // type"): prepared again once, where no transaction is spoiled by the failure.
        if (prepare && attempt == 0 && writeDepth_ == 0 && !snapshotOpen_ &&
            stateOf(r) == "0A000" && PQstatus(conn_) == CONNECTION_OK) {
            PQclear(r);
            const QByteArray name = statements_.take(sql);
            PQclear(runSimple("DEALLOCATE " + name));
            continue;
        }
        fail(r);
    }
}

QVector<StoreRow> ServerStore::query(const QString& sql, const QVector<QVariant>& values) {
    const Result r(run(sql, values, true));
    return rowsOf(r.get());
}

QVector<StoreRow> ServerStore::select(const Selection& selection) {
    const SqlStatement s = SqlStatements::select(selection, searchOf(selection));
    const Result r(run(s.sql, s.values, true));
    return rowsOf(r.get(), SqlStatements::columnsOf(selection),
                  int(selection.table->columns.size()));
}

StoreRow ServerStore::insert(const TableDef& table, const QVector<int>& columns,
                             const QVector<QVariant>& values, const QVector<int>& returned) {
    const SqlStatement s = SqlStatements::insert(table, columns, values, returned);
    const Result r(run(s.sql, s.values, true));
    if (returned.isEmpty()) return {};
    const QVector<StoreRow> rows = rowsOf(r.get(), returned, int(table.columns.size()));
    return rows.isEmpty() ? StoreRow() : rows.first();
}

void ServerStore::requireSearch(const TableDef& table) const { searchCondition(table, {}); }

qint64 ServerStore::execute(const QString& sql, const QVector<QVariant>& values) {
    // Without values not prepared: a server prepares no DDL.
    const Result r(run(sql, values, !values.isEmpty()));
    return QByteArray(PQcmdTuples(r.get())).toLongLong();
}

qint64 ServerStore::deleteRow(const TableDef& table, qint64 key) {
    if (role_.isEmpty() || &table != &Schema::tbMsg()) return SqlStore::deleteRow(table, key);
    return scalar(QString("SELECT %1(?)").arg(ServerSchema::kDeleteFunction), {key}).toLongLong();
}

bool ServerStore::joinedWrite(const std::function<void()>& fn) {
    if (!open_) throw StoreError(kNotOpen);
    if (writeDepth_ > 0) {
        fn();
        return true;
    }
    // The views' shared snapshot ends here; what this transaction changes is looked at next
    // time.
    snapshotWanted_ = false;
    if (snapshotOpen_) endSnapshot(true);
    ensureLive();
    return false;
}

void ServerStore::readAsOneMoment(const std::function<void()>& fn) {
    if (joinedWrite(fn)) return;
    PQclear(runSimple("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
    const int backend = PQbackendPID(conn_);
    try {
        fn();
    } catch (...) {
        endQuietly("ROLLBACK");
        throw;
    }
    // A session connected again meanwhile read the rest outside the transaction: not one moment.
    const bool kept = !lost_ && conn_ && PQbackendPID(conn_) == backend &&
                      PQtransactionStatus(conn_) == PQTRANS_INTRANS;
    endQuietly(kept ? "COMMIT" : "ROLLBACK");
    if (!kept) throw StoreError(lostText(), StoreError::Kind::Lost);
}

void ServerStore::continueKeys(const TableDef& t) {
    const QString table = Schema::quoteIdentifier(t.name);
    const QString key = Schema::quoteIdentifier(t.columns[t.keyColumn()].name);
    query(QString("SELECT setval(pg_get_serial_sequence('%1', '%2'), "
                  "coalesce((SELECT max(%3) FROM %1), 0) + 1, false)")
              .arg(table, t.columns[t.keyColumn()].name, key));
}

void ServerStore::write(const std::function<void()>& fn) {
    if (joinedWrite(fn)) return;
    // The transaction's id, taken at its start, is what the server is asked about when the
    // answer to COMMIT is lost.
    QString xid;
    try {
        const Result begun(runSimple("BEGIN; SELECT pg_current_xact_id()"));
        xid = QString::fromLatin1(PQgetvalue(begun.get(), 0, 0));
    } catch (...) {
        endQuietly("ROLLBACK");
        throw;
    }
    const int backend = PQbackendPID(conn_);
    ++writeDepth_;
    try {
        fn();
    } catch (...) {
        writeDepth_ = 0;
        changes_.record(StoreChange{});
        // The first error is the one reported.
        if (!lost_ && conn_) {
            endQuietly("ROLLBACK");
            collectNotices();
        }
        throw;
    }
    writeDepth_ = 0;
    try {
        commit(xid, backend);
    } catch (...) {
        changes_.record(StoreChange{});
        throw;
    }
    // The notices of this write come back to this session too, but not necessarily before
    // the next read.
    changes_.record(StoreChange{});
}

void ServerStore::commit(const QString& xid, int backend) {
    // Called through a copy, so that a hook may reset itself.
    if (const CommitHook hook = beforeCommit_) hook(*this, PQsocket(conn_));
    const bool sent = PQsendQuery(conn_, "COMMIT") == 1;
    if (const CommitHook hook = afterCommit_; sent && hook) hook(*this, PQsocket(conn_));
    Result failure;
    bool committed = false, undone = false;
    if (sent) {
        PGresult* r = nullptr;
        if (!answer(true, &r)) {
            // A server that hangs, or one that waits for a synchronous standby that is not
            // there: nothing says whether it will commit, and waiting longer holds the window.
            noteSilent(serverKey_, true);
            markLost();
            lossReported_ = true;
            throw StoreError(commitWaitText(), StoreError::Kind::OutcomeUnknown);
        }
        if (PQresultStatus(r) == PGRES_COMMAND_OK) {
            committed = true;
            // A transaction that had failed ends in ROLLBACK, whatever was asked.
            undone = qstrcmp(PQcmdStatus(r), "ROLLBACK") == 0;
            PQclear(r);
        } else {
            failure.reset(r);
        }
    }
    collectNotices();
    if (committed && !failure) {
        if (undone) {
            throw StoreError(QString("Erro inesperado no banco de mensagens (%1): o servidor "
                                     "desfez a gravação")
                                 .arg(where()),
                             StoreError::Kind::NotStored);
        }
        return;
    }
    // The server refused the commit (a rule checked at the end): it rolled the transaction back.
    if (failure && !sessionGone(stateOf(failure.get())) && PQstatus(conn_) == CONNECTION_OK)
        fail(failure.release());
    failure.reset();
    resolveLostCommit(xid, backend);
}

void ServerStore::resolveLostCommit(const QString& xid, int backend) {
    markLost();
    const QString startedBefore = serverStart_;
    const QString receivedBy = serverIdentity_;
    // A server that went down takes no session until it has recovered, which is when it can
    // say: asked again, for a bounded time, before the outcome is told unknown.
    const QDeadlineTimer deadline(outcomeWaitMs_);
    for (;;) {
        QString outcome;
        try {
            reconnect(unknownOutcomeText());
            // Only the server that received the COMMIT knows what became of it: another one
            // (a standby promoted meanwhile, or the old primary started again as it was) may
            // have given the same transaction id to a transaction of its own.
            if (serverIdentity_ != receivedBy) break;
            outcome = settleOutcome(xid, backend, startedBefore);
        } catch (const StoreError&) {
            markLost();
        }
        if (outcome == "committed") return;
        if (outcome == "aborted") throw StoreError(notStoredText(), StoreError::Kind::NotStored);
        // Settled as neither (too old to be known), or no more time.
        if (!outcome.isEmpty() || deadline.hasExpired()) break;
        QThread::msleep(static_cast<unsigned long>(
            qMin<qint64>(kOutcomeRetryEveryMs, deadline.remainingTime())));
    }
    throw StoreError(unknownOutcomeText(), StoreError::Kind::OutcomeUnknown);
}

QString ServerStore::settleOutcome(const QString& xid, int backend, const QString& startedBefore) {
    // A server that restarted forgot the ids it had given to transactions that left nothing in
    // its log, and may give them again: an id at or past the first it gave after recovering
    // (the next one when it checkpointed at the end of recovery) never committed, and only one
    // before it is its own transaction's.
    const auto ask = [&] {
        return scalar(
                   "SELECT CASE WHEN pg_postmaster_start_time()::text <> ? AND ?::xid8 >= (SELECT "
                   "((split_part(next_xid, ':', 1)::bigint << 32) | split_part(next_xid, ':', "
                   "2)::bigint)::text::xid8 FROM pg_control_checkpoint()) THEN 'aborted' ELSE "
                   "coalesce(pg_xact_status(?::xid8), 'unknown') END",
                   {startedBefore, xid, xid})
            .toString();
    };
    QString outcome;
    const auto settle = [&] {
        const QDeadlineTimer deadline(kOutcomeWaitMs);
        outcome = ask();
        while (outcome == "in progress" && !deadline.hasExpired()) {
            QThread::msleep(50);
            outcome = ask();
        }
    };
    settle();
    if (outcome == "in progress") {
        // The old session is still open on the server (it has not seen the connection end):
        // ended here, its transaction is rolled back, unless its COMMIT is already running.
        query(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid = ? AND "
            "usename = current_user AND backend_xid IS NOT NULL",
            {backend});
        settle();
    }
    return outcome;
}

bool ServerStore::signIn(const QString& login, const QString& password) {
    if (!open_) throw StoreError(kNotOpen);
    if (writeDepth_ > 0) throw StoreError(lostText(), StoreError::Kind::Lost);
    const QVector<StoreRow> found =
        query(QString("SELECT papel, sal FROM %1(?)").arg(ServerSchema::kSignInFunction), {login});
    if (found.isEmpty()) return false;
    const QString encoding =
        PasswordHash::hashWithSetting(password, found.first().value(1).toString());
    if (encoding.isEmpty()) return false;
    const Identity identity{found.first().value(0).toString(), encoding};
    // The shared session ends first, so that its slot is the account's: a server full but for
    // this copy still signs it in. Refused, the session as it was is made again.
    closeSession();
    QString refused;
    PGconn* conn = nullptr;
    try {
        // The server ends the shared session's process a moment after it was closed: until
        // then its slot is still taken, and a full server is asked again for a short while.
        const QDeadlineTimer slotFreed(1000);
        for (;;) {
            try {
                conn = connectServer(setting_, &identity, &refused);
                break;
            } catch (const StoreError&) {
                if (refused != "53300" || slotFreed.hasExpired()) throw;
                QThread::msleep(50);
            }
        }
    } catch (const StoreError&) {
        reopenSession();
        // A wrong password; anything else is the server's trouble, and is told.
        if (refused == "28P01") return false;
        throw;
    }
    // A server that let the role in without asking for its password (trust in pg_hba.conf)
    // checked nothing: no sign-in then.
    if (!PQconnectionUsedPassword(conn)) {
        PQfinish(conn);
        reopenSession();
        throw StoreError(QString("O servidor do banco de mensagens (%1) não pediu a senha da "
                                 "conta: o pg_hba.conf dele deve pedir scram-sha-256 aos papéis "
                                 "das contas")
                             .arg(where()),
                         StoreError::Kind::Refused);
    }
    role_ = identity.role;
    rolePassword_ = identity.password;
    signedIn_ = login;
    accountLeft_.clear();
    try {
        openSession(conn);
    } catch (...) {
        markLost();
        throw;
    }
    lost_ = false;
    lossReported_ = false;
    // Another user's session: every view reads again.
    changes_.record(StoreChange{});
    return true;
}

void ServerStore::signOut() {
    accountLeft_.clear();
    role_.clear();
    rolePassword_.clear();
    signedIn_.clear();
    if (!open_) return;
    reopenSession();
}

QString ServerStore::searchMissingText() const {
    return QString(
               "A busca não está disponível neste banco de mensagens (%1): o administrador deve "
               "executar korvana-store upgrade")
        .arg(where());
}

SearchCondition ServerStore::searchCondition(const TableDef& table,
                                             const QStringList& words) const {
    if (&table != &Schema::tbMsg())
        throw StoreError(QString("A tabela %1 não tem busca").arg(table.name),
                         StoreError::Kind::Invalid);
    if (open_ && !searchable_)
        throw StoreError(searchMissingText(), StoreError::Kind::NeedsUpgrade);
    if (words.isEmpty()) return {};
    // The keys come once per statement (an array made before the rows are read), from the
    // function that may use the index under the row rules; the words are one value, split on
    // the server as the messages were.
    return {
        QString("%1 = ANY (ARRAY(SELECT %2(?)))")
            .arg(Schema::quoteIdentifier(Schema::tbMsg().columns[Schema::tbMsg().keyColumn()].name),
                 ServerSchema::kSearchFunction),
        {words.join(' ')}};
}

quint64 ServerStore::changeMark() {
    if (!open_) throw StoreError(kNotOpen);
    if (look_ && !lost_) return *look_;
    if (lost_) ensureLive();
    drainNotices();
    return changes_.mark();
}

ChangedRows ServerStore::changedSince(quint64& mark, const TableDef& table,
                                      const QVector<FilterCondition>& conditions) {
    if (!open_) throw StoreError(kNotOpen);
    // Reading together, every view looks as far as the one look went.
    if (look_ && !lost_) return changes_.changed(mark, table, conditions, *look_);
    if (!lost_) drainNotices();
    if (lost_) {
        // The first use that finds the server away tells it; the ticks after it stay quiet
        // and try again, until the server answers.
        const bool reported = lossReported_;
        // A server that does not even refuse (a machine switched off) makes each attempt wait
        // for the connect timeout: the timer then tries only now and then, so that the window
        // is not held up every second. A user's own action always tries at once.
        if (reported && slowAttempt_ && !lastAttempt_.hasExpired(kSlowRetryMs)) return {};
        try {
            ensureLive();
        } catch (const StoreError& e) {
            if (e.outageGoesOn()) return {};
            throw;
        }
    }
    lookBeyondNotices();
    return changes_.changed(mark, table, conditions);
}

void ServerStore::beginReadingTogether() {
    if (!open_ || writeDepth_ > 0) return;
    if (!lost_) drainNotices();
    // A server away, or an account whose login changed, is told by the views' own calls.
    if (lost_ || !accountLeft_.isEmpty()) return;
    try {
        lookBeyondNotices();
    } catch (const StoreError&) {
        return;
    }
    if (lost_) return;
    look_ = changes_.mark();
    snapshotWanted_ = true;
}

void ServerStore::endReadingTogether() {
    snapshotWanted_ = false;
    look_.reset();
    if (snapshotOpen_) endSnapshot(true);
}

void ServerStore::endSnapshot(bool commit) {
    snapshotOpen_ = false;
    snapshotWanted_ = false;
    if (!conn_ || lost_ || PQstatus(conn_) != CONNECTION_OK) return;
    endQuietly(commit ? "COMMIT" : "ROLLBACK");
    collectNotices();
}

void ServerStore::noticeOfAccount(const QByteArray& payload) {
    const QJsonObject change = QJsonDocument::fromJson(payload).object();
    if (change.value("t").toString() != Schema::tbCad().name) return;
    const QJsonArray login = change.value("login").toArray();
    if (login.size() != 2 || login.at(0).toString() != signedIn_ ||
        login.at(1).toString() == signedIn_)
        return;
    accountLeft_ = accountLeftText(login.at(1).isString() ? login.at(1).toString() : QString());
}

QString ServerStore::accountLeftText(const QString& now) const {
    if (now.isEmpty()) {
        return QString(
                   "A conta %1 foi apagada no banco de mensagens (%2) enquanto estava aberta: "
                   "saia do Korvana")
            .arg(signedIn_, where());
    }
    return QString(
               "O login desta conta foi mudado de %1 para %2 no banco de mensagens (%3) enquanto "
               "ela estava aberta: saia e entre de novo com o novo login")
        .arg(signedIn_, now, where());
}

void ServerStore::leaveAccount() {
    // Its lists are filtered by the old login, which the row rules no longer let it read as its
    // own: the account's session ends, and every use says why until the user signs in again.
    if (!role_.isEmpty()) {
        role_.clear();
        rolePassword_.clear();
        reopenSession();
    }
    throw StoreError(accountLeft_, StoreError::Kind::AccountGone);
}

void ServerStore::lookBeyondNotices() {
    if (!accountLeft_.isEmpty()) leaveAccount();
    if (lost_ || !conn_ || writeDepth_ > 0) return;
    if (lastLook_.isValid() && !lastLook_.hasExpired(lookEveryMs_)) return;
    lastLook_.start();
    const auto text = [&](const QString& sql) {
        const Result r(runSimple(sql.toUtf8()));
        return PQgetisnull(r.get(), 0, 0) ? QString()
                                          : QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
    };
    try {
        if (readsMessages_ < 0) {
            readsMessages_ =
                text("SELECT has_table_privilege('" +
                     Schema::quoteIdentifier(Schema::tbMsg().name) + "', 'SELECT')") == "t";
        }
        for (const TableDef* table : Schema::tables()) {
            if (table == &Schema::tbMsg() && readsMessages_ == 0) continue;
            const QString now = text(ServerSchema::fingerprintSql(*table));
            const auto before = fingerprints_.constFind(table);
            // A change no notice told of (a trigger disabled for a while): the table's views
            // read whole.
            if (before != fingerprints_.constEnd() && *before != now)
                changes_.record(StoreChange{table, true, {}});
            fingerprints_.insert(table, now);
        }
        // A login changed while no notice could tell.
        if (!role_.isEmpty()) {
            const QString login = text(QString("SELECT %1()").arg(ServerSchema::kLoginFunction));
            if (login != signedIn_) accountLeft_ = accountLeftText(login);
        }
    } catch (const StoreError&) {
        // A session lost here is told by the next use; anything else waits for the next look.
        return;
    }
    if (!accountLeft_.isEmpty()) leaveAccount();
}

}  // namespace korvana
