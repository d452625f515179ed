// The receive thread of the real-time audio link and the order in which it plays what arrives
// (realtime_audio_paths.h).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "modules/audio/audio_link_thread.h"
#include "modules/audio/audio_output.h"
#include "modules/audio/audio_system.h"
#include "modules/audio/opus_period_codec.h"
#include "modules/audio/realtime_audio_capture.h"
#include "modules/audio/realtime_audio_paths.h"
#include "processing/raw_recorder/raw_file_format.h"
#include "processing/raw_recorder/raw_recorder_api.h"
#include "transport/network_manager_threaded_api.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"
#include "utils/timer.h"

namespace Mirn {

namespace {

// The raw recording's channel of the received audio (records of kind -4702).
constexpr int32_t kAudioRecordChannel = 2;

// Owns the output moved into it and closes the gap to the AudioFrameSink interface. Results pass
// through unchanged, so AudioOutput's 2 must mean that the sink has to be made anew.
class OutputSink final : public AudioFrameSink {
public:
    explicit OutputSink(AudioOutput output) : output_(std::move(output)) {}
    int32_t write(const float* samples, int32_t frames, int32_t bufferLimitMs) override {
        return output_.write(samples, frames, bufferLimitMs);
    }
    void setVolume(float volume) override { output_.setVolume(volume); }
    float volume() const override { return output_.volume(); }
    bool stoodStill() const override { return output_.serverStoodStill(); }

private:
    AudioOutput output_;
};

// Owns the capture moved into it. stop() may come from another thread while read() waits, and
// nothing is locked here, so the capture itself has to allow that.
class CaptureSource final : public AudioPeriodSource {
public:
    explicit CaptureSource(RealtimeAudioCapture capture) : capture_(std::move(capture)) {}
    int32_t read(std::vector<float>& out) override { return capture_.read(out); }
    uint64_t latencyNs() const override { return capture_.latencyNs(); }
    void stop() override { capture_.stop(); }

private:
    RealtimeAudioCapture capture_;
};


}  // namespace

// The lambdas capture nothing, so the factories can be copied into a thread's arguments without
// tying it to the link. A stream that failed to open tests false and becomes a null pointer, which
// the thread reports.
AudioDeviceFactories audio_device_factories() {
    AudioDeviceFactories f;
    f.capture = [](AudioSystemThreadedApi* system, const Config::RealtimeAudioDevice& device, bool followDefault,
                   int32_t period) -> std::unique_ptr<AudioPeriodSource> {
        RealtimeAudioCapture capture = RealtimeAudioCapture::New::create(system, device, followDefault, period);
        if (!capture) return nullptr;
        return std::make_unique<CaptureSource>(std::move(capture));
    };
    f.output = [](AudioSystemThreadedApi* system) -> std::unique_ptr<AudioFrameSink> {
        AudioOutput output = AudioOutput::New::create(system, false);
        if (!output) return nullptr;
        return std::make_unique<OutputSink>(std::move(output));
    };
    return f;
}

// ---- The thread ---------------------------------------------------------------------------------

void receive_thread_function(ReceiveThreadArgs args, AudioLinkTicket& ticket) {
    set_thread_info("Realtime Audio Receive Thread", kThreadWorker);
    std::unique_ptr<AudioFrameSink> output =
        args.devices.output ? args.devices.output(args.audioSystem.get()) : nullptr;
    // Given up while it waited in the sound library: the link went on without this thread.
    if (!ticket.begin()) return;
    // First use of anything the link owns. Before begin() succeeds the shares may belong to a
    // newer thread, which is why the return above leaves the flags alone and only lets the output
    // go.
    ReceiveThreadShared& shared = *args.shared;
    AudioReceivePath path(shared.reorderBufferPackets.load());
    if (const int32_t period = shared.announcedPeriod.load(); period > 0) path.resumeWith(period);
    float currentVolume = shared.volume.load();
    // Tested only after begin(), because reporting the failure writes to the link's shared flags.
    if (!output) {
        MIRN_LOG_ERROR(
            "Audio output failed to initialize when trying to start receiving audio. Please check that there is "
            "a valid audio output device connected.");
        shared.running.store(false);
        shared.active.store(false);
        return;
    }
    output->setVolume(currentVolume);
    shared.running.store(true);
    // What plays: the far end for the processor's echo cancellation, then the output. Made once,
    // outside the loop (a pass allocates nothing).
    const AudioReceivePath::Play play = [&](float* samples, int32_t frames, const RealtimeAudioPacket& p,
                                            double decodeSeconds) {
        // The processor gets only 10 ms frames: 480 frames of two channels are the 960 samples
        // passed on, and false marks them as not captured. Other periods go to the output
        // unprocessed.
        if (args.processing != nullptr && args.processing->processingEnabled.load() && frames == 480) {
            args.processing->processFrame(samples, 960, false);
        }
        if (output->write(samples, frames, shared.bufferLimitMs.load()) == 2) {
            // Set before the thread clears running on its way out, so whoever sees it stopped can
            // already find the reason.
            if (output->stoodStill()) shared.restartAtOnce.store(true);
            return false;
        }
        shared.playedDatagrams.fetch_add(1);
        // Values are gathered only while the panel shows them, which spares the lock otherwise.
        if (shared.showStats.load()) {
            auto stats = shared.stats.lock();
            stats->timeUs.push_back(static_cast<float>(decodeSeconds * 1000000.0));
            // Counts the payload without the datagram header: 160 bytes in 480 frames are 1.28
            // kbit in 0.01 s, so 128 kbps.
            stats->bitrateKbps.push_back(static_cast<float>((p.length - kAudioDatagramHeaderBytes) / 1000.0 * 8.0 / (frames / 48000.0)));
            stats->periodFrames = frames;
        }
        return true;
    };
    RealtimeAudioPacket packet;
    // Both waits below are bounded, at 143 ms live and 89 ms in playback, so a cleared keepRunning
    // is noticed even when nothing arrives.
    while (shared.keepRunning.load()) {
        if (args.audioSystem != nullptr && !args.audioSystem->isInitialized()) break;
        // The packet is reused for each pass; without clearing, a short datagram would be followed
        // by the tail of an earlier one.
        packet.data.fill(0);
        packet.length = 0;
        if (args.mode == AudioLinkMode::live) {
            if (!args.network) {
                // Keeps the loop from spinning while there is no network manager.
                std::this_thread::sleep_for(std::chrono::milliseconds(143));
                continue;
            }
            std::optional<Transport::QueuedDatagram> got =
                args.network->receivePacket(Transport::NetworkPacketType::Audio, std::chrono::milliseconds(143));
            if (!got) continue;
            // Cuts a datagram longer than the fixed packet buffer to its size, so the copy cannot
            // run past the end.
            const size_t size = std::min(got->payload.size, packet.data.size());
            std::memcpy(packet.data.data(), got->payload.data, size);
            packet.length = static_cast<int32_t>(size);
            if (packet.length < kAudioDatagramHeaderBytes) continue;
            // Parsed only as a test, and the result is dropped. What fails is left out before it
            // can reach the recording or the sequencer.
            if (!parse_audio_datagram(packet.data.data(), static_cast<size_t>(packet.length))) continue;
        } else if (args.mode == AudioLinkMode::playback) {
            std::unique_lock<std::mutex> lock(args.playbackQueue->mutex);
            args.playbackQueue->pushed.wait_for(lock, std::chrono::milliseconds(89),
                                                [&] { return !args.playbackQueue->queue.empty(); });
            // The wait also ends by timeout, so the queue may still be empty here, and front()
            // needs an element.
            if (args.playbackQueue->queue.empty()) continue;
            packet = args.playbackQueue->queue.front();
            args.playbackQueue->queue.pop_front();
            // Read and cleared under the queue's lock, so one rewind restarts the order once,
            // before the packet just taken goes into the path.
            if (std::exchange(args.playbackQueue->rewound, false)) path.resync();
        } else {
            dump_core_and_abort("Should not be possible");
        }

        const float wanted = shared.volume.load();
        // Changes below 0.01 do not reach the output: from 0.50, a wish for 0.505 is passed over
        // and 0.52 is set. This is reached only with a packet in hand, so a new volume waits for
        // the next one.
        if (std::fabs(wanted - currentVolume) >= 0.01f) {
            currentVolume = wanted;
            output->setVolume(currentVolume);
        }
        shared.volume.store(output->volume());

        // Recorded before sequencing, so the recording keeps the order of arrival. The record
        // points into packet, whose bytes the next pass overwrites.
        if (args.recorder != nullptr && args.recorder->isRecording()) {
            RawRecorderRecord record;
            record.kind = static_cast<int32_t>(RawRecordKind::audio);
            record.data = packet.data.data();
            record.length = packet.length;
            args.recorder->pushRecord(record, kAudioRecordChannel);
        }

        // Loaded anew for each packet, so an edit in the panel counts from the next one without a
        // restart.
        AudioReceiveSequencer::Params params;
        params.reorder = shared.enableReorderBuffer.load();
        params.reorderPackets = shared.reorderBufferPackets.load();
        params.maxInvalid = shared.maxInvalidPacketsInARow.load();
        if (!path.take(packet, params, play)) break;
        // Kept in the link's share, which outlives this thread, for the next receiver's
        // resumeWith.
        shared.announcedPeriod.store(path.decoderPeriod());
    }
    // Each break of the loop leads here, so both flags are cleared however the loop ended.
    shared.running.store(false);
    shared.active.store(false);
}

}  // namespace Mirn
