#include "toolkit/DBLookupComboBox.h"

#include "store/StoreError.h"
#include "toolkit/Handler.h"

namespace korvana {

DBLookupComboBox::DBLookupComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    // Only the user's choice writes; the binding's own index changes do not.
    connect(this, &QComboBox::activated, this,
            [this](int index) { guard([this, index] { choose(index); }); });
}

void DBLookupComboBox::bind(DataSource* source, const QString& column) {
    for (const auto& link : links_) disconnect(link);
    links_.clear();
    source_ = source;
    column_ = source ? source->columnIndex(column) : -1;
    TableView* v = source ? source->view() : nullptr;
    if (v && column_ >= 0) {
        const std::function<void()> show = showWhenSeen(this, v, [this] { showFieldValue(); });
        links_ << connect(v, &TableView::currentChanged, this, show);
        links_ << connect(v, &TableView::rowsChanged, this, show);
        links_ << connect(v, &TableView::stateChanged, this, show);
        links_ << connect(v, &TableView::fieldChanged, this, [this, show](int changed) {
            if (changed == column_) show();
        });
    }
    showFieldValue();
}

void DBLookupComboBox::setListSource(DataSource* listSource, const QString& listColumn) {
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
    if (v && listColumn_ >= 0 && v->active()) {
        try {
            for (int row = 0; row < v->rowCount(); ++row)
                values << v->value(row, listColumn_).toString();
        } catch (const StoreError&) {
            values.clear();
        }
    }
    QStringList current;
    for (int i = 0; i < count(); ++i) current << itemText(i);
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
    if (v && column_ >= 0) {
        try {
            value = v->currentValue(column_).toString();
        } catch (const StoreError&) {
            // No current row: nothing is shown.
        }
    }
    const int index =
        value.isEmpty() ? -1 : findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    updating_ = true;
    setCurrentIndex(index);
    updating_ = false;
}

void DBLookupComboBox::choose(int index) {
    TableView* v = source_ ? source_->view() : nullptr;
    if (!v || column_ < 0 || index < 0 || !v->isEditing()) {
        showFieldValue();
        return;
    }
    v->setCurrentValue(column_, itemText(index));
    showFieldValue();
}

QString DBLookupComboBox::shownValue() const {
    return currentIndex() >= 0 ? currentText() : QString();
}

}  // namespace korvana
