#include "toolkit/DataSource.h"

#include <QEvent>

#include "toolkit/Handler.h"

namespace korvana {

namespace {

// Runs an input's show once the input is on screen.
class ShowOnShow : public QObject {
public:
    explicit ShowOnShow(QWidget* input) : QObject(input) { input->installEventFilter(this); }
    void arm(std::function<void()> show) { show_ = std::move(show); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show && show_) {
            const std::function<void()> show = std::move(show_);
            show_ = nullptr;
            guard(show);
        }
        return false;
    }

private:
    std::function<void()> show_;
};

}  // namespace

std::function<void()> showWhenSeen(QWidget* input, TableView* view, std::function<void()> show) {
    ShowOnShow* later = nullptr;
    for (QObject* child : input->children()) {
        if ((later = dynamic_cast<ShowOnShow*>(child))) break;
    }
    if (!later) later = new ShowOnShow(input);
    return [input, view, later, show = std::move(show)] {
        if (!view->hasReadRows() && !view->isEditing() && !input->isVisible())
            later->arm(show);
        else
            show();
    };
}

int bindField(QWidget* input, DataSource* source, const QString& column, FieldFollower f,
              QVector<QMetaObject::Connection>& links) {
    for (const auto& link : links) QObject::disconnect(link);
    links.clear();
    TableView* view = source ? source->view() : nullptr;
    const int index = source ? source->columnIndex(column) : -1;
    if (!view || index < 0) return -1;
    const std::function<void()> show = showWhenSeen(input, view, f.show);
    links << QObject::connect(view, &TableView::currentChanged, input, show);
    links << QObject::connect(view, &TableView::rowsChanged, input, [f, show] {
        if (!f.typed()) show();
    });
    links << QObject::connect(view, &TableView::stateChanged, input, [view, f, show] {
        if (!(view->state() == TableView::State::Edit && f.typed())) show();
    });
    links << QObject::connect(view, &TableView::fieldChanged, input, [index, f, show](int changed) {
        if (changed == index && !f.writing()) show();
    });
    links << QObject::connect(view, &TableView::aboutToPost, input, f.write);
    return index;
}

}  // namespace korvana
