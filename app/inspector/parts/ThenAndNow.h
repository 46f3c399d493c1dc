// The one line a page shows where the program makes a choice of its time that is no longer
// made: the digest it offers, the key length it generates, the padding it encrypts with and
// the seed its ISAAC generator starts from, each beside what is chosen today and why.
#pragma once

#include <QCoreApplication>
#include <QString>

namespace inspector {

class TThenAndNow {
    Q_DECLARE_TR_FUNCTIONS(TThenAndNow)

public:
    // The Hash page's digest (MD5, or SHA-1 when sha1), beside SHA-256 of the same bytes.
    static QString Digest(bool sha1, const QString& sha256Hex);
    // An RSA key of this many bits against today's minimum.
    static QString KeyLength(int bits);
    // PKCS#1 v1.5 encryption padding against OAEP.
    static QString Padding();
    // What the Oracle lab shows of PKCS#1 v1.5 padding against OAEP.
    static QString OracleLab();
    // The registry seed that starts ISAAC: the same at every launch until something rewrites it.
    static QString Seed();
};

} // namespace inspector
