#pragma once
// The state of a remote streamer entity, shared by its update (remote_streamer.cpp), its
// automatic video packing (remote_streamer_packing.cpp), its replay threads
// (remote_streamer_replay.cpp) and its panels (remote_streamer_gui.cpp). Render thread, except the
// replay threads, which read only `replayRunning` and the sinks they were given.

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "entity/remote_streamer/remote_streamer.h"
#include "generated_settings/alignment_settings.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/network_manager_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/gl/tex.h"
#include "graphics/im_draw/im_draw.h"
#include "gui/gui_open_file.h"
#include "math/vec.h"
#include "modules/audio/realtime_audio_link.h"
#include "modules/video_capture/video_capture_remote_streamer.h"
#include "network/streamer_feedback.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "services/network_manager/network_manager.h"
#include "services/version_telemetry.h"
#include "utils/timer.h"

namespace Mirn {

class ComChannelManager;
class FrameCacheManager;
class VideoCaptureLltp;

enum class RemoteStreamerMode : int32_t { live = 0, replay = 1 };

// What the automatic video packing keeps between frames.
struct AutoPackingState {
    bool active = false;
    Timer viewportTimer;
    Vec2i lastViewport{1920, 1080};
};

struct RemoteStreamer::Impl {
    Engine* engine = nullptr;
    NetworkManager network;
    std::unique_ptr<VideoCaptureBase> mainCapture;
    VideoCaptureLltp* lltp = nullptr;  // the main capture in live mode
    std::vector<std::unique_ptr<VideoCaptureRemoteStreamer>> packed;
    RemoteStreamerMode mode = RemoteStreamerMode::live;
    RawRecorder recorder;
    std::shared_ptr<FrameCacheManager> frameCache;
    std::atomic<bool> replayRunning{false};
    std::vector<std::thread> replayThreads;
    StreamerFeedback feedback;
    RealtimeAudioLink audio;  // the two-way audio with the streamer (plays the recording in replay)
    std::unique_ptr<VersionTelemetry> version;
    Uuid comChannelKey;  // the key under which the links are registered with the com channels
    std::vector<Config::AlignmentData> streamNames;
    ImDraw drawList;
    // The stream record of each packed video, in step with `packed` (the captures keep pointers).
    std::vector<std::unique_ptr<Config::PanoramaVideoStream>> packedStreams;
    Texture guiTexture;  // the property panel's picture, released 30 frames after it was last shown
    int32_t guiTextureCountdown = 0;
    GuiOpenFile saveDialog;  // "Save Texture"
    int32_t statisticsUnit = 0;
    AutoPackingState packing;

    // The engine's com channels; null in an engine without them (tools, tests).
    ComChannelManager* channels() const;

    // Steps of the update.
    void readStreamNames(const Uuid& link);
    // Every packed video's record follows the main stream's settings for this frame.
    void beginPackedFrame(const Config::PanoramaVideoStream& stream);
    // The packed-video captures follow the newest frame's packing records (none without them).
    void syncPackedVideos(Config::PanoramaVideoStream& stream, ImageTransferApi* transfer,
                          const FrameMetadataOption& metadata);
    // Records the latest statistics sample and extended statistics, each frame of a recording;
    // a record whose sample did not change since the last one is marked as a repeat.
    void recordStatistics(const Config::NetworkManagerSettings& net);
    struct RecordedSamples {
        bool any = false;  // a record of this recording was made
        uint64_t samples = 0;
        std::vector<uint8_t> extended;
    } recordedSamples;
    // Automatic video packing: what the operator sees of each packed video goes to the streamer.
    void updateAutoPacking(const Uuid& link);
    // Replay set-up: the raw-recording source and the threads that feed the recorded side data.
    void startReplay(Config::RemoteStreamerSettings& settings);
    void stopReplay();
    // The property panel's "Video" section.
    void drawVideoSection(Config::EntitySettings& settings, ImageTransferApi* transfer);
};

}  // namespace Mirn
