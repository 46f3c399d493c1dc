// The test sources of platform/sampling.h as the counter and cursor reads of both systems find
// them: null while no test has installed one.
#pragma once

#include "platform/sampling.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform_detail {

struct TCounterSource {
    std::function<std::int64_t()> Read;
    std::int64_t Frequency;
};

std::shared_ptr<const TCounterSource> CounterSource();
std::shared_ptr<const std::function<DWORD(POINT&)>> CursorSource();

} // namespace platform_detail
