#include "app/inspector/SeedPage.h"

#include "app/inspector/InspectorContext.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

QWidget* CreateSeedPage(TInspectorContext& context) {
    (void)context;
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("pageSeed"));
    page->setAccessibleName(QStringLiteral("Seed"));
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(QStringLiteral("Not built yet."), page);
    label->setObjectName(QStringLiteral("seedPlaceholder"));
    label->setAccessibleName(label->text());
    layout->addWidget(label);
    return page;
}
