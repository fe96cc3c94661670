#include "TempStore.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <stdexcept>

#include "store/Schema.h"
#include "store/StoreError.h"

using korvana::Connection;
using korvana::Schema::quoteIdentifier;

TempStore::TempStore() {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder for the test store");
    path_ = dir_.filePath("BD/LindqorBD.db");
    korvana::Schema::createSqliteStore(path_);
}

TempStore::~TempStore() { other_.reset(); }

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
        QSqlQuery q =
            c.prepare("INSERT INTO \"TbCad\" (\"Nome\", \"login\", \"senha\") VALUES (?, ?, ?)");
        q.addBindValue(nome);
        q.addBindValue(login);
        q.addBindValue(senha);
        c.exec(q);
        key = q.lastInsertId().toLongLong();
    });
    return key;
}

qint64 TempStore::addMessage(const QString& from, const QString& to, const QString& subject,
                             const QString& body, const QString& lida) {
    qint64 key = 0;
    Connection& c = other();
    c.write([&] {
        QSqlQuery q = c.prepare(
            "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", \"LIDA\") "
            "VALUES (?, ?, ?, ?, ?)");
        for (const QString& v : {from, to, subject, body, lida}) q.addBindValue(v);
        c.exec(q);
        key = q.lastInsertId().toLongLong();
    });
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
    c.write([&] {
        QSqlQuery q = c.prepare(sql);
        c.exec(q);
    });
}
