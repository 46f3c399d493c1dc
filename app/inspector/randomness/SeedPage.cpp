/*
 * Builds the page that reads the registry seed, shows how its bytes are packed into ISAAC's seed
 * words, and works out the next Isaac line before it is drawn. Two paths feed the widgets: Reload
 * reads the registry into fSeed and refills the dump, the word table and the verdict, while
 * RefreshUse looks only at the generator held by the context and updates the usage and next-line
 * labels. Reload ends in RefreshUse, and each context tick runs RefreshUse alone while the page is
 * visible, so ticking causes no registry reads. The dump and the table select each other's bytes
 * and words, guarded by whether fSeed holds a value.
 */
#include "app/inspector/randomness/SeedPage.h"

#include "app/inspector/parts/CountedWords.h"
#include "app/inspector/PageContext.h"
#include "app/inspector/parts/DeferredRefresh.h"
#include "app/inspector/parts/HexDump.h"
#include "app/inspector/parts/HexSelections.h"
#include "app/inspector/parts/PageParts.h"
#include "app/inspector/parts/ThenAndNow.h"
#include "cryptoapi/CryptoWrapper.h"
#include "platform/bytes.h"
#include "platform/gui/AnsiText.h"
#include "platform/observer.h"
#include "platform/registry.h"
#include "platform/rtl.h"
#include "prng/CryptoAPIRNG.h"
#include "prng/isaac.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <optional>
#include <span>

namespace {

using namespace inspector;

// The span points at the parameter itself, which lives until the call ends; the returned QString
// holds its own copy of the digits.
QString ByteHex(std::uint8_t b) {
    return QString::fromStdString(platform::HexUpper(std::span(&b, 1)));
}

// The class is declared in a .cpp with Q_OBJECT, so its meta-object code comes in through the
// SeedPage.moc include at the end, which has to stay below the class.
class TSeedPage : public QScrollArea {
    Q_OBJECT

public:
    explicit TSeedPage(TPageContext& context);

private:
    void Reload();
    void RefreshUse();
    void ShowWord(QTreeWidgetItem* item);
    QString CopyText();

    // Held by reference, so the context has to outlive the page.
    TPageContext& fContext;
    // Empty until the first successful read and again after a failed one; the byte picker and
    // ShowWord test it before they touch the dump.
    std::optional<std::array<std::uint8_t, RegistrySeedSize>> fSeed;
    // The seed is read when the page comes to the front and on demand, never at start-up or at
    // every tick: each read is a registry read of its own that the Calls page lists.
    TDeferredRefresh fRefresh{*this, [this] { Reload(); }};

    QLabel* fSource = nullptr;
    QLabel* fStatus = nullptr;
    QPlainTextEdit* fBytes = nullptr;
    QTreeWidget* fWords = nullptr;
    QLabel* fPacking = nullptr;
    QLabel* fVerdict = nullptr;
    QLabel* fUse = nullptr;
    QLabel* fNext = nullptr;
    QLabel* fPredictable = nullptr;
};

// Creates the widgets and wires them, but reads nothing: the seed-dependent labels, the dump and
// the table are filled by the first Reload.
TSeedPage::TSeedPage(TPageContext& context) : fContext(context) {
    Named(this, "pageSeed", tr("Seed"),
          tr("The CryptoAPI seed in the registry and how it seeds the ISAAC generator"));
    QWidget* body = ScrollingBody(this, "seedBody");
    auto* layout = new QVBoxLayout(body);
    fVerdict = MakeVerdict(body, "seedVerdict", tr("Whether the Isaac list can be foreseen"));
    layout->addWidget(fVerdict);
    layout->addWidget(MakeTitle(body, "seedTitle", tr("Registry seed"),
                                tr(": HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\\RNG, "
                                   "value Seed")));
    fSource = MakeLabel(body, "seedSource", tr("Where the seed comes from"));
    layout->addWidget(fSource);
    auto* row = new QHBoxLayout();
    fStatus = MakeLabel(body, "seedStatus", tr("What reading the seed gave"));
    row->addWidget(fStatus, 1);
    auto* reload =
        Named(new QPushButton(tr("Read again"), body), "seedReload", tr("Read the seed again"));
    // Keeps Enter from pressing this button when the page sits inside a dialog.
    reload->setAutoDefault(false);
    row->addWidget(reload);
    row->addWidget(MakeCopyButton(
        body, "seedCopy", tr("the seed in hex, where it comes from and the next Isaac line"),
        [this] { return CopyText(); }, TCopyRole::crMain));
    layout->addLayout(row);
    fBytes = MakeTextView(body, "seedBytes", tr("The 80 seed bytes in hex"), 5);
    FitHexDump(fBytes);
    layout->addWidget(fBytes);

    fUse = MakeLabel(body, "seedIsaacUse", tr("ISAAC outputs used"));
    layout->addWidget(fUse);
    fNext = MakeLabel(body, "seedNextIsaac", tr("The line the Isaac button shows next"));
    // A fixed-width font keeps successive Base64 lines the same width, so they are easy to compare
    // with what the Isaac button shows.
    fNext->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(fNext);
    fPredictable = MakeLabel(body, "seedPredictable", tr("Why the next line can be shown"));
    fPredictable->setText(tr(
        "The line above is computed here, before the click, from a copy of the generator's "
        "state, and the next click of the Isaac button shows the same line. ISAAC passes "
        "every statistical test (see the Generators page), yet all it ever gives follows "
        "from the 80 seed bytes in the registry: whoever can read them can compute every line."));
    auto* thenAndNow = MakeLabel(body, "seedThenAndNow", tr("The seed then and now"));
    thenAndNow->setText(TThenAndNow::Seed());
    layout->addWidget(thenAndNow);
    QVBoxLayout* details =
        AddDetails(body, layout, "seedDetails", tr("How the next line is known"));
    fPacking = MakeLabel(body, "seedPacking", tr("How the bytes become ISAAC's seed words"));
    // By this formula the bytes 01 02 03 04 give 0x100 | 0x80 | 0x30 | 0x10 = 0x1B0: the 0x10
    // vanishes inside 0x30, which is the overlap the text speaks of.
    fPacking->setText(
        tr("ISAAC is seeded with 20 words, four bytes each, packed two bits of shift a byte: word "
           "k = B[4k] << 8 | B[4k+1] << 6 | B[4k+2] << 4 | B[4k+3] << 2. The bytes overlap, so "
           "a word holds at most 16 bits and its lowest two are 0."));
    details->addWidget(fPredictable);
    details->addWidget(fPacking);
    fWords = MakeTable(body, "seedWords", tr("ISAAC's 20 seed words"),
                       tr("Select a word to highlight its four bytes"),
                       {tr("Word"), tr("Bytes"), tr("Packing"), tr("Value")});
    details->addWidget(fWords, 1);

    // The button calls Reload directly, without going through fRefresh.
    connect(reload, &QPushButton::clicked, this, [this] { Reload(); });
    // A click on a byte of the dump selects the word it is packed into.
    PicksBytes(
        *fBytes, [this] { return fSeed ? RegistrySeedSize : std::size_t{0}; },
        [this](std::size_t byte) {
            // Four bytes make a word, so byte 13 selects row 13 / 4 = 3, which covers bytes 12 to
            // 15. The selection change then runs ShowWord, which highlights all four.
            fWords->setCurrentItem(fWords->topLevelItem(static_cast<int>(byte / 4)));
        });
    connect(fWords, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { ShowWord(item); });
    // A hidden page skips the work; Reload and CopyText call RefreshUse themselves.
    connect(&fContext, &TPageContext::Tick, this, [this] {
        if (isVisible())
            RefreshUse();
    });
}

// Drops the old seed, tries a new read, then rebuilds everything that depends on it. A failed read
// ends early with an empty dump and table, but still refreshes the generator's labels, since they
// do not depend on fSeed.
void TSeedPage::Reload() {
#ifdef _WIN32
    fSource->setText(tr("The system's registry: "
                        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\\RNG, value Seed"));
#else
    // Asked again at each reload, so the label names the hive in force at the time of this read.
    const THiveChoice hive = ActiveHive();
    const QString path = QString::fromStdString(hive.path);
    fSource->setText(!hive.namedByUser
                         ? tr("The default hive: %1").arg(path.isEmpty() ? tr("(none)") : path)
                         : tr("The hive named by ORMALIN_REGISTRY_HIVE: %1 (only read)").arg(path));
#endif
    // Cleared before the read, so that a failure cannot leave the previous seed on show as if it
    // had just been read.
    fSeed.reset();
    QString failure;
    try {
        // The page's own registry reads, named so that the Calls page does not show them as the
        // program's.
        const platform::TCommandScope scope("Inspector: Seed page");
        // Read into a local array and stored only once the call has returned: an exception midway
        // leaves fSeed empty, not half filled.
        std::array<std::uint8_t, RegistrySeedSize> seed{};
        ReadRegistrySeed(seed.data());
        fSeed = seed;
    } catch (const Exception& e) {
        // Exception messages are Windows-1252, as the program's boxes show them.
        failure = FromAnsi(e.Message);
    }

    // Lasts to the end of the function. Clearing and refilling the table would otherwise send
    // selection changes to ShowWord while the rows are incomplete.
    const QSignalBlocker block(fWords);
    fWords->clear();
    if (!fSeed) {
        fVerdict->setText(tr("The registry seed cannot be read now (why is below); what ISAAC "
                             "was seeded with at start-up is fixed all the same."));
        fStatus->setText(tr("The seed cannot be read: %1 ISAAC was left unseeded, in its reset "
                            "state, if this was so at start-up.")
                             .arg(failure));
        fBytes->setPlainText(QString());
        RefreshUse();
        return;
    }
    fVerdict->setText(tr("The Isaac list can be foreseen: its next line, below, follows from "
                         "these 80 registry bytes, which anyone can read."));
    fStatus->setText(tr("80 bytes, read now; ISAAC was seeded from this value once, at start-up."));
    fBytes->setPlainText(HexDump(*fSeed, TTextColumn::Ascii));
    const auto words = PackRegistrySeed(*fSeed);
    for (std::size_t k = 0; k < words.size(); ++k) {
        const auto& b = *fSeed;
        // Row k shows bytes 4k to 4k+3, so row 5 shows bytes 20 to 23. Passing the item its tree
        // hands over ownership, and clear() deletes it at the next reload.
        new QTreeWidgetItem(fWords, {QString::number(k),
                                     QStringLiteral("%1 %2 %3 %4")
                                         .arg(ByteHex(b[4 * k]), ByteHex(b[4 * k + 1]),
                                              ByteHex(b[4 * k + 2]), ByteHex(b[4 * k + 3])),
                                     QStringLiteral("%1<<8 | %2<<6 | %3<<4 | %4<<2")
                                         .arg(ByteHex(b[4 * k]), ByteHex(b[4 * k + 1]),
                                              ByteHex(b[4 * k + 2]), ByteHex(b[4 * k + 3])),
                                     QStringLiteral("%1 (%2)")
                                         .arg(QString::fromStdString(platform::Hex32(words[k])))
                                         .arg(words[k])});
    }
    fWords->setCurrentItem(fWords->topLevelItem(0));
    // Called by hand because the blocker above also silences the change that selecting the first
    // row would signal.
    ShowWord(fWords->currentItem());
    RefreshUse();
}

void TSeedPage::RefreshUse() {
    if (fContext.Isaac() == nullptr) {
        fUse->setText(tr("There is no ISAAC generator: start-up could not make it."));
        fNext->setText(QString());
        return;
    }
    // The generator is a plain value: a copy draws what the window's own will draw next, and the
    // window's is left untouched.
    TIsaac copy = *fContext.Isaac();
    // Drawing advances only the copy. A line is 32 bytes, which is eight 32-bit outputs; hence the
    // eights below.
    const std::array<std::uint8_t, 32> line = IsaacLine(copy);
    ShowText(*fNext,
             tr("Next Isaac line: %1").arg(QString::fromLatin1(BytesToBase64(line.data(), 32))));
    // With 16 outputs used, the label reports 16 / 8 = 2 lines and says the next click takes
    // outputs 17 to 24.
    const std::uint64_t used = fContext.IsaacOutputsUsed();
    ShowText(*fUse, tr("The PRNG page has used %1: %2 of 8 on the Isaac page. Its next click "
                       "takes outputs %3 to %4.")
                        .arg(Counted(QT_TR_NOOP("%Ln ISAAC output(s)"), used),
                             Counted(QT_TR_NOOP("%Ln line(s)"), used / 8), Number(used + 1),
                             Number(used + 8)));
}

// Where the seed comes from, what reading it gave, its bytes and the line it leads to.
QString TSeedPage::CopyText() {
    // The next line as it stands now: the PRNG page may have drawn since the last tick.
    RefreshUse();
    QStringList parts;
    // With no generator, what the page says of it instead of a line.
    const QString next = fNext->text().isEmpty() ? fUse->text() : fNext->text();
    // Empty texts are left out, so a failed read, which empties the dump, leaves no blank line in
    // the copy.
    for (const QString& text : {fSource->text(), fStatus->text(), fBytes->toPlainText(), next})
        if (!text.isEmpty())
            parts << text;
    return parts.join(QLatin1Char('\n'));
}

// Reached both from the table's selection signal and directly from Reload.
void TSeedPage::ShowWord(QTreeWidgetItem* item) {
    // A cleared table has no current item; the zero lengths then remove the highlight instead of
    // pointing into a dump without bytes.
    if (item == nullptr || !fSeed) {
        ShowByteSelections(*fBytes, 0, 0, 0);
        return;
    }
    // The row number is the word number: the last row, 19, starts at byte 76 and ends at byte 79,
    // the last of the 80.
    ShowByteSelections(*fBytes, RegistrySeedSize,
                       4 * static_cast<std::size_t>(fWords->indexOfTopLevelItem(item)), 4);
}

} // namespace

QWidget* CreateSeedPage(TPageContext& context) {
    // Made without a parent, so the caller has to place it in a parent widget or delete it.
    return new TSeedPage(context);
}

#include "SeedPage.moc"
