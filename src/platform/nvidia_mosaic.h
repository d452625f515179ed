#pragma once
// NVIDIA Mosaic (Surround) topology queries: whether one display is really a grid of projector
// tiles. The NVAPI driver interface exists only on Windows; here every query answers
// NVAPI_NOT_SUPPORTED (-104), so callers keep the monitors the window system reports.
// Any thread.

#include <cstdint>
#include <string_view>

namespace Mirn::Platform {

inline constexpr int32_t kNvapiOk = 0;
inline constexpr int32_t kNvapiNotSupported = -104;
inline constexpr int32_t kNvapiDataNotFound = -121;

// The answers of the current-topology and topology-group queries, reduced to what a tile split
// needs.
struct MosaicTopology {
    int32_t topoStatus = kNvapiNotSupported;  // of the current-topology query
    std::string_view topoError;               // the driver's text for a failing status
    bool enabled = false;
    int32_t overlapX = 0;
    int32_t overlapY = 0;
    int32_t groupStatus = kNvapiNotSupported;  // of the group query
    int32_t groupCount = 0;
    int64_t cols = 0;  // of the group's first topology
    int64_t rows = 0;
};

MosaicTopology query_mosaic_topology();

}  // namespace Mirn::Platform
