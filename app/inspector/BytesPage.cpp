#include "app/inspector/BytesPage.h"

#include "app/inspector/InspectorContext.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

QWidget* CreateBytesPage(TInspectorContext& context) {
    (void)context;
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("pageBytes"));
    page->setAccessibleName(QStringLiteral("Bytes"));
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(QStringLiteral("Not built yet."), page);
    label->setObjectName(QStringLiteral("bytesPlaceholder"));
    label->setAccessibleName(label->text());
    layout->addWidget(label);
    return page;
}
