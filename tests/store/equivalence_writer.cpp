// Other copies writing messages while the equivalence test's copies refresh their lists: sends,
// marks read, deletes, the owner's edits (subject, recipient, unread again) and bursts of many
// rows in one write, at a steady rate.
//
//   equivalence_writer <program setting> <owner setting> <seed> <writes per second> <login>...
//
// Each login writes through its own connection, signed in with the password "senha-<login>",
// so that a server's row rules apply to it as to the program; the owner's connection makes the
// edits an account may not. Reads commands on standard input:
//   "write <ms>"  writes for ms, then prints "pause <writes> <rows>" (totals so far), once every
//                 write has committed, and waits for the next command;
//   "quit"        ends (exit 0 when no store error was raised).
// Prints "ready" once every connection is signed in.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreError.h"

using namespace korvana;

namespace {

struct Message {
    QString from, to, lida;
};

void say(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

class Writer {
public:
    Writer(const QString& program, const QString& owner, quint32 seed, const QStringList& logins)
        : random_(seed), logins_(logins) {
        for (const QString& login : logins) {
            std::unique_ptr<Store> store = Store::forSetting(program);
            store->open();
            if (!store->signIn(login, "senha-" + login))
                throw StoreError(login + ": sign-in refused");
            accounts_[login] = std::move(store);
        }
        owner_ = Store::forSetting(owner);
        owner_->open();
    }

    qint64 writes() const { return writes_; }
    qint64 rows() const { return rows_; }

    // One write, of one row or, now and then, of many.
    void writeOne() {
        // Kept to a size whose whole reads stay quick.
        const bool crowded = live_.size() > 1500;
        const int dice = int(random_.bounded(1000));
        if (live_.isEmpty() || dice < 400)
            send(1);
        else if (dice < (crowded ? 500 : 650))
            markRead();
        else if (dice < 900)
            remove(1);
        else if (dice < 996)
            edit();
        else if (dice < 998)
            send(int(random_.bounded(20, 251)));
        else if (dice < 999)
            remove(int(random_.bounded(20, 251)));
        else
            markAllRead();
        ++writes_;
    }

private:
    QRandomGenerator random_;
    QStringList logins_;
    std::map<QString, std::unique_ptr<Store>> accounts_;
    std::unique_ptr<Store> owner_;
    QMap<qint64, Message> live_;
    qint64 writes_ = 0, rows_ = 0, sent_ = 0;

    QString anyLogin() { return logins_[int(random_.bounded(logins_.size()))]; }
    qint64 anyKey() {
        auto it = live_.begin();
        std::advance(it, random_.bounded(live_.size()));
        return it.key();
    }

    void send(int count) {
        const QString from = anyLogin();
        Store& store = *accounts_[from];
        QMap<qint64, Message> made;
        store.write([&] {
            made.clear();
            for (int i = 0; i < count; ++i) {
                const Message m{from, anyLogin(), "N"};
                const qint64 key =
                    store
                        .scalar(
                            "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", "
                            "\"MSG\", \"LIDA\") VALUES (?, ?, ?, ?, ?) RETURNING \"ID\"",
                            {m.from, m.to, QString("mensagem %1").arg(++sent_), "texto", m.lida})
                        .toLongLong();
                made.insert(key, m);
            }
        });
        live_.insert(made);
        rows_ += count;
    }

    // The recipient marks one of its unread messages read, as opening it does.
    void markRead() {
        for (int tries = 0; tries < 8; ++tries) {
            const qint64 key = anyKey();
            Message& m = live_[key];
            if (m.lida != "N") continue;
            Store& store = *accounts_[m.to];
            store.write([&] {
                store.execute("UPDATE \"TBMsg\" SET \"LIDA\" = 'S' WHERE \"ID\" = ?", {key});
            });
            m.lida = "S";
            ++rows_;
            return;
        }
    }

    void markAllRead() {
        const QString login = anyLogin();
        Store& store = *accounts_[login];
        qint64 changed = 0;
        store.write([&] {
            changed = store.execute(
                "UPDATE \"TBMsg\" SET \"LIDA\" = 'S' WHERE \"PARA\" = ? AND \"LIDA\" = 'N'",
                {login});
        });
        for (Message& m : live_) {
            if (m.to == login) m.lida = "S";
        }
        rows_ += changed;
    }

    // The sender or the recipient deletes count of its messages in one write.
    void remove(int count) {
        const qint64 first = anyKey();
        const QString login = random_.bounded(2) ? live_[first].from : live_[first].to;
        QVector<qint64> keys{first};
        for (auto it = live_.cbegin(); it != live_.cend() && keys.size() < count; ++it) {
            if (it.key() != first && (it->from == login || it->to == login)) keys << it.key();
        }
        Store& store = *accounts_[login];
        store.write([&] {
            for (qint64 key : keys) store.deleteRow(Schema::tbMsg(), key);
        });
        for (qint64 key : keys) live_.remove(key);
        rows_ += keys.size();
    }

    // What only the owner may do: a new subject, another recipient, unread again.
    void edit() {
        const qint64 key = anyKey();
        Message& m = live_[key];
        const int what = int(random_.bounded(3));
        owner_->write([&] {
            if (what == 0) {
                owner_->execute("UPDATE \"TBMsg\" SET \"ASSUNTO\" = ? WHERE \"ID\" = ?",
                                {QString("editada %1").arg(writes_), key});
            } else if (what == 1) {
                m.to = anyLogin();
                owner_->execute("UPDATE \"TBMsg\" SET \"PARA\" = ? WHERE \"ID\" = ?", {m.to, key});
            } else {
                m.lida = m.lida == "S" ? "N" : "S";
                owner_->execute("UPDATE \"TBMsg\" SET \"LIDA\" = ? WHERE \"ID\" = ?",
                                {m.lida, key});
            }
        });
        ++rows_;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6) {
        std::fputs(
            "usage: equivalence_writer <program setting> <owner setting> <seed> <writes per "
            "second> <login>...\n",
            stderr);
        return 2;
    }
    const double rate = args[4].toDouble();
    try {
        Writer writer(args[1], args[2], args[3].toUInt(), args.mid(5));
        say("ready");
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString command = QString::fromStdString(line).trimmed();
            if (command == "quit") return 0;
            if (!command.startsWith("write ")) {
                std::fprintf(stderr, "unknown command: %s\n", line.c_str());
                return 2;
            }
            const qint64 ms = command.mid(6).toLongLong();
            QElapsedTimer clock;
            clock.start();
            for (qint64 done = 0; clock.elapsed() < ms; ++done) {
                // At a steady pace: ahead of it, wait; behind it, go on at once.
                if (rate > 0) {
                    const qint64 due =
                        qint64(done * 1000000.0 / rate) - clock.nsecsElapsed() / 1000;
                    if (due > 0) QThread::usleep(quint64(due));
                }
                writer.writeOne();
            }
            say(QString("pause %1 %2").arg(writer.writes()).arg(writer.rows()));
        }
        return 0;
    } catch (const StoreError& e) {
        std::fprintf(stderr, "store error: %s\n", qPrintable(e.text()));
        return 1;
    }
}
