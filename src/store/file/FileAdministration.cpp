#include "store/file/FileAdministration.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cerrno>
#include <cstring>

#include "store/Schema.h"
#include "store/StoreError.h"
#include "store/file/ConnectionName.h"
#include "store/file/FileChecks.h"
#include "store/file/FileStore.h"

namespace korvana {

using namespace file;
using Schema::quoteIdentifier;

namespace {

void run(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        throw StoreError(
            QString("Não foi possível criar o banco de mensagens: %1").arg(q.lastError().text()));
    }
}

// The lines of an integrity check as far as SQLite gets, and its failure last when it stops.
QStringList integrityLines(const QSqlDatabase& db, const QString& pragma) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QStringList lines;
    const bool ran = q.exec(pragma);
    // One row may hold several lines, under a heading that names the schema ("main").
    while (ran && q.next()) {
        for (const QString& line : q.value(0).toString().split('\n', Qt::SkipEmptyParts))
            if (!line.startsWith("*** ")) lines << line;
    }
    if (const QSqlError error = q.lastError(); error.isValid())
        lines << (error.databaseText().isEmpty() ? error.text() : error.databaseText());
    q.finish();
    return lines;
}

// The first lines SQLite gave (its own words, for whoever repairs the file), and how many more.
QString shownLines(const QStringList& lines) {
    constexpr int kShown = 5;
    QString text = lines.mid(0, kShown).join("; ");
    if (lines.size() > kShown) text += QString(" e mais %1 linha(s)").arg(lines.size() - kShown);
    return text;
}

// What is damaged in the file, table by table (each with its indexes), as SQLite reads it;
// empty for a sound file.
QStringList damageIn(const QSqlDatabase& db) {
    const QStringList whole = integrityLines(db, "PRAGMA integrity_check");
    if (whole == QStringList{"ok"}) return {};
    QStringList tables;
    {
        QSqlQuery q(db);
        if (q.exec("SELECT name FROM sqlite_master WHERE type = 'table' AND rootpage > 0 ORDER "
                   "BY rootpage"))
            while (q.next()) tables << q.value(0).toString();
    }
    const QString searchPrefix = QString::fromLatin1(FileStore::kSearchTable) + '_';
    QStringList problems;
    for (const QString& table : tables) {
        const QStringList lines =
            integrityLines(db, QString("PRAGMA integrity_check(%1)").arg(quoteIdentifier(table)));
        if (lines == QStringList{"ok"}) continue;
        if (table.startsWith(searchPrefix)) {
            problems << QString(
                            "O índice de busca %1 está danificado (tabela %2; o SQLite informa: "
                            "%3)")
                            .arg(QString::fromLatin1(FileStore::kSearchTable), table,
                                 shownLines(lines));
        } else {
            problems << QString(
                            "A tabela %1 ou um dos índices dela está danificado (o SQLite "
                            "informa: %2)")
                            .arg(table, shownLines(lines));
        }
    }
    if (problems.isEmpty())
        problems
            << QString("O arquivo está danificado (o SQLite informa: %1)").arg(shownLines(whole));
    return problems;
}

// A store is built under this name next to its final place; pid so that a leftover of a killed
// run can be told from a run still going.
QString buildingName(const QString& finalPath, qint64 pid) {
    return QString("%1.init-%2").arg(finalPath).arg(pid);
}

// Leftovers of runs that were killed while building (their process is gone).
void removeDeadBuilds(const QString& finalPath) {
    const QFileInfo info(finalPath);
    const QString prefix = info.fileName() + ".init-";
    const QStringList leftovers = QDir(info.absolutePath()).entryList({prefix + "*"}, QDir::Files);
    for (const QString& name : leftovers) {
        bool numeric = false;
        const qint64 pid = name.mid(prefix.size()).section('-', 0, 0).toLongLong(&numeric);
        if (!numeric || pid <= 0 || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        QFile::remove(info.absolutePath() + '/' + name);
    }
}

void removeBuild(const QString& building) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        QFile::remove(building + QString::fromLatin1(suffix));
    }
}

void syncPath(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Makes the folders of path that are missing, owner and group only whatever the umask, as the
// store file is; under a folder shared through its group (set-group-ID) they stay so.
bool makeFolders(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) return true;
    if (info.exists() || !makeFolders(info.absolutePath())) return false;
    struct stat parent {};
    if (::stat(QFile::encodeName(info.absolutePath()).constData(), &parent) != 0) return false;
    const mode_t mode = (parent.st_mode & S_ISGID) ? 02770 : 0770;
    const QByteArray name = QFile::encodeName(info.absoluteFilePath());
    if (::mkdir(name.constData(), mode) != 0 && errno != EEXIST) return false;
    return ::chmod(name.constData(), mode) == 0 || errno == EPERM;
}

// Moves the finished store into place, never over an existing file.
bool moveIntoPlace(const QString& from, const QString& to, int* error) {
    const QByteArray src = QFile::encodeName(from), dst = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        *error = errno;
        return false;
    }
    // A file system without RENAME_NOREPLACE: a hard link fails as well when the name exists.
    if (::link(src.constData(), dst.constData()) != 0) {
        *error = errno;
        return false;
    }
    ::unlink(src.constData());
    return true;
}

QStringList damageOfUnopened(const QString& path) {
    const QString name = newConnectionName();
    QStringList problems;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        db.setDatabaseName(path);
        if (db.open()) problems = damageIn(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (problems.isEmpty()) problems << QString("O arquivo %1 está danificado").arg(path);
    return problems;
}

}  // namespace

void FileAdministration::create(const ServerRoles&) {
    const QString& path = setting_;
    if (path.trimmed().isEmpty())
        throw StoreError("Nenhum caminho foi dado para o banco de mensagens",
                         StoreError::Kind::Invalid);
    const QFileInfo info(path);
    const QString finalPath = info.absoluteFilePath();
    const auto exists = [&] {
        return StoreError(
            QString("O arquivo %1 já existe; o banco de mensagens não foi criado").arg(path),
            StoreError::Kind::Exists);
    };
    if (info.exists() || info.isSymLink()) throw exists();
    if (!makeFolders(info.absolutePath())) {
        throw StoreError(QString("Não foi possível criar a pasta %1").arg(info.absolutePath()));
    }
    removeDeadBuilds(finalPath);

    // Built under another name and moved into place only when complete: a run killed halfway
    // leaves no file under the store's name that the program or a later init would trip on.
    const QString building = buildingName(finalPath, ::getpid());
    removeBuild(building);
    {
        // Owner and group only: the store holds every message and every account's address.
        const int fd = ::open(QFile::encodeName(building).constData(),
                              O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, Schema::kStoreFileMode);
        if (fd < 0 || ::fchmod(fd, Schema::kStoreFileMode) != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            if (fd >= 0) ::close(fd);
            removeBuild(building);
            throw StoreError(
                QString("Não foi possível criar o banco de mensagens %1: %2").arg(path, why));
        }
        ::close(fd);
    }

    const QString name = newConnectionName();
    try {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(building);
            if (!db.open()) {
                throw StoreError(QString("Não foi possível criar o banco de mensagens %1: %2")
                                     .arg(path, db.lastError().text()));
            }
            // WAL is persistent in the file: every later connection reads and writes
            // concurrently without "database is locked".
            {
                QSqlQuery q(db);
                if (!q.exec("PRAGMA journal_mode=WAL") || !q.next() ||
                    q.value(0).toString().compare("wal", Qt::CaseInsensitive) != 0) {
                    throw StoreError(
                        QString("Não foi possível ativar o modo WAL no banco de mensagens %1")
                            .arg(path));
                }
            }
            run(db, "BEGIN IMMEDIATE");
            try {
                for (const QString& sql : FileStore::migrationStatements(0)) run(db, sql);
                run(db, QString("PRAGMA user_version = %1").arg(FileStore::knownVersion()));
                run(db, "COMMIT");
            } catch (...) {
                QSqlQuery(db).exec("ROLLBACK");
                throw;
            }
            // The last connection's close writes the log back into the file and removes it.
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (QFileInfo::exists(building + "-wal")) {
            throw StoreError(
                QString("Não foi possível concluir o banco de mensagens %1").arg(path));
        }
        syncPath(building, O_RDONLY);
        int error = 0;
        if (!moveIntoPlace(building, finalPath, &error)) {
            if (error == EEXIST) throw exists();
            throw StoreError(QString("Não foi possível criar o banco de mensagens %1: %2")
                                 .arg(path, QString::fromLocal8Bit(std::strerror(error))));
        }
        syncPath(info.absolutePath(), O_RDONLY | O_DIRECTORY);
    } catch (...) {
        if (QSqlDatabase::contains(name)) QSqlDatabase::removeDatabase(name);
        removeBuild(building);
        throw;
    }
}

void FileAdministration::upgrade(const ServerRoles&) {
    FileStore store(setting_);
    store.open();
    store.close();
}

QStringList FileAdministration::check() {
    const QString& path = setting_;
    FileStore c(path);
    c.setInspectOnly(true);
    QStringList problems;
    if (const QString denied = c.writeAccessProblem(); !denied.isEmpty())
        problems << denied;
    else if (readOnlyFile(c.filePath()))
        problems << readOnlyProblem();
    struct stat st {};
    if (::stat(QFile::encodeName(c.filePath()).constData(), &st) == 0 && (st.st_mode & S_IROTH)) {
        problems << QString(
                        "Qualquer usuário desta máquina pode ler o arquivo (permissões %1); só o "
                        "dono e o grupo dele deveriam (chmod 660)")
                        .arg(st.st_mode & 0777, 3, 8, QChar('0'));
    }
    try {
        c.open();  // tables and columns
    } catch (const StoreError& e) {
        // A file too damaged to open as a store is looked at as SQLite reads it: check tells
        // what is damaged, never to run check.
        if (c.damaged_) return problems << damageOfUnopened(c.filePath());
        // A store this user may not write may not be readable either (its journal files
        // cannot be made): what was found is reported, and why the rest was not checked.
        if (problems.isEmpty()) throw;
        // Said once: the reason may be the problem already listed.
        const QString why = e.text();
        if (problems.contains(why))
            return problems << "As demais verificações não puderam ser feitas";
        return problems << QString("As demais verificações não puderam ser feitas: %1").arg(why);
    }
    // Of an earlier version: what it lacks against this one is made at its next open.
    if (const int known = FileStore::knownVersion(); c.version_ < known) {
        problems << QString(
                        "O banco de mensagens é da versão %1%2 e este programa usa a versão %3: "
                        "korvana-store upgrade %4 (ou abrir o Korvana) o atualiza")
                        .arg(c.version_)
                        .arg(c.version_ == 0 ? QString(" (anterior à numeração)") : QString())
                        .arg(known)
                        .arg(c.filePath());
        // Columns of a later version are not there yet: only what the first one has is read.
        if (c.version_ > 0) return problems << damageIn(c.database());
    }
    try {
        const QString mode = c.journalMode();
        if (mode != "wal") problems << journalProblem(mode);
        for (const Schema::IndexDef& index : Schema::indexes()) {
            if (c.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?",
                         {index.name})
                    .toInt() != 1)
                problems << QString("Falta o índice %1").arg(index.name);
        }
        if (!c.hasUniqueLogin()) problems << uniqueLoginProblem(c.repeatedLogins());
        const QStringList missing = c.missingChangeRecord() + c.missingSearchIndex();
        problems << missing;
        if (!missing.isEmpty()) {
            // A store of an earlier version: made at its next open for writing.
            problems << QString(
                            "O que falta ou é de uma versão anterior é refeito por korvana-store "
                            "upgrade %1, rodado por um membro do grupo do arquivo (ou ao abrir o "
                            "Korvana)")
                            .arg(c.filePath());
        }
        problems << c.valuesOfWrongType();
    } catch (const StoreError&) {
        // Damage met on the way is told below, with what it concerns.
        if (!c.damaged_) throw;
    }
    return problems << damageIn(c.database());
}

StoreAdministration::Version FileAdministration::version() {
    FileStore c(setting_);
    c.setInspectOnly(true);
    c.open();
    return {c.version_, FileStore::knownVersion()};
}

}  // namespace korvana
