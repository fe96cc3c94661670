#pragma once

#include <QString>
#include <stdexcept>

namespace korvana {

// Every failure of the store: the text is shown to the user as it stands (in Portuguese); the
// kind tells code what happened where that decides what comes next.
class StoreError : public std::runtime_error {
public:
    enum class Kind {
        Failed,
        // The signed-in account was removed or its login changed meanwhile: its session ended.
        AccountGone,
    };

    explicit StoreError(const QString& text, Kind kind = Kind::Failed)
        : std::runtime_error(text.toStdString()), text_(text), kind_(kind) {}
    const QString& text() const { return text_; }
    Kind kind() const { return kind_; }

private:
    QString text_;
    Kind kind_;
};

}  // namespace korvana
