// Replay of a recorded remote streamer: the raw-recording source plays the video, and one thread
// per recorded side stream feeds it, paced by the shared playback clock, into the service live
// data would reach: the streamer statistics into the feedback service, the extended link
// statistics into the network manager, the received audio into the audio link's playback.

#include "engine/engine.h"
#include "entity/remote_streamer/remote_streamer_impl.h"
#include "generated_settings/entity_settings.h"
#include "modules/video_capture/video_capture_raw_recording.h"
#include "processing/raw_recorder/raw_recording_reader.h"
#include "processing/raw_recorder/recorded_file_path.h"
#include "services/sources/playback_controls.h"
#include "utils/log.h"

namespace Mirn {

void RemoteStreamer::Impl::startReplay(Config::RemoteStreamerSettings& settings) {
    mode = RemoteStreamerMode::replay;
    Config::PanoramaVideoStream& stream = settings.stream;
    stream.id = 1;
    // The live input is kept beside the recording's, as a panorama video's is, so that the
    // recording converts back into the live streamer (a project saved while replaying holds it
    // already).
    Config::PanoramaVideoStreamVideo& video = stream.typeData.video;
    if (video.capture.impl != Config::PanoramaVideoStreamCaptureVideoType::raw_recording) video.capture_src = video.capture;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::raw_recording;
    stream.typeData.video.capture.implData.raw_recording().recoring_path = settings.recording_path;
    mainCapture = VideoCaptureRawRecording::create(*engine, stream, nullptr);
    if (!mainCapture) MIRN_LOG_ERROR("Failed to open the remote streamer recording %s", settings.recording_path.c_str());

    PlaybackControlsThreadedApi* clock = engine->playbackControls().threadedApi();
    const std::string folder = engine->projectDirectory();
    replayRunning.store(true);
    auto start = [&](RecordingReplayKind kind, const std::string& path, RecordingReplaySink sink,
                     RecordingReplayRewind rewound = {}) {
        replayThreads.emplace_back(recording_reader, &replayRunning, kind, clock, std::move(sink),
                                   resolve_recorded_file(path, folder), std::move(rewound));
    };
    StreamerFeedbackAsyncPlaybackApi* stats = feedback.playbackApi();
    start(RecordingReplayKind::statistics, settings.recording_path, [stats](const uint8_t* data, int32_t size) {
        if (stats != nullptr) stats->pushStatsFromRawRecording(data, size);
    });
    if (audio && !settings.audio_recording_path.empty()) {
        RealtimeAudioLinkThreadedPlaybackApi* sound = audio.playbackApi();
        start(RecordingReplayKind::audio, settings.audio_recording_path,
              [sound](const uint8_t* data, int32_t size) { sound->pushData(data, size); },
              [sound] { sound->rewind(); });
    }
    if (!settings.extended_stats_recording_path.empty() && network) {
        NetworkManagerThreadedPlaybackApi* links = network.playbackApi();
        start(RecordingReplayKind::extendedStatistics, settings.extended_stats_recording_path,
              [links](const uint8_t* data, int32_t size) { links->pushExtendedFrameStatsFromRawRecording(data, size); });
    }
}

void RemoteStreamer::Impl::stopReplay() {
    replayRunning.store(false);
    for (std::thread& thread : replayThreads) {
        if (thread.joinable()) thread.join();
    }
    replayThreads.clear();
}

}  // namespace Mirn
