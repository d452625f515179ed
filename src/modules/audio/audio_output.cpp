/*
 * Plays interleaved stereo float sound at 48000 Hz on the default output device. The caller's
 * write scales and resamples a chunk and queues it in a ring buffer; the device's thread takes it
 * out in write_callback, which plays silence when too little is queued. Both sides work through
 * AudioOutputCallbackShared, with its flags, ring and read-position mutex. An output stays bound
 * to the device it opened on: once the stream has ended or the default device has changed, write
 * answers 2 and sound needs a new object from create.
 */
#include "modules/audio/audio_output.h"

#include <soundio/soundio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "modules/audio/audio_backend.h"
#include "modules/audio/audio_system.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/own_stall.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

// A starting size, not a limit: write enlarges the buffer when a chunk needs more. At 8 bytes for
// a stereo float frame it holds 2880 frames.
constexpr size_t kConvertBufferBytes = 23040;
// A device request that comes this long after the one before, or four times the stream's latency
// where that is longer, comes from a server that stood still (seconds).
constexpr double kStaleRequestSeconds = 0.25;

bool rate_accepted(int rate) { return rate == 16000 || rate == 44100 || rate == 48000; }

}  // namespace
namespace audio_output_detail {
// The stream's userdata points here, so this must stay at its address and outlive the stream. It
// is a member of Impl, whose destructor destroys the stream before the members go.
struct AudioOutputCallbackShared {
    AudioStreamFlags flags;
    SoundIoRingBuffer* ring = nullptr;
    std::mutex readPosition;  // the trim and the callback; the callback only tries it
    // A request that comes this long after the one before comes from a server that stood still
    // (set at init); the callback then ends the stream and notes how long it waited for `write`
    // to say. The size of the request does not tell: a server back from a stand-still mostly asks
    // for all it played nothing in place of, but at times for a few milliseconds, and then
    // nothing for seconds more. A stream that joins a sink which renders far ahead (an idle null
    // sink: two seconds) may be asked for that much at once as it starts: that is no stand-still.
    std::chrono::steady_clock::duration staleRequestGap = std::chrono::steady_clock::duration::max();
    std::chrono::steady_clock::time_point lastRequest{};  // the callback's own
    std::atomic<int> stillMs{0};
    // The request that ended the gap, on the steady clock (its count): with stillMs, the gap.
    std::atomic<std::chrono::steady_clock::rep> stillEnd{0};
    std::atomic<bool> stoodStill{false};
    std::atomic<bool> asked{false};  // the server has asked the stream for sound
};
}  // namespace audio_output_detail
using audio_output_detail::AudioOutputCallbackShared;
namespace {

// Loops because the device may grant fewer frames than asked for. Each channel's pointer moves by
// its own step, so interleaved and separate channel buffers both work.
void write_silence(SoundIoOutStream* stream, int frames) {
    while (frames > 0) {
        SoundIoChannelArea* areas = nullptr;
        int granted = frames;
        if (int err = soundio_outstream_begin_write(stream, &areas, &granted)) {
            MIRN_LOG_ERROR("Audio render begin write error: %s", soundio_strerror(err));
            return;
        }
        // Without this a device that grants nothing would keep the loop running for ever, since
        // `frames` would not shrink.
        if (granted == 0) return;
        for (int f = 0; f < granted; ++f) {
            for (int c = 0; c < stream->layout.channel_count; ++c) {
                std::memset(areas[c].ptr, 0, stream->bytes_per_sample);
                areas[c].ptr += areas[c].step;
            }
        }
        if (int err = soundio_outstream_end_write(stream)) {
            MIRN_LOG_ERROR("Audio render end write error: %s", soundio_strerror(err));
            return;
        }
        frames -= granted;
    }
}

// Serves a request whole or not at all: with 479 frames queued and 480 asked for, it plays 480
// frames of silence and leaves the 479 in the ring for the next request.
void write_callback(SoundIoOutStream* stream, int /*frameCountMin*/, int frameCountMax) {
    set_thread_name("Audio output");
    auto& shared = *static_cast<AudioOutputCallbackShared*>(stream->userdata);
    if (!shared.flags.running.load()) return;
    const auto now = std::chrono::steady_clock::now();
    // The first request has no earlier one to measure from, and lastRequest is still the clock's
    // epoch then, so its gap would look huge. The exchange lets it pass unjudged.
    const bool asked = shared.asked.exchange(true);
    const auto gap = now - shared.lastRequest;
    shared.lastRequest = now;
    if (asked && gap > shared.staleRequestGap) {
        // Nothing is written: the stream is made anew (audio_output.h).
        const auto gapMs = std::chrono::duration_cast<std::chrono::milliseconds>(gap).count();
        // The gap is stored before `running` is cleared, because write looks at `running` first
        // and then reads these values. stillMs is at least 1, as 0 tells write that there was no
        // gap.
        shared.stillEnd.store(now.time_since_epoch().count());
        shared.stillMs.store(static_cast<int>(std::max<int64_t>(1, gapMs)));
        shared.stoodStill.store(true);
        shared.flags.running.store(false);
        return;
    }
    shared.flags.inCallback.store(true);
    // The device's thread must not wait for write. If write is trimming the ring at this moment,
    // the ring counts as empty and this one request gets silence; no queued sound is lost by it.
    std::unique_lock<std::mutex> lock(shared.readPosition, std::try_to_lock);
    const int bytesPerFrame = stream->bytes_per_frame;
    const int available = lock.owns_lock() ? soundio_ring_buffer_fill_count(shared.ring) / bytesPerFrame : 0;
    if (available < frameCountMax) {
        write_silence(stream, frameCountMax);
    } else {
        // libsoundio maps the ring's memory twice in a row, so the copy may run past the end of
        // the ring without wrapping by hand.
        const char* read = soundio_ring_buffer_read_ptr(shared.ring);
        int remaining = frameCountMax;
        bool failed = false;
        while (remaining > 0) {
            SoundIoChannelArea* areas = nullptr;
            int granted = remaining;
            if (int err = soundio_outstream_begin_write(stream, &areas, &granted)) {
                MIRN_LOG_ERROR("Audio render begin write error: %s", soundio_strerror(err));
                failed = true;
                break;
            }
            if (granted == 0) break;
            for (int f = 0; f < granted; ++f) {
                for (int c = 0; c < stream->layout.channel_count; ++c) {
                    std::memcpy(areas[c].ptr, read, stream->bytes_per_sample);
                    read += stream->bytes_per_sample;
                    areas[c].ptr += areas[c].step;
                }
            }
            if (int err = soundio_outstream_end_write(stream)) {
                MIRN_LOG_ERROR("Audio render end write error: %s", soundio_strerror(err));
                failed = true;
                break;
            }
            remaining -= granted;
        }
        // The read position moves only after the copy, so write cannot reuse the space while it is
        // being read. After a failed device write it stays put and the same sound is offered
        // again. For 480 stereo float frames it moves by 3840 bytes.
        if (!failed) soundio_ring_buffer_advance_read_ptr(shared.ring, frameCountMax * bytesPerFrame);
    }
    shared.flags.inCallback.store(false);
}

void underflow_callback(SoundIoOutStream*) {}

// Must be set on the stream, since libsoundio's default error callback aborts the process.
// Clearing `running` makes the next write return 2.
void error_callback(SoundIoOutStream* stream, int) {
    static_cast<AudioOutputCallbackShared*>(stream->userdata)->flags.running.store(false);
}

}  // namespace

// Owns the libsoundio context, device reference, stream, ring and resampler. init may stop
// halfway, so any of the pointers it fills can still be null when the destructor runs.
struct AudioOutput::Impl {
    AudioSystemThreadedApi* audioSystem = nullptr;
    AudioOutputCallbackShared shared;
    SoundIo* soundio = nullptr;
    SoundIoDevice* device = nullptr;
    SoundIoOutStream* stream = nullptr;
    SwrContext* resampler = nullptr;
    Config::RealtimeAudioDevice deviceRecord = no_audio_device();
    // The device list as it was when this output was made; write compares the system's list with
    // it to notice a change.
    std::vector<Config::RealtimeAudioDevice> knownOutputDevices;
    std::vector<uint8_t> convertBuffer;
    bool deferBufferSizing = false;
    // The volume is applied here, to the samples: libsoundio 2.0's stream volume exists only on
    // some back-ends and calling it on the others is a null call.
    float gain = 1.0f;
    // Holds the scaled copy of a chunk, since the caller's samples are const. Kept as a member so
    // that its memory is reused from one write to the next.
    std::vector<float> scaled;

    explicit Impl(AudioSystemThreadedApi* system, bool defer) : audioSystem(system), deferBufferSizing(defer) {
        knownOutputDevices = audioSystem->outputDevices();
        soundio = create_stream_context(&shared.flags);
    }
    // The order matters: callbacks are stopped first, the stream goes before its device and
    // context, and the ring goes last because the callback reads it.
    ~Impl() {
        stop_stream_callbacks(shared.flags);
        if (stream != nullptr) soundio_outstream_destroy(stream);
        if (device != nullptr) soundio_device_unref(device);
        soundio_disconnect(soundio);
        soundio_destroy(soundio);
        swr_free(&resampler);
        if (shared.ring != nullptr) soundio_ring_buffer_destroy(shared.ring);
    }

    bool getDefaultOutputDevice() {
        const int index = soundio_default_output_device_index(soundio);
        if (index < 0) {
            MIRN_LOG_ERROR("Error getting default output audio device");
            return false;
        }
        device = soundio_get_output_device(soundio, index);
        if (device == nullptr) {
            MIRN_LOG_ERROR("Could not get the requested audio device");
            return false;
        }
        if (device->probe_error != 0) {
            MIRN_LOG_ERROR("Audio Output: Unable to probe audio output device %s: %s", device->name,
                           soundio_strerror(device->probe_error));
            // The reference is given back here and the pointer cleared, otherwise the destructor
            // would release the device a second time.
            soundio_device_unref(device);
            device = nullptr;
            return false;
        }
        deviceRecord = to_realtime_audio_device(device);
        return true;
    }

    // Each step needs the one before: connecting brings the device lists, the device gives format,
    // layout and rate, opening settles the frame size and latency, and starting lets callbacks in.
    // On failure it just returns false and leaves the clean-up to the destructor.
    bool init() {
        resampler = swr_alloc();
        if (resampler == nullptr) return false;
        if (!deferBufferSizing) convertBuffer.resize(kConvertBufferBytes);
        if (!connect_stream_context(soundio, shared.flags, "output")) return false;
        if (!getDefaultOutputDevice()) return false;
        if (!soundio_device_supports_format(device, SoundIoFormatFloat32LE)) {
            MIRN_LOG_ERROR(
                "Audio device %s does not support 32 bit float (both Windows and Linux should always support this)",
                device->name);
            return false;
        }
        stream = soundio_outstream_create(device);
        MIRN_ASSERT(stream != nullptr);
        stream->format = SoundIoFormatFloat32LE;
        stream->layout = audio_device_stream_layout(device);
        stream->sample_rate = audio_device_stream_rate(device);
        // A back-end that converts (PulseAudio) also plays 48000 Hz on a device that runs at
        // another rate.
        if (!rate_accepted(stream->sample_rate)) stream->sample_rate = soundio_device_nearest_sample_rate(device, 48000);
        // Still fails where the device itself has no accepted rate: one that supports nothing but
        // 96000 Hz has 96000 as its nearest rate to 48000.
        if (!rate_accepted(stream->sample_rate)) {
            MIRN_LOG_ERROR("Realtime Audio system only supports 48000, 44100 or 16000 Hz sample rates");
            return false;
        }
        // A request that the open may change, and the stale gap below is worked out from the
        // result: 0.04 s gives 4 x 0.04 = 0.16 s, so the minimum of 0.25 s stands, while 0.1 s
        // gives 0.4 s.
        stream->software_latency = audio_output_software_latency(soundio);
        stream->write_callback = write_callback;
        stream->underflow_callback = underflow_callback;
        stream->error_callback = error_callback;
        stream->userdata = &shared;
        if (int err = soundio_outstream_open(stream)) {
            log_stream_open_failure("output", stream_failure_reason(err, shared.flags), device, stream->sample_rate,
                                    stream->layout.name);
            return false;
        }
        // Room for one second of sound: 8 bytes x 48000 = 384000 bytes for stereo float at 48000
        // Hz. It comes after the open, which fills in bytes_per_frame.
        shared.ring = soundio_ring_buffer_create(soundio, stream->bytes_per_frame * stream->sample_rate);
        MIRN_ASSERT(shared.ring != nullptr);
        // The open set software_latency to the buffer the server granted.
        shared.staleRequestGap = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(std::max(kStaleRequestSeconds, 4.0 * stream->software_latency)));
        // write_callback may run before this call returns, so the ring and the stale gap must be
        // in place by now.
        if (int err = soundio_outstream_start(stream)) {
            MIRN_LOG_ERROR("Unable to start audio output stream: %s",
                           soundio_strerror(stream_failure_reason(err, shared.flags)));
            return false;
        }
        // A back-end that cannot clear its buffer answers with the incompatible error, which is no
        // reason to give up the stream.
        if (int err = soundio_outstream_clear_buffer(stream); err != 0 && err != SoundIoErrorIncompatibleBackend) {
            MIRN_LOG_ERROR("Unable to clear outstream: %s", soundio_strerror(err));
            return false;
        }
        // Fixes the input that write expects: interleaved stereo float at 48000 Hz, whatever the
        // device runs at.
        init_resampler(resampler, 2, 48000, AV_SAMPLE_FMT_FLT, stream->layout.channel_count, stream->sample_rate,
                       sound_format_to_av_sample_format(stream->format));
        return true;
    }

    // Returns 0 when the chunk was queued or the resampler kept it all back, and 2 when this
    // output can't go on with it: the stream ended, the devices changed, clearing failed or the
    // ring is full.
    int32_t write(const float* samples, int32_t frames, int32_t bufferLimitMs) {
        MIRN_ASSERT(frames >= 1);
        if (!shared.flags.running.load()) {
            // Taking the value and leaving 0 makes the gap be logged once, even if write is called
            // again on the ended stream.
            if (const int stillMs = shared.stillMs.exchange(0); stillMs > 0) {
                // A gap the station caused (it stood still itself) is not the server's.
                const std::chrono::steady_clock::time_point end{
                    std::chrono::steady_clock::duration(shared.stillEnd.load())};
                if (gap_was_own_stall(end - std::chrono::milliseconds(stillMs), end)) {
                    MIRN_LOG_WARN("Audio output: nothing was asked for %.2f s (this station stood still meanwhile): "
                                  "the stream is opened anew, so that nothing plays late",
                                  stillMs / 1000.0);
                } else {
                    MIRN_LOG_WARN("Audio output: the sound server stood still for %.2f s: the stream is opened anew, "
                                  "so that nothing plays late",
                                  stillMs / 1000.0);
                }
            }
            return 2;
        }
        if (audioSystem->outputDeviceListChanged(knownOutputDevices)) return 2;
        if (audioSystem->defaultOutputDevice().id != deviceRecord.id) return 2;
        const int bytesPerFrame = stream->bytes_per_frame;
        // An upper bound that includes what the resampler still holds from earlier chunks, so the
        // conversion below has room for all its output.
        const int64_t needed = static_cast<int64_t>(swr_get_out_samples(resampler, frames)) * bytesPerFrame;
        MIRN_ASSERT(needed >= 0);
        if (convertBuffer.size() < static_cast<size_t>(needed)) convertBuffer.resize(static_cast<size_t>(needed));
        // swr_convert counts its room in frames per channel, not in bytes.
        const i32 capacity = MIRN_CAST(i32, convertBuffer.size()) / bytesPerFrame;
        if (gain != 1.0f) {
            scaled.assign(samples, samples + static_cast<size_t>(frames) * 2);
            for (float& v : scaled) v *= gain;
            samples = scaled.data();
        }
        uint8_t* outPlanes[1] = {convertBuffer.data()};
        const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(samples)};
        const int produced = swr_convert(resampler, outPlanes, capacity, inPlanes, frames);
        MIRN_ASSERT(produced >= 0);
        // The resampler may hold back a short chunk. Returning here also keeps chunkMs below from
        // being zero, by which the limit is divided.
        if (produced == 0) return 0;
        const int bytes = produced * bytesPerFrame;
        const float chunkMs = static_cast<float>(produced) / static_cast<float>(stream->sample_rate) * 1000.0f;
        // Turns the limit from milliseconds into bytes by way of this chunk: 480 frames at 48000
        // Hz last 10 ms and take 3840 bytes, so a limit of 100 ms comes to about 38400 bytes.
        const i32 limit = MIRN_CAST(i32, static_cast<float>(bufferLimitMs) / chunkMs * static_cast<float>(bytes));
        {
            // Trimming moves the read position, which otherwise belongs to the callback; the lock
            // keeps the two from moving it at once.
            std::lock_guard<std::mutex> lock(shared.readPosition);
            const int fill = soundio_ring_buffer_fill_count(shared.ring);
            // The fill is measured before the new chunk is added, so the ring may end up holding
            // the limit plus one chunk. With 48000 bytes queued and a limit of 38400, the oldest
            // 9600 bytes go, which is 1200 stereo frames.
            if (fill > limit) {
                if (int err = soundio_outstream_clear_buffer(stream);
                    err != 0 && err != SoundIoErrorIncompatibleBackend) {
                    return 2;
                }
                // Drop whole frames of the oldest audio.
                const int drop = (fill - std::max(limit, 0)) / bytesPerFrame * bytesPerFrame;
                soundio_ring_buffer_advance_read_ptr(shared.ring, drop);
            }
        }
        // A chunk is queued whole or not at all, so the ring never holds part of one.
        if (soundio_ring_buffer_free_count(shared.ring) < bytes) return 2;
        std::memcpy(soundio_ring_buffer_write_ptr(shared.ring), convertBuffer.data(), static_cast<size_t>(bytes));
        // Moved after the copy, so the callback never counts bytes that are not there yet.
        soundio_ring_buffer_advance_write_ptr(shared.ring, bytes);
        return 0;
    }
};

// On any failure the returned object has no impl_. The methods below use impl_ without testing it,
// so they may be called only on an output that was really made.
AudioOutput AudioOutput::New::create(AudioSystemThreadedApi* audioSystem, bool deferBufferSizing) {
    AudioOutput made;
    if (audioSystem == nullptr) return made;
    own_stall_watch_start();  // a gap of the station's own is told from the server's
    auto impl = std::make_unique<Impl>(audioSystem, deferBufferSizing);
    if (!audioSystem->isInitialized() || !impl->init()) return made;
    made.impl_ = std::move(impl);
    return made;
}

AudioOutput::AudioOutput() = default;
AudioOutput::AudioOutput(AudioOutput&&) noexcept = default;
AudioOutput& AudioOutput::operator=(AudioOutput&&) noexcept = default;
AudioOutput::~AudioOutput() = default;

int32_t AudioOutput::write(const float* samples, int32_t frames, int32_t bufferLimitMs) {
    return impl_->write(samples, frames, bufferLimitMs);
}

// Takes effect with the next write; sound already in the ring keeps the gain it was queued with.
void AudioOutput::setVolume(float volume) { impl_->gain = std::clamp(volume, 0.0f, 1.0f); }

float AudioOutput::volume() const { return impl_->stream != nullptr ? impl_->gain : 0.0f; }

int32_t AudioOutput::sampleRate() const { return impl_->stream != nullptr ? impl_->stream->sample_rate : 0; }

// Stays true for the life of the stream, unlike stillMs, which write resets when it logs the gap.
bool AudioOutput::serverStoodStill() const { return impl_->shared.stoodStill.load(); }

bool AudioOutput::asked() const { return impl_->shared.asked.load(); }

double AudioOutput::latencySeconds() const {
    double latency = 0.0;
    if (impl_->stream == nullptr || soundio_outstream_get_latency(impl_->stream, &latency) != SoundIoErrorNone) return 0.0;
    return plausible_latency_seconds(latency).value_or(0.0);
}

}  // namespace Mirn
