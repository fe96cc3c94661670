// The mailbox tick: three filtered views refreshed once a second, against raw driver queries.
// Stores are built once per size and kept in the build folder (bench/stores), reused only when
// they are sound and still hold what they were built with.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "store/Filter.h"
#include "store/Store.h"
#include "store/TableView.h"

using namespace korvana;
using bench::keptStore;
using bench::require;

namespace {

const QString kUser = "usuario@lindqor.com.br";
constexpr int kUserRows = 1000;  // of each kind: new, read, sent

QStringList mailboxFilters() {
    return {"Para=" + Filter::quoted(kUser) + "And Lida=" + Filter::quoted("N"),
            "Usuario=" + Filter::quoted(kUser),
            "Para=" + Filter::quoted(kUser) + "And Lida=" + Filter::quoted("S")};
}

// The same three lists as plain SQL, with the columns the lists read, for the raw floor.
const char* const kRawQueries[] = {
    "SELECT \"ID\", \"Usuario\", \"PARA\", \"ASSUNTO\", \"LIDA\", \"DATA\" FROM \"TBMsg\" "
    "WHERE \"PARA\" = ? AND \"LIDA\" = 'N' ORDER BY \"ID\"",
    "SELECT \"ID\", \"Usuario\", \"PARA\", \"ASSUNTO\", \"LIDA\", \"DATA\" FROM \"TBMsg\" "
    "WHERE \"Usuario\" = ? ORDER BY \"ID\"",
    "SELECT \"ID\", \"Usuario\", \"PARA\", \"ASSUNTO\", \"LIDA\", \"DATA\" FROM \"TBMsg\" "
    "WHERE \"PARA\" = ? AND \"LIDA\" = 'S' ORDER BY \"ID\"",
};

// A store with `total` messages of which the user has kUserRows new, read and sent, spread
// evenly over the key range; the rest go between 200 other users.
QString storeOf(int total) {
    return keptStore(
        QString("tick-%1.db").arg(total),
        "SELECT COUNT(*), SUM(\"PARA\" = ? AND \"LIDA\" = 'N'), "
        "SUM(\"PARA\" = ? AND \"LIDA\" = 'S'), SUM(\"Usuario\" = ?) FROM \"TBMsg\"",
        kUser, {qlonglong(total), qlonglong(kUserRows), qlonglong(kUserRows), qlonglong(kUserRows)},
        [&](QSqlQuery& q) {
            require(q.prepare("INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", "
                              "\"LIDA\", \"DATA\") VALUES (?, ?, ?, ?, ?, ?)"),
                    q);
            const int step = total / (3 * kUserRows);
            const QString body =
                "Bom dia, segue a pauta da reunião de amanhã. Qualquer dúvida me avise. Abraço.";
            for (int i = 0; i < total; ++i) {
                const QString a = QString("pessoa%1@lindqor.com.br").arg(i % 200);
                const QString b = QString("pessoa%1@lindqor.com.br").arg((i * 7 + 3) % 200);
                QString from = a, to = b, lida = (i % 3) ? "S" : "N";
                const int slot = i % step == 0 ? i / step : -1;
                if (slot >= 0 && slot < 3 * kUserRows) {
                    if (slot % 3 == 0) {
                        to = kUser, lida = "N";
                    } else if (slot % 3 == 1) {
                        to = kUser, lida = "S";
                    } else {
                        from = kUser;
                    }
                }
                q.addBindValue(from);
                q.addBindValue(to);
                q.addBindValue(QString("Assunto %1").arg(i));
                q.addBindValue(body);
                q.addBindValue(lida);
                q.addBindValue(QString("2024-03-%1 10:%2:00")
                                   .arg(1 + i % 28, 2, 10, QChar('0'))
                                   .arg(i % 60, 2, 10, QChar('0')));
                require(q.exec(), q);
            }
        });
}

// The columns the mailbox's lists read.
const QStringList kShown{"ID", "DATA", "Usuario", "PARA", "ASSUNTO", "LIDA"};

// A store of 10,000 messages where the user's "Novas" holds 20 new messages, 10 of them with
// 20 MB bodies when large (the same messages with short bodies otherwise).
QString largeBodiesStore(bool large) {
    // The user's 20 bodies: half of them 20 MB when large, the rest "Segue o anexo.".
    const qlonglong bodies = (large ? 10 * 20 * 1024 * 1024 : 10 * 14) + 10 * 14;
    return keptStore(
        QString("tick-bodies-%1.db").arg(large ? "large" : "small"),
        "SELECT COUNT(*), SUM(\"PARA\" = ? AND \"LIDA\" = 'N'), "
        "SUM(CASE WHEN \"PARA\" = ? THEN LENGTH(\"MSG\") END) FROM \"TBMsg\"",
        kUser, {qlonglong(10020), qlonglong(20), bodies}, [&](QSqlQuery& q) {
            require(
                q.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                       "10000) INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", "
                       "\"MSG\", \"LIDA\") SELECT 'pessoa' || (i % 200) || '@lindqor.com.br', "
                       "'pessoa' || ((i * 7 + 3) % 200) || '@lindqor.com.br', 'Assunto ' || i, "
                       "'Bom dia, segue a pauta.', 'N' FROM n"),
                q);
            require(q.prepare("INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", "
                              "\"MSG\", \"LIDA\") VALUES ('pessoa1@lindqor.com.br', ?, ?, ?, 'N')"),
                    q);
            const QString big(20 * 1024 * 1024, QChar(u'x'));
            for (int i = 0; i < 20; ++i) {
                q.addBindValue(kUser);
                q.addBindValue(QString("Anexo %1").arg(i));
                q.addBindValue(large && i % 2 == 0 ? big : QString("Segue o anexo."));
                require(q.exec(), q);
            }
        });
}

struct Mailbox {
    explicit Mailbox(int total) : Mailbox(storeOf(total)) {}
    explicit Mailbox(const QString& storePath) : path(storePath) {
        conn = Store::forSetting(path);
        conn->open();
        other = Store::forSetting(path);
        other->open();
        for (const QString& filter : mailboxFilters()) {
            auto v = std::make_unique<TableView>(conn.get(), "TBMsg");
            v->setFilter(filter);
            v->setFiltered(true);
            v->setReadColumns(kShown);
            v->open();
            v->fetch();  // as the mailbox does once its filters are in place
            views.push_back(std::move(v));
        }
    }

    // Another copy commits a change outside the user's lists.
    void otherCopyWrites() {
        other->write([&] {
            other->execute("UPDATE \"TBMsg\" SET \"MSG\" = ? WHERE \"ID\" = 2",
                           {QString::number(++counter)});
        });
    }

    QString path;
    std::unique_ptr<Store> conn;
    // As the mailbox's tick does it: the three lists together.
    void tick() {
        conn->readTogether([&] {
            for (auto& v : views) v->refresh();
        });
    }
    std::unique_ptr<Store> other;
    std::vector<std::unique_ptr<TableView>> views;
    int counter = 0;
};

void reportRows(benchmark::State& state, const Mailbox& m) {
    int rows = 0;
    for (const auto& v : m.views) rows += v->rowCount();
    state.counters["rows"] = rows;
}

// Each tick after another copy's write outside the user's lists.
void ticksAfterChanges(benchmark::State& state, Mailbox& m) {
    for (auto _ : state) {
        state.PauseTiming();
        m.otherCopyWrites();
        state.ResumeTiming();
        m.tick();
    }
    reportRows(state, m);
}

void BM_TickAfterChange(benchmark::State& state) {
    Mailbox m(static_cast<int>(state.range(0)));
    ticksAfterChanges(state, m);
}

void BM_RawQueriesAfterChange(benchmark::State& state) {
    Mailbox m(static_cast<int>(state.range(0)));
    // The floor: the same statements on a driver session of their own, with nothing around them.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-raw");
    db.setDatabaseName(m.path);
    if (!db.open()) throw StoreError(db.lastError().text());
    std::vector<QSqlQuery> queries;
    for (const char* sql : kRawQueries) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        require(q.prepare(QString::fromLatin1(sql)), q);
        queries.push_back(q);
    }
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        m.otherCopyWrites();
        state.ResumeTiming();
        rows = 0;
        for (QSqlQuery& q : queries) {
            q.addBindValue(kUser);
            require(q.exec(), q);
            while (q.next()) {
                for (int i = 0; i < 6; ++i) {
                    QVariant v = q.value(i);
                    benchmark::DoNotOptimize(v);
                }
                ++rows;
            }
            q.finish();
        }
    }
    state.counters["rows"] = rows;
    queries.clear();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("bench-raw");
}

// A tick after another copy stored one new message for the user: the lists it concerns read
// that row alone and put it in place. The message is taken away again outside the timing, so
// every tick sees one new message and the kept store stays as it was built.
void BM_TickAfterNewMessageForUser(benchmark::State& state) {
    Mailbox m(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        m.other->execute(
            "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", \"LIDA\") "
            "VALUES ('pessoa1@lindqor.com.br', ?, 'Nova', 'texto', 'N')",
            {kUser});
        state.ResumeTiming();
        m.tick();
        state.PauseTiming();
        m.other->execute("DELETE FROM \"TBMsg\" WHERE \"ASSUNTO\" = 'Nova' AND \"PARA\" = ?",
                         {kUser});
        m.tick();
        state.ResumeTiming();
    }
    reportRows(state, m);
}

double cApiFloorUs(const QString& path);

// The lists read whole, as after a reconnection or a change of unknown scope: each view closed,
// opened and read again; beside it the floor (BM_RawCApiQueries' statements, measured here).
void BM_ReadWhole(benchmark::State& state) {
    Mailbox m(static_cast<int>(state.range(0)));
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        for (auto& v : m.views) {
            v->close();
            v->open();
            v->fetch();
        }
    }
    const double us = double(clock.nsecsElapsed()) / 1e3 / double(state.iterations());
    reportRows(state, m);
    const double floor = cApiFloorUs(m.path);
    state.counters["floor_us"] = floor;
    state.counters["x_floor"] = us / floor;
}

// The floor of a whole read: the same three statements through SQLite's C API over the same
// file and indexes, each value taken as the driver would take it.
class CApiFloor {
public:
    explicit CApiFloor(const QString& path) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK)
            return;
        for (const char* sql : kRawQueries) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
            statements_.push_back(stmt);
        }
    }
    ~CApiFloor() {
        for (sqlite3_stmt* stmt : statements_) sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }
    CApiFloor(const CApiFloor&) = delete;
    CApiFloor& operator=(const CApiFloor&) = delete;
    bool ready() const { return !statements_.empty(); }

    // One read of the three lists; the rows read.
    int read() {
        int rows = 0;
        for (sqlite3_stmt* stmt : statements_) {
            sqlite3_bind_text(stmt, 1, user_.constData(), static_cast<int>(user_.size()),
                              SQLITE_STATIC);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
                for (int i = 1; i < 6; ++i) {
                    const QString text = QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                        sqlite3_column_bytes(stmt, i));
                    benchmark::DoNotOptimize(text);
                }
                ++rows;
            }
            sqlite3_reset(stmt);
        }
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
    const QByteArray user_ = kUser.toUtf8();
};

void BM_RawCApiQueries(benchmark::State& state) {
    Mailbox m(static_cast<int>(state.range(0)));
    CApiFloor floor(m.path);
    if (!floor.ready()) {
        state.SkipWithError("cannot open the store");
        return;
    }
    int rows = 0;
    for (auto _ : state) rows = floor.read();
    state.counters["rows"] = rows;
}

// The floor's time per read of the three lists, in µs: the median of 5 rounds of 200.
double cApiFloorUs(const QString& path) {
    CApiFloor floor(path);
    if (!floor.ready()) return 0;
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 200; ++i) floor.read();
        rounds.push_back(double(clock.nsecsElapsed()) / 1e3 / 200);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

// A tick after another copy's unrelated write, with 20 MB bodies in "Novas" (1) or without
// (0): the lists do not read the bodies.
void BM_TickLargeBodies(benchmark::State& state) {
    Mailbox m(largeBodiesStore(state.range(0) != 0));
    ticksAfterChanges(state, m);
}

void BM_TickUnchanged(benchmark::State& state) {
    Mailbox m(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        m.tick();
    }
    reportRows(state, m);
}

// Signing in: the mailbox opens its three views over the whole table, then installs the
// user's filters, and its list reads the rows it shows.
void BM_SignInMailbox(benchmark::State& state) {
    Mailbox m(static_cast<int>(state.range(0)));
    const QStringList filters = mailboxFilters();
    for (auto _ : state) {
        std::vector<std::unique_ptr<TableView>> views;
        for (int i = 0; i < filters.size(); ++i) {
            views.push_back(std::make_unique<TableView>(m.conn.get(), "TBMsg"));
            views.back()->open();
        }
        for (auto& v : views) v->setFiltered(true);
        for (int i = 0; i < filters.size(); ++i) views[i]->setFilter(filters[i]);
        for (auto& v : views) {
            v->setReadColumns(kShown);
            v->fetch();
            benchmark::DoNotOptimize(v->rowCount());
        }
    }
}

}  // namespace

BENCHMARK(BM_SignInMailbox)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickAfterChange)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickAfterNewMessageForUser)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawQueriesAfterChange)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadWhole)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawCApiQueries)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickLargeBodies)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickUnchanged)->Arg(100'000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
