// Host functions of the phase records for the video streams of entities: frame metadata, timing,
// frame rate and temperature of a stream's source, its capture state, camera serial numbers, the
// sender and receive statistics of an LLTP stream, the source texture's size, when its image
// last changed, and the clone streams' source and focus region.
//
// A stream is an entity reference (resolved from the calling entity) and a stream id; every
// function finds the capture, its stream record and its transfer through stream_transfer and
// answers false when any is missing. Invalid arguments (null outputs, negative ids) are refused
// and logged once per function and plug-in; a stream that simply is not there is a plain false.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "entity/panorama_video_api.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/detector/gpu_drop_detector.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_encoder_test.h"
#include "modules/video_capture/video_capture_lltp.h"
#include "modules/video_capture/video_capture_remote_streamer.h"
#include "scene/entity_reference.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/sources/device_discover.h"
#include "services/sources/ids_device_list.h"
#include "sync/image_transfer_api.h"
#include "types/frame/frame_metadata.h"
#include "utils/chrono.h"
#include "utils/ipv4.h"

namespace Mirn::plugin_host {

namespace {

using Type = Config::PanoramaVideoStreamCaptureVideoType;

// The capture of a stream for a function whose output pointer was checked; false (no log) when
// the stream is not there.
StreamTransfer checked_stream(const char* function, const char* entity, uint32_t streamId, const void* out) {
    // The output pointer goes through this function only for the null test and is never written
    // here. A refusal needs a current phase caller, so a null output outside a phase gives the
    // same empty result without reaching refuse. Callers see either failure as a null capture or
    // transfer.
    if (out == nullptr) {
        if (phase_caller(function) != nullptr) refuse(function, "null output");
        return {};
    }
    if (phase_caller(function) == nullptr) return {};
    return stream_transfer(entity, streamId);
}

// Decimal serial text as a number; 0 when it is not one.
uint64_t serial_number(const std::string& text) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars accepts digits only, with no leading space or sign, and reports overflow as an
    // error. Requiring next to reach end also rejects trailing text: "40023" gives 40023, while
    // "40023a", an empty text and a number above the 64-bit range all give 0. Callers therefore
    // cannot tell a real serial of 0 from unreadable text.
    auto [next, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && next == end ? value : 0;
}

// Nanoseconds since the detector last saw the picture change; false before the first change.
bool nanoseconds_since_change(const GpuDropDetector& detector, uint64_t* out) {
    const uint64_t last = detector.lastChangeNs();
    const uint64_t now = detector.nowNs();
    // A last change of 0 means that no change has been seen yet. The second test keeps the
    // unsigned subtraction from wrapping to a huge duration if the clock reading lies behind the
    // stored change. On false the output is left untouched.
    if (last == 0 || now < last) return false;
    *out = now - last;
    return true;
}

bool is_clone(const Config::PanoramaVideoStream& stream) { return stream.typeData.video.capture.impl == Type::clone; }

// The stream record of an entity's capture, whether or not the capture has a transfer yet (a
// clone without a source has none); null when the entity, capture or record is missing.
Config::PanoramaVideoStream* stream_record(const char* entity, uint32_t streamId, Entity** owner = nullptr) {
    HasVideoCaptures* videos = nullptr;
    VideoCaptureBase* capture = stream_capture(entity, streamId, &videos, owner);
    if (capture == nullptr) return nullptr;
    // The capture is resolved first and its own stream id then selects the record. The returned
    // pointer refers to the owner's live settings, not to a copy, so a write through it takes
    // effect in place.
    for (Config::PanoramaVideoStream* stream : videos->getStreams()) {
        if (stream != nullptr && stream->id == capture->streamId()) return stream;
    }
    return nullptr;
}

// The remote streamers of the scenes' trees, in tree order.
void collect_remote_streamers(Entity& entity, std::vector<Entity*>* out) {
    // Pre-order walk: a streamer comes before its descendants, and the children of a streamer are
    // searched too. An entity is added only when its settings exist, which is why the users of
    // this list dereference getSettings() without a null check.
    const Config::EntitySettings* settings = entity.getSettings();
    if (settings != nullptr && settings->type == Config::EntityType::remote_streamer) out->push_back(&entity);
    for (const auto& child : entity.getChildren()) {
        if (child != nullptr) collect_remote_streamers(*child, out);
    }
}

// Changes the clone stream `streamId` of the video `entity` as a plug-in's change (no edit of the
// operator's, see change_entity_from_plugin), in every state that has it; a stream record that
// is not a stitched or flat video's is changed where it is.
void change_clone_stream(Entity& entity, Config::PanoramaVideoStream& live,
                         const std::function<void(Config::PanoramaVideoStreamCaptureVideoClone&)>& write) {
    if (dynamic_cast<PanoramaVideoApi*>(&entity) == nullptr) {
        write(live.typeData.video.capture.implData.clone());
        return;
    }
    // The id is copied because the writer below looks the stream up again by id in the settings it
    // is given, instead of going through the live record.
    const int32_t id = live.id;
    write_from_plugin(&entity, [&](Config::PanoramaVideoSettings& pv) {
        for (Config::PanoramaVideoStream& stream : pv.streams) {
            // The clone test is repeated for each settings object, because a stream with this id
            // may have another source type there, and clone() is meant for clone data only. The
            // callback can run several times, so it must give the same result each time.
            if (stream.id == id && is_clone(stream)) write(stream.typeData.video.capture.implData.clone());
        }
    });
}

// Collects across all scenes, skipping null scenes and those without a root. The pointers are
// borrowed from the scene trees, so use the list within the current call and do not store it.
std::vector<Entity*> remote_streamers(Engine& engine) {
    std::vector<Entity*> out;
    for (const auto& scene : engine.sceneManager().getScenes()) {
        if (Entity* root = scene != nullptr ? scene->getRootEntity() : nullptr) collect_remote_streamers(*root, &out);
    }
    return out;
}

}  // namespace

// ---- Frames, timing, temperature -----------------------------------------------------------------

bool camera_frame_metadata(const char* entity, uint32_t streamId, PluginFrameMetadata* out) {
    const StreamTransfer found = checked_stream("camera_frame_metadata", entity, streamId, out);
    if (found.transfer == nullptr) return false;
    FrameMetadataOption metadata = found.transfer->lastUploadedMetadata();
    if (!metadata || metadata.value.payload.empty()) return false;
    // A payload larger than the fixed buffer is cut to the buffer's size, and length reports the
    // bytes actually copied, not the original size.
    const size_t n = std::min(metadata.value.payload.size(), sizeof out->bytes);
    // Clearing the whole record first means that the bytes behind a short payload are zero and not
    // left over from an earlier call.
    std::memset(out, 0, sizeof *out);
    out->length = static_cast<int32_t>(n);
    std::memcpy(out->bytes, metadata.value.payload.data(), n);
    out->timestampNs = metadata.value.timestampNs;
    return true;
}

namespace {

// Shared by the temperature and frame rate queries: it resolves the stream, asks the capture
// through renderFrame and treats status 0 as the only success. The out argument is used only for
// the null check; the caller copies its one field from info after a true result.
bool render_info(const char* function, const char* entity, uint32_t streamId, const void* out, RenderFrameResult* info) {
    const StreamTransfer found = checked_stream(function, entity, streamId, out);
    if (found.capture == nullptr) return false;
    *info = found.capture->renderFrame(*found.stream);
    return info->status == 0;
}

}  // namespace

bool camera_device_temperature(const char* entity, uint32_t streamId, float* out) {
    // The result goes into a local first, so the plug-in's output keeps its old value when the
    // query fails.
    RenderFrameResult info;
    if (!render_info("camera_device_temperature", entity, streamId, out, &info)) return false;
    *out = info.temperature;
    return true;
}

bool camera_frame_rate(const char* entity, uint32_t streamId, float* out) {
    RenderFrameResult info;
    if (!render_info("camera_frame_rate", entity, streamId, out, &info)) return false;
    *out = info.frameRate;
    return true;
}

bool camera_last_valid_timestamp(const char* entity, uint32_t streamId, uint64_t* out) {
    const StreamTransfer found = checked_stream("camera_last_valid_timestamp", entity, streamId, out);
    if (found.capture == nullptr) return false;
    // The encoder test source is timed by its last upload instead of by renderFrame. That time is
    // in seconds and is rounded to whole nanoseconds, so 2.5 becomes 2500000000. A negative time
    // means no usable upload, and control then falls through to the general path below.
    if (dynamic_cast<VideoCaptureEncoderTest*>(found.capture) != nullptr) {
        const double uploaded = found.transfer->lastUploadTime();
        if (uploaded >= 0.0) {
            *out = static_cast<uint64_t>(std::llround(uploaded * 1e9));
            return true;
        }
    }
    const RenderFrameResult info = found.capture->renderFrame(*found.stream);
    if (info.status != 0) return false;
    *out = info.lastValidTimestamp;
    return true;
}

bool camera_current_timestamp(const char* entity, uint32_t streamId, uint64_t* out) {
    const StreamTransfer found = checked_stream("camera_current_timestamp", entity, streamId, out);
    if (found.transfer == nullptr) return false;
    // With a valid detector the value is the time elapsed since the picture last changed, not a
    // clock reading. Its result is final: before the first change the call answers false and does
    // not go on to the encoder test branch.
    if (const GpuDropDetector* detector = found.transfer->gpuDropDetector(); detector != nullptr && detector->valid()) {
        return nanoseconds_since_change(*detector, out);
    }
    // Without a usable detector only the encoder test source has an answer, and that is the
    // present clock time.
    if (dynamic_cast<VideoCaptureEncoderTest*>(found.capture) == nullptr) return false;
    *out = time_now_ns();
    return true;
}

bool capture_texture_size(const char* entity, uint32_t streamId, int32_t* out) {
    const StreamTransfer found = checked_stream("capture_texture_size", entity, streamId, out);
    if (found.transfer == nullptr) return false;
    // The texture is requested with settings derived from the stream record, so the size belongs
    // to the texture selected by those settings.
    const Texture texture = found.transfer->texture(stream_transfer_settings(*found.stream), 0);
    if (!texture.valid()) return false;
    // The output is an array of two integers, width first and then height. The null check covers
    // only the pointer, so the caller must provide room for both. Neither is written when the
    // texture is invalid.
    out[0] = texture.width();
    out[1] = texture.height();
    return true;
}

bool capture_image_change_time_ns(const char* entity, uint32_t streamId, uint64_t* out) {
    const StreamTransfer found = checked_stream("capture_image_change_time_ns", entity, streamId, out);
    if (found.transfer == nullptr) return false;
    const GpuDropDetector* detector = found.transfer->gpuDropDetector();
    uint64_t sinceChange = 0;
    // The elapsed time goes into a local, because the output is to receive a point in time and
    // must stay untouched if a later test fails.
    if (detector == nullptr || !detector->valid() || !nanoseconds_since_change(*detector, &sinceChange)) return false;
    // The newest frame's time on the monotonic clock; before the first frame it is negative (a
    // conversion to u64 would be meaningless, so that is a plain false).
    const double frameTime = found.transfer->lastFrameTime();
    // Written as a negated comparison so that a NaN frame time is rejected along with negative
    // ones.
    if (!(frameTime >= 0.0) || frameTime > 1.8e10) return false;
    const uint64_t frameNs = static_cast<uint64_t>(std::llround(frameTime * 1e9));
    // The change time is the newest frame's time minus the time since the change: a frame at 12.5
    // s with a change 2 s ago gives 10500000000. If the elapsed time exceeds the frame time, the
    // difference would wrap below zero, so the call answers false.
    if (frameNs < sinceChange) return false;
    *out = frameNs - sinceChange;
    return true;
}

// ---- Serial numbers, brightness, capture state -----------------------------------------------------

bool stream_camera_serial_number(const char* entity, int32_t streamId, uint64_t* out) {
    // The id is signed here, unlike in most of the stream functions, so negative values must be
    // caught before the cast below turns them into large unsigned ids.
    if (streamId < 0) {
        return phase_caller("stream_camera_serial_number") != nullptr &&
               refuse("stream_camera_serial_number", "negative stream id");
    }
    if (out == nullptr) {
        return phase_caller("stream_camera_serial_number") != nullptr && refuse("stream_camera_serial_number", "null output");
    }
    if (phase_caller("stream_camera_serial_number") == nullptr) return false;
    // The serial comes from the stream's configuration and not from the device, so no transfer is
    // needed. Only the two camera source types below carry one; for those a text that is not a
    // plain decimal number still returns true, with 0 as the value.
    const Config::PanoramaVideoStream* stream = stream_record(entity, static_cast<uint32_t>(streamId));
    if (stream == nullptr) return false;
    const Config::PanoramaVideoStreamCaptureVideo& capture = stream->typeData.video.capture;
    if (capture.impl == Type::ids) {
        *out = serial_number(capture.implData.ids().serial);
    } else if (capture.impl == Type::gig_e) {
        *out = serial_number(capture.implData.gig_e().serial);
    } else {
        return false;
    }
    return true;
}

// Meant to be called twice: with a null out it stores the number of known devices in count, and
// with a buffer it reads count as the capacity and replaces it with the number written. IDS
// cameras come before GigE cameras.
void camera_serial_numbers(uint64_t* out, int32_t* count) {
    Engine* engine = phase_engine("camera_serial_numbers");
    if (engine == nullptr) return;
    if (count == nullptr) {
        refuse("camera_serial_numbers", "null count");
        return;
    }
    std::vector<std::string> serials;
    if (IdsDeviceList& ids = engine->idsDeviceList(); ids) {
        // Discovery is requested from within the query itself, so the list reflects what has been
        // found so far, and a later call may return more devices than an earlier one.
        ids.start();
        for (const IdsDevice& device : ids.devices()) serials.push_back(device.serialNumber);
    }
    if (DeviceDiscover& discover = engine->deviceDiscover(); discover) {
        discover.updateInterest(DeviceDiscover::Interest::GigE);
        for (const GigECameraInfo& camera : discover.gigEDeviceList(false)) serials.push_back(camera.serial);
    }
    // This count includes serials that do not parse as numbers, so it is an upper bound for the
    // filling call, which skips them.
    if (out == nullptr) {
        *count = static_cast<int32_t>(std::min<size_t>(serials.size(), INT32_MAX));
        return;
    }
    int32_t written = 0;
    for (const std::string& text : serials) {
        // The capacity is compared with the entries written, not the serials visited, so skipped
        // texts use up no slot. With serials "17", "abc", "42" and a capacity of 2, the result is
        // 17 and 42. A capacity of zero or less writes nothing and sets count to 0.
        if (written >= *count) break;
        if (const uint64_t value = serial_number(text); value != 0) out[written++] = value;
    }
    *count = written;
}

void set_camera_brightness_target(const char* entity, uint32_t streamId, int32_t target) {
    if (phase_caller("set_camera_brightness_target") == nullptr) return;
    const StreamTransfer found = stream_transfer(entity, streamId);
    // The target is handed on as given, with no range check here, and a missing stream is ignored
    // because the function has no result to report it with.
    if (found.capture != nullptr) found.capture->setCaptureParameter(target);
}

bool set_stream_capture_state(const char* entity, uint32_t streamId, int32_t state) {
    if (phase_caller("set_stream_capture_state") == nullptr || entity == nullptr) return false;
    // Only captures that implement HasCaptureState can be controlled. The cast also yields null
    // for a null capture, so one test covers a missing stream and an unsupported source.
    auto* control = dynamic_cast<HasCaptureState*>(stream_capture(entity, streamId));
    if (control == nullptr) return false;
    // The numbers match those reported by stream_capture_state: 1 stop, 2 pause, 3 start. Every
    // other value, including 0 and negatives, is sent as the none command and is not refused. The
    // answer is the capture's own.
    switch (state) {
    case 1: return control->applyCaptureCommand(CaptureCommand::stop);
    case 2: return control->applyCaptureCommand(CaptureCommand::pause);
    case 3: return control->applyCaptureCommand(CaptureCommand::start);
    default: return control->applyCaptureCommand(CaptureCommand::none);
    }
}

bool stream_capture_state(const char* entity, uint32_t streamId, int32_t* state) {
    if (state == nullptr) {
        return phase_caller("stream_capture_state") != nullptr && refuse("stream_capture_state", "null output");
    }
    if (phase_caller("stream_capture_state") == nullptr) return false;
    auto* control = dynamic_cast<HasCaptureState*>(stream_capture(entity, streamId));
    if (control == nullptr) return false;
    // Keep this mapping in step with set_stream_capture_state, since plug-ins use the same numbers
    // in both directions. There is no default label; a value outside the four states leaves the
    // output untouched and reaches the false below.
    switch (control->captureState()) {
    case CaptureState::none: *state = 0; return true;
    case CaptureState::stopped: *state = 1; return true;
    case CaptureState::paused: *state = 2; return true;
    case CaptureState::running: *state = 3; return true;
    }
    return false;
}

// No source of this program has the optional capture operations these forward to.
bool stream_capture_extension_1(const char*, uint32_t, uint32_t, uint32_t) { return false; }
bool stream_capture_extension_2(const char*, uint32_t, double) { return false; }
bool stream_capture_extension_3(const char*, uint32_t, uint64_t) { return false; }

// ---- LLTP streams ------------------------------------------------------------------------------------

bool lltp_stream_source_ip(const char* entity, uint32_t streamId, char* buf, int32_t capacity) {
    if (phase_caller("lltp_stream_source_ip") == nullptr) return false;
    if (buf == nullptr || capacity < 1) return refuse("lltp_stream_source_ip", "null buffer or capacity below 1");
    if (entity == nullptr) return false;
    auto* lltp = dynamic_cast<VideoCaptureLltp*>(stream_capture(entity, streamId));
    if (lltp == nullptr) return false;
    // The address comes from the configured list of allowed sources, not from received packets.
    // Only the first entry is reported, and an empty list gives false.
    const std::vector<uint32_t> sources = lltp->allowedSources();
    if (sources.empty()) return false;
    const std::string text = ipv4_to_string(sources.front());
    std::memcpy(buf, text.data(), std::min(text.size(), static_cast<size_t>(capacity)));
    return true;
}

namespace {

// Common entry of the LLTP statistics functions: it checks the phase, requires an LLTP capture and
// copies the statistics into the caller's local object. The callers then convert from that copy,
// so they work on one consistent set of values.
bool lltp_statistics(const char* function, const char* entity, uint32_t streamId, LltpReceiveStatistics* out) {
    if (phase_caller(function) == nullptr || entity == nullptr) return false;
    auto* lltp = dynamic_cast<VideoCaptureLltp*>(stream_capture(entity, streamId));
    if (lltp == nullptr) return false;
    *out = lltp->receiveStatistics(false);
    return true;
}

// Converts one sample to the plug-in's entry layout. The frame number and both byte counts are
// narrowed to 32-bit signed integers, as the plug-in record requires. The sender histories and the
// summary all pass through here, so a layout change belongs in this place.
void write_entry(const LltpStatisticsSample& sample, PluginStatsEntry* out) {
    out->finishTime = sample.finishTime;
    out->missingCount = sample.missingCount;
    out->frameNumber = static_cast<int32_t>(sample.frameNumber);
    out->expectedBytes = static_cast<int32_t>(sample.expectedBytes);
    out->firstArrival = sample.firstArrival;
    out->lastArrival = sample.lastArrival;
    out->wireBytes = static_cast<int32_t>(sample.wireBytes);
}

}  // namespace

bool remote_streamer_link_stats(const char* entity, uint32_t streamId, PluginLinkStatsEntry* out, int32_t* count) {
    LltpReceiveStatistics statistics;
    if (count == nullptr) {
        return phase_caller("remote_streamer_link_stats") != nullptr && refuse("remote_streamer_link_stats", "null count");
    }
    if (!lltp_statistics("remote_streamer_link_stats", entity, streamId, &statistics)) return false;
    constexpr int32_t kEntries = static_cast<int32_t>(LltpReceiveStatistics::kHistory);
    // A null buffer asks for the size. The answer is the fixed history length, but the stream must
    // still exist, because the statistics were fetched above.
    if (out == nullptr) {
        *count = kEntries;
        return true;
    }
    // Count is the capacity on entry and the number written on return. A negative capacity becomes
    // 0 and one above the history length is cut to it, so the index below stays inside the
    // aggregate history.
    const int32_t n = std::clamp(*count, 0, kEntries);
    for (int32_t i = 0; i < n; ++i) {
        const LltpStatisticsSample& sample = statistics.aggregate[static_cast<size_t>(i)];
        out[i].finishTime = sample.finishTime;
        out[i].expectedBytes = sample.expectedBytes;
        out[i].missingCount = sample.missingCount;
        out[i].frameNumber = static_cast<int32_t>(sample.frameNumber);
        out[i].zero = 0;
        out[i].firstArrival = sample.firstArrival;
        out[i].lastArrival = sample.lastArrival;
    }
    *count = n;
    return true;
}

bool remote_streamer_stream_stats(const char* entity, uint32_t streamId, PluginStreamStats* out) {
    if (out == nullptr) {
        return phase_caller("remote_streamer_stream_stats") != nullptr &&
               refuse("remote_streamer_stream_stats", "null output");
    }
    LltpReceiveStatistics statistics;
    if (!lltp_statistics("remote_streamer_stream_stats", entity, streamId, &statistics)) return false;
    for (size_t i = 0; i < LltpReceiveStatistics::kHistory; ++i) write_entry(statistics.aggregate[i], &out->summary[i]);
    // The sender table is capped at 64 records; further senders are dropped without an error.
    // Records at and beyond senderCount are not written, so a reader must stop at that count.
    const size_t senders = std::min<size_t>(statistics.senders.size(), 64);
    out->senderCount = static_cast<int32_t>(senders);
    for (size_t k = 0; k < senders; ++k) {
        const LltpReceiveStatistics::Sender& sender = statistics.senders[k];
        PluginSenderStats& record = out->senders[k];
        // Copied as raw bytes, which keeps the address in the byte order in which it is stored.
        std::memcpy(&record.ipv4, &sender.ipv4, sizeof record.ipv4);
        record.port = sender.port;
        for (size_t i = 0; i < LltpReceiveStatistics::kHistory; ++i) write_entry(sender.history[i], &record.entries[i]);
    }
    return true;
}

bool lltp_link_statistics(const char* entity, int32_t linkIndex, uint8_t* record) {
    LltpReceiveStatistics statistics;
    // The link is always looked up on stream 1 of the entity; the caller chooses only the link
    // within it.
    if (!lltp_statistics("link_stats_interface", entity, 1, &statistics)) return false;
    for (const LltpReceiveStatistics::Sender& sender : statistics.senders) {
        if (sender.value != linkIndex) continue;
        // The record is a raw byte layout: address at 16, port at 20, history entries from 24 on,
        // elapsed time at 3096. Bytes 0 to 15 and 22 to 23 are not written. memcpy is used because
        // a byte pointer promises no alignment for the wider fields.
        std::memcpy(record + 16, &sender.ipv4, 4);
        std::memcpy(record + 20, &sender.port, 2);
        for (size_t i = 0; i < LltpReceiveStatistics::kHistory; ++i) {
            PluginStatsEntry entry{};
            write_entry(sender.history[i], &entry);
            std::memcpy(record + 24 + sizeof entry * i, &entry, sizeof entry);
        }
        // A negative elapsed time is raised to 0 before the cast; otherwise -5 would turn into a
        // number close to the 64-bit maximum.
        const uint64_t sinceReset = static_cast<uint64_t>(std::max<int64_t>(sender.sinceLastSample.elapsedNs(), 0));
        std::memcpy(record + 3096, &sinceReset, sizeof sinceReset);
        return true;
    }
    return false;
}

// ---- Clone streams -------------------------------------------------------------------------------

bool set_clone_focus_region_center(const char* entity, int32_t x, int32_t y) {
    if (phase_caller("set_clone_focus_region_center") == nullptr || entity == nullptr) return false;
    HasVideoCaptures* videos = nullptr;
    Entity* found = find_entity_by_reference(entity, caller(),
                                             [](Entity* e) { return dynamic_cast<HasVideoCaptures*>(e) != nullptr; });
    videos = dynamic_cast<HasVideoCaptures*>(found);
    if (videos == nullptr) return false;
    const std::vector<Config::PanoramaVideoStream*> streams = videos->getStreams();
    // The search follows the order of the captures and pairs each with its settings record by id.
    // The first clone stream with an enabled focus region is changed and ends the call, so further
    // clones of the same entity keep their centre.
    for (VideoCaptureBase* capture : videos->getVideoCaptures()) {
        if (capture == nullptr) continue;
        for (Config::PanoramaVideoStream* stream : streams) {
            if (stream == nullptr || stream->id != capture->streamId() || !is_clone(*stream)) continue;
            if (!stream->typeData.video.capture.implData.clone().focus_region.enable) continue;
            change_clone_stream(*found, *stream, [x, y](Config::PanoramaVideoStreamCaptureVideoClone& clone) {
                // Checked again because the callback may be given another settings object than the
                // one tested above, in which the region can be switched off.
                if (clone.focus_region.enable) clone.focus_region.center = Vec2i{x, y};
            });
            return true;
        }
    }
    return false;
}

bool set_clone_stream_source(const char* entity, uint32_t streamId, const char* source, uint32_t sourceStreamId) {
    if (phase_caller("set_clone_stream_source") == nullptr || entity == nullptr || source == nullptr) return false;
    Entity* owner = nullptr;
    // The record is looked up without asking for a transfer, so a clone that shows nothing yet can
    // be given its first source.
    Config::PanoramaVideoStream* target = stream_record(entity, streamId, &owner);
    if (target == nullptr || !is_clone(*target)) return false;
    VideoCaptureBase* from = stream_capture(source, sourceStreamId);
    if (from == nullptr) return false;
    // The clone stores its source as the text of the capture id. clone_stream_remote_source later
    // parses the same text back into a uuid.
    const std::string id = from->captureId().toString();
    change_clone_stream(*owner, *target,
                        [&id](Config::PanoramaVideoStreamCaptureVideoClone& clone) { clone.clone_stream = id; });
    return true;
}

// ---- Remote streams ----------------------------------------------------------------------------

bool clone_stream_remote_source(const char* entity, uint32_t streamId, PluginRemoteStreamRef* out) {
    if (out == nullptr) {
        return phase_caller("clone_stream_remote_source") != nullptr && refuse("clone_stream_remote_source", "null output");
    }
    Engine* engine = phase_engine("clone_stream_remote_source");
    if (engine == nullptr || entity == nullptr) return false;
    const Config::PanoramaVideoStream* stream = stream_record(entity, streamId);
    Uuid shown;
    if (stream == nullptr || !is_clone(*stream) ||
        !Uuid::parse(stream->typeData.video.capture.implData.clone().clone_stream, &shown)) {
        return false;
    }
    // A remote streamer's captures carry its stream's uuid with the video's index as last byte.
    for (Entity* candidate : remote_streamers(*engine)) {
        const Config::EntitySettings* settings = candidate->getSettings();
        const Uuid& base = settings->typeData.remote_streamer().stream.uuid;
        // Only the first 15 bytes identify the streamer, as the last one is the video index. If
        // the base ends in 3A and the shown id in 02, they match, streamIndex becomes 2 and the
        // uuid handed out is the base with its own 3A.
        if (std::memcmp(base.bytes.data(), shown.bytes.data(), 15) != 0) continue;
        out->streamIndex = shown.bytes[15];
        std::memcpy(out->uuid, base.bytes.data(), 16);
        return true;
    }
    return false;
}

bool remote_stream_packing_info(const PluginRemoteStreamRef* stream, PluginStreamPacking* out) {
    if (stream == nullptr || out == nullptr) {
        return phase_caller("remote_stream_packing_info") != nullptr && refuse("remote_stream_packing_info", "null pointer");
    }
    Engine* engine = phase_engine("remote_stream_packing_info");
    if (engine == nullptr) return false;
    // The remote streamer named by its entity uuid or by its capture-id base (what
    // clone_stream_remote_source hands out).
    HasVideoCaptures* videos = nullptr;
    for (Entity* candidate : remote_streamers(*engine)) {
        const Config::EntitySettings* settings = candidate->getSettings();
        // The entity uuid must match in all 16 bytes, while the capture-id base is compared
        // without its last byte. A reference filled by clone_stream_remote_source therefore
        // matches by the second test.
        const bool named = std::memcmp(settings->uuid.bytes.data(), stream->uuid, 16) == 0 ||
                           std::memcmp(settings->typeData.remote_streamer().stream.uuid.bytes.data(), stream->uuid, 15) == 0;
        if (named) videos = dynamic_cast<HasVideoCaptures*>(candidate);
        // The first match ends the search even when it has no captures; the call then answers
        // false.
        if (named) break;
    }
    if (videos == nullptr) return false;
    for (VideoCaptureBase* capture : videos->getVideoCaptures()) {
        // The cast gives null both for a null capture and for another kind of source, so neither
        // needs its own check.
        auto* remote = dynamic_cast<VideoCaptureRemoteStreamer*>(capture);
        if (remote == nullptr || remote->captureIndex() != stream->streamIndex) continue;
        const std::optional<PackingRecord> packing = remote->packedVideoInfo();
        if (!packing) continue;
        // The low five bits of the flags byte are the rotation code; others leave it unwritten.
        static constexpr int32_t kDegrees[4] = {0, 90, 180, 270};
        // With flags 0x42 the code is 2 and the rotation 180; with code 5 the field keeps the
        // caller's value, so a caller should initialise it.
        if (const int32_t code = packing->flags & 0x1F; code <= 3) out->rotation = kDegrees[code];
        out->x = packing->x0;
        out->y = packing->y0;
        // The record stores two corners and the plug-in gets an origin and a size: x0 = 100 and x1
        // = 740 give a width of 640.
        out->width = packing->x1 - packing->x0;
        out->height = packing->y1 - packing->y0;
        return true;
    }
    return false;
}

}  // namespace Mirn::plugin_host
