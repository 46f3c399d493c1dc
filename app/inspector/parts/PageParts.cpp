/*
 * Builds the labels, text views, buttons, tables and folding sections that pages are put together
 * from, and fits them to the width at hand. The widget makers pass through Named or Captioned, so
 * a widget has its object name and accessible texts before the caller gets it. Two pieces go on
 * working after the call that set them up: an event filter that turns a row when its page's
 * viewport is resized, and an accessibility factory that answers for labels marked with a
 * property. Sizes are measured with a widget's current font, so the font has to be set before they
 * are taken.
 */
#include "app/inspector/parts/PageParts.h"

#include "app/inspector/parts/HexDump.h"
#include "platform/gui/TextBox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace inspector {

// An empty accessible text falls back to the page's own accessible name, so the page must be named
// before this call. The body is handed to the page here, and WidthForHexDumps and the side-by-side
// rows later find it again through page->widget().
QWidget* ScrollingBody(QScrollArea* page, const char* bodyName, const QString& accessible) {
    page->setWidgetResizable(true);
    page->setFrameShape(QFrame::NoFrame);
    auto* body = Named(new QWidget(page), bodyName,
                       accessible.isEmpty() ? page->accessibleName() : accessible);
    page->setWidget(body);
    return body;
}

// The accessible name is the plain text of both parts, while the label shows them as rich text, so
// a screen reader hears no markup. Both parts are escaped because of that format. The two-argument
// arg fills both places in one pass, so a "%2" inside bold stays as it is.
QLabel* MakeTitle(QWidget* parent, const char* name, const QString& bold, const QString& rest) {
    auto* label = Named(new QLabel(parent), name, bold + rest);
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<b>%1</b>%2").arg(bold.toHtmlEscaped(), rest.toHtmlEscaped()));
    label->setWordWrap(true);
    return label;
}

void FitHexDump(QPlainTextEdit* view) {
    FitColumns(view, HexDumpLineLength + 1);
}

// The digit 0 stands for each character, which is exact only in a fixed-width font. With 8 pixels
// a digit, a frame of 1 and a document margin of 4, 47 characters ask for 376 + 2 + 8 + 24 = 410
// pixels.
void FitColumns(QPlainTextEdit* view, int characters) {
    const int line = view->fontMetrics().horizontalAdvance(QString(characters, u'0'));
    view->setMinimumWidth(line + 2 * view->frameWidth() +
                          static_cast<int>(2 * view->document()->documentMargin()) + 24);
}

namespace {

// The body's own margins and the vertical scroll bar beside it: what a page adds to its widest row.
int PageChrome(const QScrollArea& page) {
    // The scroll bar is counted whether or not it shows, so a page given this width does not run
    // short when the bar appears.
    int chrome = 2 * page.frameWidth() + page.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (const QWidget* body = page.widget(); body != nullptr && body->layout() != nullptr) {
        const QMargins margins = body->layout()->contentsMargins();
        chrome += margins.left() + margins.right();
    }
    return chrome;
}

// A group box's frame and title take a few pixels that no margin tells.
constexpr int kFrameSlack = 8;

// Turns a row between side by side and stacked at each resize of the page's viewport. It is a
// child of the page, which deletes it, so nobody has to keep a pointer to it.
class TSideBySide : public QObject {
public:
    TSideBySide(QScrollArea& page, QBoxLayout& row)
        : QObject(&page), fPage(page), fViewport(page.viewport()), fRow(row) {
        fViewport->installEventFilter(this);
    }

protected:
    // The viewport already has its new width when the resize event arrives, so Arrange can read
    // it. The base class's answer is returned in either case, so that the event still goes on to
    // the viewport.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The viewport as it was kept: while the page is being destroyed its events still come,
        // and the page may no longer be asked for it.
        if (watched == fViewport && event->type() == QEvent::Resize)
            Arrange();
        return QObject::eventFilter(watched, event);
    }

private:
    // Adds up what the row needs side by side and compares it with the viewport. Two items of 300
    // with a spacing of 6, directly in a body with margins of 9, need 600 + 6 + 18 = 624: a
    // viewport of 640 puts them side by side, one of 620 stacks them. The sum is made afresh each
    // time, since minimum sizes change with fonts and contents.
    void Arrange() {
        int needed = 0, items = 0;
        for (int i = 0; i < fRow.count(); ++i) {
            // Hidden widgets and stretches count as empty: they take no width and no gap.
            QLayoutItem* item = fRow.itemAt(i);
            if (item->isEmpty())
                continue;
            // As the layout takes it: a fixed-width widget needs its whole size hint.
            needed += item->minimumSize().width();
            ++items;
        }
        // spacing() is -1 when the style has no single spacing, and a row without items would
        // count -1 gaps; both are held at 0.
        needed += std::max(0, items - 1) * std::max(0, fRow.spacing());
        needed += fRow.contentsMargins().left() + fRow.contentsMargins().right();
        // What lies between the row and the viewport's edges: the margins of the layouts of
        // the widgets it is in, and a group box's frame.
        const QWidget* body = fPage.widget();
        const QWidget* owner = fRow.parentWidget();
        // Climbs from the widget that holds the row to the page's body. The row's own margins are
        // in the sum already, so the holder's layout is added only when the row is nested in it
        // rather than being that layout. Each widget below the body adds the frame slack as well.
        for (const QWidget* w = owner; w != nullptr; w = w->parentWidget()) {
            if (w != owner && w->layout() != nullptr)
                needed +=
                    w->layout()->contentsMargins().left() + w->layout()->contentsMargins().right();
            else if (w == owner && w->layout() != &fRow && w->layout() != nullptr)
                needed +=
                    w->layout()->contentsMargins().left() + w->layout()->contentsMargins().right();
            if (w != body)
                needed += kFrameSlack;
            if (w == body)
                break;
        }
        const bool room = fViewport->width() >= needed;
        const auto direction = room ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (fRow.direction() != direction)
            fRow.setDirection(direction);
    }

    QScrollArea& fPage;
    QWidget* fViewport;
    QBoxLayout& fRow;
};

} // namespace

// Views that wrap are passed over, since they fit a narrower page. The others count by their
// minimum width, so FitHexDump or FitColumns must have run on them first: minimums of 300 and 410
// give 410 plus the page's chrome.
int WidthForHexDumps(const QScrollArea& page) {
    if (page.widget() == nullptr)
        return 0;
    int widest = 0;
    for (const QPlainTextEdit* view : page.widget()->findChildren<QPlainTextEdit*>())
        if (view->lineWrapMode() == QPlainTextEdit::NoWrap)
            widest = std::max(widest, view->minimumWidth());
    return widest > 0 ? widest + PageChrome(page) : 0;
}

// The new object makes the page its parent. Nothing is arranged at once: the row keeps its
// direction until the viewport is next resized.
void SideBySideWhenRoom(QScrollArea& page, QBoxLayout& row) {
    new TSideBySide(page, row);
}

QPlainTextEdit* MakeTextView(QWidget* parent, const char* name, const QString& accessible,
                             int visibleLines) {
    auto* view = Named(new TTextBox(parent), name, accessible);
    view->setReadOnly(true);
    // setReadOnly picks interaction flags of its own, so these have to come after it.
    view->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setTabChangesFocus(true);
    // Taken after the font is set, or the height would be that of another font. Three lines of 16
    // pixels and a frame of 1 ask for 48 + 2 + 8 = 58.
    const int lineHeight = view->fontMetrics().lineSpacing();
    view->setMinimumHeight(lineHeight * visibleLines + 2 * view->frameWidth() + 8);
    return view;
}

namespace {

// The dynamic property that Captioned sets and the accessibility factory looks for.
constexpr const char* kValueLabel = "inspectorValueLabel";

// What a screen reader gets of a label that shows a value: the value as its name (and value), the
// caption as its description; the caption as the name only while there is no value yet, so that
// an empty label is never nameless.
class TValueLabelAccessible : public QAccessibleWidget {
public:
    explicit TValueLabelAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    // Other kinds, the description among them, go to the base class, which reads the caption from
    // the widget.
    QString text(QAccessible::Text kind) const override {
        const auto* label = static_cast<const QLabel*>(widget());
        switch (kind) {
        case QAccessible::Name:
            return label->text().isEmpty() ? label->accessibleDescription() : label->text();
        case QAccessible::Value:
            return label->text();
        default:
            return QAccessibleWidget::text(kind);
        }
    }
};

// A null answer lets Qt go on to its other factories, so unmarked labels keep the usual interface.
// Qt tries an object's own class name first and then those of its base classes, so a subclass of
// QLabel is answered when the search gets to "QLabel". Qt owns the interface returned.
QAccessibleInterface* ValueLabelAccessible(const QString& className, QObject* object) {
    auto* label = qobject_cast<QLabel*>(object);
    if (className != QLatin1String("QLabel") || label == nullptr ||
        !label->property(kValueLabel).toBool())
        return nullptr;
    return new TValueLabelAccessible(label);
}

} // namespace

QLabel* Captioned(QLabel* label, const char* name, const QString& caption) {
    // The initializer runs on the first call only, so the factory is installed once however many
    // labels are made.
    static const bool installed = [] {
        QAccessible::installFactory(ValueLabelAccessible);
        return true;
    }();
    (void)installed;
    // Before anything that can make the label's accessible interface, which is made only once.
    label->setProperty(kValueLabel, true);
    label->setObjectName(QString::fromLatin1(name));
    label->setAccessibleDescription(caption);
    return label;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = Captioned(new QLabel(parent), name, caption);
    label->setWordWrap(true);
    // A value with angle brackets or ampersands in it shows as it is, not as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    // setTextInteractionFlags changes the focus policy by itself, so this must follow it for Tab
    // to reach the label.
    label->setFocusPolicy(Qt::TabFocus);
    return label;
}

QLabel* MakeVerdict(QWidget* parent, const char* name, const QString& caption) {
    QLabel* label = MakeLabel(parent, name, caption);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    label->setFont(font);
    return label;
}

// The button is made and added before the content, which gives the Tab order MakeExpander asks
// for. The content takes name itself and the button name + "Show": "entropyDetails" gives
// "entropyDetailsShow". The returned layout belongs to the content widget.
QVBoxLayout* AddDetails(QWidget* parent, QVBoxLayout* layout, const char* name,
                        const QString& caption) {
    const QByteArray buttonName = QByteArray(name) + "Show";
    QToolButton* button = MakeExpander(parent, buttonName.constData(), caption);
    layout->addWidget(button);
    auto* content = Named(new QWidget(parent), name, caption);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(16, 0, 0, 0);
    ExpandsTo(button, content);
    layout->addWidget(content);
    return inner;
}

void ShowText(QLabel& label, const QString& text) {
    if (label.text() != text)
        label.setText(text);
}

QToolButton* MakeExpander(QWidget* parent, const char* name, const QString& caption) {
    auto* button = Named(new QToolButton(parent), name, caption);
    button->setText(caption);
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setArrowType(Qt::RightArrow);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// Call it while the button is unchecked: the content is hidden without a look at the button's
// state. The content is also the connection's context, so the connection ends when the content is
// deleted.
void ExpandsTo(QToolButton* button, QWidget* content) {
    content->setVisible(false);
    QObject::connect(button, &QToolButton::toggled, content, [button, content](bool open) {
        button->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        content->setVisible(open);
    });
}

// text is called at each click, not when the button is made, so the clipboard gets the state of
// that moment. Whatever text refers to must therefore live as long as the button does.
QPushButton* MakeCopyButton(QWidget* parent, const char* name, const QString& what,
                            std::function<QString()> text, TCopyRole role) {
    auto* button =
        Named(new QPushButton(
                  role == TCopyRole::crMain ? QObject::tr("&Copy") : QObject::tr("Copy"), parent),
              name, QObject::tr("Copy %1").arg(what));
    button->setToolTip(button->accessibleName());
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button,
                     [text = std::move(text)] { QApplication::clipboard()->setText(text()); });
    return button;
}

QTreeWidget* MakeTable(QWidget* parent, const char* name, const QString& accessible,
                       const QString& description, const QStringList& headers) {
    auto* table = Named(new QTreeWidget(parent), name, accessible, description);
    table->setColumnCount(static_cast<int>(headers.size()));
    table->setHeaderLabels(headers);
    table->setRootIsDecorated(false);
    table->setAllColumnsShowFocus(true);
    // In this mode the header sets the widths itself, so the user cannot drag a column.
    table->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return table;
}

// Takes the header and the top-level rows; child items are left out. An empty cell still gets its
// tab, so the columns stay in line, and no line break follows the last row.
QString TableText(const QTreeWidget& table) {
    const auto line = [&table](const QTreeWidgetItem& item) {
        QStringList cells;
        for (int column = 0; column < table.columnCount(); ++column)
            cells << item.text(column);
        return cells.join(QLatin1Char('\t'));
    };
    QStringList lines{line(*table.headerItem())};
    for (int row = 0; row < table.topLevelItemCount(); ++row)
        lines << line(*table.topLevelItem(row));
    return lines.join(QLatin1Char('\n'));
}

// The buttons belong to parent from the start, but the row is made without an owner: the caller
// has to add it to a layout. A prefix of "x" and a what of "the search" give a button named "xRun"
// that a screen reader calls "Run the search".
TRunButtons MakeRunButtons(QWidget* parent, const char* prefix, const QString& what) {
    TRunButtons buttons;
    buttons.row = new QHBoxLayout();
    const auto make = [&](const QString& text, const char* name, const QString& accessible) {
        const QByteArray objectName = QByteArray(prefix) + name;
        auto* button =
            Named(new QPushButton(text, parent), objectName.constData(), accessible.arg(what));
        button->setAutoDefault(false);
        buttons.row->addWidget(button);
        return button;
    };
    // The mnemonics are R, P, U and T, no two alike, so each key presses its button at once.
    buttons.run = make(QObject::tr("&Run"), "Run", QObject::tr("Run %1"));
    buttons.pause = make(QObject::tr("&Pause"), "Pause", QObject::tr("Pause %1"));
    buttons.resume = make(QObject::tr("Res&ume"), "Resume", QObject::tr("Resume %1"));
    buttons.stop = make(QObject::tr("S&top"), "Stop", QObject::tr("Stop %1"));
    buttons.row->addStretch(1);
    return buttons;
}

} // namespace inspector
