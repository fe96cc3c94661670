/*
 * Shows a column of a lookup view as a drop-down list and writes the user's pick into a column of
 * another view. A pick is held in chosen_ until submit() takes it, either right after the choice
 * or when the view asks for pending input through the binding. Signals of the lookup view rebuild
 * the list, and signals of the bound view select the entry matching the stored value. Both paths
 * end in showFieldValue(), so the box returns to what the row holds.
 */
#include "toolkit/DBLookupComboBox.h"

#include "toolkit/Handler.h"

namespace korvana {

DBLookupComboBox::DBLookupComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    // A long list drops down a few rows with a scroll bar, as a platform's lookup list does.
    setMaxVisibleItems(kDropDownRows);
    // Only the user's choice writes; the binding's own index changes do not.
    connect(this, &QComboBox::activated, this,
            [this](int index) { guard([this, index] { choose(index); }); });
}

void DBLookupComboBox::bind(DataSource* source, const QString& column) {
    source_ = source;
    // A pick still waiting belongs to the former column, so it is dropped before the new binding
    // can submit it.
    chosen_.reset();
    column_ = bindField(this, source, column,
                        {[this] { return chosen_.has_value(); }, [this] { return writing_; },
                         [this] { showFieldValue(); }, [this] { submit(); }},
                        binding_);
    showFieldValue();
}

void DBLookupComboBox::setListSource(DataSource* listSource, const QString& listColumn) {
    // Links to the former lookup view are cut first, otherwise its signals would go on triggering
    // reloads.
    for (const auto& link : listLinks_) disconnect(link);
    listLinks_.clear();
    listSource_ = listSource;
    listColumn_ = listSource ? listSource->columnIndex(listColumn) : -1;
    TableView* v = listSource ? listSource->view() : nullptr;
    if (v && listColumn_ >= 0) {
        listLinks_ << connect(v, &TableView::rowsChanged, this, &DBLookupComboBox::reloadList);
        listLinks_ << connect(v, &TableView::stateChanged, this, &DBLookupComboBox::reloadList);
    }
    reloadList();
}

void DBLookupComboBox::reloadList() {
    QStringList values;
    TableView* v = listSource_ ? listSource_->view() : nullptr;
    // An inactive view, or no view, leaves values empty, which empties the list too.
    if (v && listColumn_ >= 0 && v->active()) {
        for (int row = 0; row < v->rowCount(); ++row)
            values << v->value(row, listColumn_).toString();
    }
    QStringList current;
    for (int i = 0; i < count(); ++i) current << itemText(i);
    // The items are rebuilt only when the texts or their order differ, so a mere state change
    // leaves them alone.
    if (values != current) {
        updating_ = true;
        clear();
        addItems(values);
        updating_ = false;
    }
    showFieldValue();
}

void DBLookupComboBox::showFieldValue() {
    QString value;
    TableView* v = source_ ? source_->view() : nullptr;
    if (v && column_ >= 0) value = v->currentValue(column_).toString();
    // Index -1 selects nothing. The match is exact, so a stored "abc" does not select a listed
    // "ABC".
    const int index =
        value.isEmpty() ? -1 : findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    updating_ = true;
    setCurrentIndex(index);
    updating_ = false;
}

void DBLookupComboBox::choose(int index) {
    if (index < 0) return;
    chosen_ = itemText(index);
    submit();
}

void DBLookupComboBox::submit() {
    if (!chosen_) return;
    const QString value = *chosen_;
    // Cleared before the write, so the binding no longer counts the pick as typed and a refused
    // value is not submitted again.
    chosen_.reset();
    TableView* v = source_ ? source_->view() : nullptr;
    // A choice on a row that is neither pending nor edited is not kept.
    if (v && column_ >= 0 && v->isEditing()) {
        writing_ = true;
        try {
            v->setCurrentValue(column_, value);
        } catch (...) {
            // The flag must fall on failure too, or later changes of this column by others would
            // be ignored.
            writing_ = false;
            showFieldValue();
            throw;
        }
        writing_ = false;
    }
    showFieldValue();
}

QString DBLookupComboBox::shownValue() const {
    return currentIndex() >= 0 ? currentText() : QString();
}

}  // namespace korvana
