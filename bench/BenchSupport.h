#pragma once

// What the benchmark programs share: stores built once and kept in the build folder
// (bench/stores), and the run of the benchmarks with a store failure told in plain text.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>
#include <cstdio>
#include <functional>

#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "store/StoreError.h"

namespace bench {

inline void require(bool ok, const QSqlQuery& q) {
    if (!ok) throw korvana::StoreError(q.lastError().text());
}

// The kept store `name` in the build folder, built by `fill` (inside one transaction, on a
// file that takes the store's name only once it is whole) unless it is there, sound, and
// `check` over it (binding `user` for each "?") gives `expected`.
inline QString keptStore(const QString& name, const QString& check, const QString& user,
                         const QVariantList& expected,
                         const std::function<void(QSqlQuery&)>& fill) {
    QDir folder(QStringLiteral(KORVANA_BENCH_STORES));
    folder.mkpath(".");
    const QString path = folder.filePath(name);
    // A store found sound once is not checked again in the same run: a full check of the
    // largest takes longer than the benchmarks that use it.
    static QSet<QString> sound;
    if (sound.contains(path)) return path;
    if (QFile::exists(path)) {
        try {
            if (korvana::StoreAdministration::forSetting(path)->check().isEmpty()) {
                const std::unique_ptr<korvana::Store> cStore = korvana::Store::forSetting(path);
                korvana::Store& c = *cStore;
                c.open();
                const QVector<korvana::StoreRow> rows =
                    c.query(check, QVector<QVariant>(check.count('?'), user));
                QVariantList got;
                if (!rows.isEmpty())
                    for (int i = 0; i < expected.size(); ++i) got << rows[0][i].toLongLong();
                if (got == expected) {
                    sound.insert(path);
                    return path;
                }
            }
        } catch (const korvana::StoreError&) {
        }
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + suffix);
    }
    const QString building = path + ".new";
    QFile::remove(building);
    korvana::StoreAdministration::forSetting(building)->create();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-build");
        db.setDatabaseName(building);
        if (!db.open()) throw korvana::StoreError(db.lastError().text());
        QSqlQuery q(db);
        require(q.exec("BEGIN IMMEDIATE"), q);
        fill(q);
        require(q.exec("COMMIT"), q);
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("bench-build");
    QFile::rename(building, path);
    sound.insert(path);
    return path;
}

// The benchmarks chosen on the command line; 1 when an option is unknown or a store failed.
inline int runBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const korvana::StoreError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
