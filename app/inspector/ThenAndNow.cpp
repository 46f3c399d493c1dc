#include "app/inspector/ThenAndNow.h"

namespace inspector {

namespace {

// NIST SP 800-131A's floor for RSA since 2014.
constexpr int kMinimumRsaBits = 2048;

} // namespace

QString TThenAndNow::Digest(bool sha1, const QString& sha256Hex) {
    return (sha1 ? tr("Then and now: SHA-1 was the careful choice then; two texts with the same "
                      "SHA-1 were made in 2017, so it vouches for nothing today. SHA-256 of the "
                      "same bytes: %1")
                 : tr("Then and now: MD5 was the usual digest then; two texts with the same MD5 "
                      "have been made since 2004, in seconds today, so it vouches for nothing. "
                      "SHA-256 of the same bytes: %1"))
        .arg(sha256Hex);
}

QString TThenAndNow::KeyLength(int bits) {
    if (bits >= kMinimumRsaBits)
        return tr("Then and now: %1 bits meets today's minimum for RSA, %2 bits.")
            .arg(bits)
            .arg(kMinimumRsaBits);
    return tr("Then and now: %1 bits was a usual RSA key then; today's minimum is %2 bits, and "
              "1024-bit keys are within a well-funded attacker's reach.")
        .arg(bits)
        .arg(kMinimumRsaBits);
}

QString TThenAndNow::Padding() {
    return tr("Then and now: PKCS#1 v1.5 encryption padding, as here, lets anyone who learns "
              "whether a block decrypts recover its text (Bleichenbacher, 1998); the Oracle lab "
              "shows it. Today's choice is OAEP, whose check gives nothing away.");
}

QString TThenAndNow::Seed() {
    return tr("Then and now: the registry seed is the same at every launch until something "
              "rewrites it (the system renews it now and then; this program only reads it), so the "
              "Isaac list starts with the same "
              "line every time: the same seed gives the same lines. That is the lesson, not a "
              "fault; today a generator is seeded afresh from the system's entropy at each "
              "start.");
}

} // namespace inspector
