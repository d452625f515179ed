#pragma once
// The recording manager's implementation object, shared by its local part, its remote control
// and its panel.

#include <optional>
#include <string>
#include <vector>

#include "generated_settings/raw_recorder_settings.h"
#include "gui/gui_open_file.h"
#include "processing/raw_recorder/recording_manager.h"
#include "utils/timer.h"

namespace Mirn {

struct RecordingManager::Impl {
    struct Made {
        std::string folder;
        std::string root;  // the recording root it was made in: deletion stays inside it
    };

    Engine* engine = nullptr;
    RecordingScenesApi* scenes = nullptr;
    RecordingPluginsApi* plugins = nullptr;
    GuiOpenFile folderPicker;
    bool recording = false;
    Uuid soloEntity;
    std::string lastRecordingFolder;
    std::string lastRecordingRoot;
    Timer recordingTimer;

    // Remote control.
    bool streamerRecording = false;
    Uuid streamerLink;
    Config::RawRecorderRemoteSettings remoteSettings;
    bool requestRemoteSettings = true;
    Timer statusTimer;
    float streamerRateMBps = 0.0f;
    float streamerFreeSpaceGB = 0.0f;
    float streamerRecordingTime = 0.0f;
    std::vector<std::string> streamerRecordings;

    // The last recording when it ended by itself: why, how long it ran and each recorder's
    // last figures, shown by the panel until the next start.
    struct EndedEntity {
        Uuid id;
        int64_t bytes = 0;
        int32_t dropped = 0;
    };
    struct Ended {
        std::string reason;
        double seconds = 0.0;
        std::vector<EndedEntity> entities;
        const EndedEntity* find(const Uuid& id) const {
            for (const EndedEntity& e : entities) {
                if (e.id == id) return &e;
            }
            return nullptr;
        }
    };
    std::optional<Ended> ended;
    std::vector<std::string> recordings;
    std::vector<Made> made;  // where each listed folder was recorded

    ApplicationType appKind() const;
    // The scenes given by setScenes, else the engine's own; null without either.
    RecordingScenesApi* sceneSource() const;
    std::string recordingRoot() const;
    bool deleteListed(const std::string& path);
    // Waits until the recorders (the scenes' and the global plug-in instances') have written out
    // the recordings they were stopped in; running recordings go on.
    void waitForStoppedRecorders();
    void start();
    void stop();
    // Ends a recording all of whose recorders stopped by themselves (update).
    void endIfRecordersEnded();
    double rate() const;
    double freeDiskSpace() const;

    // Remote control (recording_manager_remote.cpp).
    void updateOperator();
    void updateStreamer();
    void sendRequest(const Config::RawRecorderRequest& request);
    void sendResponse(const Config::RawRecorderResponse& response);
    void sendRecordingState(bool recording);
    void sendRecordingData(bool zeros);
    void drawStreamerControls();
};

}  // namespace Mirn
