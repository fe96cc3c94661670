#pragma once

#include <QString>
#include <stdexcept>

namespace korvana {

// Every failure of the store: the text is shown to the user as it stands (in Portuguese).
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString& text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

}  // namespace korvana
