// An office on one file store (a terminal server): N copies, each a user's three lists
// refreshed once a second (tools/other-copy), left alone for 10 s and then for 10 s while other
// staff store two messages a second that concern none of them. Their CPU, read from the
// threads' schedstat, should hardly move beside the idle floor: a change that is not a copy's
// own is not read by it.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"

namespace {

constexpr int kSeconds = 10;
constexpr int kMessagesEach = 300;  // of each of the three lists, per user

QString userOf(int i) { return QString("pessoa%1@lindqor.com.br").arg(i); }

// CPU time of a process so far, in seconds: the nanoseconds on a CPU of each of its threads
// (/proc/PID/task/TID/schedstat). The clock ticks of /proc/PID/stat (10 ms) are too coarse
// for a copy that uses a fraction of a millisecond in 10 s.
double cpuSeconds(qint64 pid) {
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    double ns = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile sched(tasks.filePath(task + "/schedstat"));
        if (sched.open(QIODevice::ReadOnly)) ns += sched.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e9;
}

double cpuOf(const std::vector<std::unique_ptr<QProcess>>& copies) {
    double total = 0;
    for (const auto& p : copies) total += cpuSeconds(p->processId());
    return total;
}

void BM_OfficeOnOneFile(benchmark::State& state) {
    const int copies = static_cast<int>(state.range(0));
    QTemporaryDir dir(QStringLiteral(KORVANA_BENCH_STORES) + "/office-XXXXXX");
    const QString path = dir.filePath("LindqorBD.db");
    korvana::StoreAdministration::forSetting(path)->create();
    const std::unique_ptr<korvana::Store> other = korvana::Store::forSetting(path);
    other->open();
    other->write([&] {
        for (int u = 0; u < copies; ++u) {
            for (int i = 0; i < kMessagesEach; ++i) {
                const QString peer = userOf((u + 1) % copies);
                for (const auto& [from, to, lida] :
                     {std::tuple{peer, userOf(u), "N"}, std::tuple{peer, userOf(u), "S"},
                      std::tuple{userOf(u), peer, "S"}}) {
                    other->execute(
                        "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", "
                        "\"LIDA\") VALUES (?, ?, 'Assunto', 'texto', ?)",
                        {from, to, QString::fromLatin1(lida)});
                }
            }
        }
    });
    std::vector<std::unique_ptr<QProcess>> running;
    for (int u = 0; u < copies; ++u) {
        auto p = std::make_unique<QProcess>();
        p->start(KORVANA_OTHER_COPY, {path, userOf(u), QString::number(3 * kSeconds * 1000)});
        running.push_back(std::move(p));
    }
    for (auto& p : running) {
        if (!p->waitForReadyRead(30000) || !p->readLine().startsWith("READY")) {
            state.SkipWithError("a copy did not start");
            return;
        }
    }
    QThread::sleep(2);  // every copy past its first ticks
    double idle = 0, busy = 0;
    for (auto _ : state) {
        double before = cpuOf(running);
        QThread::sleep(kSeconds);
        idle = cpuOf(running) - before;
        before = cpuOf(running);
        QElapsedTimer clock;
        clock.start();
        int written = 0;
        while (clock.elapsed() < kSeconds * 1000) {
            // Staff outside the copies write to each other.
            other->write([&] {
                other->execute(
                    "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", "
                    "\"LIDA\") VALUES ('fora1@lindqor.com.br', 'fora2@lindqor.com.br', 'Outro', "
                    "'texto', 'N')");
            });
            ++written;
            QThread::msleep(qMax<qint64>(0, written * 500 - clock.elapsed()));
        }
        busy = cpuOf(running) - before;
    }
    for (auto& p : running) {
        p->write("quit\n");
        p->waitForFinished(5000);
    }
    state.counters["copies"] = copies;
    // The idle copies are the floor the writes are measured against.
    state.counters["cpu_idle_ms"] = idle * 1e3;
    state.counters["cpu_writes_ms"] = busy * 1e3;
    state.counters["ratio"] = idle > 0 ? busy / idle : 0;
}

}  // namespace

BENCHMARK(BM_OfficeOnOneFile)->Arg(20)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
