// korvana-store: administration of the message store (create, upgrade, locate, check, copy,
// and the accounts: a new password, removal, the list). Every command takes a file path or a
// postgresql:// URI alike.
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <string>

#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "store/StoreCopy.h"
#include "store/StoreError.h"
#include "store/StoreSetting.h"

using namespace korvana;

namespace {

// The stream is built at first use and keeps its own buffer, which is written out when the stream
// is flushed or destroyed at program exit.
QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

// Unlike plain stderr, this stream is buffered too. Whatever must be seen before the program goes
// on, such as a prompt or the progress of a copy, needs an explicit Qt::flush.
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
              "  korvana-store upgrade BANCO      põe um banco feito por uma versão anterior\n"
              "                                   em dia: num arquivo, o registro das mudanças\n"
              "                                   e o índice de busca; num servidor, os papéis\n"
              "                                   das contas, as regras e a busca (mesmas\n"
              "                                   opções de init, como dono do banco)\n"
              "  korvana-store where              mostra o banco que o programa usa\n"
              "  korvana-store check [BANCO]      verifica um banco de mensagens\n"
              "                                   (padrão: o que o programa usa)\n"
              "  korvana-store copy ORIGEM DESTINO\n"
              "                                   copia um banco inteiro para um banco vazio;\n"
              "                                   de um arquivo, é uma cópia de segurança\n"
              "                                   coerente mesmo com as cópias do programa\n"
              "                                   abertas\n"
              "  korvana-store senha [--stdin] BANCO LOGIN\n"
              "                                   dá uma senha nova à conta LOGIN; pede-a duas\n"
              "                                   vezes sem mostrá-la, ou lê uma linha da\n"
              "                                   entrada padrão com --stdin\n"
              "  korvana-store remover [--mensagens] [--sim] BANCO LOGIN\n"
              "                                   remove a conta LOGIN (num servidor, também o\n"
              "                                   papel dela); as mensagens ficam, com o nome\n"
              "                                   \"LOGIN (conta removida)\", ou vão junto com\n"
              "                                   --mensagens; --sim não pede confirmação\n"
              "  korvana-store contas BANCO       lista as contas (login, nome, senha ainda em\n"
              "                                   texto puro) e, num servidor, quem está\n"
              "                                   conectado agora\n"
              "senha, remover e contas: num arquivo, quem pode gravar nele (o grupo dele);\n"
              "num servidor, o dono do banco.\n"
              "BANCO é o caminho de um arquivo ou o endereço de um servidor PostgreSQL,\n"
              "postgresql://[usuário[:senha]@][servidor][:porta]/banco[?parâmetro=valor...]\n"
              "Exemplos:\n"
              "  korvana-store init\n"
              "  korvana-store init --compartilhado korvana \\\n"
              "      postgresql://korvana_dono@servidor/korvana\n"
              "  korvana-store upgrade /var/lib/korvana/BD/LindqorBD.db\n"
              "  korvana-store where\n"
              "  korvana-store check \"$KORVANA_STORE\"\n"
              "  korvana-store copy \"$KORVANA_STORE\" /var/backups/korvana-$(date +%F).db\n"
              "  korvana-store senha \"$KORVANA_STORE\" ana@lindqor.com.br\n"
              "  echo 'nova senha' | korvana-store senha --stdin \"$KORVANA_STORE\" "
              "ana@lindqor.com.br\n"
              "  korvana-store remover --sim \"$KORVANA_STORE\" caio@lindqor.com.br\n"
              "  korvana-store contas postgresql://korvana_dono@servidor/korvana\n";
    // The code is handed back so that a caller can print the help and leave main in one statement,
    // as in return usage().
    return code;
}

// One line of standard input, without its line end; echo off while a terminal types it.
// False at the end of the input.
bool readLine(QString& line, bool hidden) {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios before{};
    // Echo is touched only when standard input is a terminal and its current settings could be
    // read. So whenever quiet is true, before holds real settings to put back; with a pipe or a
    // file, hidden has no effect.
    const bool quiet = hidden && terminal && ::tcgetattr(STDIN_FILENO, &before) == 0;
    if (quiet) {
        termios silent = before;
        silent.c_lflag &= ~tcflag_t(ECHO);
        // ECHONL still echoes the line end while ECHO is off. Without it the cursor would stay on
        // the prompt's line after Enter. The mode stays line by line, so the user can still
        // correct what was typed.
        silent.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    // The bytes are collected first and decoded once at the end, because a UTF-8 character can
    // take several bytes and cannot be decoded one getchar() at a time.
    std::string bytes;
    int c = 0;
    // Tells an empty line from the end of the input. A lone line end gives true with an empty
    // line, input that is already at its end gives false, and "abc" without a line end still gives
    // true with "abc".
    bool any = false;
    while ((c = std::getchar()) != EOF) {
        any = true;
        if (c == '\n') break;
        bytes += char(c);
    }
    // Runs after the loop however it ended, by a line end or by the end of the input, so the shell
    // gets its echo back.
    if (quiet) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    // Text with Windows line ends leaves a carriage return behind: "abc\r\n" has to give "abc", or
    // the password would contain an invisible extra character.
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    line = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    return any;
}

// The new password: typed twice on a terminal, or one line of standard input (scripts).
// Empty when none was given; the reason is told.
QString newPassword(bool fromInput) {
    QString first;
    if (fromInput) {
        // An empty line is refused just like missing input, since the caller takes an empty result
        // to mean that no password was given.
        if (!readLine(first, true) || first.isEmpty()) {
            err() << "Nenhuma senha foi lida da entrada padrão\n";
            return {};
        }
        return first;
    }
    // Without --stdin a pipe is refused and not read, so a script has to say explicitly that the
    // password comes from its input.
    if (::isatty(STDIN_FILENO) != 1) {
        err() << "A senha é pedida num terminal; num script, passe-a pela entrada padrão com "
                 "--stdin\n";
        return {};
    }
    // Prompts go to the error stream, which leaves standard output to the results. The flush makes
    // the text appear before the program waits for typing.
    err() << "Senha nova: " << Qt::flush;
    QString second;
    if (!readLine(first, true) || first.isEmpty()) {
        err() << "Nenhuma senha foi digitada; nada foi mudado\n";
        return {};
    }
    err() << "Senha nova de novo: " << Qt::flush;
    // Both entries are compared before anything opens the store, so a typing mistake changes
    // nothing.
    if (!readLine(second, true) || second != first) {
        err() << "As duas senhas não conferem; nada foi mudado\n";
        return {};
    }
    return first;
}

// The options given (each one of allowed) and the rest, in order; false for an option not
// allowed.
bool split(const QStringList& args, const QStringList& allowed, QStringList& options,
           QStringList& positional) {
    for (const QString& a : args) {
        // Options are recognised in any position: "BANCO --sim LOGIN" gives one option and two
        // positional arguments. An argument with a single dash counts as positional. On false the
        // two lists may be half filled, and the callers go straight to the usage text.
        if (a.startsWith("--")) {
            if (!allowed.contains(a)) return false;
            options << a;
        } else {
            positional << a;
        }
    }
    return true;
}

// A setting given on the command line that names no store: what to give instead.
QString emptySettingText() {
    return "Nenhum banco de mensagens foi dado: o argumento está vazio (a variável "
           "KORVANA_STORE não está definida neste terminal?). Dê o caminho do arquivo ou o "
           "endereço do servidor, ou defina KORVANA_STORE; sem argumento, check verifica o "
           "banco que o programa usa";
}

}  // namespace

// Exit codes are 0 when the command did its work, 1 when it failed, found problems or was
// declined, and 2 when the command line itself was wrong.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage();
    const QString command = args[0];
    // Help is recognised only as the sole argument. With anything after it, no command below
    // matches and the usage text comes out as an error.
    if (args.size() == 1 && (command == "--help" || command == "-h")) return usage(out(), 0);
    try {
        // Both commands take the same options, so they share this parsing and part ways only once
        // the store is known.
        if (command == "init" || command == "upgrade") {
            QStringList positional;
            ServerRoles roles;
            bool wrong = false;
            for (int i = 1; i < args.size(); ++i) {
                // An option takes the next argument as its value, and ++i skips that value in the
                // loop. In "init --prefixo" nothing follows, so the test fails, the argument falls
                // through to the "--" branch and the command is rejected.
                if (args[i] == "--compartilhado" && i + 1 < args.size()) {
                    roles.shared = args[++i];
                } else if (args[i] == "--prefixo" && i + 1 < args.size()) {
                    roles.prefix = args[++i];
                } else if (args[i].startsWith("--")) {
                    wrong = true;
                } else {
                    positional << args[i];
                }
            }
            // init may go without a store and then uses the default path; upgrade changes an
            // existing store, so it has to be named.
            if (wrong || positional.size() > 1 || (command == "upgrade" && positional.isEmpty()))
                return usage();
            const QString store = positional.isEmpty() ? Schema::defaultStorePath() : positional[0];
            if (command == "upgrade") {
                // An unset shell variable in quotes arrives as an empty argument, which passes the
                // count above. It is stopped here with an explanation.
                if (store.trimmed().isEmpty()) {
                    err() << emptySettingText() << "\n";
                    return 1;
                }
                StoreAdministration::forSetting(store)->upgrade(roles);
                // The upgrade is already done at this point; only the wording differs, since a
                // file and a server gain different things from it.
                if (!StoreSetting::isServerUri(store)) {
                    out() << "Banco de mensagens " << StoreSetting::shown(store)
                          << " atualizado: o registro das mudanças e o índice de busca estão "
                             "completos\n";
                    return 0;
                }
                out() << "Banco de mensagens " << StoreSetting::shown(store)
                      << " atualizado: cada conta entra com o seu papel, e as mensagens são "
                         "procuradas pelo índice de busca\n";
                return 0;
            }
            StoreAdministration::forSetting(store)->create(roles);
            // Reached only if create() did not throw; a StoreError goes to the handler at the end
            // of main, which prints its text and returns 1.
            out() << "Banco de mensagens criado em " << StoreSetting::shown(store) << "\n";
            return 0;
        }
        if (command == "where" && args.size() == 1) {
            // The setting is printed even when it has a problem, so the user sees which value the
            // complaint on the error stream is about.
            const QString setting = StoreSetting::current();
            out() << StoreSetting::shown(setting) << "\n";
            // Where names the setting only; check is what opens it.
            if (const QString problem = StoreSetting::problem(setting); !problem.isEmpty()) {
                err() << problem << "\n";
                return 1;
            }
            return 0;
        }
        if (command == "check" && args.size() <= 2) {
            const QString setting = args.size() == 2 ? args[1] : StoreSetting::current();
            const QString shown = StoreSetting::shown(setting);
            // Only an argument that was given is tested here. With `check "$KORVANA_STORE"` and
            // the variable unset, args.size() is 2 and the text is empty, so the user is told so
            // and the program's own store is not checked in its place.
            if (args.size() == 2 && setting.trimmed().isEmpty()) {
                err() << emptySettingText() << "\n";
                return 1;
            }
            // A setting with a known problem is reported before any administration object is made
            // for it.
            if (const QString problem = StoreSetting::problem(setting); !problem.isEmpty()) {
                err() << problem << "\n";
                return 1;
            }
            const std::unique_ptr<StoreAdministration> admin =
                StoreAdministration::forSetting(setting);
            // What is wrong with the store comes back as a list, so one run can report several
            // problems.
            const QStringList problems = admin->check();
            // The version is told of every store that could be checked; one that cannot be
            // read has its problem in the list.
            StoreAdministration::Version version;
            try {
                version = admin->version();
            } catch (const StoreError&) {
            }
            // A lambda, because the version follows the verdict for a store in order but precedes
            // the list of problems otherwise. A negative stored version prints nothing. With
            // stored 3 and known 4 the line reads "Versão do esquema: 3 (este programa usa a
            // versão 4)".
            const auto tellVersion = [&] {
                if (version.stored < 0) return;
                out() << "Versão do esquema: " << version.stored;
                if (version.stored != version.known)
                    out() << " (este programa usa a versão " << version.known << ")";
                out() << "\n";
            };
            if (problems.isEmpty()) {
                out() << "O banco de mensagens " << shown << " está em ordem\n";
                tellVersion();
                return 0;
            }
            tellVersion();
            // Problems go to the error stream and the exit code is 1, so a script can react
            // without reading the text.
            err() << "O banco de mensagens " << shown << " tem problemas:\n";
            for (const QString& p : problems) err() << "  - " << p << "\n";
            return 1;
        }
        if (command == "copy" && args.size() == 3) {
            bool progressShown = false;
            // The callback only reports progress. It captures progressShown by reference, so the
            // code after the copy knows whether a progress line is still open.
            const CopyReport report = copyStore(args[1], args[2], [&](qint64 done, qint64 total) {
                // One line, rewritten in place, for a store large enough to take a while.
                if (total < 1000) return;
                // The carriage return moves back to the start of the line, so each report
                // overwrites the one before; the flush shows it at once.
                err() << "\rCopiados " << done << " de " << total << " registros" << Qt::flush;
                progressShown = true;
            });
            // Ends the rewritten line, so that the result does not start in the middle of it.
            // Small copies wrote no such line and need no line end.
            if (progressShown) err() << "\n";
            out() << "Banco de mensagens " << StoreSetting::shown(args[1]) << " copiado para "
                  << StoreSetting::shown(args[2]) << "\n";
            // Shortened values do not make the copy fail, but they are reported. cut counts the
            // values and cutPlaces names places: with 5 values cut and 3 places listed, the list
            // ends in ", ..." to show that it is not complete.
            if (report.cut > 0) {
                out() << report.cut
                      << " valor(es) mais longo(s) que a coluna no destino foram cortados ao "
                         "tamanho dela: "
                      << report.cutPlaces.join(", ")
                      << (report.cut > report.cutPlaces.size() ? ", ..." : "") << "\n";
            }
            return 0;
        }
        if (command == "senha") {
            QStringList options, positional;
            // The arguments are checked before the password is asked for, so nobody types it twice
            // only to be shown the usage text.
            if (!split(args.mid(1), {"--stdin"}, options, positional) || positional.size() != 2)
                return usage();
            // The password is not accepted as an argument, where the shell history and the process
            // list would show it.
            const QString password = newPassword(options.contains("--stdin"));
            // newPassword has already told the reason, so nothing more is printed.
            if (password.isEmpty()) return 1;
            StoreAdministration::forSetting(positional[0])->setPassword(positional[1], password);
            out() << "A conta " << positional[1] << " do banco de mensagens "
                  << StoreSetting::shown(positional[0])
                  << " tem a senha nova; quem já está conectado com ela continua\n";
            return 0;
        }
        if (command == "remover") {
            QStringList options, positional;
            if (!split(args.mid(1), {"--mensagens", "--sim"}, options, positional) ||
                positional.size() != 2)
                return usage();
            const bool messagesToo = options.contains("--mensagens");
            const QString& login = positional[1];
            // Without --sim the question is asked even when the input is a pipe, and a script may
            // answer it there with a line holding "s".
            if (!options.contains("--sim")) {
                err() << "Remover a conta " << login << " do banco de mensagens "
                      << StoreSetting::shown(positional[0])
                      << (messagesToo ? ", com as mensagens que ela mandou e recebeu"
                                      : " (as mensagens dela ficam)")
                      << "? [s/N] " << Qt::flush;
                QString answer;
                // The result can be ignored: at the end of the input the answer stays empty, and
                // empty counts as no.
                readLine(answer, false);
                // Typed on a terminal, the answer ended its line; read from a pipe, it did not.
                if (::isatty(STDIN_FILENO) != 1) err() << "\n";
                answer = answer.trimmed().toLower();
                // Only "s" or "sim" goes on, after trimming and lower-casing: " SIM " is accepted,
                // while "si", "y" or a bare Enter removes nothing.
                if (answer != "s" && answer != "sim") {
                    err() << "Nada foi removido\n";
                    // Declining returns 1, so a script can tell it from a removal that was carried
                    // out.
                    return 1;
                }
            }
            const StoreAdministration::Removal removal =
                StoreAdministration::forSetting(positional[0])->removeAccount(login, messagesToo);
            out() << "A conta " << login << " foi removida";
            if (removal.roleDropped) out() << ", com o papel dela no servidor";
            // Only the count that fits the chosen mode is told: messages removed along with the
            // account, or messages kept under the substitute name that removedName gives for this
            // login.
            if (messagesToo)
                out() << "; " << removal.messagesRemoved << " mensagem(ns) removida(s) com ela";
            else
                out() << "; " << removal.messagesKept << " mensagem(ns) ficam com o nome \""
                      << StoreAdministration::removedName(login) << "\"";
            out() << "\n";
            return 0;
        }
        if (command == "contas" && args.size() == 2) {
            const StoreAdministration::Accounts list =
                StoreAdministration::forSetting(args[1])->listAccounts();
            int plain = 0;
            // Each account is one line of tab-separated fields. Login and name are always there;
            // the notes on the password and the connection are added only when they apply, so the
            // third field can be either of them.
            for (const StoreAdministration::Account& a : list.accounts) {
                out() << a.login << "\t" << a.name;
                if (a.plainPassword) {
                    out() << "\tsenha em texto puro";
                    ++plain;
                }
                if (a.sessions > 0) out() << "\tconectada (" << a.sessions << ")";
                out() << "\n";
            }
            // The totals follow the list, and the remark about plain passwords appears only if at
            // least one account has one.
            out() << list.accounts.size() << " conta(s)";
            if (plain > 0)
                out() << "; " << plain
                      << " com a senha ainda em texto puro, que é protegida por hash quando a "
                         "conta entra";
            out() << "\n";
            // Without this test a file would be reported as having no one connected, when in fact
            // that is not known.
            if (list.sessionsKnown) {
                // Counts accounts, not sessions: the comparison adds 1 or 0, so accounts with 2, 0
                // and 1 sessions give 2 connected. Copies of the program with no one logged in are
                // counted apart.
                int connected = 0;
                for (const StoreAdministration::Account& a : list.accounts)
                    connected += a.sessions > 0;
                out() << connected << " conta(s) conectada(s) agora; " << list.unsignedSessions
                      << " cópia(s) do programa abertas sem ninguém conectado\n";
            } else {
                out() << "Num arquivo não se sabe quem está conectado\n";
            }
            return 0;
        }
    } catch (const StoreError& e) {
        // One handler serves the commands above, so they can call the store without checking each
        // step; the success message after a call that throws is never reached.
        err() << e.text() << "\n";
        return 1;
    }
    // Reached by an unknown command, and by where, check, copy or contas with the wrong number of
    // arguments, because their conditions include the count.
    return usage();
}
