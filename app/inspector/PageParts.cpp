#include "app/inspector/PageParts.h"

#include "app/inspector/HexDump.h"
#include "platform/gui/TextBox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace inspector {

QWidget* ScrollingBody(QScrollArea* page, const char* bodyName, const QString& accessible) {
    page->setWidgetResizable(true);
    page->setFrameShape(QFrame::NoFrame);
    auto* body = Named(new QWidget(page), bodyName,
                       accessible.isEmpty() ? page->accessibleName() : accessible);
    page->setWidget(body);
    return body;
}

QLabel* MakeTitle(QWidget* parent, const char* name, const QString& bold, const QString& rest) {
    auto* label = Named(new QLabel(parent), name, bold + rest);
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<b>%1</b>%2").arg(bold.toHtmlEscaped(), rest.toHtmlEscaped()));
    label->setWordWrap(true);
    return label;
}

void FitHexDump(QPlainTextEdit* view) {
    const int line = view->fontMetrics().horizontalAdvance(QString(HexDumpLineLength + 1, u'0'));
    view->setMinimumWidth(line + 2 * view->frameWidth() +
                          static_cast<int>(2 * view->document()->documentMargin()) + 24);
}

QPlainTextEdit* MakeTextView(QWidget* parent, const char* name, const QString& accessible,
                             int visibleLines) {
    auto* view = Named(new TTextBox(parent), name, accessible);
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setTabChangesFocus(true);
    const int lineHeight = view->fontMetrics().lineSpacing();
    view->setMinimumHeight(lineHeight * visibleLines + 2 * view->frameWidth() + 8);
    return view;
}

namespace {

constexpr const char* kValueLabel = "inspectorValueLabel";

// What a screen reader gets of a label that shows a value: the value as its name (and value), the
// caption as its description; the caption as the name only while there is no value yet, so that
// an empty label is never nameless.
class TValueLabelAccessible : public QAccessibleWidget {
public:
    explicit TValueLabelAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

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

QAccessibleInterface* ValueLabelAccessible(const QString& className, QObject* object) {
    auto* label = qobject_cast<QLabel*>(object);
    if (className != QLatin1String("QLabel") || label == nullptr ||
        !label->property(kValueLabel).toBool())
        return nullptr;
    return new TValueLabelAccessible(label);
}

} // namespace

QLabel* Captioned(QLabel* label, const char* name, const QString& caption) {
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
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    label->setFocusPolicy(Qt::TabFocus);
    return label;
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

void ExpandsTo(QToolButton* button, QWidget* content) {
    content->setVisible(false);
    QObject::connect(button, &QToolButton::toggled, content, [button, content](bool open) {
        button->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        content->setVisible(open);
    });
}

QPushButton* MakeCopyButton(QWidget* parent, const char* name, const QString& what,
                            std::function<QString()> text, TCopyRole role) {
    auto* button =
        Named(new QPushButton(
                  role == TCopyRole::crMain ? QObject::tr("&Copy") : QObject::tr("Copy"), parent),
              name, QObject::tr("Copy %1").arg(what));
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button,
                     [text = std::move(text)] { QApplication::clipboard()->setText(text()); });
    return button;
}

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
    buttons.run = make(QObject::tr("&Run"), "Run", QObject::tr("Run %1"));
    buttons.pause = make(QObject::tr("&Pause"), "Pause", QObject::tr("Pause %1"));
    buttons.resume = make(QObject::tr("Res&ume"), "Resume", QObject::tr("Resume %1"));
    buttons.stop = make(QObject::tr("S&top"), "Stop", QObject::tr("Stop %1"));
    buttons.row->addStretch(1);
    return buttons;
}

namespace {

double Luminance(const QColor& color) {
    const auto linear = [](float channel) {
        return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

// Of the candidates, the first with at least least:1 on background, else the one with the most.
QColor TextOn(const QColor& background, double least, std::initializer_list<QColor> candidates) {
    QColor best = *candidates.begin();
    for (const QColor& candidate : candidates) {
        if (ContrastRatio(candidate, background) >= least)
            return candidate;
        if (ContrastRatio(candidate, background) > ContrastRatio(best, background))
            best = candidate;
    }
    return best;
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& wanted, const QColor& background, double ratio) {
    const QColor target =
        ContrastRatio(Qt::black, background) >= ContrastRatio(Qt::white, background)
            ? QColor(Qt::black)
            : QColor(Qt::white);
    const QColor from = wanted.toRgb();
    for (int step = 0; step <= 20; ++step) {
        const double t = step / 20.0;
        const auto mix = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
        QColor shade;
        shade.setRgbF(mix(from.redF(), target.redF()), mix(from.greenF(), target.greenF()),
                      mix(from.blueF(), target.blueF()));
        if (ContrastRatio(shade, background) >= ratio)
            return shade;
    }
    return target;
}

TCellColors HighlightColors(const QPalette& palette) {
    const QColor base = palette.color(QPalette::Base);
    const QColor back = ReadableOn(palette.color(QPalette::Highlight), base, 3.0);
    // The palette's own pair wherever it holds 3:1, so that a highlighted byte reads as every
    // selection on the desktop does (Fusion's white on blue is 3.7:1).
    return {back, TextOn(back, 3.0,
                         {palette.color(QPalette::HighlightedText), palette.color(QPalette::Text),
                          base, Qt::black, Qt::white})};
}

TCellColors MarkColors(const QPalette& palette) {
    const QColor base = palette.color(QPalette::Base);
    const QColor back = ReadableOn(QColor(0xFF, 0xC1, 0x07), base, 3.0);
    return {back, TextOn(back, 4.5, {palette.color(QPalette::Text), base, Qt::black, Qt::white})};
}

QColor FailureColor(const QPalette& palette) {
    return ReadableOn(QColor(0xB0, 0x00, 0x20), palette.color(QPalette::Base), 4.5);
}

void ShowByteSelections(QPlainTextEdit& view, std::size_t dumped, std::size_t first,
                        std::size_t count, const std::vector<std::size_t>& marked) {
    QList<QTextEdit::ExtraSelection> selections;
    const QPalette palette = view.palette();
    const TCellColors mark = MarkColors(palette);
    const TCellColors highlight = HighlightColors(palette);
    const auto add = [&](int from, int to, const TCellColors& colors) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(view.document());
        selection.cursor.setPosition(from);
        selection.cursor.setPosition(to, QTextCursor::KeepAnchor);
        selection.format.setBackground(colors.background);
        selection.format.setForeground(colors.text);
        selections.append(selection);
    };
    for (const std::size_t offset : marked) {
        if (offset >= dumped)
            continue;
        const TDumpCells cells = HexDumpCells(offset);
        add(cells.hex, cells.hex + 2, mark);
        add(cells.text, cells.text + 1, mark);
    }
    const std::size_t end = std::min(first + count, dumped);
    // One range a line in each column, so a long field costs a few selections, not one a byte.
    for (std::size_t at = first; at < end;) {
        const std::size_t lineEnd = std::min(end, (at / 16 + 1) * 16);
        const TDumpCells from = HexDumpCells(at);
        const TDumpCells to = HexDumpCells(lineEnd - 1);
        add(from.hex, to.hex + 2, highlight);
        add(from.text, to.text + 1, highlight);
        at = lineEnd;
    }
    view.setExtraSelections(selections);
    // The highlighted bytes, else the first marked one, are scrolled into view.
    std::size_t shown = SIZE_MAX;
    if (first < end)
        shown = first;
    else if (!marked.empty() && marked.front() < dumped)
        shown = marked.front();
    if (shown != SIZE_MAX) {
        // A dump is laid out without wrapping, so the scroll bar counts its lines.
        QScrollBar& bar = *view.verticalScrollBar();
        const int line = static_cast<int>(shown / kDumpBytesPerLine);
        const int visible =
            std::max(1, view.viewport()->height() / view.fontMetrics().lineSpacing());
        if (line < bar.value() || line >= bar.value() + visible)
            bar.setValue(line);
    }
}

namespace {

// Reports the byte under a click in a dump view's viewport.
class TBytePicker : public QObject {
public:
    TBytePicker(QPlainTextEdit& view, std::function<std::size_t()> dumped,
                std::function<void(std::size_t)> picked)
        : QObject(&view), fView(view), fViewport(view.viewport()), fDumped(std::move(dumped)),
          fPicked(std::move(picked)) {
        fViewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The viewport is compared with the one kept, never asked of the view: its events go on
        // while the view is destroyed, when the view is no longer a scroll area.
        if (watched == fViewport && event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // A drag selects text to copy; only a plain click picks a byte.
            if (mouse->button() == Qt::LeftButton && !fView.textCursor().hasSelection()) {
                const QPoint point = mouse->position().toPoint();
                const QTextCursor nearest = fView.cursorForPosition(point);
                // A cursor stands between characters: the click is on the one before it when left
                // of it, else on the one after it.
                const int at = point.x() < fView.cursorRect(nearest).left() ? nearest.position() - 1
                                                                            : nearest.position();
                if (const auto byte = HexDumpByteAt(at, fDumped()))
                    fPicked(*byte);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit& fView;
    QWidget* fViewport;
    std::function<std::size_t()> fDumped;
    std::function<void(std::size_t)> fPicked;
};

} // namespace

void PicksBytes(QPlainTextEdit& view, std::function<std::size_t()> dumped,
                std::function<void(std::size_t)> picked) {
    new TBytePicker(view, std::move(dumped), std::move(picked));
}

TDeferredRefresh::TDeferredRefresh(QWidget& page, std::function<void()> work) : fPage(page) {
    fPending.setSingleShot(true);
    fPending.setInterval(0);
    connect(&fPending, &QTimer::timeout, this, std::move(work));
    page.installEventFilter(this);
}

void TDeferredRefresh::Schedule() {
    // Visible only while the Inspector is shown and the page's tab is in front.
    if (fPage.isVisible() && !fPending.isActive())
        fPending.start();
}

bool TDeferredRefresh::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &fPage && event->type() == QEvent::Show)
        fPending.start();
    return QObject::eventFilter(watched, event);
}

} // namespace inspector
