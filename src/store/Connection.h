#pragma once

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <memory>

#include "store/Schema.h"

namespace korvana {

// The one connection of a running copy to the message store. Every table view runs over it.
// The setting is a file path (SQLite) or, later, a postgresql:// URI.
class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    void setConnectionString(const QString& setting);
    Dialect dialect() const;

    // How long a statement waits for another copy's write lock before failing busy
    // (default 5000 ms); takes effect at once when the connection is open.
    void setBusyTimeout(int ms);

    // Opens the store read-write, never creating it; does nothing when already open.
    // Checks that the file is a store of this program that this user may write, puts a store
    // left in a rollback journal back into WAL and gives TbCad its unique login where that can
    // be done; refuses the store otherwise. Throws StoreError with a clear text.
    void open();
    // Opens the store as it is, read-only or not, repairing nothing (korvana-store check).
    void setInspectOnly(bool inspect) { inspect_ = inspect; }
    // Why this user cannot open the store file for writing (a file, or the folder holding it,
    // that belongs to a group the user is not in), with the path and the group to join;
    // empty when it can, when the file is simply missing, and for a server.
    QString writeAccessProblem() const;
    void close();
    bool isOpen() const;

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
    void write(const std::function<void()>& fn);

    // Changes whenever the stored data may have changed since it was last read: another
    // copy committed (SQLite's data_version) or this connection wrote. Throws StoreError.
    quint64 changeStamp();

    QSqlDatabase database() const;

    // The store file for an SQLite setting (absolute path).
    QString filePath() const;

private:
    void openSqlite();
    void verifyTables();
    void putInShape();

    QString setting_;
    QString name_;
    bool open_ = false;
    bool inspect_ = false;
    int busyTimeoutMs_ = 5000;
    quint64 ownWrites_ = 0;
    int writeDepth_ = 0;
    std::unique_ptr<QSqlQuery> stampQuery_;  // PRAGMA data_version, kept prepared
    QHash<QString, QSqlQuery> cached_;
};

}  // namespace korvana
