#include "app/inspector/parts/PageParts.h"

#include "app/inspector/parts/HexDump.h"
#include "platform/gui/TextBox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>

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

QTreeWidget* MakeTable(QWidget* parent, const char* name, const QString& accessible,
                       const QString& description, const QStringList& headers) {
    auto* table = Named(new QTreeWidget(parent), name, accessible, description);
    table->setColumnCount(static_cast<int>(headers.size()));
    table->setHeaderLabels(headers);
    table->setRootIsDecorated(false);
    table->setAllColumnsShowFocus(true);
    table->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return table;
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

} // namespace inspector
