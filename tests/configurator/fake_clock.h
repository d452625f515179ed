#pragma once
// A monotonic clock the test steps by hand, for the configurator's state records.

#include <cstdint>
#include <memory>

#include "configurator/configurator_clock.h"

namespace Mirn::TestUtil {

inline constexpr uint64_t kSecondNs = 1'000'000'000ull;

struct FakeClock {
    std::shared_ptr<uint64_t> now = std::make_shared<uint64_t>(1000 * kSecondNs);
    configurator::MonotonicClock clock() const {
        return [now = now] { return *now; };
    }
    void advance(uint64_t ns) const { *now += ns; }
};

}  // namespace Mirn::TestUtil
