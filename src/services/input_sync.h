#pragma once
// Mirn::InputSync: paces the render thread at the top of every frame. With VSync off it can
// tie the frame rhythm to one chosen video capture ("Video Sync"): the frame starts when that
// capture delivered a new frame, plus an optional extra delay, so each frame shows the newest
// camera image. Without a source, or while the source is quiet, an optional idle frame-rate cap
// keeps the loop from spinning. Render thread only.

#include <cstdint>
#include <functional>
#include <memory>

#include "sync/image_transfer_api.h"
#include "utils/uuid.h"

namespace Mirn {

class Engine;
class EntityRegister;
class Timer;
namespace Config {
struct ProjectSettings;
}

// What pacing needs of the sync source's image transfer.
struct SyncSource {
    NewFrameNotifier* signal = nullptr;  // the transfer's new-frame signal
    bool delivered = false;           // the transfer has delivered a frame
    double newest_stamp = -1;         // arrival of its newest frame (time_now_s); < 0: none
    std::function<bool()> takeNewFrame;  // true once per frame that arrived since the last take
};

class InputSync {
public:
    static constexpr double kStalledAfterS = 0.5;
    static constexpr float kMaxExtraDelayMs = 2000.0f;
    // Finds the transfer of the capture registered under the id; false when there is none.
    using SourceLookup = std::function<bool(const Uuid& captureId, SyncSource* out)>;

    struct New {
        static InputSync create();
    };
    InputSync();
    ~InputSync();
    InputSync(InputSync&&) noexcept;
    InputSync& operator=(InputSync&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    void setEngine(Engine* engine);
    // How sources are found; without one, waitForFrame(frameTimer) finds them in the engine's
    // entity register (find_sync_source) and the other form counts every source as missing.
    void setSourceLookup(SourceLookup lookup);
    // Blocks the render thread until the frame may start (returns at once with VSync on).
    void waitForFrame(Timer& frameTimer);
    // The same with given settings; `extra_delay_after_sync_ms` is clamped and written back.
    void waitForFrame(Timer& frameTimer, bool vsync, Config::ProjectSettings& project);
    // The pacing options in the project settings panel: the sync source, its minimum rate and
    // extra delay with the live "Sync Stats", and the idle frame-rate cap. Edits the engine's
    // project settings in place. Inside a Dear ImGui window.
    void drawGui();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The transfer of the capture registered under the id, as pacing reads it: false when the
// capture, its owner, its stream record or its transfer is missing.
bool find_sync_source(const EntityRegister& entities, const Uuid& captureId, SyncSource* out);

// Waits until the signal's counter is at least 1 or the time-out (1 / min_fps s, 10 s for
// min_fps of 0.1 or less) passed, resets the counter, then spends the extra delay (clamped to
// 0..2000 ms and written back): whole milliseconds asleep but the last 2, then yielding.
// The delay is spent without the signal's lock, so the capture thread can go on signalling
// meanwhile. True when a frame arrived.
bool wait_for_new_frame(NewFrameNotifier& signal, float min_fps, float* extra_delay_ms);

// Sleeps in 1 ms steps while more than 1.05 ms remain of the frame period 1 / cap_hz, measured
// from the timer's start.
void wait_idle_cap(const Timer& frameTimer, float cap_hz);

}  // namespace Mirn
