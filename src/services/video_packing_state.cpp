/*
 * Holds the shared streamer state and the bandwidth mode as plain values behind two movable
 * handles. A packed size passes through two stages: setRequest stores it as requested, and apply
 * later copies it to current, which get returns. The bandwidth functions translate between the
 * stored mode and the plug-in's numbers. Nothing here locks, and the accessors need an object that
 * came from New::create, since a default-constructed or moved-from one has no Impl.
 */
#include "services/video_packing_state.h"

namespace Mirn {

struct VideoPackingState::Impl {
    bool streamerRunning = false;
    // The two request flags give three states: cleared alone means no request, pending alone means
    // one waits for apply, and both false mean it was applied and its size stays in force.
    bool requestPending = false;
    bool requestCleared = true;
    Vec2i requested;
    Vec2i current;
    float currentValue = 0;
    bool stopRequested = false;
};

VideoPackingState VideoPackingState::New::create() {
    VideoPackingState state;
    state.impl_ = std::make_unique<Impl>();
    return state;
}

VideoPackingState::VideoPackingState() = default;
VideoPackingState::~VideoPackingState() = default;
VideoPackingState::VideoPackingState(VideoPackingState&&) noexcept = default;
VideoPackingState& VideoPackingState::operator=(VideoPackingState&&) noexcept = default;

bool VideoPackingState::isStreamerRunning() const { return impl_->streamerRunning; }
void VideoPackingState::setStreamerRunning(bool running) { impl_->streamerRunning = running; }
void VideoPackingState::requestStop() { impl_->stopRequested = true; }
bool VideoPackingState::isStopRequested() const { return impl_->stopRequested; }

void VideoPackingState::setRequest(Vec2i packedSize) {
    impl_->requested = packedSize;
    impl_->requestCleared = false;
    impl_->requestPending = true;
}

void VideoPackingState::resetRequest() {
    impl_->requested = Vec2i();
    impl_->requestCleared = true;
    impl_->requestPending = false;
}

bool VideoPackingState::isRequestPending() const { return impl_->requestPending; }
Vec2i VideoPackingState::requestedSize() const { return impl_->requested; }
void VideoPackingState::apply(Vec2i fallback) {
    Impl& m = *impl_;
    if (m.requestPending) {
        m.current = m.requested;
        m.requestPending = false;
    } else if (m.requestCleared) {
        m.current = fallback;
    }
}

Vec2i VideoPackingState::get() const { return impl_->current; }
float VideoPackingState::getValue() const { return impl_->currentValue; }

struct BandwidthMode::Impl {
    int32_t mode = 0;
};

BandwidthMode BandwidthMode::New::create() {
    BandwidthMode mode;
    mode.impl_ = std::make_unique<Impl>();
    return mode;
}

BandwidthMode::BandwidthMode() = default;
BandwidthMode::~BandwidthMode() = default;
BandwidthMode::BandwidthMode(BandwidthMode&&) noexcept = default;
BandwidthMode& BandwidthMode::operator=(BandwidthMode&&) noexcept = default;

void BandwidthMode::set(int32_t mode) { impl_->mode = mode; }
int32_t BandwidthMode::get() const { return impl_->mode; }

// Reading undoes this mapping: 1 is stored as 2 and reads 1, 3 is stored as 0 and reads 3. Reading
// gives 0 during automatic switching, and writing that 0 back leaves the stored mode alone.
void bandwidth_mode_set_from_plugin(BandwidthMode& mode, int32_t pluginValue) {
    switch (pluginValue) {
        case 1: mode.set(2); break;
        case 2: mode.set(1); break;
        case 3: mode.set(0); break;
        default: break;
    }
}

int32_t bandwidth_mode_for_plugin(const BandwidthMode& mode, bool autoModeSwitch) {
    if (autoModeSwitch) return 0;
    switch (mode.get()) {
        case 1: return 2;
        case 2: return 1;
        default: return 3;
    }
}

}  // namespace Mirn
