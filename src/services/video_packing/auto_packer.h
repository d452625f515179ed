#pragma once
// Mirn::AutoPacker: packs the flat videos of an output alignment into the one frame a streamer
// sends. The operator station tells, over com channels, how much of its screen each video covers
// and which part of it is visible; every video then gets a pixel budget equal to its screen share,
// loses what the operator does not see, and all are packed side by side (stb_rect_pack). The
// packer writes each video's place and scale into its settings, the crop into its first stream
// (one frame later, through the pending crops) and asks for the streamer's output resolution.
//
// Render thread only; owned by the output alignment entity, which calls applyPendingCrops at the
// start of its update and update at its end.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "math/vec.h"
#include "services/video_packing/output_alignment.h"
#include "utils/uuid.h"

namespace Mirn {

class Engine;
class Entity;

// Message ids; both sides of the link speak them.
inline constexpr const char* kAutoPackerResetMessage = "AUTO_PACKER_RESET_MESSAGE";
inline constexpr const char* kAutoPackerViewportMessage = "AUTO_PACKER_VIEWPORT_MESSAGE";
inline constexpr const char* kAutoPackerFixedStreamerResolutionMessage = "AUTO_PACKER_FIXED_STREAMER_RESOLUTION_MESSAGE";
inline constexpr const char* kAutoPackerVideoMessage = "AUTO_PACKER_VIDEO_MESSAGE";

// The flat panorama video settings behind an entity, or null for any other entity.
Config::PanoramaVideoSettings* flat_video_settings(Entity* entity);

class AutoPacker {
public:
    struct FocusClone {
        Vec2i size;  // the clone stream's focus region size
        Uuid entity;
    };
    struct PackedVideo {
        Uuid entity;
        Vec2i resolution{1, 1};  // frame size of the video's capture
        float occupation = 0.0f;  // share of the operator's viewport, 0 ... 1
        Config::CropData crop;   // what the operator does not see
        uint8_t id = 0;
        bool hidden = false;
        std::vector<FocusClone> focusClones;  // rebuilt on every update
        float baseScaleDown = 0.0f;
    };
    using PackedVideos = std::map<uint8_t, PackedVideo>;
    // One rectangle of a packing: a video's own (id = video id) or focus clone j of video v
    // (id = (v + 1) * 256 + j).
    struct PlacedRect {
        int32_t id = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t x = 0;
        int32_t y = 0;
    };
    // Resolution modes: follow the packing (the current output), or keep the fixed resolution.
    enum Mode : int32_t { kModeFixed = 0, kModeFollow = 1 };

    // Decoded messages; nothing for a payload of another length.
    struct VideoMessage {
        uint8_t id = 0;
        float occupation = 0.0f;
        Config::CropData crop;  // from the visible edges; all zero with occupation 0 when none is visible
    };
    static bool decode_video_message(const uint8_t* data, int32_t size, VideoMessage* out);
    static std::vector<uint8_t> encode_video_message(uint8_t id, float left, float right, float top, float bottom,
                                                     float occupation);
    static bool decode_viewport_message(const uint8_t* data, int32_t size, Vec2i* out);  // each side >= 160
    static std::vector<uint8_t> encode_viewport_message(Vec2i size);
    static bool decode_fixed_resolution_message(const uint8_t* data, int32_t size, Vec2i* out);  // each >= 160
    static std::vector<uint8_t> encode_fixed_resolution_message(Vec2i size);

    struct New {
        static AutoPacker create(Engine& engine);
    };
    AutoPacker();
    ~AutoPacker();
    AutoPacker(AutoPacker&&) noexcept;
    AutoPacker& operator=(AutoPacker&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // Copies each pending crop into the first stream of its video (when the video has no focus
    // clones and is still a flat panorama video), then forgets them.
    void applyPendingCrops();
    // Reads the frame's messages and repacks when something changed. Returns whether the packer
    // is active (a full update within the last 10 s).
    bool update(const OutputAlignment& owner);
    // Read-only status panel ("Auto Video Packer").
    void drawGui();

    const PackedVideos& videos() const;
    Mode mode() const;
    Vec2i playerScreen() const;
    Vec2i fixedResolution() const;

    // The realtime streamer's encoder size, or its entry for the active scene.
    static Vec2i maxStreamerResolution(Engine& engine);
    // Searches the largest common factor at which every rectangle fits the target and packs.
    // Scales by rectangle id. False (logged) when nothing fits even at the minimum sizes.
    static bool run_packer(const PackedVideos& videos, Vec2i target, Vec2i screen, std::map<int32_t, float>* scales,
                           std::vector<PlacedRect>* rects);
    // run_packer, then the placements into the entities and the output resolution request.
    static bool applyPacking(Engine& engine, Vec2i maxResolution, Vec2i screen, Mode mode, Vec2i fixed,
                             const PackedVideos& videos);
    // The output size asked for the largest right and bottom of a packing (mode 1) or the target.
    static Vec2i output_resolution(Vec2i extent);
    // The frame size of an entity's stream-1 capture; 1 x 1 without a capture or a picture yet.
    static Vec2i captureFrameSize(Entity* entity, const Config::PanoramaVideoStream& stream);
    // s0 snapped so that width * scale is a multiple of 32 (when it exceeds 32).
    static float snapScale(int32_t width, float s0);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
