// What travels between a PC and the server: no password over a connection that someone between
// them could read, and a session that keeps reading its notices while nothing else happens.
#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <atomic>
#include <thread>

#include "ErrorOf.h"
#include "TempStore.h"
#include "store/PasswordHash.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "store/server/ServerStore.h"

using namespace korvana;

namespace {

// A machine between a PC and the server, standing in for the server: it turns down TLS, asks
// for the password in clear text and keeps whatever the client sends after that request.
class Relay {
public:
    Relay() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            qFatal("the relay cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~Relay() {
        stop_ = true;
        finish();
        ::close(listener_);
    }
    int port() const { return port_; }
    // Once the client is gone: whether it got the request, and what it sent after it.
    bool asked() {
        finish();
        return asked_;
    }
    QByteArray afterRequest() {
        finish();
        return after_;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool asked_ = false;
    QByteArray after_;

    void finish() {
        if (thread_.joinable()) thread_.join();
    }
    // Bytes from fd until count are there, the peer closes or 5 s pass.
    bool readUpTo(int fd, QByteArray& into, int count) {
        const QDeadlineTimer deadline(5000);
        while (into.size() < count && !deadline.hasExpired()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return false;
            into.append(buffer, int(n));
        }
        return into.size() >= count;
    }
    static quint32 number(const QByteArray& bytes, int at) {
        return qFromBigEndian<quint32>(bytes.constData() + at);
    }
    void serve() {
        int client = -1;
        const QDeadlineTimer deadline(10000);
        while (client < 0 && !stop_ && !deadline.hasExpired()) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) client = ::accept(listener_, nullptr, nullptr);
        }
        if (client < 0) return;
        QByteArray in;
        while (readUpTo(client, in, 8) && readUpTo(client, in, int(number(in, 0)))) {
            const quint32 code = number(in, 4);
            in.remove(0, int(number(in, 0)));
            // The requests for TLS and for GSS encryption: neither.
            if (code == 80877103 || code == 80877104) {
                (void)!::write(client, "N", 1);
                continue;
            }
            // The startup message: AuthenticationCleartextPassword.
            const char request[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
            (void)!::write(client, request, sizeof request);
            asked_ = true;
            after_ = in;
            // One whole message, or whatever came before the client left.
            if (readUpTo(client, after_, 5)) readUpTo(client, after_, 1 + int(number(after_, 1)));
            break;
        }
        ::close(client);
    }
};

}  // namespace

class TstStoreTransport : public QObject {
    Q_OBJECT

    // A server of the test's own on 127.0.0.1 over TLS, with its authority's certificate.
    QTemporaryDir dir_{"/tmp/korvana-tls-XXXXXX"};  // a socket path must stay short
    QString folder_, rootCert_;
    int port_ = 0;

    static bool script(const QString& action, const QString& folder, int port = 0) {
        QProcess p;
        if (port > 0) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("KORVANA_PG_TLS_PORT", QString::number(port));
            p.setProcessEnvironment(env);
        }
        p.start(KORVANA_PG_SCRIPT, {action, folder});
        return p.waitForFinished(60000) && p.exitCode() == 0;
    }
    static void administer(const QString& uri, const QString& sql) {
        PGconn* conn = PQconnectdb(uri.toUtf8().constData());
        PGresult* r = PQexec(conn, sql.toUtf8().constData());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        PQfinish(conn);
        if (!ok) qFatal("%s failed", qPrintable(sql));
    }
    QString tlsUri(const QString& host, const QString& mode) const {
        return QString("postgresql://korvana:c0pias@%1:%2/korvana?sslmode=%3&sslrootcert=%4")
            .arg(host)
            .arg(port_)
            .arg(mode, rootCert_);
    }

private slots:
    void initTestCase() {
        // A free port for the server: taken and given back.
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), size);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        ::close(probe);
        folder_ = dir_.filePath("pg");
        // The server runs as its own system user (when the tests run as root).
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther);
        QVERIFY(script("start", folder_, port_));
        rootCert_ = folder_ + "/tls/root.crt";
        const QString super =
            QString("postgresql://postgres@/postgres?host=%1/sock&port=%2").arg(folder_).arg(port_);
        administer(super, "CREATE ROLE korvana LOGIN PASSWORD 'c0pias'");
        administer(super, "CREATE DATABASE korvana");
        QString owner = super;
        StoreAdministration::forSetting(owner.replace("/postgres?", "/korvana?"))->create();
    }
    void cleanupTestCase() { script("stop", folder_); }
    void cleanup() { ServerStore::loopbackIsLocal = true; }

    // To a server that is not this machine's, over TLS: with its certificate verified, by its
    // name or its address, a copy opens the store, registers and signs in; without, it is told.
    void tlsWithVerifiedCertificate_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("verify-full, by address") << "127.0.0.1"
                                                 << "verify-full" << QString();
        QTest::newRow("verify-full, by name") << "localhost"
                                              << "verify-full" << QString();
        QTest::newRow("require") << "127.0.0.1"
                                 << "require"
                                 << "não é verificado (sslmode=require)";
        QTest::newRow("verify-ca") << "127.0.0.1"
                                   << "verify-ca"
                                   << "não é verificado (sslmode=verify-ca)";
    }
    void tlsWithVerifiedCertificate() {
        QFETCH(QString, host);
        QFETCH(QString, mode);
        QFETCH(QString, refusal);
        ServerStore::loopbackIsLocal = false;
        ServerStore store(tlsUri(host, mode));
        const StoreFailure failure = failureOf([&] { store.open(); });
        const QString& error = failure.text;
        if (!refusal.isEmpty()) {
            QCOMPARE(failure, StoreError::Kind::Refused);
            QVERIFY2(error.contains(refusal) && error.contains("sslmode=verify-full"),
                     qPrintable(error));
            return;
        }
        QCOMPARE(error, QString("(no error)"));
        const QString login = host.left(3) + "@x";
        store.write([&] {
            store.execute("INSERT INTO \"TbCad\" (\"Nome\", \"login\", \"senha\") VALUES (?, ?, ?)",
                          {"Teste", login, PasswordHash::hash("s3nha")});
        });
        QVERIFY(!store.signIn(login, "outra"));
        QVERIFY(store.signIn(login, "s3nha"));
        QCOMPARE(store.scalar("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()").toBool(),
                 true);
    }

    // A copy whose session nothing reads from (the login window waiting for someone to sign in)
    // still reads its notices as they come: a flood of forged notices on its channel leaves its
    // server process free, not blocked on the sending, where it would hold every other session's
    // notices in the server's queue.
    void idleSessionReadsItsNotices() {
        TempStore temp;
        ServerStore copy(temp.programPath());
        copy.open();
        const qint64 pid = copy.scalar("SELECT pg_backend_pid()").toLongLong();
        PGconn* flood = PQconnectdb(temp.path().toUtf8().constData());
        PGconn* watch = PQconnectdb(temp.path().toUtf8().constData());
        const auto waiting = [&] {
            const QByteArray sql =
                "SELECT coalesce(wait_event, '') FROM pg_stat_activity WHERE pid = " +
                QByteArray::number(pid);
            PGresult* r = PQexec(watch, sql.constData());
            const QString event = PQntuples(r) == 1 ? PQgetvalue(r, 0, 0) : "gone";
            PQclear(r);
            return event;
        };
        // Far more than the sockets between the two hold.
        PQclear(PQexec(flood, QByteArray("SELECT pg_notify('") + Schema::kNoticeChannel +
                                  "', repeat('x', 1000) || i) FROM generate_series(1, 30000) i"));
        PQfinish(flood);
        QVERIFY(QTest::qWaitFor([&] { return waiting() == "ClientRead"; }, 20000));
        QCOMPARE(waiting(), QString("ClientRead"));
        PQfinish(watch);
    }

    // init gives the database the default that ends a session left idle in a transaction;
    // check tells a database without it, and upgrade gives it.
    void idleTransactionsEnd() {
        TempStore temp;
        const auto told = [&] {
            return StoreAdministration::forSetting(temp.path())
                ->check()
                .filter("idle_in_transaction_session_timeout")
                .size();
        };
        QCOMPARE(told(), 0);
        PGconn* owner = PQconnectdb(temp.path().toUtf8().constData());
        PQclear(PQexec(owner,
                       "DO $$ BEGIN EXECUTE format('ALTER DATABASE %I RESET "
                       "idle_in_transaction_session_timeout', current_database()); END $$"));
        PQfinish(owner);
        QCOMPARE(told(), 1);
        StoreAdministration::forSetting(temp.path())->upgrade(temp.roles());
        QCOMPARE(told(), 0);
        // A new session has it.
        ServerStore copy(temp.programPath());
        copy.open();
        QCOMPARE(copy.scalar("SHOW idle_in_transaction_session_timeout").toString(),
                 QString("1min"));
    }

    // A connection to another machine without a verified certificate carries no password, and
    // the administrator is told what to set; this machine's own (the control) takes it.
    void passwordOnlyOverSafeConnection_data() {
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("options");
        QTest::newRow("another machine") << false << QString();
        QTest::newRow("another machine, sslmode=disable") << false << "?sslmode=disable";
        QTest::newRow("another machine, sslmode=allow") << false << "?sslmode=allow";
        QTest::newRow("another machine, sslmode=prefer") << false << "?sslmode=prefer";
        QTest::newRow("this machine") << true << QString();
    }
    void passwordOnlyOverSafeConnection() {
        QFETCH(bool, local);
        QFETCH(QString, options);
        ServerStore::loopbackIsLocal = local;
        Relay relay;
        ServerStore store(
            QString("postgresql://korvana:s3gredo@127.0.0.1:%1/korvana").arg(relay.port()) +
            options);
        const StoreFailure failure = failureOf([&] { store.open(); });
        const QString& error = failure.text;
        const QByteArray sent = relay.afterRequest();
        if (local) {
            QVERIFY(relay.asked());
            QVERIFY2(sent.startsWith('p') && sent.contains("s3gredo"), sent.constData());
            return;
        }
        QVERIFY2(sent.isEmpty(), sent.constData());
        QCOMPARE(failure, StoreError::Kind::Refused);
        QVERIFY2(error.contains("sslmode=verify-full") && error.contains("README") &&
                     !error.contains("s3gredo"),
                 qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TstStoreTransport)
#include "tst_store_transport.moc"
