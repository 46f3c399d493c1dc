#include "app/inspector/EntropyPage.h"

#include "app/inspector/InspectorContext.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

QWidget* CreateEntropyPage(TInspectorContext& context) {
    (void)context;
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("pageEntropy"));
    page->setAccessibleName(QStringLiteral("Entropy"));
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(QStringLiteral("Not built yet."), page);
    label->setObjectName(QStringLiteral("entropyPlaceholder"));
    label->setAccessibleName(label->text());
    layout->addWidget(label);
    return page;
}
