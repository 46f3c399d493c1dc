// The PKCS#1 v1.5 block's checks and a decryption's verdict in words, for the pages that take a
// block apart (Padding) or recover one (Oracle lab): the lab decides, this words its verdicts,
// and tests read the words without a window.
#pragma once

#include "lab/BlockView.h"
#include "lab/Pkcs1Block.h"

#include <QCoreApplication>
#include <QString>

namespace inspector {

class TPkcs1BlockText {
    Q_DECLARE_TR_FUNCTIONS(TPkcs1BlockText)

public:
    // The check in a few words ("first byte 00").
    static QString Rule(lab::TBlockCheck check);
    // The check's verdict on the block as a sentence, naming the byte and its value.
    static QString Explanation(const lab::TPkcs1Block& block, const lab::TCheckVerdict& verdict);
    // CryptDecrypt's answer on one cipher block, explained by the block's first failed check.
    static QString Verdict(const lab::TCipherBlockView& view);
};

} // namespace inspector
