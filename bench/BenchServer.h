#pragma once

// A throw-away PostgreSQL server for a benchmark run (scripts/pg-server.sh), and fresh stores on
// it. Started on first use, stopped when the program ends.

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <memory>

#include "store/Connection.h"
#include "store/Schema.h"
#include "store/StoreError.h"

class BenchServer {
public:
    static BenchServer& instance() {
        static BenchServer server;
        return server;
    }

    // A new empty store (database) on the server; its URI.
    QString newStore(const QString& name) {
        run("CREATE DATABASE " + name);
        QString uri = admin_;
        uri.replace("/postgres?", "/" + name + "?");
        korvana::Schema::createServerStore(uri);
        return uri;
    }

    ~BenchServer() { script("stop"); }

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

    void run(const QString& sql) {
        {
            QSqlDatabase db = korvana::Connection::connectServer(admin_, "bench-admin");
            QSqlQuery q(db);
            if (!q.exec(sql)) throw korvana::StoreError(sql);
        }
        QSqlDatabase::removeDatabase("bench-admin");
    }

    QTemporaryDir dir_;
    QString admin_;
};
