#pragma once
// Mirn::RemoteCalibration: a stitched video's camera rig taken from a stitched video that runs on
// a remote streamer, so that a rig calibrated on the vehicle side is used unchanged here and
// follows it when it changes there. It asks the streamer over the remote-entity exchange
// (network/remote_entity_messages.h) for the list of its stitched videos and for the settings of
// the chosen one, and copies the received rig (its place, turn, floor distance and views) into a
// local rig record; a small panel picks the streamer and the video.
//
// The caller keeps the choice (a video cube in its panorama settings'
// remote_calibration_remote_streamer and remote_calibration_remote_stitched_video); this object
// keeps only the list last reported, whether the chosen video's settings are due, and the pace
// of the requests: a settings request at most every 100 ms while one is due (update), a list
// request every 100 ms while the panel is drawn (drawGui). Each rig calibration owns one; the
// plug-in host keeps one per (streamer, video) pair a plug-in asks about.
//
// The trap: the nil uuid addresses every link of the com channels, so without a streamer nothing
// is sent or read (a request would reach every peer, and any peer's answer would be taken).
// Failures show nothing: the local rig simply stays as it is and the requests go on.
//
// Render thread only.

#include <memory>
#include <string>
#include <vector>

#include "utils/timer.h"
#include "utils/uuid.h"

namespace Mirn {

class Engine;
namespace Config {
struct CameraRigSettings;
struct RemoteEntityAvailableEntity;
}  // namespace Config

class RemoteCalibration {
public:
    // Between two settings requests, and between two list requests (milliseconds).
    static constexpr double kRequestIntervalMs = 100.0;

    // A new source (its settings request due, both timers started, no list); null without an
    // engine.
    static std::unique_ptr<RemoteCalibration> create(Engine* engine);
    explicit RemoteCalibration(Engine& engine);
    ~RemoteCalibration();
    RemoteCalibration(const RemoteCalibration&) = delete;
    RemoteCalibration& operator=(const RemoteCalibration&) = delete;

    // Once per frame. A nil streamer becomes the first remote streamer entity of the register.
    // The streamer's answers of this frame are taken in order: the chosen video's settings copy
    // its rig into `rig` (when given) and end the wait, a list replaces the available entities, a
    // change notice of the chosen video makes its settings due again. True when a rig was copied
    // in this call. Nothing happens (false) when either uuid pointer is null.
    bool update(Uuid* streamer, const Uuid* stitchedVideo, Config::CameraRigSettings* rig);
    // The picker: "Remote Streamer" (the remote streamer entities) and "Remote Entity" ("None"
    // and the stitched videos the streamer reported); choosing a video makes its settings due.
    // Nothing happens when either pointer is null.
    void drawGui(Uuid* streamer, Uuid* stitchedVideo);

    // What a received rig gives a local one: its place, turn, floor distance and views.
    static void copyRig(const Config::CameraRigSettings& from, Config::CameraRigSettings& to);

    // ---- State (panel, tests) ----
    const std::vector<Config::RemoteEntityAvailableEntity>& availableEntities() const { return available_; }
    bool settingsPending() const { return pending_; }

private:
    Engine* engine_ = nullptr;
    Timer configRequestTimer_;
    Timer listRequestTimer_;
    std::vector<Config::RemoteEntityAvailableEntity> available_;
    bool pending_ = true;
};

// A picker line of a stitched video a streamer offers: "Front (2 / 4)" (name, streams sent,
// streams), "Stitched Video (2 / 4)" for an unnamed one.
std::string remote_entity_label(const Config::RemoteEntityAvailableEntity& entity);

}  // namespace Mirn
