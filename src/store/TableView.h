#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

#include "store/ChangeLog.h"
#include "store/Filter.h"
#include "store/Schema.h"
#include "store/Store.h"

namespace korvana {

class Store;
class TableView;

// A column of a view's current row (the windows' `TbUsu->field("senha").asString()`).
class Field {
public:
    Field(TableView* view, int column) : view_(view), column_(column) {}

    const ColumnDef& def() const;
    bool isNull() const;
    // Text of the value: empty for no value; dates as ISO 8601 in local time.
    QString asString() const;
    // 0 when there is no current row or the value is empty or not a number.
    qint64 asInteger() const;
    // The value as read (QString, qint64, QDateTime in local time, bool) or an invalid QVariant.
    QVariant value() const;
    // Sets the value of a pending or edited row; text is cut to the column's width in
    // characters. Throws StoreError otherwise.
    void setValue(const QVariant& value);
    void setAsString(const QString& text) { setValue(text); }
    void clear() { setValue(QVariant()); }

private:
    TableView* view_;
    int column_;
};

// A static cursor over one table: the rows it has read, a current row, and a pending
// (appended) or edited row. Every failure throws StoreError.
//
// When rows are read is decided here and nowhere else. Opening a view reads nothing: it holds
// no rows until fetch() or refresh() reads what its filter selects, or until an operation that
// works on a stored row (locate, edit, setCurrentRow, deleteCurrent) needs them and fetches
// them first. Once read, the rows are read again by refresh() and by a change of the filter.
// Appending, posting (the store gives the new row back), cancelling and closing never read
// other rows, and the const getters only report what the view holds.
class TableView : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Insert, Edit };

    TableView(Store* store, const QString& tableName, QObject* parent = nullptr);
    ~TableView() override;

    const TableDef& table() const { return *table_; }
    Store* store() const { return store_; }

    // Active: open makes the view ready to read (opening an open view does nothing); close
    // drops the rows held and a pending row.
    bool active() const;
    void setActive(bool active);
    void open() { setActive(true); }
    void close() { setActive(false); }

    // The columns reads take (the key always among them); the others hold no value. A list
    // leaves out the message body, which only the view of the one opened message reads.
    void setReadColumns(const QStringList& columns);

    // Filtering and the filter text stay in force across close and open. On a view that has
    // read its rows a change reads them again at once and the first row becomes current.
    bool filtered() const { return filtered_; }
    void setFiltered(bool filtered);
    QString filter() const { return filterText_; }
    void setFilter(const QString& text);

    // Narrows the rows, on top of the filter, to those whose text holds every word typed
    // (SearchWords::split) by the store's full-text index; a text without words narrows
    // nothing. It stays in force across close and open. On a view that has read its rows a
    // change reads them again at once and the first row becomes current.
    QString search() const { return searchText_; }
    void setSearch(const QString& typed);

    // Whole-value search over the rows held (fetched first). With no pending row a found row
    // becomes current; with a pending row the pending row stays pending and current. Errors
    // count as not found.
    bool locate(const QString& column, const QString& value);

    void append();
    void edit();
    void post();
    void cancel();
    void deleteCurrent();  // the windows' Delete
    // Reads the rows under the filter if they have not been read since the view was opened or
    // its filter changed; the view then holds them as they are now, whatever other copies store
    // later (until a refresh). A row posted meanwhile stays current.
    void fetch();
    // Whether fetch() has nothing left to read.
    bool hasReadRows() const { return read_; }
    // Reads the rows (again); the current row stays current by its key where it still exists.
    // Skips the read when nothing in the store changed since the last read.
    void refresh();

    State state() const { return state_; }
    bool isEditing() const { return state_ == State::Insert || state_ == State::Edit; }

    // Stored rows held (a pending row is not counted).
    int rowCount() const { return static_cast<int>(rows_.size()); }
    bool isEmpty() const { return rows_.isEmpty(); }
    // Index of the current stored row, -1 when there is none (or the pending row is current).
    int currentRow() const { return current_; }
    void setCurrentRow(int row);
    // Value of a stored row, as Field::value() gives it.
    QVariant value(int row, int column) const;

    Field field(const QString& column);  // throws StoreError for an unknown column
    Field field(int column) { return Field(this, column); }

    // Value of the current row (the pending or edited buffer while editing); invalid when there
    // is none. Never throws, like the other getters.
    QVariant currentValue(int column) const;
    void setCurrentValue(int column, const QVariant& value);

    // The bound inputs: post(), and leaving a pending or edited row, first ask each of them
    // (in binding order, by a direct call) to write what was typed into the current row. A
    // submit that refuses throws, and the post stops with its exception. Binding an input again
    // replaces its submit; an input that is destroyed drops out.
    void bindInput(QObject* input, std::function<void()> submit);
    void unbindInput(QObject* input);

    // An edit mask that bound inputs follow (empty: none).
    void setEditMask(const QString& column, const QString& mask);
    QString editMask(int column) const { return editMasks_.value(column); }

signals:
    void rowsChanged();  // the set of rows or their values changed
    // While a refresh puts changed rows in place, one step at a time, before rowsChanged: the
    // row now at index came in, the one that was at index left, the row at index has new values.
    void rowInserted(int index);
    void rowRemoved(int index);
    void rowUpdated(int index);
    void currentChanged();          // another row became current
    void fieldChanged(int column);  // a value of the current row changed
    void stateChanged();
    void editMaskChanged(int column);

private:
    struct Input {
        QPointer<QObject> input;
        std::function<void()> submit;
    };

    void requireActive(const char* operation) const;
    void requireEditing(const QString& column) const;
    QVector<QVector<QVariant>> readRows(quint64* stamp);
    // The rows selection selects, each spread over the table's columns (the read ones hold
    // values).
    QVector<QVector<QVariant>> readSelected(const Selection& selection);
    // stale: the caller already found that the rows held are out of date.
    void reread(bool firstRowCurrent, bool stale = false);
    void forgetRows();
    void queryChanged();
    // Where the current row was before the rows held changed.
    struct Anchor {
        int index = -1;
        qint64 key = 0;
        bool hadRow = false;
    };
    Anchor anchor() const;
    void settle(const Anchor& before, bool firstRowCurrent, bool changed);
    void applyChanges(const QVector<qint64>& keys, quint64 upTo);
    // More changed rows than this are read whole: one statement either way.
    static constexpr int kMostKeysApplied = 200;
    void submitInputs();
    void checkBrowseMode();
    void postBuffer();
    void dropRow(qint64 key);
    QString goneText() const;
    void setState(State state);
    // What selects the rows: the read columns, the filter's conditions and the search's words.
    Selection selection() const;
    QString queryKey() const;
    // The rows held were read under the current filter (whatever changed in the store since).
    bool holdsCurrentQuery() const;
    ChangedRows changesSinceRead();
    // The rows held answer the current filter and nothing they show changed in the store.
    bool upToDate();
    int indexOfKey(qint64 key) const;
    qint64 keyAt(int row) const;
    QString displayText(int column, const QVariant& raw) const;
    QVariant fromStore(int column, const QVariant& raw) const;
    QVariant toStore(int column, const QVariant& value) const;

    Store* store_;
    const TableDef* table_;
    bool active_ = false;
    bool filtered_ = false;
    QString filterText_;
    QVector<FilterCondition> conditions_;  // parsed filterText_
    QVector<int> readColumns_;             // ascending column indexes
    QString searchText_;
    QStringList searchWords_;  // of searchText_
    State state_ = State::Inactive;
    bool read_ = false;  // rows_ holds what the filter selected at the last read

    QVector<QVector<QVariant>> rows_;  // raw values as the driver gives them, ordered by key
    int current_ = -1;
    int anchor_ = -1;           // the stored row that was current before append
    QVector<QVariant> buffer_;  // pending or edited row, in store form
    QVector<bool> modified_;    // columns of buffer_ written since append or edit
    std::optional<quint64> readStamp_;
    QString readQueryKey_;
    QHash<int, QString> editMasks_;
    QVector<Input> inputs_;
};

}  // namespace korvana
