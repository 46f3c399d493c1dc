// The Padding page: the PKCS#1 v1.5 encoded block behind every cipher block of the RSA page's
// last Encrypt and Decrypt, field by field in RFC 8017's order and in CryptoAPI's, with each check
// CryptDecrypt makes and its verdict, so that a refused cipher text shows the byte it fails at.
#pragma once

#include <QString>

class QWidget;
class TPageContext;

QWidget* CreatePaddingPage(TPageContext& context);

// Where the encoded block comes from, and why only the key's holder can show it.
QString BlockSourceText();
