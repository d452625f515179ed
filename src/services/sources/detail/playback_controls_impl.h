#pragma once
// The playback controls' implementation object, shared by the service and its panel.

#include <cstdint>
#include <vector>

#include "gui/gui_open_file.h"
#include "services/sources/playback_controls.h"
#include "utils/mutex.h"
#include "utils/timer.h"
#include "utils/wake_counter.h"

namespace Mirn {

// Extraction of frames to disk: waiting for the picture to settle, capturing, advancing.
enum class ExtractionState : int32_t { idle = 0, waiting = 1, capture = 2, advance = 3 };

struct PlaybackData {
    struct Registration {
        int32_t id = 0;
        int64_t start = 0;
        int64_t end = 0;
    };

    // While playing the position is (now - clockStart) x speed; the start moves with every
    // jump, so a change of speed keeps the position.
    double clockStart = 0.0;
    double speed = 1.0;
    int32_t playState = 0;  // 0 playing, 1 paused
    Timer extractionTimer;
    ExtractionState extractionState = ExtractionState::idle;
    int32_t extractionFramesLeft = 0;
    bool loop = true;
    int64_t pausedPosition = 0;
    int32_t activeCount = 0;
    std::vector<Registration> registrations;
    int32_t nextId = 0;
    int64_t rangeStart = INT64_MAX;  // empty range: start above end
    int64_t rangeEnd = INT64_MIN;
    uint32_t loops = 0;  // loops back to the start, as the clock reports them
    int64_t loopFromNs = 0;
    int64_t loopToNs = 0;
    int64_t changedToNs = 0;  // where the last change put the position (PlaybackClock::changedToNs)
    int32_t moves = 0;        // changes made through changed() (PlaybackClock::moves)
    // Counts the changes of the clock for the playback threads that wait for one (the Impl's;
    // null in a lone record). Every change of the position or the play state goes through the
    // members below, which notify it while the data is locked, so that a reader of the clock
    // sees the state and its count together.
    WakeCounter* changes = nullptr;

    bool rangeEmpty() const { return rangeStart > rangeEnd; }
    bool playing() const;
    int64_t position(double now) const;
    // Sets the position (the clock while playing, the paused position while paused).
    void setPosition(int64_t position, double now);
    // Moves by delta ns; with clamp, the result stays within the range.
    void move(int64_t delta, bool clamp, double now);
    // Playing: the position goes back to `start`, counted as a loop.
    void loopBack(int64_t start, double now);
    void recomputeRange();
    void pause(double now);   // no change while paused
    void resume(double now);  // no change while playing
    // Keeps the position; the speed is kept within the service's limits.
    void setSpeed(double speed, double now);
    // After a change that the members below do not make themselves (the clock restarted, a reset);
    // `now` is the monotonic time the change was made at.
    void changed(double now) {
        changedToNs = position(now);
        moves += 1;
        if (changes) changes->notify();
    }
    void startExtraction(int32_t frames);
    void stopExtraction();
    bool extracting() const { return extractionState != ExtractionState::idle && extractionFramesLeft > 0; }
};

struct PlaybackControls::Impl final : PlaybackControlsThreadedApi, PlaybackControlsInternalApi {
    WakeCounter changes;  // declared before the data that points at it
    Mutex<PlaybackData> data{"PlaybackControls::data"};
    GuiOpenFile folderPicker;  // render thread: the extraction folder's dialog

    ~Impl() override;

    RawRecordingReaderHandle registerPlayback(int64_t start, int64_t end) override;
    PlaybackClock currentTime() override;
    void waitForChange(const PlaybackClock& clock, std::chrono::milliseconds timeout) override;
    void wakePlaybacks() override;
    void holdClock() override;
    void releaseClock() override;
    void unregisterPlayback(int32_t id) override;
};

// Seconds as ns, saturated to the i64 range; false for a value that is not finite.
bool playback_seconds_to_ns(double seconds, int64_t* out);

}  // namespace Mirn
