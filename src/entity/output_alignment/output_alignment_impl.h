#pragma once
// The private state of the output alignment entity, shared by its update and its property GUI.
// Render thread only.

#include <string>
#include <vector>

#include "entity/output_alignment/output_alignment_entity.h"
#include "generated_settings/alignment_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "services/video_packing/auto_packer.h"

namespace Mirn {

class Engine;

// One flat video child as this frame sees it.
struct AlignmentChild {
    Entity* entity = nullptr;
    Config::PanoramaVideoStream* stream = nullptr;  // the one with stream id 1
    Config::OutputAlignmentData* data = nullptr;
    Vec2i source{1, 1};          // frame size of the stream-1 capture, 1 x 1 while unknown
    Vec2i rotatedSource{1, 1};   // width and height swapped for a quarter turn
    float rotatedCropW = 0.0f;   // cropped share of the rotated width (left + right, or up + down)
    float rotatedCropH = 0.0f;
    Vec2i outputSize;            // pixels in the packed frame
    bool focusRegion = false;
};

struct OutputAlignmentEntity::Impl {
    Engine* engine = nullptr;
    bool enabled = true;
    float fov = 0.0f;
    std::vector<PackingRecord> records;
    std::vector<AlignmentEntry> state;
    std::vector<PackingInput> pending;  // the packing inputs of this frame, computed deferred
    std::vector<Uuid> pendingChildren;  // their entities, for the crop read at computation time
    std::vector<Config::AlignmentData> published;
    std::string publishedText;
    int32_t publishedScene = -1;
    double resendTimer = 0.0;
    AutoPacker packer;
    bool autoPackingActive = false;
    bool autoLayoutFailed = false;
    bool warnedNoId = false;
    bool warnedClamp = false;
    bool warnedPackingClamp = false;
};

// The children of `entity` that take part, with their sizes worked out (rot and mirror cleared
// first while `autoPacking`).
std::vector<AlignmentChild> collect_alignment_children(Entity& entity, bool autoPacking, bool* clamped);
// The output resolution the packed frame has (0 x 0 while no streamer published one).
Vec2i alignment_output_size(Engine* engine);

}  // namespace Mirn
