#pragma once

#include <QValidator>

namespace korvana {

// Turns every letter typed or pasted into an input into lower case; the input's own length
// limit still holds. The one way the login inputs lower-case what is typed.
class LowerCase : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override {
        input = input.toLower();
        pos = qMin(pos, static_cast<int>(input.size()));
        return Acceptable;
    }
};

}  // namespace korvana
