#include "modules/video_capture/clone_calibration.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/panorama_video_api.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "math/view_projection.h"
#include "modules/video_capture/stream_reference.h"
#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_clone.h"

namespace Mirn {

namespace {

// Width and height of the picture left after the margins (up, down, left, right).
Vec2i picture_size(Vec2i frame, Vec4i crop) { return {frame.x - crop.z - crop.w, frame.y - crop.x - crop.y}; }

bool positive(Vec2i v) { return v.x > 0 && v.y > 0; }

// The source's camera view into the clone's, which keeps its stream number.
void copy_view(const Config::CameraRigSettingsView* from, Config::CameraRigSettingsView* to) {
    if (from == nullptr || to == nullptr || from == to) return;
    const int32_t no = to->no;
    *to = *from;
    to->no = no;
}

// U+E157 of the icon font: the mark of a flat video showing a copy.
constexpr const char* kCloneMark = "\xEE\x85\x97";

}  // namespace

Config::PanoramaVideoSettings* panorama_settings_of(Entity* entity) {
    auto* panorama = dynamic_cast<PanoramaVideoApi*>(entity);
    return panorama != nullptr ? panorama->getPanoramaVideoSettings() : nullptr;
}

bool is_stitched_video(const Config::PanoramaVideoSettings* settings) {
    return settings != nullptr && settings->type == Config::PanoramaVideoType::panorama_video_config;
}

bool is_flat_video(const Config::PanoramaVideoSettings* settings) {
    return settings != nullptr && settings->type == Config::PanoramaVideoType::flat_video_config;
}

namespace {

// The linear form of the same change, for the rare pair of corners whose rays cannot fix the
// scale (both on one image row): the lens centre moves with the frame, radii scale with the
// picture heights.
void adapt_view_linearly(Config::CameraRigSettingsView& result, const Config::CameraRigSettingsView& base,
                         Vec2i oldSize, Vec4i oldCrop, Vec2i newSize, Vec4i newCrop) {
    const Vec2i oldPicture = picture_size(oldSize, oldCrop);
    const Vec2i newPicture = picture_size(newSize, newCrop);
    const double h0 = oldPicture.y, w0 = oldPicture.x;
    const double h1 = newPicture.y, w1 = newPicture.x;
    const double px = base.offset.x * h0 / 2.0 + w0 / 2.0;
    const double py = h0 / 2.0 - base.offset.y * h0 / 2.0;
    const double u = (oldCrop.z + px) / oldSize.x;
    const double v = (oldCrop.x + py) / oldSize.y;
    const double nx = u * newSize.x - newCrop.z;
    const double ny = v * newSize.y - newCrop.x;
    result.offset.x = static_cast<float>((nx - w1 / 2.0) * 2.0 / h1);
    result.offset.y = static_cast<float>((h1 / 2.0 - ny) * 2.0 / h1);
    const double scale = (h0 / h1) * (static_cast<double>(newSize.y) / oldSize.y);
    for (float& k : result.k) k = static_cast<float>(k * scale);
}

}  // namespace

void adapt_view_to_crop(Config::CameraRigSettingsView& result, const Config::CameraRigSettingsView& base,
                        Vec2i oldSize, Vec4i oldCrop, Vec2i newSize, Vec4i newCrop) {
    result = base;
    const Vec2i oldPicture = picture_size(oldSize, oldCrop);
    const Vec2i newPicture = picture_size(newSize, newCrop);
    if (!positive(oldSize) || !positive(newSize) || !positive(oldPicture) || !positive(newPicture)) return;

    // The old lens with its pose cleared: rays in the camera's own frame.
    LensModel lens;
    lens_coefficients(base, lens.k);
    lens.offset = base.offset;
    lens.max_theta = base.max_theta;
    const double sx = double(oldSize.x) / newSize.x, sy = double(oldSize.y) / newSize.y;
    const double h0 = oldPicture.y, aspect0 = double(oldPicture.x) / h0;
    const double W = newPicture.x, H = newPicture.y;

    // A new-frame pixel as a point of the old picture (x in [0, aspect], y from the top, in
    // picture heights), and back from the old lens's image plane to the new picture's pixels.
    const auto old_point = [&](double x, double y) {
        return Vec2{float((x * sx - oldCrop.z) / h0), float((y * sy - oldCrop.x) / h0)};
    };
    const auto new_pixel = [&](double planeX, double planeY) {
        const double px = (planeX + aspect0) * h0 / 2.0, py = (1.0 - planeY) * h0 / 2.0;
        return std::pair{(px + oldCrop.z) / sx - newCrop.z, (py + oldCrop.x) / sy - newCrop.x};
    };
    const LensRay a = lens_unproject(lens, oldPicture.x, oldPicture.y, Vec3{}, quat_identity(),
                                     old_point(newCrop.z, newSize.y - newCrop.y));
    const LensRay b = lens_unproject(lens, oldPicture.x, oldPicture.y, Vec3{}, quat_identity(),
                                     old_point(newSize.x - newCrop.w, newCrop.x));
    const double ra = lens_radius(lens, a.theta), rb = lens_radius(lens, b.theta);
    const double lengthA = std::hypot(double(a.direction.x), double(a.direction.y));
    const double lengthB = std::hypot(double(b.direction.x), double(b.direction.y));
    const double ux = lengthA > 0 ? a.direction.x / lengthA : 0.0, uy = lengthA > 0 ? a.direction.y / lengthA : 0.0;
    const double vx = lengthB > 0 ? b.direction.x / lengthB : 0.0, vy = lengthB > 0 ? b.direction.y / lengthB : 0.0;

    // Where the rays must land: the new picture's corners, or, for a corner outside the lens's
    // field (its ray clamped to max_theta), where the clamped rays meet the old image plane.
    std::pair<double, double> p{0.0, H}, q{W, 0.0};
    constexpr float kClamped = 1.1920929e-6f;
    if (std::fabs(a.theta - lens.max_theta) <= kClamped || std::fabs(b.theta - lens.max_theta) <= kClamped) {
        p = new_pixel(lens.offset.x + ra * ux, lens.offset.y + ra * uy);
        q = new_pixel(lens.offset.x + rb * vx, lens.offset.y + rb * vy);
    }
    const double d = (vy * rb - uy * ra) * H;
    if (!(H > 0.0) || std::fabs(d) < 1.1920929e-6) {
        adapt_view_linearly(result, base, oldSize, oldCrop, newSize, newCrop);
        return;
    }
    const double c = 2.0 * (p.second - q.second) / d;
    result.offset.x = static_cast<float>((2.0 * p.first - W) / H - c * ra * ux);
    result.offset.y = static_cast<float>(1.0 - 2.0 * p.second / H - c * ra * uy);
    for (float& k : result.k) k = static_cast<float>(k * c);
}

bool calibration_views_equal(const Config::CameraRigSettingsView& a, const Config::CameraRigSettingsView& b) {
    if (!(a.offset == b.offset) || !(a.position == b.position) || a.max_theta != b.max_theta) return false;
    const Mat4 ra = rotation_matrix(a.rotation);
    const Mat4 rb = rotation_matrix(b.rotation);
    if (!std::equal(std::begin(ra.m), std::end(ra.m), std::begin(rb.m))) return false;
    float ka[5], kb[5];
    lens_coefficients(a, ka);
    lens_coefficients(b, kb);
    return std::equal(std::begin(ka), std::end(ka), std::begin(kb));
}

bool view_holds_calibration(const Config::CameraRigSettingsView& view) {
    if (view.offset.x != 0.0f || view.offset.y != 0.0f) return true;
    if (view.position.x != 0.0f || view.position.y != 0.0f || view.position.z != 0.0f) return true;
    float k[5];
    lens_coefficients(view, k);
    return k[1] != 0.0f || k[2] != 0.0f || k[3] != 0.0f || k[4] != 0.0f;
}

Vec4i clone_calibration_margins(const CloneAutoCrop& found) {
    Vec4i k{std::max(found.margins.x, found.outside.x), std::max(found.margins.y, found.outside.y),
            std::max(found.margins.z, found.outside.z), std::max(found.margins.w, found.outside.w)};
    if (k.x + k.y > found.areaSize.y) k.x = k.y = 0;
    if (k.z + k.w > found.areaSize.x) k.z = k.w = 0;
    return k;
}

CloneCalibrationMemory::CloneCalibrationMemory() { made.no = -1; }

void clone_sync_calibration(CloneCalibrationMemory& memory, Config::CameraRigSettingsView* entry,
                            Vec2i& calibrationSize, Vec4i& calibrationCrop, Vec2i areaSize, Vec4i margins) {
    if (entry == nullptr) return;
    const bool nothingMade = memory.made.no == -1;
    const bool sizeUnknown = calibrationSize == Vec2i{0, 0};
    // Take the view as it stands as the calibration for the current crop.
    const auto takeCurrent = [&] {
        memory.made = *entry;
        memory.lastWritten = *entry;
        calibrationSize = areaSize;
        calibrationCrop = margins;
    };

    if (nothingMade && !sizeUnknown) {
        memory.made = *entry;
        memory.lastWritten = *entry;
        return;
    }
    if (sizeUnknown && view_holds_calibration(*entry)) {
        // A project of before the size was kept: the view is remembered, and only an edit
        // makes it the calibration of the current crop.
        if (nothingMade) {
            memory.made = *entry;
            memory.lastWritten = *entry;
        } else if (!calibration_views_equal(*entry, memory.lastWritten)) {
            takeCurrent();
        }
        return;
    }
    const Vec2i madePicture = picture_size(calibrationSize, calibrationCrop);
    const bool madeRegion = madePicture.x > 0 || madePicture.y > 0;
    if (memory.made.no == entry->no && madeRegion && calibration_views_equal(*entry, memory.lastWritten)) {
        if (areaSize == calibrationSize && margins == calibrationCrop) {
            memory.lastWritten = memory.made;
        } else {
            adapt_view_to_crop(memory.lastWritten, memory.made, calibrationSize, calibrationCrop, areaSize, margins);
        }
        *entry = memory.lastWritten;
        return;
    }
    takeCurrent();
}

void clone_source_picked(Entity* owner, Config::PanoramaVideoStream& stream, const StreamReference& source) {
    auto& s = stream.typeData.video.capture.implData.clone();
    Config::PanoramaVideoSettings* ownerSettings = panorama_settings_of(owner);
    if (is_flat_video(ownerSettings) && owner->getSettings() != nullptr) {
        // A remote streamer's video reaches a scene through its LLTP captures.
        const bool streamerSource = source.capture != nullptr && std::string(source.capture->name()) == "LLTP";
        if (s.sync_stream_name_from_streamer && streamerSource) {
            stream.name.clear();
            owner->getSettings()->id.clear();
        } else if (source.entity != nullptr) {
            std::string name = source.entity->getName();
            if (name.empty()) name = source.entity->getTypeName();
            owner->getSettings()->id = name + " " + kCloneMark;
        }
    }
    if (source.capture == nullptr) return;
    if (source.entity != nullptr && source.entity == owner) {
        s.sync_calibration = false;
        return;
    }
    copy_view(find_stream_entry(panorama_settings_of(source.entity), source.capture->streamId()),
              find_stream_entry(ownerSettings, stream.id));
}

void clone_follow_source(Engine& engine, Entity* owner, Config::PanoramaVideoSettings& settings,
                         const VideoCaptureBase& capture, Config::PanoramaVideoStream& stream) {
    if (std::string(capture.name()) != "Clone") return;
    const auto& s = stream.typeData.video.capture.implData.clone();
    if (!s.sync_stream_name_from_streamer && !s.sync_calibration && !s.sync_crop_and_vignetting) return;
    clone_follow_reference(engine, settings, capture, stream, resolve_stream_reference(engine, s.clone_stream, owner));
}

void clone_follow_reference(Engine& engine, Config::PanoramaVideoSettings& settings, const VideoCaptureBase& capture,
                            Config::PanoramaVideoStream& stream, const StreamReference& source) {
    if (std::string(capture.name()) != "Clone") return;
    const auto& s = stream.typeData.video.capture.implData.clone();
    const bool stitched = is_stitched_video(&settings);
    // What the clone takes from its source is the source's report, not the operator's edit: the
    // undo history keeps it as it is (Engine::changeStreamFromOutside).
    // A remote streamer's stream names come with its entity; any other source lends its name.
    if (s.sync_stream_name_from_streamer && stitched && source.entity != nullptr) {
        const std::string name = source.entity->getName();
        if (stream.name != name) engine.changeStreamFromOutside(stream, [&name](Config::PanoramaVideoStream& to) { to.name = name; });
    }

    if (!s.sync_calibration && !s.sync_crop_and_vignetting) return;
    Config::PanoramaVideoSettings* sourceSettings = panorama_settings_of(source.entity);
    if (source.capture == nullptr || !stitched || !is_stitched_video(sourceSettings)) return;
    if (s.sync_calibration) {
        const Config::CameraRigSettingsView* from = find_stream_entry(sourceSettings, source.capture->streamId());
        const Config::CameraRigSettingsView* to = find_stream_entry(&settings, capture.streamId());
        if (from != nullptr && to != nullptr && from != to) {
            Config::CameraRigSettingsView view = *from;
            view.no = to->no;
            if (!(view == *to)) {
                const int32_t id = capture.streamId();
                engine.changeStreamAndVideoFromOutside(settings, stream, [&view, id](Config::PanoramaVideoSettings& video, Config::PanoramaVideoStream&) {
                    copy_view(&view, find_stream_entry(&video, id));
                });
            }
        }
    }
    if (s.sync_crop_and_vignetting && source.stream != nullptr && source.stream != &stream) {
        const Config::CropData crop = source.stream->typeData.video.crop;
        if (!(stream.typeData.video.crop == crop)) {
            engine.changeStreamFromOutside(stream, [&crop](Config::PanoramaVideoStream& to) { to.typeData.video.crop = crop; });
        }
    }
}

}  // namespace Mirn
