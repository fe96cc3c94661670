#pragma once

#include <QString>

namespace korvana::PasswordHash {

enum class Verdict {
    Rejected,
    Verified,       // stored value is a hash and the password matches
    VerifiedPlain,  // stored value is a legacy plain password equal to the typed one
};

// What an encoding may ask for to be computed here at all: around what hash() writes (64 MiB, 2
// passes, one lane, a 16-byte salt and a 32-byte hash), so that an encoding stored by someone
// else cannot hold a sign-in up for minutes. A store on a server refuses any other.
inline constexpr unsigned kMinMemoryKiB = 8192;    // 8 MiB
inline constexpr unsigned kMaxMemoryKiB = 262144;  // 256 MiB
inline constexpr unsigned kMinPasses = 1;
inline constexpr unsigned kMaxPasses = 4;
inline constexpr int kSaltBytes = 16;
inline constexpr int kHashBytes = 32;
// Their base64 length, without padding.
inline constexpr int kSaltCharacters = (kSaltBytes * 4 + 2) / 3;
inline constexpr int kHashCharacters = (kHashBytes * 4 + 2) / 3;

// Whether an encoding, or its setting part (ending in $), keeps to those bounds.
bool withinBounds(const QString& encoding);

// A fresh salted Argon2id hash in its self-describing text encoding.
QString hash(const QString& password);

// Whether the stored value is in the hash encoding (otherwise it is a plain password).
bool isHash(const QString& stored);

// The setting part of an encoding: "$argon2id$v=19$m=...,t=...,p=...$<salt>$" (with its final
// $), or an empty string when stored is no Argon2id encoding.
QString settingOf(const QString& stored);

// The encoding hash() would give for password had it chosen setting's salt and parameters (a
// server that holds only the encoding checks a sign-in by it); empty when setting is unusable or
// outside the bounds, computing nothing.
QString hashWithSetting(const QString& password, const QString& setting);

// Checks a typed password against a stored value; an empty stored value never verifies, nor an
// encoding outside the bounds (which is not computed).
Verdict verify(const QString& typed, const QString& stored);

}  // namespace korvana::PasswordHash
