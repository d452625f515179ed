// The send thread of the real-time audio link (realtime_audio_paths.h).

#include <opus_defines.h>

#include <vector>

#include "modules/audio/audio_link_thread.h"
#include "modules/audio/audio_system.h"
#include "modules/audio/opus_period_codec.h"
#include "modules/audio/realtime_audio_paths.h"
#include "transport/network_manager_threaded_api.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/thread.h"
#include "utils/timer.h"

namespace Mirn {

// Settings are passed to the processor here, on the thread that processes frames, and only when
// the flag says they changed. The flag is cleared while the config lock is still held, so a writer
// changing the config under that lock cannot slip in between the copy and the clearing.
void AudioProcessingShare::processFrame(float* samples, int32_t count, bool capture) {
    if (configChanged.load()) {
        auto levels = config.lock();
        processor.setConfig(*levels);
        configChanged.store(false);
    }
    if (capture) {
        processor.processCaptureFrame(samples, count);
    } else {
        processor.processRenderFrame(samples, count);
    }
}

// After the ticket is granted, every way out, a missing device and a failed encoder included, runs
// through the cleanup at the end. Each pass of the loop reads one period, processes it in place,
// encodes it behind room left for the header, and sends it.
void send_thread_function(SendThreadArgs args, AudioLinkTicket& ticket) {
    set_thread_info("Realtime Audio Send Thread", kThreadWorker);
    const int32_t period = args.periodFrames;
    std::unique_ptr<AudioPeriodSource> capture =
        args.devices.capture
            ? args.devices.capture(args.audioSystem.get(), args.device, args.useDefaultDevice, period)
            : nullptr;
    // Given up while it waited in the sound library: the link went on without this thread.
    if (!ticket.begin()) return;
    SendThreadShared& shared = *args.shared;
    std::vector<float> samples(static_cast<size_t>(2 * period), 0.0f);
    std::vector<uint8_t> datagram(kAudioDatagramMaxBytes + kAudioDatagramHeaderBytes, 0);
    AudioDatagramNumbering numbering;
    // Starting five seconds in the past makes the first pass announce the period before any audio
    // goes out; a receiver drops audio until it knows the period.
    Timer announceTimer = Timer::fromSeconds(Timer().startSeconds() - 5.0);
    uint8_t announcement[4];
    write_period_announcement(announcement, MIRN_CAST(u16, period));
    OpusPeriodEncoder encoder;
    auto send = [&](const uint8_t* data, size_t size) {
        if (args.network) args.network->sendPacket(data, size, Transport::NetworkPacketType::Audio);
    };

    if (!capture) {
        MIRN_LOG_ERROR(
            "Failed to initialize audio capture when trying to start sending audio. Please check that a valid "
            "audio capture device is connected.");
    } else {
        {
            // Other threads reach the source through this raw pointer under the mutex, while this
            // thread keeps ownership.
            std::lock_guard<std::mutex> lock(shared.captureMutex);
            shared.capture = capture.get();
        }
        encoder = OpusPeriodEncoder::New::create(period);  // failures logged
        if (encoder) {
            if (args.mode == 0) encoder.setVariableBitrate(false);
            if (args.mode == 1) encoder.setVariableBitrate(true);
            shared.running.store(true);
            while (shared.keepRunning.load()) {
                if (args.audioSystem != nullptr && !args.audioSystem->isInitialized()) break;
                // Loaded on each pass, so a changed bitrate applies from the next period.
                encoder.setBitrate(shared.bitrate.load());
                if (announceTimer.elapsed() > 1.0) {
                    send(announcement, sizeof announcement);
                    announceTimer.reset();
                }
                // 0 means a full period was read and 2 ends the sending; other results retry,
                // after checking keepRunning again.
                const int32_t got = capture->read(samples);
                if (got == 2) break;
                if (got != 0) continue;
                // The processing works on 10 ms frames, 480 per channel at 48000 Hz, so other
                // periods go out unprocessed. The 960 counts floats: 480 frames of two interleaved
                // channels.
                if (args.processing != nullptr && args.processing->processingEnabled.load() && period == 480) {
                    args.processing->processFrame(samples.data(), 960, true);
                }
                const Timer encodeTimer;
                const int n =
                    encoder.encode(samples.data(), datagram.data() + kAudioDatagramHeaderBytes, kAudioDatagramMaxBytes);
                const double encodeSeconds = encodeTimer.elapsed();
                if (n < 0) {
                    MIRN_LOG_ERROR("Opus encode: %s", opus_strerror(n));
                    break;
                }
                const size_t bytes = numbering.frame(datagram.data(), n);
                if (bytes == 0) continue;
                send(datagram.data(), bytes);
                shared.sentDatagrams.fetch_add(1);
                if (shared.showStats.load()) {
                    const float us = static_cast<float>(encodeSeconds * 1000000.0);
                    // For example, 160 bytes in a period of 480 frames: 0.16 * 8 / 0.01 s = 128
                    // kbit/s.
                    const float kbps = static_cast<float>(n / 1000.0 * 8.0 / (period / 48000.0));
                    auto stats = shared.stats.lock();
                    stats->timeUs.push_back(us);
                    stats->bitrateKbps.push_back(kbps);
                }
                shared.latencyNs.store(capture->latencyNs());
            }
        }
    }
    encoder = OpusPeriodEncoder();
    {
        // The pointer must be withdrawn before `capture` is destroyed on return.
        std::lock_guard<std::mutex> lock(shared.captureMutex);
        shared.capture = nullptr;
    }
    shared.running.store(false);
    // Cleared last: whoever sees active false also finds running false and the shared capture
    // pointer null.
    shared.active.store(false);
}

}  // namespace Mirn
