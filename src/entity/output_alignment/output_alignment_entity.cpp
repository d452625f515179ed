/*
 * Places flat video children inside one output frame and describes that layout twice: as
 * transforms in front of the camera and as integer packing records. doDraw supplies the field of
 * view, and doUpdate does nothing until that reaches 1 degree. doUpdate then collects the
 * children, settles their ids, writes their transforms and queues a PackingInput per video.
 * computePackingRecords turns that queue into records, usually later through the context's
 * deferred calls. The children's settings are the shared state: ids, positions and scales are read
 * from them and corrected in place, so the GUI and the auto packer work on the same values.
 */
#include "entity/output_alignment/output_alignment_entity.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "camera/camera_fps.h"
#include "common/scene_events.h"
#include "common/video_encode_common.h"
#include "config/settings_messages.h"
#include "engine/engine.h"
#include "entity/entity_context.h"
#include "entity/entity_mixins.h"
#include "entity/output_alignment/output_alignment_impl.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "math/rotation.h"
#include "modules/video_capture/stream_selector.h"
#include "network/com_channel_manager.h"
#include "scene/entity_register.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/video_packing_state.h"
#include "utils/chrono.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// Scene events the alignment raises while it drives the desktop camera.
constexpr int32_t kSceneEventResetDesktopCamera = 0;
constexpr int32_t kSceneEventInhibitMouseLook = 1;
// An unchanged list is sent again once more than this many seconds have passed since the timer was
// last set.
constexpr double kResendSeconds = 1.0;

// The mask keeps the result in 0 ... 3 whatever number the settings hold; a stored 5 reads as 1.
int32_t quarter_turns(Config::RotationSetting rot) { return static_cast<int32_t>(rot) & 3; }

// Rounds half away from zero into [lo, hi]; counts a clamp.
int32_t round_clamped(double v, int32_t lo, int32_t hi, int32_t* clamped) {
    // The range tests run on the double, before the cast, because casting a double outside the
    // int32 range is undefined. Both tests are needed in this form: NaN fails the first comparison
    // and ends at lo.
    const double r = std::round(v);
    if (!(r >= lo)) {  // also NaN
        if (clamped) ++*clamped;
        return lo;
    }
    if (r > hi) {
        if (clamped) ++*clamped;
        return hi;
    }
    return static_cast<int32_t>(r);
}
// Callers pass v - 0.5, which makes this round halves down: 2.5 arrives as 2.0 and gives 2, where
// round_clamped would give 3.
int32_t ceil_clamped(double v, int32_t lo, int32_t hi, int32_t* clamped) {
    return round_clamped(std::ceil(v), lo, hi, clamped);
}
constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();

// Finds the stream by its id, not by its place in the list. The pointer refers into pv.streams, so
// it must not be kept across a change of that list. Null when no stream has id 1.
Config::PanoramaVideoStream* stream_one(Config::PanoramaVideoSettings& pv) {
    for (Config::PanoramaVideoStream& s : pv.streams) {
        if (s.id == 1) return &s;
    }
    return nullptr;
}

// The capture type is tested first because clone() may be read only while the capture holds a
// clone.
bool is_focus_region(const Config::PanoramaVideoStream& stream) {
    const Config::PanoramaVideoStreamCaptureVideo& capture = stream.typeData.video.capture;
    return capture.impl == Config::PanoramaVideoStreamCaptureVideoType::clone && capture.implData.clone().focus_region.enable;
}

// Reads the ids from the settings at the time of the call, so ids given out earlier in the same
// update are already included. Children without a stream 1 count too, although
// collect_alignment_children skips them.
std::vector<int32_t> child_ids(Entity& entity) {
    std::vector<int32_t> ids;
    for (const std::unique_ptr<Entity>& c : entity.getChildren()) {
        if (Config::PanoramaVideoSettings* pv = flat_video_settings(c.get())) ids.push_back(pv->typeData.flat_video_config.output_alignment_data.id);
    }
    return ids;
}

}  // namespace

// ---- pure computations ------------------------------------------------------------------------

int32_t next_free_alignment_id(const std::vector<int32_t>& ids) {
    // Counting up from the largest leaves gaps alone while it can: {1, 3} gives 4, not 2. Once 255
    // is in use the second pass fills the first gap: {1, 2, 255} gives 3.
    int32_t largest = 0;
    for (int32_t id : ids) {
        if (id >= 1 && id <= 255) largest = std::max(largest, id);
    }
    if (largest < 255) return largest + 1;
    bool used[256] = {};
    for (int32_t id : ids) {
        if (id >= 1 && id <= 255) used[id] = true;
    }
    for (int32_t id = 1; id <= 255; ++id) {
        if (!used[id]) return id;
    }
    return 0;
}

// Resetting the legacy fields to 0 and 1 is what makes the conversion happen once; with those
// values the next call returns at the first test. Nothing is changed when it returns false, so the
// call can be repeated until the source size is known.
bool convert_legacy_alignment(Config::OutputAlignmentData& data, Vec2i out, Vec2i source, float entityScaleX) {
    const bool legacyPosition = data.alignmentFromLeftPrecent != 0.0f || data.alignmentFromTopPrecent != 0.0f;
    const bool legacySize = data.sizePrecentageHeight != 1.0f;
    if (!legacyPosition && !legacySize) return true;
    if (source.x == 1 && source.y == 1) return false;
    int32_t clamped = 0;
    if (legacyPosition) {
        data.position_px.x = round_clamped(double(out.x) * data.alignmentFromLeftPrecent, kI32Min, kI32Max, &clamped);
        data.position_px.y = round_clamped(double(out.y) * data.alignmentFromTopPrecent, kI32Min, kI32Max, &clamped);
        data.alignmentFromLeftPrecent = data.alignmentFromTopPrecent = 0.0f;
    }
    if (legacySize) {
        // The legacy size is a share of the output height. With 0.5 of 1080 and a 3840x2160 source
        // the scale is 540 / 2160 = 0.25. After a quarter turn the source's width stands upright,
        // so the scale is divided by 3840 / 2160 and becomes 0.140625, which again gives 3840 *
        // 0.140625 = 540 pixels.
        data.scale = float(out.y) * data.sizePrecentageHeight / float(source.y);
        data.sizePrecentageHeight = 1.0f;
        if (quarter_turns(data.rot) % 2 == 1) data.scale /= float(source.x) / float(source.y);
        if (entityScaleX < -1.0f) data.mirror = true;
    }
    if (clamped > 0) MIRN_LOG_WARN("Legacy output alignment position beyond the 32-bit range, clamped");
    return true;
}

// Yields two rectangles in coded pixels: x0 ... y1 is the whole source as if uncropped, cx0 ...
// cy1 the part left after the crop. positionPx is the corner of the cropped part, so the whole
// picture starts further left and up. With output and coded width 1920, position 100, k 0.5 and a
// left crop of 0.1, C is 0.05 and x0 = 100 - 96 = 4, x1 = 964, cx0 = 100, cx1 = 964. outW and outH
// must not be zero.
PackingRecord compute_packing_record(const PackingInput& in, int32_t* clamped) {
    const double K = in.k, J = in.j, l = in.left, r = in.right, u = in.up, d = in.down;
    // A, B, C and D are the crops at the right, bottom, left and top edge as they appear in the
    // output, in shares of its size. The crop itself is stored for the unrotated source, so each
    // quarter turn picks other sides: for rot 1 the left edge is cropped by the source's up value.
    double A = K * r, B = J * d, C = K * l, D = J * u;  // no rotation
    switch (in.rot) {
        case 1: A = K * d, B = J * l, C = K * u, D = J * r; break;
        case 2: A = K * l, B = J * u, C = K * r, D = J * d; break;
        case 3: A = K * u, B = J * r, C = K * d, D = J * l; break;
        default: break;
    }
    const double W2 = in.encodeSize.x, H2 = in.encodeSize.y;
    // Positions are in output pixels, while the record is in coded pixels; the two sizes differ
    // when the output is odd or was scaled for the encoder.
    const double sx = W2 / in.outW, sy = H2 / in.outH;
    const double px = in.positionPx.x, py = in.positionPx.y;
    const double X = (px / in.outW - C) * W2, Y = (py / in.outH - D) * H2;
    constexpr int32_t lo = -32768, hi = 32767;
    PackingRecord rec;
    rec.videoId = in.id;
    rec.flags = static_cast<uint8_t>((in.rot & 3) | (in.autoPacking ? kPackingAutoPacked : 0) |
                                     (in.mirror ? kPackingMirrored : 0) | (in.focusRegion ? kPackingFocusRegion : 0));
    // Horizontal edges round halves down and vertical edges round halves away from zero: 2.5 gives
    // 2 for x and 3 for y. Clamping to the 16-bit range comes before the cast, which would
    // otherwise wrap.
    rec.x0 = static_cast<int16_t>(ceil_clamped(X - 0.5, lo, hi, clamped));
    rec.y0 = static_cast<int16_t>(round_clamped(Y, lo, hi, clamped));
    rec.x1 = static_cast<int16_t>(ceil_clamped(W2 * K + X - 0.5, lo, hi, clamped));
    rec.y1 = static_cast<int16_t>(round_clamped(H2 * J + Y, lo, hi, clamped));
    rec.cx0 = static_cast<int16_t>(ceil_clamped(px * sx - 0.5, lo, hi, clamped));
    rec.cy0 = static_cast<int16_t>(round_clamped(py * sy, lo, hi, clamped));
    rec.cx1 = static_cast<int16_t>(ceil_clamped((K - (A + C)) * W2 + px * sx - 0.5, lo, hi, clamped));
    rec.cy1 = static_cast<int16_t>(round_clamped((J - (B + D)) * H2 + py * sy, lo, hi, clamped));
    return rec;
}

// ---- children ---------------------------------------------------------------------------------

Vec2i alignment_output_size(Engine* engine) {
    // A zero in either component tells the callers that no output size is known; negative values
    // are turned into 0 for the same test.
    if (engine == nullptr || !*engine || !engine->videoPackingState()) return {0, 0};
    const Vec2i out = engine->videoPackingState().get();
    return {std::max(out.x, 0), std::max(out.y, 0)};
}

// The result holds raw pointers to the children and into their settings, so it is good only while
// neither changes; callers build it afresh. Children that are no flat video or lack stream 1 are
// left out, so an index here is not a child index. With autoPacking the call also writes: it
// resets rotation and mirroring in the settings.
std::vector<AlignmentChild> collect_alignment_children(Entity& entity, bool autoPacking, bool* clamped) {
    std::vector<AlignmentChild> out;
    for (const std::unique_ptr<Entity>& c : entity.getChildren()) {
        Config::PanoramaVideoSettings* pv = flat_video_settings(c.get());
        Config::PanoramaVideoStream* stream = pv != nullptr ? stream_one(*pv) : nullptr;
        if (stream == nullptr) continue;
        AlignmentChild child;
        child.entity = c.get();
        child.stream = stream;
        child.data = &pv->typeData.flat_video_config.output_alignment_data;
        if (autoPacking) {
            child.data->rot = Config::RotationSetting::zero;
            child.data->mirror = false;
        }
        child.source = AutoPacker::captureFrameSize(c.get(), *stream);
        // At least 1 pixel per side keeps the later divisions by the source size defined. A size
        // of 0x0 thus becomes 1x1, which convert_legacy_alignment takes as not known yet.
        child.source = {std::max(child.source.x, 1), std::max(child.source.y, 1)};
        const Config::CropData& crop = stream->typeData.video.crop;
        const bool turned = quarter_turns(child.data->rot) % 2 == 1;
        // Everything named rotated is as seen in the output: a 3840x2160 source turned by 90
        // degrees becomes 2160x3840, and its up and down crops then reduce the width.
        child.rotatedSource = turned ? Vec2i{child.source.y, child.source.x} : child.source;
        child.rotatedCropW = turned ? crop.up + crop.down : crop.left + crop.right;
        child.rotatedCropH = turned ? crop.left + crop.right : crop.up + crop.down;
        int32_t n = 0;
        // Pixels left after crop and scale: 3840 wide, a quarter cropped, scale 0.5 gives 0.75 *
        // 0.5 * 3840 = 1440.
        child.outputSize.x = round_clamped(double(1.0f - child.rotatedCropW) * child.data->scale * child.rotatedSource.x,
                                           kI32Min, kI32Max, &n);
        child.outputSize.y = round_clamped(double(1.0f - child.rotatedCropH) * child.data->scale * child.rotatedSource.y,
                                           kI32Min, kI32Max, &n);
        // The flag is only raised here, not cleared, so the caller has to start it at false.
        if (n > 0 && clamped != nullptr) *clamped = true;
        child.focusRegion = is_focus_region(*stream);
        out.push_back(child);
    }
    return out;
}

// ---- the entity -------------------------------------------------------------------------------

std::unique_ptr<Entity> OutputAlignmentEntity::create(Engine* engine, Config::EntitySettings* settings) {
    return std::make_unique<OutputAlignmentEntity>(engine, settings);
}

OutputAlignmentEntity::OutputAlignmentEntity(Engine* engine, Config::EntitySettings* settings)
    : Entity(engine, settings), impl_(std::make_unique<Impl>()) {
    impl_->engine = engine;
    impl_->resendTimer = time_now_s();
    // Without a usable engine the packer stays empty, which is why its uses are guarded by a test.
    if (engine != nullptr && *engine) impl_->packer = AutoPacker::New::create(*engine);
}

OutputAlignmentEntity::~OutputAlignmentEntity() = default;

const std::vector<OutputAlignment::AlignmentEntry>& OutputAlignmentEntity::getAlignmentState() const { return impl_->state; }

// Returns a copy. From the clearing in doUpdate until the deferred computation has run there are
// no records, and a call in between reports status 1.
OutputAlignmentEntity::PackedVideos OutputAlignmentEntity::getPackedVideos() const {
    PackedVideos out;
    if (impl_->records.empty()) return out;
    out.status = 0;
    out.records = impl_->records;
    return out;
}

bool OutputAlignmentEntity::isEnabled() const { return impl_->enabled; }
void OutputAlignmentEntity::setEnabled(bool enabled) { impl_->enabled = enabled; }
void OutputAlignmentEntity::setFov(float degrees) { impl_->fov = degrees; }
bool OutputAlignmentEntity::autoLayoutFailed() const { return impl_->autoLayoutFailed; }
const std::string& OutputAlignmentEntity::publishedText() const { return impl_->publishedText; }

void OutputAlignmentEntity::doDraw(DrawContext* context, const Mat4&, const Mat4&) {
    if (context == nullptr || context->offscreenView) return;  // a virtual camera or light probe pass
    if (auto* camera = dynamic_cast<CameraFps*>(context->camera)) impl_->fov = camera->getFov();
}

void OutputAlignmentEntity::doUpdate(UpdateContext* context, Mat4*) {
    Impl& m = *impl_;
    // Written as a negated comparison so that a NaN field of view also stops here. The return
    // comes before the lists are cleared, so records and state of an earlier update stay readable.
    if (getSettings() == nullptr || !(m.fov >= 1.0f)) return;
    if (m.packer) m.packer.applyPendingCrops();
    if (m.enabled) {
        if (context != nullptr && context->events != nullptr) {
            context->events->raise(kSceneEventResetDesktopCamera);
            context->events->raise(kSceneEventInhibitMouseLook);
        }
        // The child placement below does not take this entity's own transform into account, so
        // that transform is reset and locked on each enabled update.
        lockTransform(true);
        resetTransform();
    }
    m.records.clear();
    m.state.clear();
    // pending and pendingChildren are parallel lists: they are filled, read and cleared together,
    // and an index must mean the same video in both.
    m.pending.clear();
    m.pendingChildren.clear();

    const Vec2i out = alignment_output_size(m.engine);
    const bool haveOutput = out.x > 0 && out.y > 0;
    const float a = haveOutput ? float(out.x) / float(out.y) : 1.0f;
    bool clamped = false;
    std::vector<AlignmentChild> children = collect_alignment_children(*this, m.autoPackingActive, &clamped);

    // Right edge of the videos that already have an id, such as 1000 + 1920 = 2920. The sum is
    // taken in 64 bits because two int32 values can overflow 32.
    int64_t right = 0;
    for (const AlignmentChild& c : children) {
        if (c.data->id != 0) right = std::max(right, int64_t(c.data->position_px.x) + c.outputSize.x);
    }
    if (right > kI32Max) {
        right = kI32Max;
        clamped = true;
    }

    const Config::OutputAlignmentSettings& settings = getSettings()->typeData.output_alignment();
    EntityRegister* entities = m.engine != nullptr && *m.engine ? &m.engine->entityRegister() : nullptr;
    SceneManager* scenes = m.engine != nullptr && *m.engine && m.engine->sceneManager() ? &m.engine->sceneManager() : nullptr;
    std::vector<Config::AlignmentData> list;
    std::vector<int32_t> used;
    bool missingId = false;
    for (size_t i = 0; i < children.size(); ++i) {
        AlignmentChild& c = children[i];
        Config::OutputAlignmentData& data = *c.data;
        Config::AlignmentData entry;
        entry.name = c.entity->getName();
        entry.id = data.id;
        list.push_back(entry);

        // Legacy fractions need the output and the source size; until both are known the child waits.
        if (haveOutput && !convert_legacy_alignment(data, out, c.source, c.entity->getSettings()->scale.x)) continue;

        // A focus region has no id, rotation or mirroring of its own. It takes rotation and
        // mirroring from the plain video with the same id, and its id from the video whose capture
        // it clones. If that capture is not found, the id stays as it was.
        if (c.focusRegion) {
            for (const AlignmentChild& other : children) {
                if (&other == &c || other.focusRegion || other.data->id != data.id) continue;
                data.mirror = other.data->mirror;
                data.rot = other.data->rot;
            }
            const auto& clone = c.stream->typeData.video.capture.implData.clone();
            VideoCaptureBase* target =
                entities != nullptr ? StreamSelector::findCapture(entities, scenes, nullptr, clone.clone_stream.c_str()) : nullptr;
            for (const AlignmentChild& other : children) {
                if (target == nullptr || other.focusRegion) continue;
                auto* owner = dynamic_cast<HasVideoCaptures*>(other.entity);
                VideoCaptureBase* capture = owner != nullptr ? owner->getVideoCaptureByStreamId(1) : nullptr;
                if (capture == target) data.id = other.data->id;
            }
        } else {
            if (data.id < 0 || data.id > 255) data.id = 0;  // never a truncated id byte
            // The first child with an id keeps it and a later duplicate gets a new one: 3, 3
            // becomes 3, 4. The search covers all children's ids, not just those handled so far,
            // so a new video ahead of one with id 5 gets 6 and does not collide with it.
            if (data.id != 0 && std::find(used.begin(), used.end(), data.id) != used.end()) {
                data.id = next_free_alignment_id(child_ids(*this));
            } else if (data.id == 0) {
                data.id = next_free_alignment_id(child_ids(*this));
                // A video new to the layout starts at the right edge of the existing ones if that
                // lies inside the output; otherwise it keeps its stored position.
                if (data.id != 0 && right < out.x) data.position_px.x = static_cast<int32_t>(right);
            }
            if (data.id == 0) missingId = true;
            else used.push_back(data.id);
        }

        if (haveOutput) {
            // J and K are the shares of the output's height and width that the uncropped, rotated
            // source covers. A 3840x2160 source at scale 0.5 in a 1920x1080 output gives 1 and 1.
            const float J = float(c.rotatedSource.y) * data.scale / float(out.y);
            const float K = (float(c.rotatedSource.x) / float(c.rotatedSource.y)) * J / a;
            if (m.enabled) {
                Config::EntitySettings& es = *c.entity->getSettings();
                const float z = settings.z_postion;
                const float t = std::tan(m.fov * 0.5f * std::numbers::pi_v<float> / 180.0f);
                // W is the width of the view at distance |z|: with a 90 degree field of view and z
                // = -1, t is 1 and W is 2. W / a is the matching height.
                const float W = 2.0f * t * std::fabs(z);
                const int32_t rot = quarter_turns(data.rot);
                // J measures the rotated picture's height, but the scale applies to the unrotated
                // one. For a quarter turn the source's aspect ratio is therefore divided out; the
                // E in position.y cancels it again.
                const float E = rot % 2 == 1 ? float(c.source.x) / float(c.source.y) : 1.0f;
                const float Hv = W / a / E;
                const float s = Hv * J * 0.5f;
                es.scale = Vec3{data.mirror ? -s : s, s, s};
                // The position is the centre of the cropped picture, mapped from pixels to -1 ...
                // 1 and then to half the view. With W = 2, K = 0.5, no crop and x = 0 this gives
                // -0.5, the centre of the left half. The y factor is negative because pixel rows
                // count downwards.
                es.position = Vec3{((1.0f - c.rotatedCropW) * K + 2.0f * data.position_px.x / out.x - 1.0f) * W * 0.5f,
                                   ((1.0f - c.rotatedCropH) * J + 2.0f * data.position_px.y / out.y - 1.0f) * (-Hv * 0.5f * E), z};
                es.rotation = Rotation::fromEulerDegrees(Vec3{0, 0, 0});
                es.pre_rotation = Rotation::fromEulerDegrees(Vec3{0, 0, 90.0f * float(rot)});
                c.entity->lockTransform(true);
            }
            // An id must fit the record's single byte, so a video without one gets a transform but
            // no record.
            if (data.id >= 1 && data.id <= 255) {
                PackingInput in;
                in.id = static_cast<uint8_t>(data.id);
                in.rot = quarter_turns(data.rot);
                in.mirror = data.mirror;
                in.focusRegion = c.focusRegion;
                in.autoPacking = m.autoPackingActive;
                in.positionPx = data.position_px;
                in.k = K;
                in.j = J;
                in.outW = float(out.x);
                in.outH = float(out.y);
                m.pending.push_back(in);
                m.pendingChildren.push_back(c.entity->getUuid());
            }
        }
        m.state.push_back(AlignmentEntry{data.id, c.focusRegion, c.entity->getUuid()});
    }
    // Logs once when the condition begins; the flag follows the condition, so a later recurrence
    // is logged again. The clamp warnings work the same way.
    if (missingId && !m.warnedNoId) {
        MIRN_LOG_WARN("Output Alignment %s: more than 255 videos, the ones beyond get no id and are not packed",
                      getName().c_str());
    }
    m.warnedNoId = missingId;
    if (clamped && !m.warnedClamp) {
        MIRN_LOG_WARN("Output Alignment %s: a video's size or position is beyond the 32-bit range and was clamped",
                      getName().c_str());
    }
    m.warnedClamp = clamped;

    if (!m.pending.empty()) {
        if (context != nullptr && context->deferredCalls != nullptr) {
            // The call carries a raw pointer to this entity, which must still exist when the queue
            // runs. Without a queue the records are computed at once.
            context->deferredCalls->push_back(DeferredCall{&OutputAlignmentEntity::runDeferred, this, this});
        } else {
            computePackingRecords();
        }
    }

    // Publishing: on a change of the list or of the active scene, then once per second.
    Scene* active = scenes != nullptr ? scenes->getActiveScene() : nullptr;
    if (active != nullptr) {
        const int32_t sceneIndex = scenes->getActiveSceneIndex().value;
        // A different active scene counts as a change even when names and ids are equal, so the
        // list is sent anew after a switch.
        bool same = list.size() == m.published.size() && sceneIndex == m.publishedScene;
        for (size_t i = 0; same && i < list.size(); ++i) {
            same = list[i].name == m.published[i].name && list[i].id == m.published[i].id;
        }
        bool send = false;
        const double now = time_now_s();
        if (!same) {
            m.published = list;
            m.publishedScene = sceneIndex;
            m.resendTimer = now;
            Config::AlignmentMessage message;
            message.alignmentData = list;
            // If encoding fails the text is left empty, and nothing is sent until the list or
            // scene changes again. Repeats reuse the encoded text.
            if (!Config::encode_settings_message(message, &m.publishedText)) m.publishedText.clear();
            send = !m.publishedText.empty();
        } else if (now - m.resendTimer > kResendSeconds) {
            m.resendTimer = now;
            send = !m.publishedText.empty();
        }
        Entity* root = active->getRootEntity();
        // The comparison above runs wherever the entity is, but only one that belongs to the
        // active scene sends.
        const bool inActiveScene = root != nullptr && (root == this || root->isDescendant(this));
        if (send && inActiveScene && m.engine->comChannelManager()) {
            m.engine->comChannelManager().sendMessage(
                Uuid(), Config::SettingsMessage<Config::AlignmentMessage>::kId,
                Slice<const uint8_t>(reinterpret_cast<const uint8_t*>(m.publishedText.data()),
                                     static_cast<int32_t>(m.publishedText.size())));
        }
    }

    // Runs last so that the packer sees the state built in this update. Its answer takes effect in
    // the next update, when the children are collected.
    if (m.packer) m.autoPackingActive = m.packer.update(*this);
}

void OutputAlignmentEntity::runDeferred(void* self) { static_cast<OutputAlignmentEntity*>(self)->computePackingRecords(); }

void OutputAlignmentEntity::computePackingRecords() {
    Impl& m = *impl_;
    Engine* engine = m.engine;
    int32_t clamped = 0;
    for (size_t i = 0; i < m.pending.size(); ++i) {
        PackingInput in = m.pending[i];
        if (!(in.outW > 0.0f) || !(in.outH > 0.0f)) continue;
        // Clears the lowest bit to get an even size: 1921 becomes 1920.
        Vec2i size{static_cast<int32_t>(in.outW) & ~1, static_cast<int32_t>(in.outH) & ~1};
        if (engine != nullptr && *engine) {
            const Config::VideoEncoderSettings& encoder =
                engine->projectSettings().stream_settings.typeData.realtime_nvenc_gstreamer.encoder_settings;
            if (encoder.force_valid_nvdec_hevc_resolution && encoder.codec == Config::VideoCodec::hevc) {
                compute_scaled_encode_size(size, double(in.outH) / double(in.outW));
            }
        }
        in.encodeSize = size;
        // The child is looked up again by its id because it may be gone since the update. In that
        // case the crop stays 0 and a record is still written.
        Entity* child = engine != nullptr && *engine ? engine->entityRegister().findEntity(m.pendingChildren[i]) : nullptr;
        Config::PanoramaVideoSettings* pv = flat_video_settings(child);
        const Config::PanoramaVideoStream* stream = pv != nullptr ? stream_one(*pv) : nullptr;
        if (stream != nullptr) {
            // The crop is read now and not when the input was queued, so a change made in between
            // is included.
            const Config::CropData& crop = stream->typeData.video.crop;
            in.left = crop.left;
            in.right = crop.right;
            in.up = crop.up;
            in.down = crop.down;
        }
        m.records.push_back(compute_packing_record(in, &clamped));
    }
    // With the queue emptied, a further call adds no duplicate records.
    m.pending.clear();
    m.pendingChildren.clear();
    if (clamped > 0 && !m.warnedPackingClamp) {
        MIRN_LOG_WARN("Output Alignment %s: packing coordinates beyond the 16-bit range were clamped", getName().c_str());
    }
    m.warnedPackingClamp = clamped > 0;
}

}  // namespace Mirn
