#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "store/ChangeLog.h"
#include "store/Filter.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "store/sql/SqlStore.h"

struct pg_conn;
struct pg_result;
class QSocketNotifier;

namespace korvana {

// The store on a PostgreSQL server, spoken to through libpq. A running copy holds one session,
// which also LISTENs for the changes other copies make: their notices are read from it without
// sending anything, so a server takes as many copies as its connection limit. When the server
// goes away the session comes back by itself at the next use.
class ServerStore : public SqlStore {
    Q_OBJECT
public:
    explicit ServerStore(const QString& uri, QObject* parent = nullptr);
    ~ServerStore() override;

    // The URI without its password.
    QString where() const override;

    // Connects, checks that the database holds this program's tables and listens. Throws
    // StoreError, in words the user understands and without the password.
    void open() override;
    void close() override;
    bool isOpen() const override;

    QVector<StoreRow> query(const QString& sql, const QVector<QVariant>& values = {}) override;
    // Without values the statement runs as it is, unprepared (DDL).
    qint64 execute(const QString& sql, const QVector<QVariant>& values = {}) override;
    QVector<StoreRow> select(const Selection& selection) override;
    StoreRow insert(const TableDef& table, const QVector<int>& columns,
                    const QVector<QVariant>& values, const QVector<int>& returned) override;
    void requireSearch(const TableDef& table) const override;

    // A signed-in account's message goes through the store's function (the accounts may not
    // delete from the table itself); anything else as a file does.
    qint64 deleteRow(const TableDef& table, qint64 key) override;

    // One transaction. When the session is lost after COMMIT was sent and before its answer
    // came, the server is asked whether the transaction committed: it returns when it did, and
    // throws a StoreError saying whether nothing was stored or whether that is not known.
    void write(const std::function<void()>& fn) override;
    // One read-only REPEATABLE READ transaction on one session: a session lost meanwhile fails it.
    void readAsOneMoment(const std::function<void()>& fn) override;

    // By the store's search function.
    SearchCondition searchCondition(const TableDef& table, const QStringList& words) const override;

    quint64 changeMark() override;
    // True for a notice about a row the view's conditions may select, a notice of unknown
    // scope, a write of this copy or a reconnection; sends nothing to the server.
    ChangedRows changedSince(quint64& mark, const TableDef& table,
                             const QVector<FilterCondition>& conditions) override;
    // False at once while the server is away.
    bool waitForNotice(int ms, int count = 1) override;

    void continueKeys(const TableDef& table) override;

    // Asks the server for the account's salt and parameters, computes the encoding of password
    // with them and connects again as the account's role with it: false when the server refuses
    // it (or knows no such account). The session as it was ends first, so that a sign-in takes
    // no second connection, and is made again when the account's is refused.
    bool signIn(const QString& login, const QString& password) override;
    // Connects again as the URI's user (the copies' shared role).
    void signOut() override;

    // What a failure the server reported is, by its SQLSTATE.
    static StoreError::Kind kindOf(const QString& state);

    // How long a write whose answer was lost because the server went away asks again for it to
    // come back and say whether the write committed (10 s unless set).
    void setOutcomeWait(int ms) { outcomeWaitMs_ = ms; }
    // How long the copy waits for the server's answer to any statement or COMMIT (20 s unless
    // set): a server that hangs (a frozen machine or process, or a primary waiting for a
    // synchronous standby that is not there) ends the session then, with a box that says so,
    // instead of freezing the windows.
    void setWaitLimit(int ms) { waitLimitMs_ = ms; }
    // How often a copy looks for changes made without notices (30 s unless set): a cheap sum of
    // the rows it sees, at most once in that time, on the tick.
    void setLookEvery(int ms) { lookEveryMs_ = ms; }

    // Tests only: called with the store and its session's socket right before COMMIT is sent,
    // and right after it was sent and before its answer is read, so that a test can cut the
    // session there. Installed on the one store under test.
    using CommitHook = std::function<void(const ServerStore& store, int socket)>;
    void setCommitHooks(CommitHook before, CommitHook after) {
        beforeCommit_ = std::move(before);
        afterCommit_ = std::move(after);
    }
    // Tests only: false makes a loopback address count as another machine's, so that a relay on
    // this machine stands in for one between a PC and the server. A socket is always local.
    static inline bool loopbackIsLocal = true;

protected:
    void beginReadingTogether() override;
    void endReadingTogether() override;

private:
    // Its check reads the version the store keeps.
    friend class ServerAdministration;

    // connected: a session already made (a sign-in's), set up instead of a new one.
    void openSession(pg_conn* connected = nullptr);
    // Sets what the session relies on, whatever the defaults of its role and database.
    void setUpSession();
    void closeSession();
    // The session made again as the role now set (the shared one after a sign-out); a server
    // away is told at the next use.
    void reopenSession();
    void verifyTables();
    // The schema version the store keeps (0: made before the version, or unreadable to this
    // session: -1).
    int storedVersion();
    QString searchMissingText() const;
    // Reconnects when the server went away; throws StoreError when it cannot.
    void ensureLive();
    void reconnect(const QString& failureText);
    void markLost();
    [[noreturn]] void fail(pg_result* result);
    pg_result* run(const QString& sql, const QVector<QVariant>& values, bool prepared);
    pg_result* runSimple(const QByteArray& sql);
    // The answer to what was just sent (the last result; the first error), waiting for it at
    // most waitLimitMs_: then the session is lost, and false. sent: whether sending worked.
    bool answer(bool sent, pg_result** result);
    // ROLLBACK or COMMIT with no result wanted, within the wait limit.
    void endQuietly(const char* sql);
    // The session is lost because the server did not answer in time; throws its text.
    [[noreturn]] void noAnswer();
    QByteArray prepared(const QString& sql);
    void commit(const QString& xid, int backend);
    void resolveLostCommit(const QString& xid, int backend);
    // What the server says of transaction xid ("committed", "aborted", "in progress" or
    // "unknown"), on a new session; startedBefore: when the server had started before.
    QString settleOutcome(const QString& xid, int backend, const QString& startedBefore);
    void drainNotices();
    void collectNotices();
    // Learns from a notice about the accounts that this copy's own login was changed.
    void noticeOfAccount(const QByteArray& payload);
    QString accountLeftText(const QString& now) const;
    // Ends the session of an account whose login changed, and throws the text that says so.
    [[noreturn]] void leaveAccount();
    // What notices cannot tell: every lookEveryMs_, the rows this copy sees compared with their
    // last look (a change made without notices reads the table's views whole), and the login
    // of its account; a login that changed signs the user out.
    void lookBeyondNotices();
    QString lostText() const;
    QString notStoredText() const;
    QString unknownOutcomeText() const;
    QString noAnswerText() const;
    QString commitWaitText() const;

    pg_conn* conn_ = nullptr;
    // Reads the session's notices as they come, whether or not anything ticks: a session that
    // never reads leaves its server process blocked on the sending, which holds every other
    // session's notices in the server's queue until it fills.
    QSocketNotifier* noticeReader_ = nullptr;
    QString role_;          // the signed-in account's role; empty: the URI's user
    QString rolePassword_;  // the encoding that role signs in with
    bool open_ = false;
    QString serverStart_;  // when the server of the session started (pg_postmaster_start_time)
    // Which server the session is on: its system identifier and timeline. A standby has its
    // primary's identifier, and takes a new timeline when it is promoted.
    QString serverIdentity_;
    QString serverKey_;  // host:port of the session, for the servers that left it unanswered
    int waitLimitMs_ = 20000;
    int outcomeWaitMs_ = 10000;
    int lookEveryMs_ = 30000;
    QElapsedTimer lastLook_;
    QHash<const TableDef*, QString> fingerprints_;  // ServerSchema::fingerprintSql at the last look
    int readsMessages_ = -1;                        // the session may read TBMsg; -1: not asked yet
    QString accountLeft_;      // why the signed-in account was left (its login changed), or empty
    int version_ = 0;          // the schema version the store keeps
    bool searchable_ = false;  // TBMsg has the search's column (a store made before has none)
    int writeDepth_ = 0;
    QHash<QString, QByteArray> statements_;  // SQL text -> name of its prepared statement
    quint64 statementCount_ = 0;

    bool lost_ = false;          // the server went away; the next use reconnects
    bool lossReported_ = false;  // the loss was thrown once since it began
    bool slowAttempt_ = false;   // the last reconnection waited for the connect timeout
    QElapsedTimer lastAttempt_;
    ChangeLog changes_;
    CommitHook beforeCommit_;
    CommitHook afterCommit_;
    // While reading together: the mark of the one look, whether the reads are to share a
    // snapshot, and whether its transaction is open (begun by the first read: an idle tick
    // sends nothing).
    std::optional<quint64> look_;
    bool snapshotWanted_ = false;
    bool snapshotOpen_ = false;
    // Inside a write: runs fn as part of it, and true. Otherwise readies the session for a
    // transaction of its own (the views' shared snapshot ended), and false.
    bool joinedWrite(const std::function<void()>& fn);
    // Ends the shared snapshot; committed or rolled back (after a failed read).
    void endSnapshot(bool commit);
};

}  // namespace korvana
