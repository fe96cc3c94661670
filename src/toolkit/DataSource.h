#pragma once

#include <QObject>
#include <QPointer>

#include "store/TableView.h"

namespace korvana {

// The data link between one view and the controls bound to it (`DsUsu`, `DsNoVas`, ...).
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(TableView* view, QObject* parent = nullptr)
        : QObject(parent), view_(view) {}
    TableView* view() const { return view_; }

private:
    QPointer<TableView> view_;
};

}  // namespace korvana
