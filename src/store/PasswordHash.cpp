/*
 * Makes and checks the text encodings of passwords with libsodium. hash() writes a new encoding
 * with a salt of its own; verify() sorts a stored value by isHash(), comparing a plain one as text
 * and computing an encoding only when withinBounds() accepts its cost. settingOf() cuts the salt
 * and parameters out of an encoding, and hashWithSetting() repeats the computation from them, so
 * that the same password gives the same text again. ensureSodium() has to run before the library
 * is used.
 */
#include "store/PasswordHash.h"

#include <sodium.h>

#include <QByteArray>
#include <QRegularExpression>

#include "store/StoreError.h"

namespace korvana::PasswordHash {

namespace {

void ensureSodium() {
    // Runs once, at the first call, and the result is kept: after a failure every later call
    // throws too. Only a negative result is a failure, as 1 means the library was already started.
    static const int ready = sodium_init();
    if (ready < 0) throw StoreError("A biblioteca de criptografia não pôde ser iniciada");
}

}  // namespace

QString hash(const QString& password) {
    ensureSodium();
    // hashWithSetting() and verify() take the UTF-8 bytes too; with another encoding, a password
    // with accents would no longer match its hash.
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw StoreError("Não há memória suficiente para proteger a senha");
    }
    return QString::fromLatin1(out);
}

bool isHash(const QString& stored) {
    // The whole encoding, not just its prefix: a plain password that merely starts like one
    // is still a plain password.
    static const QRegularExpression encoding(QStringLiteral(
        "^\\$argon2id?\\$v=\\d+\\$m=\\d+,t=\\d+,p=\\d+\\$[A-Za-z0-9+/]+\\$[A-Za-z0-9+/]+$"));
    return encoding.match(stored).hasMatch();
}

bool withinBounds(const QString& encoding) {
    // At most ten digits for m and t, so the conversions below cannot overflow.
    static const QRegularExpression parts(
        QStringLiteral("^\\$argon2id?\\$v=19\\$m=(\\d{1,10}),t=(\\d{1,10}),p=(\\d{1,3})\\$"
                       "([A-Za-z0-9+/]+)\\$([A-Za-z0-9+/]*)$"));
    const QRegularExpressionMatch m = parts.match(encoding);
    if (!m.hasMatch()) return false;
    const qulonglong kib = m.captured(1).toULongLong(), passes = m.captured(2).toULongLong();
    const QString hash = m.captured(5);
    // A 16-byte salt takes (16 * 4 + 2) / 3 = 22 characters and a 32-byte hash 43. The hash may be
    // empty, which is how a setting ending in $ passes.
    return kib >= kMinMemoryKiB && kib <= kMaxMemoryKiB && passes >= kMinPasses &&
           passes <= kMaxPasses && m.captured(3) == QLatin1String("1") &&
           m.captured(4).size() == kSaltCharacters &&
           (hash.isEmpty() || hash.size() == kHashCharacters);
}

QString settingOf(const QString& stored) {
    // Narrower than isHash(): an argon2i encoding, or one with another v, counts as a hash there
    // but gives no setting here.
    static const QRegularExpression setting(QStringLiteral(
        "^(\\$argon2id\\$v=19\\$m=\\d+,t=\\d+,p=\\d+\\$[A-Za-z0-9+/]+\\$)[A-Za-z0-9+/]+$"));
    const QRegularExpressionMatch m = setting.match(stored);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString hashWithSetting(const QString& password, const QString& setting) {
    static const QRegularExpression parts(
        QStringLiteral("^\\$argon2id\\$v=19\\$m=(\\d+),t=(\\d+),p=(\\d+)\\$([A-Za-z0-9+/]+)\\$$"));
    const QRegularExpressionMatch m = parts.match(setting);
    if (!m.hasMatch() || !withinBounds(setting)) return {};
    ensureSodium();
    bool ok = false;
    const qulonglong kib = m.captured(1).toULongLong(&ok);
    if (!ok) return {};
    const qulonglong ops = m.captured(2).toULongLong(&ok);
    // libsodium computes one lane only, as every encoding it writes says.
    if (!ok || m.captured(3) != QLatin1String("1")) return {};
    const QByteArray saltText = m.captured(4).toLatin1();
    unsigned char salt[crypto_pwhash_SALTBYTES];
    size_t saltLength = 0;
    // crypto_pwhash takes no salt length and reads exactly crypto_pwhash_SALTBYTES, so a salt that
    // decodes to fewer bytes must stop here.
    if (sodium_base642bin(salt, sizeof salt, saltText.constData(), size_t(saltText.size()), nullptr,
                          &saltLength, nullptr, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
        saltLength != sizeof salt)
        return {};
    // The encoding counts memory in KiB and libsodium in bytes: m=65536 becomes 67108864.
    if (ops < crypto_pwhash_OPSLIMIT_MIN || ops > crypto_pwhash_OPSLIMIT_MAX ||
        kib * 1024 < crypto_pwhash_MEMLIMIT_MIN || kib * 1024 > crypto_pwhash_MEMLIMIT_MAX)
        return {};
    const QByteArray utf8 = password.toUtf8();
    // The hash length crypto_pwhash_str writes.
    unsigned char out[32];
    if (crypto_pwhash(out, sizeof out, utf8.constData(),
                      static_cast<unsigned long long>(utf8.size()), salt, ops, size_t(kib * 1024),
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw StoreError("Não há memória suficiente para proteger a senha");
    }
    char text[sodium_base64_ENCODED_LEN(sizeof out, sodium_base64_VARIANT_ORIGINAL_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, out, sizeof out,
                      sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    return setting + QString::fromLatin1(text);
}

Verdict verify(const QString& typed, const QString& stored) {
    // Without this, an empty typed password would equal an empty stored one.
    if (stored.isEmpty()) return Verdict::Rejected;
    // An encoding never gets to the plain comparison, where typing the encoding itself would
    // match.
    if (!isHash(stored)) return typed == stored ? Verdict::VerifiedPlain : Verdict::Rejected;
    if (!withinBounds(stored)) return Verdict::Rejected;
    ensureSodium();
    const QByteArray encoded = stored.toLatin1();
    const QByteArray utf8 = typed.toUtf8();
    const int rc = crypto_pwhash_str_verify(encoded.constData(), utf8.constData(),
                                            static_cast<unsigned long long>(utf8.size()));
    return rc == 0 ? Verdict::Verified : Verdict::Rejected;
}

}  // namespace korvana::PasswordHash
