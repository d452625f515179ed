#pragma once
// Mirn::OutputAlignmentEntity: arranges the flat panorama videos among its children inside the one
// packed frame a streamer encodes (entity type 14, "Output Alignment"). Every frame it keeps the
// children's output alignment ids unique (1 ... 255), converts legacy percentage placements once,
// places the videos in front of the desktop camera so the view shows the frame as it will be
// packed, computes one 18-byte packing record per video (deferred until every scene was updated),
// tells the peers the ids and names ("ALIGNMENT_MESSAGE_ID", on change and then every second) and
// hosts the auto packer, which reads it through the OutputAlignment view.
//
// Limits the records impose: an id is one byte, so a video beyond the 255th gets no id (and no
// packing record) with a warning; packing coordinates are signed 16-bit and sizes 32-bit, values
// beyond are clamped with a warning. An output resolution of 0 (no streamer size published) skips
// placement and packing; ids and the message still work.
//
// Render thread only. Nothing runs before a desktop camera drew the entity once (its field of
// view is the placement's scale).

#include <memory>
#include <vector>

#include "entity/entity.h"
#include "services/video_packing/output_alignment.h"
#include "types/frame/frame_metadata.h"

namespace Mirn {

namespace Config {
struct OutputAlignmentData;
}

// Packing flag bits beside the rotation (bits 0-4); bit 5 is kPackingCropped, bit 6
// kPackingMirrored.
inline constexpr uint8_t kPackingAutoPacked = kPackingCropped;  // set while the auto packer is active
inline constexpr uint8_t kPackingFocusRegion = 0x80;

// What the packing record of one video is computed from.
struct PackingInput {
    uint8_t id = 0;
    int32_t rot = 0;  // quarter turns, 0 ... 3
    bool mirror = false;
    bool focusRegion = false;
    bool autoPacking = false;
    Vec2i positionPx;
    float k = 0.0f;  // share of the output width the uncropped rotated source covers
    float j = 0.0f;  // share of the output height
    float outW = 0.0f, outH = 0.0f;
    Vec2i encodeSize;                         // the even (or hevc-scaled) coded size
    float left = 0, right = 0, up = 0, down = 0;  // the unrotated stream crop
};
// The record; values beyond the 16-bit range are clamped and counted in *clamped (may be null).
PackingRecord compute_packing_record(const PackingInput& in, int32_t* clamped);

// Largest id + 1 among `ids` (1 when none is above 0); when that passes 255, the smallest value in
// 1 ... 255 that none uses; 0 when every one is taken. Ids outside 1 ... 255 count as unassigned.
int32_t next_free_alignment_id(const std::vector<int32_t>& ids);

// The scale percentage that the "Snap to Output" rounds settle on: each odd output width or
// height is pushed to the next even pixel (at most 16 rounds). `visible` is the rotated source
// size without its crop, in pixels.
float snap_output_percentage(float percent, float visibleW, float visibleH);

// Converts the legacy fraction placement of `data` once (output size `out`, source size `source`):
// false when the source size is not known yet (1 x 1) and the data still holds legacy values.
bool convert_legacy_alignment(Config::OutputAlignmentData& data, Vec2i out, Vec2i source, float entityScaleX);

class OutputAlignmentEntity final : public Entity, public OutputAlignment {
public:
    struct Impl;
    struct PackedVideos {
        int32_t status = 1;  // 0 with records, 1 without
        std::vector<PackingRecord> records;
    };

    // The entity factory's function for entity type 14.
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);

    OutputAlignmentEntity(Engine* engine, Config::EntitySettings* settings);
    ~OutputAlignmentEntity() override;

    const char* getTypeName() const override { return "Output Alignment"; }
    const char* getIcon() const override { return "\xEE\x90\xAB"; }  // U+E42B
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    // ---- OutputAlignment, read by the auto packer and the remote-entity server.
    Uuid getOwnerUuid() const override { return getUuid(); }
    const std::vector<AlignmentEntry>& getAlignmentState() const override;

    // The packing records of the last frame.
    PackedVideos getPackedVideos() const;
    // Whether the entity drives the desktop camera and places its children (on at creation).
    bool isEnabled() const;
    void setEnabled(bool enabled);
    // The desktop camera's field of view in degrees (doDraw reports it; below 1 nothing runs).
    void setFov(float degrees);
    // "Auto-Layout": packs every child's output rectangle into the output resolution. False (and
    // the failure text shown) when they do not fit or a rectangle exceeds 65535 pixels.
    bool autoLayout();
    bool autoLayoutFailed() const;
    // The text the peers were last told ("" before the first message).
    const std::string& publishedText() const;

private:
    void computePackingRecords();
    static void runDeferred(void* self);

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
