// The mailbox tick over a PostgreSQL server beside the same tick over a file, on the same
// 100,000 messages: unchanged, after a change that concerns the user (against the same three
// queries run straight on the store), after a change that concerns someone else; the lists read
// whole beside the same statements through libpq alone; and 50 writer processes at once for
// 10 s. The server is a throw-away one started for the run.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "BenchServer.h"
#include "BenchSupport.h"
#include "store/Filter.h"
#include "store/PasswordHash.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreCopy.h"
#include "store/StoreError.h"
#include "store/TableView.h"
#include "store/sql/SqlStatements.h"

using namespace korvana;

namespace {

const QString kUser = "usuario@lindqor.com.br";
const QString kPassword = "senha";
constexpr int kMessages = 100'000;
// The columns the lists show.
const QStringList kShown = {"ID", "DATA", "Usuario", "PARA", "ASSUNTO", "LIDA"};

// The server store, and a file copy of it made by korvana-store copy's code.
struct Stores {
    QString server, shared, file;
};

const Stores& stores() {
    static const Stores s = [] {
        Stores out;
        out.server = BenchServer::instance().newStore("bench_tick");
        out.shared = BenchServer::shared(out.server);
        const std::unique_ptr<Store> c = Store::forSetting(out.server);
        c->open();
        // The user signs in as the account's own role, as the program does.
        c->write([&] {
            c->execute("INSERT INTO \"TbCad\" (\"login\", \"senha\") VALUES (?, ?)",
                       {kUser, PasswordHash::hash(kPassword)});
        });
        // 1 message in 33 is the user's: a third new, a third read, a third sent.
        c->write([&] {
            const QString sql =
                QString(
                    "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", \"LIDA\") "
                    "SELECT CASE WHEN i %% 99 = 66 THEN '%1' ELSE 'pessoa' || (i %% 200) || "
                    "'@lindqor.com.br' END, CASE WHEN i %% 99 IN (0, 33) THEN '%1' ELSE 'pessoa' "
                    "|| "
                    "((i * 7 + 3) %% 200) || '@lindqor.com.br' END, 'Assunto ' || i, 'Bom dia, "
                    "segue "
                    "a pauta da reunião de amanhã. Qualquer dúvida me avise. Abraço.', CASE WHEN i "
                    "%% 99 = 33 OR i %% 3 <> 0 THEN 'S' ELSE 'N' END FROM generate_series(1, %2) i")
                    .arg(kUser)
                    .arg(kMessages)
                    .replace("%%", "%");
            c->execute(sql);
        });
        // The file beside the other benchmarks' stores, made anew from the server each run.
        QDir folder(QStringLiteral(KORVANA_BENCH_STORES));
        folder.mkpath(".");
        out.file = folder.filePath("server-copy.db");
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(out.file + suffix);
        copyStore(out.server, out.file);
        return out;
    }();
    return s;
}

QStringList mailboxFilters() {
    return {"Usuario=" + Filter::quoted(kUser),
            "Para=" + Filter::quoted(kUser) + "And Lida=" + Filter::quoted("N"),
            "Para=" + Filter::quoted(kUser) + "And Lida=" + Filter::quoted("S")};
}

// What the three lists read, as plain SQL run straight on the store.
const char* const kRawQueries[] = {
    "SELECT \"ID\", \"DATA\", \"Usuario\", \"PARA\", \"ASSUNTO\", \"LIDA\" FROM \"TBMsg\" WHERE "
    "\"Usuario\" = ? ORDER BY \"ID\"",
    "SELECT \"ID\", \"DATA\", \"Usuario\", \"PARA\", \"ASSUNTO\", \"LIDA\" FROM \"TBMsg\" WHERE "
    "\"PARA\" = ? AND \"LIDA\" = 'N' ORDER BY \"ID\"",
    "SELECT \"ID\", \"DATA\", \"Usuario\", \"PARA\", \"ASSUNTO\", \"LIDA\" FROM \"TBMsg\" WHERE "
    "\"PARA\" = ? AND \"LIDA\" = 'S' ORDER BY \"ID\"",
};

struct Mailbox {
    explicit Mailbox(bool server)
        : conn(Store::forSetting(server ? stores().shared : stores().file)),
          other(Store::forSetting(server ? stores().server : stores().file)) {
        conn->open();
        other->open();
        if (!conn->signIn(kUser, kPassword)) throw StoreError("the user could not sign in");
        for (const QString& filter : mailboxFilters()) {
            auto v = std::make_unique<TableView>(conn.get(), "TBMsg");
            v->setFilter(filter);
            v->setFiltered(true);
            v->setReadColumns(kShown);  // as the mailbox does: never the bodies
            v->open();
            v->fetch();  // the list shows its rows
            views.push_back(std::move(v));
        }
    }

    // Another copy changes a message of the user's "Recebidas", or of someone else; on a server
    // the notice has arrived before the tick is timed.
    void otherCopyWrites(bool concernsUser) {
        other->write([&] {
            other->execute(
                QString("UPDATE \"TBMsg\" SET \"ASSUNTO\" = ? WHERE \"ID\" = (SELECT min(\"ID\") "
                        "FROM \"TBMsg\" WHERE \"PARA\" %1 ?)")
                    .arg(concernsUser ? "=" : "<>"),
                {QString("Assunto mudado %1").arg(++counter), kUser});
        });
        // A server tells the user's copy of its own messages only.
        if (concernsUser) conn->waitForNotice(5000);
    }

    void tick() {
        conn->readTogether([&] {
            for (auto& v : views) v->refresh();
        });
    }

    std::unique_ptr<Store> conn;
    std::unique_ptr<Store> other;
    std::vector<std::unique_ptr<TableView>> views;
    int counter = 0;
};

void BM_TickUnchanged(benchmark::State& state) {
    Mailbox m(state.range(0) == 1);
    for (auto _ : state) m.tick();
    state.SetLabel(state.range(0) == 1 ? "server" : "file");
}

void BM_TickAfterChangeForUser(benchmark::State& state) {
    Mailbox m(state.range(0) == 1);
    for (auto _ : state) {
        m.otherCopyWrites(true);
        QElapsedTimer t;
        t.start();
        m.tick();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.SetLabel(state.range(0) == 1 ? "server" : "file");
}

void BM_TickAfterChangeForOthers(benchmark::State& state) {
    Mailbox m(state.range(0) == 1);
    for (auto _ : state) {
        m.otherCopyWrites(false);
        QElapsedTimer t;
        t.start();
        m.tick();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.SetLabel(state.range(0) == 1 ? "server" : "file");
}

void BM_RawQueriesAfterChangeForUser(benchmark::State& state) {
    Mailbox m(state.range(0) == 1);
    for (auto _ : state) {
        m.otherCopyWrites(true);
        QElapsedTimer t;
        t.start();
        for (const char* sql : kRawQueries) {
            const QVector<StoreRow> rows = m.conn->query(QString::fromLatin1(sql), {kUser});
            benchmark::DoNotOptimize(rows.data());
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.SetLabel(state.range(0) == 1 ? "server" : "file");
}

// The floor of a server's whole read: the views' own statements, prepared on one libpq
// connection as the signed-in account's role (so under the same row rules), each value taken
// the least way: an integer parsed, anything else made a QString from its text.
class LibpqFloor {
public:
    LibpqFloor(const QString& uri, const QString& role, const QVector<Selection>& selections) {
        conn_ = PQconnectdb(uri.toUtf8().constData());
        if (PQstatus(conn_) != CONNECTION_OK) throw StoreError(PQerrorMessage(conn_));
        command("SET TimeZone = 'UTC'");
        // The row rules ask for session_user: the session as the account, not a role set.
        command("SET SESSION AUTHORIZATION \"" + role.toUtf8() + "\"");
        for (const Selection& selection : selections) {
            const SqlStatement s = SqlStatements::select(selection, {});
            Statement st;
            st.name = "floor_" + QByteArray::number(statements_.size());
            for (const QVariant& v : s.values) st.values.push_back(v.toString().toUtf8());
            PGresult* r =
                PQprepare(conn_, st.name.constData(), dollars(s.sql).constData(), 0, nullptr);
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            if (!ok) throw StoreError(PQerrorMessage(conn_));
            statements_.push_back(std::move(st));
        }
    }
    ~LibpqFloor() { PQfinish(conn_); }
    LibpqFloor(const LibpqFloor&) = delete;
    LibpqFloor& operator=(const LibpqFloor&) = delete;

    // One read of the lists; the rows read.
    int read() {
        int total = 0;
        for (const Statement& st : statements_) {
            std::vector<const char*> values;
            for (const QByteArray& v : st.values) values.push_back(v.constData());
            PGresult* r = PQexecPrepared(conn_, st.name.constData(), int(values.size()),
                                         values.data(), nullptr, nullptr, 0);
            if (PQresultStatus(r) != PGRES_TUPLES_OK) {
                PQclear(r);
                throw StoreError(PQerrorMessage(conn_));
            }
            const int rows = PQntuples(r), columns = PQnfields(r);
            for (int i = 0; i < rows; ++i) {
                for (int c = 0; c < columns; ++c) {
                    if (PQgetisnull(r, i, c)) continue;
                    const char* s = PQgetvalue(r, i, c);
                    const int length = PQgetlength(r, i, c);
                    if (PQftype(r, c) == 20 || PQftype(r, c) == 23) {  // int8, int4
                        qint64 n = 0;
                        std::from_chars(s, s + length, n);
                        benchmark::DoNotOptimize(n);
                    } else {
                        const QString text = QString::fromUtf8(s, length);
                        benchmark::DoNotOptimize(text);
                    }
                }
            }
            total += rows;
            PQclear(r);
        }
        return total;
    }

private:
    struct Statement {
        QByteArray name;
        std::vector<QByteArray> values;
    };

    void command(const QByteArray& sql) {
        PGresult* r = PQexec(conn_, sql.constData());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok) throw StoreError(PQerrorMessage(conn_));
    }
    // The statement with $1, $2, ... for its ?s (none is inside quotes in a list's select).
    static QByteArray dollars(const QString& sql) {
        QByteArray out;
        int n = 0;
        for (const char c : sql.toUtf8()) {
            if (c == '?')
                out += "$" + QByteArray::number(++n);
            else
                out += c;
        }
        return out;
    }

    PGconn* conn_ = nullptr;
    std::vector<Statement> statements_;
};

double threadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// The lists read whole, as after a reconnection or a change of unknown scope: each view closed,
// opened and read again. On a server, beside it the floor (LibpqFloor) measured in the same
// run: the median of 5 rounds of 50 reads.
void BM_ReadWhole(benchmark::State& state) {
    const bool server = state.range(0) == 1;
    Mailbox m(server);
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
    int rows = 0;
    for (const auto& v : m.views) rows += v->rowCount();
    state.counters["rows"] = rows;
    state.SetLabel(server ? "server" : "file");
    if (!server) return;
    // What the views select: the columns shown, under each list's filter.
    QVector<Selection> selections;
    for (const QString& filter : mailboxFilters()) {
        Selection s;
        s.table = &Schema::tbMsg();
        for (const QString& name : kShown) s.columns << s.table->indexOf(name);
        std::sort(s.columns.begin(), s.columns.end());
        s.conditions = Filter::parse(filter, *s.table);
        selections << s;
    }
    LibpqFloor floor(stores().server, m.conn->scalar("SELECT current_user").toString(), selections);
    if (const int read = floor.read(); read != rows) {
        state.SkipWithError(qPrintable(QString("the floor read %1 rows").arg(read)));
        return;
    }
    // The floor's time and this thread's CPU time per read (the read's own CPU is the "CPU"
    // column).
    std::vector<double> rounds, cpu;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        const double cpuBefore = threadCpuUs();
        for (int i = 0; i < 50; ++i) floor.read();
        cpu.push_back((threadCpuUs() - cpuBefore) / 50);
        rounds.push_back(double(t.nsecsElapsed()) / 1e3 / 50);
    }
    std::sort(rounds.begin(), rounds.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["floor_us"] = rounds[rounds.size() / 2];
    state.counters["floor_cpu_us"] = cpu[cpu.size() / 2];
    state.counters["x_floor"] = us / rounds[rounds.size() / 2];
}

// One writer process: posts messages as fast as it can for the given seconds through a view,
// as the compose window does; prints "written N errors E".
int writer(const QString& store, const QString& login, int seconds) {
    const std::unique_ptr<Store> c = Store::forSetting(store);
    int written = 0, errors = 0;
    try {
        c->open();
        TableView v(c.get(), "TBMsg");
        v.open();
        const QDeadlineTimer end(seconds * 1000);
        while (!end.hasExpired()) {
            try {
                v.append();
                v.field("Usuario").setAsString(login);
                v.field("PARA").setAsString(kUser);
                v.field("ASSUNTO").setAsString(QString("carga %1").arg(written));
                v.field("LIDA").setAsString("N");
                v.post();
                ++written;
            } catch (const StoreError& e) {
                ++errors;
                std::fprintf(stderr, "%s\n", qPrintable(e.text()));
                v.cancel();
            }
        }
    } catch (const StoreError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        ++errors;
    }
    std::printf("written %d errors %d\n", written, errors);
    return 0;
}

void BM_FiftyWriters(benchmark::State& state) {
    const QString store = BenchServer::instance().newStore("bench_writers");
    constexpr int kWriters = 50, kSeconds = 10;
    for (auto _ : state) {
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < kWriters; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(QCoreApplication::applicationFilePath(),
                     {"--writer", store, QString("w%1@x").arg(i), QString::number(kSeconds)});
            processes.push_back(std::move(p));
        }
        int written = 0, errors = 0, lost = 0;
        const std::unique_ptr<Store> c = Store::forSetting(store);
        c->open();
        for (int i = 0; i < kWriters; ++i) {
            QProcess& p = *processes[i];
            p.waitForFinished((kSeconds + 60) * 1000);
            const QStringList words = QString(p.readAllStandardOutput()).split(' ');
            const int mine = words.value(1).toInt();
            written += mine;
            errors += words.value(3).toInt() + (p.exitCode() != 0 ? 1 : 0);
            lost += mine - c->scalar("SELECT count(*) FROM \"TBMsg\" WHERE \"Usuario\" = ?",
                                     {QString("w%1@x").arg(i)})
                               .toInt();
        }
        state.counters["rows_per_s"] = double(written) / kSeconds;
        state.counters["written"] = written;
        state.counters["errors"] = errors;
        state.counters["lost"] = lost;
    }
}

}  // namespace

BENCHMARK(BM_TickUnchanged)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// Timed by hand: only the tick, not the other copy's write before it.
BENCHMARK(BM_TickAfterChangeForUser)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawQueriesAfterChangeForUser)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickAfterChangeForOthers)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadWhole)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FiftyWriters)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--writer") == 0) {
        return writer(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                      atoi(argv[4]));
    }
    return bench::runBenchmarks(argc, argv);
}
