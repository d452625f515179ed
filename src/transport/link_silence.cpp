#include "transport/link_silence.h"

#include <algorithm>

#include "utils/chrono.h"
#include "utils/log.h"

namespace Mirn::Transport {
namespace {

// The wall-clock time that lies `agoNs` before now, as UTC text.
std::string wall_time_before(int64_t agoNs) {
    const TimeSpec now = wall_clock_now();
    const int64_t nowNs = static_cast<int64_t>(now.seconds) * 1'000'000'000 + now.nanoseconds;
    const int64_t thenNs = std::max<int64_t>(0, nowNs - agoNs);
    const TimeSpec then(static_cast<uint64_t>(thenNs / 1'000'000'000), static_cast<uint32_t>(thenNs % 1'000'000'000));
    char text[64] = "";
    if (!format_wall_time(text, sizeof text, "%Y-%m-%d %H:%M:%S%.3f (UTC)", then)) return "an unknown time";
    return text;
}

}  // namespace

void LinkSilence::observe(const std::string& name, int64_t lastReceiveNs, int64_t nowNs) {
    if (!firstLook_) firstLook_ = lastReceiveNs;
    if (lastReceiveNs != *firstLook_) heard_ = true;
    if (silentSince_) {
        if (lastReceiveNs == *silentSince_) return;
        MIRN_LOG_INFO("Link %s receives again after %.1f s of silence", name.c_str(),
                      static_cast<double>(lastReceiveNs - *silentSince_) / 1e9);
        silentSince_.reset();
        return;
    }
    const int64_t quietNs = nowNs - lastReceiveNs;
    if (!heard_ || quietNs <= kLinkSilentAfterNs) return;
    silentSince_ = lastReceiveNs;
    MIRN_LOG_WARN("Link %s has received nothing for %.1f s, since %s", name.c_str(), static_cast<double>(quietNs) / 1e9,
                  wall_time_before(quietNs).c_str());
}

}  // namespace Mirn::Transport
