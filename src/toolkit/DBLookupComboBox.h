#pragma once

#include <QComboBox>
#include <QPointer>
#include <QVector>
#include <optional>

#include "toolkit/DataSource.h"

namespace korvana {

// Drop-down list of the values of one column of a lookup view, bound to a column of another
// view: choosing writes the value into it; it shows the value the column holds, and nothing
// when that is empty or not listed.
class DBLookupComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DBLookupComboBox(QWidget* parent = nullptr);

    // Rows the dropped-down list shows at once.
    static constexpr int kDropDownRows = 8;

    void bind(DataSource* source, const QString& column);
    void setListSource(DataSource* listSource, const QString& listColumn);

    // The listed value shown now, empty when none.
    QString shownValue() const;
    void dropDown() { showPopup(); }
    // Writes the value chosen into the column (the binding's submit, also run at the choice).
    void submit();

private:
    void reloadList();
    void showFieldValue();
    void choose(int index);

    QPointer<DataSource> source_;
    int column_ = -1;
    QPointer<DataSource> listSource_;
    int listColumn_ = -1;
    bool updating_ = false;
    bool writing_ = false;
    std::optional<QString> chosen_;  // chosen and not yet written
    FieldBinding binding_;
    QVector<QMetaObject::Connection> listLinks_;
};

}  // namespace korvana
