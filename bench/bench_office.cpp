// An office on one file store (a terminal server): N copies, each a user's three lists
// refreshed once a second (tools/other-copy), left alone for 10 s and then for 10 s while other
// staff store two messages a second that concern none of them. Their CPU, read from
// /proc/PID/stat, should hardly move: a change that is not a copy's own is not read by it.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "store/Store.h"

namespace {

constexpr int kSeconds = 10;
constexpr int kMessagesEach = 300;  // of each of the three lists, per user

QString userOf(int i) { return QString("pessoa%1@lindqor.com.br").arg(i); }

// User and system time of a process so far, in seconds.
double cpuSeconds(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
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
    korvana::Store::createAt(path);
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
    state.counters["cpu_idle_s"] = idle;
    state.counters["cpu_writes_s"] = busy;
    state.counters["ratio"] = idle > 0 ? busy / idle : 0;
}

}  // namespace

BENCHMARK(BM_OfficeOnOneFile)->Arg(20)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
