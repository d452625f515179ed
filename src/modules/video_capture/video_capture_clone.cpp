/*
 * Resolves a stream reference to another capture, then either passes that capture's image transfer
 * on or draws a cropped copy of its picture into textures held by Impl. On each update the clone
 * writes the values that follow from the source into its stream's settings, then queues runJob, or
 * renders at once when there is no queue or no entity. Impl::render finds the source again,
 * mirrors its metadata, status and times, works out the crop and draws. The source size that
 * update and the panel rely on is measured by render, so it lags behind and is unknown before the
 * first successful one.
 */
#include "modules/video_capture/video_capture_clone.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "engine/engine.h"
#include "config/panorama_video_settings_helpers.h"
#include "entity/entity.h"
#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/gl/fbo.h"
#include "graphics/gl/global.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/texture/image_filter.h"
#include "modules/video_capture/clone_calibration.h"
#include "modules/video_capture/stream_reference.h"
#include "modules/video_capture/stream_report.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture_clone_impl.h"
#include "types/frame/frame_metadata.h"
#include "utils/chrono.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

// The clones alive on the render thread. A render job is queued with a raw pointer and runs
// after every scene was updated; a clone destroyed in between must not be touched.
std::unordered_set<const VideoCaptureClone::Impl*>& live_clones() {
    static std::unordered_set<const VideoCaptureClone::Impl*> clones;
    return clones;
}

// Turns a fraction of an extent into whole pixels. NaN and infinities count as 0, so a broken
// setting crops nothing; 0.25 of 1920 gives 480, and 1.7 is clamped to the full 1920.
int32_t round_px(float fraction, int32_t extent) {
    const float f = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
    return static_cast<int32_t>(std::lround(static_cast<double>(extent) * f));
}

// Start at most extent - 1, end at least 1; an empty span becomes one pixel wide: ending one
// past the start when the start lies before `inside`, else starting one before the end.
void repair_span(int32_t& start, int32_t& end, int32_t extent, int32_t inside) {
    // Only these two limits apply to a span that is not empty, so it may still reach past the
    // extent: 120..130 on 100 becomes 99..130. An empty 40..40 with `inside` 100 becomes 40..41;
    // with `inside` 40 it becomes 39..40.
    start = std::min(start, extent - 1);
    end = std::max(end, 1);
    if (start >= end) {
        if (start >= 0 && start < inside) {
            end = start + 1;
        } else {
            start = std::max(end - 1, 0);
        }
    }
}

// Distance of the content span [c0, c1) to both borders of an extent, as fractions.
void span_fractions(int32_t c0, int32_t c1, int32_t extent, float& startFraction, float& endFraction) {
    const float e = static_cast<float>(extent);
    // Wholly before the extent: the end fraction takes everything, so the two add up to 1 and
    // nothing remains between them. The next two cases also add up to 1, with the cut at the far
    // border or at c0.
    if (c1 < 0) {
        startFraction = 0.0f;
        endFraction = 1.0f;
    } else if (c0 >= extent) {
        startFraction = 1.0f;
        endFraction = 0.0f;
    } else if (c1 <= c0) {
        startFraction = static_cast<float>(c0) / e;
        endFraction = static_cast<float>(extent - c0) / e;
    } else {
        // Parts of the span beyond the extent count as distance 0. For 480..1440 on 1920 both
        // fractions are 0.25; for -10..1440 the first is 0 and the second stays 0.25.
        startFraction = static_cast<float>(std::max(c0, 0)) / e;
        endFraction = static_cast<float>(std::max(extent - c1, 0)) / e;
    }
}

// The source stream's record; a capture registered by hand has no owner and so no record: the
// defaults stand in.
const Config::PanoramaVideoStream& source_record(const StreamReference& ref) {
    static const Config::PanoramaVideoStream kDefaults;
    return ref.stream != nullptr ? *ref.stream : kDefaults;
}

// Excluding the clone itself matters because imageTransfer and update call the source's
// imageTransfer; a clone that referred to itself would recurse without end.
bool is_source(const StreamReference& ref, const VideoCaptureBase* self) {
    return ref.capture != nullptr && ref.capture != self;
}

}  // namespace

// The up and down fractions scale with the height, left and right with the width: {0.1, 0.1, 0.25,
// 0.25} on 1920 x 1080 gives {108, 108, 480, 480}. Opposite margins are rounded independently and
// may together exceed the extent, so callers must check what is left.
Vec4i clone_pixel_crop(const Vec4& fractions, Vec2i size) {
    return {round_px(fractions.x, size.y), round_px(fractions.y, size.y), round_px(fractions.z, size.x),
            round_px(fractions.w, size.x)};
}

// Example on 1920 x 1080: area 0..960 by 0..1080 with content 10..950 by 20..1060 gives margins
// {20, 20, 10, 10}, area size 960 x 1080, and a hard crop of 20/1080 up and down, 10/1920 left and
// 970/1920 right. The hard crop follows the content, not the area.
CloneAutoCrop clone_auto_crop(const PackingRecord* records, size_t count, int32_t videoId, Vec2i size) {
    CloneAutoCrop result;
    if (size.x < 1 || size.y < 1) return result;
    for (size_t i = 0; i < count; ++i) {
        // The first record with the id wins; later duplicates are not looked at.
        if (records[i].videoId != videoId) continue;
        int32_t x0 = records[i].x0, y0 = records[i].y0, x1 = records[i].x1, y1 = records[i].y1;
        int32_t cx0 = records[i].cx0, cy0 = records[i].cy0, cx1 = records[i].cx1, cy1 = records[i].cy1;
        const bool empty = cx1 <= cx0 || cy1 <= cy0;
        const bool outside = cx1 <= 0 || cx0 >= size.x || cy1 <= 0 || cy0 >= size.y;
        // One bad axis repairs both axes of both rectangles. The area goes first because its
        // repaired x1 and y1 are the `inside` bounds for the content spans.
        if (empty || outside) {
            repair_span(x0, x1, size.x, size.x);
            repair_span(y0, y1, size.y, size.y);
            repair_span(cx0, cx1, size.x, x1);
            repair_span(cy0, cy1, size.y, y1);
        }
        result.found = true;
        result.margins = {cy0 - y0, y1 - cy1, cx0 - x0, x1 - cx1};
        result.areaSize = {x1 - x0, y1 - y0};
        // Pixels by which the area sticks out of the image, per side: y0 = -8 gives 8 for up, and
        // an area inside the image gives zeros.
        result.outside = {std::max(0, -y0), std::max(0, y1 - size.y), std::max(0, -x0), std::max(0, x1 - size.x)};
        span_fractions(cy0, cy1, size.y, result.hardCrop.x, result.hardCrop.y);
        span_fractions(cx0, cx1, size.x, result.hardCrop.z, result.hardCrop.w);
        return result;
    }
    return result;
}

bool clone_focus_crop(Vec2i source, Vec2i& center, Vec2i& size, Vec4& crop) {
    if (source.x <= 1 || source.y <= 1) return false;
    // Size is limited before center, since the center's range depends on the half size. Both are
    // written back to the caller's values, which in update are the stored focus settings.
    size.x = std::min(size.x, source.x);
    size.y = std::min(size.y, source.y);
    // Integer halves, so an odd size shows one pixel less: 301 gives a half of 150 and a window of
    // 300.
    const int32_t hx = size.x / 2;
    const int32_t hy = size.y / 2;
    // Keeps the whole window inside the source. With a width of 1920 and a window of 400, a center
    // of 100 moves to 200, giving left 0 and right (1920 - 200 - 200) / 1920 = 1520/1920.
    center.x = std::min(std::max(center.x, hx), source.x - hx);
    center.y = std::min(std::max(center.y, hy), source.y - hy);
    const float w = static_cast<float>(source.x);
    const float h = static_cast<float>(source.y);
    int32_t r = source.x - hx - center.x;
    if (r < 1) r = 0;
    int32_t d = source.y - hy - center.y;
    if (d < 1) d = 0;
    crop.x = std::max(0.0f, static_cast<float>(center.y - hy) / h);
    crop.y = std::min(1.0f, static_cast<float>(d) / h);
    crop.z = std::max(0.0f, static_cast<float>(center.x - hx) / w);
    crop.w = std::min(1.0f, static_cast<float>(r) / w);
    return true;
}

VideoCaptureClone::Impl::Impl(Engine* e, Entity* owner)
    : engine(e), entity(owner), history("VideoCaptureClone::Impl::frameTimeHistory", time_now_s()) {
    // One time stamp serves both fields, so the clone reports its creation time until a render
    // copies the source's times.
    const double now = time_now_s();
    lastFrame = now;
    lastUpload = now;
    // Points at the clone's own history, so the mirrored status has one to offer before any source
    // is known.
    mirroredStatus.history = &history;
    // A 1 x 1 texture stands in until render knows the cropped size and replaces it.
    output = Texture::create({1, 1}, TextureType::Tex2d, TextureFormat::RGB, TextureFilter::Linear,
                             TextureWrap::ClampToEdge);
    quad = engine->meshFactory().instanceVertTex("full_render_quad");
    crop = engine->shaderFactory().instanceVertFrag("clone_crop");
    cropUint = engine->shaderFactory().createVertFrag("clone_crop", "clone_crop_uint");
    filter = ImageFilter::create(engine->meshFactory(), engine->shaderFactory());
    // Registered as the last step: had an earlier step thrown, the destructor would not run and
    // the set would keep a stale address.
    live_clones().insert(this);
}

VideoCaptureClone::Impl::~Impl() { live_clones().erase(this); }

// Filters the clone's own output, because render fetches the source's picture with its filter
// switched off. The filter result lives in `filter`; the output texture remains the input, and
// texture() picks between them.
bool VideoCaptureClone::Impl::update(const ImageTransferSettings& settings, double) {
    if (settings.apply_filter && filter.valid()) filter.apply(settings.filter, output);
    return true;
}

// Kind 0 is the colour picture, filtered if the settings ask for it. Kind 1 is the integer
// picture: the cropped copy once one was drawn, before that the source's uncropped one. Other
// kinds give an empty texture.
Texture VideoCaptureClone::Impl::texture(const ImageTransferSettings& settings, int32_t kind) {
    if (kind == 0) return settings.apply_filter && filter.valid() ? filter.outputTexture() : output;
    if (kind != 1) return Texture();
    if (outputUint.valid()) return outputUint;
    return source != nullptr ? source->texture(settings, 1) : Texture();
}

// The flag is taken from the source's transfer rather than kept here, so the clone has no
// new-frame count of its own; 0 without a source.
int32_t VideoCaptureClone::Impl::takeNewFrameFlag() { return source != nullptr ? source->takeNewFrameFlag() : 0; }

GpuDropDetector* VideoCaptureClone::Impl::gpuDropDetector() {
    return source != nullptr ? source->gpuDropDetector() : nullptr;
}

// The owning entity is passed along so that a reference can be resolved relative to it. The lookup
// runs anew on each call, so a source that appears, vanishes or is replaced is noticed without any
// cached link.
StreamReference VideoCaptureClone::Impl::findSource(const Config::PanoramaVideoStream& stream) {
    return resolve_stream_reference(*engine, stream.typeData.video.capture.implData.clone().clone_stream, entity);
}

void VideoCaptureClone::Impl::runJob(void* argument) {
    auto* impl = static_cast<Impl*>(argument);
    // The set is searched by address alone, and this test must stay first: reading jobStream is
    // allowed only once the clone is known to be alive.
    if (live_clones().count(impl) == 0 || impl->jobStream == nullptr) return;
    Config::PanoramaVideoStream* stream = impl->jobStream;
    // Cleared before rendering, so if update queued several jobs before they ran, the first one
    // draws and the others return early. The stream itself is borrowed and has to outlive the
    // queued job.
    impl->jobStream = nullptr;
    impl->render(*stream);
}

// Must run with the GL context current. Each early return leaves the previous output in place, so
// a source that drops out keeps its last cropped picture in the texture.
void VideoCaptureClone::Impl::render(Config::PanoramaVideoStream& stream) {
    auto& s = stream.typeData.video.capture.implData.clone();
    const StreamReference ref = findSource(stream);
    source = is_source(ref, self) ? ref.capture->imageTransfer(source_record(ref)) : nullptr;
    if (source == nullptr) return;
    // Always the unfiltered source: the clone filters its own output.
    ImageTransferSettings sourceSettings = stream_transfer_settings(source_record(ref));
    sourceSettings.apply_filter = false;
    const Texture sourceTexture = source->texture(sourceSettings, 0);
    if (!sourceTexture.valid()) return;
    // Everything the clone reports about its source is copied here in one go, so metadata, status,
    // times and size come from the same render. The panel reads this metadata too.
    metadata = source->lastUploadedMetadata();
    notifier = source->newFrameNotifier();
    const ImageTransferStatus status = source->status();
    mirroredStatus.bufferCount = status.bufferCount;
    mirroredStatus.bufferedFrames = status.bufferedFrames;
    mirroredStatus.hasUploaded = status.hasUploaded;
    // Falls back to the clone's own history, so the pointer handed on is not null even if the
    // source has none.
    mirroredStatus.history = status.history != nullptr ? status.history : &history;
    lastFrame = source->lastFrameTime();
    lastUpload = source->lastUploadTime();
    interval = source->frameInterval(time_now_s());
    sourceSize = sourceTexture.size();
    const Vec2i size = sourceSize;

    // Without packing metadata, or when the followed id is not in it, hard_crop keeps its last
    // value and the picture goes on with the old crop.
    if (s.auto_video_crop && metadata.hasValue() && !metadata.value.packing.empty()) {
        const CloneAutoCrop found = clone_auto_crop(metadata.value.packing.data(), metadata.value.packing.size(),
                                                    s.auto_video_crop_id, size);
        if (found.found) {
            s.hard_crop = found.hardCrop;
            const Vec4i margins = clone_calibration_margins(found);
            // Migration records the present area and margins as the calibration reference. It has
            // to precede the sync below, which is given these stored values together with the
            // current ones.
            if (migrateRequested) {
                s.calibration_size = found.areaSize;
                s.calibration_crop = margins;
            }
            // A stitched owner keeps the stream's camera view right for the followed video's
            // current size and margins.
            Config::PanoramaVideoSettings* owner = panorama_settings_of(entity);
            if (is_stitched_video(owner)) {
                clone_sync_calibration(calibration, find_stream_entry(owner, stream.id), s.calibration_size,
                                       s.calibration_crop, found.areaSize, margins);
            }
        }
    }
    // Reset even if no record matched, so a request does not fire later on some other layout. The
    // returns above leave it pending until a source picture is there.
    migrateRequested = false;

    const Vec4i px = clone_pixel_crop(s.hard_crop, size);
    // 1920 x 1080 with margins {0, 0, 480, 480} leaves 960 x 1080. Margins that meet or overlap
    // give less than 1 and end the render before a texture is created.
    const Vec2i out{size.x - px.z - px.w, size.y - px.x - px.y};
    if (out.x < 1 || out.y < 1) return;  // nothing left to show: the last output stays
    // The texture is recreated only when the cropped size changes, and the stream's size is
    // updated along with it; otherwise the same texture is drawn over.
    if (texture_size(output) != out) {
        output = Texture::create(out, TextureType::Tex2d, TextureFormat::RGB, TextureFilter::Mipmap,
                                 TextureWrap::ClampToEdge);
        stream.typeData.video.width = out.x;
        stream.typeData.video.height = out.y;
    }
    const float h = static_cast<float>(size.y);
    const float w = static_cast<float>(size.x);
    // Fractions are derived again from the rounded pixels so that the drawn part matches the
    // output size exactly: 0.1 of 1079 rounds to 108, and 108/1079 is what the shader gets.
    const Vec4 fractions{static_cast<float>(px.x) / h, static_cast<float>(px.y) / h, static_cast<float>(px.z) / w,
                         static_cast<float>(px.w) / w};
    drawCrop(crop, sourceTexture, fractions, output);
    // The output is created with a mipmap filter, and drawing fills only level 0, so the smaller
    // levels must be rebuilt after each draw.
    output.generateMipmaps();

    const Texture sourceUint = source->texture(sourceSettings, 1);
    if (sourceUint.valid() && sourceUint.width() > 0 && sourceUint.height() > 0) {
        if (texture_size(outputUint) != out) {
            // Integer textures cannot be filtered linearly in GL, hence Nearest here and a
            // separate shader for the draw.
            outputUint = Texture::create(out, TextureType::Tex2d, TextureFormat::RGBA16UI, TextureFilter::Nearest,
                                         TextureWrap::ClampToEdge);
        }
        drawCrop(cropUint, sourceUint, fractions, outputUint);
    }
}

// Draws the part of `from` inside the crop fractions over the whole of `to`. Both textures share
// one framebuffer object, so the target is attached anew on each call. The caller's viewport is
// saved first and put back at the end, as the draw needs one of the target's size.
void VideoCaptureClone::Impl::drawCrop(Shader& shader, const Texture& from, const Vec4& fractions, const Texture& to) {
    shader.setTexture("src_tex", from);
    shader.setVec4("crop", fractions);
    const ViewportRect viewport = get_viewport();
    fbo.attachTexture(TargetAttachment::Color, to, CubeFace::None, 0);
    set_viewport_size(to.size());
    // With blending off the new pixels replace the old ones; the target is not cleared beforehand.
    set_blending(false, BlendFactor::One, BlendFactor::Zero);
    fbo.bind(true);
    quad.draw(shader);
    fbo.unbind();
    set_viewport_rect(viewport);
}

std::unique_ptr<VideoCaptureClone> VideoCaptureClone::create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                            Entity* entity) {
    MIRN_ASSERT(engine != nullptr);
    auto impl = std::make_unique<Impl>(engine, entity);
    Impl* raw = impl.get();
    // Plain `new` because the constructor is private and std::make_unique could not reach it.
    std::unique_ptr<VideoCaptureClone> clone(new VideoCaptureClone(stream, engine, std::move(impl)));
    // Impl exists before the clone does, so its back pointer is filled in here. Without it render
    // could not tell the clone from a real source.
    raw->self = clone.get();
    return clone;
}

VideoCaptureClone::VideoCaptureClone(const Config::PanoramaVideoStream& stream, Engine* engine,
                                     std::unique_ptr<Impl> impl)
    : VideoCaptureBase(stream.id, stream.uuid, &engine->entityRegister(), nullptr), impl_(std::move(impl)) {}

// Defined here, where Impl is a complete type, as std::unique_ptr needs that to delete it.
VideoCaptureClone::~VideoCaptureClone() = default;

ImageTransferApi* VideoCaptureClone::imageTransfer(const Config::PanoramaVideoStream& stream) {
    Impl& impl = *impl_;
    // gaveResult records whether this latest call found a usable source; it turns true only after
    // the source returned a transfer.
    impl.gaveResult = false;
    const StreamReference ref = impl.findSource(stream);
    if (!is_source(ref, this)) return nullptr;
    ImageTransferApi* transfer = ref.capture->imageTransfer(source_record(ref));
    if (transfer == nullptr) return nullptr;
    impl.gaveResult = true;
    // The source is required even when the clone hands out its own transfer, so a lost source
    // gives null rather than a stale copy.
    if (stream.typeData.video.capture.implData.clone().use_texture && impl.output.valid()) return &impl;
    return transfer;
}

void VideoCaptureClone::update(const UpdateContext& context, Config::PanoramaVideoStream& stream) {
    Impl& impl = *impl_;
    auto& s = stream.typeData.video.capture.implData.clone();
    const StreamReference ref = impl.findSource(stream);
    const bool hasSource = is_source(ref, this);
    const Config::PanoramaVideoStream& sourceStream = source_record(ref);
    ImageTransferApi* transfer = hasSource ? ref.capture->imageTransfer(sourceStream) : nullptr;

    // What the clone takes from its source (its crop, its filtering, the switch to the source's
    // texture that an automatic crop needs) is the source's report, not the operator's edit: the
    // undo history keeps it as it is (report_stream).
    const auto report = [&](const auto& differs, const std::function<void(Config::PanoramaVideoStream&)>& write) {
        // Reports only on a difference, so an unchanged source causes no write per frame. The
        // writer gets the stream to change as its argument and must not touch `stream` directly.
        // It captures locals by reference, so it has to run before update returns.
        if (differs(stream)) report_stream(impl.engine, stream, write);
    };
    // A copy in which this stream is no clone (an earlier state) has no such field.
    const auto isClone = [](const Config::PanoramaVideoStream& to) {
        return to.typeData.video.capture.impl == Config::PanoramaVideoStreamCaptureVideoType::clone;
    };
    if (s.auto_video_crop && impl.sourceSize.x > 0 && impl.sourceSize.y > 0) {
        report([&](Config::PanoramaVideoStream& to) { return !to.typeData.video.capture.implData.clone().use_texture; },
               [&](Config::PanoramaVideoStream& to) {
                   if (isClone(to)) to.typeData.video.capture.implData.clone().use_texture = true;
               });
    }
    if (s.focus_region.enable) {
        // The hard crop takes over the source stream's own crop, so the focus window is measured
        // inside the picture the source shows.
        if (hasSource && ref.stream != nullptr) {
            const Config::CropData& c = ref.stream->typeData.video.crop;
            const Vec4 hard{c.up, c.down, c.left, c.right};
            report([&](Config::PanoramaVideoStream& to) { return to.typeData.video.capture.implData.clone().hard_crop != hard; },
                   [&](Config::PanoramaVideoStream& to) {
                       if (isClone(to)) to.typeData.video.capture.implData.clone().hard_crop = hard;
                   });
        }
        const Vec4i px = clone_pixel_crop(s.hard_crop, impl.sourceSize);
        const Vec2i cropped{impl.sourceSize.x - px.z - px.w, impl.sourceSize.y - px.x - px.y};
        Vec4 crop;
        // With no source size yet the cropped size is not above 1, the call returns false and the
        // stream's crop stays as it is. Otherwise center and size are limited in the settings
        // themselves.
        if (clone_focus_crop(cropped, s.focus_region.center, s.focus_region.size, crop)) {
            const auto same = [&](const Config::CropData& c) {
                // Exact comparison is enough: the same inputs give the same floats, so a settled
                // window is not reported again.
                return c.up == crop.x && c.down == crop.y && c.left == crop.z && c.right == crop.w;
            };
            report([&](Config::PanoramaVideoStream& to) { return !same(to.typeData.video.crop); },
                   [&](Config::PanoramaVideoStream& to) {
                       Config::CropData& c = to.typeData.video.crop;
                       c.up = crop.x;
                       c.down = crop.y;
                       c.left = crop.z;
                       c.right = crop.w;
                   });
        }
    }

    // The clone's stream shows the source's size and filtering when it hands the source's
    // transfer on; with its own texture it shows the output's size.
    if (transfer != nullptr && !s.use_texture) {
        const Texture texture = transfer->texture(stream_transfer_settings(sourceStream), 0);
        if (texture.valid()) {
            stream.typeData.video.width = texture.width();
            stream.typeData.video.height = texture.height();
            const Config::ImageTransferSettings& from = sourceStream.typeData.video.image_transfer;
            const bool applyFilter = from.apply_filter;
            const auto filter = from.filter;
            report(
                [&](Config::PanoramaVideoStream& to) {
                    const Config::ImageTransferSettings& t = to.typeData.video.image_transfer;
                    return t.apply_filter != applyFilter || t.filter != filter;
                },
                [&](Config::PanoramaVideoStream& to) {
                    to.typeData.video.image_transfer.apply_filter = applyFilter;
                    to.typeData.video.image_transfer.filter = filter;
                });
        }
    } else if (s.use_texture && impl.output.valid() && impl.sourceSize.x > 0) {
        // The source size is checked because the output is still 1 x 1 before the first render,
        // and that must not become the stream's size.
        stream.typeData.video.width = impl.output.width();
        stream.typeData.video.height = impl.output.height();
    }

    if (!s.use_texture) return;
    if (context.deferredCalls != nullptr && impl.entity != nullptr) {
        // Stored before the job is queued, as runJob does nothing without it.
        impl.jobStream = &stream;
        context.deferredCalls->push_back({&Impl::runJob, &impl, impl.entity});
    } else {
        impl.render(stream);  // no scene walk to defer to (a capture outside any entity)
    }
}

void VideoCaptureClone::render(Config::PanoramaVideoStream& stream) { impl_->render(stream); }

Vec2i VideoCaptureClone::sourceSize() const { return impl_->sourceSize; }

}  // namespace Mirn
