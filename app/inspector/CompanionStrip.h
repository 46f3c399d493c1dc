// The companion strip: one line at the top of the Inspector, always in sight, that says in plain
// words what the main window's hovered or focused control is, and after each command what it did,
// with a link to the page that shows it; for a command that failed, the failing call, its error in
// words and the reason the page that explains it gives (a decryption's failed padding check, where
// a Base64 text stops decoding). The texts are made by the functions here, without a window; the
// strip widget follows the main window and the call log and shows them.
#pragma once

#include "app/inspector/parts/ControlNames.h"

#include "app/InspectedWindow.h"
#include "app/inspector/calls/CommandRun.h"

#include <QFrame>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QPushButton;
class TPageContext;

namespace inspector {

// One text of the strip and the page it links to (an objectName, "pagePadding"; none: null).
struct TStripText {
    QString text;
    const char* page = nullptr;
    bool failed = false;
};

// What a control of the main window is, in plain words, by its objectName ("txtPubKey: the public
// key blob of the held pair, as Base64"), with the page that shows it; nullopt for a name that is
// no control of the main window.
std::optional<TStripText> DescribeControl(std::string_view objectName);

// An Inspector page's caption by its objectName ("Padding" for pagePadding).
QString PageCaption(std::string_view page);

// The command's name as the window shows it ("Encrypt" for btnEncryptClick).
QString CommandCaption(std::string_view handler);

// What Base64 makes of a box's text, counted by character index as the strip tells it (the pages'
// line-and-column reading is parts/Base64Reading): the characters read and those skipped, the
// bytes given, and a last character dropped because alone it makes no byte.
struct TBase64Count {
    std::size_t characters = 0; // in the text
    std::size_t skipped = 0;    // outside the alphabet and "=", skipped wherever they stand
    std::optional<std::size_t> firstSkipped; // index of the first of those
    std::size_t bytes = 0;
    std::optional<std::size_t> dropped; // index of a lone last character that makes no byte
};
TBase64Count CountBase64(std::string_view text);
// "txtCipherText decodes to 9 bytes; reading stops before its 13th character, "t", which alone
// makes no byte." Where the text stops and what it skips, told only when it does either.
QString Base64ReadingText(std::string_view box, std::string_view text);

// What the window's state says of a failed command, gathered when it fails: the reason the page
// gives and the page.
struct TFailureReason {
    QString reason;
    const char* page = nullptr;
};

// The strip's text after a command ran: what it did, or, when one of its calls failed, that call,
// its error in words and the reason given.
TStripText CommandOutcome(const TCommandRun& run, const TFailureReason& reason,
                          std::optional<bool> keyShown = std::nullopt);

// Which text the strip shows as the pointer, the focus and the commands move: the hovered
// control while the pointer came to it after the last command, else the newer of the focused
// control and the last command's outcome.
class TStripState {
public:
    enum class TShows : std::uint8_t { Nothing, Hovered, Focused, Outcome };

    void Hover(std::string name); // "" when the pointer is on no control
    void Focus(std::string name);
    void Command(TStripText outcome);

    TShows Shows() const;
    const std::string& Hovered() const { return fHovered; }
    const std::string& Focused() const { return fFocused; }
    const std::optional<TStripText>& Outcome() const { return fOutcome; }

private:
    std::string fHovered, fFocused;
    std::optional<TStripText> fOutcome;
    std::uint64_t fClock = 0, fHoverAt = 0, fFocusAt = 0, fOutcomeAt = 0;
};

} // namespace inspector

// The strip itself: follows the main window's controls and the log's commands; a click on its
// link brings that page to the front (pageRequested).
class TCompanionStrip : public QFrame {
    Q_OBJECT

public:
    TCompanionStrip(TPageContext& context, QWidget* parent);

signals:
    void PageRequested(const QString& objectName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Commanded(const TCommandRun& run);
    inspector::TFailureReason ReasonFor(const TCommandRun& run) const;
    void Show();

    TPageContext& fContext;
    // The main window, which may be gone before the Inspector: focus still moves as it closes.
    QPointer<QWidget> fMain;
    inspector::TStripState fState;
    QLabel* fText = nullptr;
    QPushButton* fLink = nullptr;
    QString fPage; // the objectName of the page the link shows
    bool fShowsFailure = false;
    std::size_t fKeysShown = 0;
};
