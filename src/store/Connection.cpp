#include "store/Connection.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>

#include "store/StoreError.h"

namespace korvana {

namespace {

QString nextConnectionName() {
    static QAtomicInteger<quint64> counter;
    return QString("korvana-store-%1").arg(++counter);
}

bool isServerUri(const QString& setting) {
    return setting.startsWith("postgresql://", Qt::CaseInsensitive) ||
           setting.startsWith("postgres://", Qt::CaseInsensitive);
}

// A server URI as it may be shown: without its password.
QString shownUri(const QString& setting) { return QUrl(setting).toString(QUrl::RemovePassword); }

}  // namespace

Connection::Connection(QObject* parent) : QObject(parent), name_(nextConnectionName()) {}

Connection::~Connection() { close(); }

void Connection::setConnectionString(const QString& setting) {
    if (setting == setting_) return;
    close();
    setting_ = setting;
}

QString Connection::connectionString() const { return setting_; }

Dialect Connection::dialect() const {
    return isServerUri(setting_) ? Dialect::Postgres : Dialect::Sqlite;
}

QString Connection::filePath() const {
    const QString path = setting_.trimmed().isEmpty() ? Schema::defaultStorePath() : setting_;
    return QFileInfo(path).absoluteFilePath();
}

bool Connection::isOpen() const { return open_; }

QSqlDatabase Connection::database() const { return QSqlDatabase::database(name_, false); }

void Connection::open() {
    if (open_) return;
    if (dialect() == Dialect::Postgres) {
        throw StoreError(
            QString("O acesso a um servidor PostgreSQL ainda não é suportado (%1); use o "
                    "caminho de um arquivo de banco de mensagens")
                .arg(shownUri(setting_)));
    }
    openSqlite();
}

void Connection::openSqlite() {
    const QString path = filePath();
    const QFileInfo info(path);
    if (!info.exists()) {
        throw StoreError(QString("O banco de mensagens não foi encontrado: %1").arg(path));
    }
    if (!info.isFile()) {
        throw StoreError(QString("O caminho %1 não é um arquivo de banco de mensagens").arg(path));
    }

    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name_);
        // mode=rw: a missing file is an error, never a new empty store.
        db.setConnectOptions("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000");
        db.setDatabaseName("file:" + QString::fromLatin1(QUrl::toPercentEncoding(path, "/")) +
                           "?mode=rw");
        if (!db.open()) {
            const QString reason = db.lastError().databaseText();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name_);
            throw StoreError(
                QString("Não foi possível abrir o banco de mensagens %1: %2").arg(path, reason));
        }
    }
    open_ = true;
    try {
        verifyTables();
        stampQuery_ = std::make_unique<QSqlQuery>(prepare("PRAGMA data_version"));
    } catch (...) {
        close();
        throw;
    }
}

void Connection::verifyTables() {
    for (const TableDef* table : Schema::tables()) {
        QSqlQuery q(database());
        q.setForwardOnly(true);
        const QString sql =
            QString("SELECT * FROM %1 WHERE 1 = 0").arg(Schema::quoteIdentifier(table->name));
        const QString notOurs =
            QString("O arquivo %1 não é um banco de mensagens do Korvana").arg(filePath());
        if (!q.exec(sql)) {
            const QString text = q.lastError().databaseText();
            const int code = q.lastError().nativeErrorCode().toInt() & 0xff;
            if (code == 5 || code == 6) fail(q.lastError());
            if (code == 26 || code == 1 || text.contains("not a database") ||
                text.contains("no such table")) {
                throw StoreError(notOurs);
            }
            fail(q.lastError());
        }
        const QSqlRecord record = q.record();
        bool same = record.count() == table->columns.size();
        for (int i = 0; same && i < record.count(); ++i) {
            same = record.fieldName(i).compare(table->columns[i].name, Qt::CaseInsensitive) == 0;
        }
        if (!same) {
            throw StoreError(notOurs +
                             QString(" (as colunas da tabela %1 não conferem)").arg(table->name));
        }
    }
}

void Connection::close() {
    stampQuery_.reset();
    cached_.clear();
    writeDepth_ = 0;
    if (!QSqlDatabase::contains(name_)) {
        open_ = false;
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
    open_ = false;
}

QString Connection::describe(const QSqlError& error) const {
    const QString path = filePath();
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (code == 5 || code == 6 || text.contains("locked") || text.contains("busy")) {
        return QString(
                   "O banco de mensagens %1 está ocupado por outro usuário; tente de novo em "
                   "instantes")
            .arg(path);
    }
    if (code == 19 || text.contains("constraint failed")) {
        if (text.contains("UNIQUE") && text.contains("login")) {
            return "Este login já está cadastrado";
        }
        return QString("O registro não pôde ser gravado: %1").arg(text);
    }
    switch (code) {
        case 8:
            return QString("O banco de mensagens %1 está somente para leitura").arg(path);
        case 10:
            return QString("Erro de leitura ou gravação no banco de mensagens %1: %2")
                .arg(path, text);
        case 11:
            return QString("O banco de mensagens %1 está danificado").arg(path);
        case 13:
            return QString("Não há espaço em disco para gravar no banco de mensagens %1").arg(path);
        case 14:
            return QString("Não foi possível abrir o banco de mensagens %1").arg(path);
        case 26:
            return QString("O arquivo %1 não é um banco de mensagens do Korvana").arg(path);
        default:
            return QString("Erro no banco de mensagens: %1").arg(text);
    }
}

void Connection::fail(const QSqlError& error) const { throw StoreError(describe(error)); }

QSqlQuery Connection::prepare(const QString& sql) {
    if (!open_) throw StoreError("O banco de mensagens não está aberto");
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) fail(q.lastError());
    return q;
}

QSqlQuery& Connection::prepareCached(const QString& sql) {
    auto it = cached_.find(sql);
    if (it == cached_.end()) it = cached_.insert(sql, prepare(sql));
    return *it;
}

void Connection::exec(QSqlQuery& query) {
    if (!open_) throw StoreError("O banco de mensagens não está aberto");
    if (!query.exec()) fail(query.lastError());
}

void Connection::write(const std::function<void()>& fn) {
    if (!open_) throw StoreError("O banco de mensagens não está aberto");
    if (writeDepth_ > 0) {
        // Already inside a write: part of the same transaction.
        fn();
        return;
    }
    // IMMEDIATE takes the write lock up front, so a busy store is waited for instead of
    // failing at the first write of a read transaction.
    {
        QSqlQuery begin = prepare("BEGIN IMMEDIATE");
        exec(begin);
    }
    ++writeDepth_;
    try {
        fn();
        QSqlQuery commit = prepare("COMMIT");
        exec(commit);
    } catch (...) {
        writeDepth_ = 0;
        ++ownWrites_;
        if (open_) {
            QSqlQuery rollback(database());
            // The first error is the one reported; a failed ROLLBACK means a failed COMMIT
            // already ended the transaction.
            const bool rolledBack = rollback.exec("ROLLBACK");
            Q_UNUSED(rolledBack);
        }
        throw;
    }
    writeDepth_ = 0;
    ++ownWrites_;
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
