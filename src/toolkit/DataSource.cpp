#include "toolkit/DataSource.h"

namespace korvana {

QVector<QMetaObject::Connection> followField(QObject* input, TableView* view, int column,
                                             FieldFollower f) {
    QVector<QMetaObject::Connection> links;
    links << QObject::connect(view, &TableView::currentChanged, input, f.show);
    links << QObject::connect(view, &TableView::rowsChanged, input, [f] {
        if (!f.typed()) f.show();
    });
    links << QObject::connect(view, &TableView::stateChanged, input, [view, f] {
        if (!(view->state() == TableView::State::Edit && f.typed())) f.show();
    });
    links << QObject::connect(view, &TableView::fieldChanged, input, [column, f](int changed) {
        if (changed == column && !f.writing()) f.show();
    });
    links << QObject::connect(view, &TableView::aboutToPost, input, f.write);
    return links;
}

}  // namespace korvana
