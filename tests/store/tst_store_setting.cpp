// The store setting: a file path or a libpq URI, read as libpq reads it, and never shown with
// its password; a missing PostgreSQL driver named by its package.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTest>

#include "store/Store.h"
#include "store/StoreError.h"
#include "store/StoreKinds.h"
#include "store/StoreSetting.h"

using namespace korvana;

class TstStoreSetting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Only the SQLite driver can be found by this process: a server store speaks to its
        // server itself, without a driver of Qt's. Set before any driver is looked for.
        QVERIFY(plugins_.isValid());
        QVERIFY(QDir(plugins_.path()).mkpath("sqldrivers"));
        const QString sqlite =
            QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/sqldrivers/libqsqlite.so";
        QVERIFY(QFile::link(sqlite, plugins_.filePath("sqldrivers/libqsqlite.so")));
        QCoreApplication::setLibraryPaths({plugins_.path()});
    }

    void reading_data() {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("everything") << "postgresql://eu:s%40gr%3Ado@servidor:6543/korvana"
                                    << "servidor" << 6543 << "eu"
                                    << "s@gr:do"
                                    << "korvana" << QStringList{};
        QTest::newRow("socket folder as host parameter")
            << "postgresql://postgres@/korvana?host=/run/postgresql&port=5432"
            << "/run/postgresql" << 5432 << "postgres" << QString() << "korvana" << QStringList{};
        QTest::newRow("socket folder encoded")
            << "postgresql://%2Frun%2Fpostgresql/korvana"
            << "/run/postgresql" << -1 << QString() << QString() << "korvana" << QStringList{};
        QTest::newRow("nothing but the database: libpq's defaults")
            << "postgres:///korvana" << QString() << -1 << QString() << QString() << "korvana"
            << QStringList{};
        QTest::newRow("IPv6") << "postgresql://[::1]:5433/k"
                              << "::1" << 5433 << QString() << QString() << "k" << QStringList{};
        QTest::newRow("options pass through")
            << "postgresql://h/k?sslmode=require&connect_timeout=3&application_name=sala%202"
            << "h" << -1 << QString() << QString() << "k"
            << QStringList{"sslmode='require'", "connect_timeout='3'", "application_name='sala 2'"};
        QTest::newRow("parameters win") << "postgresql://a@h/k?user=b&password=c&dbname=d"
                                        << "h" << -1 << "b"
                                        << "c"
                                        << "d" << QStringList{};
        QTest::newRow("quote in an option") << "postgresql://h/k?application_name=o'brien"
                                            << "h" << -1 << QString() << QString() << "k"
                                            << QStringList{"application_name='o\\'brien'"};
        // libpq takes everything before the @ that precedes the first / as user and password.
        QTest::newRow("? and & in the password") << "postgresql://eu:seg?re&do@h/k?sslmode=require"
                                                 << "h" << -1 << "eu"
                                                 << "seg?re&do"
                                                 << "k" << QStringList{"sslmode='require'"};
        // The @ that ends a user is looked for before the first / only.
        QTest::newRow("no host, an @ in a parameter")
            << "postgresql:///korvana?host=/run/postgresql&user=maria@lindqor"
            << "/run/postgresql" << -1 << "maria@lindqor" << QString() << "korvana"
            << QStringList{};
        QTest::newRow("an @ in a parameter after a host")
            << "postgresql://h:5433/korvana?user=maria@lindqor&sslmode=require"
            << "h" << 5433 << "maria@lindqor" << QString() << "korvana"
            << QStringList{"sslmode='require'"};
        // Keys are decoded before they are compared.
        QTest::newRow("encoded key") << "postgresql://h/k?pass%77ord=segredo&%75ser=eu"
                                     << "h" << -1 << "eu"
                                     << "segredo"
                                     << "k" << QStringList{};
    }

    void reading() {
        QFETCH(QString, uri);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, database);
        QFETCH(QStringList, options);
        QVERIFY(StoreSetting::isServerUri(uri));
        const StoreSetting::ServerAddress a = StoreSetting::parseServerUri(uri);
        QCOMPARE(a.host, host);
        QCOMPARE(a.port, port);
        QCOMPARE(a.user, user);
        QCOMPARE(a.password, password);
        QCOMPARE(a.database, database);
        QCOMPARE(a.options, options);
    }

    // libpq's forms for a primary and its standbys: each server with its port, or the lists as
    // parameters (one port for all, or one each), which win over the authority.
    void severalServers_data() {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("servers");
        QTest::newRow("authority") << "postgresql://eu@h1:5850,h2:5851/k"
                                   << "h1:5850 h2:5851";
        QTest::newRow("a default port") << "postgresql://h1:5850,h2/k"
                                        << "h1:5850 h2:-1";
        QTest::newRow("IPv6 and a name") << "postgresql://[::1]:5850,h2:5851/k"
                                         << "::1:5850 h2:5851";
        QTest::newRow("parameters")
            << "postgresql:///k?host=a,b&port=1,2&target_session_attrs=read-write"
            << "a:1 b:2";
        QTest::newRow("one port for all") << "postgresql:///k?host=%2Ftmp%2Fa,/tmp/b&port=5433"
                                          << "/tmp/a:5433 /tmp/b:5433";
        QTest::newRow("parameters win") << "postgresql://x:1,y:2/k?host=a,b"
                                        << "a:1 b:2";
    }

    void severalServers() {
        QFETCH(QString, uri);
        QFETCH(QString, servers);
        const StoreSetting::ServerAddress a = StoreSetting::parseServerUri(uri);
        QStringList read;
        for (const auto& server : a.servers)
            read << server.host + ':' + QString::number(server.port);
        QCOMPARE(read.join(' '), servers);
        QCOMPARE(a.host, a.servers.first().host);
        QVERIFY(StoreSetting::problem(uri).isEmpty());
    }

    void refused_data() {
        QTest::addColumn<QString>("uri");
        QTest::newRow("bad port") << "postgresql://eu:segredo@h:porta/k";
        QTest::newRow("a port in a list") << "postgresql://eu:segredo@h1:5850,h2:porta/k";
        QTest::newRow("ports for no server") << "postgresql://eu:segredo@/k?host=a,b&port=1,2,3";
        QTest::newRow("separator in an option") << "postgresql://eu:segredo@h/k?options=a;b";
        QTest::newRow("odd option name") << "postgresql://eu:segredo@h/k?a%20b=1";
    }

    void refused() {
        QFETCH(QString, uri);
        try {
            StoreSetting::parseServerUri(uri);
            QFAIL("accepted");
        } catch (const StoreError& e) {
            QVERIFY(e.kind() == StoreError::Kind::Invalid);
            QVERIFY2(e.text().contains("não pôde ser lido"), qPrintable(e.text()));
            QVERIFY(!e.text().contains("segredo"));
        }
    }

    void shownWithoutPassword_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("shown");
        QTest::newRow("file") << "/var/lib/korvana/BD/LindqorBD.db"
                              << "/var/lib/korvana/BD/LindqorBD.db";
        QTest::newRow("user and password") << "postgresql://eu:segredo@h/k"
                                           << "postgresql://eu:***@h/k";
        QTest::newRow("password with @ encoded") << "postgresql://eu:se%40gredo@h:5432/k"
                                                 << "postgresql://eu:***@h:5432/k";
        QTest::newRow("parameter") << "postgres://h/k?sslmode=require&password=segredo"
                                   << "postgres://h/k?sslmode=require&password=***";
        QTest::newRow("no password") << "postgresql://eu@h/k"
                                     << "postgresql://eu@h/k";
        QTest::newRow("? in the password") << "postgresql://eu:seg?redo@h/k"
                                           << "postgresql://eu:***@h/k";
        QTest::newRow("? in the password, no database") << "postgresql://eu:seg?redo@h"
                                                        << "postgresql://eu:***@h";
        QTest::newRow("no host, an @ in a parameter")
            << "postgresql:///korvana?host=/run/postgresql&user=maria@lindqor&password=segredo"
            << "postgresql:///korvana?host=/run/postgresql&user=maria@lindqor&password=***";
        QTest::newRow("encoded key") << "postgresql://h/k?pass%77ord=segredo&sslmode=require"
                                     << "postgresql://h/k?pass%77ord=***&sslmode=require";
        QTest::newRow("every letter encoded") << "postgresql://h/k?%70%61%73%73%77%6F%72%64=segredo"
                                              << "postgresql://h/k?%70%61%73%73%77%6F%72%64=***";
        QTest::newRow("the key of a certificate")
            << "postgresql://h/k?sslpassword=segredo&passfile=/home/eu/.pgpass"
            << "postgresql://h/k?sslpassword=***&passfile=/home/eu/.pgpass";
        QTest::newRow("both") << "postgresql://eu:segredo@h/k?password=segredo"
                              << "postgresql://eu:***@h/k?password=***";
    }

    void shownWithoutPassword() {
        QFETCH(QString, setting);
        QFETCH(QString, shown);
        QCOMPARE(StoreSetting::shown(setting), shown);
    }

    // A URI libpq reads names its database: it is no problem.
    void noProblemWithAnAtInAParameter() {
        QCOMPARE(
            StoreSetting::problem("postgresql:///korvana?host=/run/postgresql&user=maria@lindqor"),
            QString());
    }

    void currentSetting() {
        qputenv("KORVANA_STORE", "postgresql://h/k");
        QCOMPARE(StoreSetting::current(), QString("postgresql://h/k"));
        qputenv("KORVANA_STORE", "");  // empty counts as unset
        QVERIFY(!StoreSetting::current().isEmpty());
        QVERIFY(!StoreSetting::isServerUri(StoreSetting::current()));
        qunsetenv("KORVANA_STORE");
    }

    // The kinds' table picks by the scheme, in any case; what names none is a file.
    void kindOfSetting_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("server");
        QTest::newRow("postgresql") << "postgresql://h/k" << true;
        QTest::newRow("postgres") << "postgres:///k?host=/run/postgresql" << true;
        QTest::newRow("in capitals") << "PostgreSQL://h/k" << true;
        QTest::newRow("file path") << "/var/lib/korvana/korvana.db" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("scheme-like text in a path") << "/tmp/a://b" << false;
        QTest::newRow("another scheme") << "mysql://h/k" << false;
        QTest::newRow("nothing before ://") << "://h/k" << false;
    }
    void kindOfSetting() {
        QFETCH(QString, setting);
        QFETCH(bool, server);
        QCOMPARE(StoreSetting::isServerUri(setting), server);
        const StoreKind& kind = storeKindOf(setting);
        QCOMPARE(kind.schemes.contains("postgresql"), server);
        QCOMPARE(kind.schemes.isEmpty(), !server);
        QVERIFY(kind.store && kind.administration);
    }

    void serverThatCannotBeReachedIsToldWithoutThePassword() {
        const std::unique_ptr<korvana::Store> c =
            korvana::Store::forSetting("postgresql://eu:segredo@servidor.invalid/korvana");
        try {
            c->open();
            QFAIL("opened");
        } catch (const StoreError& e) {
            QVERIFY2(e.text().contains("postgresql://eu:***@servidor.invalid/korvana"),
                     qPrintable(e.text()));
            QVERIFY(!e.text().contains("segredo"));
        }
        QVERIFY(!c->isOpen());
    }

private:
    QTemporaryDir plugins_;
};

QTEST_GUILESS_MAIN(TstStoreSetting)
#include "tst_store_setting.moc"
