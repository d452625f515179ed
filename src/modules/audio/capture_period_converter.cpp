/*
 * Each instance carries one stream: init fixes the period's size and the input format, and every
 * take then moves exactly that many bytes from the ring through a scratch buffer into the caller's
 * samples, so init comes before the first take.
 */
#include "modules/audio/capture_period_converter.h"

#include <soundio/soundio.h>

#include <cstring>

extern "C" {
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "modules/audio/audio_backend.h"
#include "utils/mirn_assert.h"

namespace Mirn {

CapturePeriodConverter::CapturePeriodConverter() : resampler_(swr_alloc()) {}

CapturePeriodConverter::~CapturePeriodConverter() { swr_free(&resampler_); }

void CapturePeriodConverter::init(int32_t channels, int32_t rate, int32_t soundIoFormat, int32_t deviceFrames,
                                  int32_t bytesPerFrame) {
    deviceFrames_ = deviceFrames;
    // A 480-frame period at 44100 Hz is 441 device frames; at 8 bytes a frame that is 3528 bytes.
    period_.resize(static_cast<size_t>(deviceFrames) * static_cast<size_t>(bytesPerFrame));
    init_resampler(resampler_, channels, rate, sound_format_to_av_sample_format(soundIoFormat), 2, 48000,
                   AV_SAMPLE_FMT_FLT);
}

void CapturePeriodConverter::take(SoundIoRingBuffer* ring, std::vector<float>& out) {
    // Copied before the read position moves, because the writer may reuse the space from then on.
    std::memcpy(period_.data(), soundio_ring_buffer_read_ptr(ring), period_.size());
    soundio_ring_buffer_advance_read_ptr(ring, periodBytes());
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const uint8_t* inPlanes[1] = {period_.data()};
    // Room is counted in frames per channel: 960 floats take 480 frames.
    const int converted = swr_convert(resampler_, outPlanes, static_cast<int>(out.size() / 2), inPlanes, deviceFrames_);
    MIRN_ASSERT(converted >= 0);
}

}  // namespace Mirn
