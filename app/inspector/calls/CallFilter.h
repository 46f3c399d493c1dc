// The Calls page's filter over the call model: the rows the model marks as holding the filter
// text, searched in the text each call was given when it arrived.
#pragma once

#include <QSortFilterProxyModel>
#include <QString>

class TCallModel;

// Keeps the rows TCallModel::Matches marks: a call that holds the text, and its run's heading.
class TCallFilter : public QSortFilterProxyModel {
public:
    TCallFilter(TCallModel& model, QObject* parent);
    void SetText(const QString& text);

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    TCallModel& fModel;
};
