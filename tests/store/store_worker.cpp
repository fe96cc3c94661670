// Another running copy: writes messages through a view for a while and keeps its lists fresh.
// Usage: store_worker STORE LOGIN PEER SECONDS. Prints "written N read M"; exit 0 when no
// store error was raised.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include "store/Filter.h"
#include "store/Store.h"
#include "store/StoreError.h"
#include "store/TableView.h"

using namespace korvana;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) return 2;
    const QString login = args[2], peer = args[3];
    const int seconds = args[4].toInt();
    QTextStream out(stdout), err(stderr);
    int written = 0, read = 0;
    try {
        const std::unique_ptr<Store> store = Store::forSetting(args[1]);
        store->open();
        TableView compose(store.get(), "TBMsg");
        TableView sent(store.get(), "TBMsg");
        TableView fresh(store.get(), "TBMsg");
        sent.setFilter("Usuario=" + Filter::quoted(login));
        sent.setFiltered(true);
        fresh.setFilter("Para=" + Filter::quoted(login) + "And Lida=" + Filter::quoted("N"));
        fresh.setFiltered(true);
        compose.open();
        sent.open();
        fresh.open();

        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < seconds * 1000) {
            compose.append();
            compose.field("Usuario").setAsString(login);
            compose.field("PARA").setAsString(peer);
            compose.field("ASSUNTO").setAsString(QString("mensagem %1").arg(written));
            compose.field("MSG").setAsString("texto");
            compose.field("LIDA").setAsString("N");
            compose.post();
            ++written;
            sent.refresh();
            fresh.refresh();
            if (written % 10 == 0 && !fresh.isEmpty()) {
                fresh.setCurrentRow(0);
                fresh.edit();
                fresh.field("LIDA").setAsString("S");
                fresh.post();
                ++read;
            }
        }
        sent.refresh();
        if (sent.rowCount() != written) {
            err << "sent list holds " << sent.rowCount() << " of " << written << "\n";
            return 3;
        }
    } catch (const StoreError& e) {
        err << "store error: " << e.text() << "\n";
        return 1;
    }
    out << "written " << written << " read " << read << "\n";
    return 0;
}
