// korvana-store: administration of the message store (create, locate, check, copy).
// Every command takes a file path or a postgresql:// URI alike.
#include <QCoreApplication>
#include <QTextStream>

#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreCopy.h"
#include "store/StoreError.h"
#include "store/StoreSetting.h"

using namespace korvana;

namespace {

QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

// Asked for (--help): on standard output, success; after a wrong command: on errors, 2.
int usage(QTextStream& stream = err(), int code = 2) {
    stream << "Uso:\n"
              "  korvana-store init [BANCO]       cria um banco de mensagens vazio\n"
              "                                   (padrão: "
           << Schema::defaultStorePath()
           << ")\n"
              "  korvana-store where              mostra o banco que o programa usa\n"
              "  korvana-store check BANCO        verifica um banco de mensagens\n"
              "  korvana-store copy ORIGEM DESTINO\n"
              "                                   copia um banco inteiro para um banco vazio\n"
              "BANCO é o caminho de um arquivo ou o endereço de um servidor PostgreSQL,\n"
              "postgresql://[usuário[:senha]@][servidor][:porta]/banco[?parâmetro=valor...]\n";
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage();
    const QString command = args[0];
    if (args.size() == 1 && (command == "--help" || command == "-h")) return usage(out(), 0);
    try {
        if (command == "init" && args.size() <= 2) {
            const QString store = args.size() == 2 ? args[1] : Schema::defaultStorePath();
            Store::createAt(store);
            out() << "Banco de mensagens criado em " << StoreSetting::shown(store) << "\n";
            return 0;
        }
        if (command == "where" && args.size() == 1) {
            out() << StoreSetting::shown(StoreSetting::current()) << "\n";
            return 0;
        }
        if (command == "check" && args.size() == 2) {
            const QString shown = StoreSetting::shown(args[1]);
            const QStringList problems = Store::checkAt(args[1]);
            if (problems.isEmpty()) {
                out() << "O banco de mensagens " << shown << " está em ordem\n";
                return 0;
            }
            err() << "O banco de mensagens " << shown << " tem problemas:\n";
            for (const QString& p : problems) err() << "  - " << p << "\n";
            return 1;
        }
        if (command == "copy" && args.size() == 3) {
            bool progressShown = false;
            copyStore(args[1], args[2], [&](qint64 done, qint64 total) {
                // One line, rewritten in place, for a store large enough to take a while.
                if (total < 1000) return;
                err() << "\rCopiados " << done << " de " << total << " registros" << Qt::flush;
                progressShown = true;
            });
            if (progressShown) err() << "\n";
            out() << "Banco de mensagens " << StoreSetting::shown(args[1]) << " copiado para "
                  << StoreSetting::shown(args[2]) << "\n";
            return 0;
        }
    } catch (const StoreError& e) {
        err() << e.text() << "\n";
        return 1;
    }
    return usage();
}
