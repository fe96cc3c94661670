// korvana-store: administration of the message store (create, locate, check).
#include <QCoreApplication>
#include <QTextStream>

#include "store/Schema.h"
#include "store/StoreError.h"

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
              "  korvana-store init [CAMINHO]   cria um banco de mensagens vazio\n"
              "                                 (padrão: "
           << Schema::defaultStorePath()
           << ")\n"
              "  korvana-store where            mostra o banco que o programa usa\n"
              "  korvana-store check CAMINHO    verifica um banco de mensagens\n";
    return code;
}

// What the program would open: KORVANA_STORE when set, otherwise the default location.
QString storeInUse() {
    const QString setting = qEnvironmentVariable("KORVANA_STORE");
    return setting.isEmpty() ? Schema::defaultStorePath() : setting;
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
            const QString path = args.size() == 2 ? args[1] : Schema::defaultStorePath();
            Schema::createSqliteStore(path);
            out() << "Banco de mensagens criado em " << path << "\n";
            return 0;
        }
        if (command == "where" && args.size() == 1) {
            out() << storeInUse() << "\n";
            return 0;
        }
        if (command == "check" && args.size() == 2) {
            const QStringList problems = Schema::checkSqliteStore(args[1]);
            if (problems.isEmpty()) {
                out() << "O banco de mensagens " << args[1] << " está em ordem\n";
                return 0;
            }
            err() << "O banco de mensagens " << args[1] << " tem problemas:\n";
            for (const QString& p : problems) err() << "  - " << p << "\n";
            return 1;
        }
    } catch (const StoreError& e) {
        err() << e.text() << "\n";
        return 1;
    }
    return usage();
}
