/*
 * Gives the sentences that set a choice of the program's beside today's practice. Each is made by
 * tr at the call, from the caller's figures if it has any, and no state is kept between calls.
 */
#include "app/inspector/parts/ThenAndNow.h"

namespace inspector {

namespace {

// NIST SP 800-131A's floor for RSA since 2014.
constexpr int kMinimumRsaBits = 2048;

} // namespace

// sha1 only picks the wording. The SHA-256 text goes in as the caller gives it; nothing is hashed
// here.
QString TThenAndNow::Digest(bool sha1, const QString& sha256Hex) {
    return (sha1 ? tr("Then and now: SHA-1 collisions were made in 2017, so it proves nothing "
                      "today. SHA-256 of the same bytes: %1")
                 : tr("Then and now: MD5 collisions are made in seconds today, so it proves "
                      "nothing. SHA-256 of the same bytes: %1"))
        .arg(sha256Hex);
}

// A key of exactly the minimum meets it: 2048 gives the first sentence, 1024 the second. In both,
// %1 is the key and %2 the minimum.
QString TThenAndNow::KeyLength(int bits) {
    if (bits >= kMinimumRsaBits)
        return tr("Then and now: %1 bits meets today's minimum for RSA, %2 bits.")
            .arg(bits)
            .arg(kMinimumRsaBits);
    return tr("Then and now: %1 bits was a usual RSA key then; today's minimum is %2 bits.")
        .arg(bits)
        .arg(kMinimumRsaBits);
}

QString TThenAndNow::Padding() {
    return tr("Then and now: PKCS#1 v1.5 padding, as here, gives a block's text away to anyone "
              "told whether it decrypts (the Oracle lab shows it); today's choice is OAEP.");
}

QString TThenAndNow::OracleLab() {
    return tr("Then and now: this is why OAEP replaced PKCS#1 v1.5 encryption: whoever learns "
              "whether a block decrypts recovers its text, without the key.");
}

QString TThenAndNow::Seed() {
    return tr("Then and now: the registry seed is the same at every launch until something "
              "rewrites it, so the Isaac list starts with the same line every time. That is the "
              "lesson, not a fault; today a generator is seeded afresh at each start.");
}

} // namespace inspector
