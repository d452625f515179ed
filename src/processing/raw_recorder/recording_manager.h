#pragma once
// Mirn::RecordingManager: the engine service that records everything recordable at once. On
// start it makes a recording folder under the recording root, copies the project's plug-ins into
// its "bin" folder, starts the raw recorder of every entity of every scene that owns one (and
// the global plug-in recordings), and writes the recording's project "raw_recording.tproj",
// whose scenes are the recorded entities set up to play their files back. On stop it stops them
// all and lists the folder under "Raw Recordings: ". It keeps the "solo" entity (one entity that
// records alone from its own panel), answers status queries and draws the "Raw Recording"
// panel.
//
// The same service carries the remote control of a streamer's recording over the com channels:
// in the operator application it sends requests and shows the streamer's state ("Streamer
// Controls"); in the streamer edition it carries out the requests on its own recording and
// reports back. A remote request can neither delete anything but a recording folder under the
// recording root nor point recordings outside that root.
//
// Render thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/application_type.h"
#include "utils/uuid.h"

namespace Mirn {

class Engine;
class RawRecorder;
struct RawRecordingStart;
namespace Config {
struct EntitySettings;
}

// One entity of a scene as the recording manager walks it; the scene layer implements it over
// its entities. Children are listed in the order of the child records of the entity's settings.
class RecordingEntityNode {
public:
    virtual ~RecordingEntityNode() = default;
    virtual Config::EntitySettings& settings() = 0;
    // The entity's raw recorder; null when the entity records nothing (no recorder of its own).
    virtual RawRecorder* rawRecorder() = 0;
    virtual int32_t childCount() = 0;
    virtual RecordingEntityNode* child(int32_t index) = 0;
};

// What the recording manager needs of the scenes and the entity register.
class RecordingScenesApi {
public:
    struct Entity {
        Uuid id;
        std::string displayName;    // scene / entity, as the register shows it
        RawRecorder* recorder = nullptr;  // null for an entity without a recorder
        bool recorded = true;  // false when its recording holds nothing (RawRecorder::recordsAnything)
    };

    virtual ~RecordingScenesApi() = default;
    virtual int32_t sceneCount() = 0;
    virtual RecordingEntityNode* sceneRoot(int32_t scene) = 0;
    // The registered entities that can record, in the register's order.
    virtual std::vector<Entity> recordableEntities() = 0;
    // The remote streamer entities, in the register's order (their ids are their links).
    virtual std::vector<Entity> remoteStreamers() = 0;
};

// What the plug-in host does for a recording.
class RecordingPluginsApi {
public:
    virtual ~RecordingPluginsApi() = default;
    // The plug-in library files in the folders (the host's deny-list excluded).
    virtual std::vector<std::string> listPluginCandidates(const std::vector<std::string>& folders,
                                                          ApplicationType kind) = 0;
    // The global plug-in entities that are not disabled start recording (name empty).
    virtual void startGlobalRawRecordings(const RawRecordingStart& start) = 0;
    virtual void stopGlobalRawRecordings() = 0;
    // Waits until the global instances' stopped recordings are written out.
    virtual void waitForGlobalRawRecordings() = 0;
};

class RecordingManager {
public:
    struct Impl;
    struct New {
        static RecordingManager create();
    };

    RecordingManager();
    ~RecordingManager();
    RecordingManager(RecordingManager&&) noexcept;
    RecordingManager& operator=(RecordingManager&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    void setEngine(Engine* engine);
    // Scenes other than the engine's (null: the engine's own, Engine::recordingScenes); a
    // null plug-in host records no plug-ins.
    void setScenes(RecordingScenesApi* scenes);
    void setPlugins(RecordingPluginsApi* plugins);

    // Once per frame: a recording whose recorders have all ended by themselves (a full disk, a
    // failed write) is ended here, its last figures kept for the panel; then the remote control
    // (operator or streamer side by application kind).
    void update();
    void startRecording();
    // Always complete, whether or not a recording runs.
    void stopRecording();
    bool isRecording() const;
    // True when an entity records alone; *isThis tells whether it is `id`.
    bool isSoloRecording(const Uuid& id, bool* isThis) const;
    void setSoloEntity(bool on, const Uuid& id);
    std::string lastRecordingFolder() const;
    // The project's default_recording_path, else the project's folder, else the video folder.
    std::string recordingRoot() const;
    double freeDiskSpace() const;  // GB (10^9 bytes) on the root's volume; -1 when unknown
    double recordingRate() const;  // MB/s of all recorders while recording; 0 otherwise
    // Seconds since the recording started; 0 while idle.
    double recordedSeconds() const;
    // Recording folders made since the program started, oldest first (one entry per recording).
    const std::vector<std::string>& recordings() const;
    // Removes a listed recording folder with its contents and every entry equal to it; only a
    // folder named raw_recording_... that lies (links resolved) under the root it was recorded
    // in, never the root itself, never through a link. False (logged) when refused. Waits first
    // for the recorders still writing out a stopped recording (what was queued at the stop).
    bool deleteRecording(const std::string& path);
    std::vector<RecordingScenesApi::Entity> recordableEntities() const;

    // The "Raw Recording" panel (inside the GUI frame).
    void drawGui();

    // Operator side: the streamer's state as last reported.
    bool streamerRecording() const;
    const std::vector<std::string>& streamerRecordings() const;
    Uuid streamerLink() const;

private:
    std::unique_ptr<Impl> impl_;
};

// Whether `folder` may be deleted as a recording of `root`: its name starts with
// "raw_recording_", it is no link, it contains no ".." step, and with links resolved it lies
// inside the root and is not the root. `why` says what failed.
bool recording_folder_deletable(const std::string& root, const std::string& folder, std::string* why);

}  // namespace Mirn
