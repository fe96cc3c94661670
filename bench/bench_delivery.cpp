// Delivery between two running copies: from Post in this process to the row being listed in
// the other copy's "Novas" view, which re-reads the store once a second as the mailbox does.
// The other copy is tools/other-copy, which the compose tests start too; its path comes from
// --other-copy=PATH, the KORVANA_OTHER_COPY environment variable, or the build tree.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <vector>

#include "BenchServer.h"
#include "BenchSupport.h"
#include "OtherCopy.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "store/TableView.h"

namespace {

QString otherCopyPath;

const QString kFrom = QStringLiteral("ana@lindqor.com.br");
const QString kTo = QStringLiteral("beto@lindqor.com.br");

// Milliseconds since the epoch at which the other copy listed message id; -1 when it did not
// within the timeout.
qint64 waitSeen(QProcess& other, qint64 id, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        const QList<QByteArray> words =
            nextLine(other, int(timeoutMs - waited.elapsed())).split(' ');
        if (words.size() == 3 && words[0] == "SEEN" && words[1].toLongLong() == id)
            return words[2].toLongLong();
    }
    return -1;
}

void BM_DeliveryToOtherCopy(benchmark::State& state) {
    if (otherCopyPath.isEmpty() || !QFileInfo(otherCopyPath).isExecutable()) {
        state.SkipWithError("the other copy's program was not found (--other-copy=PATH)");
        return;
    }
    // 0: a store file; 1: a store on a PostgreSQL server, the other copy told by its notices.
    const bool server = state.range(0) == 1;
    state.SetLabel(server ? "server" : "file");
    QTemporaryDir dir;
    QString store = dir.filePath(QStringLiteral("LindqorBD.db"));
    if (server) {
        store = BenchServer::instance().newStore("bench_delivery");
    } else {
        korvana::StoreAdministration::forSetting(store)->create();
    }
    const std::unique_ptr<korvana::Store> connection = korvana::Store::forSetting(store);
    connection->open();
    korvana::TableView messages(connection.get(), QStringLiteral("TBMsg"));
    messages.open();

    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(otherCopyPath, {store, kTo, QStringLiteral("3600000")});
    if (!other.waitForStarted() || !nextLine(other, 10000).startsWith("READY")) {
        state.SkipWithError("the other copy did not start");
        return;
    }

    std::vector<double> delays;
    for (auto _ : state) {
        // Posts fall anywhere in the other copy's tick, as the user's clicks do.
        QThread::msleep(QRandomGenerator::global()->bounded(1000));
        messages.append();
        messages.field(QStringLiteral("Usuario")).setAsString(kFrom);
        messages.field(QStringLiteral("PARA")).setAsString(kTo);
        messages.field(QStringLiteral("ASSUNTO")).setAsString(QStringLiteral("Medida"));
        messages.field(QStringLiteral("MSG")).setAsString(QStringLiteral("corpo"));
        messages.field(QStringLiteral("LIDA")).setAsString(QStringLiteral("N"));
        const qint64 posted = QDateTime::currentMSecsSinceEpoch();
        messages.post();
        const qint64 id = messages.field(QStringLiteral("ID")).asInteger();
        const qint64 seen = waitSeen(other, id, 5000);
        if (seen < 0) {
            state.SkipWithError("a message was not delivered within 5 s");
            break;
        }
        const double ms = double(seen - posted);
        delays.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    other.write("quit\n");
    other.waitForFinished(5000);

    if (delays.empty()) return;
    std::sort(delays.begin(), delays.end());
    const size_t n = delays.size();
    state.counters["median_ms"] = n % 2 ? delays[n / 2] : (delays[n / 2 - 1] + delays[n / 2]) / 2;
    state.counters["worst_ms"] = delays.back();
    state.counters["best_ms"] = delays.front();
    state.counters["messages"] = double(n);
}

BENCHMARK(BM_DeliveryToOtherCopy)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Our own option is taken out before the benchmark library reads the rest.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--other-copy=", 13) == 0)
            otherCopyPath = QString::fromLocal8Bit(argv[i] + 13);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (otherCopyPath.isEmpty()) otherCopyPath = qEnvironmentVariable("KORVANA_OTHER_COPY");
#ifdef KORVANA_OTHER_COPY
    if (otherCopyPath.isEmpty()) otherCopyPath = QStringLiteral(KORVANA_OTHER_COPY);
#endif
    return bench::runBenchmarks(argc, argv);
}
