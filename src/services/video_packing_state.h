#pragma once
// Mirn::VideoPackingState: what the plug-in host, the auto packer and the output alignment
// entity share about the streamer: whether it runs and the packed size that was asked for.
// Mirn::BandwidthMode: the bandwidth mode chosen through the plug-in interface.
// Render thread only; not guarded.

#include <cstdint>
#include <memory>

#include "math/vec.h"

namespace Mirn {

class VideoPackingState {
public:
    struct New {
        static VideoPackingState create();
    };
    VideoPackingState();
    ~VideoPackingState();
    VideoPackingState(VideoPackingState&&) noexcept;
    VideoPackingState& operator=(VideoPackingState&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    bool isStreamerRunning() const;
    void setStreamerRunning(bool running);
    void requestStop();
    bool isStopRequested() const;
    // The auto packer's computed streamer resolution for the packed frame.
    void setRequest(Vec2i packedSize);
    void resetRequest();
    bool isRequestPending() const;
    Vec2i requestedSize() const;
    // The streamer side's step, once a frame before the scenes update: a pending request becomes
    // the current packed output size; while no request stands (none made yet, or withdrawn) the
    // current size is `fallback`, the encoder's own size. An applied request holds until the next.
    void apply(Vec2i fallback);
    // The streamer's current packed output size, as the last apply left it (zero before).
    Vec2i get() const;
    float getValue() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class BandwidthMode {
public:
    struct New {
        static BandwidthMode create();
    };
    BandwidthMode();
    ~BandwidthMode();
    BandwidthMode(BandwidthMode&&) noexcept;
    BandwidthMode& operator=(BandwidthMode&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    void set(int32_t mode);
    int32_t get() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The plug-in interface's numbering: setting 1 stores 2, 2 stores 1, 3 stores 0; 0 and any other
// value change nothing.
void bandwidth_mode_set_from_plugin(BandwidthMode& mode, int32_t pluginValue);
// Reading: 0 while automatic mode switching is on; otherwise a stored 1 reads 2, a stored 2
// reads 1, anything else 3.
int32_t bandwidth_mode_for_plugin(const BandwidthMode& mode, bool autoModeSwitch);

}  // namespace Mirn
