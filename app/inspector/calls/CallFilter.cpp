/*
 * Hands the text to the call model, which marks its rows, then runs the filter again, which just
 * reads those marks.
 */
#include "app/inspector/calls/CallFilter.h"

#include "app/inspector/calls/CallModel.h"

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
