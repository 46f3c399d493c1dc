/*
 * Words the results of the PKCS#1 v1.5 checks as sentences. Verdict combines CryptDecrypt's answer
 * with the program's own checks and, for a refused block, quotes Explanation for the first check
 * that failed. Explanation takes its numbers from the parsed block, and Rule names a check on its
 * own. The functions keep no state and change nothing; they rely on the block's fields and check
 * verdicts agreeing with each other.
 */
#include "app/inspector/rsa/Pkcs1BlockText.h"

#include "app/inspector/parts/CountedWords.h"
#include "cryptoapi/OrmalinErrors.h"

namespace inspector {
namespace {

// Two upper-case digits with a leading zero, as in a hex dump: 10 becomes "0A".
QString Hex(std::uint8_t value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString ErrorWord(DWORD error) {
    return QString::fromStdString(ErrorName(error));
}

} // namespace

// The switch has no default, so a compiler can warn when a check is added without words here. The
// empty string is for a value outside the enumeration.
QString TPkcs1BlockText::Rule(lab::TBlockCheck check) {
    switch (check) {
    case lab::TBlockCheck::bcFirstByteZero:
        return tr("first byte 00");
    case lab::TBlockCheck::bcBlockTypeTwo:
        return tr("second byte 02 (block type of encryption)");
    case lab::TBlockCheck::bcSeparator:
        return tr("a 00 separator after the padding");
    case lab::TBlockCheck::bcPaddingLength:
        return tr("at least 8 non-zero padding bytes before the first 00");
    case lab::TBlockCheck::bcMessageLength:
        return tr("message length at most k - 11");
    }
    return {};
}

QString TPkcs1BlockText::Explanation(const lab::TPkcs1Block& b, const lab::TCheckVerdict& v) {
    switch (v.check) {
    case lab::TBlockCheck::bcFirstByteZero:
        // The length is tested before the byte is quoted: an empty block has no byte 0 to report.
        // The block type below does the same for a block of fewer than 2 bytes.
        if (b.k == 0)
            return tr("The block is empty.");
        return v.passed ? tr("Byte 0 is 00.") : tr("Byte 0 is %1, not 00.").arg(Hex(b.firstByte));
    case lab::TBlockCheck::bcBlockTypeTwo:
        if (b.k < 2)
            return tr("The block ends before byte 1.");
        if (v.passed)
            return tr("Byte 1 is 02.");
        return b.blockType == 1 ? tr("Byte 1 is 01, not 02 (01 is a signature block).")
                                : tr("Byte 1 is %1, not 02.").arg(Hex(b.blockType));
    case lab::TBlockCheck::bcSeparator:
        // Decided by the separator itself and not by v.passed, since its position is about to be
        // read.
        return b.separator ? tr("The first 00 after byte 1 is byte %1.").arg(Number(*b.separator))
                           : tr("No byte after byte 1 is 00: the padding never ends and there "
                                "is no message.");
    case lab::TBlockCheck::bcPaddingLength:
        if (!b.separator)
            return tr("Without a separator the padding has no end.");
        // With the separator at byte 12 there are 10 padding bytes, 2 to 11. With it at byte 7
        // there are only 5, so the check fails and the separator's own position is named instead
        // of a range, which would be empty if byte 2 were already 00.
        return v.passed ? tr("%1 non-zero padding bytes (bytes 2 to %2).")
                              .arg(Number(b.paddingLength))
                              .arg(Number(*b.separator - 1))
                        : tr("byte %1 is 00 after only %2 padding bytes; at least 8 must come "
                             "first.")
                              .arg(Number(*b.separator))
                              .arg(Number(b.paddingLength));
    case lab::TBlockCheck::bcMessageLength:
        if (!b.separator)
            return tr("Without a separator there is no message to measure.");
        // This fails together with the padding length: in a 128-byte block a separator at byte 7
        // leaves 120 bytes, more than the 117 that remain after 8 bytes of padding.
        return (v.passed ? tr("%1 message bytes, within the %2 a %3-byte block holds.")
                         : tr("%1 message bytes, more than the %2 a %3-byte block holds."))
            .arg(Number(b.messageLength))
            .arg(Number(b.MessageLimit()))
            .arg(Number(b.k));
    }
    return {};
}

// With a block at hand the two answers, CryptDecrypt's and the checks', give four cases. Without
// one, rawError tells why the block could not be had, and CryptDecrypt's answer is added where the
// reason is known.
QString TPkcs1BlockText::Verdict(const lab::TCipherBlockView& view) {
    const bool accepted = view.decryptError == ERROR_SUCCESS;
    if (view.block) {
        const lab::TPkcs1Block& b = *view.block;
        if (accepted && b.conforming)
            return tr("CryptDecrypt accepts the block: %1 message bytes.")
                .arg(Number(b.messageLength));
        // CryptDecrypt's answer and the checks disagree: shown as it is, never smoothed over.
        if (b.conforming)
            return tr("CryptDecrypt refuses the block with %1, though it passes every check.")
                .arg(ErrorWord(view.decryptError));
        // Reached only by a block that is not conforming, which must have firstFailure set; it is
        // read without a test.
        const lab::TCheckVerdict& failed = b.checks[*b.firstFailure];
        if (accepted)
            return tr("CryptDecrypt accepts the block, though it fails the check \"%1\": %2")
                .arg(Rule(failed.check), Explanation(b, failed));
        return tr("CryptDecrypt refuses the block with %1: %2")
            .arg(ErrorWord(view.decryptError), Explanation(b, failed));
    }
    const QString answer =
        accepted ? tr("CryptDecrypt accepts it")
                 : tr("CryptDecrypt refuses it with %1").arg(ErrorWord(view.decryptError));
    // The NTE codes are signed HRESULT values while rawError is an unsigned DWORD, hence the casts
    // in the case labels.
    switch (view.rawError) {
    case static_cast<DWORD>(NTE_BAD_KEY_STATE):
        return tr("The program does not hold this key's private half: only its owner can see the "
                  "encoded block, and %1.")
            .arg(answer);
    case static_cast<DWORD>(NTE_BAD_LEN):
        return tr("The block is %1 bytes, not the %2 of the key's blocks: %3.")
            .arg(Number(view.cipherLittleEndian.size()))
            .arg(Number(view.keyBytes))
            .arg(answer);
    case static_cast<DWORD>(NTE_BAD_DATA):
        return tr("The block's value is not below the modulus, so no encryption gives it: %1.")
            .arg(answer);
#ifdef _WIN32
    case static_cast<DWORD>(NTE_BAD_FLAGS):
        return tr("Windows hides this block: the system's provider keeps the program's key pair "
                  "unexportable and refuses CRYPT_DECRYPT_RSA_NO_PADDING_CHECK (NTE_BAD_FLAGS), so "
                  "nobody outside it can see the encoded block; %1.")
            .arg(answer);
#endif
    default:
        return tr("The block cannot be decrypted with this key.");
    }
}

} // namespace inspector
