// korvana-store: administration of the message store (create, upgrade, locate, check, copy).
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

// Built on first use and then shared by all callers, so the text keeps its order within one
// buffer. The buffer is flushed when the stream is destroyed at exit.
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
              "                                   num servidor, com os papéis das contas:\n"
              "                                   --compartilhado PAPEL (padrão: korvana), o\n"
              "                                   papel das cópias antes de entrar, que já\n"
              "                                   existe; --prefixo P (padrão: korvana), os\n"
              "                                   papéis P_contas (grupo) e P_u<Cod> (contas).\n"
              "                                   Quem roda precisa de CREATEROLE.\n"
              "  korvana-store upgrade BANCO      dá papéis próprios às contas e a busca das\n"
              "                                   mensagens a um banco num servidor feito antes\n"
              "                                   deles (mesmas opções)\n"
              "  korvana-store where              mostra o banco que o programa usa\n"
              "  korvana-store check [BANCO]      verifica um banco de mensagens\n"
              "                                   (padrão: o que o programa usa)\n"
              "  korvana-store copy ORIGEM DESTINO\n"
              "                                   copia um banco inteiro para um banco vazio\n"
              "BANCO é o caminho de um arquivo ou o endereço de um servidor PostgreSQL,\n"
              "postgresql://[usuário[:senha]@][servidor][:porta]/banco[?parâmetro=valor...]\n";
    // Handed back so that main() can end with return usage() in one step.
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Drops the program name, so args[0] is the command and its operands start at 1.
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage();
    const QString command = args[0];
    // Help counts only as the sole argument; with anything after it, the call falls through to the
    // usage text on errors and code 2.
    if (args.size() == 1 && (command == "--help" || command == "-h")) return usage(out(), 0);
    try {
        if (command == "init" || command == "upgrade") {
            QStringList positional;
            ServerRoles roles;
            bool wrong = false;
            for (int i = 1; i < args.size(); ++i) {
                // An option needs a value after it. In "init --prefixo" nothing follows, so the
                // argument reaches the "--" test below and is refused as wrong. The ++i skips the
                // value, which would otherwise be read as a store; a repeated option keeps its
                // last value.
                if (args[i] == "--compartilhado" && i + 1 < args.size()) {
                    roles.shared = args[++i];
                } else if (args[i] == "--prefixo" && i + 1 < args.size()) {
                    roles.prefix = args[++i];
                } else if (args[i].startsWith("--")) {
                    wrong = true;
                } else {
                    // Collected wherever it stands, so options may come before or after the store.
                    positional << args[i];
                }
            }
            // Checked before any store is touched. Only init may leave the store out; upgrade must
            // be told which one to change.
            if (wrong || positional.size() > 1 || (command == "upgrade" && positional.isEmpty()))
                return usage();
            const QString store = positional.isEmpty() ? Schema::defaultStorePath() : positional[0];
            if (command == "upgrade") {
                // Upgrading applies to servers alone, so a file path ends here with code 1: the
                // command was well formed, but there is nothing to do.
                if (!StoreSetting::isServerUri(store)) {
                    err() << "Um banco de mensagens num arquivo não tem o que atualizar\n";
                    return 1;
                }
                Store::upgradeAt(store, roles);
                out() << "Banco de mensagens " << StoreSetting::shown(store)
                      << " atualizado: cada conta entra com o seu papel, e as mensagens são "
                         "procuradas pelo índice de busca\n";
                return 0;
            }
            Store::createAt(store, roles);
            out() << "Banco de mensagens criado em " << StoreSetting::shown(store) << "\n";
            return 0;
        }
        if (command == "where" && args.size() == 1) {
            const QString setting = StoreSetting::current();
            // Printed even when the setting has a problem, so the user sees which value the
            // message on errors is about.
            out() << StoreSetting::shown(setting) << "\n";
            // Where names the setting only; check is what opens it.
            if (const QString problem = StoreSetting::problem(setting); !problem.isEmpty()) {
                err() << problem << "\n";
                return 1;
            }
            return 0;
        }
        if (command == "check" && args.size() <= 2) {
            // A store given on the command line takes the place of the configured one.
            const QString setting = args.size() == 2 ? args[1] : StoreSetting::current();
            const QString shown = StoreSetting::shown(setting);
            // A setting that cannot be used is reported here, before checkAt() is tried.
            if (const QString problem = StoreSetting::problem(setting); !problem.isEmpty()) {
                err() << problem << "\n";
                return 1;
            }
            // An empty list means the store is in order. Otherwise each problem gets its own line
            // on errors and the exit code is 1, so a script can rely on the code alone.
            const QStringList problems = Store::checkAt(setting);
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
            // copyStore() calls back with the records done so far and the total. Under 1000
            // records nothing is printed, and progressShown stays false.
            const CopyReport report = copyStore(args[1], args[2], [&](qint64 done, qint64 total) {
                // One line, rewritten in place, for a store large enough to take a while.
                if (total < 1000) return;
                // The carriage return goes back to the start of the line, so each count overwrites
                // the last. Without a newline the text would stay in the buffer, hence the flush.
                err() << "\rCopiados " << done << " de " << total << " registros" << Qt::flush;
                progressShown = true;
            });
            // Ends the progress line, so the next message does not start behind the count.
            if (progressShown) err() << "\n";
            out() << "Banco de mensagens " << StoreSetting::shown(args[1]) << " copiado para "
                  << StoreSetting::shown(args[2]) << "\n";
            // Shortened values are reported, but the copy still counts as a success. The list of
            // places can be shorter than the count: with 5 cuts and 3 places listed, ", ..."
            // follows the third.
            if (report.cut > 0) {
                out() << report.cut
                      << " valor(es) mais longo(s) que a coluna no destino foram cortados ao "
                         "tamanho dela: "
                      << report.cutPlaces.join(", ")
                      << (report.cut > report.cutPlaces.size() ? ", ..." : "") << "\n";
            }
            return 0;
        }
    } catch (const StoreError& e) {
        // Store failures from every command end here with code 1, which keeps them apart from the
        // 2 of a wrong command line.
        err() << e.text() << "\n";
        return 1;
    }
    // Reached when no command matched, either by name or by its number of arguments, as in "copy"
    // with a single store.
    return usage();
}
