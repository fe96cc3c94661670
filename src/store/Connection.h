#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <memory>

#include "store/Filter.h"
#include "store/Schema.h"
#include "store/Store.h"

namespace korvana {

// The one connection of a running copy to the message store. Every table view runs over it.
// The setting is a file path (SQLite) or a postgresql:// URI (a server). On a server the
// connection keeps a second session that only LISTENs for the changes other copies make, and
// comes back by itself after the server went away.
class Connection : public Store {
    Q_OBJECT
public:
    explicit Connection(const QString& setting = QString(), QObject* parent = nullptr);
    ~Connection() override;

    void setConnectionString(const QString& setting);
    Dialect dialect() const;

    // How long a statement waits for another copy's write lock before failing busy
    // (default 5000 ms); takes effect at once when the connection is open.
    void setBusyTimeout(int ms) override;

    // Opens the store read-write, never creating it; does nothing when already open.
    // Checks that the file is a store of this program that this user may write, puts a store
    // left in a rollback journal back into WAL and gives TbCad its unique login where that can
    // be done; refuses the store otherwise. Throws StoreError with a clear text.
    void open() override;
    // Why this user cannot open the store file for writing (a file, or the folder holding it,
    // that belongs to a group the user is not in), with the path and the group to join;
    // empty when it can, when the file is simply missing, and for a server.
    void close() override;
    bool isOpen() const override;

    QVector<StoreRow> query(const QString& sql, const QVector<QVariant>& values = {}) override;
    qint64 execute(const QString& sql, const QVector<QVariant>& values = {}) override;
    void continueKeys(const TableDef& table) override;

    // A query prepared on this connection; throws StoreError when it cannot be prepared.
    QSqlQuery prepare(const QString& sql);
    // The same, kept prepared for the next call with the same text (reads run every second).
    // Bind with bindValue(position, ...) and finish() it after use.
    QSqlQuery& prepareCached(const QString& sql);
    // Executes a prepared query; throws StoreError saying what went wrong when it fails.
    void exec(QSqlQuery& query);
    // Throws the StoreError for a failure the driver reported on this connection, in words the
    // user understands.
    [[noreturn]] void fail(const QSqlError& error) const;

    // Runs fn inside one write transaction (BEGIN IMMEDIATE on SQLite), committing on return
    // and rolling back when fn throws (the error is rethrown).
    void write(const std::function<void()>& fn) override;

    // A point in the store's history of changes, taken before a read. Throws StoreError.
    quint64 changeMark() override;
    // Whether rows of table that match conditions may have changed since mark (moved on to now
    // when they have not, so that the changes seen are not looked at again): on SQLite any
    // commit of another copy (data_version) or a write of this connection; on a server a
    // notice about such a row, a notice of unknown scope, a write of this connection or a
    // reconnection. On a server it sends nothing to the server. While the server is away it
    // tries to connect again; the first failure of an outage throws StoreError, later ones
    // return false, so that a timer asking every second shows the loss once.
    bool changedSince(quint64& mark, const TableDef& table,
                      const QVector<FilterCondition>& conditions) override;
    // Waits up to ms for count notices from the server (tests and benchmarks: notices travel
    // asynchronously). True when one is waiting; on SQLite returns true at once; false at
    // once while the server is away.
    bool waitForNotice(int ms, int count = 1) override;

    QSqlDatabase database() const;

    // A plain session to the server that uri names, registered under name (the caller removes
    // it). Throws StoreError, in words the user understands and without the password.
    static QSqlDatabase connectServer(const QString& uri, const QString& name);

    // The store file for an SQLite setting (absolute path).
    QString filePath() const;
    // The store as it may be shown: the file, or the server URI without its password.
    QString where() const override;

private:
    struct Change {
        quint64 mark = 0;
        const TableDef* table = nullptr;  // nullptr: any table
        bool unknown = true;              // no values: concerns every view of table
        QHash<int, QStringList> values;   // column -> values the changed row had or has
    };

    void openServer();
    void verifyTables();
    quint64 changeStamp();
    // Server: the session reconnects when the server went away; throws StoreError when it
    // cannot.
    void ensureLive();
    void markLost();
    bool connectionBroken() const;
    void drainNotices();
    void record(Change change);
    bool concerns(const Change& change, const TableDef& table,
                  const QVector<FilterCondition>& conditions) const;
    QString lostText() const;

    QString name_;
    bool open_ = false;
    int busyTimeoutMs_ = 5000;
    quint64 ownWrites_ = 0;
    int writeDepth_ = 0;
    std::unique_ptr<QSqlQuery> stampQuery_;  // PRAGMA data_version, kept prepared
    QHash<QString, QSqlQuery> cached_;

    // Server only.
    QString listenName_;
    bool lost_ = false;          // the server went away; the next use reconnects
    bool lossReported_ = false;  // the loss was thrown once since it began
    bool slowAttempt_ = false;   // the last reconnection waited for the connect timeout
    QElapsedTimer lastAttempt_;
    quint64 mark_ = 0;
    QVector<Change> changes_;  // the latest changes, oldest first
};

}  // namespace korvana
