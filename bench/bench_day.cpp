// A bounded working day: 500 messages opened and 50 sign-ins and log-offs in one running copy,
// counting the program's top-level windows and its resident memory (/proc/self/statm). Read
// windows and mailboxes that can never be shown again are freed, so neither keeps growing.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>

#include "BenchCopy.h"
#include "BenchSupport.h"

namespace {

const QString kAna = QStringLiteral("ana@lindqor.com.br");
const QString kSenha = QStringLiteral("segredo");

double residentMb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const double pages = statm.readAll().split(' ').value(1).toDouble();
    return pages * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// sessions sign-ins, each reading perSession new messages, then logging off.
bool workingDay(bench::Copy& copy, int sessions, int perSession) {
    for (int s = 0; s < sessions; ++s) {
        if (!copy.signIn(kAna, kSenha)) return false;
        for (int i = 0; i < perSession; ++i) {
            if (!copy.readFirstNewMessage()) return false;
        }
        copy.logOff();
    }
    return true;
}

void BM_WorkingDay(benchmark::State& state) {
    const int sessions = 50, perSession = 10;  // 500 messages opened
    bench::NewStore store;
    store.addAccount(kAna, kSenha);
    store.addMessages(kAna, kAna, sessions * perSession + 5 * 10);
    bench::Copy copy(store.path());
    // One session first, so caches that fill once (fonts, styles) are not counted.
    if (!copy.showLogin() || !workingDay(copy, 5, 10)) {
        state.SkipWithError("the warm-up session failed");
        return;
    }
    const double rssBefore = residentMb();
    const int windowsBefore = int(QApplication::topLevelWidgets().size());
    for (auto _ : state) {
        if (!workingDay(copy, sessions, perSession)) {
            state.SkipWithError("a session failed");
            return;
        }
    }
    state.counters["opened"] = sessions * perSession;
    state.counters["sign_ins"] = sessions;
    state.counters["windows_before"] = windowsBefore;
    state.counters["windows_after"] = int(QApplication::topLevelWidgets().size());
    state.counters["rss_before_mb"] = rssBefore;
    state.counters["rss_growth_mb"] = residentMb() - rssBefore;
}

BENCHMARK(BM_WorkingDay)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    korvana::Application app(argc, argv);
    app.setQuitOnTerminate(false);
    app.setTitle(QStringLiteral("Korvana"));
    return bench::runBenchmarks(argc, argv);
}
