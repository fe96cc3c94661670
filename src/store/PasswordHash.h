#pragma once

#include <QString>

namespace korvana::PasswordHash {

enum class Verdict {
    Rejected,
    Verified,       // stored value is a hash and the password matches
    VerifiedPlain,  // stored value is a legacy plain password equal to the typed one
};

// A fresh salted Argon2id hash in its self-describing text encoding.
QString hash(const QString& password);

// Whether the stored value is in the hash encoding (otherwise it is a plain password).
bool isHash(const QString& stored);

// Checks a typed password against a stored value; an empty stored value never verifies.
Verdict verify(const QString& typed, const QString& stored);

}  // namespace korvana::PasswordHash
