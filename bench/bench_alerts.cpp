// What the new-message alerts add to the mailbox tick: the alerts' look at the rows of "Novas"
// after another copy stored a message for the user, beside the re-read of that view.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

#include "BenchSupport.h"
#include "messaging/NewMessageAlerts.h"
#include "store/Filter.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "store/TableView.h"
#include "toolkit/Application.h"
#include "toolkit/Attention.h"

using namespace korvana;

namespace {

const QString kUser = "usuario@lindqor.com.br";
const QString kOther = "pessoa@lindqor.com.br";

struct Novas {
    explicit Novas(int rows) {
        path = dir.filePath("bench.db");
        StoreAdministration::forSetting(path)->create();
        other = Store::forSetting(path);
        other->open();
        other->write([&] {
            for (int i = 0; i < rows; ++i) store("Assunto " + QString::number(i));
        });
        conn = Store::forSetting(path);
        conn->open();
        view = std::make_unique<TableView>(conn.get(), "TBMsg");
        view->setReadColumns({"ID", "DATA", "Usuario", "PARA", "ASSUNTO", "LIDA"});
        view->setFilter("Para=" + Filter::quoted(kUser) + "And Lida=" + Filter::quoted("N"));
        view->setFiltered(true);
        view->open();
        view->fetch();
    }

    void store(const QString& subject) {
        other->execute(
            "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", \"LIDA\") "
            "VALUES (?, ?, ?, ?, 'N')",
            {kOther, kUser, subject, QStringLiteral("texto")});
    }

    // Another copy stores one new message for the user and drops the one it stored before, so
    // the list keeps its length and always holds one message never listed before.
    void otherCopySends() {
        other->write([&] {
            other->execute("DELETE FROM \"TBMsg\" WHERE \"ASSUNTO\" = 'nova' AND \"PARA\" = ?",
                           {kUser});
            store("nova");
        });
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<Store> conn;
    std::unique_ptr<Store> other;
    std::unique_ptr<TableView> view;
};

void BM_RefreshAfterNewMessage(benchmark::State& state) {
    Novas n(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        n.otherCopySends();
        state.ResumeTiming();
        n.view->refresh();
    }
    state.counters["rows"] = n.view->rowCount();
}

void BM_LookAfterNewMessage(benchmark::State& state) {
    Novas n(static_cast<int>(state.range(0)));
    QWidget mailbox;  // never active: every new message is announced
    NewMessageAlerts alerts(&mailbox, n.view.get(), [] {});
    alerts.start(kUser);
    int announced = 0;
    korvana::Application::instance()->setAttentionRecorder(
        [&](const AttentionRequest&) { ++announced; });
    for (auto _ : state) {
        state.PauseTiming();
        n.otherCopySends();
        n.view->refresh();
        state.ResumeTiming();
        alerts.look();
    }
    korvana::Application::instance()->setAttentionRecorder(nullptr);
    state.counters["rows"] = n.view->rowCount();
    // An alert and a notification per iteration, or the look measured nothing.
    state.counters["requests/iteration"] = double(announced) / double(state.iterations());
}

// A tick when nothing changed: the view skips its read and the look has nothing to do.
void BM_TickUnchanged(benchmark::State& state) {
    Novas n(static_cast<int>(state.range(0)));
    QWidget mailbox;
    NewMessageAlerts alerts(&mailbox, n.view.get(), [] {});
    alerts.start(kUser);
    for (auto _ : state) {
        n.view->refresh();
        alerts.look();
    }
}

}  // namespace

BENCHMARK(BM_RefreshAfterNewMessage)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMicrosecond);
// A fixed count: the look takes microseconds around a paused write, and the library would raise
// its iterations for minutes.
BENCHMARK(BM_LookAfterNewMessage)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickUnchanged)->Arg(10'000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    korvana::Application app(argc, argv);
    Q_INIT_RESOURCE(app);  // the program's icon, which the tray's badge is drawn on
    return bench::runBenchmarks(argc, argv);
}
