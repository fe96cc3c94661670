#include "store/ServerStore.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "store/PasswordHash.h"
#include "store/ServerConnection.h"
#include "store/ServerSchema.h"
#include "store/StoreError.h"
#include "store/StoreSetting.h"

namespace korvana {

using namespace server;

namespace {

// A reconnection that took this long is tried again by the timer only after kSlowRetryMs.
constexpr qint64 kSlowAttemptMs = 1000;
constexpr qint64 kSlowRetryMs = 15000;
// Prepared statements kept per session: the lists run the same few every second, while checks
// and copies run one-off ones that must not pile up on the server.
constexpr int kStatementsKept = 64;
// How long a statement waits for a lock held by another session.
constexpr int kLockWaitSeconds = 5;

// What every session of a copy relies on, set when it connects, so that no default of its role
// or of the database (ALTER ROLE ... SET, which any role may run on itself) changes it: times
// travel in UTC and in ISO form (each copy shows them in its own local time); transactions read
// and write, each seeing what was committed before its statements; no statement runs longer than
// two minutes, nor waits for a lock another session holds longer than kLockWaitSeconds (then the
// store is busy, so that nobody holds every copy up for as long as they like); the row rules
// apply, a failed statement leaves the session open, and the search finds every match.
}  // namespace

namespace server {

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
// How long a write whose COMMIT answer was lost waits for the server to settle its outcome.
constexpr int kOutcomeWaitMs = 3000;
// How often a write whose answer was lost asks again for a server that went down and is coming
// back (it takes no session while it recovers).
constexpr int kOutcomeRetryEveryMs = 100;

// Type OIDs of the results converted to something other than text (pg_type.h).
enum : Oid {
    kBoolOid = 16,
    kInt8Oid = 20,
    kInt2Oid = 21,
    kInt4Oid = 23,
    kOidOid = 26,
    kTimestampOid = 1114,
    kTimestamptzOid = 1184,
};

const QString kNotOpen = QStringLiteral("O banco de mensagens não está aberto");

void silentNotice(void*, const char*) {}

QString notOursText(const QString& where) {
    return QString("O banco de dados do servidor (%1) não é um banco de mensagens do Korvana")
        .arg(where);
}

}  // namespace

namespace server {

// The server's own words, for support only: appended in parentheses after the user's sentence.
QString technical(const QString& message, const QString& state) {
    return state.isEmpty() ? QString(" (detalhe técnico: %1).").arg(message)
                           : QString(" (detalhe técnico: %1; código %2).").arg(message, state);
}

}  // namespace server

namespace {

// What a failure reported by the server means to the user, by its SQLSTATE. A text ends in a
// letter, so the error box adds the full stop, or in a full stop of its own.
QString serverErrorText(const QString& state, const QString& message, const QString& where) {
    if (state == "23505") return "Este login já está cadastrado";
    // The rules the store checks on every row, by their names in the server's words.
    const auto broke = [&](const char* rule) {
        return state == "23514" && message.contains(QString("\"%1\"").arg(rule));
    };
    if (broke(ServerSchema::kLoginRule)) {
        return "Este login não pode ser cadastrado: o banco de mensagens aceita só logins em "
               "minúsculas, sem espaços nem caracteres invisíveis";
    }
    if (broke(ServerSchema::kReadMarkRule))
        return "A mensagem não pôde ser gravada: a marca de lida deve ser N ou S";
    if (broke(ServerSchema::kBodySizeRule)) {
        return QString(
                   "O texto da mensagem é grande demais para o banco de mensagens (%1), que "
                   "aceita até %2 KiB; encurte-o e envie de novo")
            .arg(where)
            .arg(ServerSchema::kBodyLimitBytes / 1024);
    }
    if (broke(ServerSchema::kPasswordRule)) {
        return "A senha da conta não está protegida como o Korvana a protege; o cadastro não foi "
               "gravado";
    }
    // The store's own functions say what went wrong in the user's words.
    if (state.startsWith("KV")) return message;
    if (state.startsWith("23")) {
        return "O registro não pôde ser gravado porque contraria uma regra do banco de "
               "mensagens" +
               technical(message, state);
    }
    if (state == "42501") {
        return QString(
                   "O usuário do servidor não tem permissão para esta operação no banco de "
                   "mensagens (%1): as permissões são dadas pelo comando korvana-store init (ou "
                   "upgrade, num banco feito antes), e korvana-store check informa o que falta")
                   .arg(where) +
               technical(message, state);
    }
    if (state == "55P03") {
        return QString(
                   "O banco de mensagens (%1) está ocupado: outra sessão prende há mais de %2 "
                   "segundos o que esta operação precisa. Tente de novo em instantes; se "
                   "continuar, avise o administrador do servidor")
            .arg(where)
            .arg(kLockWaitSeconds);
    }
    if (state == "57014") {
        return QString("O banco de mensagens (%1) demorou demais para responder; tente de novo")
                   .arg(where) +
               technical(message, state);
    }
    if (state == "40001" || state == "40P01") {
        return QString("O banco de mensagens (%1) está ocupado; tente de novo em instantes")
            .arg(where);
    }
    if (state == "42883" || state == "42703") {
        // A function or column that init makes is missing: a store made by an older Korvana.
        return QString(
                   "O banco de mensagens (%1) não tem tudo o que esta versão do Korvana usa: o "
                   "administrador deve executar korvana-store upgrade")
                   .arg(where) +
               technical(message, state);
    }
    if (state == "53100") {
        return QString("O servidor do banco de mensagens (%1) está sem espaço em disco").arg(where);
    }
    return QString("Erro inesperado no banco de mensagens (%1)").arg(where) +
           technical(message, state);
}

}  // namespace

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

// Class 08 and the shutdown codes: the session is gone.
bool sessionGone(const QString& state) { return state.startsWith("08") || state.startsWith("57P"); }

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

}  // namespace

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

namespace {

// The statement with $1, $2, ... for its ?s, those inside quoted text and identifiers left.
QByteArray numbered(const QString& sql) {
    QString out;
    out.reserve(sql.size() + 16);
    int n = 0;
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            // A doubled quote closes and opens again: the same state after both.
            if (c == quote) quote = QChar();
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            out += '$' + QString::number(++n);
            continue;
        }
        out += c;
    }
    return out.toUtf8();
}

// Whether a value goes to the server as SQL NULL (also an empty QString() or QDateTime()).
bool nullValue(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return true;
    switch (v.typeId()) {
        case QMetaType::QString:
            return v.toString().isNull();
        case QMetaType::QByteArray:
            return v.toByteArray().isNull();
        case QMetaType::QDateTime:
            return v.toDateTime().isNull();
        case QMetaType::QDate:
            return v.toDate().isNull();
        case QMetaType::QTime:
            return v.toTime().isNull();
        default:
            return false;
    }
}

// A value in the server's text format. Text cannot hold U+0000 on a server: it becomes U+FFFD,
// as StoreText gives it to both backends, and never ends the value early.
QByteArray parameter(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool:
            return v.toBool() ? "true" : "false";
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Long:
        case QMetaType::LongLong:
            return QByteArray::number(v.toLongLong());
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            return QByteArray::number(v.toULongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return QByteArray::number(v.toDouble(), 'g', 17);
        case QMetaType::QDateTime:
            return v.toDateTime().toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzz").toLatin1() + "+00:00";
        case QMetaType::QDate:
            return v.toDate().toString(Qt::ISODate).toLatin1();
        case QMetaType::QTime:
            return v.toTime().toString(Qt::ISODateWithMs).toLatin1();
        default: {
            QString text = v.toString();
            text.replace(QChar(u'\0'), QChar(u'\uFFFD'));
            return text.toUtf8();
        }
    }
}

// Digits at s[at, at + n) as a number; -1 when they are not all digits.
int digits(const char* s, int length, int at, int n) {
    if (at + n > length) return -1;
    int value = 0;
    for (int i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        value = value * 10 + (s[i] - '0');
    }
    return value;
}

// "YYYY-MM-DD HH:MM:SS[.ffffff][+HH[:MM[:SS]]]", as the server writes a moment with DateStyle
// ISO. Invalid for anything else (infinity, a year BC or past 9999).
QDateTime timestamp(const char* s, int length, bool zoned) {
    const int year = digits(s, length, 0, 4), month = digits(s, length, 5, 2),
              day = digits(s, length, 8, 2), hour = digits(s, length, 11, 2),
              minute = digits(s, length, 14, 2), second = digits(s, length, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || s[4] != '-' ||
        s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
        return {};
    int at = 19;
    int ms = 0;
    if (at < length && s[at] == '.') {
        int scale = 100;
        for (++at; at < length && s[at] >= '0' && s[at] <= '9'; ++at) {
            ms += (s[at] - '0') * scale;
            scale /= 10;
        }
    }
    int offset = 0;
    if (at < length && (s[at] == '+' || s[at] == '-')) {
        const int sign = s[at] == '-' ? -1 : 1;
        ++at;
        int parts[3] = {0, 0, 0};
        for (int& part : parts) {
            if (at < length && s[at] == ':') ++at;
            const int value = digits(s, length, at, 2);
            if (value < 0) break;
            part = value;
            at += 2;
        }
        offset = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
    }
    if (at != length) return {};
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    if (!date.isValid() || !time.isValid()) return {};
    if (!zoned) return QDateTime(date, time);
    // Made from its milliseconds: a moment in UTC, without a second QDateTime for the offset.
    constexpr qint64 kUnixEpochDay = 2440588;  // 1970-01-01 as a Julian day
    const qint64 since = (date.toJulianDay() - kUnixEpochDay) * 86'400'000 +
                         time.msecsSinceStartOfDay() - qint64(offset) * 1000;
    return QDateTime::fromMSecsSinceEpoch(since, Qt::UTC);
}

// A value as read; text is made from its bytes s[0, length).
QVariant valueOf(const char* s, int length, Oid type) {
    switch (type) {
        case kInt2Oid:
        case kInt4Oid:
        case kInt8Oid:
        case kOidOid: {
            qint64 n = 0;
            std::from_chars(s, s + length, n);
            return QVariant(n);
        }
        case kBoolOid:
            return QVariant(length > 0 && s[0] == 't');
        case kTimestamptzOid:
        case kTimestampOid: {
            const QDateTime dt = timestamp(s, length, type == kTimestamptzOid);
            return dt.isValid() ? QVariant(dt) : QVariant(QString::fromUtf8(s, length));
        }
        default:
            return QVariant(QString::fromUtf8(s, length));
    }
}

// Each row built once, in place: column c goes to places[c] of a row width wide (places
// empty: the result's own columns in order). A text equal to the one above it in the same
// column shares it: a list's recipient, sender and read mark are the same on most rows, and
// are made once.
QVector<StoreRow> rowsOf(const PGresult* r, const QVector<int>& places = {}, int width = 0) {
    const int rows = PQntuples(r), columns = PQnfields(r);
    const int used = places.isEmpty() ? columns : std::min(columns, int(places.size()));
    struct Column {
        Oid type;
        int place;
        bool text;
        bool held;  // last is the row above's text
        QString last;
    };
    std::vector<Column> cs(size_t(std::max(used, 0)));
    for (int c = 0; c < used; ++c) {
        const Oid type = PQftype(r, c);
        const bool text = type != kInt2Oid && type != kInt4Oid && type != kInt8Oid &&
                          type != kOidOid && type != kBoolOid && type != kTimestamptzOid &&
                          type != kTimestampOid;
        cs[size_t(c)] = Column{type, places.isEmpty() ? c : places[c], text, false, {}};
    }
    // Each value is made in place in its row's empty slot (which holds nothing to free); a
    // place named twice (never in the program's reads) takes its values by assignment instead.
    QVector<int> sorted = places;
    std::sort(sorted.begin(), sorted.end());
    const bool distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    QVector<StoreRow> out;
    out.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        StoreRow& row = out.emplace_back(places.isEmpty() ? columns : width);
        QVariant* values = row.data();
        for (int c = 0; c < used; ++c) {
            Column& col = cs[size_t(c)];
            if (PQgetisnull(r, i, c)) {
                col.held = false;
                continue;
            }
            const char* s = PQgetvalue(r, i, c);
            const int length = PQgetlength(r, i, c);
            if (col.text) {
                // The row above's bytes are still in the result: nothing is kept to compare.
                if (!col.held || PQgetlength(r, i - 1, c) != length ||
                    std::memcmp(PQgetvalue(r, i - 1, c), s, size_t(length)) != 0) {
                    col.last = QString::fromUtf8(s, length);
                    col.held = true;
                }
                if (distinct)
                    new (values + col.place) QVariant(col.last);
                else
                    values[col.place] = QVariant(col.last);
            } else if (distinct) {
                new (values + col.place) QVariant(valueOf(s, length, col.type));
            } else {
                values[col.place] = valueOf(s, length, col.type);
            }
        }
    }
    return out;
}

}  // namespace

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

namespace {

// The " (detalhe técnico: ...)" end of a connect failure, or nothing.
QString detailOf(const StoreError& e) {
    const qsizetype at = e.text().indexOf(" (detalhe técnico:");
    return at >= 0 ? e.text().mid(at) : QString();
}

}  // namespace

ServerStore::ServerStore(const QString& uri, QObject* parent) : Store(uri, parent) {}

// As serverErrorText tells them; a lost session is found before (sessionGone).
StoreError::Kind ServerStore::kindOf(const QString& state) {
    if (sessionGone(state)) return StoreError::Kind::Lost;
    if (state == "23505") return StoreError::Kind::Taken;
    if (state.startsWith("22") || state.startsWith("23") || state.startsWith("KV"))
        return StoreError::Kind::Invalid;
    if (state.startsWith("28") || state == "42501") return StoreError::Kind::Refused;
    if (state == "55P03" || state == "40001" || state == "40P01" || state == "53300")
        return StoreError::Kind::Busy;
    if (state == "42883" || state == "42703") return StoreError::Kind::NeedsUpgrade;
    if (state == "3D000") return StoreError::Kind::Missing;
    return StoreError::Kind::Failed;
}

ServerStore::~ServerStore() { close(); }

QString ServerStore::where() const { return StoreSetting::shown(setting_); }

bool ServerStore::isOpen() const { return open_; }

void ServerStore::open() {
    if (open_) return;
    openSession();
    open_ = true;
    lost_ = false;
    lossReported_ = false;
}

void ServerStore::close() {
    closeSession();
    writeDepth_ = 0;
    open_ = false;
}

void ServerStore::openSession(PGconn* connected) {
    if (connected) {
        conn_ = connected;
    } else {
        const Identity identity{role_, rolePassword_};
        conn_ = connectServer(setting_, &identity);
    }
    try {
        setUpSession();
        // When the server started, and which server it is: a write whose answer is lost knows
        // whether it restarted, and whether it is still the server that received it (a
        // promoted standby gives the ids of the old primary's transactions again).
        const Result started(runSimple(
            "SELECT pg_postmaster_start_time(), (SELECT system_identifier FROM "
            "pg_control_system())::text || ':' || CASE WHEN pg_is_in_recovery() THEN 'standby' "
            "ELSE left(pg_walfile_name(pg_current_wal_lsn()), 8) END"));
        serverStart_ = QString::fromLatin1(PQgetvalue(started.get(), 0, 0));
        serverIdentity_ = QString::fromLatin1(PQgetvalue(started.get(), 0, 1));
        serverKey_ = serverKey(QString::fromUtf8(PQhost(conn_)), QString::fromUtf8(PQport(conn_)));
        // What a new session sees is looked at afresh.
        fingerprints_.clear();
        readsMessages_ = -1;
        lastLook_.invalidate();
        // The one session also hears the other copies' notices: an account's session those on
        // its own channel, any other those about the accounts. Never inside a transaction here.
        // The owner's, the accounts': the one the store gives this session (a store made
        // before accounts had roles has one channel for all).
        QByteArray channel = Schema::kNoticeChannel;
        const QByteArray function = QByteArray(ServerSchema::kChannelFunction) + "()";
        const bool secured =
            !role_.isEmpty() ||
            !PQgetisnull(Result(runSimple("SELECT to_regprocedure('" + function + "')")).get(), 0,
                         0);
        if (secured) {
            const Result own(runSimple("SELECT " + function));
            if (!PQgetisnull(own.get(), 0, 0))
                channel = PQgetvalue(own.get(), 0, 0);
            else if (!role_.isEmpty())
                throw StoreError(notOursText(where()), StoreError::Kind::NotOurs);
        }
        Result listen(
            runSimple("LISTEN " + Schema::quoteIdentifier(QString::fromUtf8(channel)).toUtf8()));
        // Only where an event loop can run it (a tool's or a worker thread's session reads at
        // its own calls).
        if (QAbstractEventDispatcher::instance()) {
            noticeReader_ = new QSocketNotifier(PQsocket(conn_), QSocketNotifier::Read, this);
            connect(noticeReader_, &QSocketNotifier::activated, this, [this] {
                if (writeDepth_ > 0) return;
                drainNotices();
                // A closed socket stays readable: its end is for the next use to handle.
                if (lost_) noticeReader_->setEnabled(false);
            });
        }
        if (!connected) verifyTables();
    } catch (...) {
        closeSession();
        throw;
    }
}

void ServerStore::setUpSession() {
    QByteArray sql;
    for (const SessionSetting& setting : sessionSettings())
        sql += QByteArray("SET ") + setting.name + " = " + setting.value + "; ";
    // The session's own role, whatever role its defaults would have it take.
    sql += "SET ROLE NONE";
    PQclear(runSimple(sql));
    // The store's schema, found in the catalogue rather than by the role's search path (which
    // the role may set itself); a search path given by the URI's options is the administrator's
    // and stays.
    const Result found(runSimple(
        "SELECT (SELECT source FROM pg_catalog.pg_settings WHERE name = 'search_path') = "
        "'client', (SELECT pg_catalog.quote_ident(n.nspname) FROM pg_catalog.pg_namespace n JOIN "
        "pg_catalog.pg_class c ON c.relnamespace = n.oid WHERE pg_catalog.lower(c.relname) = "
        "'tbmsg' AND c.relkind IN ('r', 'p') AND n.nspname !~ '^pg_' AND n.nspname <> "
        "'information_schema' AND EXISTS (SELECT FROM pg_catalog.pg_class d WHERE "
        "d.relnamespace = n.oid AND pg_catalog.lower(d.relname) = 'tbcad') ORDER BY n.nspname "
        "<> 'public', n.nspname LIMIT 1)"));
    if (qstrcmp(PQgetvalue(found.get(), 0, 0), "t") != 0 && !PQgetisnull(found.get(), 0, 1)) {
        PQclear(runSimple(QByteArray("SET search_path = ") + PQgetvalue(found.get(), 0, 1) +
                          ", pg_temp"));
    }
}

void ServerStore::closeSession() {
    delete noticeReader_;
    noticeReader_ = nullptr;
    snapshotOpen_ = false;
    statements_.clear();
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
}

void ServerStore::verifyTables() {
    // From the catalogue, which every role reads: a session may not read every column.
    QHash<QString, QStringList> columns;
    {
        const Result r(runSimple(
            "SELECT c.relname, a.attname FROM pg_class c JOIN pg_attribute a ON a.attrelid = "
            "c.oid WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN "
            "('r', 'p', 'v') AND a.attnum > 0 AND NOT a.attisdropped ORDER BY c.relname, "
            "a.attnum"));
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            columns[QString::fromUtf8(PQgetvalue(r.get(), i, 0)).toLower()]
                << QString::fromUtf8(PQgetvalue(r.get(), i, 1));
        }
    }
    // The version decides first: a newer store may hold what this program does not know, and
    // an older one is brought up to date by its owner, not by a copy.
    version_ = storedVersion();
    const int known = ServerSchema::knownVersion();
    if (version_ > known) {
        throw StoreError(QString("O banco de mensagens do servidor (%1) é da versão %2, mais "
                                 "nova que a versão %3 que este programa conhece: atualize o "
                                 "Korvana para usá-lo")
                             .arg(where())
                             .arg(version_)
                             .arg(known),
                         StoreError::Kind::TooNew);
    }
    if (version_ >= 0 && version_ < known && !inspect_ && columns.contains("tbmsg")) {
        throw StoreError(QString("O banco de mensagens do servidor (%1) é da versão %2 e este "
                                 "programa usa a versão %3: o administrador deve executar "
                                 "korvana-store upgrade")
                             .arg(where())
                             .arg(version_)
                             .arg(known),
                         StoreError::Kind::NeedsUpgrade);
    }
    for (const TableDef* table : Schema::tables()) {
        const auto found = columns.constFind(table->name.toLower());
        if (found == columns.constEnd()) {
            // A database where init was not run, or one that holds something else.
            const bool none = std::none_of(
                Schema::tables().begin(), Schema::tables().end(),
                [&](const TableDef* t) { return columns.contains(t->name.toLower()); });
            if (none) {
                throw StoreError(QString("O banco de dados do servidor (%1) não tem as tabelas "
                                         "do Korvana: o administrador as cria com o comando "
                                         "korvana-store init")
                                     .arg(where()),
                                 StoreError::Kind::Missing);
            }
            throw StoreError(notOursText(where()), StoreError::Kind::NotOurs);
        }
        QStringList names = *found;
        // The messages also hold their words for the search, which a store made before lacks:
        // a session cannot add it (korvana-store upgrade does), and the store still opens.
        if (table == &Schema::tbMsg()) {
            searchable_ = names.removeAll(QString::fromLatin1(ServerSchema::kSearchColumn)) == 1;
        }
        // A store of a version has the program's columns first, and may hold more.
        bool same = version_ == 0 ? names.size() == table->columns.size()
                                  : names.size() >= table->columns.size();
        for (int i = 0; same && i < table->columns.size(); ++i) {
            same = names.at(i).compare(table->columns[i].name, Qt::CaseInsensitive) == 0;
        }
        if (!same) {
            throw StoreError(notOursText(where()) +
                                 QString(": as colunas da tabela %1 não conferem").arg(table->name),
                             StoreError::Kind::NotOurs);
        }
    }
}

int ServerStore::storedVersion() {
    const QString table = Schema::quoteIdentifier(ServerSchema::kVersionTable);
    // Asked apart: a statement naming a table that is not there does not even begin.
    const Result kept(runSimple(QString("SELECT CASE WHEN to_regclass('%1') IS NULL THEN 0 WHEN "
                                        "has_table_privilege('%1', 'SELECT') THEN 1 ELSE -1 END")
                                    .arg(table)
                                    .toUtf8()));
    const int readable = QByteArray(PQgetvalue(kept.get(), 0, 0)).toInt();
    if (readable <= 0) return readable;
    const Result r(
        runSimple(QString("SELECT coalesce(max(\"Versao\"), 0) FROM %1").arg(table).toUtf8()));
    return QByteArray(PQgetvalue(r.get(), 0, 0)).toInt();
}

QString ServerStore::lostText() const {
    return QString(
               "A conexão com o servidor do banco de mensagens (%1) foi perdida; o Korvana "
               "volta a se conectar assim que o servidor responder")
        .arg(where());
}

QString ServerStore::notStoredText() const {
    return QString(
               "A conexão com o servidor do banco de mensagens (%1) foi perdida durante a "
               "gravação, e nada foi gravado: uma mensagem não foi enviada. O Korvana já se "
               "conectou de novo; tente outra vez")
        .arg(where());
}

QString ServerStore::unknownOutcomeText() const {
    return QString(
               "A conexão com o servidor do banco de mensagens (%1) foi perdida durante a "
               "gravação, e não se sabe se ela foi concluída: confira a lista antes de enviar a "
               "mensagem de novo. O Korvana volta a se conectar assim que o servidor responder")
        .arg(where());
}

QString ServerStore::noAnswerText() const {
    return QString(
               "A conexão com o servidor do banco de mensagens (%1) foi encerrada: ele não "
               "respondeu em %2 segundos. O Korvana volta a se conectar assim que um servidor "
               "responder")
        .arg(where())
        .arg(qMax(1, waitLimitMs_ / 1000));
}

QString ServerStore::commitWaitText() const {
    return QString(
               "O servidor do banco de mensagens (%1) não confirmou a gravação em %2 segundos, e "
               "não se sabe se ela foi concluída: confira a lista antes de enviar a mensagem de "
               "novo. Um servidor que espera por um servidor de reserva síncrono "
               "(synchronous_standby_names) que não responde não conclui nenhuma gravação: avise "
               "o administrador")
        .arg(where())
        .arg(qMax(1, waitLimitMs_ / 1000));
}

void ServerStore::markLost() {
    // Closed at the next use (ensureLive), not here: a caller may still be reading a result.
    lost_ = true;
}

void ServerStore::ensureLive() {
    if (!open_) throw StoreError(kNotOpen);
    // A server that went away and came back since the last use is found on the session (the
    // end of it is waiting there), without a round trip: connected again at once, the
    // statement that follows does not fail.
    if (!lost_ && writeDepth_ == 0) drainNotices();
    if (!accountLeft_.isEmpty() && writeDepth_ == 0) leaveAccount();
    if (!lost_) return;
    // Never reconnected halfway through a write: the statements before are gone with the old
    // session.
    if (writeDepth_ > 0) throw StoreError(lostText(), StoreError::Kind::Lost);
    reconnect(lostText());
}

void ServerStore::reconnect(const QString& failureText) {
    // Everything prepared on the old session is gone with it.
    closeSession();
    lastAttempt_.start();
    try {
        openSession();
    } catch (const StoreError& e) {
        // Still a store to come back to: the next use tries again.
        lost_ = true;
        const bool told = std::exchange(lossReported_, true);
        slowAttempt_ = lastAttempt_.elapsed() >= kSlowAttemptMs;
        // Why it could not connect (a server down, or one that now refuses the password).
        const QString text = failureText + detailOf(e);
        if (told) throw StoreError::stillLost(text);
        throw StoreError(text, StoreError::Kind::Lost);
    }
    lost_ = false;
    lossReported_ = false;
    slowAttempt_ = false;
    // Notices sent meanwhile were lost: every view reads again once.
    changes_.record(StoreChange{});
}

void ServerStore::fail(PGresult* result) {
    const QString state = stateOf(result);
    const QString message = messageOf(result, conn_);
    PQclear(result);
    // A failed statement spoils the shared snapshot: the reads after it go on without one.
    if (snapshotOpen_) endSnapshot(false);
    // A statement that fails with no code at all after a restart has lost its session too.
    if (sessionGone(state) || !conn_ || PQstatus(conn_) != CONNECTION_OK) {
        markLost();
        lossReported_ = true;
        throw StoreError(lostText(), StoreError::Kind::Lost);
    }
    throw StoreError(serverErrorText(state, message, where()), ServerStore::kindOf(state));
}

PGresult* ServerStore::runSimple(const QByteArray& sql) {
    if (!conn_) {
        markLost();
        throw StoreError(lostText(), StoreError::Kind::Lost);
    }
    PGresult* r = nullptr;
    if (!answer(PQsendQuery(conn_, sql.constData()) == 1, &r)) noAnswer();
    collectNotices();
    if (!succeeded(r)) fail(r);
    return r;
}

bool ServerStore::answer(bool sent, PGresult** result) {
    *result = nullptr;
    if (!sent) {
        // Nothing went: the connection is gone, which the caller tells from the result.
        *result = PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR);
        return true;
    }
    const QDeadlineTimer deadline(waitLimitMs_);
    for (;;) {
        while (PQisBusy(conn_)) {
            pollfd fd{PQsocket(conn_), POLLIN, 0};
            const qint64 left = deadline.remainingTime();
            const int ready = left == 0 ? 0 : ::poll(&fd, 1, left < 0 ? -1 : int(left));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                PQclear(*result);
                *result = nullptr;
                return false;
            }
            // A connection that broke: PQgetResult gives its error.
            if (PQconsumeInput(conn_) == 0) break;
        }
        PGresult* r = PQgetResult(conn_);
        if (!r) break;
        // As PQexec: the last result, but the first error, which stops what followed.
        if (*result && PQresultStatus(*result) == PGRES_FATAL_ERROR) {
            PQclear(r);
        } else {
            PQclear(*result);
            *result = r;
        }
        if (PQstatus(conn_) == CONNECTION_BAD) break;
    }
    if (!*result) *result = PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR);
    return true;
}

void ServerStore::endQuietly(const char* sql) {
    if (!conn_ || lost_) return;
    PGresult* r = nullptr;
    if (!answer(PQsendQuery(conn_, sql) == 1, &r)) {
        noteSilent(serverKey_, true);
        markLost();
        return;
    }
    PQclear(r);
}

void ServerStore::noAnswer() {
    noteSilent(serverKey_, true);
    markLost();
    lossReported_ = true;
    // A failed read ends the shared snapshot with the session.
    snapshotOpen_ = false;
    throw StoreError(noAnswerText(), StoreError::Kind::Lost);
}

QByteArray ServerStore::prepared(const QString& sql) {
    if (const auto it = statements_.constFind(sql); it != statements_.constEnd()) return *it;
    if (statements_.size() >= kStatementsKept && writeDepth_ == 0) {
        PQclear(runSimple("DEALLOCATE ALL"));
        statements_.clear();
    }
    const QByteArray name = "korvana_" + QByteArray::number(++statementCount_);
    PGresult* r = nullptr;
    if (!answer(PQsendPrepare(conn_, name.constData(), numbered(sql).constData(), 0, nullptr) == 1,
                &r))
        noAnswer();
    collectNotices();
    if (!succeeded(r)) fail(r);
    PQclear(r);
    statements_.insert(sql, name);
    return name;
}

PGresult* ServerStore::run(const QString& sql, const QVector<QVariant>& values, bool prepare) {
    ensureLive();
    if (snapshotWanted_ && !snapshotOpen_ && writeDepth_ == 0) {
        // The reads of views refreshed together see one state of the store.
        PQclear(runSimple("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
        snapshotOpen_ = true;
    }
    const int n = static_cast<int>(values.size());
    QVector<QByteArray> texts(n);
    QVector<const char*> pointers(n, nullptr);
    for (int i = 0; i < n; ++i) {
        if (nullValue(values[i])) continue;
        texts[i] = parameter(values[i]);
        pointers[i] = texts[i].constData();
    }
    for (int attempt = 0;; ++attempt) {
        PGresult* r = nullptr;
        if (prepare) {
            const QByteArray name = prepared(sql);
            if (!answer(PQsendQueryPrepared(conn_, name.constData(), n, pointers.constData(),
                                            nullptr, nullptr, 0) == 1,
                        &r))
                noAnswer();
        } else if (!answer(PQsendQuery(conn_, sql.toUtf8().constData()) == 1, &r)) {
            noAnswer();
        }
        collectNotices();
        if (succeeded(r)) return r;
        // A table changed under a kept statement ("cached plan must not change result
        // type"): prepared again once, where no transaction is spoiled by the failure.
        if (prepare && attempt == 0 && writeDepth_ == 0 && !snapshotOpen_ &&
            stateOf(r) == "0A000" && PQstatus(conn_) == CONNECTION_OK) {
            PQclear(r);
            const QByteArray name = statements_.take(sql);
            PQclear(runSimple("DEALLOCATE " + name));
            continue;
        }
        fail(r);
    }
}

QVector<StoreRow> ServerStore::query(const QString& sql, const QVector<QVariant>& values) {
    const Result r(run(sql, values, true));
    return rowsOf(r.get());
}

QVector<StoreRow> ServerStore::select(const Selection& selection) {
    const SqlStatement s = SqlStatements::select(
        selection, selection.words.isEmpty() ? SearchCondition{}
                                             : searchCondition(*selection.table, selection.words));
    const Result r(run(s.sql, s.values, true));
    return rowsOf(r.get(), SqlStatements::columnsOf(selection),
                  int(selection.table->columns.size()));
}

qint64 ServerStore::count(const Selection& selection) {
    const SqlStatement s = SqlStatements::count(
        selection, selection.words.isEmpty() ? SearchCondition{}
                                             : searchCondition(*selection.table, selection.words));
    return scalar(s.sql, s.values).toLongLong();
}

StoreRow ServerStore::insert(const TableDef& table, const QVector<int>& columns,
                             const QVector<QVariant>& values, const QVector<int>& returned) {
    const SqlStatement s = SqlStatements::insert(table, columns, values, returned);
    const Result r(run(s.sql, s.values, true));
    if (returned.isEmpty()) return {};
    const QVector<StoreRow> rows = rowsOf(r.get(), returned, int(table.columns.size()));
    return rows.isEmpty() ? StoreRow() : rows.first();
}

qint64 ServerStore::update(const TableDef& table, qint64 key, const QVector<int>& columns,
                           const QVector<QVariant>& values) {
    const SqlStatement s = SqlStatements::update(table, key, columns, values);
    return execute(s.sql, s.values);
}

void ServerStore::requireSearch(const TableDef& table) const { searchCondition(table, {}); }

qint64 ServerStore::execute(const QString& sql, const QVector<QVariant>& values) {
    // Without values not prepared: a server prepares no DDL.
    const Result r(run(sql, values, !values.isEmpty()));
    return QByteArray(PQcmdTuples(r.get())).toLongLong();
}

qint64 ServerStore::deleteRow(const TableDef& table, qint64 key) {
    if (role_.isEmpty() || &table != &Schema::tbMsg()) {
        const SqlStatement s = SqlStatements::deleteRow(table, key);
        return execute(s.sql, s.values);
    }
    return scalar(QString("SELECT %1(?)").arg(ServerSchema::kDeleteFunction), {key}).toLongLong();
}

void ServerStore::continueKeys(const TableDef& t) {
    const QString table = Schema::quoteIdentifier(t.name);
    const QString key = Schema::quoteIdentifier(t.columns[t.keyColumn()].name);
    query(QString("SELECT setval(pg_get_serial_sequence('%1', '%2'), "
                  "coalesce((SELECT max(%3) FROM %1), 0) + 1, false)")
              .arg(table, t.columns[t.keyColumn()].name, key));
}

void ServerStore::write(const std::function<void()>& fn) {
    if (!open_) throw StoreError(kNotOpen);
    if (writeDepth_ > 0) {
        // Already inside a write: part of the same transaction.
        fn();
        return;
    }
    // A write while reading together ends the shared snapshot; what it changes is looked at
    // next time.
    snapshotWanted_ = false;
    if (snapshotOpen_) endSnapshot(true);
    ensureLive();
    // The transaction's id, taken at its start, is what the server is asked about when the
    // answer to COMMIT is lost.
    QString xid;
    try {
        const Result begun(runSimple("BEGIN; SELECT pg_current_xact_id()"));
        xid = QString::fromLatin1(PQgetvalue(begun.get(), 0, 0));
    } catch (...) {
        endQuietly("ROLLBACK");
        throw;
    }
    const int backend = PQbackendPID(conn_);
    ++writeDepth_;
    try {
        fn();
    } catch (...) {
        writeDepth_ = 0;
        changes_.record(StoreChange{});
        // The first error is the one reported.
        if (!lost_ && conn_) {
            endQuietly("ROLLBACK");
            collectNotices();
        }
        throw;
    }
    writeDepth_ = 0;
    try {
        commit(xid, backend);
    } catch (...) {
        changes_.record(StoreChange{});
        throw;
    }
    // The notices of this write come back to this session too, but not necessarily before
    // the next read.
    changes_.record(StoreChange{});
}

void ServerStore::commit(const QString& xid, int backend) {
    // Called through a copy, so that a hook may reset itself.
    if (const CommitHook hook = beforeCommit_) hook(*this, PQsocket(conn_));
    const bool sent = PQsendQuery(conn_, "COMMIT") == 1;
    if (const CommitHook hook = afterCommit_; sent && hook) hook(*this, PQsocket(conn_));
    Result failure;
    bool committed = false, undone = false;
    if (sent) {
        PGresult* r = nullptr;
        if (!answer(true, &r)) {
            // A server that hangs, or one that waits for a synchronous standby that is not
            // there: nothing says whether it will commit, and waiting longer holds the window.
            noteSilent(serverKey_, true);
            markLost();
            lossReported_ = true;
            throw StoreError(commitWaitText(), StoreError::Kind::OutcomeUnknown);
        }
        if (PQresultStatus(r) == PGRES_COMMAND_OK) {
            committed = true;
            // A transaction that had failed ends in ROLLBACK, whatever was asked.
            undone = qstrcmp(PQcmdStatus(r), "ROLLBACK") == 0;
            PQclear(r);
        } else {
            failure.reset(r);
        }
    }
    collectNotices();
    if (committed && !failure) {
        if (undone) {
            throw StoreError(QString("Erro inesperado no banco de mensagens (%1): o servidor "
                                     "desfez a gravação")
                                 .arg(where()),
                             StoreError::Kind::NotStored);
        }
        return;
    }
    // The server refused the commit (a rule checked at the end): it rolled the transaction back.
    if (failure && !sessionGone(stateOf(failure.get())) && PQstatus(conn_) == CONNECTION_OK)
        fail(failure.release());
    failure.reset();
    resolveLostCommit(xid, backend);
}

void ServerStore::resolveLostCommit(const QString& xid, int backend) {
    markLost();
    const QString startedBefore = serverStart_;
    const QString receivedBy = serverIdentity_;
    // A server that went down takes no session until it has recovered, which is when it can
    // say: asked again, for a bounded time, before the outcome is told unknown.
    const QDeadlineTimer deadline(outcomeWaitMs_);
    for (;;) {
        QString outcome;
        try {
            reconnect(unknownOutcomeText());
            // Only the server that received the COMMIT knows what became of it: another one
            // (a standby promoted meanwhile, or the old primary started again as it was) may
            // have given the same transaction id to a transaction of its own.
            if (serverIdentity_ != receivedBy) break;
            outcome = settleOutcome(xid, backend, startedBefore);
        } catch (const StoreError&) {
            markLost();
        }
        if (outcome == "committed") return;
        if (outcome == "aborted") throw StoreError(notStoredText(), StoreError::Kind::NotStored);
        // Settled as neither (too old to be known), or no more time.
        if (!outcome.isEmpty() || deadline.hasExpired()) break;
        QThread::msleep(static_cast<unsigned long>(
            qMin<qint64>(kOutcomeRetryEveryMs, deadline.remainingTime())));
    }
    throw StoreError(unknownOutcomeText(), StoreError::Kind::OutcomeUnknown);
}

QString ServerStore::settleOutcome(const QString& xid, int backend, const QString& startedBefore) {
    // A server that restarted forgot the ids it had given to transactions that left nothing in
    // its log, and may give them again: an id at or past the first it gave after recovering
    // (the next one when it checkpointed at the end of recovery) never committed, and only one
    // before it is its own transaction's.
    const auto ask = [&] {
        return scalar(
                   "SELECT CASE WHEN pg_postmaster_start_time()::text <> ? AND ?::xid8 >= (SELECT "
                   "((split_part(next_xid, ':', 1)::bigint << 32) | split_part(next_xid, ':', "
                   "2)::bigint)::text::xid8 FROM pg_control_checkpoint()) THEN 'aborted' ELSE "
                   "coalesce(pg_xact_status(?::xid8), 'unknown') END",
                   {startedBefore, xid, xid})
            .toString();
    };
    QString outcome;
    const auto settle = [&] {
        const QDeadlineTimer deadline(kOutcomeWaitMs);
        outcome = ask();
        while (outcome == "in progress" && !deadline.hasExpired()) {
            QThread::msleep(50);
            outcome = ask();
        }
    };
    settle();
    if (outcome == "in progress") {
        // The old session is still open on the server (it has not seen the connection end):
        // ended here, its transaction is rolled back, unless its COMMIT is already running.
        query(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid = ? AND "
            "usename = current_user AND backend_xid IS NOT NULL",
            {backend});
        settle();
    }
    return outcome;
}

bool ServerStore::signIn(const QString& login, const QString& password) {
    if (!open_) throw StoreError(kNotOpen);
    if (writeDepth_ > 0) throw StoreError(lostText(), StoreError::Kind::Lost);
    const QVector<StoreRow> found =
        query(QString("SELECT papel, sal FROM %1(?)").arg(ServerSchema::kSignInFunction), {login});
    if (found.isEmpty()) return false;
    const QString encoding =
        PasswordHash::hashWithSetting(password, found.first().value(1).toString());
    if (encoding.isEmpty()) return false;
    const Identity identity{found.first().value(0).toString(), encoding};
    // The shared session ends first, so that its slot is the account's: a server full but for
    // this copy still signs it in. Refused, the session as it was is made again.
    closeSession();
    QString refused;
    PGconn* conn = nullptr;
    try {
        // The server ends the shared session's process a moment after it was closed: until
        // then its slot is still taken, and a full server is asked again for a short while.
        const QDeadlineTimer slotFreed(1000);
        for (;;) {
            try {
                conn = connectServer(setting_, &identity, &refused);
                break;
            } catch (const StoreError&) {
                if (refused != "53300" || slotFreed.hasExpired()) throw;
                QThread::msleep(50);
            }
        }
    } catch (const StoreError&) {
        reopenSession();
        // A wrong password; anything else is the server's trouble, and is told.
        if (refused == "28P01") return false;
        throw;
    }
    // A server that let the role in without asking for its password (trust in pg_hba.conf)
    // checked nothing: no sign-in then.
    if (!PQconnectionUsedPassword(conn)) {
        PQfinish(conn);
        reopenSession();
        throw StoreError(QString("O servidor do banco de mensagens (%1) não pediu a senha da "
                                 "conta: o pg_hba.conf dele deve pedir scram-sha-256 aos papéis "
                                 "das contas")
                             .arg(where()),
                         StoreError::Kind::Refused);
    }
    role_ = identity.role;
    rolePassword_ = identity.password;
    signedIn_ = login;
    accountLeft_.clear();
    try {
        openSession(conn);
    } catch (...) {
        markLost();
        throw;
    }
    lost_ = false;
    lossReported_ = false;
    // Another user's session: every view reads again.
    changes_.record(StoreChange{});
    return true;
}

void ServerStore::signOut() {
    accountLeft_.clear();
    role_.clear();
    rolePassword_.clear();
    signedIn_.clear();
    if (!open_) return;
    reopenSession();
}

void ServerStore::reopenSession() {
    closeSession();
    try {
        openSession();
        lost_ = false;
        lossReported_ = false;
    } catch (const StoreError&) {
        // Told at the next use, which tries again.
        markLost();
    }
    // Notices sent meanwhile were lost, or were another role's: every view reads again.
    changes_.record(StoreChange{});
}

QString ServerStore::searchMissingText() const {
    return QString(
               "A busca não está disponível neste banco de mensagens (%1): o administrador deve "
               "executar korvana-store upgrade")
        .arg(where());
}

SearchCondition ServerStore::searchCondition(const TableDef& table,
                                             const QStringList& words) const {
    if (&table != &Schema::tbMsg())
        throw StoreError(QString("A tabela %1 não tem busca").arg(table.name),
                         StoreError::Kind::Invalid);
    if (open_ && !searchable_)
        throw StoreError(searchMissingText(), StoreError::Kind::NeedsUpgrade);
    if (words.isEmpty()) return {};
    // The keys come once per statement (an array made before the rows are read), from the
    // function that may use the index under the row rules; the words are one value, split on
    // the server as the messages were.
    return {
        QString("%1 = ANY (ARRAY(SELECT %2(?)))")
            .arg(Schema::quoteIdentifier(Schema::tbMsg().columns[Schema::tbMsg().keyColumn()].name),
                 ServerSchema::kSearchFunction),
        {words.join(' ')}};
}

quint64 ServerStore::changeMark() {
    if (!open_) throw StoreError(kNotOpen);
    if (look_ && !lost_) return *look_;
    if (lost_) ensureLive();
    drainNotices();
    return changes_.mark();
}

ChangedRows ServerStore::changedSince(quint64& mark, const TableDef& table,
                                      const QVector<FilterCondition>& conditions) {
    if (!open_) throw StoreError(kNotOpen);
    // Reading together, every view looks as far as the one look went.
    if (look_ && !lost_) return changes_.changed(mark, table, conditions, *look_);
    if (!lost_) drainNotices();
    if (lost_) {
        // The first use that finds the server away tells it; the ticks after it stay quiet
        // and try again, until the server answers.
        const bool reported = lossReported_;
        // A server that does not even refuse (a machine switched off) makes each attempt wait
        // for the connect timeout: the timer then tries only now and then, so that the window
        // is not held up every second. A user's own action always tries at once.
        if (reported && slowAttempt_ && !lastAttempt_.hasExpired(kSlowRetryMs)) return {};
        try {
            ensureLive();
        } catch (const StoreError& e) {
            if (e.outageGoesOn()) return {};
            throw;
        }
    }
    lookBeyondNotices();
    return changes_.changed(mark, table, conditions);
}

void ServerStore::beginReadingTogether() {
    if (!open_ || writeDepth_ > 0) return;
    if (!lost_) drainNotices();
    // A server away, or an account whose login changed, is told by the views' own calls.
    if (lost_ || !accountLeft_.isEmpty()) return;
    try {
        lookBeyondNotices();
    } catch (const StoreError&) {
        return;
    }
    if (lost_) return;
    look_ = changes_.mark();
    snapshotWanted_ = true;
}

void ServerStore::endReadingTogether() {
    snapshotWanted_ = false;
    look_.reset();
    if (snapshotOpen_) endSnapshot(true);
}

void ServerStore::endSnapshot(bool commit) {
    snapshotOpen_ = false;
    snapshotWanted_ = false;
    if (!conn_ || lost_ || PQstatus(conn_) != CONNECTION_OK) return;
    endQuietly(commit ? "COMMIT" : "ROLLBACK");
    collectNotices();
}

void ServerStore::drainNotices() {
    // Reads what the server already sent, without waiting and without sending anything. A
    // server that shut down sent an error and then closed the session: reading goes on while
    // the socket has more, so that its end is seen too.
    bool alive = conn_ != nullptr;
    for (int reads = 0; alive && reads < 8; ++reads) {
        alive = PQconsumeInput(conn_) && PQstatus(conn_) == CONNECTION_OK;
        pollfd more{PQsocket(conn_), POLLIN, 0};
        if (!alive || ::poll(&more, 1, 0) <= 0) break;
    }
    if (!alive) {
        markLost();
        return;
    }
    collectNotices();
}

void ServerStore::collectNotices() {
    if (!conn_) return;
    while (PGnotify* notice = PQnotifies(conn_)) {
        const QByteArray payload(notice->extra);
        PQfreemem(notice);
        changes_.record(StoreChange::fromPayload(payload, signedIn_));
        if (!signedIn_.isEmpty() && payload.contains("\"TbCad\"")) noticeOfAccount(payload);
    }
}

void ServerStore::noticeOfAccount(const QByteArray& payload) {
    const QJsonObject change = QJsonDocument::fromJson(payload).object();
    if (change.value("t").toString() != Schema::tbCad().name) return;
    const QJsonArray login = change.value("login").toArray();
    if (login.size() != 2 || login.at(0).toString() != signedIn_ ||
        login.at(1).toString() == signedIn_)
        return;
    accountLeft_ = accountLeftText(login.at(1).isString() ? login.at(1).toString() : QString());
}

QString ServerStore::accountLeftText(const QString& now) const {
    if (now.isEmpty()) {
        return QString(
                   "A conta %1 foi apagada no banco de mensagens (%2) enquanto estava aberta: "
                   "saia do Korvana")
            .arg(signedIn_, where());
    }
    return QString(
               "O login desta conta foi mudado de %1 para %2 no banco de mensagens (%3) enquanto "
               "ela estava aberta: saia e entre de novo com o novo login")
        .arg(signedIn_, now, where());
}

void ServerStore::leaveAccount() {
    // Its lists are filtered by the old login, which the row rules no longer let it read as its
    // own: the account's session ends, and every use says why until the user signs in again.
    if (!role_.isEmpty()) {
        role_.clear();
        rolePassword_.clear();
        reopenSession();
    }
    throw StoreError(accountLeft_, StoreError::Kind::AccountGone);
}

void ServerStore::lookBeyondNotices() {
    if (!accountLeft_.isEmpty()) leaveAccount();
    if (lost_ || !conn_ || writeDepth_ > 0) return;
    if (lastLook_.isValid() && !lastLook_.hasExpired(lookEveryMs_)) return;
    lastLook_.start();
    const auto text = [&](const QString& sql) {
        const Result r(runSimple(sql.toUtf8()));
        return PQgetisnull(r.get(), 0, 0) ? QString()
                                          : QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
    };
    try {
        if (readsMessages_ < 0) {
            readsMessages_ =
                text("SELECT has_table_privilege('" +
                     Schema::quoteIdentifier(Schema::tbMsg().name) + "', 'SELECT')") == "t";
        }
        for (const TableDef* table : Schema::tables()) {
            if (table == &Schema::tbMsg() && readsMessages_ == 0) continue;
            const QString now = text(ServerSchema::fingerprintSql(*table));
            const auto before = fingerprints_.constFind(table);
            // A change no notice told of (a trigger disabled for a while): the table's views
            // read whole.
            if (before != fingerprints_.constEnd() && *before != now)
                changes_.record(StoreChange{table, true, {}});
            fingerprints_.insert(table, now);
        }
        // A login changed while no notice could tell.
        if (!role_.isEmpty()) {
            const QString login = text(QString("SELECT %1()").arg(ServerSchema::kLoginFunction));
            if (login != signedIn_) accountLeft_ = accountLeftText(login);
        }
    } catch (const StoreError&) {
        // A session lost here is told by the next use; anything else waits for the next look.
        return;
    }
    if (!accountLeft_.isEmpty()) leaveAccount();
}

bool ServerStore::waitForNotice(int ms, int count) {
    const QDeadlineTimer deadline(ms);
    const quint64 before = changes_.mark();
    while (true) {
        if (lost_ || !conn_) return false;
        drainNotices();
        if (changes_.mark() >= before + quint64(qMax(1, count))) return true;
        if (lost_) return false;
        const qint64 left = deadline.remainingTime();
        if (left == 0) return false;
        pollfd fd{PQsocket(conn_), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left < 0 ? 1000 : left));
    }
}

}  // namespace korvana
