#include "utils/receive_stats_utils.h"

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

}  // namespace Mirn::receive_stats_utils
