// CPU used by a signed-in copy to which nothing happens, over 10 s, read from /proc for a child
// process: once the banner is still (after its 5,050 ticks, fast-forwarded here) and while it
// still moves. The child is this program started with --idle-copy; it runs the program's windows
// offscreen over a store made for the run, signs in and then only runs its event loop.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <cstring>

#include "BenchCopy.h"
#include "BenchSupport.h"

namespace {

const char* const kIdleCopy = "--idle-copy";
constexpr int kSeconds = 10;

const QString kAna = QStringLiteral("ana@lindqor.com.br");
const QString kSenha = QStringLiteral("segredo");

int runIdleCopy(int argc, char** argv, bool still, const QString& store) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    korvana::Application app(argc, argv);
    app.setTitle(QStringLiteral("Korvana"));
    bench::Copy copy(store);
    if (!copy.showLogin() || !copy.signIn(kAna, kSenha)) return 1;
    if (still) {
        for (int i = 0; i < 5050; ++i) FrmMain->Tick();
    }
    bench::settle();
    std::printf("READY\n");
    std::fflush(stdout);
    return app.exec();
}

// CPU time of a process so far: from /proc/PID/schedstat (nanoseconds on a CPU) and from
// /proc/PID/stat (user and system time, in clock ticks).
struct CpuTime {
    double schedNs = 0;
    double statNs = 0;
};

CpuTime cpuOf(qint64 pid) {
    CpuTime t;
    QFile sched(QString("/proc/%1/schedstat").arg(pid));
    if (sched.open(QIODevice::ReadOnly)) t.schedNs = sched.readAll().split(' ').value(0).toDouble();
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // Fields after the command name, which is in parentheses and may hold blanks.
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        const double ticks = f.value(11).toDouble() + f.value(12).toDouble();  // utime, stime
        t.statNs = ticks * 1e9 / double(sysconf(_SC_CLK_TCK));
    }
    return t;
}

void BM_IdleSignedInCopy(benchmark::State& state) {
    const bool still = state.range(0) == 1;
    // Made here, so that it goes with its folder once the child is killed.
    bench::NewStore store;
    store.addAccount(kAna, kSenha);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kIdleCopy), still ? "still" : "moving", store.path()});
    if (!child.waitForStarted(10000) || !child.waitForReadyRead(30000) ||
        !child.readLine().startsWith("READY")) {
        state.SkipWithError("the idle copy did not start");
        return;
    }
    QThread::msleep(500);  // whatever the sign-in left to do
    CpuTime used;
    for (auto _ : state) {
        const CpuTime before = cpuOf(child.processId());
        QElapsedTimer clock;
        clock.start();
        QThread::sleep(kSeconds);
        const CpuTime after = cpuOf(child.processId());
        const double wallNs = double(clock.nsecsElapsed());
        used.schedNs = after.schedNs - before.schedNs;
        used.statNs = after.statNs - before.statNs;
        state.SetIterationTime(wallNs / 1e9);
        state.counters["cpu_ms"] = used.schedNs / 1e6;
        state.counters["core_percent"] = 100.0 * used.schedNs / wallNs;
        state.counters["stat_cpu_ms"] = used.statNs / 1e6;
    }
    child.kill();
    child.waitForFinished(5000);
}

BENCHMARK(BM_IdleSignedInCopy)
    ->ArgName("banner_still")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kIdleCopy) == 0) {
        return runIdleCopy(argc, argv, std::strcmp(argv[2], "still") == 0,
                           QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
