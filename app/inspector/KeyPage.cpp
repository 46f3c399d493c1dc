#include "app/inspector/KeyPage.h"

#include "app/inspector/InspectorContext.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

QWidget* CreateKeyPage(TInspectorContext& context) {
    (void)context;
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("pageKey"));
    page->setAccessibleName(QStringLiteral("Key"));
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(QStringLiteral("Not built yet."), page);
    label->setObjectName(QStringLiteral("keyPlaceholder"));
    label->setAccessibleName(label->text());
    layout->addWidget(label);
    return page;
}
