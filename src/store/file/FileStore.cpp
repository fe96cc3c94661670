#include "store/file/FileStore.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "store/Migrations.h"
#include "store/PasswordHash.h"
#include "store/StoreError.h"
#include "store/StoreText.h"
#include "store/file/ConnectionName.h"
#include "store/file/FileChecks.h"

// The scripts are linked from a static library: their resource is registered by name, outside
// any namespace.
static void initFileMigrations() { Q_INIT_RESOURCE(file_migrations); }

namespace korvana {

using namespace file;

namespace {

using Schema::quoteIdentifier;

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
    kSqliteSchema = 17,
    kSqliteConstraint = 19,
    kSqliteNotADatabase = 26,
    kSqliteConstraintUnique = 19 | (8 << 8),
};

bool isSchemaError(const QSqlError& error) {
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    return numeric && (code & 0xff) == kSqliteSchema;
}

QString readOnlyText(const QString& path) {
    return QString(
               "Não é permitido gravar no banco de mensagens (%1): é preciso permissão de "
               "gravação no arquivo e na pasta dele")
        .arg(path);
}

QString noSpaceText(const QString& path) {
    return QString("Não há espaço para gravar no banco de mensagens (%1): libere espaço em disco")
        .arg(path);
}

// The file system that holds the store has (next to) nothing left for an unprivileged writer.
bool noSpaceLeft(const QString& path) {
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &fs) != 0)
        return false;
    return static_cast<quint64>(fs.f_bavail) * fs.f_frsize < 64 * 1024;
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

QString damagedText(const QString& path) {
    return QString(
               "O banco de mensagens (%1) está danificado: avise o administrador, que o examina "
               "com o comando korvana-store check")
        .arg(path);
}

bool isDamage(const QSqlError& error) {
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    return numeric && (code & 0xff) == kSqliteCorrupt;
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
            // A full disk shows at open as a failed write of the journal's shared memory.
            if (noSpaceLeft(path)) return noSpaceText(path);
            return QString(
                       "O disco falhou ao ler ou gravar o banco de mensagens (%1); tente de novo "
                       "e, se continuar, confira o disco")
                .arg(path);
        case kSqliteCorrupt:
            return damagedText(path);
        case kSqliteFull:
            return noSpaceText(path);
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

// What a failure reported by the driver is, by SQLite's result code (as errorText).
StoreError::Kind errorKind(const QSqlError& error) {
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    return numeric ? FileStore::kindOf(code) : StoreError::Kind::Failed;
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

bool memberOf(gid_t gid) {
    if (::getegid() == gid) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgroups(count, groups.data()) != count) return false;
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// Whether joining the group of what status describes is what this user lacks: it is a shared
// group (not root's), the user is neither the owner nor in it, and the group has the rights
// needed. Otherwise the cause is the mode itself, and SQLite's own reason is told.
bool groupWouldGrant(const struct stat& status, mode_t needed) {
    return status.st_gid != 0 && status.st_uid != ::geteuid() && !memberOf(status.st_gid) &&
           (status.st_mode & needed) == needed;
}

QString deniedText(const QString& path, const QString& group) {
    return QString(
               "O banco de mensagens (%1) não pode ser aberto para gravação por este usuário: "
               "peça ao administrador para incluí-lo no grupo %2 (como root: adduser %3 %2) e "
               "entre de novo no sistema")
        .arg(path, group, userName());
}

QString notFoundText(const QString& path) {
    return QString(
               "O banco de mensagens (%1) não foi encontrado; ele é criado com o comando "
               "korvana-store init")
        .arg(path);
}

}  // namespace

namespace file {

bool readOnlyFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    return ::faccessat(AT_FDCWD, name.constData(), R_OK, AT_EACCESS) == 0 &&
           ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0;
}

QString readOnlyProblem() {
    return "O arquivo pode ser lido, mas não gravado, por este usuário: o Korvana não consegue "
           "gravar nele";
}

QString journalProblem(const QString& mode) {
    return QString("O modo de diário é \"%1\", e não \"wal\"").arg(mode);
}

// The first repeated logins, each in quotes (an empty one shows), and how many more there are.
QString uniqueLoginProblem(const QStringList& repeated) {
    constexpr int kShown = 5;
    QString text = "A coluna login da tabela TbCad não é única";
    if (repeated.isEmpty()) return text;
    QStringList shown;
    for (const QString& login : repeated.mid(0, kShown)) shown << '"' + login + '"';
    QString list = shown.join(", ");
    if (repeated.size() > kShown) list += QString(" e mais %1").arg(repeated.size() - kShown);
    return text + QString(" (logins repetidos: %1)").arg(list);
}

}  // namespace file

namespace {

QString newerText(const QString& path, int version, int known) {
    return QString(
               "O banco de mensagens (%1) é da versão %2, mais nova que a versão %3 que este "
               "programa conhece: atualize o Korvana para usá-lo")
        .arg(path)
        .arg(version)
        .arg(known);
}

QStringList migrationScripts() {
    initFileMigrations();
    return Migrations::scripts("file");
}

// A script's statements, each as SQLite keeps it (no comment line, no final semicolon): a
// trigger's body holds semicolons of its own, so a statement ends where SQLite says it is
// complete.
QStringList statementsOf(const QString& script) {
    QStringList out;
    QString current;
    for (const QString& line : script.split('\n')) {
        if (current.isEmpty() && line.trimmed().startsWith("--")) continue;
        current += line + '\n';
        if (line.trimmed().endsWith(';') && sqlite3_complete(current.toUtf8().constData())) {
            QString sql = current.trimmed();
            sql.chop(1);
            out << sql;
            current.clear();
        }
    }
    if (!current.trimmed().isEmpty()) out << current.trimmed();
    return out;
}

}  // namespace

int FileStore::knownVersion() { return int(migrationScripts().size()); }

QStringList FileStore::migrationStatements(int from) {
    const QStringList scripts = migrationScripts();
    QStringList out;
    for (qsizetype i = from; i < scripts.size(); ++i) out << statementsOf(scripts[i]);
    return out;
}

namespace {

QString changeTriggerName(const TableDef& t, const char* event) {
    return QString("TgMudanca%1%2").arg(t.name, QString::fromLatin1(event));
}

const char* const kEvents[] = {"Insert", "Update", "Delete"};

QString searchTriggerName(const char* event) {
    return QString("TgBusca%1%2").arg(Schema::tbMsg().name, QString::fromLatin1(event));
}

// A value of a row as the record's text holds it: JSON holds no binary value (a tool may
// store one), so such a value is kept as SQLite quotes it (X'..'), which no list's filter is.
QString noticeValue(const QString& value) {
    return QString("CASE typeof(%1) WHEN 'blob' THEN quote(%1) ELSE %1 END").arg(value);
}

QString changeTriggerSql(const TableDef& t, const char* event) {
    const bool before = qstrcmp(event, "Insert") != 0;
    const bool after = qstrcmp(event, "Delete") != 0;
    // The same text a server's notice carries: the row before and after the change.
    QStringList parts{QString("'t', '%1'").arg(t.name)};
    for (const QString& c : Schema::noticeColumns(t)) {
        const QString q = quoteIdentifier(c);
        parts << QString("'%1', json_array(%2, %3)")
                     .arg(c, before ? noticeValue("OLD." + q) : "NULL",
                          after ? noticeValue("NEW." + q) : "NULL");
    }
    const QString record = quoteIdentifier(FileStore::kChangeTable);
    return QString(
               "CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 ON %3 BEGIN "
               "INSERT INTO %4 (\"Aviso\") VALUES (json_object(%5)); "
               "DELETE FROM %4 WHERE \"Seq\" <= (SELECT max(\"Seq\") FROM %4) - %6; "
               "END")
        .arg(quoteIdentifier(changeTriggerName(t, event)), QString::fromLatin1(event).toUpper(),
             quoteIdentifier(t.name), record, parts.join(", "))
        .arg(FileStore::kChangesKept);
}

}  // namespace

QStringList FileStore::changeRecordDdl() {
    QStringList out{QString("CREATE TABLE IF NOT EXISTS %1 (\"Seq\" INTEGER PRIMARY KEY "
                            "AUTOINCREMENT, \"Aviso\" TEXT NOT NULL)")
                        .arg(quoteIdentifier(kChangeTable))};
    for (const TableDef* t : Schema::tables())
        for (const char* event : kEvents) out << changeTriggerSql(*t, event);
    return out;
}

QStringList FileStore::outdatedChangeTriggers() {
    QStringList out;
    for (const TableDef* t : Schema::tables()) {
        for (const char* event : kEvents) {
            const QString name = changeTriggerName(*t, event);
            const QVariant sql =
                scalar("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?", {name});
            // SQLite keeps the statement as given, without its IF NOT EXISTS.
            if (sql.isValid() &&
                sql.toString() != changeTriggerSql(*t, event).replace(" IF NOT EXISTS", ""))
                out << name;
        }
    }
    return out;
}

void FileStore::makeChangeRecord() {
    // One transaction, looked at again under the write lock: another copy may have made it
    // meanwhile, and every statement keeps what is there.
    write([&] {
        if (missingChangeRecord().isEmpty()) return;
        for (const QString& name : outdatedChangeTriggers())
            execute("DROP TRIGGER IF EXISTS " + quoteIdentifier(name));
        for (const QString& sql : changeRecordDdl()) execute(sql);
    });
}

QStringList FileStore::searchIndexDdl() {
    const QString index = quoteIdentifier(kSearchTable);
    const QString content = quoteIdentifier(QString::fromLatin1(kSearchContent));
    const QString msg = quoteIdentifier(Schema::tbMsg().name);
    // Each message's words, and its logins as one word each ("d" and the hex of the login's
    // UTF-8, which no tokenizer splits): a user's search then meets only the user's own
    // messages in the index, instead of every message that holds a common word.
    const QString owners = "'d' || hex(%1.\"Usuario\") || ' d' || hex(%1.\"PARA\")";
    QStringList out{
        QString("CREATE VIEW IF NOT EXISTS %1 AS SELECT \"ID\", \"ASSUNTO\", \"MSG\", %2 AS "
                "\"Donos\" FROM %3")
            .arg(content, QString(owners).arg(msg), msg),
        // Letters, digits and marks make words, as SearchWords splits what is typed; case and
        // accents are folded; two- and three-character prefixes are kept for the word being
        // typed.
        QString("CREATE VIRTUAL TABLE IF NOT EXISTS %1 USING fts5(\"ASSUNTO\", \"MSG\", "
                "\"Donos\", content='%2', content_rowid='ID', tokenize=\"unicode61 "
                "remove_diacritics 2 categories 'L* N* Co M*'\", prefix='2 3')")
            .arg(index, QString::fromLatin1(kSearchContent))};
    const QString add = QString(
                            "INSERT INTO %1 (rowid, \"ASSUNTO\", \"MSG\", \"Donos\") VALUES "
                            "(NEW.\"ID\", NEW.\"ASSUNTO\", NEW.\"MSG\", %2);")
                            .arg(index, QString(owners).arg("NEW"));
    // An index over another table's rows is told what a row held when it leaves.
    const QString remove = QString(
                               "INSERT INTO %1 (%1, rowid, \"ASSUNTO\", \"MSG\", \"Donos\") "
                               "VALUES ('delete', OLD.\"ID\", OLD.\"ASSUNTO\", OLD.\"MSG\", %2);")
                               .arg(index, QString(owners).arg("OLD"));
    const auto trigger = [&](const char* event, const QString& when, const QString& body) {
        return QString("CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 ON %3 BEGIN %4 END")
            .arg(quoteIdentifier(searchTriggerName(event)), when, msg, body);
    };
    out << trigger("Insert", "INSERT", add) << trigger("Delete", "DELETE", remove)
        << trigger("Update", "UPDATE OF \"ID\", \"ASSUNTO\", \"MSG\", \"Usuario\", \"PARA\"",
                   remove + ' ' + add);
    return out;
}

QStringList FileStore::missingSearchIndex() {
    QStringList missing;
    const auto has = [&](const char* type, const QString& name) {
        return scalar("SELECT count(*) FROM sqlite_master WHERE type = ? AND name = ?",
                      {QString::fromLatin1(type), name})
                   .toInt() == 1;
    };
    if (!has("table", QString::fromLatin1(kSearchTable)))
        missing << QString("Falta o índice de busca %1, com que se procuram as mensagens")
                       .arg(QString::fromLatin1(kSearchTable));
    if (!has("view", QString::fromLatin1(kSearchContent)))
        missing << QString("Falta a visão %1, de que se faz o índice de busca")
                       .arg(QString::fromLatin1(kSearchContent));
    for (const char* event : kEvents) {
        const QString name = searchTriggerName(event);
        if (!has("trigger", name))
            missing << QString("Falta o gatilho %1 da tabela %2, que mantém o índice de busca")
                           .arg(name, Schema::tbMsg().name);
    }
    return missing;
}

SearchCondition FileStore::searchCondition(const TableDef& table, const QStringList& words) const {
    if (&table != &Schema::tbMsg())
        throw StoreError(QString("A tabela %1 não tem busca").arg(table.name),
                         StoreError::Kind::Invalid);
    if (open_ && !searchable_)
        throw StoreError(QString("O banco de mensagens (%1) não tem o índice de busca: abra-o "
                                 "com o Korvana, que o cria")
                             .arg(filePath()),
                         StoreError::Kind::NeedsUpgrade);
    if (words.isEmpty()) return {};
    // Each word one FTS5 string (a quote inside doubled), so nothing typed is query syntax;
    // strings side by side must all occur, and the last one may go on. They are looked for in
    // the subject and text, and, once someone signed in, only among that login's messages:
    // every list a user searches is of the user's own.
    QStringList terms;
    for (const QString& word : words) terms << '"' + QString(word).replace('"', "\"\"") + '"';
    terms.last() += '*';
    QString match = "{\"ASSUNTO\" \"MSG\"} : (" + terms.join(' ') + ')';
    if (!signedIn().isEmpty())
        match = "{\"Donos\"} : \"d" + QString::fromLatin1(signedIn().toUtf8().toHex()) + "\" AND " +
                match;
    const QString index = quoteIdentifier(kSearchTable);
    // The unary plus keeps SQLite from taking the key as the way in: it would look up every
    // match in the list's index, where walking the view's own rows and testing each against
    // the matches, gathered once, is several times faster. A view without a filter then reads
    // the whole table.
    return {
        QString("+%1 IN (SELECT rowid FROM %2 WHERE %2 MATCH ?)")
            .arg(quoteIdentifier(Schema::tbMsg().columns[Schema::tbMsg().keyColumn()].name), index),
        {match}};
}

QStringList FileStore::missingChangeRecord() {
    QStringList missing;
    if (scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
               {QString::fromLatin1(kChangeTable)})
            .toInt() != 1)
        missing << QString("Falta a tabela %1, que registra as mudanças para as outras cópias")
                       .arg(QString::fromLatin1(kChangeTable));
    for (const TableDef* t : Schema::tables()) {
        for (const char* event : kEvents) {
            const QString name = changeTriggerName(*t, event);
            if (scalar("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name = ?",
                       {name})
                    .toInt() != 1)
                missing << QString("Falta o gatilho %1 da tabela %2, que avisa as outras cópias")
                               .arg(name, t->name);
        }
    }
    for (const QString& name : outdatedChangeTriggers())
        missing << QString(
                       "O gatilho %1, que avisa as outras cópias, não é o desta versão do "
                       "Korvana, que o refaz ao abrir o banco")
                       .arg(name);
    return missing;
}

FileStore::FileStore(const QString& setting, QObject* parent)
    : SqlStore(setting, parent), name_(newConnectionName()) {}

FileStore::~FileStore() { close(); }

QString FileStore::filePath() const {
    const QString path = setting_.trimmed().isEmpty() ? Schema::defaultStorePath() : setting_;
    return QFileInfo(path).absoluteFilePath();
}

bool FileStore::missing() const {
    const QFileInfo info(filePath());
    return !info.exists() && !info.isSymLink();
}

void FileStore::discard() {
    close();
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(filePath() + suffix);
}

QSqlDatabase FileStore::database() const { return QSqlDatabase::database(name_, false); }

void FileStore::requireOpen() const {
    if (!open_) throw StoreError("O banco de mensagens não está aberto");
}

void FileStore::setBusyTimeout(int ms) {
    busyTimeoutMs_ = qMax(0, ms);
    if (open_) execute(QString("PRAGMA busy_timeout = %1").arg(busyTimeoutMs_));
}

QString FileStore::writeAccessProblem() const {
    const QString path = filePath();
    const QByteArray file = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct stat status {};
    if (::stat(file.constData(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) return {};
        // The journal files are made beside the store: its folder must be writable too.
        if (::access(file.constData(), R_OK | W_OK) != 0) {
            if (!groupWouldGrant(status, S_IRGRP | S_IWGRP)) return {};
            return deniedText(path, groupName(status.st_gid));
        }
        struct stat holder {};
        if (::access(folder.constData(), W_OK | X_OK) != 0 &&
            ::stat(folder.constData(), &holder) == 0 && groupWouldGrant(holder, S_IWGRP | S_IXGRP))
            return deniedText(path, groupName(holder.st_gid));
        return {};
    }
    // A missing file is said elsewhere; a folder that does not let this user look inside
    // hides whether it is there, and its group is the one to join.
    if (errno != EACCES) return {};
    QByteArray hidden = folder;
    while (::stat(hidden.constData(), &status) != 0 && hidden.contains('/')) {
        hidden.truncate(hidden.lastIndexOf('/'));
        if (hidden.isEmpty()) hidden = "/";
    }
    if (!groupWouldGrant(status, S_IXGRP)) return {};
    return deniedText(path, groupName(status.st_gid));
}

void FileStore::open() {
    if (open_) return;
    const QString path = filePath();
    // A store that can still be read is inspected all the same; check reports the problem.
    if (const QString problem = writeAccessProblem();
        !problem.isEmpty() && (!inspect_ || ::access(QFile::encodeName(path).constData(), R_OK)))
        throw StoreError(problem, StoreError::Kind::Refused);
    const QFileInfo info(path);
    if (!info.exists()) throw StoreError(notFoundText(path), StoreError::Kind::Missing);
    if (!info.isFile()) {
        throw StoreError(QString("O caminho %1 não é um arquivo de banco de mensagens").arg(path),
                         StoreError::Kind::NotOurs);
    }
    // Opened, it would fail at the first write: a sign-in, a message, a message marked read.
    if (!inspect_ && readOnlyFile(path))
        throw StoreError(readOnlyText(path), StoreError::Kind::ReadOnly);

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
    damaged_ = false;
    try {
        verifyTables();
        if (!inspect_) {
            // A store of before the version is first put in the first version's shape.
            const bool stamped = version_ > 0;
            if (!stamped) putInShape();
            migrate();
            verifyColumns();
            // What a tool broke in a store of this version is made again.
            if (stamped) putInShape();
        } else if (version_ == knownVersion()) {
            verifyColumns();
        }
        // Read before the record is looked over, so that a change after it is noticed.
        seenSchema_ = scalar("PRAGMA schema_version").toLongLong();
        recorded_ = missingChangeRecord().isEmpty();
        searchable_ = missingSearchIndex().isEmpty();
        seenVersion_ = scalar("PRAGMA data_version").toULongLong();
        seenOwnWrites_ = ownWrites_;
        if (recorded_) {
            lastEntry_ = scalar(QString("SELECT coalesce(max(\"Seq\"), 0) FROM %1")
                                    .arg(quoteIdentifier(kChangeTable)))
                             .toLongLong();
        }
    } catch (...) {
        close();
        throw;
    }
}

void FileStore::verifyTables() {
    // The first read of the file: one that is not a database, or cannot be read, fails here
    // with its own result code.
    QStringList names;
    for (const StoreRow& row : query("SELECT name FROM sqlite_master WHERE type = 'table'"))
        names << row[0].toString();
    // The version decides first: a newer store may hold what this program does not know.
    version_ = scalar("PRAGMA user_version").toInt();
    if (const int known = knownVersion(); version_ > known)
        throw StoreError(newerText(where(), version_, known), StoreError::Kind::TooNew);
    for (const TableDef* table : Schema::tables()) {
        if (!names.contains(table->name, Qt::CaseInsensitive)) {
            throw StoreError(notOursText(where()), StoreError::Kind::NotOurs);
        }
    }
    // A store of before the version has exactly the columns of the first one.
    if (version_ == 0) verifyColumns();
}

void FileStore::verifyColumns() {
    for (const TableDef* table : Schema::tables()) {
        // The columns in the table's order, without reading a row.
        QStringList columns;
        for (const StoreRow& row :
             query(QString("PRAGMA table_info(%1)").arg(quoteIdentifier(table->name))))
            columns << row[1].toString();
        if (!Schema::columnsFit(*table, columns, version_, knownVersion())) {
            throw StoreError(notOursText(where()) +
                                 QString(": as colunas da tabela %1 não conferem").arg(table->name),
                             StoreError::Kind::NotOurs);
        }
    }
}

void FileStore::migrate() {
    const int known = knownVersion();
    if (version_ == known) return;
    // One transaction, looked at again under the write lock: another copy may have migrated
    // the file meanwhile.
    write([&] {
        const int at = scalar("PRAGMA user_version").toInt();
        if (at > known) throw StoreError(newerText(where(), at, known), StoreError::Kind::TooNew);
        if (at == known) return;
        // A store of before the version was put in the first version's shape by the repairs.
        for (const QString& sql : migrationStatements(std::max(at, 1))) execute(sql);
        execute(QString("PRAGMA user_version = %1").arg(known));
    });
    version_ = known;
}

void FileStore::putInShape() {
    const QString path = filePath();
    const QString mode = journalMode();
    if (mode != "wal") {
        // In a rollback journal every write locks out every reader: with many copies the lists
        // and posts stall for seconds. One statement puts it back, once no copy holds it.
        QString now;
        try {
            now = scalar("PRAGMA journal_mode=WAL").toString().toLower();
        } catch (const StoreError&) {
        }
        if (now != "wal") {
            throw StoreError(
                QString("O banco de mensagens (%1) não está no modo WAL e não pôde ser posto "
                        "nele; feche as outras cópias do Korvana e tente de novo. O comando "
                        "korvana-store check informa: %2")
                    .arg(path, journalProblem(mode)),
                StoreError::Kind::Busy);
        }
    }
    if (!hasUniqueLogin()) {
        const QStringList repeated = repeatedLogins();
        if (!repeated.isEmpty()) {
            throw StoreError(QString("O banco de mensagens (%1) não pode ser usado: a mesma conta "
                                     "está cadastrada mais de uma vez. O comando korvana-store "
                                     "check informa: %2")
                                 .arg(path, uniqueLoginProblem(repeated)));
        }
        // Without it two copies registering one login at once could both succeed.
        write([&] {
            execute("CREATE UNIQUE INDEX IF NOT EXISTS \"UqTbCadLogin\" ON \"TbCad\" (\"login\")");
        });
    }
    // A store made before gets the indexes that cover the lists (made once, at the first open).
    QStringList missingIndexes;
    for (const Schema::IndexDef& index : Schema::indexes()) {
        if (scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?",
                   {index.name})
                .toInt() != 1)
            missingIndexes << Schema::createIndexSql(index);
    }
    if (!missingIndexes.isEmpty()) {
        write([&] {
            for (const QString& sql : missingIndexes) execute(sql);
            for (const QString& former : Schema::formerIndexes())
                execute("DROP INDEX IF EXISTS " + quoteIdentifier(former));
        });
    }
    // A store made before the change record gets it: its copies then read only what changed.
    // Triggers of an earlier version (that failed on a binary value) are made anew.
    if (!missingChangeRecord().isEmpty()) makeChangeRecord();
    // And the full-text index, made from the messages already there (once, at the first open).
    if (!missingSearchIndex().isEmpty()) {
        write([&] {
            for (const QString& sql : searchIndexDdl()) execute(sql);
            execute(QString("INSERT INTO %1 (%1) VALUES ('rebuild')")
                        .arg(quoteIdentifier(kSearchTable)));
        });
    }
}

bool FileStore::signIn(const QString& login, const QString& password) {
    const QVector<StoreRow> rows =
        query("SELECT \"Cod\", \"senha\" FROM \"TbCad\" WHERE \"login\" = ?", {login});
    if (rows.isEmpty()) return false;
    switch (PasswordHash::verify(password, rows.first().value(1).toString())) {
        case PasswordHash::Verdict::Rejected:
            return false;
        case PasswordHash::Verdict::VerifiedPlain: {
            // A password still stored in plain form is replaced by its hash.
            const QString hashed = PasswordHash::hash(password);
            write([&] {
                execute("UPDATE \"TbCad\" SET \"senha\" = ? WHERE \"Cod\" = ?",
                        {hashed, rows.first().value(0)});
            });
            break;
        }
        case PasswordHash::Verdict::Verified:
            break;
    }
    signedIn_ = login;
    return true;
}

void FileStore::close() {
    endReadTransaction();
    prepared_.clear();
    // Before the connection closes: SQLite keeps a connection with statements open.
    dropReadStatements();
    writeDepth_ = 0;
    if (QSqlDatabase::contains(name_)) {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    open_ = false;
}

void FileStore::fail(const QSqlError& error) const {
    if (isDamage(error)) damaged_ = true;
    throw StoreError(errorText(error, filePath()), errorKind(error));
}

QSqlQuery& FileStore::prepared(const QString& sql) {
    requireOpen();
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
        // Kept for the statements that run again; one-off ones (checks, copies) do not pile up.
        if (prepared_.size() >= 64) prepared_.clear();
        QSqlQuery q(database());
        q.setForwardOnly(true);
        // Right after another copy changed the file's schema, SQLite reloads it while preparing
        // and the full-text index's table can fail to connect once ("no such table", a schema
        // error); prepared again, the statement is sound.
        bool ready = q.prepare(sql);
        for (int retry = 0; !ready && retry < 3 && isSchemaError(q.lastError()); ++retry)
            ready = q.prepare(sql);
        if (!ready) fail(q.lastError());
        it = prepared_.insert(sql, q);
    }
    return *it;
}

void FileStore::bind(QSqlQuery& q, const QVector<QVariant>& values) const {
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        // Yes/no is kept as 0 or 1.
        q.bindValue(i, v.typeId() == QMetaType::Bool ? QVariant(qint64(v.toBool() ? 1 : 0)) : v);
    }
}

void FileStore::failWith(int code) const {
    const sqlite3* db = handle();
    const QString text =
        db ? QString::fromUtf8(sqlite3_errmsg(const_cast<sqlite3*>(db))) : QString();
    fail(QSqlError(text, text, QSqlError::StatementError, QString::number(code)));
}

sqlite3* FileStore::handle() const {
    const QVariant held = database().driver()->handle();
    if (qstrcmp(held.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(held.constData());
}

void FileStore::dropReadStatements() {
    for (const ReadStatement& read : std::as_const(reads_)) sqlite3_finalize(read.statement);
    reads_.clear();
}

FileStore::ReadStatement& FileStore::readStatement(const QString& sql) {
    requireOpen();
    if (auto kept = reads_.find(sql); kept != reads_.end()) return *kept;
    sqlite3* db = handle();
    if (!db) throw StoreError("O banco de mensagens não está aberto");
    // Kept for the statements that run again; one-off ones (checks, copies) do not pile up.
    if (reads_.size() >= 64) dropReadStatements();
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    int rc = SQLITE_ERROR;
    // Right after another copy changed the file's schema the full-text index's table can fail
    // to connect once while SQLite reloads it; prepared again, the statement is sound.
    for (int attempt = 0; attempt < 4; ++attempt) {
        rc = sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                                &statement, nullptr);
        if (rc == SQLITE_OK || (sqlite3_extended_errcode(db) & 0xff) != kSqliteSchema) break;
    }
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        failWith(sqlite3_extended_errcode(db));
    }
    return *reads_.insert(sql, ReadStatement{statement, 0});
}

namespace {

// A value bound as the driver binds it: no value, a number, text or bytes.
int bindValue(sqlite3_stmt* statement, int at, const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::UnknownType:
            return sqlite3_bind_null(statement, at);
        case QMetaType::Bool:
            // Yes/no is kept as 0 or 1.
            return sqlite3_bind_int64(statement, at, v.toBool() ? 1 : 0);
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            return sqlite3_bind_int64(statement, at, v.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return sqlite3_bind_double(statement, at, v.toDouble());
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            if (bytes.isNull()) return sqlite3_bind_null(statement, at);
            return sqlite3_bind_blob64(statement, at, bytes.constData(),
                                       sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
        }
        default: {
            if (v.typeId() == QMetaType::QString && v.toString().isNull())
                return sqlite3_bind_null(statement, at);
            if (v.typeId() == QMetaType::QDateTime && v.toDateTime().isNull())
                return sqlite3_bind_null(statement, at);
            const QString s = v.typeId() == QMetaType::QDateTime
                                  ? v.toDateTime().toString(Qt::ISODateWithMs)
                                  : v.toString();
            const QByteArray text = s.toUtf8();
            return sqlite3_bind_text64(statement, at, text.constData(), sqlite3_uint64(text.size()),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    }
}

// A value as read: an integer, text, bytes, a real, or no value (a null text, as the driver
// gives it). A text equal to the one before it in the same column shares it: a list's
// recipient and read mark are the same on most rows, and are made once.
struct ColumnReader {
    std::string lastText;
    QString last;
    bool held = false;
    // A column whose first texts all differ (a subject, a date) is not compared any more.
    static constexpr int kMissesBeforeGivingUp = 16;
    int misses = 0;
    bool sharing = true;

    // The value made in place of an empty one (which holds nothing to free). The value itself
    // is taken once, then its type and content: each sqlite3_column_* call takes the
    // connection's mutex, and a read's connection is used by its own thread alone.
    void readInto(QVariant* out, sqlite3_stmt* statement, int i) {
        sqlite3_value* v = sqlite3_column_value(statement, i);
        switch (sqlite3_value_type(v)) {
            case SQLITE_INTEGER:
                new (out) QVariant(qint64(sqlite3_value_int64(v)));
                return;
            case SQLITE_FLOAT:
                new (out) QVariant(sqlite3_value_double(v));
                return;
            case SQLITE_NULL:
                new (out) QVariant(QMetaType::fromType<QString>());
                return;
            case SQLITE_BLOB: {
                const void* data = sqlite3_value_blob(v);
                new (out)
                    QVariant(QByteArray(static_cast<const char*>(data), sqlite3_value_bytes(v)));
                return;
            }
            default:
                new (out) QVariant(text(v));
        }
    }

    QString text(sqlite3_value* v) {
        const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
        const size_t length = size_t(sqlite3_value_bytes(v));
        if (!sharing) return QString::fromUtf8(text, qsizetype(length));
        if (held && lastText.size() == length && std::memcmp(lastText.data(), text, length) == 0) {
            misses = -1;  // it paid once: kept for the whole read
            return last;
        }
        if (misses >= 0 && ++misses == kMissesBeforeGivingUp) sharing = false;
        lastText.assign(text, length);
        last = QString::fromUtf8(text, qsizetype(length));
        held = true;
        return last;
    }
};

}  // namespace

QVector<StoreRow> FileStore::read(const QString& sql, const QVector<QVariant>& values,
                                  const QVector<int>& places, int width) {
    ReadStatement& read = readStatement(sql);
    sqlite3_stmt* statement = read.statement;
    for (int i = 0; i < values.size(); ++i) {
        if (const int rc = bindValue(statement, i + 1, values[i]); rc != SQLITE_OK) {
            sqlite3_reset(statement);
            failWith(rc);
        }
    }
    const int n = sqlite3_column_count(statement);
    const int w = places.isEmpty() ? n : width;
    const int used = places.isEmpty() ? n : std::min(n, int(places.size()));
    std::vector<ColumnReader> columns(size_t(std::max(used, 0)));
    QVector<StoreRow> rows;
    rows.reserve(read.lastRows);
    int rc;
    // Each value is made in place in its row's empty slot; a place named twice (never in the
    // program's reads) takes its values by assignment instead.
    QVector<int> sorted = places;
    std::sort(sorted.begin(), sorted.end());
    const bool distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        StoreRow& row = rows.emplace_back(w);
        QVariant* out = row.data();
        for (int i = 0; i < used; ++i) {
            QVariant* slot = out + (places.isEmpty() ? i : places[i]);
            if (distinct) {
                columns[size_t(i)].readInto(slot, statement, i);
            } else {
                QVariant v;
                columns[size_t(i)].readInto(&v, statement, i);
                *slot = std::move(v);
            }
        }
    }
    // No read statement may stay open: it would hold a snapshot of the store.
    const int code = rc == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(handle());
    sqlite3_reset(statement);
    if (code != SQLITE_OK) failWith(code);
    read.lastRows = rows.size();
    return rows;
}

QVector<StoreRow> FileStore::query(const QString& sql, const QVector<QVariant>& values) {
    return read(sql, values, {}, 0);
}

QVector<StoreRow> FileStore::select(const Selection& selection) {
    const SqlStatement s = SqlStatements::select(selection, searchOf(selection));
    return read(s.sql, s.values, SqlStatements::columnsOf(selection),
                int(selection.table->columns.size()));
}

StoreRow FileStore::insert(const TableDef& table, const QVector<int>& columns,
                           const QVector<QVariant>& values, const QVector<int>& returned) {
    const SqlStatement s = SqlStatements::insert(table, columns, values, returned);
    if (returned.isEmpty()) {
        execute(s.sql, s.values);
        return {};
    }
    const QVector<StoreRow> rows = read(s.sql, s.values, returned, int(table.columns.size()));
    return rows.isEmpty() ? StoreRow() : rows.first();
}

void FileStore::readAsOneMoment(const std::function<void()>& fn) {
    requireOpen();
    // A write, or views read together in a transaction, already see one state.
    if (writeDepth_ > 0 || readTransaction_) {
        fn();
        return;
    }
    execute("BEGIN");
    const auto end = [&](const char* sql) {
        QSqlQuery q(database());
        return q.exec(sql);
    };
    try {
        fn();
    } catch (...) {
        if (open_) end("ROLLBACK");
        throw;
    }
    // Nothing was written: a failed COMMIT loses nothing, and the rollback ends it all the same.
    if (!end("COMMIT")) end("ROLLBACK");
}

void FileStore::requireSearch(const TableDef& table) const { searchCondition(table, {}); }

qint64 FileStore::execute(const QString& sql, const QVector<QVariant>& values) {
    QSqlQuery& q = prepared(sql);
    bind(q, values);
    const bool ok = q.exec();
    const QSqlError error = q.lastError();
    const qint64 changed = ok ? q.numRowsAffected() : 0;
    q.finish();
    if (!ok) fail(error);
    return changed;
}

void FileStore::write(const std::function<void()>& fn) {
    requireOpen();
    // A damaged file is written into no more, whatever the write would touch: what it holds
    // is to be examined (and saved) as it is.
    if (damaged_) throw StoreError(damagedText(filePath()), StoreError::Kind::Damaged);
    if (writeDepth_ > 0) {
        // Already inside a write: part of the same transaction.
        fn();
        return;
    }
    // A write while reading together ends the shared state; what it changes is looked at
    // next time.
    endReadTransaction();
    // IMMEDIATE takes the write lock up front, so a busy store is waited for instead of
    // failing at the first write of a read transaction.
    execute("BEGIN IMMEDIATE");
    ++writeDepth_;
    try {
        fn();
        execute("COMMIT");
    } catch (...) {
        writeDepth_ = 0;
        ++ownWrites_;
        if (open_) {
            // The first error is the one reported; a failed ROLLBACK means a failed COMMIT
            // already ended the transaction.
            QSqlQuery rollback(database());
            const bool rolledBack = rollback.exec("ROLLBACK");
            Q_UNUSED(rolledBack);
        }
        throw;
    }
    writeDepth_ = 0;
    ++ownWrites_;
}

void FileStore::takeChanges() {
    requireOpen();
    // data_version moves only for other connections' commits; own writes are counted here.
    const quint64 version = scalar("PRAGMA data_version").toULongLong();
    if (version == seenVersion_ && ownWrites_ == seenOwnWrites_) return;
    seenVersion_ = version;
    seenOwnWrites_ = ownWrites_;
    // Another program may have dropped a trigger or the record itself: the entries would then
    // look whole while changes went unrecorded. What happened meanwhile is not known, so every
    // view reads again, and the record is looked over before it is trusted.
    const qint64 schema = scalar("PRAGMA schema_version").toLongLong();
    if (schema != seenSchema_) {
        seenSchema_ = schema;
        changes_.record(StoreChange{});
        reviewChangeRecord();
        return;
    }
    if (!recorded_) {
        // A store opened as it is, without the record: any change concerns every view.
        changes_.record(StoreChange{});
        return;
    }
    const QVector<StoreRow> entries =
        query(QString("SELECT \"Seq\", \"Aviso\" FROM %1 WHERE \"Seq\" > ? ORDER BY \"Seq\"")
                  .arg(quoteIdentifier(kChangeTable)),
              {lastEntry_});
    // Entries are numbered one after another in the order of their commits (a rolled-back
    // entry takes its number back with it), so any number missing after the last one taken is
    // an entry removed before this copy read it (another program, or the oldest trimmed), and
    // no entry at all is a change the record does not tell: every view reads again.
    bool whole = !entries.isEmpty();
    for (qint64 i = 0; whole && i < entries.size(); ++i)
        whole = entries[i][0].toLongLong() == lastEntry_ + 1 + i;
    if (!whole) changes_.record(StoreChange{});
    for (const StoreRow& entry : entries)
        changes_.record(StoreChange::fromPayload(entry[1].toString().toUtf8()));
    if (!entries.isEmpty()) lastEntry_ = entries.last()[0].toLongLong();
}

void FileStore::reviewChangeRecord() {
    if (!inspect_ && !missingChangeRecord().isEmpty()) {
        try {
            makeChangeRecord();
        } catch (const StoreError&) {
            // Not made now (the store busy, the file read-only): the views read whole until
            // a copy that may makes it.
        }
    }
    recorded_ = missingChangeRecord().isEmpty();
    // The entries so far are covered by the whole reads; a record made again starts anew.
    if (recorded_) {
        lastEntry_ = scalar(QString("SELECT coalesce(max(\"Seq\"), 0) FROM %1")
                                .arg(quoteIdentifier(kChangeTable)))
                         .toLongLong();
    }
}

quint64 FileStore::changeMark() {
    if (look_) return *look_;
    takeChanges();
    return changes_.mark();
}

ChangedRows FileStore::changedSince(quint64& mark, const TableDef& table,
                                    const QVector<FilterCondition>& conditions) {
    if (look_) return changes_.changed(mark, table, conditions, *look_);
    takeChanges();
    return changes_.changed(mark, table, conditions);
}

void FileStore::beginReadingTogether() {
    if (!open_ || writeDepth_ > 0) return;
    try {
        // Nothing committed since the last look: the views read nothing, and share no state.
        const quint64 version = scalar("PRAGMA data_version").toULongLong();
        if (version != seenVersion_ || ownWrites_ != seenOwnWrites_) {
            // The look is taken inside the read transaction (its first read takes the
            // snapshot), so the changes looked at are exactly those that the reads see.
            execute("BEGIN");
            readTransaction_ = true;
            takeChanges();
        }
        look_ = changes_.mark();
    } catch (const StoreError&) {
        // Told by the views' own calls, which look again.
        endReadTransaction();
        look_.reset();
    }
}

void FileStore::endReadingTogether() {
    endReadTransaction();
    look_.reset();
}

void FileStore::endReadTransaction() {
    if (!readTransaction_) return;
    readTransaction_ = false;
    if (!open_) return;
    QSqlQuery end(database());
    if (!end.exec("COMMIT")) {
        QSqlQuery rollback(database());
        const bool rolledBack = rollback.exec("ROLLBACK");
        Q_UNUSED(rolledBack);
    }
}

QString FileStore::journalMode() { return scalar("PRAGMA journal_mode").toString().toLower(); }

bool FileStore::hasUniqueLogin() {
    // index_list: seq, name, unique, origin, partial; index_info: seqno, cid, name. A partial
    // index keeps some logins unique only.
    for (const StoreRow& index : query("PRAGMA index_list(\"TbCad\")")) {
        if (index[2].toInt() != 1 || index[4].toInt() != 0) continue;
        const QVector<StoreRow> columns =
            query(QString("PRAGMA index_info(%1)").arg(quoteIdentifier(index[1].toString())));
        if (columns.size() == 1 &&
            columns[0][2].toString().compare("login", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QStringList FileStore::repeatedLogins() {
    QStringList out;
    for (const StoreRow& row :
         query("SELECT \"login\" FROM \"TbCad\" WHERE \"login\" IS NOT NULL GROUP BY \"login\" "
               "HAVING count(*) > 1 ORDER BY \"login\""))
        out << row[0].toString();
    return out;
}

QStringList FileStore::valuesOfWrongType() {
    // SQLite keeps whatever a tool stores; the program reads text, and yes/no as a number. A
    // value of another kind (a BLOB) is named by where it is, in one pass over each table.
    constexpr int kShown = 5;
    QStringList out;
    for (const TableDef* t : Schema::tables()) {
        QVector<const ColumnDef*> columns;
        QStringList tests;
        for (const ColumnDef& c : t->columns) {
            if (c.type == ColumnType::AutoIncrement) continue;
            columns << &c;
            tests << QString("typeof(%1) NOT IN (%2)")
                         .arg(quoteIdentifier(c.name),
                              c.type == ColumnType::Boolean ? "'integer'" : "'text', 'null'");
        }
        const QVector<StoreRow> rows =
            query(QString("SELECT %1, %2 FROM %3 WHERE %4 ORDER BY %1 LIMIT 1000")
                      .arg(quoteIdentifier(t->columns[t->keyColumn()].name), tests.join(", "),
                           quoteIdentifier(t->name), tests.join(" OR ")));
        for (int i = 0; i < columns.size(); ++i) {
            QStringList keys;
            int more = 0;
            for (const StoreRow& row : rows) {
                if (!row[i + 1].toBool()) continue;
                if (keys.size() < kShown)
                    keys << row[0].toString();
                else
                    ++more;
            }
            if (keys.isEmpty()) continue;
            QString where = keys.join(", ");
            if (more > 0) where += QString(" e mais %1").arg(more);
            out << QString(
                       "A coluna %1 da tabela %2 guarda um valor que não é %3 no(s) registro(s) "
                       "de chave %4")
                       .arg(columns[i]->name, t->name,
                            columns[i]->type == ColumnType::Boolean ? "um número" : "texto", where);
        }
    }
    return out;
}

StoreError::Kind FileStore::kindOf(int resultCode) {
    // login is the only unique column besides the keys the store assigns.
    if (resultCode == kSqliteConstraintUnique) return StoreError::Kind::Taken;
    switch (resultCode & 0xff) {
        case kSqliteBusy:
        case kSqliteLocked:
            return StoreError::Kind::Busy;
        case kSqliteReadOnly:
            return StoreError::Kind::ReadOnly;
        case kSqliteCorrupt:
            return StoreError::Kind::Damaged;
        case kSqliteNotADatabase:
            return StoreError::Kind::NotOurs;
        case kSqliteTooBig:
        case kSqliteConstraint:
            return StoreError::Kind::Invalid;
        default:
            return StoreError::Kind::Failed;
    }
}

}  // namespace korvana
