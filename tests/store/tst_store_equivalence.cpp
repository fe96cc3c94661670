// Copies of the mailbox's three lists, each on its own connection, refreshed without pause while
// another process writes; whenever it pauses, every list holds what a fresh read gives.
// KORVANA_EQUIV_SECONDS: how long it writes (without it the test is skipped); KORVANA_EQUIV_RATE:
// writes a second (0, the default: as fast as it can); KORVANA_EQUIV_SEED: the writes' seed.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>
#include <memory>

#include "TempStore.h"
#include "store/Filter.h"
#include "store/PasswordHash.h"
#include "store/Store.h"
#include "store/StoreError.h"
#include "store/TableView.h"

using namespace korvana;
using korvana::Filter::quoted;

namespace {

const QStringList kShown{"ID", "DATA", "Usuario", "PARA", "ASSUNTO", "LIDA"};
const QStringList kListNames{"Novas", "Envidas", "Recebidas"};

// The filters of the mailbox's lists (TFrmPrin::FormActivate), in the order of kListNames.
QStringList filtersOf(const QString& login) {
    return {"Para=" + quoted(login) + "And Lida=" + quoted("N"), "Usuario=" + quoted(login),
            "Para=" + quoted(login) + "And Lida=" + quoted("S")};
}

using Rows = QVector<QVector<QVariant>>;

// The shown columns of every row a view holds, in order.
Rows rowsOf(const TableView& view) {
    Rows out;
    for (int row = 0; row < view.rowCount(); ++row) {
        QVector<QVariant> values;
        for (const QString& column : kShown)
            values << view.value(row, view.table().indexOf(column));
        out << values;
    }
    return out;
}

// What differs between the rows a list holds and those it should: the keys missing and
// extra, and the first rows whose values differ.
QString difference(const Rows& held, const Rows& expected) {
    QMap<qint64, QVector<QVariant>> h, e;
    for (const auto& r : held) h.insert(r[0].toLongLong(), r);
    for (const auto& r : expected) e.insert(r[0].toLongLong(), r);
    QStringList missing, extra, differ;
    for (auto it = e.cbegin(); it != e.cend(); ++it) {
        if (!h.contains(it.key()))
            missing << QString::number(it.key());
        else if (h[it.key()] != *it && differ.size() < 5) {
            QStringList was, is;
            for (const QVariant& v : h[it.key()]) was << v.toString();
            for (const QVariant& v : *it) is << v.toString();
            differ << was.join('|') + " instead of " + is.join('|');
        }
    }
    for (auto it = h.cbegin(); it != h.cend(); ++it) {
        if (!e.contains(it.key())) extra << QString::number(it.key());
    }
    QStringList out;
    if (!missing.isEmpty()) out << "missing " + missing.mid(0, 20).join(' ');
    if (!extra.isEmpty()) out << "extra " + extra.mid(0, 20).join(' ');
    if (!differ.isEmpty()) out << "values " + differ.join("; ");
    if (out.isEmpty() && held != expected) out << "out of order";
    return out.join(", ");
}

// One running copy reduced to the mailbox's lists: its own connection, signed in.
struct Copy {
    QString login;
    std::unique_ptr<Store> store;
    std::vector<std::unique_ptr<TableView>> lists;
};

// The mailbox's tick: its three lists refreshed with one look at the store; or each list
// refreshed on its own, as a view is outside the tick, with a look of its own.
void tick(Copy& copy, bool together) {
    const auto refresh = [&] {
        for (auto& list : copy.lists) list->refresh();
    };
    if (together)
        copy.store->readTogether(refresh);
    else
        refresh();
}

}  // namespace

class TstStoreEquivalence : public QObject {
    Q_OBJECT

private slots:
    void listsFollowAnotherProcess() {
        const QByteArray setting = qgetenv("KORVANA_EQUIV_SECONDS");
        if (setting.isEmpty())
            QSKIP("KORVANA_EQUIV_SECONDS is not set: the long run was not asked for");
        const int seconds = setting.toInt();
        QVERIFY2(seconds > 0, "KORVANA_EQUIV_SECONDS: a number of seconds");
        const quint32 seed = qEnvironmentVariableIsSet("KORVANA_EQUIV_SEED")
                                 ? qEnvironmentVariable("KORVANA_EQUIV_SEED").toUInt()
                                 : QRandomGenerator::global()->generate();
        const QString rate = qEnvironmentVariable("KORVANA_EQUIV_RATE", "0");
        QRandomGenerator random(seed);

        TempStore store;
        // dan@x has no copy open: some messages concern one watched copy only, or none.
        const QStringList logins{"ana@x", "bia@x", "cid@x", "dan@x"};
        for (const QString& login : logins)
            store.addAccount(login, PasswordHash::hash("senha-" + login));

        // ana@x twice, as two machines of one account.
        std::vector<Copy> copies;
        for (const QString login : {"ana@x", "bia@x", "cid@x", "ana@x"}) {
            Copy copy{login, Store::forSetting(store.programPath()), {}};
            copy.store->open();
            QVERIFY(copy.store->signIn(login, "senha-" + login));
            for (const QString& filter : filtersOf(login)) {
                auto list = std::make_unique<TableView>(copy.store.get(), "TBMsg");
                list->setReadColumns(kShown);
                list->setFiltered(true);
                list->setFilter(filter);
                list->open();
                list->fetch();
                copy.lists.push_back(std::move(list));
            }
            copies.push_back(std::move(copy));
        }

        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(
            KORVANA_EQUIVALENCE_WRITER,
            QStringList{store.programPath(), store.path(), QString::number(seed), rate} + logins);
        QVERIFY(writer.waitForStarted(10000));
        // A failed check leaves it waiting for a command: it is ended with the test.
        const auto end = qScopeGuard([&] {
            if (writer.state() == QProcess::NotRunning) return;
            writer.kill();
            writer.waitForFinished(10000);
        });
        auto nextLine = [&](int ms) {
            QDeadlineTimer deadline(ms);
            while (!writer.canReadLine() && !deadline.hasExpired() &&
                   writer.state() == QProcess::Running)
                writer.waitForReadyRead(50);
            return writer.canReadLine() ? QString(writer.readLine()).trimmed() : QString();
        };
        QCOMPARE(nextLine(60000), QString("ready"));

        qint64 rounds = 0, ticks = 0, writes = 0, rows = 0, pauses = 0, late = 0, writing = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < seconds * 1000) {
            const qint64 started = clock.elapsed();
            writer.write(QString("write %1\n").arg(random.bounded(200, 1200)).toUtf8());
            // Every copy ticks again and again while the other process writes, so that its
            // commits fall at every point of a refresh.
            while (!writer.canReadLine() && writer.state() == QProcess::Running) {
                const bool together = ++rounds % 2 == 0;
                for (Copy& copy : copies) tick(copy, together);
                ticks += qint64(copies.size());
                QCoreApplication::processEvents();
            }
            const QStringList pause = nextLine(30000).split(' ');
            QVERIFY2(pause.size() == 3 && pause[0] == "pause", "the writer stopped writing");
            writes = pause[1].toLongLong();
            rows = pause[2].toLongLong();
            ++pauses;
            const qint64 pausedAt = clock.elapsed();
            writing += pausedAt - started;

            // A fresh read of each list, on a fresh connection of the store's owner.
            const std::unique_ptr<Store> fresh = Store::forSetting(store.path());
            fresh->open();
            QMap<QString, QVector<Rows>> expected;
            for (const Copy& copy : copies) {
                if (expected.contains(copy.login)) continue;
                for (const QString& filter : filtersOf(copy.login)) {
                    TableView view(fresh.get(), "TBMsg");
                    view.setReadColumns(kShown);
                    view.setFiltered(true);
                    view.setFilter(filter);
                    view.open();
                    view.fetch();
                    expected[copy.login] << rowsOf(view);
                }
            }
            // A server's notices travel on their own: the copies tick until they hold it, for
            // a bounded time, after which what they still miss they will never read.
            QStringList wrong;
            QDeadlineTimer settle(10000);
            for (int round = 0;; ++round) {
                wrong.clear();
                for (int c = 0; c < int(copies.size()); ++c) {
                    Copy& copy = copies[c];
                    tick(copy, true);
                    for (int l = 0; l < 3; ++l) {
                        const QString d =
                            difference(rowsOf(*copy.lists[l]), expected[copy.login][l]);
                        if (!d.isEmpty())
                            wrong << QString("copy %1 (%2), %3: %4")
                                         .arg(c)
                                         .arg(copy.login, kListNames[l], d);
                    }
                }
                if (wrong.isEmpty() || settle.hasExpired()) break;
                if (round == 0) ++late;
                for (Copy& copy : copies) copy.store->waitForNotice(20);
                QTest::qWait(20);
            }
            QVERIFY2(wrong.isEmpty(),
                     qPrintable(QString("after %1 writes (%2 rows) in %3 s, seed %4:\n")
                                    .arg(writes)
                                    .arg(rows)
                                    .arg(pausedAt / 1000)
                                    .arg(seed) +
                                wrong.join('\n')));
        }
        writer.write("quit\n");
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);

        qInfo(
            "%lld ticks (a copy's three lists refreshed, together or one by one) over %d copies, "
            "%lld writes of %lld rows by the other "
            "process (%lld writes a second while it wrote), checked at %lld pauses (%lld "
            "settled only after more ticks); seed %u",
            ticks, int(copies.size()), writes, rows, writes * 1000 / qMax<qint64>(1, writing),
            pauses, late, seed);
        QVERIFY(ticks > pauses);
        QVERIFY(rows > 0);
    }
};

QTEST_GUILESS_MAIN(TstStoreEquivalence)
#include "tst_store_equivalence.moc"
