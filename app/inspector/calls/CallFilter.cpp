#include "app/inspector/CallFilter.h"

#include "app/inspector/CallModel.h"

TCallFilter::TCallFilter(TCallModel& model, QObject* parent)
    : QSortFilterProxyModel(parent), fModel(model) {
    setSourceModel(&model);
}

void TCallFilter::SetText(const QString& text) {
    fModel.SetPattern(text);
    invalidateFilter();
}

bool TCallFilter::filterAcceptsRow(int row, const QModelIndex&) const {
    return fModel.Matches(row);
}
