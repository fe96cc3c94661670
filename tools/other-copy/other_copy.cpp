// Another running copy of the program, reduced to the store's side of a mailbox: the
// recipient's three lists over the same store, refreshed once a second like the mailbox does.
// Delivery is watched on "Novas".
//
//   korvana-other-copy <store file> <recipient login> <run for ms>
//
// Prints "READY <ms since epoch>" once the view is open and the timer runs, then
// "SEEN <ID> <ms since epoch>" for every message that appears in the view, and quits when
// the time is up (or on "quit" read from standard input).

#include <QCoreApplication>
#include <QDateTime>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>

#include "store/Filter.h"
#include "store/Session.h"
#include "store/StoreError.h"
#include "store/TableView.h"

using korvana::Filter::quoted;

namespace {

void say(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 && args.size() != 5) {
        std::fputs(
            "usage: korvana-other-copy <store> <recipient login> <run for ms> "
            "[recipient's password]\n",
            stderr);
        return 2;
    }

    korvana::Session session(args.at(1));
    korvana::TableView novas(&session.store(), QStringLiteral("TBMsg"));
    korvana::TableView read(&session.store(), QStringLiteral("TBMsg"));
    korvana::TableView sent(&session.store(), QStringLiteral("TBMsg"));
    QSet<qint64> seen;
    int idColumn = -1;

    // Reports the rows the view holds now that were not there before.
    auto scan = [&](bool report) {
        for (int row = 0; row < novas.rowCount(); ++row) {
            const qint64 id = novas.value(row, idColumn).toLongLong();
            if (!seen.contains(id) && report) say(QStringLiteral("SEEN %1 %2").arg(id).arg(now()));
            seen.insert(id);
        }
    };

    try {
        session.store().open();
        // Signed in, a server shows the recipient's own messages only.
        if (args.size() == 5 && !session.store().signIn(args.at(2), args.at(4))) {
            std::fprintf(stderr, "%s: sign-in refused\n", qPrintable(args.at(2)));
            return 1;
        }
        idColumn = novas.table().indexOf(QStringLiteral("ID"));
        novas.setFiltered(true);
        novas.setFilter(QStringLiteral("Para=") + quoted(args.at(2)) + QStringLiteral("And Lida=") +
                        quoted(QStringLiteral("N")));
        read.setFiltered(true);
        read.setFilter(QStringLiteral("Para=") + quoted(args.at(2)) + QStringLiteral("And Lida=") +
                       quoted(QStringLiteral("S")));
        sent.setFiltered(true);
        sent.setFilter(QStringLiteral("Usuario=") + quoted(args.at(2)));
        for (korvana::TableView* list : {&sent, &novas, &read}) {
            list->setReadColumns({QStringLiteral("ID"), QStringLiteral("DATA"),
                                  QStringLiteral("Usuario"), QStringLiteral("PARA"),
                                  QStringLiteral("ASSUNTO"), QStringLiteral("LIDA")});
            list->open();
            list->fetch();
        }
        scan(false);
    } catch (const korvana::StoreError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.text()));
        return 1;
    }

    QTimer tick;
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        try {
            session.store().readTogether([&] {
                for (korvana::TableView* list : {&sent, &novas, &read}) list->refresh();
            });
            scan(true);
        } catch (const korvana::StoreError& error) {
            say(QStringLiteral("ERROR ") + error.text());
        }
    });
    tick.start();

    QTimer::singleShot(args.at(3).toInt(), &app, &QCoreApplication::quit);
    QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64];
        if (!std::fgets(line, sizeof line, stdin) || QByteArray(line).startsWith("quit"))
            app.quit();
    });

    say(QStringLiteral("READY %1").arg(now()));
    return app.exec();
}
