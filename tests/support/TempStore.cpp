#include "TempStore.h"

#include <unistd.h>

#include <QAtomicInteger>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <stdexcept>

#include "store/ConnectionName.h"
#include "store/Schema.h"
#include "store/StoreError.h"

using korvana::Connection;
using korvana::Schema::quoteIdentifier;

namespace {

// Runs sql as the test server's superuser (outside any transaction).
void administer(const QString& sql) {
    const QString name = korvana::newConnectionName();
    {
        QSqlDatabase db = Connection::connectServer(TempStore::serverUri(), name);
        QSqlQuery q(db);
        const bool ok = q.exec(sql);
        const QString error = q.lastError().text();
        q.finish();
        db.close();
        if (!ok) throw std::runtime_error(("test server: " + sql + ": " + error).toStdString());
    }
    QSqlDatabase::removeDatabase(name);
}

// The superuser's URI with another database.
QString withDatabase(const QString& uri, const QString& database) {
    const qsizetype query = uri.indexOf('?');
    QString head = query < 0 ? uri : uri.left(query);
    const QString tail = query < 0 ? QString() : uri.mid(query);
    const qsizetype slash = head.indexOf('/', head.indexOf("://") + 3);
    if (slash >= 0) head.truncate(slash);
    return head + '/' + database + tail;
}

}  // namespace

TempStore::TempStore() {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder for the test store");
    if (serverUri().isEmpty()) {
        path_ = dir_.filePath("BD/LindqorBD.db");
        korvana::Schema::createSqliteStore(path_);
        return;
    }
    path_ = createDatabase();
    database_ = databases_.last();
    korvana::Schema::createServerStore(path_);
}

TempStore::~TempStore() {
    other_.reset();
    for (const QString& database : databases_) {
        try {
            administer(QString("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
        } catch (const std::exception& e) {
            qWarning("%s", e.what());
        }
    }
}

QString TempStore::serverUri() { return qEnvironmentVariable("KORVANA_TEST_STORE"); }

QString TempStore::createDatabase() {
    static QAtomicInteger<int> counter;
    const QString database = QString("korvana_%1_%2").arg(getpid()).arg(++counter);
    administer(QString("CREATE DATABASE %1").arg(database));
    databases_ << database;
    return withDatabase(serverUri(), database);
}

void TempStore::written(int rows) {
    if (!isServer() || !watched_) return;
    Connection* watched = watched_();
    // One notice per row changed. A connection that lost its server reads everything again
    // when it is back: nothing to wait for then.
    if (watched && watched->isOpen()) watched->waitForNotice(5000, rows);
}

void TempStore::awaitNotice(Connection& connection) {
    if (connection.dialect() == korvana::Dialect::Postgres && !connection.waitForNotice(5000)) {
        throw std::runtime_error("no change notice arrived from the test server within 5 s");
    }
}

Connection& TempStore::other() {
    if (!other_) {
        other_ = std::make_unique<Connection>();
        other_->setConnectionString(path_);
    }
    if (!other_->isOpen()) other_->open();
    return *other_;
}

qint64 TempStore::addAccount(const QString& login, const QString& senha, const QString& nome) {
    qint64 key = 0;
    Connection& c = other();
    c.write([&] {
        QSqlQuery q = c.prepare(
            "INSERT INTO \"TbCad\" (\"Nome\", \"login\", \"senha\") VALUES (?, ?, ?) "
            "RETURNING \"Cod\"");
        q.addBindValue(nome);
        q.addBindValue(login);
        q.addBindValue(senha);
        c.exec(q);
        key = q.next() ? q.value(0).toLongLong() : 0;
    });
    written(1);
    return key;
}

qint64 TempStore::addMessage(const QString& from, const QString& to, const QString& subject,
                             const QString& body, const QString& lida) {
    qint64 key = 0;
    Connection& c = other();
    c.write([&] {
        QSqlQuery q = c.prepare(
            "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", \"LIDA\") "
            "VALUES (?, ?, ?, ?, ?) RETURNING \"ID\"");
        for (const QString& v : {from, to, subject, body, lida}) q.addBindValue(v);
        c.exec(q);
        key = q.next() ? q.value(0).toLongLong() : 0;
    });
    written(1);
    return key;
}

QVector<QVariantMap> TempStore::rows(const QString& table, const QString& where) {
    const korvana::TableDef* def = korvana::Schema::find(table);
    if (!def) throw korvana::StoreError("unknown table " + table);
    QString sql = "SELECT * FROM " + quoteIdentifier(def->name);
    if (!where.isEmpty()) sql += " WHERE " + where;
    sql += " ORDER BY " + quoteIdentifier(def->columns[def->keyColumn()].name);
    Connection& c = other();
    QSqlQuery q = c.prepare(sql);
    c.exec(q);
    QVector<QVariantMap> out;
    while (q.next()) {
        QVariantMap row;
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i) row.insert(r.fieldName(i), r.value(i));
        out << row;
    }
    return out;
}

int TempStore::count(const QString& table, const QString& where) {
    QString sql = "SELECT count(*) FROM " + quoteIdentifier(table);
    if (!where.isEmpty()) sql += " WHERE " + where;
    Connection& c = other();
    QSqlQuery q = c.prepare(sql);
    c.exec(q);
    return q.next() ? q.value(0).toInt() : -1;
}

void TempStore::execute(const QString& sql) {
    Connection& c = other();
    int changed = 0;
    c.write([&] {
        // Not prepared: a server prepares no DDL.
        QSqlQuery q(c.database());
        if (!q.exec(sql)) c.fail(q.lastError());
        changed = q.numRowsAffected();
    });
    // Only a change of rows is told to the other copies.
    if (changed > 0) written(changed);
}
