/*
 * Records one input device through a libsoundio context of its own and hands the sound out period
 * by period. The library's callback interleaves device frames into a ring buffer and wakes the
 * reader; read() waits until a whole period is there and lets the converter take it out. Both
 * sides meet in AudioCaptureCallbackShared, whose running flag ends the stream for each of them.
 * read() also compares the audio service's current devices with those seen at creation, so a
 * changed list or default ends the capture as well.
 */
#include "modules/audio/realtime_audio_capture.h"

#include <soundio/soundio.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "modules/audio/audio_backend.h"
#include "modules/audio/audio_system.h"
#include "modules/audio/capture_period_converter.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

namespace realtime_audio_capture_detail {
// State that the library's callbacks and the reader both touch. The callbacks reach it through the
// stream's userdata, so it must stay at its address and outlive the stream.
struct AudioCaptureCallbackShared {
    AudioStreamFlags flags;
    // One writer (the capture callback) and one reader (read()): each moves only its own end, so
    // the fill count the reader sees can only grow until it reads.
    SoundIoRingBuffer* ring = nullptr;
    // Stays 0 until a plausible latency was measured; a failed or implausible measurement keeps
    // the last value.
    std::atomic<uint64_t> latencyNs{0};
    // Serves only the wait on dataReady; the callback fills the ring without taking it.
    std::mutex mutex;
    std::condition_variable dataReady;
};
}  // namespace realtime_audio_capture_detail
using realtime_audio_capture_detail::AudioCaptureCallbackShared;
namespace {

void read_callback(SoundIoInStream* stream, int frameCountMin, int frameCountMax) {
    set_thread_name("Audio capture");
    auto& shared = *static_cast<AudioCaptureCallbackShared*>(stream->userdata);
    if (!shared.flags.running.load()) return;
    // Marks a callback in progress, so each return below this line has to clear it again.
    shared.flags.inCallback.store(true);
    double latency = 0.0;
    if (soundio_instream_get_latency(stream, &latency) == SoundIoErrorNone) {
        if (const std::optional<double> seconds = plausible_latency_seconds(latency)) {
            shared.latencyNs.store(MIRN_CAST(u64, *seconds * 1e9));
        }
    }
    const int bytesPerFrame = stream->bytes_per_frame;
    // Whole frames only: 100 free bytes at 8 bytes a frame count as 12.
    const int freeFrames = soundio_ring_buffer_free_count(shared.ring) / bytesPerFrame;
    if (freeFrames < frameCountMin) {
        MIRN_LOG_ERROR("Audio capture ring buffer overflow");
        shared.flags.inCallback.store(false);
        return;
    }
    // The ring's memory is mapped twice in a row, so the copy can run past the buffer's end
    // without wrapping the pointer.
    char* write = soundio_ring_buffer_write_ptr(shared.ring);
    // With 300 frames free and 480 offered, 300 are read.
    int remaining = std::min(freeFrames, frameCountMax);
    int written = 0;
    while (remaining > 0) {
        SoundIoChannelArea* areas = nullptr;
        int granted = remaining;
        if (int err = soundio_instream_begin_read(stream, &areas, &granted)) {
            MIRN_LOG_ERROR("Audio capture begin read error: %s", soundio_strerror(err));
            shared.flags.inCallback.store(false);
            return;
        }
        if (granted == 0) break;
        // No areas with a frame count above 0 is a gap in the recording; silence of the same
        // length keeps the timing.
        if (areas == nullptr) {
            std::memset(write, 0, static_cast<size_t>(granted) * bytesPerFrame);
            write += granted * bytesPerFrame;
        } else {
            for (int f = 0; f < granted; ++f) {
                // Each channel has its own pointer and step, so planar and interleaved device
                // buffers both come out interleaved.
                for (int c = 0; c < stream->layout.channel_count; ++c) {
                    std::memcpy(write, areas[c].ptr, stream->bytes_per_sample);
                    areas[c].ptr += areas[c].step;
                    write += stream->bytes_per_sample;
                }
            }
        }
        written += granted * bytesPerFrame;
        if (int err = soundio_instream_end_read(stream)) {
            MIRN_LOG_ERROR("Audio capture end read error: %s", soundio_strerror(err));
            shared.flags.inCallback.store(false);
            return;
        }
        remaining -= granted;
    }
    // The write end moves once, after all copies: the reader never sees half a frame, and an error
    // return above leaves the ring's contents as they were.
    soundio_ring_buffer_advance_write_ptr(shared.ring, written);
    shared.dataReady.notify_all();
    shared.flags.inCallback.store(false);
}

void overflow_callback(SoundIoInStream*) {}

// Doesn't wake the reader: a read() already waiting notices at its next wake-up, at the latest
// when its wait runs out, and then returns 2.
void error_callback(SoundIoInStream* stream, int) {
    static_cast<AudioCaptureCallbackShared*>(stream->userdata)->flags.running.store(false);
}

}  // namespace

struct RealtimeAudioCapture::Impl {
    AudioSystemThreadedApi* audioSystem = nullptr;
    AudioCaptureCallbackShared shared;
    SoundIo* soundio = nullptr;
    SoundIoDevice* device = nullptr;
    SoundIoInStream* stream = nullptr;
    CapturePeriodConverter converter;
    Config::RealtimeAudioDevice deviceRecord;
    std::vector<Config::RealtimeAudioDevice> knownCaptureDevices;
    bool followDefault = false;
    int32_t framesPerPeriod = 0;

    Impl(AudioSystemThreadedApi* system, const Config::RealtimeAudioDevice& record, bool follow, int32_t frames)
        : audioSystem(system), deviceRecord(record), followDefault(follow), framesPerPeriod(frames) {
        // The list that read() compares with, taken before the connection so that a change during
        // the set-up is noticed too.
        knownCaptureDevices = audioSystem->captureDevices();
        soundio = create_stream_context(&shared.flags);
    }
    ~Impl() {
        // Callbacks end first, since they use the stream and the ring. Then stream, device and
        // context go in the reverse order of their making, and the ring last.
        stop_stream_callbacks(shared.flags);
        if (stream != nullptr) soundio_instream_destroy(stream);
        if (device != nullptr) soundio_device_unref(device);
        soundio_disconnect(soundio);
        soundio_destroy(soundio);
        if (shared.ring != nullptr) soundio_ring_buffer_destroy(shared.ring);
    }

    // Connects, finds the device, opens the stream, sizes ring and converter, and starts. A false
    // return may leave some of these made; the destructor releases whatever is there.
    bool init() {
        if (!converter) return false;
        if (!connect_stream_context(soundio, shared.flags, "input")) return false;
        int candidate = -1;
        for (int i = 0; i < soundio_input_device_count(soundio); ++i) {
            SoundIoDevice* d = soundio_get_input_device(soundio, i);
            if (d == nullptr) continue;
            if (d->probe_error == 0 && !d->is_raw && deviceRecord.id == d->id) candidate = i;
            // Each get returns a reference of its own, so the search gives every one back and the
            // chosen device is fetched again below to be kept.
            soundio_device_unref(d);
        }
        if (candidate < 0) {
            MIRN_LOG_ERROR("Could not find the requested audio device");
            return false;
        }
        device = soundio_get_input_device(soundio, candidate);
        if (device == nullptr) {
            MIRN_LOG_ERROR("Could not get the requested audio device");
            return false;
        }
        if (device->probe_error != 0) {
            MIRN_LOG_ERROR("Audio Capture: Unable to probe audio device %s: %s", device->name,
                           soundio_strerror(device->probe_error));
            return false;
        }
        if (!soundio_device_supports_format(device, SoundIoFormatFloat32LE)) {
            MIRN_LOG_ERROR(
                "Audio device %s does not support 32 bit float (both Windows and Linux should always support this)",
                device->name);
            return false;
        }
        stream = soundio_instream_create(device);
        MIRN_ASSERT(stream != nullptr);
        stream->format = SoundIoFormatFloat32LE;
        stream->layout = audio_device_stream_layout(device);
        stream->sample_rate = audio_device_stream_rate(device);
        stream->software_latency = kAudioCaptureSoftwareLatency;
        stream->read_callback = read_callback;
        stream->overflow_callback = overflow_callback;
        stream->error_callback = error_callback;
        stream->userdata = &shared;
        if (int err = soundio_instream_open(stream)) {
            log_stream_open_failure("input", stream_failure_reason(err, shared.flags), device, stream->sample_rate,
                                    stream->layout.name);
            return false;
        }
        // Two seconds of sound: 8 bytes a frame at 48000 Hz gives 768000 bytes. The frame size is
        // known only once the stream is open, and the callback needs the ring as soon as it
        // starts.
        const i32 capacity = MIRN_CAST(i32, stream->bytes_per_frame * (stream->sample_rate * 2.0));
        shared.ring = soundio_ring_buffer_create(soundio, capacity);
        MIRN_ASSERT(shared.ring != nullptr);
        const int rate = stream->sample_rate;
        // A period has to be a whole number of device frames. At 44100 Hz, 480 frames become 441
        // and pass, while 240 would be 220.5 and are refused.
        if (rate != 48000 && (static_cast<int64_t>(framesPerPeriod) * rate) % 48000 != 0) {
            MIRN_LOG_ERROR("Period %d not supported with the microphone sample rate: %d; please increase period",
                           framesPerPeriod, rate);
            return false;
        }
        const int32_t deviceFrames = static_cast<int32_t>(static_cast<int64_t>(framesPerPeriod) * rate / 48000);
        const int channels = stream->layout.channel_count;
        if (channels > 2) {
            MIRN_LOG_ERROR("Audio device does not support mono or stereo");
            return false;
        }
        converter.init(channels, rate, stream->format, deviceFrames, stream->bytes_per_frame);
        // Started last, because callbacks may come from here on.
        if (int err = soundio_instream_start(stream)) {
            MIRN_LOG_ERROR("Unable to start audio input stream: %s",
                           soundio_strerror(stream_failure_reason(err, shared.flags)));
            return false;
        }
        return true;
    }

    // Returns 0 with a period in out, 1 when none arrived within a second, and 2 when the stream
    // has stopped or the devices changed since creation.
    int32_t read(std::vector<float>& out) {
        if (!shared.flags.running.load()) return 2;
        if (audioSystem->captureDeviceListChanged(knownCaptureDevices)) return 2;
        if (followDefault && audioSystem->defaultCaptureDevice().id != deviceRecord.id) return 2;
        const int32_t periodBytes = converter.periodBytes();
        std::unique_lock<std::mutex> lock(shared.mutex);
        const bool ready = shared.dataReady.wait_for(lock, std::chrono::milliseconds(1000), [&] {
            // The ring's own count: a copy of it stored by the callback could be stored after this
            // thread had read past it, and a period read on such a stale count ran past the
            // written end (libsoundio aborts the process on that).
            return soundio_ring_buffer_fill_count(shared.ring) >= periodBytes || !shared.flags.running.load();
        });
        if (!ready) return 1;
        // The wait also ends when running is cleared, and the ring may then hold less than a
        // period.
        if (!shared.flags.running.load()) return 2;
        converter.take(shared.ring, out);
        return 0;
    }
};

RealtimeAudioCapture RealtimeAudioCapture::New::create(AudioSystemThreadedApi* audioSystem,
                                                       const Config::RealtimeAudioDevice& device, bool followDefault,
                                                       int32_t framesPerPeriod) {
    RealtimeAudioCapture made;
    if (audioSystem == nullptr) return made;
    auto impl = std::make_unique<Impl>(audioSystem, device, followDefault, framesPerPeriod);
    // On failure the Impl goes out of scope here, which undoes a partial set-up, and the caller
    // gets an empty object.
    if (!audioSystem->isInitialized() || !impl->init()) return made;
    made.impl_ = std::move(impl);
    return made;
}

RealtimeAudioCapture::RealtimeAudioCapture() = default;
RealtimeAudioCapture::RealtimeAudioCapture(RealtimeAudioCapture&&) noexcept = default;
RealtimeAudioCapture& RealtimeAudioCapture::operator=(RealtimeAudioCapture&&) noexcept = default;
RealtimeAudioCapture::~RealtimeAudioCapture() = default;

// This and the methods below use impl_ unchecked, so they may be called only on a capture that
// create filled.
int32_t RealtimeAudioCapture::read(std::vector<float>& out) { return impl_->read(out); }
uint64_t RealtimeAudioCapture::latencyNs() const { return impl_->shared.latencyNs.load(); }
void RealtimeAudioCapture::stop() {
    impl_->shared.flags.running.store(false);
    // Taking the mutex after clearing running keeps the wake-up from falling between a reader's
    // check and its sleep.
    std::lock_guard<std::mutex> lock(impl_->shared.mutex);
    impl_->shared.dataReady.notify_all();
}
bool RealtimeAudioCapture::isAudioSystemInitialized() const { return impl_->audioSystem->isInitialized(); }

}  // namespace Mirn
