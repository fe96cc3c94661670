/*
 * Keeps the rows of one table in memory, in key order, with a current row and a buffer for the row
 * being inserted or edited. Opening a view reads nothing: fetch reads at the first need, and
 * refresh then asks the store what changed since readStamp_ and reads everything again or just the
 * keys named. Both ways end in settle, which finds the current row again by its key. Edits gather
 * in buffer_ and modified_ until postBuffer writes them and updates the row held, or cancel drops
 * them. Signals tell listeners of changes to the state, the rows and the current row.
 */
#include "store/TableView.h"

#include <algorithm>

#include "store/ColumnCodec.h"
#include "store/ReadMeter.h"
#include "store/SearchWords.h"
#include "store/Store.h"
#include "store/StoreError.h"
#include "store/StoreText.h"

namespace korvana {

// ---- Field

const ColumnDef& Field::def() const {
    // A Field is just a view and a column number, so the number is tested against the table at
    // each use.
    if (column_ < 0 || column_ >= view_->table().columns.size()) {
        throw StoreError(QString("A tabela %1 não tem a coluna de número %2")
                             .arg(view_->table().name)
                             .arg(column_),
                         StoreError::Kind::Invalid);
    }
    return view_->table().columns[column_];
}

// Null means an invalid QVariant, which is also the answer when a browsing view has no current
// row.
bool Field::isNull() const { return !value().isValid(); }

QString Field::asString() const { return ColumnCodec::text(def(), value()); }

// Anything that is not a whole number gives 0: " 42 " gives 42, while "4.5", "abc", a date and a
// null give 0. A caller who must tell 0 from null asks isNull first.
qint64 Field::asInteger() const {
    const QVariant v = value();
    if (!v.isValid()) return 0;
    if (def().type == ColumnType::DateTime) return 0;
    // A bool is handled before the text conversion, since its text is "true" or "false" and would
    // not parse as a number.
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

QVariant Field::value() const {
    // Called for its range check alone: currentValue answers a column out of range with an invalid
    // QVariant instead of an error.
    def();
    return view_->currentValue(column_);
}

void Field::setValue(const QVariant& value) {
    def();
    view_->setCurrentValue(column_, value);
}

// ---- TableView

TableView::TableView(Store* store, const QString& tableName, QObject* parent)
    : QObject(parent), store_(store), table_(Schema::find(tableName)) {
    // The other methods use table_ without testing it, so an unknown name must fail here. A null
    // store is let through; opening the view refuses it.
    if (!table_) {
        throw StoreError(QString("A tabela %1 não existe no banco de mensagens").arg(tableName),
                         StoreError::Kind::Invalid);
    }
    // Every column is read until setReadColumns narrows the list.
    for (int i = 0; i < table_->columns.size(); ++i) readColumns_ << i;
}

TableView::~TableView() = default;

bool TableView::active() const { return active_; }

// The operation is a phrase that completes the message ("incluir um registro"), in UTF-8.
void TableView::requireActive(const char* operation) const {
    if (!active_) {
        throw StoreError(QString("Não é possível %1: a tabela %2 não está aberta")
                             .arg(QString::fromUtf8(operation), table_->name),
                         StoreError::Kind::Invalid);
    }
}

void TableView::requireEditing(const QString& column) const {
    if (!active_) requireActive("alterar um valor");
    if (!isEditing()) {
        throw StoreError(QString("Não é possível alterar a coluna %1: a tabela %2 não está em "
                                 "inclusão nem em edição")
                             .arg(column, table_->name),
                         StoreError::Kind::Invalid);
    }
}

// Listeners are called at once, so buffer_ must already be filled when Insert or Edit is entered:
// a field read from the slot takes its value from there.
void TableView::setState(State state) {
    if (state_ == state) return;
    state_ = state;
    emit stateChanged();
}

void TableView::setReadColumns(const QStringList& columns) {
    // The key column is read whatever the caller names, because placing, finding and posting rows
    // all depend on it.
    QVector<int> indexes{table_->keyColumn()};
    for (const QString& name : columns) {
        const int index = table_->indexOf(name);
        if (index < 0) {
            throw StoreError(QString("A coluna %1 não existe na tabela %2").arg(name, table_->name),
                             StoreError::Kind::Invalid);
        }
        if (!indexes.contains(index)) indexes << index;
    }
    // Sorted so that the same columns named in another order give the same queryKey. Nothing is
    // read here; rows read with other columns fail holdsCurrentQuery, and the next refresh reads
    // them again.
    std::sort(indexes.begin(), indexes.end());
    readColumns_ = indexes;
}

Selection TableView::selection() const {
    Selection s;
    s.table = table_;
    s.columns = readColumns_;
    // The conditions count only while filtering is on, whereas the search words apply either way.
    if (filtered_) s.conditions = conditions_;
    s.words = searchWords_;
    return s;
}

QVector<QVector<QVariant>> TableView::readRows(quint64* stamp) {
    // Taken before the read: a change committed meanwhile is read again at the next refresh.
    *stamp = store_->changeMark();
    return readSelected(selection());
}

QVector<QVector<QVariant>> TableView::readSelected(const Selection& selection) {
    // Each row is built once, as wide as the table, by the store itself.
    QVector<QVector<QVariant>> rows = store_->select(selection);
    ReadMeter::addRows(table_->name, rows);
    return rows;
}

// A row out of range, such as the -1 of no current row, gives key 0.
qint64 TableView::keyAt(int row) const {
    if (row < 0 || row >= rows_.size()) return 0;
    return rows_[row][table_->keyColumn()].toLongLong();
}

int TableView::indexOfKey(qint64 key) const {
    const int k = table_->keyColumn();
    // A binary search, so rows_ must stay in key order. With keys 3, 7 and 9, looking for 7 gives
    // index 1; looking for 8 stops at 9, which differs, and gives -1.
    auto it = std::lower_bound(
        rows_.begin(), rows_.end(), key,
        [k](const QVector<QVariant>& row, qint64 value) { return row[k].toLongLong() < value; });
    if (it == rows_.end() || (*it)[k].toLongLong() != key) return -1;
    return static_cast<int>(it - rows_.begin());
}

// The one place where rows are read: under the current filter, keeping the current row by its
// key unless the first row is to become current.
void TableView::reread(bool firstRowCurrent, bool stale) {
    // Filtering turned on with an empty filter, for instance, asks for the rows already held.
    quint64 stamp = readStamp_.value_or(0);
    // When nothing changed, the rows held stand in for fresh ones (QVector shares its data, so no
    // row is copied) and the old stamp is kept. A caller that already knows the rows are out of
    // date passes stale and spares the store this question.
    const bool same = !stale && upToDate();
    QVector<QVector<QVariant>> fresh = same ? rows_ : readRows(&stamp);
    // Taken before rows_ is replaced, because the key of the current row is read from it.
    const Anchor before = anchor();
    const bool changed = fresh != rows_;
    if (changed) rows_ = std::move(fresh);
    read_ = true;
    readStamp_ = stamp;
    readQueryKey_ = queryKey();
    settle(before, firstRowCurrent, changed);
}

TableView::Anchor TableView::anchor() const {
    Anchor a;
    // During an insert current_ is -1, and anchor_ holds the place the view was at before.
    a.index = state_ == State::Insert ? anchor_ : current_;
    // An edited row's key comes from the buffer, since the row itself may have left rows_
    // meanwhile.
    a.key = state_ == State::Edit ? buffer_[table_->keyColumn()].toLongLong() : keyAt(a.index);
    a.hadRow = state_ == State::Edit || a.index >= 0;
    return a;
}

// After the rows held changed: the current row stays current by its key, or gives way to its
// nearest neighbour, unless the first row is to become current.
void TableView::settle(const Anchor& before, bool firstRowCurrent, bool changed) {
    const int n = static_cast<int>(rows_.size());
    int index = n > 0 ? 0 : -1;
    if (!firstRowCurrent && before.hadRow) {
        // With keys 3, 7 and 9 and 7 current at index 1, losing 7 leaves index 1, now key 9. Had 9
        // been current at index 2, losing it gives min(2, 1) = 1, key 7. With no rows left the
        // result is -1.
        index = indexOfKey(before.key);
        // A vanished row gives way to its nearest neighbour; an edited one stays edited.
        if (index < 0 && state_ != State::Edit) index = std::min(before.index, n - 1);
    }

    bool currentMoved = false;
    if (state_ == State::Insert) {
        // The pending row stays current during an insert; only the place cancel returns to is
        // moved.
        anchor_ = index;
    } else {
        // Both place and key are compared: the same index may now hold another row, and the same
        // row may have another index.
        currentMoved = index != current_ || keyAt(index) != before.key;
        current_ = index;
    }
    if (changed) emit rowsChanged();
    if (changed || currentMoved) emit currentChanged();
}

// The rows of keys are read again under the filter and put in place among the rows held: a
// row that no longer matches or was deleted leaves, a new one comes in in key order, values
// are brought up to date. Nothing else is read.
void TableView::applyChanges(const QVector<qint64>& keys, quint64 upTo) {
    // The rows are held as of the look that named these keys, not as of a newer mark: a change
    // committed since is looked at next time rather than taken as read.
    const int k = table_->keyColumn();
    Selection theirs = selection();
    theirs.keys = keys;
    // Goes through the current filter and search, so a changed row that no longer matches is
    // absent here just like a deleted one.
    QVector<QVector<QVariant>> fresh = readSelected(theirs);

    const Anchor before = anchor();
    bool changed = false;
    // keys and fresh are walked side by side, so both must be in ascending key order. For keys 3,
    // 5, 8 and fresh rows 3 and 8, next moves on at 3, stays at 5, which is therefore removed if
    // held, and moves on again at 8.
    qsizetype next = 0;
    for (const qint64 key : keys) {
        const bool found = next < fresh.size() && fresh[next][k].toLongLong() == key;
        const int at = indexOfKey(key);
        if (at >= 0 && found) {
            if (rows_[at] != fresh[next]) {
                rows_[at] = std::move(fresh[next]);
                changed = true;
                emit rowUpdated(at);
            }
        } else if (at >= 0) {
            rows_.remove(at);
            changed = true;
            // The index in each of these signals is right at the moment it is sent, as later keys
            // may shift the rows. current_ is put right by settle, after the loop.
            emit rowRemoved(at);
        } else if (found) {
            // The key is not held, so this finds the first greater one: 5 goes between 3 and 8, at
            // index 1.
            auto it = std::upper_bound(rows_.begin(), rows_.end(), key,
                                       [k](qint64 value, const QVector<QVariant>& row) {
                                           return value < row[k].toLongLong();
                                       });
            const int index = static_cast<int>(it - rows_.begin());
            rows_.insert(index, std::move(fresh[next]));
            changed = true;
            emit rowInserted(index);
        }
        if (found) ++next;
    }
    readStamp_ = upTo;
    settle(before, false, changed);
}

// The rows held no longer answer the filter: the view holds none until it reads again.
void TableView::forgetRows() {
    // Without the stamp and the query key holdsCurrentQuery is false, so the next fetch or refresh
    // reads everything.
    read_ = false;
    readStamp_.reset();
    readQueryKey_.clear();
    const bool hadRows = !rows_.isEmpty();
    rows_.clear();
    if (state_ == State::Insert)
        anchor_ = -1;
    else
        current_ = -1;
    if (hadRows) emit rowsChanged();
    emit currentChanged();
}

void TableView::setActive(bool active) {
    if (active == active_) return;
    // Closing drops a pending insert or edit without writing it. The filter, the search and the
    // read columns stay for the next opening.
    if (!active) {
        const bool hadRows = !rows_.isEmpty();
        active_ = false;
        read_ = false;
        rows_.clear();
        buffer_.clear();
        modified_.clear();
        current_ = anchor_ = -1;
        readStamp_.reset();
        readQueryKey_.clear();
        setState(State::Inactive);
        if (hadRows) emit rowsChanged();
        emit currentChanged();
        return;
    }
    // Each view tries the connection again, so each reports its own failure.
    if (!store_) throw StoreError("O banco de mensagens não está aberto");
    // A failure here throws before active_ is set, so the view stays closed and can be opened
    // again later.
    if (!store_->isOpen()) store_->open();
    rows_.clear();
    readStamp_.reset();
    readQueryKey_.clear();
    read_ = false;
    active_ = true;
    current_ = -1;
    anchor_ = -1;
    setState(State::Browse);
    emit currentChanged();
}

void TableView::setFiltered(bool filtered) {
    if (filtered == filtered_) return;
    filtered_ = filtered;
    if (active_) queryChanged();
}

void TableView::setFilter(const QString& text) {
    if (text == filterText_) return;
    // Parsed before anything is assigned: a filter that cannot be parsed throws and leaves the old
    // text and conditions in force.
    QVector<FilterCondition> conditions = Filter::parse(text, *table_);
    filterText_ = text;
    conditions_ = std::move(conditions);
    if (active_ && filtered_) queryChanged();
}

// What selects the rows changed: read again at once when they were read, else dropped.
void TableView::queryChanged() {
    // A pending row is written or dropped before the rows change under it. If that write throws,
    // the new query is already set, and the next refresh sees from the query key that the rows
    // must be read again.
    checkBrowseMode();
    if (read_)
        reread(true);
    else
        forgetRows();
}

void TableView::setSearch(const QString& typed) {
    if (typed == searchText_) return;
    if (!store_) throw StoreError("O banco de mensagens não está aberto");
    // Asked before any member changes, so a refusal leaves the previous search as it was.
    store_->requireSearch(*table_);
    QStringList words = SearchWords::split(typed);
    searchText_ = typed;
    // Typed text that splits into the same words selects the same rows, so nothing is read.
    const bool same = words == searchWords_;
    searchWords_ = std::move(words);
    if (active_ && !same) queryChanged();
}

// Finds the first row in key order whose displayed text equals the value exactly. While a row is
// being edited it can answer true without making the row found current.
bool TableView::locate(const QString& column, const QString& value) {
    try {
        if (!active_) return false;
        fetch();
        const int col = table_->indexOf(column);
        if (col < 0) return false;
        // Given the same replacements as stored text, or a value holding one of the replaced
        // characters would never match.
        const QString wanted = StoreText::normalised(value);
        for (int i = 0; i < rows_.size(); ++i) {
            if (displayText(col, rows_[i][col]) != wanted) continue;
            // A pending or edited row stays as it is; only a browsing view moves.
            if (!isEditing() && i != current_) {
                current_ = i;
                emit currentChanged();
            }
            return true;
        }
    } catch (...) {
        // A failed search counts as not found.
    }
    return false;
}

void TableView::bindInput(QObject* input, std::function<void()> submit) {
    // Binding an input again replaces its submit, so it is not called twice.
    for (Input& bound : inputs_) {
        if (bound.input == input) {
            bound.submit = std::move(submit);
            return;
        }
    }
    inputs_.removeIf([](const Input& bound) { return bound.input.isNull(); });
    inputs_.append({input, std::move(submit)});
}

void TableView::unbindInput(QObject* input) {
    inputs_.removeIf([input](const Input& bound) { return bound.input == input; });
}

void TableView::submitInputs() {
    // A copy: a submit may bind or unbind inputs.
    const QVector<Input> inputs = inputs_;
    for (const Input& bound : inputs) {
        // Both are tested before each call, since an earlier submit may have destroyed an input or
        // ended the editing.
        if (bound.input && isEditing()) bound.submit();
    }
}

void TableView::checkBrowseMode() {
    if (!isEditing()) return;
    // Inputs hand over their values first, because these may set the flags that decide between
    // writing and cancelling.
    submitInputs();
    // The false values append gives to Boolean columns set no flag, so an insert nobody touched is
    // cancelled here.
    if (std::find(modified_.begin(), modified_.end(), true) != modified_.end()) {
        postBuffer();
    } else {
        cancel();
    }
}

void TableView::append() {
    requireActive("incluir um registro");
    // The buffer serves one row at a time, so a pending one is settled first. The rows need not
    // have been read for an insert.
    checkBrowseMode();
    const int n = static_cast<int>(table_->columns.size());
    buffer_ = QVector<QVariant>(n);
    modified_ = QVector<bool>(n, false);
    for (int i = 0; i < n; ++i) {
        // Booleans start as false rather than null, so the insert writes them; columns left null
        // are omitted from it.
        if (table_->columns[i].type == ColumnType::Boolean) buffer_[i] = false;
    }
    anchor_ = current_;
    current_ = -1;
    setState(State::Insert);
    emit currentChanged();
}

void TableView::edit() {
    requireActive("editar um registro");
    // Read first, because current_ is -1 until the rows have been read.
    fetch();
    if (isEditing()) return;
    if (current_ < 0) {
        throw StoreError(
            QString("Não há registro atual para editar na tabela %1").arg(table_->name),
            StoreError::Kind::Invalid);
    }
    // The buffer is a copy in stored form: rows_ is untouched while editing, so cancel has nothing
    // to restore.
    buffer_ = rows_[current_];
    modified_ = QVector<bool>(buffer_.size(), false);
    setState(State::Edit);
}

void TableView::post() {
    requireActive("gravar um registro");
    if (!isEditing()) {
        throw StoreError(
            QString("Não há registro em inclusão ou edição na tabela %1").arg(table_->name),
            StoreError::Kind::Invalid);
    }
    submitInputs();
    // Unlike checkBrowseMode, this stores an insert even when no column was touched.
    postBuffer();
}

QString TableView::goneText() const {
    return table_ == &Schema::tbMsg() ? QStringLiteral("A mensagem foi excluída por outro usuário")
                                      : QStringLiteral("O cadastro foi excluído por outro usuário");
}

void TableView::dropRow(qint64 key) {
    const int index = indexOfKey(key);
    if (index >= 0) {
        rows_.remove(index);
        emit rowsChanged();
    }
    const int n = static_cast<int>(rows_.size());
    // Removing a row above the current one shifts it: current 4 becomes 3 when row 2 goes. When
    // the current row itself goes, the index stays and the next row takes its place.
    if (index >= 0 && current_ > index) --current_;
    // Reached when the last row was current and went, or when none was current though rows remain.
    // Losing row 2 of three leaves n = 2 and clamps 2 to 1; an emptied view gets -1.
    if (current_ >= n || (current_ < 0 && n > 0))
        current_ = n > 0 ? std::clamp(index >= 0 ? index : current_, 0, n - 1) : -1;
    emit currentChanged();
}

void TableView::postBuffer() {
    const int k = table_->keyColumn();

    if (state_ == State::Insert) {
        StoreRow stored;
        // The buffer and the state change only after the write returns, so one that throws leaves
        // the insert pending with its values.
        store_->write([&] {
            QVector<int> columns;
            QVector<QVariant> values;
            for (int i = 0; i < buffer_.size(); ++i) {
                // Null columns are left out, so the store's defaults (DATA) apply.
                if (i == k || buffer_[i].isNull()) continue;
                columns << i;
                values << buffer_[i];
            }
            // The store gives the new row back, key and defaults included: nothing else is read.
            stored = store_->insert(*table_, columns, values, readColumns_);
            // Without the row its key is unknown, and it could not be placed among the rows held.
            if (stored.isEmpty()) {
                throw StoreError(QString("O banco de mensagens não informou o número do novo "
                                         "registro da tabela %1")
                                     .arg(table_->name));
            }
            ReadMeter::addRows(table_->name, {stored});
        });
        const qint64 key = stored[k].toLongLong();
        buffer_.clear();
        modified_.clear();
        anchor_ = -1;
        // Held in key order among the rows read so far (none, when the view has read nothing).
        auto it = std::upper_bound(rows_.begin(), rows_.end(), key,
                                   [k](qint64 value, const QVector<QVariant>& row) {
                                       return value < row[k].toLongLong();
                                   });
        const int index = static_cast<int>(it - rows_.begin());
        // Added without testing it against the filter or the search words, and readStamp_ stays as
        // it was.
        rows_.insert(index, std::move(stored));
        current_ = index;
        setState(State::Browse);
        emit rowsChanged();
        emit currentChanged();
        return;
    }

    // Edit: only the columns written, so changes of other copies to other columns stay.
    const qint64 key = buffer_[k].toLongLong();
    bool gone = false;
    QVector<int> changed;
    for (int i = 0; i < modified_.size(); ++i) {
        if (modified_[i]) changed << i;
    }
    // An edit that touched no column writes nothing and simply ends.
    if (!changed.isEmpty()) {
        store_->write([&] {
            QVector<QVariant> values;
            for (int i : changed) values << buffer_[i];
            // The update tells how many rows it reached; 0 means the key is no longer there.
            gone = store_->update(*table_, key, changed, values) == 0;
        });
    }
    // Editing ends before a missing row is reported, so the exception finds the view browsing and
    // not stuck on a row that cannot be written.
    QVector<QVariant> values = std::move(buffer_);
    buffer_.clear();
    modified_.clear();
    setState(State::Browse);
    if (gone) {
        // Another copy deleted the row meanwhile: it leaves this view too.
        dropRow(key);
        throw StoreError(goneText(), StoreError::Kind::RowGone);
    }
    const int index = indexOfKey(key);
    // The row may have left rows_ during the edit, as refresh removes rows that stop matching. The
    // write stands, and there is then no held row to update.
    if (index >= 0 && !changed.isEmpty()) {
        rows_[index] = std::move(values);
        current_ = index;
        emit rowsChanged();
    }
    emit currentChanged();
}

void TableView::cancel() {
    if (!isEditing()) return;
    const bool inserting = state_ == State::Insert;
    buffer_.clear();
    modified_.clear();
    if (inserting) {
        const int n = static_cast<int>(rows_.size());
        // Back to the row that was current before the insert. If there was none, or its place no
        // longer exists, the last row becomes current, or -1 when the view is empty.
        current_ = anchor_ >= 0 && anchor_ < n ? anchor_ : (n > 0 ? n - 1 : -1);
        anchor_ = -1;
    }
    setState(State::Browse);
    emit currentChanged();
}

void TableView::deleteCurrent() {
    requireActive("excluir um registro");
    fetch();
    // A pending insert has no row in the store, so deleting it just abandons it.
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    // Leaves edit mode first, so that no buffer is left for a row about to disappear.
    if (state_ == State::Edit) cancel();
    if (current_ < 0) {
        throw StoreError(QString("Não há registro para excluir na tabela %1").arg(table_->name),
                         StoreError::Kind::Invalid);
    }
    const qint64 key = keyAt(current_);
    bool gone = false;
    store_->write([&] { gone = store_->deleteRow(*table_, key) == 0; });
    // The row leaves the view whether this call or another user deleted it; only the second case
    // is then reported.
    dropRow(key);
    if (gone) throw StoreError(goneText(), StoreError::Kind::RowGone);
}

bool TableView::holdsCurrentQuery() const {
    return read_ && readStamp_ && readQueryKey_ == queryKey();
}

// The order matters: changesSinceRead dereferences readStamp_, which holdsCurrentQuery has to find
// set.
bool TableView::upToDate() { return holdsCurrentQuery() && !changesSinceRead(); }

ChangedRows TableView::changesSinceRead() {
    static const QVector<FilterCondition> none;
    return store_->changedSince(*readStamp_, *table_, filtered_ ? conditions_ : none);
}

// A text that differs when the columns, conditions or words do. Columns 0 and 2, a condition on
// column 2 with bound value 5 and the word abc give "0,2,", then 0x1f and "2=5", then 0x1e and
// "abc". The control characters keep the parts apart.
QString TableView::queryKey() const {
    QString key;
    for (int i : readColumns_) key += QString::number(i) + ',';
    if (filtered_) {
        for (const FilterCondition& c : conditions_)
            key += QChar(0x1f) + QString::number(c.column) + '=' +
                   Filter::boundValue(c, *table_).toString();
    }
    for (const QString& word : searchWords_) key += QChar(0x1e) + word;
    return key;
}

void TableView::fetch() {
    requireActive("ler os registros");
    // Rows already read are left alone, even if the store has changed since; bringing them up to
    // date is the work of refresh.
    if (read_) return;
    // Rows posted before the read are kept current by their key.
    reread(false);
}

void TableView::refresh() {
    requireActive("atualizar");
    // Also true of a view not read yet, so a refresh can be its first read.
    if (!holdsCurrentQuery()) {
        reread(false, true);
        return;
    }
    // The tick calls this every second on every view: nothing is read when nothing that concerns
    // the view changed, and only the changed rows when the store says which.
    const ChangedRows changes = changesSinceRead();
    if (!changes) return;
    // The whole is read when the store cannot name the changed rows, or names more than are worth
    // applying one by one.
    if (changes.whole || changes.keys.size() > kMostKeysApplied) {
        reread(false, true);
        return;
    }
    applyChanges(changes.keys, changes.upTo);
}

void TableView::setCurrentRow(int row) {
    requireActive("mudar de registro");
    fetch();
    if (row < 0 || row >= rows_.size()) {
        throw StoreError(
            QString("O registro %1 não existe na tabela %2").arg(row + 1).arg(table_->name),
            StoreError::Kind::Invalid);
    }
    // Choosing the current row again does nothing while browsing, but while editing it goes on and
    // settles the pending row.
    if (row == current_ && !isEditing()) return;
    checkBrowseMode();
    // Tested again, because settling the pending row may have shortened rows_.
    if (row >= rows_.size()) return;
    current_ = row;
    emit currentChanged();
}

QVariant TableView::value(int row, int column) const {
    // Looks at the rows held without fetching, so a view not read yet gives an invalid QVariant.
    if (row < 0 || row >= rows_.size() || column < 0 || column >= table_->columns.size()) {
        return QVariant();
    }
    return fromStore(column, rows_[row][column]);
}

Field TableView::field(const QString& column) {
    const int index = table_->indexOf(column);
    if (index < 0) {
        throw StoreError(QString("A coluna %1 não existe na tabela %2").arg(column, table_->name),
                         StoreError::Kind::Invalid);
    }
    // The field holds no value, only this view and the column: it follows the current row and must
    // not outlive the view.
    return Field(this, index);
}

QVariant TableView::currentValue(int column) const {
    if (column < 0 || column >= table_->columns.size()) return QVariant();
    // A pending insert has no place in rows_, and an edited row's new values are only in the
    // buffer, so both are read from there.
    if (isEditing()) return fromStore(column, buffer_[column]);
    return value(current_, column);
}

void TableView::setCurrentValue(int column, const QVariant& value) {
    if (column < 0 || column >= table_->columns.size()) {
        throw StoreError(
            QString("A tabela %1 não tem a coluna de número %2").arg(table_->name).arg(column),
            StoreError::Kind::Invalid);
    }
    const ColumnDef& def = table_->columns[column];
    requireEditing(def.name);
    if (def.type == ColumnType::AutoIncrement) {
        throw StoreError(QString("A coluna %1 é preenchida pelo banco de mensagens e não pode "
                                 "ser alterada")
                             .arg(def.name),
                         StoreError::Kind::Invalid);
    }
    // The buffer holds values in stored form, so the new one is converted before the two are
    // compared.
    const QVariant stored = toStore(column, value);
    // Flagged even when the value is the same, so a column set to its old value is still written
    // by an edit.
    modified_[column] = true;
    // Nulls are compared separately, because a null text and an empty one can be equal as
    // QVariants.
    if (stored == buffer_[column] && stored.isNull() == buffer_[column].isNull()) return;
    buffer_[column] = stored;
    emit fieldChanged(column);
}

void TableView::setEditMask(const QString& column, const QString& mask) {
    const int index = table_->indexOf(column);
    if (index < 0) {
        throw StoreError(QString("A coluna %1 não existe na tabela %2").arg(column, table_->name),
                         StoreError::Kind::Invalid);
    }
    // A column without a mask reads as an empty one, so clearing it again sends no signal.
    if (editMasks_.value(index) == mask) return;
    editMasks_.insert(index, mask);
    emit editMaskChanged(index);
}

QString TableView::displayText(int column, const QVariant& raw) const {
    return ColumnCodec::text(table_->columns[column], fromStore(column, raw));
}

QVariant TableView::fromStore(int column, const QVariant& raw) const {
    return ColumnCodec::held(table_->columns[column], raw);
}

QVariant TableView::toStore(int column, const QVariant& value) const {
    return ColumnCodec::stored(table_->columns[column], value);
}

}  // namespace korvana
