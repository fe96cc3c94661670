/*
 * Gives each object a store of its own: a file in a temporary folder or, when KORVANA_TEST_STORE
 * is set, a database on that PostgreSQL server. Databases and roles are managed by administer()
 * over short superuser connections, while a test's rows go through other(), a second connection to
 * the same store. After a write on a server, written() waits until the watched store has its
 * notices, so a test can check the program straight away. The destructor drops what databases_
 * lists and finds the matching roles by name prefix.
 */
#include "TempStore.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <stdexcept>

#include "store/PasswordHash.h"
#include "store/Schema.h"
#include "store/StoreError.h"

using korvana::Store;
using korvana::StoreAdministration;
using korvana::Schema::quoteIdentifier;

// Runs sql as the test server's superuser on its own database, outside any transaction.
void TempStore::administer(const QString& sql) {
    PGconn* conn = PQconnectdb(TempStore::serverUri().toUtf8().constData());
    // Kept as text so that the result and the connection are both released before the throw.
    QString error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = QString::fromUtf8(PQerrorMessage(conn));
    } else {
        // Pass one statement per call: PQexec runs several as a single transaction, and CREATE
        // DATABASE and DROP DATABASE refuse to run in one.
        PGresult* result = PQexec(conn, sql.toUtf8().constData());
        if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK)
            error = QString::fromUtf8(PQresultErrorMessage(result));
        PQclear(result);
    }
    PQfinish(conn);
    if (!error.isEmpty()) {
        throw std::runtime_error(("test server: " + sql + ": " + error).toStdString());
    }
}

namespace {

// The superuser's URI with another database.
QString withDatabase(const QString& uri, const QString& database) {
    // The query is set aside first, so a slash inside it is not taken for the path. With database
    // korvana_7_1, a URI ending in /postgres?x=1 then ends in /korvana_7_1?x=1, and one without a
    // path gets one.
    const qsizetype query = uri.indexOf('?');
    QString head = query < 0 ? uri : uri.left(query);
    const QString tail = query < 0 ? QString() : uri.mid(query);
    const qsizetype slash = head.indexOf('/', head.indexOf("://") + 3);
    if (slash >= 0) head.truncate(slash);
    return head + '/' + database + tail;
}

}  // namespace

// Makes only the folder; the public constructor and copyOf() fill in the path and the database
// names.
TempStore::TempStore(Empty) {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder for the test store");
}

// Once the delegated constructor has finished, the object counts as constructed, so the destructor
// still drops the database if a later step here throws.
TempStore::TempStore() : TempStore(Empty{}) {
    if (serverUri().isEmpty()) {
        path_ = dir_.filePath("BD/LindqorBD.db");
        StoreAdministration::forSetting(path_)->create();
        return;
    }
    path_ = createDatabase();
    // A new store's roles are named after its own database; in a copy the two names differ.
    database_ = rolesDatabase_ = databases_.last();
    StoreAdministration::forSetting(path_)->create(roles());
}

std::unique_ptr<TempStore> TempStore::copyOf(TempStore& seeded) {
    // PostgreSQL refuses to use a database as a template while another session is connected to it,
    // so any other connection to the seed has to be closed by then too.
    seeded.other_.reset();
    std::unique_ptr<TempStore> copy(new TempStore(Empty{}));
    if (!seeded.isServer()) {
        copy->path_ = copy->dir_.filePath("BD/LindqorBD.db");
        QDir().mkpath(QFileInfo(copy->path_).absolutePath());
        // Closed, the seed's journal is folded into the file; a -wal left behind comes along.
        for (const char* suffix : {"", "-wal"}) {
            if (QFile::exists(seeded.path_ + suffix) &&
                !QFile::copy(seeded.path_ + suffix, copy->path_ + suffix))
                throw std::runtime_error("the seeded test store could not be copied");
        }
        return copy;
    }
    static QAtomicInteger<int> counter;
    const QString database = QString("%1_c%2").arg(seeded.database_).arg(++counter);
    administer(QString("CREATE DATABASE %1 TEMPLATE %2").arg(database, seeded.database_));
    // Listed as soon as it exists, so that it is dropped if a later step throws.
    copy->databases_ << database;
    copy->database_ = database;
    // Roles belong to the whole cluster and are not duplicated with a database, so the copy goes
    // on using the seed's.
    copy->rolesDatabase_ = seeded.rolesDatabase_;
    copy->path_ = withDatabase(serverUri(), database);
    // What a template leaves behind: the database's own settings (its defaults for sessions).
    const auto column = [](const QString& sql) {
        PGconn* conn = PQconnectdb(serverUri().toUtf8().constData());
        PGresult* result = PQexec(conn, sql.toUtf8().constData());
        // Covers a failed connection too: PQexec then returns null, which libpq reports as a fatal
        // error.
        if (PQresultStatus(result) != PGRES_TUPLES_OK) {
            const QString error = QString::fromUtf8(PQresultErrorMessage(result));
            PQclear(result);
            PQfinish(conn);
            throw std::runtime_error(("test server: " + sql + ": " + error).toStdString());
        }
        QStringList out;
        for (int i = 0; i < PQntuples(result); ++i)
            out << QString::fromUtf8(PQgetvalue(result, i, 0));
        PQclear(result);
        PQfinish(conn);
        return out;
    };
    // Each row is a complete ALTER DATABASE statement. An entry is split at its first equals sign,
    // so k=a=b sets k to a=b. The setrole = 0 condition takes the settings that hold for every
    // role.
    for (const QString& setting :
         column(QString("SELECT format('ALTER DATABASE %I SET %I = %L', '%1', split_part(c, '=', "
                        "1), substr(c, strpos(c, '=') + 1)) FROM pg_db_role_setting, "
                        "unnest(setconfig) AS c WHERE setrole = 0 AND setdatabase = (SELECT oid "
                        "FROM pg_database WHERE datname = '%2')")
                    .arg(database, seeded.database_)))
        administer(setting);
    // Taken before the test can add roles through the copy; the destructor spares the ones listed
    // here and drops newer ones.
    copy->seededRoles_ =
        column(QString("SELECT rolname FROM pg_roles WHERE starts_with(rolname, '%1_')")
                   .arg(copy->rolesDatabase_));
    return copy;
}

TempStore::~TempStore() {
    // Closes this object's own session before its database is dropped.
    other_.reset();
    for (const QString& database : databases_) {
        // Caught for each database, so one failure neither leaves the destructor nor keeps the
        // others from being dropped.
        try {
            administer(QString("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
            // Roles are the cluster's: each test's go with its database; a copy's own only.
            const bool copied = database == database_ && !seededRoles_.isEmpty();
            QString kept;
            // Each kept name brings its own leading comma, because the NOT IN list below already
            // has a first entry.
            for (const QString& role : copied ? seededRoles_ : QStringList())
                kept += QString(", '%1'").arg(role);
            // Runs after the drop, as PostgreSQL will not drop a role that still owns a database
            // or holds rights in it. The underscore ending the prefix keeps korvana_7_1 from
            // matching the roles of korvana_7_10.
            administer(QString("DO $$ DECLARE r RECORD; BEGIN FOR r IN SELECT rolname FROM "
                               "pg_roles WHERE starts_with(rolname, '%1_') AND rolname NOT IN "
                               "(''%2) ORDER BY rolcanlogin DESC LOOP EXECUTE format('DROP ROLE "
                               "%I', r.rolname); END LOOP; END $$")
                           .arg(database == database_ ? rolesDatabase_ : database, kept));
        } catch (const std::exception& e) {
            qWarning("%s", e.what());
        }
    }
}

QString TempStore::serverUri() { return qEnvironmentVariable("KORVANA_TEST_STORE"); }

QString TempStore::createDatabase() {
    static QAtomicInteger<int> counter;
    // The process id separates test programs running at once, the counter the stores within one:
    // the third database of process 4711 is korvana_4711_3.
    const QString database = QString("korvana_%1_%2").arg(getpid()).arg(++counter);
    administer(QString("CREATE DATABASE %1").arg(database));
    databases_ << database;
    administer(QString("CREATE ROLE %1 LOGIN PASSWORD '%2'")
                   .arg(quoteIdentifier(rolesOf(database).shared), sharedPassword()));
    return withDatabase(serverUri(), database);
}

TempStore::OwnedDatabase TempStore::createOwnedDatabase(const QString& ownerOptions) {
    OwnedDatabase out;
    out.uri = createDatabase();
    // Field 3 between slashes is what follows the host; the second cut removes the query.
    out.database = out.uri.section('/', 3).section('?', 0, 0);
    out.roles = rolesOf(out.database);
    // Starts with the database's name, so the destructor's prefix search finds this role as well.
    out.owner = out.database + "_dono";
    administer(QString("CREATE ROLE %1 LOGIN %2 PASSWORD 'dono'").arg(out.owner, ownerOptions));
    administer(QString("ALTER DATABASE %1 OWNER TO %2").arg(out.database, out.owner));
    return out;
}

QString TempStore::programPath() const {
    // On a server the program signs in with the shared role, while path_ keeps the superuser's
    // sign-in for the test.
    return isServer() ? uriAs(path_, roles().shared, sharedPassword()) : path_;
}

korvana::ServerRoles TempStore::rolesOf(const QString& database) {
    korvana::ServerRoles roles;
    roles.prefix = database;
    roles.shared = database + "_copias";
    return roles;
}

QString TempStore::uriAs(const QString& uri, const QString& role, const QString& password) {
    // Parameters win over the user before the @.
    return uri + (uri.contains('?') ? "&" : "?") + "user=" + role +
           "&password=" + QString::fromLatin1(QUrl::toPercentEncoding(password));
}

// Tells whether the watched store will get a notice of a write, so that written() does not wait
// for one that cannot come. An empty logins means the accounts concerned are not known, and a
// signed-in session is then taken to hear it. A message from ana to bia is not waited for while
// caio is signed in.
bool TempStore::hears(bool messages, const QStringList& logins) const {
    const Store* watched = watched_ ? watched_() : nullptr;
    if (!watched) return false;
    // The owner's session hears everything; the shared role's the accounts only.
    if (watched->signedIn().isEmpty()) return !messages || watched->setting() == path_;
    return !messages || logins.isEmpty() || logins.contains(watched->signedIn());
}

void TempStore::written(int rows, bool concerns) {
    // Returns at once for a file store, where no notice is awaited.
    if (!isServer() || !watched_ || !concerns) return;
    Store* watched = watched_();
    // One notice per row changed. A connection that lost its server reads everything again
    // when it is back: nothing to wait for then.
    if (watched && watched->isOpen()) watched->waitForNotice(5000, rows);
}

void TempStore::awaitNotice(Store& store) {
    if (!store.waitForNotice(5000)) {
        throw std::runtime_error("no change notice arrived from the test server within 5 s");
    }
}

Store& TempStore::other() {
    // Connects on first use and again whenever the connection was closed, so callers should ask
    // for it each time and not keep the reference across copyOf().
    if (!other_) other_ = Store::forSetting(path_);
    if (!other_->isOpen()) other_->open();
    return *other_;
}

qint64 TempStore::addAccount(const QString& login, const QString& senha, const QString& nome) {
    qint64 key = 0;
    // On a server a plain password is hashed before it is stored; an empty one, or one already
    // hashed, goes in as given. A file store takes the text unchanged.
    Store& c = other();
    c.write([&] {
        key = c.scalar(
                   "INSERT INTO \"TbCad\" (\"Nome\", \"login\", \"senha\") VALUES (?, ?, ?) "
                   "RETURNING \"Cod\"",
                   {nome, login,
                    isServer() && !senha.isEmpty() && !korvana::PasswordHash::isHash(senha)
                        ? korvana::PasswordHash::hash(senha)
                        : senha})
                  .toLongLong();
    });
    // Waits after write() has returned, because PostgreSQL delivers notices only when the
    // transaction commits.
    written(1);
    return key;
}

qint64 TempStore::addMessage(const QString& from, const QString& to, const QString& subject,
                             const QString& body, const QString& lida) {
    qint64 key = 0;
    Store& c = other();
    c.write([&] {
        key = c.scalar(
                   "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", \"LIDA\") "
                   "VALUES (?, ?, ?, ?, ?) RETURNING \"ID\"",
                   {from, to, subject, body, lida})
                  .toLongLong();
    });
    // Either end of the message counts, so the wait also happens when the signed-in account is the
    // sender.
    written(1, hears(true, {from, to}));
    return key;
}

QVector<QVariantMap> TempStore::rows(const QString& table, const QString& where) {
    const korvana::TableDef* def = korvana::Schema::find(table);
    if (!def) throw korvana::StoreError("unknown table " + table);
    QStringList names;
    // Naming the columns in schema order is what lets values[i] be paired with columns[i] below.
    for (const korvana::ColumnDef& c : def->columns) names << quoteIdentifier(c.name);
    QString sql = QString("SELECT %1 FROM %2").arg(names.join(", "), quoteIdentifier(def->name));
    if (!where.isEmpty()) sql += " WHERE " + where;
    // Sorting by key gives a fixed order, so a test can address rows by position.
    sql += " ORDER BY " + quoteIdentifier(def->columns[def->keyColumn()].name);
    QVector<QVariantMap> out;
    for (const korvana::StoreRow& values : other().query(sql)) {
        QVariantMap row;
        for (int i = 0; i < def->columns.size(); ++i) row.insert(def->columns[i].name, values[i]);
        out << row;
    }
    return out;
}

int TempStore::count(const QString& table, const QString& where) {
    QString sql = "SELECT count(*) FROM " + quoteIdentifier(table);
    if (!where.isEmpty()) sql += " WHERE " + where;
    const QVariant n = other().scalar(sql);
    // Gives -1 when the query yields no value, which keeps that apart from a count of 0.
    return n.isValid() ? n.toInt() : -1;
}

// A statement that does not mention TbCad, in whatever case, is treated as a change of messages.
// One that changes 3 rows waits for 3 notices; one that changes none does not wait.
void TempStore::execute(const QString& sql) {
    Store& c = other();
    qint64 changed = 0;
    c.write([&] { changed = c.execute(sql); });
    // Only a change of rows is told to the other copies.
    if (changed > 0)
        written(static_cast<int>(changed), hears(!sql.contains("TbCad", Qt::CaseInsensitive)));
}
