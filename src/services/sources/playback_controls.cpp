/*
 * Keeps one playback position for several recordings by deriving it from monotonic time instead of
 * counting it up: while playing it is the time since a stored start times the speed, while paused
 * a stored number. Jumps and speed changes therefore rewrite the start so that the formula yields
 * the wanted position. Playback threads register a range, read clock snapshots and sleep until
 * something changes, while the per-frame update applies loops and drives frame extraction. The
 * data methods expect their caller to hold the lock.
 */
#include "services/sources/playback_controls.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/scene_events.h"
#include "generated_settings/project_settings.h"
#include "services/sources/detail/playback_controls_impl.h"
#include "utils/chrono.h"
#include "utils/mirn_assert.h"
#include "utils/str.h"

namespace Mirn {

namespace {

// The scene event that asks the selected panorama video to write its current frames.
constexpr int32_t kSceneEventExtractFrame = 10;

// Casting a double beyond the range of int64_t is undefined, so such values are pinned to the
// limits first. The input must not be NaN, which would pass both comparisons.
int64_t saturate_ns(double ns) {
    constexpr double kMax = 9.2e18;  // below INT64_MAX with room for the double's rounding
    if (ns >= kMax) return INT64_MAX;
    if (ns <= -kMax) return INT64_MIN;
    return static_cast<int64_t>(ns);
}

// Overflow needs both operands to have the same sign, so the sign of b alone tells which limit was
// crossed.
int64_t add_saturated(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

}  // namespace

bool playback_seconds_to_ns(double seconds, int64_t* out) {
    if (!std::isfinite(seconds)) return false;
    *out = saturate_ns(seconds * 1e9);
    return true;
}

// ---- clock --------------------------------------------------------------------------------

int64_t PlaybackClock::elapsedNs() const { return saturate_ns((time_now_s() - startSeconds) * speed * 1e9); }

// The distance is in recording time and is divided by the speed to get real time: at speed 2 with
// the position at 6 s, a record at 10 s is 4 s ahead and due in 2 real seconds.
double PlaybackClock::secondsUntil(int64_t positionNs) const {
    const double ahead = static_cast<double>(positionNs - elapsedNs()) / 1e9;
    return ahead > 0.0 ? ahead / speed : 0.0;
}

// ---- data -----------------------------------------------------------------------------------

bool PlaybackData::playing() const {
    if (playState != 0 && playState != 1) dump_core_and_abort("Invalid enum value");
    return playState == 0;
}

int64_t PlaybackData::position(double now) const {
    return playing() ? saturate_ns((now - clockStart) * speed * 1e9) : pausedPosition;
}

// While playing, the start is placed so far back that position(now) returns the wanted value: for
// 4 s at speed 2 it is now - 2 s, and 2 s times 2 is 4 s. While paused only the stored number
// changes, and clockStart stays stale until resume rebuilds it.
void PlaybackData::setPosition(int64_t position, double now) {
    if (playing()) {
        clockStart = now - static_cast<double>(position) / 1e9 / speed;
    } else {
        pausedPosition = position;
    }
    changed(now);
}

// The sum saturates, so a huge step lands on a range end when clamped instead of wrapping round.
// std::clamp requires a low bound no greater than the high one, hence the test for an empty range.
void PlaybackData::move(int64_t delta, bool clamp, double now) {
    int64_t target = add_saturated(position(now), delta);
    if (clamp && !rangeEmpty()) target = std::clamp(target, rangeStart, rangeEnd);
    setPosition(target, now);
}

void PlaybackData::loopBack(int64_t start, double now) {
    loopFromNs = position(now);
    loopToNs = start;
    loops += 1;
    setPosition(start, now);
}

// Starts from an inverted range so that the first registration sets both ends; with none left it
// stays inverted, which is the empty state.
void PlaybackData::recomputeRange() {
    rangeStart = INT64_MAX;
    rangeEnd = INT64_MIN;
    for (const Registration& r : registrations) {
        rangeStart = std::min(rangeStart, r.start);
        rangeEnd = std::max(rangeEnd, r.end);
    }
}

void PlaybackData::pause(double now) {
    if (!playing()) return;
    // Must come before playState changes, because position() would then return the old
    // pausedPosition.
    pausedPosition = position(now);
    playState = 1;
    changed(now);
}

void PlaybackData::resume(double now) {
    if (playing()) return;
    // Set first so that setPosition takes its playing branch and restarts the clock from the
    // paused position; the time spent paused is not counted.
    playState = 0;
    setPosition(pausedPosition, now);
}

void PlaybackData::setSpeed(double value, double now) {
    // Read at the old speed and put back at the new one; changing the speed alone would rescale
    // the whole time since clockStart and make the position jump.
    const int64_t at = position(now);
    speed = std::clamp(value, PlaybackControls::kMinSpeed, PlaybackControls::kMaxSpeed);
    setPosition(at, now);
}

void PlaybackData::startExtraction(int32_t frames) {
    extractionState = ExtractionState::waiting;
    extractionFramesLeft = frames;
    extractionTimer.reset();
}

void PlaybackData::stopExtraction() {
    extractionState = ExtractionState::idle;
    extractionFramesLeft = 0;
}

// ---- registrations --------------------------------------------------------------------------

PlaybackRegistration::~PlaybackRegistration() {
    if (!controls_) return;
    controls_->releaseClock();
    controls_->unregisterPlayback(id_);
}

PlaybackControls::Impl::~Impl() {
    // A playback that outlives the controls would release a clock that is gone.
    MIRN_ASSERT(data.lock()->registrations.empty());
}

RawRecordingReaderHandle PlaybackControls::Impl::registerPlayback(int64_t start, int64_t end) {
    int32_t id = 0;
    {
        // The range is widened before holdClock, which starts the clock at rangeStart, and the
        // lock ends with this block because holdClock takes it again.
        auto d = data.lock();
        id = d->nextId++;
        d->registrations.push_back({id, start, end});
        d->rangeStart = std::min(d->rangeStart, start);
        d->rangeEnd = std::max(d->rangeEnd, end);
    }
    holdClock();
    return std::make_unique<PlaybackRegistration>(this, id);
}

PlaybackClock PlaybackControls::Impl::currentTime() {
    auto d = data.lock();
    PlaybackClock clock;
    clock.speed = d->speed;
    clock.loops = d->loops;
    clock.loopFromNs = d->loopFromNs;
    clock.loopToNs = d->loopToNs;
    clock.changedToNs = d->changedToNs;
    clock.paused = !d->playing();
    const double now = time_now_s();
    // While paused a matching start is made up for the copy: a pause at 6 s with speed 2 gives now
    // - 3 s.
    clock.startSeconds = d->playing() ? d->clockStart : now - static_cast<double>(d->pausedPosition) / 1e9 / d->speed;
    clock.positionNs = d->position(now);
    clock.changes = changes.count();
    clock.moves = d->moves;
    return clock;
}

void PlaybackControls::Impl::waitForChange(const PlaybackClock& clock, std::chrono::milliseconds timeout) {
    // Sleeps without the data lock, so other threads can change the clock meanwhile.
    changes.waitForChange(clock.changes, timeout);
}

void PlaybackControls::Impl::wakePlaybacks() { changes.notify(); }

void PlaybackControls::Impl::holdClock() {
    auto d = data.lock();
    const double now = time_now_s();
    // Every new playback starts all of them again from the start of the union of their ranges.
    d->clockStart = now - static_cast<double>(d->rangeStart) / 1e9 / d->speed;
    d->activeCount += 1;
    d->changed(now);
}

void PlaybackControls::Impl::releaseClock() {
    auto d = data.lock();
    d->activeCount -= 1;
    MIRN_ASSERT(d->activeCount >= 0);
}

void PlaybackControls::Impl::unregisterPlayback(int32_t id) {
    auto d = data.lock();
    auto it = std::find_if(d->registrations.begin(), d->registrations.end(),
                           [id](const PlaybackData::Registration& r) { return r.id == id; });
    if (it != d->registrations.end()) d->registrations.erase(it);
    // Widening by min and max cannot shrink a range, so it is rebuilt from the registrations that
    // remain.
    d->recomputeRange();
}

// ---- service --------------------------------------------------------------------------------

PlaybackControls PlaybackControls::New::create() {
    PlaybackControls controls;
    controls.impl_ = std::make_unique<Impl>();
    auto d = controls.impl_->data.lock();
    // Points into the heap-allocated Impl, so it stays valid when the handle is moved.
    d->changes = &controls.impl_->changes;
    d->clockStart = time_now_s();
    d->extractionTimer.reset();
    return controls;
}

PlaybackControls::PlaybackControls() = default;
PlaybackControls::~PlaybackControls() = default;
PlaybackControls::PlaybackControls(PlaybackControls&&) noexcept = default;
PlaybackControls& PlaybackControls::operator=(PlaybackControls&&) noexcept = default;

PlaybackControlsThreadedApi* PlaybackControls::threadedApi() { return impl_.get(); }

void PlaybackControls::reset() {
    auto d = impl_->data.lock();
    d->playState = 0;
    d->loop = true;
    d->speed = 1.0;
    d->pausedPosition = 0;
    d->rangeStart = INT64_MAX;
    d->rangeEnd = INT64_MIN;
    d->clockStart = time_now_s();
    d->changed(d->clockStart);
}

bool PlaybackControls::hasPlayback() const { return impl_->data.lock()->activeCount > 0; }

std::string PlaybackControls::timeText() const {
    auto d = impl_->data.lock();
    return format_string("%.02f / %.02f", static_cast<double>(d->position(time_now_s())) * 1e-9,
                         static_cast<double>(d->rangeEnd) * 1e-9);
}

bool PlaybackControls::isPlaying() const {
    auto d = impl_->data.lock();
    return d->activeCount > 0 && d->playing();
}

void PlaybackControls::resume() { impl_->data.lock()->resume(time_now_s()); }

void PlaybackControls::pause() { impl_->data.lock()->pause(time_now_s()); }

void PlaybackControls::getTimes(double* start, double* end, double* position) const {
    auto d = impl_->data.lock();
    if (start) *start = static_cast<double>(d->rangeStart) * 1e-9;
    if (end) *end = static_cast<double>(d->rangeEnd) * 1e-9;
    if (position) *position = static_cast<double>(d->position(time_now_s())) * 1e-9;
}

void PlaybackControls::seek(double seconds) {
    int64_t target = 0;
    if (!playback_seconds_to_ns(seconds, &target)) return;  // not a time: nothing moves
    auto d = impl_->data.lock();
    if (!d->rangeEmpty()) target = std::clamp(target, d->rangeStart, d->rangeEnd);
    const double now = time_now_s();
    if (!d->playing() && target < 1) target = 0;
    d->setPosition(target, now);
}

void PlaybackControls::step(double seconds) {
    int64_t delta = 0;
    if (!playback_seconds_to_ns(seconds, &delta)) return;
    auto d = impl_->data.lock();
    d->move(delta, true, time_now_s());
}

void PlaybackControls::setLoop(bool loop) { impl_->data.lock()->loop = loop; }
bool PlaybackControls::loop() const { return impl_->data.lock()->loop; }

void PlaybackControls::setSpeed(double speed) {
    // std::clamp lets NaN through, and a NaN speed would spoil the positions computed from it.
    if (!std::isfinite(speed)) return;
    impl_->data.lock()->setSpeed(speed, time_now_s());
}

double PlaybackControls::speed() const { return impl_->data.lock()->speed; }

int64_t PlaybackControls::positionNs() const { return impl_->data.lock()->position(time_now_s()); }

void PlaybackControls::startExtraction(int32_t frames) { impl_->data.lock()->startExtraction(frames); }
void PlaybackControls::stopExtraction() { impl_->data.lock()->stopExtraction(); }
bool PlaybackControls::extracting() const { return impl_->data.lock()->extracting(); }

void PlaybackControls::update(const Config::ProjectSettings& project, SceneEventsApi* events) {
    auto d = impl_->data.lock();
    const double now = time_now_s();
    if (d->playing() && d->activeCount > 0) {
        // A setting that is not finite leaves 0 here, and 0 means that side of the window is
        // unset.
        int64_t loopStart = 0;
        int64_t loopStop = 0;
        playback_seconds_to_ns(project.raw_rec_loop_settings.start_time_s, &loopStart);
        playback_seconds_to_ns(project.raw_rec_loop_settings.stop_time_s, &loopStop);
        const int64_t position = d->position(now);
        if (d->loop && loopStart != 0 && position < loopStart) {
            // Entering the window is a plain jump that is not counted as a loop: with a window of
            // 3 to 8 s, 1 s goes to 3 s here, while 8.01 s goes back to 3 s through loopBack and
            // counts.
            d->setPosition(loopStart, now);
        } else if (d->loop && loopStop != 0 && position > loopStop) {
            d->loopBack(loopStart, now);
        } else if (position > d->rangeEnd && !d->rangeEmpty()) {
            if (d->loop) {
                d->loopBack(loopStart != 0 ? loopStart : d->rangeStart, now);
            } else {
                // Playback ends rewound and paused.
                d->pause(now);
                // Has to follow pause, which stores the position just past the end and would
                // overwrite the rewind.
                d->pausedPosition = d->rangeStart;
            }
        }
    }

    const auto& extraction = project.raw_rec_extraction_settings;
    switch (d->extractionState) {
        case ExtractionState::idle: break;
        case ExtractionState::waiting:
            if (d->extractionTimer.elapsed() > extraction.extraction_wait_time) {
                // The event is raised by the next update, not this one, so the clock already
                // stands still when the frame is asked for.
                d->pause(now);
                d->extractionTimer.reset();
                d->extractionState = ExtractionState::capture;
            }
            break;
        case ExtractionState::capture:
            if (events) events->raise(kSceneEventExtractFrame);
            // Counts down without a scene too, so an extraction still ends. With 3 frames the
            // third event leaves 0, and advance then goes idle.
            d->extractionFramesLeft -= 1;
            d->extractionState = ExtractionState::advance;
            break;
        case ExtractionState::advance:
            // Resumes before the count is tested, so playback also runs on after the last frame.
            d->resume(now);
            if (d->extractionFramesLeft <= 0) {
                d->extractionState = ExtractionState::idle;
            } else {
                int64_t interval = 0;
                playback_seconds_to_ns(extraction.extraction_interval, &interval);
                // Counted from the extracted frame, since resume has just restarted the clock
                // there: a pause at 5 s with an interval of 2 s continues at 7 s, or at the range
                // end if that comes first.
                d->move(interval, true, now);
                d->extractionTimer.reset();
                d->extractionState = ExtractionState::waiting;
            }
            break;
    }
}

}  // namespace Mirn
