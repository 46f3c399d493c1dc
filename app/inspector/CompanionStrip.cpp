#include "app/inspector/CompanionStrip.h"

#include "app/inspector/PageContext.h"
#include "app/inspector/calls/CallLog.h"
#include "app/inspector/parts/CellColors.h"
#include "app/inspector/parts/ControlNames.h"
#include "app/inspector/parts/CountedWords.h"
#include "app/inspector/parts/PageParts.h"
#include "app/inspector/rsa/KeyDissection.h"
#include "app/inspector/rsa/Pkcs1BlockText.h"
#include "cryptoapi/CryptoKey.h"
#include "cryptoapi/CryptoWrapper.h"
#include "cryptoapi/OrmalinErrors.h"
#include "lab/BlockView.h"
#include "lab/PublicKey.h"
#include "platform/gui/AnsiText.h"
#include "platform/observer.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <span>
#include <utility>

namespace inspector {

namespace {

QString Words(const std::string& text) {
    return QString::fromStdString(text);
}

QString Tr(const char* text) {
    return QCoreApplication::translate("Companion", text);
}

// The RFC 4648 alphabet and "=", as the program's reader takes them.
bool IsRead(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

// Bytes a group of four read characters gives, as the reader counts them: three, or two or one
// when its fourth, or third and fourth, are "=".
std::size_t GroupBytes(const std::array<char, 4>& group) {
    return group[3] != '=' ? 3 : group[2] != '=' ? 2 : 1;
}

} // namespace

QString PageCaption(std::string_view page) {
    static constexpr std::array<std::pair<const char*, const char*>, 8> kPages{{
        {"pageCalls", QT_TRANSLATE_NOOP("Companion", "Calls")},
        {"pageKey", QT_TRANSLATE_NOOP("Companion", "Key")},
        {"pagePadding", QT_TRANSLATE_NOOP("Companion", "Padding")},
        {"pageOracleLab", QT_TRANSLATE_NOOP("Companion", "Oracle lab")},
        {"pageEntropy", QT_TRANSLATE_NOOP("Companion", "Entropy")},
        {"pageBytes", QT_TRANSLATE_NOOP("Companion", "Bytes")},
        {"pageSeed", QT_TRANSLATE_NOOP("Companion", "Seed")},
        {"pageGenerators", QT_TRANSLATE_NOOP("Companion", "Generators")},
    }};
    for (const auto& [name, caption] : kPages)
        if (page == name)
            return Tr(caption);
    return Words(std::string(page));
}

std::optional<TStripText> DescribeControl(std::string_view objectName) {
    const TControlWords* control = FindControl(objectName);
    if (control == nullptr)
        return std::nullopt;
    return TStripText{Tr("%1: %2").arg(ControlName(objectName), Tr(control->words)), control->page};
}

QString CommandCaption(std::string_view handler) {
    struct TCaption {
        const char* handler;
        const char* caption;
    };
    static constexpr std::array<TCaption, 11> kCaptions{{
        {"btnHashClick", QT_TRANSLATE_NOOP("Companion", "Hash")},
        {"btnKeyGenClick", QT_TRANSLATE_NOOP("Companion", "KeyGen")},
        {"btnEncryptClick", QT_TRANSLATE_NOOP("Companion", "Encrypt")},
        {"btnDecryptClick", QT_TRANSLATE_NOOP("Companion", "Decrypt")},
        {"Button2Click", QT_TRANSLATE_NOOP("Companion", "Crypto API Registry")},
        {"Button3Click", QT_TRANSLATE_NOOP("Companion", "Safe Key")},
        {"Button4Click", QT_TRANSLATE_NOOP("Companion", "Force Key")},
        {"Button5Click", QT_TRANSLATE_NOOP("Companion", "Button5 (Isaac)")},
        {"Button6Click", QT_TRANSLATE_NOOP("Companion", "Button6 (CryptGenRandom)")},
        {"FormCreate", QT_TRANSLATE_NOOP("Companion", "Start-up")},
        {"txtEntropyWellKeyKeyPress", QT_TRANSLATE_NOOP("Companion", "Key press")},
    }};
    for (const TCaption& c : kCaptions)
        if (handler == c.handler)
            return Tr(c.caption);
    return Words(std::string(handler));
}

TBase64Count CountBase64(std::string_view text) {
    TBase64Count reading;
    reading.characters = text.size();
    std::array<char, 4> group{};
    std::size_t filled = 0, lastIndex = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!IsRead(text[i])) {
            // Line breaks are the writer's own: only other characters are told.
            if (text[i] != '\r' && text[i] != '\n') {
                if (!reading.firstSkipped)
                    reading.firstSkipped = i;
                ++reading.skipped;
            }
            continue;
        }
        group[filled++] = text[i];
        lastIndex = i;
        if (filled == 4) {
            reading.bytes += GroupBytes(group);
            filled = 0;
        }
    }
    if (filled >= 2) {
        std::fill(group.begin() + static_cast<std::ptrdiff_t>(filled), group.end(), '=');
        reading.bytes += GroupBytes(group);
    } else if (filled == 1) {
        reading.dropped = lastIndex;
    }
    return reading;
}

QString Base64ReadingText(std::string_view box, std::string_view text) {
    const TBase64Count r = CountBase64(text);
    QString said =
        Tr("%1 decodes to %2")
            .arg(Words(std::string(box)),
                 r.bytes == 0 ? Tr("no bytes")
                              : Counted(QT_TRANSLATE_NOOP("inspector", "%Ln byte(s)"), r.bytes));
    if (r.dropped)
        said += Tr("; reading stops before its character %1, \"%2\", which alone makes no byte")
                    .arg(*r.dropped + 1)
                    .arg(FromAnsi(std::string(1, text[*r.dropped])));
    if (r.firstSkipped)
        said += Tr("; it skips %1 that Base64 does not read, the first at character %2 (\"%3\")")
                    .arg(Counted(QT_TRANSLATE_NOOP("inspector", "%Ln character(s)"), r.skipped))
                    .arg(*r.firstSkipped + 1)
                    .arg(FromAnsi(std::string(1, text[*r.firstSkipped])));
    return said + QLatin1Char('.');
}

TStripText CommandOutcome(const TCommandRun& run, const TFailureReason& reason,
                          std::optional<bool> keyShown) {
    const QString command = CommandCaption(run.command);
    const std::string& handler = run.command;
    if (run.firstFailure) {
        const TRunCall& failed = *run.firstFailure;
        QString text = Tr("%1 failed: %2 gave %3")
                           .arg(command, Words(failed.function), Words(ErrorName(failed.error)));
        // The error in words, as the table gives it ("Bad data.").
        std::string words = ErrorDescription(failed.error);
        if (words.empty())
            words = failed.raised;
        text += words.empty() ? QStringLiteral(".") : QStringLiteral(": ") + FromAnsi(words);
        if (!text.endsWith(QLatin1Char('.')))
            text += QLatin1Char('.');
        if (!reason.reason.isEmpty())
            text += QLatin1Char(' ') + reason.reason;
        return {text, reason.page != nullptr ? reason.page : "pageCalls", true};
    }
    const auto succeeded = [&](const char* function) {
        return Tr("%1 succeeded").arg(QLatin1String(function));
    };
    if (handler == "btnHashClick") {
        std::string algorithm;
        std::size_t bytes = 0;
        for (const TRunCall& call : run.calls) {
            if (call.function == "CryptCreateHash")
                algorithm = call.Argument("Algid");
            if (call.function == "CryptHashData")
                bytes += call.dataInLength;
        }
        const QString name = algorithm == "CALG_SHA"   ? QStringLiteral("SHA-1")
                             : algorithm == "CALG_MD5" ? QStringLiteral("MD5")
                                                       : Words(algorithm);
        return {Tr("Hash: the %1 digest of Memo1's %2, %3; Edit1 shows it.")
                    .arg(name, Counted(QT_TRANSLATE_NOOP("inspector", "%Ln byte(s)"), bytes),
                         succeeded("CryptHashData")),
                "pageBytes"};
    }
    if (handler == "btnKeyGenClick")
        return {Tr("KeyGen: a new key pair, %1; txtPubKey shows its public key blob.")
                    .arg(succeeded("CryptGenKey")),
                "pageKey"};
    if (handler == "btnEncryptClick")
        return {Tr("Encrypt: %1, %2; txtCipherText holds the cipher text as Base64.")
                    .arg(Counted(QT_TRANSLATE_NOOP("inspector", "%Ln block(s)"),
                                 run.Succeeded("CryptEncrypt")),
                         succeeded("CryptEncrypt")),
                "pagePadding"};
    if (handler == "btnDecryptClick")
        return {Tr("Decrypt: %1, %2; txtDecipherText shows the text.")
                    .arg(Counted(QT_TRANSLATE_NOOP("inspector", "%Ln block(s)"),
                                 run.SucceededWithData("CryptDecrypt")),
                         succeeded("CryptDecrypt")),
                "pagePadding"};
    if (handler == "Button2Click")
        return {Tr("Crypto API Registry: the seed read from the registry, %1; txtRegEntropy "
                   "shows it in hexadecimal.")
                    .arg(Counted(QT_TRANSLATE_NOOP("inspector", "%Ln call(s)"), run.callCount)),
                "pageSeed"};
    if (handler == "Button3Click") {
        if (keyShown.value_or(true))
            return {Tr("Safe Key: a key drawn from the pool; txtEntropyWellKey shows it as "
                       "Base64."),
                    "pageEntropy"};
        return {Tr("Safe Key: no key was ready in the pool (the message box says so); moving "
                   "the mouse and typing in txtEntropyWellKey make more."),
                "pageEntropy"};
    }
    if (handler == "Button4Click")
        return {Tr("Force Key: 32 bytes shown as a key; the pool was not asked."), "pageEntropy"};
    if (handler == "Button5Click")
        return {Tr("Button5 (Isaac): ISAAC's next 8 outputs, 32 bytes, as a new line of "
                   "listIsaac."),
                "pageSeed"};
    if (handler == "Button6Click")
        return {Tr("Button6 (CryptGenRandom): 32 bytes from the provider, %1; a new line of "
                   "txtCryptGenRandom.")
                    .arg(succeeded("CryptGenRandom")),
                "pageGenerators"};
    if (handler == "txtEntropyWellKeyKeyPress")
        return {Tr("Key press: its time taken as a sample for the pool."), "pageEntropy"};
    if (handler == "FormCreate")
        return {Tr("Start-up: the provider, the key pair, the pool and ISAAC made, %1.")
                    .arg(Counted(QT_TRANSLATE_NOOP("inspector", "%Ln call(s)"), run.callCount)),
                "pageCalls"};
    return {Tr("%1: %2.").arg(
                command, Counted(QT_TRANSLATE_NOOP("inspector", "%Ln call(s)"), run.callCount)),
            "pageCalls"};
}

void TStripState::Hover(std::string name) {
    fHovered = std::move(name);
    fHoverAt = ++fClock;
}

void TStripState::Focus(std::string name) {
    fFocused = std::move(name);
    fFocusAt = ++fClock;
}

void TStripState::Command(TStripText outcome) {
    fOutcome = std::move(outcome);
    fOutcomeAt = ++fClock;
}

TStripState::TShows TStripState::Shows() const {
    if (!fHovered.empty() && fHoverAt > fOutcomeAt)
        return TShows::Hovered;
    if (fOutcome && (fFocused.empty() || fOutcomeAt > fFocusAt))
        return TShows::Outcome;
    if (!fFocused.empty())
        return TShows::Focused;
    return TShows::Nothing;
}

} // namespace inspector

using namespace inspector;

TCompanionStrip::TCompanionStrip(TPageContext& context, QWidget* parent)
    : QFrame(parent), fContext(context), fMain(&context.Window().window) {
    setObjectName(QStringLiteral("companionStrip"));
    setAccessibleName(tr("What the main window's control or last command is"));
    setFrameShape(QFrame::StyledPanel);
    fText = Captioned(new QLabel(this), "companionText",
                      tr("What the main window's control or last command is"));
    // It wraps rather than widen the Inspector; a short text keeps it one line.
    fText->setWordWrap(true);
    fText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    fLink = Named(new QPushButton(this), "companionLink", tr("The page that shows it"));
    fLink->setFlat(true);
    fLink->setAutoDefault(false);
    fLink->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(fText, 1);
    layout->addWidget(fLink, 0, Qt::AlignTop);
    connect(fLink, &QPushButton::clicked, this, [this] {
        if (!fPage.isEmpty())
            emit PageRequested(fPage);
    });

    const TInspectedWindow& window = context.Window();
    for (QWidget* control : window.window.findChildren<QWidget*>())
        if (DescribeControl(control->objectName().toStdString()))
            control->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (fMain == nullptr)
            return;
        QWidget& main = *fMain;
        for (QWidget* w = now; w != nullptr && w != &main && main.isAncestorOf(w);
             w = w->parentWidget())
            if (DescribeControl(w->objectName().toStdString())) {
                fState.Focus(w->objectName().toStdString());
                Show();
                return;
            }
    });
    connect(&context, &TPageContext::ShownChanged, this, [this](bool shown) {
        if (shown)
            Show();
    });
    connect(&context.Calls(), &TCallLog::CommandEnded, this, &TCompanionStrip::Commanded);
    // A failure is told while the command's error box is still open.
    connect(&context.Calls(), &TCallLog::CommandFailing, this, &TCompanionStrip::Commanded);
    if (window.shown != nullptr)
        fKeysShown = window.shown->keys.size();
    Show();
}

bool TCompanionStrip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter) {
        fState.Hover(watched->objectName().toStdString());
        Show();
    } else if (event->type() == QEvent::Leave &&
               fState.Hovered() == watched->objectName().toStdString()) {
        fState.Hover(std::string());
        Show();
    }
    return QFrame::eventFilter(watched, event);
}

void TCompanionStrip::Commanded(const TCommandRun& run) {
    std::optional<bool> keyShown;
    if (run.command == "Button3Click" && fContext.Window().shown != nullptr) {
        const std::size_t keys = fContext.Window().shown->keys.size();
        keyShown = keys > fKeysShown;
        fKeysShown = keys;
    }
    const TFailureReason reason = run.firstFailure ? ReasonFor(run) : TFailureReason{};
    fState.Command(CommandOutcome(run, reason, keyShown));
    Show();
}

TFailureReason TCompanionStrip::ReasonFor(const TCommandRun& run) const {
    const TInspectedWindow& window = fContext.Window();
    const std::string& function = run.firstFailure->function;
    if (run.command == "btnEncryptClick" &&
        (function == "CryptImportKey" || function == "CryptEncrypt")) {
        const std::string text = GetText(window.publicKey);
        const TKeyDissection key = DissectPublicKey(text);
        QString reason = Base64ReadingText("txtPubKey", text);
        if (const TBlobFault* fault = key.FirstFault())
            reason += QLatin1Char(' ') + Words(fault->rule);
        return {reason, "pageKey"};
    }
    if (run.command == "btnDecryptClick" && function == "CryptDecrypt") {
        const std::string text = GetText(window.cipherText);
        const QString decoding = Base64ReadingText("txtCipherText", text);
        if (window.key == nullptr || window.key->Handle() == 0)
            return {decoding, "pagePadding"};
        // Where the text stops decoding, when that is the trouble (it drops or skips
        // characters, or gives no whole number of blocks); then the first block refused.
        const TBase64Count reading = CountBase64(text);
        QString reason;
        // The Inspector's own look at the held key, counted rather than listed.
        const platform::TCallCountScope counted;
        try {
            const std::vector<std::uint8_t> cipher = Base64ToBytes(text);
            const std::size_t k = lab::ReadPublicKey(window.key->Handle()).k;
            const std::size_t blocks = k == 0 ? 0 : (cipher.size() + k - 1) / k;
            if (reading.dropped || reading.firstSkipped || k == 0 || cipher.size() % k != 0 ||
                cipher.empty())
                reason = decoding;
            for (std::size_t i = 0; i < blocks; ++i) {
                const auto block =
                    std::span(cipher).subspan(i * k, std::min(k, cipher.size() - i * k));
                const auto views = lab::ViewCipherBlocks(window.key->Handle(), block);
                if (views.empty() || views.front().decryptError == ERROR_SUCCESS)
                    continue;
                const lab::TCipherBlockView& view = views.front();
                // As the Padding page words it: the first failed check, else the verdict.
                const QString why =
                    view.block && view.block->firstFailure
                        ? TPkcs1BlockText::Explanation(
                              *view.block, view.block->checks[*view.block->firstFailure])
                        : TPkcs1BlockText::Verdict(view);
                if (!reason.isEmpty())
                    reason += QLatin1Char(' ');
                reason += Tr("Block %1 of %2: %3").arg(i + 1).arg(blocks).arg(why);
                break;
            }
        } catch (const std::exception&) {
            reason = decoding;
        }
        return {reason, "pagePadding"};
    }
    return {QString(), "pageCalls"};
}

void TCompanionStrip::Show() {
    // A hidden Inspector's strip is worded when it shows.
    if (!fContext.Shown())
        return;
    std::optional<TStripText> shown;
    switch (fState.Shows()) {
    case TStripState::TShows::Hovered:
        shown = DescribeControl(fState.Hovered());
        break;
    case TStripState::TShows::Focused:
        shown = DescribeControl(fState.Focused());
        break;
    case TStripState::TShows::Outcome:
        shown = fState.Outcome();
        break;
    case TStripState::TShows::Nothing:
        break;
    }
    if (!shown) {
        ShowText(*fText, tr("Point at a control of the main window or run a command: this line "
                            "says what it is, or what the command did."));
        fPage.clear();
        fLink->hide();
        return;
    }
    // A failure in the red the Calls page shows failed calls in.
    if (shown->failed != fShowsFailure) {
        QPalette colours = palette();
        if (shown->failed)
            colours.setColor(QPalette::WindowText, FailureColor(palette()));
        fText->setPalette(colours);
        fShowsFailure = shown->failed;
    }
    ShowText(*fText, shown->text);
    fPage = shown->page != nullptr ? QString::fromLatin1(shown->page) : QString();
    fLink->setVisible(!fPage.isEmpty());
    if (!fPage.isEmpty()) {
        fLink->setText(tr("%1 page \u203A").arg(PageCaption(shown->page)));
        fLink->setAccessibleName(tr("Show the %1 page").arg(PageCaption(shown->page)));
    }
}
