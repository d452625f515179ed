// Host functions for the project (open, save, unsaved changes), raw recording and the playback of
// raw recordings, and the streamer application's streaming state, frame metadata, destination,
// ports and bitrate. Functions of the streamer application (kind 2) answer false, 0 or nothing in
// the operator application (kind 0), as their comments say; the slots of functions this
// application does not have return constants.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/panorama_video_api.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "processing/raw_recorder/recording_manager.h"
#include "scene/entity_reference.h"
#include "services/plugin_manager/plugin_manager.h"
#include "services/sources/playback_controls.h"
#include "services/undo_history.h"
#include "services/video_packing_state.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/path.h"

namespace Mirn::plugin_host {

namespace {

const PluginHostHooks* hooks(Engine& engine) {
    return engine.pluginManager() ? &engine.pluginManager().hostHooks() : nullptr;
}

bool streamer_kind(Engine& engine) { return engine.appKind() == ApplicationType::Streamer; }

// The streamer's own links (the project's real-time streamer settings).
std::vector<Config::LinkSettings>& streamer_links(Engine& engine) {
    return engine.projectSettings().stream_settings.typeData.realtime_nvenc_gstreamer.net_settings.links;
}

bool streamer_running(Engine& engine) {
    VideoPackingState& state = engine.videoPackingState();
    return state && state.isStreamerRunning();
}

// Changes the raw-recorder settings of a stitched video or a plug-in entity; false when the
// reference names neither.
bool change_recorder_settings(const char* function, const char* reference,
                              const std::function<void(Config::RawRecorderSettings&)>& write) {
    PluginEntity* entity = phase_caller(function);
    if (entity == nullptr) return false;
    if (reference == nullptr) return refuse(function, "null entity reference");
    Entity* found = find_entity_by_reference(reference, entity);
    if (found == nullptr) return false;
    if (auto* video = dynamic_cast<PanoramaVideoApi*>(found); video != nullptr && video->getPanoramaVideoSettings() != nullptr) {
        write_from_plugin(found, [&](Config::PanoramaVideoSettings& pv) { write(pv.raw_recorder_settings); });
        return true;
    }
    const Config::EntitySettings* settings = found->getSettings();
    if (settings == nullptr || settings->type != Config::EntityType::plugin_entity) return false;
    change_entity_from_plugin(*found, [&](Config::EntitySettings& record) {
        if (record.type == Config::EntityType::plugin_entity) write(record.typeData.plugin_entity().raw_recorder_settings);
    });
    return true;
}

}  // namespace

std::vector<Config::LinkSettings>* target_links(const char* function, const char* reference) {
    Engine* engine = phase_engine(function);
    if (engine == nullptr) return nullptr;
    if (reference == nullptr) return streamer_kind(*engine) ? &streamer_links(*engine) : nullptr;
    Entity* found = find_entity_by_reference(reference, caller());
    Config::EntitySettings* settings = found != nullptr ? found->getSettings() : nullptr;
    if (settings == nullptr || settings->type != Config::EntityType::remote_streamer) return nullptr;
    return &settings->typeData.remote_streamer().net_settings.links;
}

void change_project_from_plugin(Engine& engine, const std::function<void(Config::ProjectSettings&)>& write) {
    change_project_from_outside(engine, write);
}

void change_entity_from_plugin(Entity& entity, const std::function<void(Config::EntitySettings&)>& write) {
    Engine* engine = entity.getEngine();
    const auto each = [&](Config::EntitySettings& record, Config::ProjectSettings&) { write(record); };
    if (engine != nullptr && *engine && change_entity_from_outside(*engine, entity.getUuid(), each)) return;
    if (Config::EntitySettings* settings = entity.getSettings()) write(*settings);
}

bool change_links_from_plugin(const char* function, const char* reference,
                              const std::function<void(std::vector<Config::LinkSettings>&)>& write) {
    Engine* engine = phase_engine(function);
    if (engine == nullptr || target_links(function, reference) == nullptr) return false;
    if (reference == nullptr) {
        change_project_from_plugin(*engine, [&](Config::ProjectSettings& project) {
            write(project.stream_settings.typeData.realtime_nvenc_gstreamer.net_settings.links);
        });
        return true;
    }
    change_entity_from_plugin(*find_entity_by_reference(reference, caller()), [&](Config::EntitySettings& record) {
        if (record.type == Config::EntityType::remote_streamer) write(record.typeData.remote_streamer().net_settings.links);
    });
    return true;
}

bool change_link_from_plugin(const char* function, const char* reference, int32_t index,
                             const std::function<void(Config::LinkSettings&)>& write) {
    const std::vector<Config::LinkSettings>* live = target_links(function, reference);
    if (live == nullptr || index < 0 || static_cast<size_t>(index) >= live->size()) return false;
    const Uuid uuid = (*live)[static_cast<size_t>(index)].uuid;
    return change_links_from_plugin(function, reference, [&](std::vector<Config::LinkSettings>& links) {
        for (Config::LinkSettings& link : links) {
            if (link.uuid == uuid) write(link);
        }
    });
}

// ---- Projects --------------------------------------------------------------------------------

void load_project(const char* path) {
    Engine* engine = phase_engine("load_project");
    if (engine == nullptr) return;
    if (path == nullptr) {
        refuse("load_project", "null path");
        return;
    }
    const std::string resolved =
        path_to_forward_slashes(path_resolve(expand_environment_variables(path), engine->projectDirectory()));
    if (const PluginHostHooks* h = hooks(*engine); h != nullptr && h->requestProjectChange) {
        // The engine reads the file on a thread of its own; a refused one is logged with this name.
        const PluginEntity* entity = caller();
        const std::string source = "plug-in \"" + std::string(entity->getTypeName()) + "\" (" + entity->typeId() + ")";
        h->requestProjectChange(*engine, resolved.c_str(), source);
    }
}

void save_project() {
    Engine* engine = phase_engine("save_project");
    if (const PluginHostHooks* h = engine != nullptr ? hooks(*engine) : nullptr; h != nullptr && h->saveProject) {
        h->saveProject(*engine, "");
    }
}

bool project_has_unsaved_changes() {
    Engine* engine = phase_engine("project_has_unsaved_changes");
    const PluginHostHooks* h = engine != nullptr ? hooks(*engine) : nullptr;
    return h != nullptr && h->hasUnsavedChanges && h->hasUnsavedChanges(*engine);
}

// ---- Raw recording ---------------------------------------------------------------------------

void start_raw_recording() {
    Engine* engine = phase_engine("start_raw_recording");
    if (engine != nullptr && engine->recordingManager()) engine->recordingManager().startRecording();
}

void stop_raw_recording() {
    Engine* engine = phase_engine("stop_raw_recording");
    if (engine != nullptr && engine->recordingManager()) engine->recordingManager().stopRecording();
}

bool set_raw_recording_size_limit_mb(const char* entity, int32_t megabytes) {
    return change_recorder_settings("set_raw_recording_size_limit_mb", entity,
                                    [&](Config::RawRecorderSettings& settings) { settings.size_limit_mb = megabytes; });
}

bool enable_raw_recording_ring_buffer(const char* entity) {
    return change_recorder_settings("enable_raw_recording_ring_buffer", entity,
                                    [](Config::RawRecorderSettings& settings) { settings.use_ring_buffer = true; });
}

// ---- Playback --------------------------------------------------------------------------------

namespace {

PlaybackControls* playback(const char* function) {
    Engine* engine = phase_engine(function);
    if (engine == nullptr) return nullptr;
    PlaybackControls& controls = engine->playbackControls();
    return controls ? &controls : nullptr;
}

}  // namespace

bool playback_is_playing() {
    PlaybackControls* controls = playback("playback_is_playing");
    return controls != nullptr && controls->isPlaying();
}

void playback_resume() {
    if (PlaybackControls* controls = playback("playback_resume")) controls->resume();
}

void playback_pause() {
    if (PlaybackControls* controls = playback("playback_pause")) controls->pause();
}

bool playback_times(double* start, double* end, double* current) {
    PlaybackControls* controls = playback("playback_times");
    if (controls == nullptr) return false;
    if (start == nullptr || end == nullptr || current == nullptr) return refuse("playback_times", "null output");
    controls->getTimes(start, end, current);
    return true;
}

void playback_seek(double seconds) {
    if (PlaybackControls* controls = playback("playback_seek")) controls->seek(seconds);
}

void playback_set_loop_start(double seconds) {
    // The playback reads the loop range from the project every frame.
    if (Engine* engine = phase_engine("playback_set_loop_start")) {
        change_project_from_plugin(*engine, [seconds](Config::ProjectSettings& project) {
            project.raw_rec_loop_settings.start_time_s = static_cast<float>(seconds);
        });
    }
}

void playback_set_loop(int32_t on) {
    if (PlaybackControls* controls = playback("playback_set_loop")) controls->setLoop(on != 0);
}

// ---- Streaming -------------------------------------------------------------------------------

void start_streamer() {
    Engine* engine = phase_engine("start_streamer");
    if (engine != nullptr && engine->videoPackingState()) engine->videoPackingState().setStreamerRunning(true);
}

void stop_streamer() {
    Engine* engine = phase_engine("stop_streamer");
    if (engine == nullptr || !engine->videoPackingState()) return;
    engine->videoPackingState().setStreamerRunning(false);
    engine->videoPackingState().requestStop();
}

bool is_streamer_running() {
    Engine* engine = phase_engine("is_streamer_running");
    return engine != nullptr && streamer_running(*engine);
}

bool streamer_state_value(float* out) {
    Engine* engine = phase_engine("streamer_state_value");
    if (engine == nullptr) return false;
    if (out == nullptr) return refuse("streamer_state_value", "null output");
    if (!streamer_running(*engine)) return false;
    *out = engine->videoPackingState().getValue();
    return true;
}

bool set_streamer_frame_metadata(const void* data, int32_t size) {
    Engine* engine = phase_engine("set_streamer_frame_metadata");
    if (engine == nullptr || !engine->pluginManager()) return false;
    if (!streamer_kind(*engine)) {
        MIRN_LOG_ERROR("plugin_set_streamer_frame_metadata: setStreamerFrameMetadata is not available in the Player "
                       "application");
        return false;
    }
    if (data == nullptr || size < 0) return refuse("set_streamer_frame_metadata", "null data or negative size");
    if (size == 0) return true;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!engine->pluginManager().setStreamerFrameMetadata(std::vector<uint8_t>(bytes, bytes + size))) {
        MIRN_LOG_ERROR("plugin_set_streamer_frame_metadata: setStreamerFrameMetadata has already been called once this "
                       "frame");
        return false;
    }
    return true;
}

bool request_streamer_value(float value) {
    Engine* engine = phase_engine("request_streamer_value");
    if (engine == nullptr || !engine->pluginManager()) return false;
    engine->pluginManager().setStreamerValue(value);
    return streamer_kind(*engine);
}

bool set_streamer_bitrate(float megabitsPerSecond) {
    Engine* engine = phase_engine("set_streamer_bitrate");
    if (engine == nullptr) return false;
    const float clamped = std::clamp(megabitsPerSecond, 0.0f, 200.0f);  // NaN stays NaN: stored as 0
    const int64_t bitsPerSecond = clamped == clamped ? static_cast<int64_t>(clamped * 1000000.0) : 0;
    change_project_from_plugin(*engine, [bitsPerSecond](Config::ProjectSettings& project) {
        project.stream_settings.typeData.realtime_nvenc_gstreamer.encoder_settings.bitrate = bitsPerSecond;
    });
    return streamer_kind(*engine);
}

bool streamer_destination_ip(char* buf, int32_t* capacity) {
    Engine* engine = phase_engine("streamer_destination_ip");
    if (engine == nullptr) return false;
    if (capacity == nullptr) return refuse("streamer_destination_ip", "null capacity");
    if (!streamer_kind(*engine) || streamer_links(*engine).empty()) return false;
    return copy_size_query_text("streamer_destination_ip", streamer_links(*engine)[0].destination_ip, buf, capacity, true);
}

bool set_streamer_destination_ip(const char* ip) {
    Engine* engine = phase_engine("set_streamer_destination_ip");
    if (engine == nullptr) return false;
    if (ip == nullptr) return refuse("set_streamer_destination_ip", "null address");
    if (streamer_running(*engine) || !streamer_kind(*engine) || streamer_links(*engine).empty()) return false;
    return change_links_from_plugin("set_streamer_destination_ip", nullptr, [ip](std::vector<Config::LinkSettings>& links) {
        for (Config::LinkSettings& link : links) link.destination_ip = ip;
    });
}

bool set_streamer_destination_port(uint32_t port) {
    Engine* engine = phase_engine("set_streamer_destination_port");
    if (engine == nullptr) return false;
    if (port < 1 || port > 65535) return refuse("set_streamer_destination_port", "port outside 1..65535");
    if (streamer_running(*engine) || !streamer_kind(*engine) || streamer_links(*engine).empty()) return false;
    return change_links_from_plugin("set_streamer_destination_port", nullptr, [port](std::vector<Config::LinkSettings>& links) {
        for (Config::LinkSettings& link : links) link.destination_port = static_cast<int32_t>(port);
    });
}

int32_t streamer_destination_port() {
    Engine* engine = phase_engine("streamer_destination_port");
    if (engine == nullptr || !streamer_kind(*engine) || streamer_links(*engine).empty()) return 0;
    return streamer_links(*engine)[0].destination_port;
}

bool set_first_link_receive_port(const char* entity, uint32_t port) {
    if (port < 1 || port > 65535) {
        return phase_caller("set_first_link_receive_port") != nullptr &&
               refuse("set_first_link_receive_port", "port outside 1..65535");
    }
    return change_link_from_plugin("set_first_link_receive_port", entity, 0,
                                   [port](Config::LinkSettings& link) { link.receive_port = static_cast<int32_t>(port); });
}

bool first_link_receive_port(const char* entity, int32_t* port) {
    if (port == nullptr) {
        return phase_caller("first_link_receive_port") != nullptr && refuse("first_link_receive_port", "null output");
    }
    std::vector<Config::LinkSettings>* links = target_links("first_link_receive_port", entity);
    if (links == nullptr || links->empty()) return false;
    *port = (*links)[0].receive_port;
    return true;
}

// ---- Slots of functions this application does not have ----------------------------------------

bool unavailable_false() { return false; }
uint32_t unavailable_all_ones() { return 0xFFFFFFFFu; }

}  // namespace Mirn::plugin_host
