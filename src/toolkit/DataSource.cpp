/*
 * Ties an input to one column by turning four signals of a view into calls of the input's own
 * functions. What was typed goes the other way, through the submit function registered with the
 * view.
 */
#include "toolkit/DataSource.h"

namespace korvana {

void FieldBinding::drop(QObject* input) {
    for (const auto& link : links) QObject::disconnect(link);
    links.clear();
    if (view) view->unbindInput(input);
    view = nullptr;
}

int bindField(QWidget* input, DataSource* source, const QString& column, FieldFollower f,
              FieldBinding& binding) {
    // Done before the checks, so a null source or unknown column still ends the earlier binding.
    binding.drop(input);
    TableView* view = source ? source->view() : nullptr;
    const int index = source ? source->columnIndex(column) : -1;
    if (!view || index < 0) return -1;
    binding.view = view;
    auto& links = binding.links;
    links << QObject::connect(view, &TableView::currentChanged, input, f.show);
    links << QObject::connect(view, &TableView::rowsChanged, input, [f] {
        if (!f.typed()) f.show();
    });
    links << QObject::connect(view, &TableView::stateChanged, input, [view, f] {
        // Typed text survives only a change into Edit; a change into another state shows the
        // stored value again.
        if (!(view->state() == TableView::State::Edit && f.typed())) f.show();
    });
    links << QObject::connect(view, &TableView::fieldChanged, input, [index, f](int changed) {
        if (changed == index && !f.writing()) f.show();
    });
    view->bindInput(input, f.submit);
    return index;
}

}  // namespace korvana
