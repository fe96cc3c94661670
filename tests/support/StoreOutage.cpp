/*
 * Takes a temporary store away from the program and notes in away_ how it did so, which lets
 * back() reverse just that step. The destructor calls back(), so an outage ends with its scope at
 * the latest.
 */
#include "StoreOutage.h"

#include <QFile>
#include <QUrl>
#include <QtTest>
#include <utility>

namespace {

// Runs sql on the test server as its superuser; a failure fails the test.
void onTestServer(const QString& sql) {
    try {
        TempStore::administer(sql);
    } catch (const std::exception& e) {
        QTest::qFail(e.what(), __FILE__, __LINE__);
    }
}

// A URI path of /korvana_7_1 gives korvana_7_1.
QString databaseOf(const TempStore& store) { return QUrl(store.path()).path().mid(1); }

}  // namespace

StoreOutage::~StoreOutage() { back(); }

void StoreOutage::refuseConnections() {
    // Noted before the attempt, so back() tries to restore the store even if this stops halfway.
    away_ = Away::Connections;
    if (store_.isServer()) {
        onTestServer("ALTER DATABASE " + databaseOf(store_) + " ALLOW_CONNECTIONS false");
    } else if (!QFile::rename(store_.path(), store_.path() + ".fora")) {
        QTest::qFail("the store file could not be renamed away", __FILE__, __LINE__);
    }
}

void StoreOutage::cutOff() {
    if (store_.isServer()) {
        // Asked before connections are refused, since other() may still have to connect. Its
        // session is then spared below.
        const QString otherCopy = store_.other().scalar("SELECT pg_backend_pid()").toString();
        refuseConnections();
        onTestServer("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                     databaseOf(store_) + "' AND pid <> " + otherCopy);
        return;
    }
    away_ = Away::Messages;
    store_.execute("ALTER TABLE \"TBMsg\" RENAME TO \"TBMsgFora\"");
}

void StoreOutage::back() {
    // Resets the state first, so the destructor does nothing after an explicit back().
    switch (std::exchange(away_, Away::No)) {
        case Away::No:
            break;
        case Away::Connections:
            if (store_.isServer())
                onTestServer("ALTER DATABASE " + databaseOf(store_) + " ALLOW_CONNECTIONS true");
            else
                QFile::rename(store_.path() + ".fora", store_.path());
            break;
        case Away::Messages:
            store_.execute("ALTER TABLE \"TBMsgFora\" RENAME TO \"TBMsg\"");
            break;
    }
}
