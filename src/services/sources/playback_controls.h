#pragma once
// Mirn::PlaybackControls: the engine service that owns the one clock of raw-recording playback.
// Every playback that runs (the raw-recording video sources, the plug-in data playback)
// registers the time range of its recording and reads the shared clock, so all recorded streams
// of a project play in step. The service pauses and resumes the clock, seeks, steps, loops over
// the whole range or a loop window of the project, changes the playback speed, shows the
// "Playback" panel and steps through a recording to extract frames.
//
// Positions and ranges are nanoseconds of the recordings' own time axis; the panel and the
// plug-in operations use seconds.
//
// Threads: the handle on the render thread; PlaybackControlsThreadedApi from any thread. One
// lock ("PlaybackControls::data") guards the state; no operation calls out while holding it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "utils/uuid.h"

namespace Mirn {

class Engine;
class SceneEventsApi;
namespace Config {
struct ProjectSettings;
struct RawRecExtractionSettings;
}

// The playback position as a clock: a copy keeps running at the speed it was read with (also
// while paused, where it starts at the paused position), so a playback thread can wait on it
// while playing. A paused clock is no clock to wait on: a thread that waited for a record on it
// would be woken at the record's time although the position stands, and show it again and
// again; it waits for the controls to change instead (waitForChange).
struct PlaybackClock {
    double startSeconds = 0.0;  // monotonic time at which the position was 0 (at this speed)
    double speed = 1.0;         // recording seconds per real second
    // Each loop back from the end of the range (or of the loop window) to its start counts one;
    // the last went from `loopFromNs` to `loopToNs`. A thread that wakes after a loop can so show
    // the record that fell due before it and start the new pass at its first record.
    uint32_t loops = 0;
    int64_t loopFromNs = 0;
    int64_t loopToNs = 0;
    // The playback is paused (by the panel, a plug-in, the end of the range without loop or a
    // frame extraction): the position stands still, and so do the pictures on purpose.
    bool paused = false;
    // The position when the clock was read (ns): the paused position while paused.
    int64_t positionNs = 0;
    // The controls' count of changes (pause, resume, seek, step, speed, loop, reset, a new
    // registration) when the clock was read; waitForChange waits for it to move on.
    int32_t changes = 0;
    // The count of those changes alone that moved the position or the play state: a wake
    // (wakePlaybacks, when another playback stops) counts in `changes` but not here, so a
    // playback that tells a jump by it does not take another's end for one.
    int32_t moves = 0;
    // Where the change that `changes` counted last put the position (ns): a seek's target, a
    // loop's start, where a pause stopped it or a speed change found it, a new registration's
    // start. A playback thread that looks only some time after a change so still finds the
    // records that fell due since, instead of taking the position it looks at for the jump.
    int64_t changedToNs = 0;
    int64_t elapsedNs() const;  // the position now
    // Real seconds until the position reaches `positionNs` (0 when it has).
    double secondsUntil(int64_t positionNs) const;
};

class PlaybackControlsInternalApi;

// A playback's registration. Destroying it (or reset) releases the clock's hold and removes the
// registration. Exclusively owned by its playback; any thread.
class PlaybackRegistration {
public:
    PlaybackRegistration(PlaybackControlsInternalApi* controls, int32_t id) : controls_(controls), id_(id) {}
    ~PlaybackRegistration();
    PlaybackRegistration(const PlaybackRegistration&) = delete;
    PlaybackRegistration& operator=(const PlaybackRegistration&) = delete;
    int32_t id() const { return id_; }

private:
    PlaybackControlsInternalApi* controls_;
    int32_t id_;
};
using RawRecordingReaderHandle = std::unique_ptr<PlaybackRegistration>;

// For the playback threads (any thread).
class PlaybackControlsThreadedApi {
public:
    virtual ~PlaybackControlsThreadedApi() = default;
    // Registers a recording's range [start, end] (ns): the shared range widens to include it and
    // the position jumps to the start of all registered recordings.
    virtual RawRecordingReaderHandle registerPlayback(int64_t start, int64_t end) = 0;
    // The clock whose elapsed time is the current position (each call reads it anew).
    virtual PlaybackClock currentTime() = 0;
    // Sleeps until the clock changes after `clock` was read (PlaybackClock::changes), until
    // wakePlaybacks or for at most `timeout`. A change that came before the call ends it at once.
    virtual void waitForChange(const PlaybackClock& clock, std::chrono::milliseconds timeout) = 0;
    // Ends every waitForChange now: a playback that stops calls it after clearing its running flag.
    virtual void wakePlaybacks() = 0;
};

// For the registrations (any thread).
class PlaybackControlsInternalApi {
public:
    virtual ~PlaybackControlsInternalApi() = default;
    virtual void holdClock() = 0;
    virtual void releaseClock() = 0;
    virtual void unregisterPlayback(int32_t id) = 0;
};

// Where frame extraction writes: the extraction path; else the project's folder; else the user's
// video folder.
std::string frame_extraction_folder(Engine& engine, const Config::RawRecExtractionSettings& extraction);

// An entity the frame extraction can be pointed at (one with video captures).
struct PlaybackEntityChoice {
    Uuid id;
    std::string displayName;
};

class PlaybackControls {
public:
    struct Impl;
    struct New {
        static PlaybackControls create();
    };
    static constexpr double kMinSpeed = 0.05;
    static constexpr double kMaxSpeed = 16.0;

    PlaybackControls();
    ~PlaybackControls();  // every registration must be gone (a programming error otherwise)
    PlaybackControls(PlaybackControls&&) noexcept;
    PlaybackControls& operator=(PlaybackControls&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // On project load: playing, loop on, speed 1, position 0, range emptied (registrations stay).
    void reset();
    // Once per frame: loop handling and frame extraction. `events` are the active scene's
    // (null: no scene; the extraction then raises nothing).
    void update(const Config::ProjectSettings& project, SceneEventsApi* events);
    // The "Playback" panel (drawn only while a playback is registered). `entities` are the
    // choices of the extraction's entity picker.
    void drawGui(Engine& engine, const std::vector<PlaybackEntityChoice>& entities);

    bool hasPlayback() const;
    std::string timeText() const;  // "%.02f / %.02f": position and range end in seconds
    PlaybackControlsThreadedApi* threadedApi();

    // Operations of the panel and the plug-in functions (seconds).
    bool isPlaying() const;  // a playback is registered and the clock plays
    void resume();
    void pause();
    void getTimes(double* start, double* end, double* position) const;
    void seek(double seconds);  // clamped to the range
    void step(double seconds);  // by the amount, clamped to the range
    void setLoop(bool loop);
    bool loop() const;
    // Recording seconds per real second, kept within [kMinSpeed, kMaxSpeed]; the position stays.
    void setSpeed(double speed);
    double speed() const;
    // The current position in ns (the paused position while paused).
    int64_t positionNs() const;
    // Frame extraction (the panel's "Start Extraction" / "Stop Extraction"): `frames` times wait
    // extraction_wait_time, pause, raise the extraction event, resume and advance by
    // extraction_interval.
    void startExtraction(int32_t frames);
    void stopExtraction();
    bool extracting() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
