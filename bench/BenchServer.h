#pragma once

// A throw-away PostgreSQL server for a benchmark run (scripts/pg-server.sh), and fresh stores on
// it. Started on first use, stopped when the program ends.

#include <libpq-fe.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "store/StoreError.h"
#include "store/StoreSetting.h"

class BenchServer {
public:
    static BenchServer& instance() {
        static BenchServer server;
        return server;
    }

    // A new empty store (database) on the server, its roles named after it; its owner's URI.
    // Each call makes its own, so that a benchmark run again (--benchmark_repetitions) starts
    // from an empty store as the first did.
    QString newStore(const QString& base) {
        const QString name = QString("%1_%2").arg(base).arg(++made_);
        run("CREATE DATABASE " + name);
        run(QString("CREATE ROLE %1_copias LOGIN PASSWORD 'copias'").arg(name));
        QString uri = admin_;
        uri.replace("/postgres?", "/" + name + "?");
        korvana::ServerRoles roles;
        roles.prefix = name;
        roles.shared = name + "_copias";
        korvana::StoreAdministration::forSetting(uri)->create(roles);
        return uri;
    }
    // The URI of a store newStore made, as the copies' shared role.
    static QString shared(const QString& uri) {
        const QString name = korvana::StoreSetting::parseServerUri(uri).database;
        return uri + "&user=" + name + "_copias&password=copias";
    }

    // Runs sql on the store at uri (one newStore made), outside any transaction (VACUUM).
    void runOn(const QString& uri, const QString& sql) { runAt(uri, sql); }

    ~BenchServer() { script("stop"); }

private:
    int made_ = 0;

private:
    BenchServer() : dir_("/tmp/korvana-bench-pg-XXXXXX") {
        // The server runs as the postgres user when the benchmark runs as root.
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ExeGroup | QFile::ExeOther);
        admin_ = QString::fromUtf8(script("start")).trimmed();
    }

    QByteArray script(const QString& action) {
        QProcess p;
        p.start(KORVANA_PG_SCRIPT, {action, dir_.path() + "/server"});
        p.waitForFinished(60000);
        if (p.exitCode() != 0) throw korvana::StoreError(p.readAllStandardError());
        return p.readAllStandardOutput();
    }

    // Runs sql as the server's superuser, outside any transaction (CREATE DATABASE).
    void run(const QString& sql) { runAt(admin_, sql); }
    void runAt(const QString& uri, const QString& sql) {
        PGconn* conn = PQconnectdb(uri.toUtf8().constData());
        QString error;
        if (PQstatus(conn) != CONNECTION_OK) {
            error = QString::fromUtf8(PQerrorMessage(conn));
        } else {
            PGresult* result = PQexec(conn, sql.toUtf8().constData());
            if (PQresultStatus(result) != PGRES_COMMAND_OK)
                error = QString::fromUtf8(PQresultErrorMessage(result));
            PQclear(result);
        }
        PQfinish(conn);
        if (!error.isEmpty()) throw korvana::StoreError(sql + ": " + error);
    }

    QTemporaryDir dir_;
    QString admin_;
};
