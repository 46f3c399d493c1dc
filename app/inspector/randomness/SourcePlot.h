// The Entropy page's plot: the words each entropy source delivered in each of the last 60
// seconds, drawn as two lines in palette colours, with the totals as its accessible description.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <deque>

namespace inspector {

class TSourcePlot : public QWidget {
    Q_OBJECT

public:
    enum class TSource { Mouse, Keyboard };
    // The seconds the plot shows.
    static constexpr int kHistorySeconds = 60;

    explicit TSourcePlot(QWidget* parent);

    // One second's words of each source, newest last.
    void Add(std::uint64_t mouse, std::uint64_t keyboard);
    // Words a second of one source over the last seconds (at most the seconds kept).
    double Rate(TSource source, int seconds) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The words of each source in one second, indexed by TSource.
    using TSecond = std::array<std::uint64_t, 2>;
    std::deque<TSecond> fSeconds;
};

} // namespace inspector
