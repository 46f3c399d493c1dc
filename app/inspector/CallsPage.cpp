#include "app/inspector/CallsPage.h"

#include "app/inspector/InspectorContext.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

QWidget* CreateCallsPage(TInspectorContext& context) {
    (void)context;
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("pageCalls"));
    page->setAccessibleName(QStringLiteral("Calls"));
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(QStringLiteral("Not built yet."), page);
    label->setObjectName(QStringLiteral("callsPlaceholder"));
    label->setAccessibleName(label->text());
    layout->addWidget(label);
    return page;
}
