#include "utils/receive_stats_utils.h"

#include <algorithm>

#include "utils/checked_cast.h"

namespace Mirn::receive_stats_utils {

InterfaceReceiveStatistics& findOrAddInterface(const InterfaceKey& key, ReceiveStatistics& statistics) {
    for (InterfaceReceiveStatistics& existing : statistics.interfaces) {
        if (existing.key == key) return existing;
    }
    // The interfaces are counted in i32 by every reader.
    (void)MIRN_CAST(int32_t, statistics.interfaces.size() + 1);
    InterfaceReceiveStatistics added;
    added.key = key;
    statistics.interfaces.push_back(std::move(added));
    return statistics.interfaces.back();
}

int64_t next_frame_key(int64_t previous, uint32_t frameNumber) {
    constexpr int64_t kWrap = 65536;
    const int64_t number = static_cast<int64_t>(frameNumber & 0xFFFFu);
    const int64_t base = std::max<int64_t>(previous, 0);
    // Steps of 1..65536 forward: the same frame number again is a whole wrap later.
    const int64_t step = ((number - base - 1) % kWrap + kWrap) % kWrap + 1;
    return base + step;
}

}  // namespace Mirn::receive_stats_utils
