#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

#include "store/ChangeLog.h"
#include "store/Filter.h"
#include "store/Schema.h"

namespace korvana {

// One row of a statement's result, in the order of its columns.
using StoreRow = QVector<QVariant>;

// What a read selects: rows of one table, in the order of their keys, each as wide as the
// table (the columns not read hold no value). The store writes the statement; the same shape
// (columns, which conditions, how many keys, whether words are searched) gives the same
// statement, which stays prepared.
struct Selection {
    const TableDef* table = nullptr;
    QVector<int> columns;                 // ascending column indexes; empty: every column
    QVector<FilterCondition> conditions;  // each column equals its value (Filter::boundValue)
    std::optional<QVector<qint64>> keys;  // only the rows of these keys (empty: none)
    // Only the rows whose subject or text hold every one of these words (SearchWords::split),
    // case and accents ignored, the last as the start of a word, by the store's full-text index
    // (TBMsg only). The words are values, never query syntax. Empty: every row.
    QStringList words;
    std::optional<qint64> after;  // only the keys greater than this
    int limit = 0;                // at most this many rows (0: all)
    int orderBy = -1;             // the rows in the order of this column, then of their keys
};

// The message store a running copy works on. What differs between a file and a server lives in
// its two implementations, FileStore and ServerStore; nothing above the store asks which one it
// has. Every failure throws StoreError with a text the user understands.
//
// Statements use ? for their values, bound in order; no value ever becomes statement text.
// Values read come back as integers (qint64), text (QString), yes/no (bool) or moments
// (QDateTime, a server) or the text a file keeps for them: ColumnCodec turns them into what a
// column holds.
class Store : public QObject {
    Q_OBJECT
public:
    // The store a setting names: a postgresql:// URI is a server, anything else a file path
    // (empty: the machine's default file). Not opened yet.
    static std::unique_ptr<Store> forSetting(const QString& setting);

    ~Store() override;

    QString setting() const { return setting_; }
    // The store as it may be shown: the file's absolute path, or the URI without its password.
    virtual QString where() const = 0;

    // Opens the store read-write, never creating it; does nothing when already open. Checks
    // that it is a store of this program that this user may write and puts it in shape where
    // that can be done; refuses it otherwise.
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Opens the store as it is, read-only or not, repairing nothing (korvana-store check).
    void setInspectOnly(bool inspect) { inspect_ = inspect; }
    // Why this user cannot write the store, before it is opened (a file of a group the user is
    // not in, with the group to join); empty when nothing stands in the way.
    virtual QString writeAccessProblem() const { return {}; }
    // How long a statement waits for another copy's write lock before failing busy.
    virtual void setBusyTimeout(int ms) { Q_UNUSED(ms); }

    // Runs one statement and gives back the rows it returns. Statements that run again stay
    // prepared. For the store's own administration and for tests: the program's reads and
    // writes go through the calls below, whose statements each store writes itself.
    virtual QVector<StoreRow> query(const QString& sql, const QVector<QVariant>& values = {}) = 0;
    // Runs one statement that returns no rows; the number of rows it changed.
    virtual qint64 execute(const QString& sql, const QVector<QVariant>& values = {}) = 0;

    // The rows selection selects (the lists read by it every second: kept fast).
    virtual QVector<StoreRow> select(const Selection& selection) = 0;
    // How many rows selection selects (its columns and limit aside).
    virtual qint64 count(const Selection& selection) = 0;
    // Stores a new row of table with values for columns (in store form; the others take the
    // store's defaults, the key its next number unless given). Gives back the stored row, as
    // wide as the table, with the columns of `returned` (key and defaults included) as they were
    // stored; nothing when returned is empty.
    virtual StoreRow insert(const TableDef& table, const QVector<int>& columns,
                            const QVector<QVariant>& values, const QVector<int>& returned) = 0;
    // Sets columns of the row of table with that key to values: the number of rows changed (0:
    // none there, or none this session may change).
    virtual qint64 update(const TableDef& table, qint64 key, const QVector<int>& columns,
                          const QVector<QVariant>& values) = 0;
    // Deletes the row of table with that key, inside a write: the number of rows deleted (0: none
    // there, or none this session may delete).
    virtual qint64 deleteRow(const TableDef& table, qint64 key) = 0;
    // Every row selection selects (its columns, order and limit aside), for the administration
    // of the accounts: sets columns to values, or deletes the rows, inside a write. The number
    // of rows changed or deleted (0: none there, or none this session may change).
    virtual qint64 update(const Selection& selection, const QVector<int>& columns,
                          const QVector<QVariant>& values) = 0;
    virtual qint64 remove(const Selection& selection) = 0;
    // Throws StoreError when rows of table cannot be searched for words: a table that is not
    // searched, or a store without the index. Reads nothing.
    virtual void requireSearch(const TableDef& table) const = 0;

    // The first value of the first row, or an invalid QVariant when there is none.
    QVariant scalar(const QString& sql, const QVector<QVariant>& values = {});

    // Runs fn inside one write transaction, committed on return and rolled back when fn throws
    // (the error is rethrown). A write inside a write is part of it. Returns only when the
    // store committed: a write whose answer was lost asks the store what became of it.
    virtual void write(const std::function<void()>& fn) = 0;

    // A point in the store's history of changes, taken before a read.
    virtual quint64 changeMark() = 0;
    // Whether rows of table that match conditions may have changed since mark (moved on to now
    // when they have not, so that the changes seen are not looked at again). Sends nothing to a
    // server. While a server is away it tries to connect again; the first failure of an outage
    // throws, later ones return false, so that a timer asking every second shows the loss once.
    // What is known of them: of unknown scope (read whole), or the keys of the changed rows.
    virtual ChangedRows changedSince(quint64& mark, const TableDef& table,
                                     const QVector<FilterCondition>& conditions) = 0;
    // Runs fn, which refreshes views, with one look at the store's changes for all of them and,
    // where they read rows, one state of the store for all their reads, so that no row is seen
    // as it was by one view and as it is by another (a message in two lists at once). Writing
    // inside it is allowed and ends the shared state. fn's exceptions pass through.
    void readTogether(const std::function<void()>& fn);
    // Runs fn, which only reads this store, with all its reads in one state of the store: the
    // store as it was at one moment, whatever other copies write meanwhile (a copy of it taken
    // as a backup). Inside a write, fn is part of it. Throws StoreError when that state was not
    // kept to the end (a server lost meanwhile). fn's exceptions pass through.
    virtual void readAsOneMoment(const std::function<void()>& fn) = 0;
    // Waits up to ms for count notices of other copies' changes (tests and benchmarks: a
    // server's notices travel asynchronously). True at once where changes are seen at once.
    virtual bool waitForNotice(int ms, int count = 1) {
        Q_UNUSED(ms);
        Q_UNUSED(count);
        return true;
    }

    // Signs login in with password: whether the store accepted it. A file checks the account's
    // stored hash (a legacy plain password is replaced by its hash); a server checks it itself,
    // and the session then acts as that account only. The account must exist (looked up before).
    virtual bool signIn(const QString& login, const QString& password) = 0;
    // Back to what comes before a sign-in; never throws (a server away is found at the next use).
    virtual void signOut() {}
    // The login signed in, or an empty string.
    QString signedIn() const { return signedIn_; }

    // Whether there is nothing yet where the setting points (a file not made); a server's
    // database is made by its administrator, never by the program.
    virtual bool missing() const { return false; }
    // Removes what create() made here (a copy that failed halfway): the file and its journal.
    virtual void discard() {}
    // After rows were copied in with their own keys: new keys go on after the highest.
    virtual void continueKeys(const TableDef& table) { Q_UNUSED(table); }

protected:
    explicit Store(const QString& setting, QObject* parent = nullptr);

    // Around the outermost readTogether; they never throw (a store that cannot be reached is
    // told by the views' own calls).
    virtual void beginReadingTogether() {}
    virtual void endReadingTogether() {}
    bool readingTogether() const { return togetherDepth_ > 0; }

    QString setting_;
    bool inspect_ = false;
    QString signedIn_;

private:
    int togetherDepth_ = 0;
};

}  // namespace korvana
