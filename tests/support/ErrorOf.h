#pragma once

#include <QString>
#include <QTest>
#include <functional>
#include <optional>

#include "store/StoreError.h"

namespace korvana {

// A kind's name, for the messages of QCOMPARE.
inline const char* nameOf(StoreError::Kind kind) {
    using Kind = StoreError::Kind;
    switch (kind) {
        case Kind::Failed:
            return "Failed";
        case Kind::Lost:
            return "Lost";
        case Kind::Refused:
            return "Refused";
        case Kind::NotStored:
            return "NotStored";
        case Kind::OutcomeUnknown:
            return "OutcomeUnknown";
        case Kind::Busy:
            return "Busy";
        case Kind::ReadOnly:
            return "ReadOnly";
        case Kind::Damaged:
            return "Damaged";
        case Kind::NotOurs:
            return "NotOurs";
        case Kind::TooNew:
            return "TooNew";
        case Kind::NeedsUpgrade:
            return "NeedsUpgrade";
        case Kind::AccountGone:
            return "AccountGone";
        case Kind::Invalid:
            return "Invalid";
        case Kind::Missing:
            return "Missing";
        case Kind::Taken:
            return "Taken";
        case Kind::Exists:
            return "Exists";
        case Kind::RowGone:
            return "RowGone";
    }
    return "?";
}

inline char* toString(StoreError::Kind kind) { return qstrdup(nameOf(kind)); }

}  // namespace korvana

Q_DECLARE_METATYPE(korvana::StoreError::Kind)

// The text of the store error that fn throws, or "(no error)".
inline QString errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const korvana::StoreError& e) {
        return e.text();
    }
    return "(no error)";
}

// The store error that fn throws: its kind (none without one) and its text, which a failed
// check shows. QCOMPARE(failureOf([&] { ... }), StoreError::Kind::Busy) checks the kind.
struct StoreFailure {
    std::optional<korvana::StoreError::Kind> kind;
    QString text = "(no error)";
    bool operator==(korvana::StoreError::Kind k) const { return kind == k; }
};

inline char* toString(const StoreFailure& failure) {
    const QString shown =
        QString("%1: %2").arg(failure.kind ? korvana::nameOf(*failure.kind) : "none", failure.text);
    return qstrdup(shown.toUtf8().constData());
}

inline StoreFailure failureOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const korvana::StoreError& e) {
        return {e.kind(), e.text()};
    }
    return {};
}
