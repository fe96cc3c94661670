#include "store/PasswordHash.h"

#include <sodium.h>

#include <QByteArray>
#include <QRegularExpression>

#include "store/StoreError.h"

namespace korvana::PasswordHash {

namespace {

void ensureSodium() {
    static const int ready = sodium_init();
    if (ready < 0) throw StoreError("A biblioteca de criptografia não pôde ser iniciada");
}

}  // namespace

QString hash(const QString& password) {
    ensureSodium();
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

Verdict verify(const QString& typed, const QString& stored) {
    if (stored.isEmpty()) return Verdict::Rejected;
    if (!isHash(stored)) return typed == stored ? Verdict::VerifiedPlain : Verdict::Rejected;
    ensureSodium();
    const QByteArray encoded = stored.toLatin1();
    const QByteArray utf8 = typed.toUtf8();
    const int rc = crypto_pwhash_str_verify(encoded.constData(), utf8.constData(),
                                            static_cast<unsigned long long>(utf8.size()));
    return rc == 0 ? Verdict::Verified : Verdict::Rejected;
}

}  // namespace korvana::PasswordHash
