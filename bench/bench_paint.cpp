// What a new message for the user costs the signed-in mailbox on screen (offscreen here): the
// tick that reads it, puts it in "Novas", alerts, and paints what changed, beside the floor: a
// plain QTableView over a QStandardItemModel of as many rows gaining a row, shown in a window
// of the same size on the same display. CPU time of the program's thread, which paints too.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <vector>

#include "BenchCopy.h"
#include "BenchSupport.h"
#include "messaging/UntPrin.h"
#include "toolkit/Application.h"

namespace {

const QString kAna = QStringLiteral("ana@lindqor.com.br");
const QString kBia = QStringLiteral("bia@lindqor.com.br");
const QString kSenha = QStringLiteral("segredo");
const QStringList kTitles{"Data", "De", "Para", "Assunto", "Lida", "ID"};

// The signed-in mailbox over a store where ana has `rows` new messages, its timer stopped so
// that only the benchmark ticks.
struct Mailbox {
    explicit Mailbox(int rows) {
        store.addAccount(kAna, kSenha);
        store.addAccount(kBia, kSenha);
        store.addMessages(kBia, kAna, rows);
        copy = std::make_unique<bench::Copy>(store.path());
        if (!copy->showLogin() || !copy->signIn(kAna, kSenha))
            throw korvana::StoreError("the mailbox did not open");
        bench::part<QTimer>(FrmPrin, "Timer1")->stop();
        other = korvana::Store::forSetting(store.path());
        other->open();
        bench::settle();
    }
    ~Mailbox() {
        other.reset();
        copy.reset();
    }

    void tick() {
        FrmPrin->Tick();
        bench::settle();
    }

    bench::NewStore store;
    std::unique_ptr<bench::Copy> copy;
    std::unique_ptr<korvana::Store> other;
};

// A row of the plain table, as the mailbox's list shows one.
QList<QStandardItem*> plainRow(int i) {
    QList<QStandardItem*> items;
    items << new QStandardItem(QStringLiteral("02/01/2027 10:00:00")) << new QStandardItem(kBia)
          << new QStandardItem(kAna) << new QStandardItem(QStringLiteral("Assunto %1").arg(i))
          << new QStandardItem(QStringLiteral("N")) << new QStandardItem(QString::number(i));
    return items;
}

// CPU time of this thread so far, in µs.
double threadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

double plainTableFloorUs(int rows);

// Each iteration: another copy stores a message for ana (not timed), and the tick after it
// with the painting it causes (timed); the message is taken away again, untimed. Beside it the
// floor (BM_PlainTableGainsRow's, measured here).
void BM_MailboxNewMessage(benchmark::State& state) {
    Mailbox m(static_cast<int>(state.range(0)));
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        m.other->execute(
            "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", \"LIDA\") "
            "VALUES (?, ?, 'Nova', 'texto', 'N')",
            {kBia, kAna});
        state.ResumeTiming();
        const double start = threadCpuUs();
        m.tick();
        cpu += threadCpuUs() - start;
        state.PauseTiming();
        m.other->execute("DELETE FROM \"TBMsg\" WHERE \"ASSUNTO\" = 'Nova'");
        m.tick();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(state.range(0));
    const double floor = plainTableFloorUs(static_cast<int>(state.range(0)));
    state.counters["cpu_us"] = cpu / double(state.iterations());
    state.counters["floor_cpu_us"] = floor;
    state.counters["x_floor"] = cpu / double(state.iterations()) / floor;
}

// The floor: a plain table of as many rows, in a maximized window, gaining a row at the end
// (the list's order) and painting it; the row is taken away again, untimed.
void BM_PlainTableGainsRow(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    QStandardItemModel model(0, int(kTitles.size()));
    model.setHorizontalHeaderLabels(kTitles);
    for (int i = 0; i < rows; ++i) model.appendRow(plainRow(i));
    QTableView table;
    table.setModel(&model);
    table.showMaximized();
    table.activateWindow();
    if (!QTest::qWaitForWindowExposed(&table)) {
        state.SkipWithError("the table was not shown");
        return;
    }
    bench::settle();
    for (auto _ : state) {
        model.appendRow(plainRow(rows));
        bench::settle();
        state.PauseTiming();
        model.removeRow(rows);
        bench::settle();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
}

// The floor's CPU per row gained, in µs: the median of 5 rounds of 60.
double plainTableFloorUs(int rows) {
    QStandardItemModel model(0, int(kTitles.size()));
    model.setHorizontalHeaderLabels(kTitles);
    for (int i = 0; i < rows; ++i) model.appendRow(plainRow(i));
    QTableView table;
    table.setModel(&model);
    table.showMaximized();
    if (!QTest::qWaitForWindowExposed(&table)) return 0;
    bench::settle();
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        double cpu = 0;
        for (int i = 0; i < 60; ++i) {
            const double start = threadCpuUs();
            model.appendRow(plainRow(rows));
            bench::settle();
            cpu += threadCpuUs() - start;
            model.removeRow(rows);
            bench::settle();
        }
        rounds.push_back(cpu / 60);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

}  // namespace

// Fixed counts: the untimed part of each iteration is larger than the timed one, and the
// library would otherwise run it for minutes.
BENCHMARK(BM_MailboxNewMessage)->Arg(1'000)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTableGainsRow)->Arg(1'000)->Iterations(300)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    korvana::Application app(argc, argv);
    app.setTitle(QStringLiteral("Korvana"));
    return bench::runBenchmarks(argc, argv);
}
