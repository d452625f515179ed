/*
 * Delays a frame until the chosen capture source has a new picture, or else until the idle
 * frame-rate cap allows it. The one-argument waitForFrame() takes the settings from the engine and
 * hands over to the overload, which looks the source up anew on each call without vsync and picks
 * the wait. setEngine() must come before the one-argument form, which uses the engine unchecked.
 */
#include "services/input_sync.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_rs/time.h"
#include "scene/entity_register.h"
#include "services/capture_stream.h"
#include "services/detail/input_sync_impl.h"
#include "utils/checked_cast.h"
#include "utils/chrono.h"
#include "utils/timer.h"

namespace Mirn {

InputSync InputSync::New::create() {
    InputSync sync;
    sync.impl_ = std::make_unique<Impl>();
    return sync;
}

InputSync::InputSync() = default;
InputSync::~InputSync() = default;
InputSync::InputSync(InputSync&&) noexcept = default;
InputSync& InputSync::operator=(InputSync&&) noexcept = default;

void InputSync::setEngine(Engine* engine) { impl_->engine = engine; }
void InputSync::setSourceLookup(SourceLookup lookup) { impl_->lookup = std::move(lookup); }

void InputSync::waitForFrame(Timer& frameTimer) {
    Engine& engine = *impl_->engine;
    if (!impl_->lookup) {
        // Installed only when no lookup was set. It keeps a reference to the engine, which must
        // outlive it.
        impl_->lookup = [&engine](const Uuid& id, SyncSource* out) {
            return find_sync_source(engine.entityRegister(), id, out);
        };
    }
    waitForFrame(frameTimer, engine.settings().window.vsync, engine.projectSettings());
}

bool find_sync_source(const EntityRegister& entities, const Uuid& captureId, SyncSource* out) {
    ImageTransferApi* transfer = find_capture_stream(entities, captureId).transfer;
    if (transfer == nullptr) return false;
    const ImageTransferStatus status = transfer->status();
    out->signal = transfer->newFrameNotifier();
    out->delivered = status.hasUploaded;
    // Stays -1 when there is no history or an empty one, which waitForFrame() treats as an
    // unusable source.
    out->newest_stamp = -1;
    if (status.history != nullptr) {
        auto history = status.history->lock();
        if (!history->empty()) out->newest_stamp = history->last();
    }
    // Holds a plain pointer to the transfer, so the filled SyncSource must not outlive it.
    out->takeNewFrame = [transfer] { return transfer->takeNewFrameFlag() > 0; };
    return true;
}

void InputSync::waitForFrame(Timer& frameTimer, bool vsync, Config::ProjectSettings& project) {
    if (vsync) return;
    SyncSource source;
    const bool found = !project.player_sync_source.isNil() && impl_->lookup &&
                       impl_->lookup(project.player_sync_source, &source);
    // A missing, silent or stalled source falls back to the idle cap, so the program keeps
    // rendering while the camera is gone.
    const bool usable = found && source.signal != nullptr && source.delivered && source.newest_stamp >= 0 &&
                        time_now_s() - source.newest_stamp < kStalledAfterS;
    if (usable) {
        // A frame that is already waiting is rendered at once, without the extra delay.
        if (source.takeNewFrame && source.takeNewFrame()) return;
        wait_for_new_frame(*source.signal, project.player_min_fps, &project.extra_delay_after_sync_ms);
        return;
    }
    if (project.use_idle_framerate_cap) wait_idle_cap(frameTimer, project.idle_framerate_cap);
}

bool wait_for_new_frame(NewFrameNotifier& signal, float min_fps, float* extra_delay_ms) {
    // The longest wait is one period of the minimum rate: 25 gives 40 ms. Rates of 0.1 or less,
    // zero included, wait up to 10 s.
    const double timeout_s = min_fps > 0.1f ? 1.0 / min_fps : 10.0;
    const auto timeout = std::chrono::milliseconds(MIRN_CAST(int64_t, timeout_s * 1000.0));
    // The counter only grows between resets: a change from 0 is at least one frame.
    const bool arrived = signal.count() >= 1 || signal.waitForChange(0, timeout);
    // Frames counted so far are taken together as one, and the next wait needs a newer frame.
    if (arrived) signal.exchange(0);
    // The limited value is also written back to the caller's setting. The delay applies after a
    // timeout too.
    const float delay = std::clamp(*extra_delay_ms, 0.0f, InputSync::kMaxExtraDelayMs);
    *extra_delay_ms = delay;
    const double t0 = time_now_s();
    // A sleep may overrun, so the last 2 ms or so are spent yielding instead: a delay of 5 ms
    // sleeps 3 and yields for the rest.
    if (delay > 2.0f) mirn_rs::time::sleep_ms(MIRN_CAST(int64_t, delay - 2.0f));
    while (time_now_s() < t0 + delay / 1000.0) std::this_thread::yield();
    return arrived;
}

void wait_idle_cap(const Timer& frameTimer, float cap_hz) {
    // Zero or less means no cap and also keeps the division below valid. At 50 Hz the period is 20
    // ms, and the loop sleeps in 1 ms steps until about 18.95 ms have passed on the timer.
    if (cap_hz <= 0) return;
    while (1.0 / cap_hz - frameTimer.elapsed() > 0.00105) mirn_rs::time::sleep_ms(1);
}

}  // namespace Mirn
