#include "store/Connection.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <cerrno>

#include "store/ConnectionName.h"
#include "store/StoreError.h"
#include "store/StoreText.h"

namespace korvana {

namespace {

bool isServerUri(const QString& setting) {
    return setting.startsWith("postgresql://", Qt::CaseInsensitive) ||
           setting.startsWith("postgres://", Qt::CaseInsensitive);
}

// A server URI as it may be shown: without its password.
QString shownUri(const QString& setting) { return QUrl(setting).toString(QUrl::RemovePassword); }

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

// The group that may write a store: the group of the file, or of the folder that hides it.
QString groupName(gid_t gid) {
    const struct group* entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString();
}

QString userName() {
    const struct passwd* entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("NOME");
}

QString deniedText(const QString& path, const QString& group) {
    return QString(
               "O banco de mensagens (%1) não pode ser aberto para gravação por este usuário: "
               "peça ao administrador para incluí-lo no grupo %2 (sudo adduser %3 %2) e entre "
               "de novo no sistema")
        .arg(path, group, userName());
}

}  // namespace

Connection::Connection(QObject* parent) : QObject(parent), name_(newConnectionName()) {}

Connection::~Connection() { close(); }

void Connection::setConnectionString(const QString& setting) {
    if (setting == setting_) return;
    close();
    setting_ = setting;
}

void Connection::setBusyTimeout(int ms) {
    busyTimeoutMs_ = qMax(0, ms);
    if (!open_) return;
    QSqlQuery q = prepare(QString("PRAGMA busy_timeout = %1").arg(busyTimeoutMs_));
    exec(q);
    q.finish();
}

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

QString Connection::writeAccessProblem() const {
    if (dialect() != Dialect::Sqlite) return {};
    const QString path = filePath();
    const QByteArray file = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct stat status {};
    if (::stat(file.constData(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) return {};
        // The journal files are made beside the store: its folder must be writable too. A file
        // of root's group is not one shared through a group: SQLite's own reason is told then.
        if (status.st_gid == 0 || (::access(file.constData(), R_OK | W_OK) == 0 &&
                                   ::access(folder.constData(), W_OK | X_OK) == 0))
            return {};
        return deniedText(path, groupName(status.st_gid));
    }
    // A missing file is said elsewhere; a folder that does not let this user look inside
    // hides whether it is there, and its group is the one to join.
    if (errno != EACCES) return {};
    QByteArray hidden = folder;
    while (::stat(hidden.constData(), &status) != 0 && hidden.contains('/')) {
        hidden.truncate(hidden.lastIndexOf('/'));
        if (hidden.isEmpty()) hidden = "/";
    }
    if (status.st_gid == 0) return {};
    return deniedText(path, groupName(status.st_gid));
}

void Connection::openSqlite() {
    const QString path = filePath();
    // A store that can still be read is inspected all the same; check reports the problem.
    if (const QString problem = writeAccessProblem();
        !problem.isEmpty() && (!inspect_ || ::access(QFile::encodeName(path).constData(), R_OK)))
        throw StoreError(problem);
    const QFileInfo info(path);
    if (!info.exists()) {
        throw StoreError(QString("O banco de mensagens (%1) não foi encontrado; ele é criado com "
                                 "o comando korvana-store init")
                             .arg(path));
    }
    if (!info.isFile()) {
        throw StoreError(QString("O caminho %1 não é um arquivo de banco de mensagens").arg(path));
    }
    // Opened, it would fail at the first write: a sign-in, a message, a message marked read.
    if (!inspect_ && Schema::readOnlyFile(path)) throw StoreError(readOnlyText(path));

    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name_);
        // mode=rw: a missing file is an error, never a new empty store.
        db.setConnectOptions(
            QString("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs_));
        db.setDatabaseName("file:" + QString::fromLatin1(QUrl::toPercentEncoding(path, "/")) +
                           "?mode=rw");
        if (!db.open()) {
            const QSqlError error = db.lastError();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name_);
            fail(error);
        }
    }
    open_ = true;
    try {
        verifyTables();
        if (!inspect_) putInShape();
        stampQuery_ = std::make_unique<QSqlQuery>(prepare("PRAGMA data_version"));
    } catch (...) {
        close();
        throw;
    }
}

void Connection::verifyTables() {
    // The first read of the file: one that is not a database, or cannot be read, fails here
    // with its own result code.
    QStringList names;
    {
        QSqlQuery q(database());
        q.setForwardOnly(true);
        if (!q.exec("SELECT name FROM sqlite_master WHERE type = 'table'")) fail(q.lastError());
        while (q.next()) names << q.value(0).toString();
        if (q.lastError().isValid()) fail(q.lastError());
    }
    for (const TableDef* table : Schema::tables()) {
        if (!names.contains(table->name, Qt::CaseInsensitive)) {
            throw StoreError(notOursText(filePath()));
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
            throw StoreError(notOursText(filePath()) +
                             QString(": as colunas da tabela %1 não conferem").arg(table->name));
        }
    }
}

void Connection::putInShape() {
    const QString path = filePath();
    const QString mode = Schema::journalModeOf(*this);
    if (mode != "wal") {
        // In a rollback journal every write locks out every reader: with many copies the lists
        // and posts stall for seconds. One statement puts it back, once no copy holds it.
        QString now;
        try {
            QSqlQuery q = prepare("PRAGMA journal_mode=WAL");
            exec(q);
            if (q.next()) now = q.value(0).toString().toLower();
            q.finish();
        } catch (const StoreError&) {
        }
        if (now != "wal") {
            throw StoreError(
                QString("O banco de mensagens (%1) não está no modo WAL e não pôde ser posto "
                        "nele; feche as outras cópias do Korvana e tente de novo. O comando "
                        "korvana-store check informa: %2")
                    .arg(path, Schema::journalProblem(mode)));
        }
    }
    if (!Schema::hasUniqueLogin(*this)) {
        const QStringList repeated = Schema::repeatedLogins(*this);
        if (!repeated.isEmpty()) {
            throw StoreError(QString("O banco de mensagens (%1) não pode ser usado: a mesma conta "
                                     "está cadastrada mais de uma vez. O comando korvana-store "
                                     "check informa: %2")
                                 .arg(path, Schema::uniqueLoginProblem(repeated)));
        }
        // Without it two copies registering one login at once could both succeed.
        write([&] {
            QSqlQuery q = prepare(
                "CREATE UNIQUE INDEX IF NOT EXISTS \"UqTbCadLogin\" ON \"TbCad\" (\"login\")");
            exec(q);
        });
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

void Connection::fail(const QSqlError& error) const {
    throw StoreError(errorText(error, filePath()));
}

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
