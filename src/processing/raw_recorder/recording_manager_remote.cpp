// Remote control of a streamer's raw recording: the operator side sends requests and keeps the
// streamer's reported state; the streamer side carries the requests out on its own recording
// and reports back. Messages are the settings text of the request and response records over
// the com channels; the streamer answers on the nil link.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>

#include "config/settings_messages.h"
#include "engine/engine.h"
#include "generated_settings/project_settings.h"
#include "network/com_channel_manager.h"
#include "processing/raw_recorder/detail/recording_manager_impl.h"
#include "utils/log.h"
#include "utils/path.h"

namespace Mirn {

namespace {

namespace fs = std::filesystem;
using Config::RawRecorderRequest;
using Config::RawRecorderRequestType;
using Config::RawRecorderResponse;
using Config::RawRecorderResponseType;

// The limit is tested strictly against the time since the last report: with updates every 30 ms, a
// report leaves on the fourth one, at 120 ms.
constexpr double kStatusIntervalSeconds = 0.1;

// Whether a recording root asked for from afar stays inside the configured one: the same root,
// or an absolute path without ".." steps that lies in it (links resolved as far as they exist).
bool remote_root_allowed(const std::string& root, const std::string& requested) {
    // The configured root passes before any path check, so a relative or empty root can be sent
    // back unchanged along with other settings.
    if (requested == root) return true;
    if (requested.empty() || root.empty()) return false;
    const fs::path path(requested);
    if (!path.is_absolute()) return false;
    for (const auto& part : path) {
        if (part == "..") return false;
    }
    std::error_code error;
    // Both sides are resolved the same way before the comparison, so a link inside the root that
    // points elsewhere counts as the place it leads to. weakly_canonical accepts a path whose last
    // folders do not exist yet; an error on either side refuses the request.
    const fs::path base = fs::weakly_canonical(root, error);
    if (error) return false;
    const fs::path target = fs::weakly_canonical(path, error);
    if (error) return false;
    auto b = base.begin();
    auto t = target.begin();
    // The comparison goes part by part, not by characters. With the root "/rec", "/rec/a" matches
    // on "/" and "rec" and passes, while "/recordings" differs at the second part. The target may
    // be longer than the base but not shorter: running out of parts returns false, and that test
    // has to come before t is dereferenced.
    for (; b != base.end(); ++b, ++t) {
        if (b->empty() && std::next(b) == base.end()) break;  // "/rec/" ends in an empty part
        if (t == target.end() || *b != *t) return false;
    }
    return true;
}

// Decodes the messages waiting under the record's id on one link and hands them over in index
// order. Empty messages and those that do not decode are dropped without a log line, so the
// handler sees decoded records only. It runs before this function returns, which lets the callers
// capture locals by reference.
template <typename Record>
void read_messages(Engine& engine, const Uuid& link, const std::function<void(Record&)>& handle) {
    ComChannelManager& channels = engine.comChannelManager();
    if (!channels) return;
    const char* id = Config::SettingsMessage<Record>::kId;
    const int32_t count = channels.getMessageCount(link, id);
    for (int32_t i = 0; i < count; ++i) {
        const Slice<const uint8_t> bytes = channels.getMessage(i, link, id);
        if (bytes.len <= 0) continue;
        Option<Record> record = Config::decode_settings_message<Record>(
            std::string_view(reinterpret_cast<const char*>(bytes.data), static_cast<size_t>(bytes.len)));
        if (record) handle(record.value);
    }
}

// Without an engine or a channel manager, or when encoding fails, the record is dropped and the
// caller is not told. The slice points into the local text, which lives until sendMessage has
// returned.
template <typename Record>
void send_message(Engine* engine, const Uuid& link, const Record& record) {
    if (!engine || !engine->comChannelManager()) return;
    std::string text;
    if (!Config::encode_settings_message(record, &text)) return;
    engine->comChannelManager().sendMessage(
        link, Config::SettingsMessage<Record>::kId,
        Slice<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())));
}

}  // namespace

// The request goes to streamerLink as it stands. updateOperator fills that link once a streamer is
// known, so it has to have run with one present before a request can be addressed to it.
void RecordingManager::Impl::sendRequest(const RawRecorderRequest& request) { send_message(engine, streamerLink, request); }

void RecordingManager::Impl::sendResponse(const RawRecorderResponse& response) { send_message(engine, Uuid(), response); }

void RecordingManager::Impl::sendRecordingState(bool state) {
    RawRecorderResponse response;
    response.type = RawRecorderResponseType::streamer_recording;
    response.typeData.streamer_recording.recording = state;
    sendResponse(response);
}

// With `zeros` set, the rate, free space and time keep the record's defaults and are not measured.
// The list of recordings goes out either way, so the operator's copy is renewed after a stop or a
// delete as well.
void RecordingManager::Impl::sendRecordingData(bool zeros) {
    RawRecorderResponse response;
    response.type = RawRecorderResponseType::streamer_recording_data;
    Config::RawRecorderStreamerRecordingData& data = response.typeData.streamer_recording_data;
    if (!zeros) {
        data.streamerRecordingRateMBps = static_cast<float>(rate());
        data.streamerFreeDiskSpaceGB = static_cast<float>(freeDiskSpace());
        data.streamerRecordingTime = static_cast<float>(recordingTimer.elapsed());
    }
    data.streamerRecordings = recordings;
    sendResponse(response);
}

void RecordingManager::update() {
    Impl& m = *impl_;
    // updateOperator and updateStreamer dereference the engine without a test of their own, so
    // this check has to come first.
    if (!m.engine) return;
    // This runs whatever the application kind and before any message is handled, so requests act
    // on the state it leaves. Kinds other than Player and Streamer do nothing further here.
    m.endIfRecordersEnded();
    if (m.appKind() == ApplicationType::Player) m.updateOperator();
    if (m.appKind() == ApplicationType::Streamer) m.updateStreamer();
}

void RecordingManager::Impl::updateOperator() {
    RecordingScenesApi* scenes = sceneSource();
    // The first streamer listed is taken and kept: the search runs only while the link is nil, so
    // a second streamer appearing later does not move it.
    if (streamerLink.isNil() && scenes) {
        const std::vector<RecordingScenesApi::Entity> streamers = scenes->remoteStreamers();
        if (!streamers.empty()) streamerLink = streamers.front().id;
    }
    read_messages<RawRecorderResponse>(*engine, streamerLink, [&](RawRecorderResponse& response) {
        switch (response.type) {
            case RawRecorderResponseType::streamer_recording: {
                const bool reported = response.typeData.streamer_recording.recording;
                // Only a report that differs from the known state changes it. With
                // streamerRecording false, a report of true flips the flag, while a report of
                // false means that a requested start did not happen.
                if (reported == streamerRecording) {
                    MIRN_LOG_ERROR("Failed to start Streamer raw recording. Please check error message on Streamer");
                } else {
                    streamerRecording = reported;
                }
                break;
            }
            // On the operator this member holds what the streamer last reported; on the streamer
            // the same member is the mirror filled at the end of updateStreamer.
            case RawRecorderResponseType::remote_settings: remoteSettings = response.typeData.remote_settings; break;
            case RawRecorderResponseType::streamer_recording_data: {
                const Config::RawRecorderStreamerRecordingData& data = response.typeData.streamer_recording_data;
                streamerRateMBps = data.streamerRecordingRateMBps;
                streamerFreeSpaceGB = data.streamerFreeDiskSpaceGB;
                streamerRecordingTime = data.streamerRecordingTime;
                streamerRecordings = data.streamerRecordings;
                break;
            }
            default:
                MIRN_LOG_ERROR("Unknown RawRecorderRequestType: %i", static_cast<int>(response.type));
                break;
        }
    });
}

// Works in three steps whose order matters: requests first, then the mirror of the settings they
// may have changed, then the periodic status report.
void RecordingManager::Impl::updateStreamer() {
    Config::ProjectSettings& project = engine->projectSettings();
    read_messages<RawRecorderRequest>(*engine, Uuid(), [&](RawRecorderRequest& request) {
        switch (request.type) {
            case RawRecorderRequestType::start_recording: start(); break;
            case RawRecorderRequestType::stop_recording:
                // The report follows the stop so that the operator gets the reset figures and the
                // current list; the periodic report below is sent only while recording and would
                // not bring them.
                stop();
                sendRecordingData(true);
                break;
            case RawRecorderRequestType::get_recorder_settings: {
                RawRecorderResponse response;
                response.type = RawRecorderResponseType::remote_settings;
                // This is the mirror as the previous update left it, since it is refreshed after
                // the message loop.
                response.typeData.remote_settings = remoteSettings;
                sendResponse(response);
                break;
            }
            case RawRecorderRequestType::set_recorder_settings: {
                const Config::RawRecorderRemoteSettings& wanted = request.typeData.set_recorder_settings.remote_settings;
                // The root is read before the project is changed, so the wanted path is measured
                // against the root in force when the request is handled.
                const std::string root = recordingRoot();
                if (remote_root_allowed(root, wanted.default_recording_path)) {
                    project.default_recording_path = wanted.default_recording_path;
                } else {
                    // The operator may choose where inside the root, not a place elsewhere on
                    // the streamer's disks.
                    MIRN_LOG_WARN("Remote request to record into \"%s\" refused: it lies outside the recording root "
                                  "\"%s\"",
                                  wanted.default_recording_path.c_str(), root.c_str());
                }
                // The remaining settings are taken over even when the path was refused; the
                // refusal concerns the folder alone.
                project.raw_rec_create_new_folder = wanted.raw_rec_create_new_folder;
                project.raw_rec_frameskip = wanted.raw_rec_frameskip;
                project.raw_rec_use_ring_buffer = wanted.raw_rec_use_ring_buffer;
                project.raw_rec_time_based = wanted.raw_rec_time_based;
                project.raw_rec_size_based = wanted.raw_rec_size_based;
                project.raw_rec_ring_buffer_size_mb = wanted.raw_rec_ring_buffer_size_mb;
                project.raw_rec_ring_buffer_limit_sec = wanted.raw_rec_ring_buffer_limit_sec;
                break;
            }
            case RawRecorderRequestType::delete_recording: {
                const std::string& path = request.typeData.delete_recording.recording_path;
                // The path has to equal an entry of the list as text. Another spelling of the same
                // file, such as one with an extra "./", is refused.
                const bool listed = std::find(recordings.begin(), recordings.end(), path) != recordings.end();
                if (!path.empty() && listed) {
                    deleteListed(path);
                } else {
                    MIRN_LOG_WARN("Remote request to delete \"%s\" refused: it is not a recording of this streamer",
                                  path.c_str());
                }
                // Sent after a refusal too, so the operator's list matches the streamer's in
                // either case.
                sendRecordingData(true);
                break;
            }
            default:
                MIRN_LOG_ERROR("Unknown RawRecorderRequestType: %i", static_cast<int>(request.type));
                break;
        }
    });

    // The mirror answers get requests: the folder actually used and the project's setup.
    remoteSettings.default_recording_path = recordingRoot();
    // Read from the project and not from the request, so settings changed by other means also
    // reach the next answer.
    remoteSettings.raw_rec_create_new_folder = project.raw_rec_create_new_folder;
    remoteSettings.raw_rec_frameskip = project.raw_rec_frameskip;
    remoteSettings.raw_rec_use_ring_buffer = project.raw_rec_use_ring_buffer;
    remoteSettings.raw_rec_time_based = project.raw_rec_time_based;
    remoteSettings.raw_rec_size_based = project.raw_rec_size_based;
    remoteSettings.raw_rec_ring_buffer_size_mb = project.raw_rec_ring_buffer_size_mb;
    remoteSettings.raw_rec_ring_buffer_limit_sec = project.raw_rec_ring_buffer_limit_sec;

    // The timer restarts only when a report is sent, so a late report shifts the following ones
    // and none are sent to catch up.
    if (recording && statusTimer.elapsed() > kStatusIntervalSeconds) {
        sendRecordingData(false);
        statusTimer.reset();
    }
}

}  // namespace Mirn
