#pragma once
// One capture period from a device's ring buffer to the link's sound, interleaved stereo float at
// 48000 Hz: the period's device bytes are copied out of the ring (whose read position then moves
// on) and converted by FFmpeg's resampler, which keeps its state from period to period. The
// capture stream's `read` does this for every period (realtime_audio_capture.h); it stands alone
// so that it can be measured without a device.
//
// Threads: one at a time (the capture's reader, under its mutex). The trap: a resampler between
// rates hands out about, not exactly, one period per period; `take` leaves `out` at its length
// and a shortfall keeps earlier samples at its end (a few samples once, at the start).

#include <cstdint>
#include <vector>

struct SoundIoRingBuffer;
struct SwrContext;

namespace Mirn {

class CapturePeriodConverter {
public:
    CapturePeriodConverter();  // allocates the resampler (none when memory runs out)
    ~CapturePeriodConverter();
    CapturePeriodConverter(const CapturePeriodConverter&) = delete;
    CapturePeriodConverter& operator=(const CapturePeriodConverter&) = delete;
    explicit operator bool() const { return resampler_ != nullptr; }

    // From `deviceFrames` frames of `channels` (1 or 2) channels at `rate` Hz in a libsoundio
    // format (S16LE or Float32LE, `bytesPerFrame` bytes a frame); a resampler that cannot be set
    // up is fatal (logged).
    void init(int32_t channels, int32_t rate, int32_t soundIoFormat, int32_t deviceFrames, int32_t bytesPerFrame);
    // The bytes of one period in the ring.
    int32_t periodBytes() const { return static_cast<int32_t>(period_.size()); }
    // One period out of `ring` (which holds at least periodBytes) into `out` (2 x the period's
    // frames at 48000 Hz).
    void take(SoundIoRingBuffer* ring, std::vector<float>& out);

private:
    SwrContext* resampler_ = nullptr;
    int32_t deviceFrames_ = 0;
    std::vector<uint8_t> period_;
};

}  // namespace Mirn
