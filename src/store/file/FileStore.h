#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <memory>
#include <optional>

#include "store/ChangeLog.h"
#include "store/StoreError.h"
#include "store/sql/SqlStore.h"

class QSqlError;
struct sqlite3;
struct sqlite3_stmt;

namespace korvana {

// The store as one SQLite file for the whole machine, shared by every copy on it (WAL). Every
// write runs in its own BEGIN IMMEDIATE transaction, so that a busy store is waited for; the
// change mark is SQLite's data_version with this copy's own writes counted in.
class FileStore : public SqlStore {
    Q_OBJECT
public:
    explicit FileStore(const QString& setting, QObject* parent = nullptr);
    ~FileStore() override;

    // What a failure SQLite reported is, by its (extended) result code.
    static StoreError::Kind kindOf(int resultCode);
    // The file's schema as numbered migrations (resources :/store/migrations/file/NNNN_*.sql),
    // the version each store keeps in its user_version: the last one is what this program
    // knows. A store made before the version (0) is put in the first version's shape by the
    // repairs at open, then migrated like any other.
    static int knownVersion();
    // The statements that take a store from version `from` to knownVersion(), in order.
    static QStringList migrationStatements(int from);
    // The change record: every change of a row, written by triggers in the file whoever writes
    // (another copy, the sqlite3 tool), with the values before and after of the columns the
    // lists filter on. Its oldest entries are removed by the writers past kChangesKept.
    static constexpr const char* kChangeTable = "TbMudanca";
    static constexpr int kChangesKept = 10000;
    static QStringList changeRecordDdl();
    // The full-text index of the messages' subjects and texts: an FTS5 table over TBMsg's own
    // rows (it keeps no second copy of the text), kept by triggers whoever writes.
    static constexpr const char* kSearchTable = "TBMsgBusca";
    // What the index is made from: each message's words and its logins.
    static constexpr const char* kSearchContent = "TBMsgBuscaConteudo";
    static QStringList searchIndexDdl();

    // The store file (absolute path).
    QString filePath() const;
    QString where() const override { return filePath(); }

    void open() override;
    void close() override;
    bool isOpen() const override { return open_; }
    QString writeAccessProblem() const override;
    void setBusyTimeout(int ms) override;
    bool missing() const override;
    void discard() override;

    QVector<StoreRow> query(const QString& sql, const QVector<QVariant>& values = {}) override;
    qint64 execute(const QString& sql, const QVector<QVariant>& values = {}) override;
    QVector<StoreRow> select(const Selection& selection) override;
    StoreRow insert(const TableDef& table, const QVector<int>& columns,
                    const QVector<QVariant>& values, const QVector<int>& returned) override;
    void requireSearch(const TableDef& table) const override;
    void write(const std::function<void()>& fn) override;
    // One deferred read transaction: its first read takes the state all the others see.
    void readAsOneMoment(const std::function<void()>& fn) override;

    bool signIn(const QString& login, const QString& password) override;
    void signOut() override { signedIn_.clear(); }

    // FTS5 on TBMsgBusca.
    SearchCondition searchCondition(const TableDef& table, const QStringList& words) const override;

    quint64 changeMark() override;
    ChangedRows changedSince(quint64& mark, const TableDef& table,
                             const QVector<FilterCondition>& conditions) override;

protected:
    void beginReadingTogether() override;
    void endReadingTogether() override;

private:
    // Its check reads the file as a store of any version, repairing nothing.
    friend class FileAdministration;

    QSqlDatabase database() const;
    void requireOpen() const;
    QSqlQuery& prepared(const QString& sql);
    void bind(QSqlQuery& q, const QVector<QVariant>& values) const;
    // Reads go through SQLite itself on the driver's own connection: text as UTF-8 and
    // integers as integers, each row built once (places empty: in the statement's order).
    sqlite3* handle() const;
    struct ReadStatement {
        sqlite3_stmt* statement = nullptr;
        qsizetype lastRows = 0;  // what it read last time: room made up front
    };
    ReadStatement& readStatement(const QString& sql);
    void dropReadStatements();
    QVector<StoreRow> read(const QString& sql, const QVector<QVariant>& values,
                           const QVector<int>& places, int width);
    [[noreturn]] void failWith(int code) const;
    // Throws the StoreError for a failure SQLite reported, in words the user understands.
    [[noreturn]] void fail(const QSqlError& error) const;
    void verifyTables();
    // The program's columns, all there (a store of this version may hold more).
    void verifyColumns();
    void putInShape();
    // Applies the migrations past the store's version in one transaction.
    void migrate();
    QString journalMode();
    bool hasUniqueLogin();
    QStringList repeatedLogins();
    // The parts of the change record missing from the file (empty: all there).
    QStringList missingChangeRecord();
    // The change record's triggers in the file that are not as this version makes them.
    QStringList outdatedChangeTriggers();
    // Makes what is missing of the change record, and its triggers of before anew.
    void makeChangeRecord();
    // Where a column holds a value of a kind the program does not store (a tool's BLOB).
    QStringList valuesOfWrongType();
    // The parts of the full-text index missing from the file (empty: all there).
    QStringList missingSearchIndex();
    // Reads what the change record holds since the last look, when the file changed.
    void takeChanges();
    // After the file's schema moved: makes again what is missing of the change record where
    // this copy may, and trusts the record only when it is whole.
    void reviewChangeRecord();

    QString name_;
    bool open_ = false;
    int busyTimeoutMs_ = 5000;
    quint64 ownWrites_ = 0;
    int writeDepth_ = 0;
    QHash<QString, QSqlQuery> prepared_;
    QHash<QString, ReadStatement> reads_;
    ChangeLog changes_;
    mutable bool damaged_ = false;  // a statement found the file damaged: no more writes
    bool recorded_ = false;         // the file keeps a change record
    bool searchable_ = false;       // the file has the full-text index
    int version_ = 0;               // the schema version the file keeps
    quint64 seenVersion_ = 0;
    quint64 seenOwnWrites_ = 0;
    qint64 seenSchema_ = 0;  // SQLite's schema_version at the last look
    qint64 lastEntry_ = 0;   // the last entry of the change record taken
    // While reading together: the mark of the one look, and whether the reads share a read
    // transaction (begun only when the file changed: an idle tick reads nothing).
    std::optional<quint64> look_;
    bool readTransaction_ = false;
    void endReadTransaction();
};

}  // namespace korvana
