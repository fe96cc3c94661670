#pragma once

#include <QObject>

class QWidget;

namespace korvana {

// Enter in an input moves the focus to the next control in tab order that takes the focus, and
// the key goes no further; every other key is left to the input.
class EnterMovesOn : public QObject {
    Q_OBJECT
public:
    // The helper lives as long as the input.
    static void install(QWidget* input);

    // Moves the focus on from `from` as Tab would; false when no other control takes it.
    static bool focusNext(QWidget* from);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit EnterMovesOn(QObject* parent) : QObject(parent) {}
};

}  // namespace korvana
