#include "store/Connection.h"

#include <grp.h>
#include <libpq-fe.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <cerrno>

#include "store/ConnectionName.h"
#include "store/StoreError.h"
#include "store/StoreSetting.h"
#include "store/StoreText.h"

namespace korvana {

namespace {

// The latest changes kept for the views' marks; a view that read longer ago re-reads.
constexpr int kChangesKept = 512;
// A reconnection that took this long is tried again by the timer only after kSlowRetryMs.
constexpr qint64 kSlowAttemptMs = 1000;
constexpr qint64 kSlowRetryMs = 15000;

// SQLite result codes; an extended code keeps its primary code in the low byte.
enum : int {
    kSqliteBusy = 5,
    kSqliteLocked = 6,
    kSqliteReadOnly = 8,
    kSqliteIoError = 10,
    kSqliteCorrupt = 11,
    kSqliteFull = 13,
    kSqliteTooBig = 18,
    kSqliteCantOpen = 14,
    kSqliteConstraint = 19,
    kSqliteNotADatabase = 26,
    kSqliteConstraintUnique = 19 | (8 << 8),
};

QString readOnlyText(const QString& path) {
    return QString(
               "Não é permitido gravar no banco de mensagens (%1): é preciso permissão de "
               "gravação no arquivo e na pasta dele")
        .arg(path);
}

QString notOursText(const QString& path) {
    return QString("O arquivo %1 não é um banco de mensagens do Korvana").arg(path);
}

// The driver's own words, for support only: appended in parentheses after the user's sentence.
QString technical(const QSqlError& error) {
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    const QString code = error.nativeErrorCode();
    return code.isEmpty() ? QString(" (detalhe técnico: %1).").arg(text)
                          : QString(" (detalhe técnico: %1; código %2).").arg(text, code);
}

// The one place where a failure reported by the driver becomes the text the user reads.
// Decided by SQLite's result code, never by the driver's (English) text. A text ends in a
// letter, so the error box adds the full stop, or in a full stop of its own.
QString errorText(const QSqlError& error, const QString& path) {
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    switch (numeric ? code & 0xff : -1) {
        case kSqliteBusy:
            return QString(
                       "O banco de mensagens (%1) está ocupado por outra cópia do Korvana; tente "
                       "de novo em instantes")
                .arg(path);
        case kSqliteLocked:
            return QString("O banco de mensagens (%1) está ocupado; tente de novo em instantes")
                .arg(path);
        case kSqliteReadOnly:
            return readOnlyText(path);
        case kSqliteIoError:
            return QString(
                       "O disco falhou ao ler ou gravar o banco de mensagens (%1); tente de novo "
                       "e, se continuar, confira o disco")
                .arg(path);
        case kSqliteCorrupt:
            return QString("O banco de mensagens (%1) está danificado").arg(path);
        case kSqliteFull:
            return QString(
                       "Não há espaço para gravar no banco de mensagens (%1): libere espaço em "
                       "disco")
                .arg(path);
        case kSqliteCantOpen:
            return QString(
                       "Não foi possível abrir o banco de mensagens (%1): confira se o arquivo e a "
                       "pasta dele podem ser lidos e gravados")
                .arg(path);
        case kSqliteTooBig:
            return StoreText::tooLongText();
        case kSqliteNotADatabase:
            return notOursText(path);
        case kSqliteConstraint:
            // login is the only unique column besides the keys the store assigns.
            if (code == kSqliteConstraintUnique) return "Este login já está cadastrado";
            return "O registro não pôde ser gravado porque contraria uma regra do banco de "
                   "mensagens" +
                   technical(error);
        default:
            return QString("Erro inesperado no banco de mensagens (%1)").arg(path) +
                   technical(error);
    }
}

// What a failure reported by a PostgreSQL server means to the user, by its SQLSTATE.
QString serverErrorText(const QSqlError& error, const QString& where) {
    const QString state = error.nativeErrorCode();
    if (state == "23505") return "Este login já está cadastrado";
    if (state.startsWith("23")) {
        return "O registro não pôde ser gravado porque contraria uma regra do banco de "
               "mensagens" +
               technical(error);
    }
    if (state == "42501") {
        return QString(
                   "O usuário do servidor não tem permissão para esta operação no banco de "
                   "mensagens (%1)")
                   .arg(where) +
               technical(error);
    }
    if (state == "40001" || state == "40P01" || state == "55P03") {
        return QString("O banco de mensagens (%1) está ocupado; tente de novo em instantes")
            .arg(where);
    }
    if (state == "53100") {
        return QString("O servidor do banco de mensagens (%1) está sem espaço em disco").arg(where);
    }
    return QString("Erro inesperado no banco de mensagens (%1)").arg(where) + technical(error);
}

// The driver's name for this backend's native connection handle.
PGconn* nativeHandle(const QSqlDatabase& db) {
    if (!db.isValid() || !db.driver()) return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid()) return nullptr;
    const char* type = handle.typeName();
    if (qstrcmp(type, "PGconn*") != 0 && qstrcmp(type, "pg_conn*") != 0) return nullptr;
    return *static_cast<PGconn* const*>(handle.data());
}

}  // namespace

Connection::Connection(const QString& setting, QObject* parent)
    : Store(setting, parent), name_(newConnectionName()), listenName_(name_ + "-listen") {}

Connection::~Connection() { close(); }

void Connection::setConnectionString(const QString& setting) {
    if (setting == setting_) return;
    close();
    setting_ = setting;
}

void Connection::setBusyTimeout(int ms) {
    busyTimeoutMs_ = qMax(0, ms);
    if (!open_ || dialect() != Dialect::Sqlite) return;
    QSqlQuery q = prepare(QString("PRAGMA busy_timeout = %1").arg(busyTimeoutMs_));
    exec(q);
    q.finish();
}

Dialect Connection::dialect() const {
    return StoreSetting::isServerUri(setting_) ? Dialect::Postgres : Dialect::Sqlite;
}

QString Connection::where() const {
    return dialect() == Dialect::Postgres ? StoreSetting::shown(setting_) : filePath();
}

QString Connection::filePath() const {
    const QString path = setting_.trimmed().isEmpty() ? Schema::defaultStorePath() : setting_;
    return QFileInfo(path).absoluteFilePath();
}

bool Connection::isOpen() const { return open_; }

QSqlDatabase Connection::database() const { return QSqlDatabase::database(name_, false); }

void Connection::open() {
    if (open_) return;
    openServer();
}

QSqlDatabase Connection::connectServer(const QString& uri, const QString& name) {
    const QString where = StoreSetting::shown(uri);
    if (!QSqlDatabase::isDriverAvailable("QPSQL")) {
        throw StoreError(
            "Falta o módulo de acesso ao PostgreSQL para abrir o banco de mensagens (" + where +
            "): instale o pacote libqt6sql6-psql");
    }
    const StoreSetting::ServerAddress address = StoreSetting::parseServerUri(uri);
    QStringList options = address.options;
    // A server that does not answer must not hang the window for long.
    if (address.option("connect_timeout").isEmpty()) options << "connect_timeout=5";
    if (address.option("application_name").isEmpty()) options << "application_name='korvana'";
    // Nor may a server machine that vanished from the network without closing the connection
    // hold a statement (or the listening session) until the system's TCP timeout, many minutes
    // later: keep-alives and a send timeout end it within seconds. Ignored on a local socket.
    const QStringList liveness = {"keepalives_idle=5", "keepalives_interval=2",
                                  "keepalives_count=2", "tcp_user_timeout=9000"};
    for (const QString& option : liveness) {
        if (address.option(option.section('=', 0, 0)).isEmpty()) options << option;
    }

    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
    db.setHostName(address.host);
    if (address.port > 0) db.setPort(address.port);
    db.setUserName(address.user);
    // No password in the URI: libpq takes it from PGPASSWORD or ~/.pgpass (PGPASSFILE).
    if (!address.password.isEmpty()) db.setPassword(address.password);
    db.setDatabaseName(address.database);
    db.setConnectOptions(options.join(';'));
    if (!db.open()) {
        const QSqlError error = db.lastError();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        QString detail = error.databaseText().isEmpty() ? error.text() : error.databaseText();
        throw StoreError(
            QString("Não foi possível conectar ao servidor do banco de mensagens (%1); confira "
                    "se o servidor está no ar e se o endereço, o usuário e a senha estão certos "
                    "(detalhe técnico: %2)")
                .arg(where, detail.trimmed()));
    }
    return db;
}

void Connection::openServer() {
    connectServer(setting_, name_);
    open_ = true;
    try {
        {
            // Times travel in UTC; each copy shows them in its own local time.
            QSqlQuery q(database());
            if (!q.exec("SET TIME ZONE 'UTC'")) fail(q.lastError());
        }
        verifyTables();
        connectServer(setting_, listenName_);
        // Never inside a transaction: a listener in one gets notices only at its commit.
        QSqlQuery listen(QSqlDatabase::database(listenName_, false));
        if (!listen.exec(QString("LISTEN ") + Schema::kNoticeChannel)) fail(listen.lastError());
    } catch (...) {
        close();
        throw;
    }
    lost_ = false;
    lossReported_ = false;
}

void Connection::verifyTables() {
    // The first read of the file: one that is not a database, or cannot be read, fails here
    // with its own result code.
    QStringList names;
    {
        QSqlQuery q(database());
        q.setForwardOnly(true);
        const QString sql = dialect() == Dialect::Sqlite
                                ? "SELECT name FROM sqlite_master WHERE type = 'table'"
                                : "SELECT table_name FROM information_schema.tables WHERE "
                                  "table_schema = current_schema()";
        if (!q.exec(sql)) fail(q.lastError());
        while (q.next()) names << q.value(0).toString();
        if (q.lastError().isValid()) fail(q.lastError());
    }
    for (const TableDef* table : Schema::tables()) {
        if (!names.contains(table->name, Qt::CaseInsensitive)) {
            throw StoreError(notOursText(where()));
        }
        QSqlQuery q(database());
        q.setForwardOnly(true);
        if (!q.exec(QString("SELECT * FROM %1 WHERE 1 = 0")
                        .arg(Schema::quoteIdentifier(table->name)))) {
            fail(q.lastError());
        }
        const QSqlRecord record = q.record();
        bool same = record.count() == table->columns.size();
        for (int i = 0; same && i < record.count(); ++i) {
            same = record.fieldName(i).compare(table->columns[i].name, Qt::CaseInsensitive) == 0;
        }
        if (!same) {
            throw StoreError(notOursText(where()) +
                             QString(": as colunas da tabela %1 não conferem").arg(table->name));
        }
    }
}

void Connection::close() {
    stampQuery_.reset();
    cached_.clear();
    writeDepth_ = 0;
    for (const QString& name : {name_, listenName_}) {
        if (!QSqlDatabase::contains(name)) continue;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    open_ = false;
}

QString Connection::lostText() const {
    return QString(
               "A conexão com o servidor do banco de mensagens (%1) foi perdida; o Korvana "
               "volta a se conectar assim que o servidor responder")
        .arg(where());
}

bool Connection::connectionBroken() const {
    const QSqlDatabase db = database();
    if (!db.isOpen()) return true;
    PGconn* conn = nativeHandle(db);
    return !conn || PQstatus(conn) != CONNECTION_OK;
}

void Connection::markLost() {
    // Closed at the next use (ensureLive), not here: a caller may still hold a query.
    lost_ = true;
}

void Connection::ensureLive() {
    if (!open_) throw StoreError("O banco de mensagens não está aberto");
    // A server that went away and came back since the last use is found by the listener
    // (the end of its session is waiting there), without a round trip: connected again at
    // once, the statement that follows does not fail.
    if (!lost_ && dialect() == Dialect::Postgres && writeDepth_ == 0) drainNotices();
    if (!lost_) return;
    // Everything prepared on the old session is gone with it.
    close();
    lastAttempt_.start();
    try {
        openServer();
    } catch (const StoreError& e) {
        // Still a store to come back to: the next use tries again.
        open_ = true;
        lost_ = true;
        lossReported_ = true;
        slowAttempt_ = lastAttempt_.elapsed() >= kSlowAttemptMs;
        // Why it could not connect (a server down, or one that now refuses the password).
        const qsizetype detail = e.text().indexOf(" (detalhe técnico:");
        throw StoreError(lostText() + (detail >= 0 ? e.text().mid(detail) : QString()));
    }
    slowAttempt_ = false;
    // Notices sent meanwhile were lost: every view reads again once.
    record(Change{});
}

void Connection::fail(const QSqlError& error) const {
    if (dialect() == Dialect::Postgres) {
        const QString state = error.nativeErrorCode();
        // Class 08 and the shutdown codes: the session is gone, and so may be a query that
        // fails with no error at all after a restart.
        if (state.startsWith("08") || state.startsWith("57P") || connectionBroken()) {
            auto* self = const_cast<Connection*>(this);
            self->markLost();
            self->lossReported_ = true;
            throw StoreError(lostText());
        }
        throw StoreError(serverErrorText(error, where()));
    }
    throw StoreError(errorText(error, filePath()));
}

QSqlQuery Connection::prepare(const QString& sql) {
    if (!open_) throw StoreError("O banco de mensagens não está aberto");
    ensureLive();
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) fail(q.lastError());
    return q;
}

QSqlQuery& Connection::prepareCached(const QString& sql) {
    ensureLive();
    auto it = cached_.find(sql);
    if (it == cached_.end()) {
        // Kept for the statements that run again; one-off ones (checks, copies) do not pile up.
        if (cached_.size() >= 64) cached_.clear();
        it = cached_.insert(sql, prepare(sql));
    }
    return *it;
}

void Connection::exec(QSqlQuery& query) {
    if (!open_) throw StoreError("O banco de mensagens não está aberto");
    if (!query.exec()) fail(query.lastError());
}

void Connection::write(const std::function<void()>& fn) {
    if (!open_) throw StoreError("O banco de mensagens não está aberto");
    if (writeDepth_ == 0) ensureLive();
    if (writeDepth_ > 0) {
        // Already inside a write: part of the same transaction.
        fn();
        return;
    }
    // IMMEDIATE takes the write lock up front, so a busy store is waited for instead of
    // failing at the first write of a read transaction.
    const bool server = dialect() == Dialect::Postgres;
    if (server) {
        // The driver prepares statements on the server, and BEGIN cannot be prepared there.
        QSqlDatabase db = database();
        if (!db.transaction()) fail(db.lastError());
    } else {
        QSqlQuery begin = prepare("BEGIN IMMEDIATE");
        exec(begin);
    }
    ++writeDepth_;
    try {
        fn();
        if (server) {
            QSqlDatabase db = database();
            if (!db.commit()) fail(db.lastError());
        } else {
            QSqlQuery commit = prepare("COMMIT");
            exec(commit);
        }
    } catch (...) {
        writeDepth_ = 0;
        ++ownWrites_;
        record(Change{});
        if (open_ && !lost_) {
            // The first error is the one reported; a failed ROLLBACK means a failed COMMIT
            // already ended the transaction.
            if (server) {
                database().rollback();
            } else {
                QSqlQuery rollback(database());
                const bool rolledBack = rollback.exec("ROLLBACK");
                Q_UNUSED(rolledBack);
            }
        }
        throw;
    }
    writeDepth_ = 0;
    ++ownWrites_;
    // The notices of this write come back to the listener too, but not necessarily before
    // the next read of this copy.
    record(Change{});
}

namespace {

void bindAll(QSqlQuery& q, const QVector<QVariant>& values) {
    for (int i = 0; i < values.size(); ++i) q.bindValue(i, values[i]);
}

}  // namespace

QVector<StoreRow> Connection::query(const QString& sql, const QVector<QVariant>& values) {
    QSqlQuery& q = prepareCached(sql);
    bindAll(q, values);
    exec(q);
    QVector<StoreRow> rows;
    const int n = q.record().count();
    while (q.next()) {
        StoreRow row(n);
        for (int i = 0; i < n; ++i) row[i] = q.value(i);
        rows.append(std::move(row));
    }
    const QSqlError error = q.lastError();
    // No read statement may stay open: it would hold a snapshot of the store.
    q.finish();
    if (error.isValid()) fail(error);
    return rows;
}

qint64 Connection::execute(const QString& sql, const QVector<QVariant>& values) {
    if (values.isEmpty()) {
        // Not prepared: a server prepares no DDL.
        ensureLive();
        QSqlQuery q(database());
        if (!q.exec(sql)) fail(q.lastError());
        return q.numRowsAffected();
    }
    QSqlQuery q = prepare(sql);
    bindAll(q, values);
    exec(q);
    const qint64 changed = q.numRowsAffected();
    q.finish();
    return changed;
}

void Connection::continueKeys(const TableDef& t) {
    if (dialect() != Dialect::Postgres) return;
    const QString table = Schema::quoteIdentifier(t.name);
    const QString key = Schema::quoteIdentifier(t.columns[t.keyColumn()].name);
    query(QString("SELECT setval(pg_get_serial_sequence('%1', '%2'), "
                  "coalesce((SELECT max(%3) FROM %1), 0) + 1, false)")
              .arg(table, t.columns[t.keyColumn()].name, key));
}

quint64 Connection::changeMark() {
    if (dialect() == Dialect::Sqlite) return changeStamp();
    if (!open_) throw StoreError("O banco de mensagens não está aberto");
    if (lost_) ensureLive();
    drainNotices();
    return mark_;
}

bool Connection::changedSince(quint64& mark, const TableDef& table,
                              const QVector<FilterCondition>& conditions) {
    if (dialect() == Dialect::Sqlite) return changeStamp() != mark;
    if (!open_) throw StoreError("O banco de mensagens não está aberto");
    if (!lost_) drainNotices();
    if (lost_) {
        // The first use that finds the server away tells it; the ticks after it stay quiet
        // and try again, until the server answers.
        const bool reported = lossReported_;
        // A server that does not even refuse (a machine switched off) makes each attempt wait
        // for the connect timeout: the timer then tries only now and then, so that the window
        // is not held up every second. A user's own action always tries at once.
        if (reported && slowAttempt_ && !lastAttempt_.hasExpired(kSlowRetryMs)) return false;
        try {
            ensureLive();
        } catch (const StoreError&) {
            if (reported) return false;
            throw;
        }
    }
    if (mark >= mark_) return false;
    if (changes_.isEmpty() || changes_.first().mark > mark + 1) return true;  // older than kept
    for (auto it = changes_.crbegin(); it != changes_.crend() && it->mark > mark; ++it) {
        if (concerns(*it, table, conditions)) return true;
    }
    // None of them concerns the caller: it need not look at them again.
    mark = mark_;
    return false;
}

bool Connection::concerns(const Change& change, const TableDef& table,
                          const QVector<FilterCondition>& conditions) const {
    if (change.table && change.table != &table) return false;
    if (change.unknown) return true;
    // A row that neither had nor has the filtered value of a carried column is not the
    // view's; conditions on other columns cannot rule it out.
    for (const FilterCondition& c : conditions) {
        const auto values = change.values.constFind(c.column);
        // Compared as the statement compares it: the value as bound, not as typed.
        if (values != change.values.constEnd() &&
            !values->contains(Filter::boundValue(c, table).toString()))
            return false;
    }
    return true;
}

void Connection::record(Change change) {
    change.mark = ++mark_;
    changes_.append(std::move(change));
    if (changes_.size() > kChangesKept) changes_.remove(0, changes_.size() - kChangesKept);
}

void Connection::drainNotices() {
    PGconn* conn = nativeHandle(QSqlDatabase::database(listenName_, false));
    // Reads what the server already sent, without waiting and without sending anything. A
    // server that shut down sent an error and then closed the session: reading goes on while
    // the socket has more, so that its end is seen too.
    bool alive = conn != nullptr;
    for (int reads = 0; alive && reads < 8; ++reads) {
        alive = PQconsumeInput(conn) && PQstatus(conn) == CONNECTION_OK;
        pollfd more{PQsocket(conn), POLLIN, 0};
        if (!alive || poll(&more, 1, 0) <= 0) break;
    }
    if (!alive) {
        markLost();
        return;
    }
    while (PGnotify* notice = PQnotifies(conn)) {
        Change change;
        const QJsonObject payload = QJsonDocument::fromJson(QByteArray(notice->extra)).object();
        change.table = Schema::find(payload.value("t").toString());
        if (change.table) {
            change.unknown = false;
            for (auto it = payload.begin(); it != payload.end(); ++it) {
                const int column = change.table->indexOf(it.key());
                if (column < 0) continue;
                QStringList values;
                for (const QJsonValue& v : it.value().toArray()) {
                    if (v.isString()) values << v.toString();
                    if (v.isDouble()) values << QString::number(v.toInteger());
                }
                change.values.insert(column, values);
            }
        }
        PQfreemem(notice);
        record(std::move(change));
    }
}

bool Connection::waitForNotice(int ms, int count) {
    if (dialect() == Dialect::Sqlite) return true;
    const QDeadlineTimer deadline(ms);
    const quint64 before = mark_;
    while (true) {
        if (lost_) return false;
        drainNotices();
        if (mark_ >= before + quint64(qMax(1, count))) return true;
        PGconn* conn = nativeHandle(QSqlDatabase::database(listenName_, false));
        if (!conn) return false;
        const qint64 left = deadline.remainingTime();
        if (left == 0) return false;
        pollfd fd{PQsocket(conn), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left < 0 ? 1000 : left));
    }
}

quint64 Connection::changeStamp() {
    if (!open_) throw StoreError("O banco de mensagens não está aberto");
    if (!stampQuery_) return ++ownWrites_;  // no cheap change counter: always re-read
    exec(*stampQuery_);
    if (!stampQuery_->next()) fail(stampQuery_->lastError());
    const quint64 version = stampQuery_->value(0).toULongLong();
    stampQuery_->finish();
    // data_version moves only for other connections' commits; own writes are counted here.
    return (version << 32) ^ (ownWrites_ & 0xffffffffu);
}

}  // namespace korvana
