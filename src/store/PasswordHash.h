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

// The setting part of an encoding: "$argon2id$v=19$m=...,t=...,p=...$<salt>$" (with its final
// $), or an empty string when stored is no Argon2id encoding.
QString settingOf(const QString& stored);

// The encoding hash() would give for password had it chosen setting's salt and parameters (a
// server that holds only the encoding checks a sign-in by it); empty when setting is unusable.
QString hashWithSetting(const QString& password, const QString& setting);

// Checks a typed password against a stored value; an empty stored value never verifies.
Verdict verify(const QString& typed, const QString& stored);

}  // namespace korvana::PasswordHash
