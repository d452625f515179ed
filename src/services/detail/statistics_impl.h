#pragma once
// The frame statistics' implementation object, shared by the service and its panel.

#include <cstdint>
#include <vector>

#include "common/bitmap.h"
#include "graphics/gl/query.h"
#include "graphics/texture/texture.h"
#include "services/statistics.h"
#include "utils/pod_ringbuf.h"

namespace Mirn {

struct Statistics::Impl {
    ApplicationType type = ApplicationType::Player;
    double frameStart = 0, syncDone = 0, updateDone = 0, drawDone = 0, encodeDone = 0, guiDone = 0;
    double gpuDraw = 0;
    GlQuery queries[2];
    uint32_t readIndex = 1;
    uint32_t writeIndex = 0;
    bool queryRunning = false;
    double load = 0;
    PodRingbuf<FrameTimings> history;
    std::vector<NamedTiming> named;
    float smoothedMs = -1.0f;
    Bitmap graph;         // made by the first drawing of the panel, never resized
    Texture graphTexture;  // the graph as last uploaded
    int32_t overruns = 0;
    bool skipNextFrame = true;  // the first frame's start is not from a complete frame

    ~Impl() {
        GlQuery::destroy(queries, 2);
        history.free();
    }
};

}  // namespace Mirn
