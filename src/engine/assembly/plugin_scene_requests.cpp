// The scene requests of plug-ins on entity kinds above the plug-in host: a flexbox's layout and
// items, a stream's display name (a remote streamer names its streams), a ray against a
// stitched video's streams and the quality of a video cube's continuous calibration.
// The caller's request record is read through plugin_host::Request (fields at their byte offsets,
// from byte 16); arrays are written only up to the capacity the caller gave. Render thread.

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/assembly/plugin_upper_hooks.h"
#include "engine/engine.h"
#include "entity/plugin_entity/plugin_host_scene_request.h"
#include "entity/entity_mixins.h"
#include "entity/flexbox/flexbox.h"
#include "entity/panorama/stitched_video_parameters.h"
#include "entity/panorama/video_cube.h"
#include "entity/panorama_video_api.h"
#include "processing/calibration/calibration.h"
#include "entity/remote_streamer/remote_streamer.h"
#include "generated_settings/alignment_settings.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_remote_streamer.h"
#include "scene/entity_reference.h"

namespace Mirn {

namespace {

using plugin_host::Request;
using plugin_host::kCannotWrite;
using plugin_host::kFailed;
using plugin_host::kMissing;
using plugin_host::kNoEntity;
using plugin_host::kNullPointer;
using plugin_host::kOk;
using plugin_host::kOutOfRange;
using plugin_host::kUnknownKind;

Flexbox* flexbox_of(Entity* caller, const Request& r) {
    const char* reference = r.get<const char*>(16);
    return reference != nullptr ? dynamic_cast<Flexbox*>(find_entity_by_reference(reference, caller)) : nullptr;
}

// Kind 15: the flexbox's padding and its laid-out items {uuid, x, y, width, height}.
int32_t flexbox_layout(Entity* caller, bool write, const Request& r) {
    if (r.get<const char*>(16) == nullptr) return kNullPointer;
    Flexbox* box = flexbox_of(caller, r);
    Config::EntitySettings* settings = box != nullptr ? box->getSettings() : nullptr;
    if (settings == nullptr) return kNoEntity;
    const Vec4& padding = settings->typeData.flexbox().padding;
    auto* paddingOut = r.get<uint8_t*>(24);
    if (write) {
        if (paddingOut == nullptr) return kNullPointer;
        Vec4 value;
        std::memcpy(&value, paddingOut, sizeof value);
        plugin_host::change_entity_from_plugin(*box, [&value](Config::EntitySettings& record) {
            if (record.type == Config::EntityType::flexbox) record.typeData.flexbox().padding = value;
        });
        return kOk;
    }
    auto* count = r.get<int32_t*>(40);
    if (count == nullptr) return kNullPointer;
    const std::vector<FlexboxItem>& items = box->getItems();
    if (auto* entries = r.get<uint8_t*>(32)) {
        if (paddingOut == nullptr) return kNullPointer;
        std::memcpy(paddingOut, &padding, sizeof padding);
        const size_t n = std::min(items.size(), static_cast<size_t>(std::max(*count, 0)));
        for (size_t i = 0; i < n; ++i) {
            const int32_t layout[4] = {items[i].x, items[i].y, items[i].width, items[i].height};
            std::memcpy(entries + 32 * i, items[i].uuid.bytes.data(), 16);
            std::memcpy(entries + 32 * i + 16, layout, sizeof layout);
        }
    }
    *count = static_cast<int32_t>(std::min<size_t>(items.size(), INT32_MAX));
    return kOk;
}

// Kind 28: the flexbox's items {uuid, kind 0-3}.
int32_t flexbox_items(Entity* caller, const Request& r) {
    Flexbox* box = flexbox_of(caller, r);
    if (box == nullptr) return kNoEntity;
    auto* count = r.get<int32_t*>(32);
    if (count == nullptr) return kNullPointer;
    const std::vector<FlexboxItem>& items = box->getItems();
    if (auto* entries = r.get<uint8_t*>(24)) {
        const size_t n = std::min(items.size(), static_cast<size_t>(std::max(*count, 0)));
        for (size_t i = 0; i < n; ++i) {
            if (items[i].kind < 0 || items[i].kind > 3) return kOutOfRange;
            std::memcpy(entries + 20 * i, items[i].uuid.bytes.data(), 16);
            std::memcpy(entries + 20 * i + 16, &items[i].kind, 4);
        }
    }
    *count = static_cast<int32_t>(std::min<size_t>(items.size(), INT32_MAX));
    return kOk;
}

// Kind 33: a stream's display name; at most the capacity is copied, terminated only when shorter.
int32_t stream_name(Entity* caller, const Request& r) {
    const char* reference = r.get<const char*>(16);
    auto* length = r.get<int32_t*>(40);
    if (reference == nullptr || length == nullptr) return kNullPointer;
    Entity* found = find_entity_by_reference(reference, caller);
    auto* videos = dynamic_cast<HasVideoCaptures*>(found);
    if (videos == nullptr) return kNoEntity;
    const int32_t streamId = r.get<int32_t>(24);
    VideoCaptureBase* capture = videos->getVideoCaptureByStreamId(streamId);
    if (capture == nullptr) return kMissing;
    std::string name;
    auto* streamer = dynamic_cast<RemoteStreamer*>(found);
    if (streamer != nullptr && dynamic_cast<VideoCaptureRemoteStreamer*>(capture) != nullptr) {
        const std::vector<Config::AlignmentData>& names = streamer->streamNames();
        if (capture->captureIndex() < names.size()) name = names[capture->captureIndex()].name;
    } else {
        for (Config::PanoramaVideoStream* stream : videos->getStreams()) {
            if (stream != nullptr && stream->id == capture->streamId()) name = stream->name;
        }
        if (name.empty()) name = capture->name();
    }
    if (name.empty()) return kMissing;
    auto* buf = r.get<char*>(32);
    if (buf == nullptr) {
        *length = static_cast<int32_t>(std::min<size_t>(name.size(), INT32_MAX - 1)) + 1;
        return kOk;
    }
    const size_t capacity = static_cast<size_t>(std::max(*length, 0));
    std::memcpy(buf, name.data(), std::min(name.size(), capacity));
    if (name.size() < capacity) buf[name.size()] = '\0';
    return kOk;
}

// Kind 27 on a stitched video: one hit entry per stream where the ray meets the stitching
// geometry, at most the caller's capacity of them.
int32_t stitched_ray_hits(Entity* caller, const Request& r) {
    Entity* found = find_entity_by_reference(r.get<const char*>(16), caller);
    auto* videos = dynamic_cast<HasVideoCaptures*>(found);
    auto* capacity = r.get<int32_t*>(48);
    auto* hits = r.get<uint8_t*>(56);
    if (videos == nullptr || capacity == nullptr || hits == nullptr) return kNoEntity;
    Ray ray;
    std::memcpy(&ray.origin, r.base + 24, sizeof(Vec3));
    std::memcpy(&ray.direction, r.base + 36, sizeof(Vec3));
    const int32_t streams = static_cast<int32_t>(std::min<size_t>(videos->getStreams().size(), INT32_MAX));
    std::vector<StreamRayProjection> projections;
    if (!project_ray_into_streams(found, ray, streams, &projections)) return kNoEntity;
    const size_t n = std::min(projections.size(), static_cast<size_t>(std::max(*capacity, 0)));
    std::memcpy(hits, projections.data(), n * sizeof(StreamRayProjection));
    return kOk;
}

// Kind 24: the quality of a video cube's continuous calibration (24) and how far its error
// histories are (28). A panorama video without one (another renderer, or no CUDA) fails.
int32_t continuous_calibration_quality(Entity* caller, const Request& r) {
    const char* reference = r.get<const char*>(16);
    if (reference == nullptr) return kNullPointer;
    auto* video = dynamic_cast<PanoramaVideoApi*>(find_entity_by_reference(reference, caller));
    if (video == nullptr) return kNoEntity;
    auto* cube = dynamic_cast<VideoCube*>(video->getVideoRenderer());
    Calibration* calibration = cube != nullptr ? cube->getCalibration() : nullptr;
    if (calibration == nullptr || !calibration->getAutoCalibration()) return kFailed;
    float progress = 0.0f;
    const float quality = calibration->getAutoCalibration().currentQuality(&progress);
    r.put<float>(24, quality);
    r.put<float>(28, progress);
    return kOk;
}

}  // namespace

int32_t upper_scene_request(Engine& /*engine*/, Entity* caller, int32_t kind, bool write, uint8_t* record) {
    const Request r{record};
    switch (kind) {
    case 15: return flexbox_layout(caller, write, r);
    case 28: return write ? kCannotWrite : flexbox_items(caller, r);
    case 33: return write ? kCannotWrite : stream_name(caller, r);
    case 27: return write ? kCannotWrite : stitched_ray_hits(caller, r);
    case 24: return write ? kUnknownKind : continuous_calibration_quality(caller, r);
    default: return kUnknownKind;
    }
}

}  // namespace Mirn
