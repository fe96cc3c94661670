#include "store/StoreSetting.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

#include "store/Schema.h"
#include "store/StoreError.h"

namespace korvana::StoreSetting {

namespace {

QString decoded(const QString& part) { return QUrl::fromPercentEncoding(part.toUtf8()); }

// libpq's quoting of a keyword value: between single quotes, with \ and ' escaped.
QString conninfoQuoted(const QString& value) {
    QString inner = value;
    // The backslash goes first: done second, it would double the backslash just added before each
    // quote. The text it's becomes 'it\'s'.
    inner.replace('\\', "\\\\");
    inner.replace('\'', "\\'");
    return '\'' + inner + '\'';
}

// Where the user and password before a server's address end (its @), or -1: libpq looks for an
// @ before the first /, so a ? or an & in the password is no start of the parameters, and an @
// in a parameter after a path is no end of a user.
qsizetype credentialsEnd(const QString& uri, qsizetype start) {
    for (qsizetype i = start; i < uri.size(); ++i) {
        if (uri.at(i) == '@') return i;
        if (uri.at(i) == '/') break;
    }
    return -1;
}

// The keys whose values are secrets: the password, and that of a client certificate's key.
bool secretKey(const QString& key) {
    return key.compare("password", Qt::CaseInsensitive) == 0 ||
           key.compare("sslpassword", Qt::CaseInsensitive) == 0;
}

StoreError unreadable(const QString& uri, const QString& why) {
    return StoreError(
        QString("O endereço do banco de mensagens (%1) não pôde ser lido: %2").arg(shown(uri), why),
        StoreError::Kind::Invalid);
}

}  // namespace

QString current() {
    const QString value = qEnvironmentVariable("KORVANA_STORE");
    // An empty variable counts as unset: an empty store path is never meant.
    return value.isEmpty() ? Schema::defaultStorePath() : value;
}

bool isServerUri(const QString& setting) {
    return setting.startsWith("postgresql://", Qt::CaseInsensitive) ||
           setting.startsWith("postgres://", Qt::CaseInsensitive);
}

QString shown(const QString& setting) {
    if (!isServerUri(setting)) return setting;
    QString out = setting;
    const qsizetype start = out.indexOf("://") + 3;
    if (const qsizetype at = credentialsEnd(out, start); at >= 0) {
        const qsizetype colon = out.indexOf(':', start);
        if (colon >= 0 && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
    // The parameters, split before their keys are decoded, as libpq splits them: pass%77ord is
    // the password too.
    const qsizetype at = credentialsEnd(out, start);
    const qsizetype query = out.indexOf('?', at >= 0 ? at + 1 : start);
    if (query < 0) return out;
    QStringList pairs = out.mid(query + 1).split('&');
    for (QString& pair : pairs) {
        const qsizetype eq = pair.indexOf('=');
        if (eq > 0 && secretKey(decoded(pair.left(eq)))) pair = pair.left(eq) + "=***";
    }
    return out.left(query + 1) + pairs.join('&');
}

QString problem(const QString& setting) {
    if (setting.trimmed().isEmpty()) return "A configuração do banco de mensagens está vazia";
    if (isServerUri(setting)) {
        try {
            const ServerAddress address = parseServerUri(setting);
            if (address.database.isEmpty()) {
                return QString(
                           "O endereço %1 não diz qual banco de dados do servidor usar "
                           "(postgresql://servidor/banco)")
                    .arg(shown(setting));
            }
        } catch (const StoreError& e) {
            return e.text();
        }
        return {};
    }
    // Anything else is a file path, so a misspelt scheme would name a file in this folder.
    static const QRegularExpression scheme("^[A-Za-z][A-Za-z0-9+.-]*://");
    if (scheme.match(setting).hasMatch()) {
        return QString(
                   "%1 não é um endereço postgresql:// nem o caminho de um arquivo (confira "
                   "como o endereço começa)")
            .arg(setting);
    }
    return {};
}

QString ServerAddress::option(const QString& key) const {
    // The = belongs to the prefix, so asking for ssl does not find sslmode='require'.
    const QString prefix = key + "=";
    for (const QString& o : options) {
        if (o.startsWith(prefix)) {
            QString v = o.mid(prefix.size());
            if (v.size() >= 2 && v.startsWith('\'') && v.endsWith('\'')) v = v.mid(1, v.size() - 2);
            // Undoes conninfoQuoted() in the opposite order: quotes first, backslashes last.
            v.replace("\\'", "'");
            v.replace("\\\\", "\\");
            return v;
        }
    }
    return QString();
}

ServerAddress parseServerUri(const QString& uri) {
    if (!isServerUri(uri)) throw unreadable(uri, "ele não começa por postgresql://");
    ServerAddress a;
    QString rest = uri.mid(uri.indexOf("://") + 3);
    // User and password first, as libpq takes them: up to an @ before the first /.
    if (const qsizetype at = credentialsEnd(rest, 0); at >= 0) {
        const QString user = rest.left(at);
        rest = rest.mid(at + 1);
        if (const qsizetype colon = user.indexOf(':'); colon >= 0) {
            a.user = decoded(user.left(colon));
            a.password = decoded(user.mid(colon + 1));
        } else {
            a.user = decoded(user);
        }
    }
    QString query;
    if (const qsizetype q = rest.indexOf('?'); q >= 0) {
        query = rest.mid(q + 1);
        rest = rest.left(q);
    }
    QString authority = rest;
    if (const qsizetype slash = rest.indexOf('/'); slash >= 0) {
        authority = rest.left(slash);
        a.database = decoded(rest.mid(slash + 1));
    }
    // Each server of the authority with its port, as libpq splits them: at the commas.
    QStringList hosts, ports;
    for (const QString& server : authority.split(',')) {
        QString host, port;
        if (server.startsWith('[')) {  // [IPv6]:port
            const qsizetype close = server.indexOf(']');
            if (close < 0) throw unreadable(uri, "falta o ] do endereço IPv6");
            host = server.mid(1, close - 1);
            const QString after = server.mid(close + 1);
            if (after.startsWith(':')) port = after.mid(1);
        } else if (const qsizetype colon = server.lastIndexOf(':'); colon >= 0) {
            host = decoded(server.left(colon));
            port = server.mid(colon + 1);
        } else {
            host = decoded(server);
        }
        hosts << host;
        ports << port;
    }
    // No port anywhere in the authority is one default port for all.
    if (std::all_of(ports.begin(), ports.end(), [](const QString& p) { return p.isEmpty(); }))
        ports = QStringList{QString()};

    for (const QString& pair : query.split('&', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf('=');
        if (eq <= 0) throw unreadable(uri, QString("parâmetro sem valor"));
        const QString key = decoded(pair.left(eq));
        const QString value = decoded(pair.mid(eq + 1));
        if (key == "host") {
            hosts = value.split(',');
        } else if (key == "port") {
            ports = value.split(',');
        } else if (key == "user") {
            a.user = value;
        } else if (key == "password") {
            a.password = value;
        } else if (key == "dbname") {
            a.database = value;
        } else {
            // The driver reads its options separated by ';'.
            if (value.contains(';') || !QRegularExpression("^[a-z_]+$").match(key).hasMatch()) {
                throw unreadable(uri, QString("o parâmetro %1 não é válido").arg(key));
            }
            a.options << key + "=" + conninfoQuoted(value);
        }
    }
    // One port for every server, or one each.
    if (ports.size() != 1 && ports.size() != hosts.size()) {
        throw unreadable(
            uri, QString("há %1 portas para %2 servidores").arg(ports.size()).arg(hosts.size()));
    }
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        ServerAddress::Server server{hosts.at(i), -1};
        const QString port = ports.at(ports.size() == 1 ? 0 : i).trimmed();
        if (!port.isEmpty()) {
            bool ok = false;
            server.port = port.toInt(&ok);
            if (!ok || server.port <= 0 || server.port > 65535) {
                throw unreadable(uri, QString("a porta %1 não é válida").arg(port));
            }
        }
        a.servers << server;
    }
    a.host = a.servers.first().host;
    a.port = a.servers.first().port;
    return a;
}

}  // namespace korvana::StoreSetting
