/*
 * Fits the flat videos of an output alignment into one streamed frame and writes each video's
 * position and scale into its entity's settings. Each frame update() refreshes the video list from
 * the owner, takes in the peer's messages and, when something changed, calls applyPacking. That
 * lets run_packer search for the largest common shrink factor at which stb_rect_pack places every
 * rectangle, then requests a matching output resolution. Crops from messages wait in pendingCrops
 * until applyPendingCrops copies them to the streams.
 */
#include "services/video_packing/auto_packer.h"
#include "services/video_packing/auto_packer_impl.h"

#include <stb_rect_pack.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/video_encode_common.h"
#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "math/resolution_utils.h"
#include "modules/video_capture/video_capture.h"
#include "network/com_channel_manager.h"
#include "scene/entity_register.h"
#include "scene/scene_manager.h"
#include "services/video_packing_state.h"
#include "sync/image_transfer_api.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

// Null unless the entity is a panorama video of the flat kind, so callers can read the flat part
// of typeData without a further check. The pointer leads into the entity's own record: writing
// through it changes the project settings.
Config::PanoramaVideoSettings* flat_video_settings(Entity* entity) {
    if (entity == nullptr || entity->getSettings() == nullptr) return nullptr;
    Config::EntitySettings& settings = *entity->getSettings();
    if (settings.type != Config::EntityType::panorama_video) return nullptr;
    Config::PanoramaVideoSettings& pv = settings.typeData.panorama_video().pv;
    return pv.type == Config::PanoramaVideoType::flat_video_config ? &pv : nullptr;
}

namespace {

// stb_rect_pack works to the pixel only while it has at least as many nodes as the target is wide;
// above 8192 it rounds widths to coarser steps.
constexpr int32_t kPackerNodes = 8192;
constexpr int32_t kMinSide = 32;
constexpr float kScaleEpsilon = 0.00011920929f;
constexpr double kIdleSeconds = 10.0;
// Counted from the last fixed-resolution message, and looked at only when a packing is about to
// run.
constexpr double kFixedResolutionHoldSeconds = 5.0;
constexpr int32_t kMinViewport = 160;

// Sizes from peers and settings reach the packer's integer maths here: a value out of range is
// clamped with a warning instead of ending the program.
int32_t to_i32(double v) {
    if (!std::isfinite(v) || v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) {
        MIRN_LOG_WARN("Auto packer: value %f out of range, clamped", v);
        // Infinities end up here together with NaN and give 0; only finite values go to the
        // nearest limit, so 3e9 becomes 2147483647.
        if (!std::isfinite(v)) return 0;
        return v > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(v);
}
int32_t round_i32(double v) { return to_i32(std::round(v)); }
int32_t trunc_i32(double v) { return to_i32(std::trunc(v)); }
int32_t rect_side(int32_t v) { return std::clamp(v, 0, 65535); }

uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Puts the little-endian bytes together in an unsigned value, where shifting is well defined, and
// copies the bits over to get the sign: four 0xFF bytes give -1.
int32_t read_i32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    int32_t out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Maps 0..1 onto the whole 16-bit range with rounding: 0.5 becomes 32768, and 1.0 becomes 65535,
// which decodes to exactly 1 again.
uint16_t fraction_u16(float f) { return static_cast<uint16_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 65535.0f)); }

// Each decoded video message starts from this crop, so applying one also resets the circular and
// vignetting values of the stream, not only its four edges.
Config::CropData zero_crop() {
    Config::CropData crop;
    crop.left = crop.right = crop.up = crop.down = 0.0f;
    crop.circular = 0.0f;
    crop.vignetting_compensation = 0.0f;
    crop.vignetting_linearity = 0.5f;
    return crop;
}

Config::OutputAlignmentData* alignment_data(Entity* entity) {
    Config::PanoramaVideoSettings* pv = flat_video_settings(entity);
    return pv != nullptr ? &pv->typeData.flat_video_config.output_alignment_data : nullptr;
}

// The frame size of the capture with stream id 1; 1 x 1 without a capture or transfer.
Vec2i capture_frame_size(Entity* entity, const Config::PanoramaVideoStream& stream) {
    // The cast of a null entity gives null, so a missing entity ends in the 1 x 1 result too.
    auto* owner = dynamic_cast<HasVideoCaptures*>(entity);
    VideoCaptureBase* capture = owner != nullptr ? owner->getVideoCaptureByStreamId(1) : nullptr;
    ImageTransferApi* transfer = capture != nullptr ? capture->imageTransfer(stream) : nullptr;
    if (transfer == nullptr) return {1, 1};
    const uint64_t packed = transfer->packedSize();
    return {packed_width(packed), packed_height(packed)};
}

bool is_focus_clone_stream(const Config::PanoramaVideoStream& stream) {
    const Config::PanoramaVideoStreamCaptureVideo& capture = stream.typeData.video.capture;
    return capture.impl == Config::PanoramaVideoStreamCaptureVideoType::clone &&
           capture.implData.clone().focus_region.enable;
}

struct Rect {
    int32_t id;
    int32_t width;
    int32_t height;
};

// The rectangles of one video at the common factor f.
void video_rects(const AutoPacker::PackedVideo& video, float f, Vec2i screen, std::vector<Rect>* rects,
                 std::map<int32_t, float>* scales) {
    const int32_t W = video.resolution.x;
    const int32_t H = video.resolution.y;
    const Config::CropData& c = video.crop;
    // A video with focus clones is packed as a whole frame: its crop is ignored here, and
    // applyPendingCrops leaves its stream's crop alone to match.
    const bool focus = !video.focusClones.empty();
    const int32_t cw = round_i32((1.0 - c.left - c.right) * W);
    const int32_t ch = round_i32((1.0 - c.up - c.down) * H);
    const int32_t dw = focus ? W : std::max(kMinSide, cw);
    const int32_t dh = focus ? H : std::max(kMinSide, ch);
    // Only a video with focus clones can fail this, as cropped sides were raised to at least 32.
    // It then gets no rectangle, and neither do its clones.
    if (dw < 1 || dh < 1) return;
    // The screen area is computed in 64-bit: a peer's viewport can be large.
    const double screenPixels = static_cast<double>(int64_t{screen.x} * int64_t{screen.y});
    // The linear scale at which the visible part covers its share of the screen's pixels. On a
    // 1920 x 1080 screen, a 3840 x 2160 video with occupation 0.25 gets sqrt(2073600 * 0.25 /
    // 8294400) = 0.25, which is 960 x 540.
    const double share = std::sqrt(screenPixels * video.occupation / (static_cast<double>(dw) * dh));
    // Rounds up to thousandths before applying f, and caps at 1, so a video is never enlarged.
    const float s0 = std::clamp(static_cast<float>(std::ceil(1000.0 * share) / 1000.0) * f, 0.0f, 1.0f);
    // A scale of practically 1 is left as it is, since snapping would shrink a video whose width
    // is no multiple of 32.
    float s = std::fabs(s0 - 1.0f) < 0.0001f ? s0 : AutoPacker::snapScale(dw, s0);
    // A hidden video, or one with both sides under 32, is not dropped but gets a longer side of
    // 32: 1920 x 1080 becomes about 32 x 18. This size does not depend on f.
    if (video.hidden || std::fabs(s) < kScaleEpsilon ||
        (round_i32(static_cast<double>(dw) * s) < kMinSide && round_i32(static_cast<double>(dh) * s) < kMinSide)) {
        s = static_cast<float>(kMinSide) / static_cast<float>(std::max(dw, dh));
    }
    // Only the base picture is reduced further; the clones below keep the scale without this
    // factor.
    if (focus) s *= video.baseScaleDown;
    Vec2i size{round_i32(static_cast<double>(W) * s), round_i32(static_cast<double>(H) * s)};
    if (W > 0 && H > 0) {
        fit_aspect_ratio(Vec2i{W, H}, size);
        // The aspect fit may have changed the width, so the scale is taken back from it; the
        // stored scale and the rectangle then agree.
        s = static_cast<float>(size.x) / static_cast<float>(W);
    }
    // The size so far is that of the full frame. With a width of 1920, side crops adding up to
    // 0.25 and a scale of 0.5, 240 of the 960 pixels go and 720 remain.
    if (!focus) {
        size.x -= trunc_i32((c.left + c.right) * W * static_cast<double>(s));
        size.y -= trunc_i32((c.up + c.down) * H * static_cast<double>(s));
    }
    rects->push_back({video.id, rect_side(size.x), rect_side(size.y)});
    (*scales)[video.id] = s;
    // The clone index has to fit the lower 8 bits of the rectangle id, hence at most 256 clones
    // per video.
    for (size_t j = 0; j < video.focusClones.size() && j < 256; ++j) {
        const Vec2i fs = video.focusClones[j].size;
        const float sc = std::fabs(s0 - 1.0f) < 0.0001f ? s0 : AutoPacker::snapScale(fs.x, s0);
        const int32_t mw = round_i32(static_cast<double>(fs.x) * sc);
        const int32_t mh = round_i32(static_cast<double>(fs.y) * sc);
        // A clone scaled to nothing gets no rectangle, so applyPacking does not touch its
        // alignment data and the former position stays.
        if (mw < 1 || mh < 1) continue;
        // Ids below 256 are videos, the rest clones. Clone 3 of video 2 gets 3 * 256 + 3 = 771;
        // applyPacking reverses it with 771 / 256 - 1 = 2 and 771 % 256 = 3.
        const int32_t id = (video.id + 1) * 256 + static_cast<int32_t>(j);
        rects->push_back({id, rect_side(mw), rect_side(mh)});
        (*scales)[id] = sc;
    }
}

// One packing attempt; true when every rectangle found a place.
bool pack_once(const std::vector<Rect>& rects, Vec2i target, std::vector<stbrp_node>* nodes,
               std::vector<AutoPacker::PlacedRect>* placed) {
    std::vector<stbrp_rect> packRects(rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
        packRects[i] = stbrp_rect{};
        packRects[i].id = rects[i].id;
        packRects[i].w = rects[i].width;
        packRects[i].h = rects[i].height;
    }
    stbrp_context context{};
    // The context keeps pointers into this array while packing, so it must not be resized before
    // stbrp_pack_rects returns. The caller owns it to reuse its memory across attempts.
    nodes->assign(kPackerNodes, stbrp_node{});
    stbrp_init_target(&context, std::max(0, target.x), std::max(0, target.y), nodes->data(), kPackerNodes);
    // No rectangles at all count as a success. The places below are filled in on failure too, and
    // mean something only when the result is true.
    const bool all = packRects.empty() ||
                     stbrp_pack_rects(&context, packRects.data(), static_cast<int>(packRects.size())) == 1;
    placed->clear();
    for (const stbrp_rect& r : packRects) placed->push_back({r.id, r.w, r.h, r.x, r.y});
    return all;
}

}  // namespace


AutoPacker::AutoPacker() = default;
AutoPacker::~AutoPacker() = default;
AutoPacker::AutoPacker(AutoPacker&&) noexcept = default;
AutoPacker& AutoPacker::operator=(AutoPacker&&) noexcept = default;

Vec2i AutoPacker::captureFrameSize(Entity* entity, const Config::PanoramaVideoStream& stream) {
    return capture_frame_size(entity, stream);
}

// Only a packer made here has an Impl; the other methods use it unchecked. Until a viewport
// message arrives, the player's screen is taken to be as large as the configured stream.
AutoPacker AutoPacker::New::create(Engine& engine) {
    AutoPacker packer;
    packer.impl_ = std::make_unique<Impl>();
    Impl& m = *packer.impl_;
    m.engine = &engine;
    m.playerScreen = maxStreamerResolution(engine);
    // Inactive until video messages arrive: the last activity lies 20 s back.
    m.activityTimer.setStartSeconds(m.activityTimer.startSeconds() - 20.0);
    return packer;
}

const AutoPacker::PackedVideos& AutoPacker::videos() const { return impl_->videos; }
AutoPacker::Mode AutoPacker::mode() const { return impl_->mode; }
Vec2i AutoPacker::playerScreen() const { return impl_->playerScreen; }
Vec2i AutoPacker::fixedResolution() const { return impl_->fixedResolution; }

// Lowers the scale until the scaled width is a multiple of 32: width 1920 at 0.33 gives 634, cut
// to 608, so the scale becomes about 0.3167. Widths of 32 or less keep their scale, as they would
// fall to 0.
float AutoPacker::snapScale(int32_t width, float s0) {
    const int32_t x = round_i32(static_cast<double>(width) * s0);
    if (x <= 32 || width <= 0) return s0;
    return static_cast<float>(x - x % 32) / static_cast<float>(width);
}

// ---- messages ------------------------------------------------------------------------------

bool AutoPacker::decode_video_message(const uint8_t* data, int32_t size, VideoMessage* out) {
    // Five little-endian 16-bit fractions, the id byte and one byte that is not read. Right and
    // down arrive as edge positions and turn into margins here: a right edge of 49151 means that
    // about 0.25 is cut off.
    if (data == nullptr || size != 12) return false;
    const float left = read_u16(data) / 65535.0f;
    const float right = 1.0f - read_u16(data + 2) / 65535.0f;
    const float up = read_u16(data + 4) / 65535.0f;
    const float down = 1.0f - read_u16(data + 6) / 65535.0f;
    out->occupation = read_u16(data + 8) / 65535.0f;
    out->id = data[10];
    out->crop = zero_crop();
    // An empty or inverted window still counts as a valid message. With occupation 0 and no crop,
    // a video without focus clones shrinks to its minimum size.
    if (left + right >= 1.0f || up + down >= 1.0f) {
        out->occupation = 0.0f;  // nothing of the video is visible
        return true;
    }
    out->crop.left = left;
    out->crop.right = right;
    out->crop.up = up;
    out->crop.down = down;
    return true;
}

// Right and bottom are positions measured from the left and top edge, not margins, as the decoder
// expects. The closing zero byte brings the message to the 12 bytes it insists on.
std::vector<uint8_t> AutoPacker::encode_video_message(uint8_t id, float left, float right, float top, float bottom,
                                                      float occupation) {
    std::vector<uint8_t> out;
    out.reserve(12);
    put_u16(out, fraction_u16(left));
    put_u16(out, fraction_u16(right));
    put_u16(out, fraction_u16(top));
    put_u16(out, fraction_u16(bottom));
    put_u16(out, fraction_u16(occupation));
    out.push_back(id);
    out.push_back(0);
    return out;
}

bool AutoPacker::decode_viewport_message(const uint8_t* data, int32_t size, Vec2i* out) {
    // Two little-endian 32-bit values. Negative or tiny sizes are raised to 160 instead of
    // refused; there is no upper limit, which is why screen areas are multiplied in 64 bits.
    if (data == nullptr || size != 8) return false;
    *out = {std::max(kMinViewport, read_i32(data)), std::max(kMinViewport, read_i32(data + 4))};
    return true;
}

std::vector<uint8_t> AutoPacker::encode_viewport_message(Vec2i size) {
    std::vector<uint8_t> out(8);
    for (int i = 0; i < 4; ++i) {
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(size.x) >> (8 * i));
        out[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(static_cast<uint32_t>(size.y) >> (8 * i));
    }
    return out;
}

bool AutoPacker::decode_fixed_resolution_message(const uint8_t* data, int32_t size, Vec2i* out) {
    if (data == nullptr || size != 4) return false;
    *out = {std::max<int32_t>(kMinViewport, read_u16(data)), std::max<int32_t>(kMinViewport, read_u16(data + 2))};
    return true;
}

// Limits each side to 16 bits but not to the minimum: a side of 100 is sent as 100 and read back
// as 160.
std::vector<uint8_t> AutoPacker::encode_fixed_resolution_message(Vec2i size) {
    std::vector<uint8_t> out;
    put_u16(out, static_cast<uint16_t>(std::clamp(size.x, 0, 65535)));
    put_u16(out, static_cast<uint16_t>(std::clamp(size.y, 0, 65535)));
    return out;
}

// ---- packing -------------------------------------------------------------------------------

Vec2i AutoPacker::maxStreamerResolution(Engine& engine) {
    const Config::ProjectSettings& project = engine.projectSettings();
    const Config::VideoEncoderSettings& encoder =
        project.stream_settings.typeData.realtime_nvenc_gstreamer.encoder_settings;
    Vec2i size{encoder.width, encoder.height};
    // The first entry for the active scene wins. Without a match, or without a scene manager, the
    // general encoder size stands.
    if (encoder.use_scene_specific_resolution) {
        const SceneManager& scenes = engine.sceneManager();
        const int32_t active = scenes ? scenes.getActiveSceneIndex().value : -1;
        for (const Config::SceneResolution& entry : encoder.scene_resolution) {
            if (entry.scene_id == active) {
                size = {entry.width, entry.height};
                break;
            }
        }
    }
    return size;
}

// Bisects the common factor between 0 and 1, starting with 1, so videos that fit at their wanted
// size take one attempt. Otherwise it goes on with 0.5, then 0.75 or 0.25, and stops when a step
// gets below 0.001, after about ten attempts. The outputs are written only on success.
bool AutoPacker::run_packer(const PackedVideos& videos, Vec2i target, Vec2i screen, std::map<int32_t, float>* scales,
                            std::vector<PlacedRect>* rects) {
    float lo = 0.0f;
    float hi = 1.0f;
    float f = 1.0f;
    float best = 0.0f;
    bool packed = false;
    int32_t attempts = 0;
    std::vector<stbrp_node> nodes;
    std::vector<Rect> wanted;
    std::map<int32_t, float> attemptScales;
    std::vector<PlacedRect> placed;
    std::map<int32_t, float> bestScales;
    std::vector<PlacedRect> bestRects;
    for (;;) {
        // The rectangles are built anew for each factor, because snapping and the minimum size
        // keep them from shrinking in proportion to it.
        wanted.clear();
        attemptScales.clear();
        for (const auto& [id, video] : videos) video_rects(video, f, screen, &wanted, &attemptScales);
        if (pack_once(wanted, target, &nodes, &placed)) {
            packed = true;
            if (f > best) {
                best = f;
                bestScales = attemptScales;
                bestRects = placed;
            }
            lo = f;
        } else {
            hi = f;
        }
        const float next = (lo + hi) / 2.0f;
        if (std::fabs(hi - lo) < 0.001f || std::fabs(next - lo) < 0.001f || std::fabs(next - hi) < 0.001f) break;
        if (++attempts >= 50) break;
        f = next;
    }
    // Minimum-size rectangles stay the same at every factor, so many videos in a small target can
    // leave no attempt that fits.
    if (!packed) {
        MIRN_LOG_ERROR("Failed to pack videos (%d iterations)", attempts);
        return false;
    }
    *scales = std::move(bestScales);
    *rects = std::move(bestRects);
    return true;
}

// Turns the packed extent into a size for the encoder, each side at least 160 before scaling. The
// height follows the width by the aspect ratio of the extent.
Vec2i AutoPacker::output_resolution(Vec2i extent) {
    const int32_t w = std::max(kMinViewport, extent.x);
    const int32_t h = std::max(kMinViewport, extent.y);
    const double aspect = static_cast<double>(h) / static_cast<double>(w);
    Vec2i size{w, h};
    compute_scaled_encode_size(size, aspect);
    if (size.x != w) {
        // The encoder's width came out below the packing: one step wider so that nothing is cut.
        size.x += 32;
        // Clearing the lowest bit keeps the height even; the limits 160 and 8192 are even
        // themselves.
        size.y = std::clamp(trunc_i32(size.x * aspect) & ~1, kMinViewport, 8192);
    }
    return size;
}

// Nothing is written before the packer has succeeded, so a failed attempt leaves the previous
// layout and request standing.
bool AutoPacker::applyPacking(Engine& engine, Vec2i maxResolution, Vec2i screen, Mode mode, Vec2i fixed,
                              const PackedVideos& videos) {
    const int64_t maxPixels = int64_t{maxResolution.x} * maxResolution.y;
    const int64_t screenPixels = int64_t{screen.x} * screen.y;
    // Compares areas, not sides: a 2560 x 720 screen has fewer pixels than a 1920 x 1080 maximum
    // and becomes the target although it is wider.
    Vec2i target = screenPixels < maxPixels ? screen : maxResolution;
    if (mode == kModeFixed) target = fixed;
    std::map<int32_t, float> scales;
    std::vector<PlacedRect> rects;
    if (!run_packer(videos, target, screen, &scales, &rects)) return false;

    EntityRegister& entities = engine.entityRegister();
    int32_t right = 0;
    int32_t bottom = 0;
    for (const PlacedRect& r : rects) {
        const float s = scales[r.id];
        int32_t w = 0;
        int32_t h = 0;
        Uuid placedEntity;
        if (r.id < 256) {
            const auto found = videos.find(static_cast<uint8_t>(r.id));
            if (found == videos.end()) return false;
            const PackedVideo& video = found->second;
            placedEntity = video.entity;
            const int32_t W = video.resolution.x;
            const int32_t H = video.resolution.y;
            if (video.focusClones.empty()) {
                w = trunc_i32(round_i32((1.0 - video.crop.left - video.crop.right) * W) * static_cast<double>(s));
                h = trunc_i32(round_i32((1.0 - video.crop.up - video.crop.down) * H) * static_cast<double>(s));
            } else {
                w = round_i32(static_cast<double>(W) * s);
                h = round_i32(static_cast<double>(H) * s);
            }
        } else {
            const int32_t videoId = r.id / 256 - 1;
            const auto found = videoId <= 255 ? videos.find(static_cast<uint8_t>(videoId)) : videos.end();
            if (found == videos.end()) return false;
            const size_t clone = static_cast<size_t>(r.id % 256);
            if (clone >= found->second.focusClones.size()) return false;
            const FocusClone& focus = found->second.focusClones[clone];
            placedEntity = focus.entity;
            w = trunc_i32(static_cast<double>(focus.size.x) * s);
            h = trunc_i32(static_cast<double>(focus.size.y) * s);
        }
        // Written straight into the entity's live settings. An entity that cannot be found is
        // skipped, but its rectangle still counts towards the extent.
        if (Config::OutputAlignmentData* data = alignment_data(entities.findEntity(placedEntity))) {
            data->position_px = {r.x, r.y};
            data->scale = s;
        }
        right = std::max(right, r.x + w + 1);
        bottom = std::max(bottom, r.y + h + 1);
    }
    // Following the player, the output shrinks to the used area, rounded up to even sides (1281
    // becomes 1282). In fixed mode it is the whole target, however little of it is used.
    const Vec2i extent = mode == kModeFollow ? Vec2i{(right + 1) & ~1, (bottom + 1) & ~1} : target;
    engine.videoPackingState().setRequest(output_resolution(extent));
    return true;
}

// ---- per frame -----------------------------------------------------------------------------

void AutoPacker::applyPendingCrops() {
    Impl& m = *impl_;
    EntityRegister& entities = m.engine->entityRegister();
    for (const auto& [id, crop] : m.pendingCrops) {
        const auto found = m.videos.find(id);
        if (found == m.videos.end() || !found->second.focusClones.empty()) continue;
        Config::PanoramaVideoSettings* pv = flat_video_settings(entities.findEntity(found->second.entity));
        if (pv == nullptr || pv->streams.empty()) continue;
        pv->streams.front().typeData.video.crop = crop;
    }
    m.pendingCrops.clear();
}

// Returns false only when no video message came for ten seconds and no reset is due. The order
// matters: the video list must be current before messages are matched to it by id, and all of them
// must be in before the packing.
bool AutoPacker::update(const OutputAlignment& owner) {
    Impl& m = *impl_;
    Engine& engine = *m.engine;
    ComChannelManager& channels = engine.comChannelManager();
    const Uuid anyLink;
    const int32_t resets = channels ? channels.getMessageCount(anyLink, kAutoPackerResetMessage) : 0;
    const int32_t videoMessages = channels ? channels.getMessageCount(anyLink, kAutoPackerVideoMessage) : 0;
    bool reset = resets > 0;
    if (videoMessages == 0) {
        const double idle = m.activityTimer.elapsed();
        if (idle >= kIdleSeconds && !m.resetApplied) reset = true;
        // Without video messages or a reset the frame ends here, so viewport and fixed-resolution
        // messages are not read either.
        if (!reset) return idle < kIdleSeconds;
    } else {
        m.resetApplied = false;
    }
    if (reset) m.videos.clear();
    bool changed = false;
    if (owner.getOwnerUuid() != m.ownerUuid) {
        m.ownerUuid = owner.getOwnerUuid();
        m.videos.clear();
    }

    EntityRegister& entities = engine.entityRegister();
    const std::vector<OutputAlignment::AlignmentEntry>& entries = owner.getAlignmentState();
    if (entries.size() != m.videos.size()) {
        m.videos.clear();
        changed = true;
        for (const OutputAlignment::AlignmentEntry& entry : entries) {
            if (entry.focusClone) continue;
            if (entry.id < 0 || entry.id > 255) {
                MIRN_LOG_WARN("Video alignment id %d outside 0..255, skipping", entry.id);
                continue;
            }
            Entity* entity = entities.findEntity(entry.entity);
            if (entity == nullptr || entity->getSettings() == nullptr ||
                entity->getSettings()->type != Config::EntityType::panorama_video) {
                // Holds back the packing for this rebuild while an entity is missing, although a
                // later entry's size or a message can still ask for it.
                changed = false;
                continue;
            }
            if (flat_video_settings(entity) == nullptr) continue;
            PackedVideo video;
            video.entity = entry.entity;
            // After a reset each video counts as filling the screen. Otherwise it starts at 0, and
            // so at the minimum size, until a message brings its occupation.
            video.occupation = reset ? 1.0f : 0.0f;
            video.crop = zero_crop();
            video.id = static_cast<uint8_t>(entry.id);
            video.hidden = entity->isHiddenInTree();
            m.videos[video.id] = std::move(video);
        }
    }
    // Clones are collected anew each time, so changes to their focus size or base scale reach the
    // next packing. They find their video by sharing its alignment id.
    for (auto& [id, video] : m.videos) video.focusClones.clear();
    for (const OutputAlignment::AlignmentEntry& entry : entries) {
        const auto found = (entry.id >= 0 && entry.id <= 255) ? m.videos.find(static_cast<uint8_t>(entry.id))
                                                               : m.videos.end();
        if (found == m.videos.end()) {
            MIRN_LOG_WARN("Invalid video alignment id found, skipping");
            continue;
        }
        Entity* entity = entities.findEntity(entry.entity);
        Config::PanoramaVideoSettings* pv = flat_video_settings(entity);
        if (pv == nullptr || pv->streams.empty()) continue;
        const Config::PanoramaVideoStream& stream = pv->streams.front();
        PackedVideo& video = found->second;
        if (entry.focusClone) {
            MIRN_ASSERT(is_focus_clone_stream(stream));
            const auto& focus = stream.typeData.video.capture.implData.clone().focus_region;
            video.focusClones.push_back({focus.size, entry.entity});
            video.baseScaleDown = focus.base_scale_down;
        } else {
            const Vec2i size = capture_frame_size(entity, stream);
            // The capture reports 1 x 1 until it has a transfer, so the first real frame size also
            // brings on a packing.
            if (size.x != video.resolution.x || size.y != video.resolution.y) changed = true;
            video.resolution = size;
            video.hidden = entity->isHiddenInTree();
        }
    }

    const int32_t viewports = channels ? channels.getMessageCount(anyLink, kAutoPackerViewportMessage) : 0;
    if (viewports > 0) {
        // Each message carries the full state, so only the newest one counts.
        const Slice<const uint8_t> body = channels.getMessage(viewports - 1, anyLink, kAutoPackerViewportMessage);
        Vec2i viewport;
        if (decode_viewport_message(body.data, body.len, &viewport)) {
            m.mode = kModeFollow;
            m.fixedResolution = {0, 0};
            if (viewport.x != m.playerScreen.x || viewport.y != m.playerScreen.y) {
                m.playerScreen = viewport;
                changed = true;
            }
        }
    }
    const int32_t fixedMessages =
        channels ? channels.getMessageCount(anyLink, kAutoPackerFixedStreamerResolutionMessage) : 0;
    if (fixedMessages > 0) {
        const Slice<const uint8_t> body =
            channels.getMessage(fixedMessages - 1, anyLink, kAutoPackerFixedStreamerResolutionMessage);
        Vec2i fixed;
        if (decode_fixed_resolution_message(body.data, body.len, &fixed)) {
            // Read after the viewport, so fixed mode wins when both arrive in one frame. It does
            // not set changed: the new size is used by the next packing that something else brings
            // about.
            m.mode = kModeFixed;
            m.fixedResolution = fixed;
            m.fixedResolutionTimer.reset();
        }
    }
    // All messages are taken in order, as each may concern another video; for the same video the
    // last one wins.
    for (int32_t i = 0; i < videoMessages; ++i) {
        const Slice<const uint8_t> body = channels.getMessage(i, anyLink, kAutoPackerVideoMessage);
        VideoMessage message;
        if (!decode_video_message(body.data, body.len, &message)) continue;
        const auto found = m.videos.find(message.id);
        if (found == m.videos.end()) {
            MIRN_LOG_WARN("Invalid video packing id found, skipping");
            continue;
        }
        PackedVideo& video = found->second;
        video.occupation = message.occupation;
        Entity* entity = entities.findEntity(video.entity);
        if (flat_video_settings(entity) == nullptr) {
            // The video's entity is no longer a flat video: its crop is not queued, but the others
            // are packed again.
            changed = true;
            continue;
        }
        video.crop = message.crop;
        m.pendingCrops[message.id] = message.crop;
        video.hidden = entity->isHiddenInTree();
        changed = true;
    }

    if (changed) {
        const Vec2i maxResolution = maxStreamerResolution(engine);
        if (m.fixedResolutionTimer.elapsed() > kFixedResolutionHoldSeconds) {
            m.mode = kModeFollow;
            m.fixedResolution = {0, 0};
        }
        if (reset) {
            // A reset lays the videos out in the full configured resolution, whatever the peer's
            // screen or mode. resetRequest has to come after applyPacking, which sets a request of
            // its own.
            applyPacking(engine, maxResolution, maxResolution, kModeFixed, maxResolution, m.videos);
            m.resetApplied = true;
            engine.videoPackingState().resetRequest();
        } else if (!applyPacking(engine, maxResolution, m.playerScreen, m.mode, m.fixedResolution, m.videos)) {
            // The old layout stays in force when packing fails, so the crops meant for the new one
            // must not reach the streams.
            m.pendingCrops.clear();
        }
    } else {
        m.pendingCrops.clear();
    }
    // A reset frame gets here too and starts a new idle period, so update() goes on returning true
    // for up to ten seconds after it.
    m.activityTimer.reset();
    return true;
}

}  // namespace Mirn
