#include "platform/gui/PageControl.h"

#include <QCoreApplication>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTabWidget>

namespace {

constexpr int kSide = 4;
constexpr int kTop = 24;
constexpr int kBottom = 4;

// The application's style, but for the rectangle of a page control's pages.
class TPageAreaStyle : public QProxyStyle {
public:
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override {
        if (element == SE_TabWidgetTabContents && option != nullptr) {
            const QRect all = option->rect;
            return {all.x() + kSide, all.y() + kTop, all.width() - 2 * kSide,
                    all.height() - kTop - kBottom};
        }
        return QProxyStyle::subElementRect(element, option, widget);
    }
};

TPageAreaStyle& Style() {
    // Lives as long as the application object, after every window that uses it.
    static auto* style = [] {
        auto* made = new TPageAreaStyle();
        made->setParent(QCoreApplication::instance());
        return made;
    }();
    return *style;
}

} // namespace

void UseDesignPageArea(QTabWidget& pages) {
    pages.setStyle(&Style());
}
