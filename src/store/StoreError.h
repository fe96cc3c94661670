#pragma once

#include <QString>
#include <stdexcept>

namespace korvana {

// Every failure of the store: the text is shown to the user as it stands (in Portuguese); the
// kind tells code what happened where that decides what comes next.
class StoreError : public std::runtime_error {
public:
    enum class Kind {
        // Anything the kinds below do not name.
        Failed,
        // The server cannot be reached, or the connection to it is gone.
        Lost,
        // Not allowed: a password refused, a right the role lacks, a transport not safe enough.
        Refused,
        // A write whose connection was lost before it committed: certainly nothing was stored.
        NotStored,
        // A write whose commit answer was lost and could not be settled: it may have been stored.
        OutcomeUnknown,
        // Held by another copy or session (a lock, a conflict, every connection taken).
        Busy,
        // The store can be read but not written by this user.
        ReadOnly,
        // The store's file is corrupt.
        Damaged,
        // Something else than a store of this program is there.
        NotOurs,
        // A store of a newer version than this program knows.
        TooNew,
        // A store older than what this program uses: it must be upgraded (a server's by its
        // administrator).
        NeedsUpgrade,
        // The signed-in account was removed or its login changed meanwhile: its session ended.
        AccountGone,
        // Input the store does not take: a malformed filter or date, a value too long, a
        // broken rule (a login already taken), an unknown column or table.
        Invalid,
        // Nothing where the setting or the command points: no file, database, tables or account.
        Missing,
        // A login already registered: the one value that must be unique besides the keys.
        Taken,
        // A store, its tables or its rows already where one is to be made.
        Exists,
        // The row was removed by another user meanwhile.
        RowGone,
    };

    explicit StoreError(const QString& text, Kind kind = Kind::Failed)
        : std::runtime_error(text.toStdString()), text_(text), kind_(kind) {}
    // A loss that goes on: the first failure of the outage was thrown already.
    static StoreError stillLost(const QString& text) {
        StoreError e(text, Kind::Lost);
        e.outageGoesOn_ = true;
        return e;
    }
    const QString& text() const { return text_; }
    Kind kind() const { return kind_; }
    // Whether this is a failure after the first of an outage (which alone is told).
    bool outageGoesOn() const { return outageGoesOn_; }

private:
    QString text_;
    Kind kind_;
    bool outageGoesOn_ = false;
};

}  // namespace korvana
