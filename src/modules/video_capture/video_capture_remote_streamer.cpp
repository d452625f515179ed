/*
 * Cuts one video's picture out of a packed frame that a shared source transfer delivers, and
 * offers the result as a transfer of its own. Per frame, beginFrame re-arms the state,
 * setFrameMetadata says which packing records belong to this video, and update or the first
 * texture request runs cut, which sizes the output, draws the base record and lays the details
 * over it. When a record can't be used, cut returns early and the output keeps its last picture.
 * The region methods are separate from cutting: they gather where on screen the video was reported
 * and how much it occupied, for a reader that clears the changed flag.
 */
#include "modules/video_capture/video_capture_remote_streamer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/detector/gpu_drop_detector.h"
#include "graphics/gl/fbo.h"
#include "graphics/gl/global.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "math/resolution_utils.h"
#include "modules/video_capture/rendered_transfer.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "types/frame/frame_metadata.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

// Why a cut was refused; each is logged once per capture.
enum Refusal : uint32_t {
    // Each reason has its own bit because Impl::refused collects them by OR: after an index
    // refusal, a later size refusal still gets its one log line.
    kRefusedIndex = 1u << 0,
    kRefusedContent = 1u << 1,
    kRefusedArea = 1u << 2,
    kRefusedSize = 1u << 3,
    kRefusedOverlayIndex = 1u << 4,
    kRefusedOverlayContent = 1u << 5,
    kRefusedKind = 1u << 6,
};

// The largest side an output may take: twice the packed frame's (an area may hang over the
// frame's border, never by more than the frame itself), and never beyond what every OpenGL 4.5
// implementation accepts.
constexpr int32_t kMaxTextureSide = 16384;

// Overlays fade out over this many source texels at their borders.
constexpr float kOverlayEdgeBlend = 10.0f;

// A detail narrower than this fraction of the output would be drawn nowhere.
constexpr float kMinOverlayScale = 0.0001f;

// The only way in this code to turn an index into a record. Absent metadata, a negative index and
// one past the end give null, so callers need a single check. The pointer leads into the
// metadata's own vector and dies when the metadata is replaced.
const PackingRecord* record_at(const FrameMetadataOption& metadata, int32_t index) {
    if (!metadata.hasValue() || index < 0) return nullptr;
    const std::vector<PackingRecord>& records = metadata.value.packing;
    return static_cast<size_t>(index) < records.size() ? &records[static_cast<size_t>(index)] : nullptr;
}

// Right and bottom edges are exclusive: x0 = 100 and x1 = 500 make a width of 400. Reversed edges
// give a negative size, so test with positive() before using it as a texture size.
Vec2i area_size(const PackingRecord& r) { return {r.x1 - r.x0, r.y1 - r.y0}; }
Vec2i content_size(const PackingRecord& r) { return {r.cx1 - r.cx0, r.cy1 - r.cy0}; }
bool positive(Vec2i size) { return size.x > 0 && size.y > 0; }

// The content's rectangle in the source, as the shader takes it: y0, y1, x0, x1 in texels.
Vec4i crop_of(const PackingRecord& r) { return {r.cy0, r.cy1, r.cx0, r.cx1}; }

// Moves a place (x, y, w, h) inside an output of `out` to its mirror image when the record says so.
void mirror_place(uint8_t flags, Vec2i out, ViewportRect& place) {
    // Layouts 1 and 3 flip vertically, the others horizontally. In an output 1080 high, a place at
    // y = 100 with height 200 moves to 1080 - 100 - 200 = 780. A place that fills the output maps
    // onto itself, so full-size draws need no call.
    if ((flags & kPackingMirrored) == 0) return;
    const uint8_t layout = flags & kPackingLayoutMask;
    if (layout == 1 || layout == 3) {
        place.y = out.y - place.y - place.height;
    } else {
        place.x = out.x - place.x - place.width;
    }
}

// floor(value) as i32; values beyond i32 (impossible for 16-bit records over a scale of at least
// kMinOverlayScale) end at its limits instead of wrapping.
int32_t floor_i32(float value) {
    // Floor, not a cast, because offsets can be negative when content starts left of or above its
    // area: -3.3 must become -4, where a cast would give -3 and shift the picture by a pixel.
    const double f = std::floor(static_cast<double>(value));
    return static_cast<int32_t>(std::clamp(f, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// Null means the video has no numbered name; setKind then uses "Inactive".
const char* kind_prefix(RemoteVideoKind kind) {
    switch (kind) {
        case RemoteVideoKind::plain:
        case RemoteVideoKind::cropped: return "Stream ";
        case RemoteVideoKind::focusComposite: return "Focus Region Composite ";
        case RemoteVideoKind::inactive: break;
    }
    return nullptr;
}

}  // namespace

// The capture's transfer: its output texture, and the source transfer's state as copied at the
// last cut.
struct VideoCaptureRemoteStreamer::Impl final : RenderedTransfer {
    Impl(Engine& e, ImageTransferApi* sourceTransfer, RemoteVideoKind k, uint8_t video,
         Config::PanoramaVideoStream* record)
        : RenderedTransfer("VideoCaptureRemoteStreamer::Impl::frameTimeHistory", "Remote Streamer"),
          engine(&e),
          stream(record),
          source(sourceTransfer),
          videoId(video) {
        // A 1 x 1 placeholder keeps the output valid before the first cut. It uses linear
        // filtering since it has no mipmaps yet; cut replaces it as soon as the wanted size
        // differs.
        output = Texture::create({1, 1}, TextureType::Tex2d, TextureFormat::RGB, TextureFilter::Linear,
                                 TextureWrap::ClampToEdge);
        quad = engine->meshFactory().instanceVertTex("full_render_quad");
        // The clone's crop pass has the same full-screen vertex stage.
        shader = engine->shaderFactory().createVertFrag("clone_crop", "clone_crop_texel");
        notifier = source != nullptr ? source->newFrameNotifier() : nullptr;
        // Gives status() a history to walk even before the first cut, or when there is no source
        // at all.
        copiedStatus.history = &history();
        setKind(k);
    }

    // Cuts lazily, on the first request after beginFrame; later requests in that frame return the
    // same texture. Only texture kind 0 exists here, any other gets an empty texture. The settings
    // passed in are ignored, since the cut takes them from the stream record.
    Texture texture(const ImageTransferSettings&, int32_t textureKind) override {
        if (textureKind != 0) return Texture();
        if (!updatedThisFrame) {
            if (stream != nullptr) cut(*stream);
            updatedThisFrame = true;
        }
        return output;
    }
    Vec2i currentSize() const override { return texture_size(output); }
    ImageTransferStatus status() override { return copiedStatus; }
    NewFrameNotifier* newFrameNotifier() override { return notifier; }

    void setKind(RemoteVideoKind k) {
        kind = k;
        const char* prefix = kind_prefix(k);
        name = prefix != nullptr ? prefix + std::to_string(videoId) : "Inactive";
    }

    // True the first time `reason` comes up for this capture (the caller logs it then).
    bool firstRefusal(Refusal reason) {
        // Bits are never cleared, so a reason stays silent for the rest of the capture's life,
        // even after a change of kind.
        if ((refused & reason) != 0) return false;
        refused |= reason;
        return true;
    }

    void copySourceState();
    bool outputSize(const PackingRecord& base, const std::vector<const PackingRecord*>& details, Vec2i sourceSize,
                    Vec2i& out);
    void drawOverlays(const Texture& from, const std::vector<const PackingRecord*>& details, Vec2i out);
    void cut(Config::PanoramaVideoStream& s);

    Engine* engine = nullptr;
    std::string name;
    Texture output;
    Mesh quad;
    Shader shader;
    Fbo fbo;

    NewFrameNotifier* notifier = nullptr;
    ImageTransferStatus copiedStatus;

    // Not owned. beginFrame renews it each frame, and texture() dereferences it later, so the
    // record must outlive the frame's texture requests. While it is null, texture() returns the
    // last output uncut.
    Config::PanoramaVideoStream* stream = nullptr;
    FrameMetadataOption metadata;
    int32_t recordIndex = 0;
    RemoteVideoKind kind = RemoteVideoKind::plain;
    ImageTransferApi* source = nullptr;
    // Indices into the metadata's packing records, not pointers, so they can be applied to a new
    // frame's records when setMetadata swaps only the metadata.
    std::vector<int32_t> overlays;
    bool updatedThisFrame = false;

    // Order is x0, x1, y0, y1, unlike the x, y, width, height of a ViewportRect.
    std::array<int32_t, 4> region{};
    float occupation = 0.0f;
    bool firstReport = true;
    bool regionChanged = true;

    // Last byte of the capture id. It is compared with PackingRecord::videoId to tell whether a
    // record belongs to this video, and it numbers the name.
    uint8_t videoId = 0;
    uint32_t refused = 0;  // Refusal bits already logged
};

// Requires a source. The values are copied so that readers of this transfer see the source's
// timing and status as their own; the notifier is fetched again each time in case the source now
// returns another one.
void VideoCaptureRemoteStreamer::Impl::copySourceState() {
    notifier = source->newFrameNotifier();
    copiedStatus = source->status();
    // Statistics readers walk the history; a source without one shows ours.
    if (copiedStatus.history == nullptr) copiedStatus.history = &history();
    setTimes(source->lastFrameTime(), source->lastUploadTime());
    setInterval(source->frameInterval(time_now_s()));
}

// Picks the output size by kind and returns false when the old picture should stay. `details` must
// be sorted by ascending area width, because the last entry is taken as the widest. `out` is
// meaningful only when the result is true.
bool VideoCaptureRemoteStreamer::Impl::outputSize(const PackingRecord& base,
                                                  const std::vector<const PackingRecord*>& details, Vec2i sourceSize,
                                                  Vec2i& out) {
    switch (kind) {
        case RemoteVideoKind::plain:
            out = content_size(base);
            break;
        case RemoteVideoKind::cropped:
            if (!positive(area_size(base))) {
                if (firstRefusal(kRefusedArea)) {
                    MIRN_LOG_WARN("%s: empty packing area (%d, %d)-(%d, %d); the picture is kept", name.c_str(),
                                  base.x0, base.y0, base.x1, base.y1);
                }
                return false;
            }
            out = area_size(base);
            break;
        case RemoteVideoKind::focusComposite:
            // The widest detail sets the resolution; the base's own area only its aspect ratio.
            out = details.empty() ? Vec2i{0, 0} : area_size(*details.back());
            // The base counts only if it is this video's own. With neither details nor an own
            // base, `out` stays 0 x 0 and the size check below refuses it.
            if (base.videoId == videoId && positive(area_size(base))) {
                if (details.empty()) {
                    out = area_size(base);
                } else {
                    fit_aspect_ratio(area_size(base), out);
                }
            }
            break;
        case RemoteVideoKind::inactive:
            return false;
    }
    // A 1920 x 1080 source allows up to 3840 x 2160; a source 10000 wide would allow 20000 but is
    // held to 16384. This keeps a bad record from requesting a huge texture.
    const Vec2i limit{std::min(kMaxTextureSide, 2 * std::max(sourceSize.x, 1)),
                      std::min(kMaxTextureSide, 2 * std::max(sourceSize.y, 1))};
    if (!positive(out) || out.x > limit.x || out.y > limit.y) {
        if (firstRefusal(kRefusedSize)) {
            MIRN_LOG_WARN("%s: output size %d x %d outside 1 x 1 .. %d x %d; the picture is kept", name.c_str(), out.x,
                          out.y, limit.x, limit.y);
        }
        return false;
    }
    return true;
}

void VideoCaptureRemoteStreamer::Impl::drawOverlays(const Texture& from,
                                                    const std::vector<const PackingRecord*>& details, Vec2i out) {
    // These factors expect colours already multiplied by alpha, which lets the faded borders blend
    // into what lies beneath. The base must therefore be drawn first.
    set_blending(true, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
    shader.setTexture("src_tex", from);
    shader.setFloat("edge_blend_width", kOverlayEdgeBlend);
    for (const PackingRecord* q : details) {
        // Each detail's area stands for the whole video at its own resolution.
        const float scale = static_cast<float>(q->x1 - q->x0) / static_cast<float>(out.x);
        // Also skips zero and negative area widths, so the divisions below never see a zero scale.
        // `out` was checked by outputSize, so the scale itself is never divided by zero.
        if (scale <= kMinOverlayScale) continue;
        if (!positive(content_size(*q))) {
            if (firstRefusal(kRefusedOverlayContent)) {
                MIRN_LOG_WARN("%s: detail with empty content (%d, %d)-(%d, %d) skipped", name.c_str(), q->cx0,
                              q->cy0, q->cx1, q->cy1);
            }
            continue;
        }
        // One scale, taken from the width, serves both axes and keeps the detail's proportions.
        // With an area 960 wide in an output 1920 wide the scale is 0.5: content 400 wide that
        // starts 10 texels into the area is drawn 800 wide at x = 20.
        ViewportRect place;
        place.height = floor_i32(static_cast<float>(q->cy1 - q->cy0) / scale);
        place.width = floor_i32(static_cast<float>(q->cx1 - q->cx0) / scale);
        place.y = floor_i32(static_cast<float>(q->cy0 - q->y0) / scale);
        place.x = floor_i32(static_cast<float>(q->cx0 - q->x0) / scale);
        if (place.width < 1 || place.height < 1) continue;  // smaller than an output pixel
        mirror_place(q->flags, out, place);
        shader.setVec4i("crop", crop_of(*q));
        set_viewport_rect(place);
        quad.draw(shader);
    }
    set_blending(false, BlendFactor::One, BlendFactor::Zero);
}

// Redraws the output from the source's current picture. The order matters: first the frozen-source
// check, then the copy of the source's state, so status and times stay current even when the
// records allow no cut, and GL state is touched only once everything has been accepted.
void VideoCaptureRemoteStreamer::Impl::cut(Config::PanoramaVideoStream& s) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    const float timeout = s.typeData.video.image_transfer.black_frame_timeout_ms;
    // A negative timeout turns the check off. With 500, a source whose picture has not changed
    // within 500 ms gets the card, drawn at the output's present size.
    if (source != nullptr && output.valid() && timeout >= 0.0f) {
        GpuDropDetector* detector = source->gpuDropDetector();
        if (detector != nullptr && detector->valid() && !detector->changedRecently(timeout)) {
            detector->drawNoSignal(output);  // a frozen source shows the card, not a stale cut
            return;
        }
    }
    if (source != nullptr) copySourceState();
    if (!metadata.hasValue() || kind == RemoteVideoKind::inactive) return;

    const PackingRecord* base = record_at(metadata, recordIndex);
    // A composite needs a valid index too, even when the record there belongs to another video and
    // is not drawn.
    if (base == nullptr) {
        if (firstRefusal(kRefusedIndex)) {
            MIRN_LOG_WARN("%s: packing record %d not among the frame's %zu records; the picture is kept",
                          name.c_str(), recordIndex, metadata.value.packing.size());
        }
        return;
    }
    if (source == nullptr) return;
    const Texture from = source->texture(stream_transfer_settings(s), 0);
    if (!from.valid()) return;

    std::vector<const PackingRecord*> details;
    details.reserve(overlays.size());
    for (int32_t index : overlays) {
        const PackingRecord* q = record_at(metadata, index);
        if (q != nullptr) {
            details.push_back(q);
        } else if (firstRefusal(kRefusedOverlayIndex)) {
            MIRN_LOG_WARN("%s: detail record %d not among the frame's %zu records; skipped", name.c_str(), index,
                          metadata.value.packing.size());
        }
    }
    // Narrowest area first, so the widest, which carries the most texels for the whole video, is
    // drawn last and ends up on top of coarser ones. The stable sort keeps the given order among
    // equal widths, so overlaps don't flicker between frames.
    std::stable_sort(details.begin(), details.end(), [](const PackingRecord* a, const PackingRecord* b) {
        return a->x1 - a->x0 < b->x1 - b->x0;
    });

    // A composite without a record of its own has no base picture under its details; another
    // video's record in that place is not drawn.
    const bool composite = kind == RemoteVideoKind::focusComposite;
    const bool ownBase = !composite || base->videoId == videoId;
    const bool baseContent = positive(content_size(*base));
    if (!composite && !baseContent) {
        if (firstRefusal(kRefusedContent)) {
            MIRN_LOG_WARN("%s: empty content (%d, %d)-(%d, %d) in packing record %d; the picture is kept",
                          name.c_str(), base->cx0, base->cy0, base->cx1, base->cy1, recordIndex);
        }
        return;
    }
    Vec2i out;
    if (!outputSize(*base, details, from.size(), out)) return;
    // The texture is reallocated only on a size change, and the new size is written to the stream
    // record at the same moment so that both agree.
    if (texture_size(output) != out) {
        output = Texture::create(out, TextureType::Tex2d, TextureFormat::RGB, TextureFilter::Mipmap,
                                 TextureWrap::ClampToEdge);
        s.typeData.video.width = out.x;
        s.typeData.video.height = out.y;
    }

    const ViewportRect saved = get_viewport();
    fbo.attachTexture(TargetAttachment::Color, output, CubeFace::None, 0);
    set_blending(false, BlendFactor::One, BlendFactor::Zero);
    fbo.bind(true);
    // Clearing matters where the base does not cover everything: a cropped picture with margins,
    // or a composite without its own base, would otherwise show leftovers of the previous cut.
    fbo.clear({0.0f, 0.0f, 0.0f, 0.0f});
    if (ownBase && baseContent) {
        ViewportRect place{0, 0, out.x, out.y};
        if (kind == RemoteVideoKind::cropped) {
            const Vec2i content = content_size(*base);
            // The content keeps its offset within the area. An area from 100 to 500 with content
            // from 120 to 480 gives an output 400 wide with the picture at x = 20, 360 wide, and a
            // black margin of 20 on either side.
            place = {base->cx0 - base->x0, base->cy0 - base->y0, content.x, content.y};
            mirror_place(base->flags, out, place);
        }
        shader.setTexture("src_tex", from);
        shader.setVec4i("crop", crop_of(*base));
        // Zero switches off the border fade for the base. The uniform must be set here because
        // drawOverlays leaves its own width in the same shader.
        shader.setFloat("edge_blend_width", 0.0f);
        set_viewport_rect(place);
        quad.draw(shader);
    }
    if (!details.empty()) drawOverlays(from, details, out);
    fbo.unbind();
    // Needed after each cut: the output is sampled with a mipmap filter, and smaller levels would
    // otherwise still hold the previous picture.
    output.generateMipmaps();
    set_viewport_rect(saved);
}

std::unique_ptr<VideoCaptureRemoteStreamer> VideoCaptureRemoteStreamer::New::create(
    Engine& engine, const Uuid& captureId, Config::PanoramaVideoStream* stream, ImageTransferApi* source,
    RemoteVideoKind kind, int64_t streamId) {
    // Checked before narrowing to 32 bits, since 4294967297 would otherwise silently become stream
    // 1. Callers must handle the null result.
    if (streamId < 0 || streamId > std::numeric_limits<int32_t>::max()) {
        MIRN_LOG_ERROR("Remote streamer video %u: stream id %lld outside 0..2147483647", captureId.bytes[15],
                       static_cast<long long>(streamId));
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(engine, source, kind, captureId.bytes[15], stream);
    return std::unique_ptr<VideoCaptureRemoteStreamer>(
        new VideoCaptureRemoteStreamer(static_cast<int32_t>(streamId), captureId, engine, std::move(impl)));
}

VideoCaptureRemoteStreamer::VideoCaptureRemoteStreamer(int32_t streamId, const Uuid& captureId, Engine& engine,
                                                       std::unique_ptr<Impl> impl)
    : VideoCaptureBase(streamId, captureId, &engine.entityRegister(), nullptr), impl_(std::move(impl)) {}

VideoCaptureRemoteStreamer::~VideoCaptureRemoteStreamer() = default;

ImageTransferApi* VideoCaptureRemoteStreamer::imageTransfer(const Config::PanoramaVideoStream&) {
    return impl_.get();
}

void VideoCaptureRemoteStreamer::update(const UpdateContext&, Config::PanoramaVideoStream& stream) {
    impl_->cut(stream);
}

// The pointer is into the name string and may dangle once setFrameMetadata changes the kind, so
// don't keep it across frames.
const char* VideoCaptureRemoteStreamer::name() const { return impl_->name.c_str(); }

// Call once per frame, before region reports and texture requests. It allows one new lazy cut and
// lets the next region report replace the old region instead of widening it.
void VideoCaptureRemoteStreamer::beginFrame(Config::PanoramaVideoStream* stream) {
    impl_->stream = stream;
    impl_->updatedThisFrame = false;
    impl_->firstReport = true;
}

void VideoCaptureRemoteStreamer::setFrameMetadata(const PackedVideoGroup& group, const FrameMetadata& metadata) {
    Impl& impl = *impl_;
    RemoteVideoKind kind = static_cast<RemoteVideoKind>(group.kind);
    // The raw integer is tested, which relies on `inactive` being the highest kind. An unknown
    // kind becomes inactive, so cut leaves the last picture in place.
    if (group.kind < 0 || group.kind > static_cast<int32_t>(RemoteVideoKind::inactive)) {
        if (impl.firstRefusal(kRefusedKind)) {
            MIRN_LOG_WARN("%s: unknown video kind %d; the video is shown inactive", impl.name.c_str(), group.kind);
        }
        kind = RemoteVideoKind::inactive;
    }
    if (kind != impl.kind) impl.setKind(kind);
    impl.recordIndex = group.recordIndex;
    impl.overlays = group.members;
    // Stores a copy together with the indices that refer to it, so the caller's metadata may
    // change afterwards.
    impl.metadata = FrameMetadataOption::some(metadata);
}

// Replaces the records alone; kind, record index and details from the last setFrameMetadata then
// apply to the new records.
void VideoCaptureRemoteStreamer::setMetadata(const FrameMetadata& metadata) {
    impl_->metadata = FrameMetadataOption::some(metadata);
}

// Returns a copy, so the result stays valid when the next frame's metadata arrives.
std::optional<PackingRecord> VideoCaptureRemoteStreamer::packedVideoInfo() const {
    const PackingRecord* r = record_at(impl_->metadata, impl_->recordIndex);
    if (r == nullptr) return std::nullopt;
    return *r;
}

Vec2i VideoCaptureRemoteStreamer::textureSize() const { return texture_size(impl_->output); }

ImageTransferApi* VideoCaptureRemoteStreamer::sourceTransfer() const { return impl_->source; }

RemoteVideoKind VideoCaptureRemoteStreamer::kind() const { return impl_->kind; }

void VideoCaptureRemoteStreamer::setScreenRegion(int32_t x0, int32_t x1, int32_t y0, int32_t y1, float occupation) {
    Impl& impl = *impl_;
    const std::array<int32_t, 4> report{x0, x1, y0, y1};
    // The small tolerance keeps rounding noise in the occupation from counting as a change.
    if (report != impl.region || std::fabs(occupation - impl.occupation) > 0.00001f) impl.regionChanged = true;
    if (!impl.regionChanged) return;
    if (impl.firstReport) {
        impl.region = report;
        impl.occupation = occupation;
        impl.firstReport = false;
        return;
    }
    // A video shown in several places gets one enclosing rectangle: after a first report of x 0 to
    // 100, a second of 300 to 400 gives 0 to 400. The occupation is the largest single report, not
    // a sum.
    impl.region[0] = std::min(impl.region[0], x0);
    impl.region[1] = std::max(impl.region[1], x1);
    impl.region[2] = std::min(impl.region[2], y0);
    impl.region[3] = std::max(impl.region[3], y1);
    impl.occupation = std::max(impl.occupation, occupation);
}

// Overwrites the region without merging and raises the changed flag even if the values are the
// same.
void VideoCaptureRemoteStreamer::setViewport(int32_t x0, int32_t x1, int32_t y0, int32_t y1, float occupation) {
    impl_->region = {x0, x1, y0, y1};
    impl_->occupation = occupation;
    impl_->regionChanged = true;
}

std::array<int32_t, 4> VideoCaptureRemoteStreamer::viewport() const { return impl_->region; }

float VideoCaptureRemoteStreamer::screenOccupation() const { return impl_->occupation; }

bool VideoCaptureRemoteStreamer::viewportChanged() const { return impl_->regionChanged; }

// For the reader to call once it has used the region; until then viewportChanged() stays true.
void VideoCaptureRemoteStreamer::clearViewportChanged() { impl_->regionChanged = false; }

}  // namespace Mirn
