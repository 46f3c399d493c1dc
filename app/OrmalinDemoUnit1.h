// The program's one window: the Hash, RSA, Entropy and PRNG pages, the commands behind their
// controls, and the four objects the window owns for the whole run (the CryptoAPI provider, the
// RSA key pair, the entropy key generator and the ISAAC generator).
#pragma once

#include "app/InspectedWindow.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class QEvent;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

class TCryptoKey;
class TCryptoProvider;
class TIsaac;
class TKeyGenerator;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Builds every control with its initial contents, then runs FormCreate. A failing start-up
    // step is shown in the error box and the window is still made.
    explicit TForm1(QWidget* parent = nullptr);
    // Runs FormDestroy, then says so with FormDestroyDone.
    ~TForm1() override;

    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QPlainTextEdit* Memo1;
    QPushButton* btnHash;
    QLineEdit* Edit1;
    QPlainTextEdit* txtPlainText;
    QPushButton* btnKeyGen;
    QPushButton* btnEncrypt;
    QPlainTextEdit* txtCipherText;
    QPushButton* btnDecrypt;
    QPlainTextEdit* txtPubKey;
    QPlainTextEdit* txtDecipherText;
    QWidget* TabSheet3;
    QWidget* TabSheet6;
    QTabWidget* PageControl3;
    QWidget* TabSheet7;
    QWidget* TabSheet8;
    QListWidget* listIsaac;
    QPushButton* Button5;
    QPushButton* Button6;
    QPlainTextEdit* txtRegEntropy;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QPlainTextEdit* txtEntropyWellKey;
    QRadioButton* btnMD5;
    QRadioButton* btnSHA1;
    QListWidget* txtCryptGenRandom;

    void btnHashClick(QObject* Sender);
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void btnKeyGenClick(QObject* Sender);
    void btnEncryptClick(QObject* Sender);
    void btnDecryptClick(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Button3Click(QObject* Sender);
    void Button4Click(QObject* Sender);
    void txtEntropyWellKeyKeyPress(QObject* Sender, char& Key);
    void Button5Click(QObject* Sender);
    void Button6Click(QObject* Sender);

    // The narrow view of this window that a tool looking into it is given; valid while the
    // window lives.
    TInspectedWindow Inspected();
    // The entropy key generator, for whoever keeps its samples; null when start-up could not make
    // it. Valid while the window lives.
    TKeyGenerator* KeyGenerator() { return fKeyGen.get(); }

signals:
    // The window's own shut-down has run: what is left is Qt taking the window down.
    void FormDestroyDone();

protected:
    // Key presses of the entropy box reach txtEntropyWellKeyKeyPress before the box types them.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void ConnectEvents();

    std::unique_ptr<TCryptoProvider> fProv;
    std::unique_ptr<TCryptoKey> fKey;
    std::unique_ptr<TKeyGenerator> fKeyGen;
    std::unique_ptr<TIsaac> fIsaac;
    std::uint64_t fIsaacOutputsUsed = 0;
    TShownOutputs fShown;
};
