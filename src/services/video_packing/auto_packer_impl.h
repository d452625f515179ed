#pragma once
// The auto packer's state, shared by its update and its status panel.

#include <map>

#include "services/video_packing/auto_packer.h"
#include "utils/timer.h"

namespace Mirn {

struct AutoPacker::Impl {
    Engine* engine = nullptr;
    PackedVideos videos;
    std::map<uint8_t, Config::CropData> pendingCrops;
    Vec2i playerScreen;
    Mode mode = kModeFollow;
    Vec2i fixedResolution{0, 0};
    Timer fixedResolutionTimer;
    Timer activityTimer;
    Uuid ownerUuid;
    bool resetApplied = true;
};

}  // namespace Mirn
