#include "store/server/ServerConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <QDeadlineTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>

#include "store/Schema.h"
#include "store/StoreError.h"
#include "store/StoreSetting.h"
#include "store/server/ServerStore.h"

namespace korvana {

using namespace server;

namespace server {

// What every session of a copy relies on, set when it connects, so that no default of its role
// or of the database (ALTER ROLE ... SET, which any role may run on itself) changes it: times
// travel in UTC and in ISO form (each copy shows them in its own local time); transactions read
// and write, each seeing what was committed before its statements; no statement runs longer than
// two minutes, nor waits for a lock another session holds longer than kLockWaitSeconds (then the
// store is busy, so that nobody holds every copy up for as long as they like); the row rules
// apply, a failed statement leaves the session open, and the search finds every match.
static_assert(kLockWaitSeconds == 5, "the lock_timeout below");
const QVector<SessionSetting>& sessionSettings() {
    // The statement timeout first: a role's may be too short for the statements after it.
    static const QVector<SessionSetting> settings{
        {"statement_timeout", "'2min'"},
        {"TimeZone", "'UTC'"},
        {"DateStyle", "'ISO, YMD'"},
        {"IntervalStyle", "'postgres'"},
        {"default_transaction_read_only", "off"},
        {"default_transaction_isolation", "'read committed'"},
        {"default_transaction_deferrable", "off"},
        {"lock_timeout", "'5s'"},  // kLockWaitSeconds
        {"idle_in_transaction_session_timeout", "'1min'"},
        {"idle_session_timeout", "0"},
        {"row_security", "on"},
        {"exit_on_error", "off"},
        {"standard_conforming_strings", "on"},
        {"transform_null_equals", "off"},
        {"gin_fuzzy_search_limit", "0"},
        {"client_min_messages", "warning"},
    };
    return settings;
}

}  // namespace server

namespace {

void silentNotice(void*, const char*) {}

}  // namespace

namespace server {

// The server's own words, for support only: appended in parentheses after the user's sentence.
QString technical(const QString& message, const QString& state) {
    return state.isEmpty() ? QString(" (detalhe técnico: %1).").arg(message)
                           : QString(" (detalhe técnico: %1; código %2).").arg(message, state);
}

}  // namespace server

namespace server {

// The words of a failed result: the server's primary message, or libpq's own.
QString messageOf(const PGresult* r, const PGconn* conn) {
    QString text;
    if (r) {
        text = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY));
        if (text.isEmpty()) text = QString::fromUtf8(PQresultErrorMessage(r));
    }
    if (text.trimmed().isEmpty() && conn) text = QString::fromUtf8(PQerrorMessage(conn));
    return text.simplified();
}

QString stateOf(const PGresult* r) {
    return r ? QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE)) : QString();
}

}  // namespace server

namespace {

// libpq's quoting of a keyword value: between single quotes, with \ and ' escaped.
QString conninfoQuoted(const QString& value) {
    QString inner = value;
    inner.replace('\\', "\\\\");
    inner.replace('\'', "\\'");
    return '\'' + inner + '\'';
}

// A refusal at connect, read from libpq's verbose message ("FATAL:  53300: sorry, ..."): its
// SQLSTATE, and the message as it reads without the code and the source location.
struct Refusal {
    QString state;
    QString message;
};

Refusal refusalOf(const QString& verbose) {
    static const QRegularExpression code("\\b(FATAL|ERROR|PANIC): +([0-9A-Z]{5}): ");
    Refusal out;
    QStringList lines;
    for (const QString& line : verbose.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("LOCATION:")) continue;
        lines << line;
    }
    out.message = lines.join(' ').simplified();
    if (const QRegularExpressionMatch m = code.match(out.message); m.hasMatch()) {
        out.state = m.captured(2);
        out.message.replace(m.capturedStart(2), m.capturedLength(2) + 2, QString());
    }
    return out;
}

// What a refused or failed connection means, by its SQLSTATE or, for what libpq finds before the
// server answers, its words.
// group: the accounts' group when the session signs in as an account, whose rights its members
// take.
QString connectCause(const Refusal& refusal, const StoreSetting::ServerAddress& address,
                     const QString& group = {}) {
    const QString user = address.user.isEmpty() ? QStringLiteral("do sistema") : address.user;
    const QString& state = refusal.state;
    const QString& text = refusal.message;
    if (state == "28P01") {
        return QString(
                   "o servidor recusou a senha do usuário %1; confira a senha no arquivo "
                   "~/.pgpass")
            .arg(user);
    }
    if (text.contains("no password supplied")) {
        return QString(
                   "nenhuma senha foi encontrada para o usuário %1; ela vai numa linha "
                   "servidor:porta:banco:usuário:senha do arquivo ~/.pgpass deste usuário do "
                   "computador, com o modo 0600 (chmod 600 ~/.pgpass), que o administrador "
                   "prepara")
            .arg(user);
    }
    if (state == "3D000") {
        return QString("o banco de dados %1 não existe nesse servidor; confira o nome no endereço")
            .arg(address.database);
    }
    if (state == "42501" && !group.isEmpty()) {
        return QString(
                   "falta ao grupo das contas %1 o direito CONNECT no banco de dados %2, com que "
                   "a conta (papel %3) entra nele; o administrador o dá com GRANT CONNECT ON "
                   "DATABASE %4 TO %5")
            .arg(group, address.database, user, nameInCommand(address.database),
                 nameInCommand(group));
    }
    if (state == "42501") {
        return QString(
                   "o usuário %1 não tem permissão de se conectar ao banco de dados %2; o "
                   "administrador a dá com GRANT CONNECT")
            .arg(user, address.database);
    }
    if (state == "28000") {
        return QString(
                   "o pg_hba.conf do servidor não tem linha que aceite o usuário %1 no banco de "
                   "dados %2 vindo deste computador; o administrador põe a linha do Korvana "
                   "(com o papel compartilhado, o dono e o grupo das contas, +korvana_contas) "
                   "antes das outras linhas do arquivo e recarrega o servidor")
            .arg(user, address.database);
    }
    if (text.contains("could not translate host name")) {
        return QString("o servidor %1 não foi encontrado na rede; confira o nome dele no endereço")
            .arg(address.host);
    }
    // A standby found where the copies need a server that writes (target_session_attrs).
    if (text.contains("hot standby mode") || text.contains("session is read-only")) {
        return "nenhum dos servidores aceita gravações agora (um servidor de reserva passa a "
               "aceitá-las quando é promovido); o Korvana volta a tentar";
    }
    if (text.contains("Connection refused") || text.contains("timeout expired") ||
        text.contains("No route to host") || text.contains("No such file or directory")) {
        return "o servidor não respondeu; confira se ele está ligado e se o PostgreSQL está no ar";
    }
    return "confira se o servidor está no ar e se o endereço, o usuário e a senha estão certos";
}

// What a refused or failed connection is (as connectCause): a refusal, no database there, or
// a server that cannot be reached.
StoreError::Kind connectKind(const Refusal& refusal) {
    if (refusal.message.contains("no password supplied")) return StoreError::Kind::Refused;
    const StoreError::Kind kind = ServerStore::kindOf(refusal.state);
    return kind == StoreError::Kind::Failed ? StoreError::Kind::Lost : kind;
}

// The value libpq uses for a connection option, from the URI, the environment or its default.
QString effectiveOption(PGconn* conn, const char* key) {
    QString value;
    if (PQconninfoOption* options = PQconninfo(conn)) {
        for (const PQconninfoOption* o = options; o->keyword; ++o) {
            if (qstrcmp(o->keyword, key) == 0 && o->val) value = QString::fromUtf8(o->val);
        }
        PQconninfoFree(options);
    }
    return value;
}

// Whether the other end of the connection is this machine: a socket, or a loopback address.
bool peerIsLocal(int socket) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return false;
    if (peer.ss_family == AF_UNIX) return true;
    if (!ServerStore::loopbackIsLocal) return false;
    if (peer.ss_family == AF_INET) {
        const in_addr& a = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
        return (ntohl(a.s_addr) >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    }
    return false;
}

// Why the connection made may carry no password, or nothing. Asked once the startup message
// is sent and before the server's first answer is read: libpq answers a request for a password
// within the same poll that reads it, in clear text if the server asks so, and the encoding an
// account signs in with is as good as its password.
QString unsafeTransport(PGconn* conn, const QString& where) {
    if (peerIsLocal(PQsocket(conn))) return QString();
    const QString mode = effectiveOption(conn, "sslmode");
    if (PQsslInUse(conn) && mode == "verify-full") return QString();
    const QString cause =
        PQsslInUse(conn) ? QString(
                               "a conexão é criptografada, mas o certificado do servidor não é "
                               "verificado (sslmode=%1)")
                               .arg(mode)
                         : QStringLiteral("a conexão não é criptografada");
    return QString(
               "O Korvana não se conecta ao servidor do banco de mensagens (%1) por esta "
               "conexão: o servidor não está neste computador e %2, e por ela as senhas "
               "poderiam ser lidas no caminho. O administrador dá ao servidor um certificado e "
               "acrescenta ao endereço sslmode=verify-full (com sslrootcert=ARQUIVO, se o "
               "certificado da autoridade não estiver em ~/.postgresql/root.crt), como mostra "
               "o README (/usr/share/doc/korvana/README.md.gz)")
        .arg(where, cause);
}

// Servers that last left a connection or a statement without an answer ("host:port"): tried
// after the others, so that a primary that hangs does not hold up its standby at each attempt.
QMutex silentMutex;
QSet<QString> silentServers;

}  // namespace

namespace server {

QString serverKey(const QString& host, const QString& port) {
    return host + ':' + (port.isEmpty() ? qEnvironmentVariable("PGPORT", "5432") : port);
}

void noteSilent(const QString& key, bool silent) {
    const QMutexLocker lock(&silentMutex);
    if (silent)
        silentServers.insert(key);
    else
        silentServers.remove(key);
}

bool isSilent(const QString& key) {
    const QMutexLocker lock(&silentMutex);
    return silentServers.contains(key);
}

}  // namespace server

namespace server {

// A session to a server the URI names, speaking UTF-8, as the URI's user or as identity. With
// several servers (a primary and its standbys) each is tried in turn, each with the whole connect
// timeout, as libpq does: the first that takes the session and meets target_session_attrs is
// the one. A refused password is the answer, as with libpq: the others are not asked.
// Throws StoreError, in words the user understands and without the password; refused gets the
// SQLSTATE of a refusal.
PGconn* connectServer(const QString& uri, const Identity* identity, QString* refused) {
    const QString where = StoreSetting::shown(uri);
    const StoreSetting::ServerAddress address = StoreSetting::parseServerUri(uri);
    QStringList words;
    const auto add = [&](const char* key, const QString& value) {
        if (!value.isEmpty()) words << QString::fromLatin1(key) + '=' + conninfoQuoted(value);
    };
    add("dbname", address.database);
    const bool account = identity && !identity->role.isEmpty();
    for (const QString& option : address.options) {
        // Values travel as UTF-8 whatever the database's own encoding.
        if (option.startsWith("client_encoding=")) continue;
        if (account && (option.startsWith("user=") || option.startsWith("password=") ||
                        option.startsWith("passfile=")))
            continue;
        words << option;
    }
    if (account) {
        // Never a password file's: the server checks this one, and must refuse any other.
        words << "user=" + conninfoQuoted(identity->role)
              << "password=" + conninfoQuoted(identity->password) << "passfile=/dev/null";
        // Over TLS the server must prove, inside SCRAM, that it holds the certificate: libpq
        // then answers no other request for the password.
        const QString mode = address.option("sslmode");
        if (address.option("channel_binding").isEmpty() &&
            (mode == "require" || mode == "verify-ca" || mode == "verify-full"))
            words << "channel_binding=require";
    } else {
        add("user", address.user);
        // No password in the URI: libpq takes it from PGPASSWORD or ~/.pgpass (PGPASSFILE).
        add("password", address.password);
    }
    words << "client_encoding='UTF8'";
    if (address.option("application_name").isEmpty()) words << "application_name='korvana'";
    // Several servers are a primary and its standbys: the copies write, so a standby (read
    // only) is no server for them, unless the URI says otherwise.
    if (address.servers.size() > 1 && address.option("target_session_attrs").isEmpty())
        words << "target_session_attrs='read-write'";
    // A server machine that vanished from the network without closing the connection must not
    // hold a statement until the system's TCP timeout, many minutes later: keep-alives and a
    // send timeout end it within seconds. Ignored on a local socket.
    for (const char* option : {"keepalives_idle=5", "keepalives_interval=2", "keepalives_count=2",
                               "tcp_user_timeout=9000"}) {
        const QString text = QString::fromLatin1(option);
        if (address.option(text.section('=', 0, 0)).isEmpty()) words << text;
    }
    // A server that does not answer must not hang the window for long. libpq waits for it only
    // in its blocking connect, which would not give the SQLSTATE of a refusal: the wait is here,
    // for each server.
    bool numeric = false;
    int timeout = address.option("connect_timeout").toInt(&numeric);
    if (!numeric) timeout = 5;
    if (timeout > 0) timeout = qMax(timeout, 2);

    // The servers that answered last time first, in the URI's order.
    QVector<StoreSetting::ServerAddress::Server> servers;
    for (const bool silent : {false, true}) {
        for (const auto& server : address.servers) {
            const QString key =
                serverKey(server.host, server.port > 0 ? QString::number(server.port) : QString());
            if (isSilent(key) == silent) servers << server;
        }
    }

    PGconn* conn = nullptr;
    QStringList details;
    Refusal refusal;
    const auto failure = [&] {
        if (refused) *refused = refusal.state;
        if (conn) PQfinish(conn);
        conn = nullptr;
        if (refusal.state == "53300") {
            return StoreError(
                QString("O servidor do banco de mensagens (%1) chegou ao limite de conexões: "
                        "cada cópia do Korvana aberta ocupa uma. Feche as cópias que não estão em "
                        "uso ou peça ao administrador do servidor para aumentar max_connections "
                        "no postgresql.conf (detalhe técnico: %2)")
                    .arg(where, refusal.message),
                StoreError::Kind::Busy);
        }
        // The role refused is the account's when signing in as one; its rights are its
        // group's, named after the same prefix (<prefix>_u<Cod>, <prefix>_contas).
        StoreSetting::ServerAddress refusedAs = address;
        QString group;
        if (account) {
            refusedAs.user = identity->role;
            static const QRegularExpression accountRole("^(.+)_u[0-9]+$");
            if (const QRegularExpressionMatch m = accountRole.match(identity->role); m.hasMatch())
                group = m.captured(1) + QStringLiteral("_contas");
        }
        return StoreError(
            QString("Não foi possível conectar ao servidor do banco de mensagens (%1): %2 "
                    "(detalhe técnico: %3)")
                .arg(where, connectCause(refusal, refusedAs, group), details.join("; ")),
            connectKind(refusal));
    };
    for (const auto& server : servers) {
        const QString port = server.port > 0 ? QString::number(server.port) : QString();
        QStringList attempt = words;
        if (!server.host.isEmpty()) attempt << "host=" + conninfoQuoted(server.host);
        if (!port.isEmpty()) attempt << "port=" + port;
        const QString named = servers.size() > 1
                                  ? QString("%1: ").arg(server.host.isEmpty() ? "?" : server.host)
                                  : QString();
        const auto failed = [&](const QString& detail) {
            const Refusal here = refusalOf(detail);
            details << named + here.message;
            // The most telling reason: one the server gave, else the last.
            if (!here.state.isEmpty() || refusal.state.isEmpty()) refusal = here;
            if (conn) PQfinish(conn);
            conn = nullptr;
        };
        conn = PQconnectStart(attempt.join(' ').toUtf8().constData());
        if (!conn) throw failure();
        // The code of a refusal is in the message only in the verbose form.
        PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
        const QDeadlineTimer deadline =
            timeout > 0 ? QDeadlineTimer(timeout * 1000) : QDeadlineTimer(QDeadlineTimer::Forever);
        PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
        bool silent = false;
        while (PQstatus(conn) != CONNECTION_BAD && polling != PGRES_POLLING_OK &&
               polling != PGRES_POLLING_FAILED) {
            pollfd fd{PQsocket(conn), short(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT),
                      0};
            const qint64 left = deadline.remainingTime();
            const int ready = ::poll(&fd, 1, left < 0 ? -1 : int(left));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                silent = true;
                break;
            }
            polling = PQconnectPoll(conn);
            if (PQstatus(conn) == CONNECTION_AWAITING_RESPONSE) {
                if (const QString unsafe = unsafeTransport(conn, where); !unsafe.isEmpty()) {
                    PQfinish(conn);
                    throw StoreError(unsafe, StoreError::Kind::Refused);
                }
            }
        }
        noteSilent(serverKey(server.host, port), silent);
        if (silent) {
            failed("timeout expired");
            continue;
        }
        if (PQstatus(conn) != CONNECTION_OK) {
            failed(QString::fromUtf8(PQerrorMessage(conn)));
            // A wrong password or an unknown user is the answer of every server of the office.
            if (refusal.state.startsWith("28")) break;
            continue;
        }
        PQsetErrorVerbosity(conn, PQERRORS_DEFAULT);
        // Warnings and the last words of a server shutting down are no output of this program.
        PQsetNoticeProcessor(conn, silentNotice, nullptr);
        return conn;
    }
    throw failure();
}

}  // namespace server

namespace server {

QString nameInCommand(const QString& name) {
    static const QRegularExpression plain("^[a-z_][a-z0-9_]*$");
    return plain.match(name).hasMatch() ? name : Schema::quoteIdentifier(name);
}

bool succeeded(const PGresult* r) {
    const ExecStatusType status = PQresultStatus(r);
    return r && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
}

}  // namespace server

}  // namespace korvana
