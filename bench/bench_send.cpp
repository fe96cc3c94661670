// A send as the user makes it, through the program's windows: the compose window opened from
// the mailbox, its fields set, the message posted and the mailbox lists reopened. Its cost
// must follow the user's own rows, not the number of messages stored.
// Stores are built once per size and kept in the build folder (bench/stores).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSqlQuery>

#include "BenchCopy.h"
#include "BenchSupport.h"
#include "store/ReadMeter.h"

using namespace korvana;
using bench::keptStore;
using bench::require;

namespace {

const QString kUser = QStringLiteral("ana@lindqor.com.br");
const QString kPeer = QStringLiteral("beto@lindqor.com.br");
const QString kPassword = QStringLiteral("segredo1");
constexpr int kUserRows = 100;  // of each kind: new, read, sent

// `total` messages: the user's kUserRows new, read and sent ones, the rest between 48 others.
// The messages the benchmark sends ("Medida") stay in the store and are left out of its check.
QString storeOf(int total) {
    return keptStore(
        QString("send-%1.db").arg(total),
        "SELECT (SELECT COUNT(*) FROM \"TbCad\"), SUM(\"ASSUNTO\" <> 'Medida'), "
        "SUM(\"PARA\" = ? AND \"LIDA\" = 'N'), SUM(\"PARA\" = ? AND \"LIDA\" = 'S'), "
        "SUM(\"Usuario\" = ? AND \"ASSUNTO\" <> 'Medida') FROM \"TBMsg\"",
        kUser,
        {qlonglong(50), qlonglong(total), qlonglong(kUserRows), qlonglong(kUserRows),
         qlonglong(kUserRows)},
        [&](QSqlQuery& q) {
            require(q.prepare(
                        "INSERT INTO \"TbCad\" (\"Nome\", \"login\", \"senha\") VALUES (?, ?, ?)"),
                    q);
            const QString hash = PasswordHash::hash(kPassword);
            QStringList logins{kUser, kPeer};
            for (int i = 1; i <= 48; ++i) logins << QString("p%1@lindqor.com.br").arg(i);
            for (const QString& login : logins) {
                q.addBindValue(login.section(u'@', 0, 0));
                q.addBindValue(login);
                q.addBindValue(hash);
                require(q.exec(), q);
            }
            require(q.exec(QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                   "WHERE i < %1) INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", "
                                   "\"ASSUNTO\", \"MSG\", \"LIDA\") SELECT 'p' || (i % 48 + 1) || "
                                   "'@lindqor.com.br', 'p' || ((i + 7) % 48 + 1) || "
                                   "'@lindqor.com.br', 'Assunto ' || i, 'Bom dia, segue a pauta da "
                                   "reunião de amanhã.', CASE WHEN i % 3 = 0 THEN 'N' ELSE 'S' END "
                                   "FROM n")
                               .arg(total - 3 * kUserRows)),
                    q);
            require(
                q.exec(QString("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                               "WHERE i < %1) INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", "
                               "\"ASSUNTO\", \"MSG\", \"LIDA\") SELECT CASE WHEN i % 3 = 2 THEN "
                               "'%2' ELSE '%3' END, CASE WHEN i % 3 = 2 THEN '%3' ELSE '%2' END, "
                               "'Assunto ' || i, 'Texto', CASE WHEN i % 3 = 1 THEN 'S' ELSE 'N' "
                               "END FROM n")
                           .arg(3 * kUserRows - 1)
                           .arg(kUser, kPeer)),
                q);
        });
}

void BM_Send(benchmark::State& state) {
    bench::Copy copy(storeOf(static_cast<int>(state.range(0))));
    if (!copy.showLogin() || !copy.signIn(kUser, kPassword)) {
        state.SkipWithError(qPrintable("the mailbox did not open: " +
                                       bench::part<QLabel>(FrmMain, "LblMSG")->text()));
        return;
    }
    // Ticks are measured by bench_tick.
    bench::part<QTimer>(FrmPrin, "Timer1")->stop();
    auto* newMessage = bench::part<QPushButton>(FrmPrin, "BitBtn1");
    auto* sent = bench::part<TableView>(FrmPrin, "TbMSG");

    ReadMeter::reset();
    for (auto _ : state) {
        newMessage->click();
        TFrmEnviarMSG* compose = FrmEnviarMSG;
        auto* recipients = bench::part<DBLookupComboBox>(compose, "TxtLocUsu");
        recipients->setCurrentIndex(recipients->findText(kPeer));
        bench::part<DBEdit>(compose, "TxtAssunto")->setText(QStringLiteral("Medida"));
        bench::part<DBMemo>(compose, "TxtMSG")
            ->setPlainText(QStringLiteral("Segue o texto da medida."));
        bench::part<QPushButton>(compose, "BdcEnviar")->click();
        state.PauseTiming();
        if (FrmEnviarMSG || sent->rowCount() < kUserRows) {
            state.SkipWithError("the message was not sent");
            break;
        }
        bench::settle();
        state.ResumeTiming();
    }
    const auto read = ReadMeter::counts("TBMsg");
    state.counters["rows_read"] =
        benchmark::Counter(double(read.rows), benchmark::Counter::kAvgIterations);
    state.counters["bytes_read"] =
        benchmark::Counter(double(read.bytes), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_Send)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    app.setQuitOnTerminate(false);
    return bench::runBenchmarks(argc, argv);
}
