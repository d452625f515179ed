/*
 * Runs the two directions of the link as separate threads and keeps them in step with what the
 * owner asked for. For each direction a want flag holds the request, while the atomics
 * `keepRunning`, `active` and `running` carry the state between the render thread and the
 * direction's thread. A start ends the old thread, resets those atomics and then launches a new
 * one with its arguments bundled. `update` has to be called regularly: it gives up threads stuck
 * in opening a device and restarts a wanted direction that is no longer active. Recorded audio
 * enters from another thread through `pushData` and a locked queue.
 */
#include "modules/audio/realtime_audio_link.h"

#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "modules/audio/audio_link_thread.h"
#include "modules/audio/audio_system.h"
#include "modules/audio/opus_period_codec.h"
#include "modules/audio/realtime_audio_link_impl.h"
#include "transport/network_manager_threaded_api.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

constexpr size_t kPlaybackQueueLimit = 300;
// How long a stop waits for a thread that is still opening its device before it gives the
// thread up, and how long a thread may take to open its device at all (seconds). A local sound
// server opens a stream in milliseconds; one that has died or stopped never does.
constexpr double kStopGraceSeconds = 0.25;
constexpr double kStartGiveUpSeconds = 4.0;
constexpr double kStoodStillRestartSeconds = 0.25;

}  // namespace

// Limits a value to its range and logs when that changed it, so a bad setting costs a warning and
// not the stream. Both bounds are themselves allowed. It runs at each start of a direction, so the
// warning comes again with every restart.
int32_t audio_setting_within(const AudioSettingRange& range, int32_t value) {
    const int32_t used = std::clamp(value, range.min, range.max);
    if (used != value) {
        MIRN_LOG_WARN("The audio link's setting %s of %d is outside %d to %d: using %d", range.setting, value,
                      range.min, range.max, used);
    }
    return used;
}

ReceiverParameters receiver_parameters(const Config::RealtimeAudioSettings& settings) {
    ReceiverParameters p;
    p.bufferLimitMs = audio_setting_within(kBufferLimitMsRange, settings.buffer_limit_ms);
    p.reorderBufferPackets = audio_setting_within(kReorderPacketsRange, settings.reorder_buffer_packets);
    p.maxInvalidPacketsInARow = audio_setting_within(kMaxInvalidRange, settings.max_invalid_packets_in_a_row);
    return p;
}

// The answer for "nothing found" is an ordinary device with an empty id, so callers test
// `id.empty()`. A listed device is matched by id alone, and the list's own entry is returned, not
// the copy in the settings.
Config::RealtimeAudioDevice RealtimeAudioLink::findCaptureDevice(AudioSystemThreadedApi* audioSystem,
                                                                 const Config::RealtimeAudioSettings& settings) {
    Config::RealtimeAudioDevice found;
    found.description = "None";
    found.short_desc = "None";
    found.id.clear();
    if (audioSystem == nullptr) return found;
    if (settings.use_default_capture_device) return audioSystem->defaultCaptureDevice();
    for (const Config::RealtimeAudioDevice& device : audioSystem->captureDevices()) {
        if (device.id == settings.device.id) return device;
    }
    return found;
}

// ---- Directions ---------------------------------------------------------------------------------

void RealtimeAudioLink::Impl::startReceive(const Config::RealtimeAudioSettings& settings) {
    // The old thread has to be ended before the flags below are set again, or it would see
    // `keepRunning` true once more and go on. `stopReceive` also clears `wantReceive`, which is
    // why the request is set after it.
    stopReceive();
    wantReceive = true;
    receive.keepRunning.store(true);
    // Set here and not left to the new thread: until it is true `pushData` drops what it gets, and
    // `update` would take the direction for ended and start it again.
    receive.active.store(true);
    receive.running.store(false);
    receive.volume.store(settings.outputVolume);
    const ReceiverParameters parameters = receiver_parameters(settings);
    receive.bufferLimitMs.store(parameters.bufferLimitMs);
    receive.enableReorderBuffer.store(settings.enable_reorder_buffer);
    receive.reorderBufferPackets.store(parameters.reorderBufferPackets);
    receive.maxInvalidPacketsInARow.store(parameters.maxInvalidPacketsInARow);
    // Clears the request left by the thread before; otherwise the new thread's end, whatever its
    // reason, would count as a standstill and skip the two-second wait.
    receive.restartAtOnce.store(false);
    processing.processingEnabled.store(settings.enable_audio_processing);
    ReceiveThreadArgs args;
    args.shared = &receive;
    args.audioSystem = audioSystem;
    // A plain pointer, unlike the audio system: the thread does not keep the network manager
    // alive.
    args.network = network.get();
    args.processing = &processing;
    args.recorder = recorder;
    args.playbackQueue = &rawRecording;
    args.mode = mode;
    args.devices = devices;
    receiveThread.start([args = std::move(args)](AudioLinkTicket& ticket) { receive_thread_function(args, ticket); });
}

void RealtimeAudioLink::Impl::stopReceive() {
    wantReceive = false;
    // Cleared before the wait on the network is broken off, so that a thread woken by
    // `discardPacket` finds it is to end and does not wait again.
    receive.keepRunning.store(false);
    if (network) network->discardPacket(Transport::NetworkPacketType::Audio);
    // `end` answers true when the thread was left behind after the grace time. The flags are then
    // cleared here, so that the direction shows as stopped and can be started anew.
    if (receiveThread.end(kStopGraceSeconds)) {
        MIRN_LOG_WARN("The audio receive thread still waits in the sound library for its device: left behind (%d audio "
                      "threads left behind in all)",
                      audio_threads_left_behind());
        receive.running.store(false);
        receive.active.store(false);
    }
}

void RealtimeAudioLink::Impl::startSend(const Config::RealtimeAudioSettings& settings) {
    // With no device chosen the call changes nothing: this comes before `stopSend`, so a stream
    // already running goes on and `wantSend` keeps its value.
    if (!settings.use_default_capture_device && settings.device.id.empty()) return;
    stopSend();
    wantSend = true;
    const Config::RealtimeAudioDevice device = findCaptureDevice(audioSystem.get(), settings);
    // `wantSend` stays true and `active` false on this way out, so `update` looks for the device
    // again, at most every two seconds, and sending begins once it is plugged in.
    if (device.id.empty()) {
        MIRN_LOG_ERROR(
            "Failed to find audio capture device (%s) when trying to stream audio. Please check that it is "
            "connected or select another device.",
            settings.device.description.c_str());
        return;
    }
    const std::optional<int32_t> period = audio_period_frames(static_cast<int32_t>(settings.encoder_settings.period));
    // Reached only with a period value outside 0 to 6, which has no frame count to go on with.
    if (!period) dump_core_and_abort("Invalid enum value");
    if (!opus_period_supported(*period)) {
        // Said once: the thread would fail the same way at every restart.
        MIRN_LOG_ERROR("Cannot send audio in periods of %d frames: choose %s frames", *period,
                       opus_supported_periods_text());
        wantSend = false;
        return;
    }
    send.keepRunning.store(true);
    // As for receiving, set before the thread exists, so that `update` does not start a second one
    // while the device is being opened.
    send.active.store(true);
    send.running.store(false);
    send.bitrate.store(audio_setting_within(kBitrateRange, settings.encoder_settings.bitrate));
    processing.processingEnabled.store(settings.enable_audio_processing);
    SendThreadArgs args;
    args.shared = &send;
    args.audioSystem = audioSystem;
    args.device = device;
    args.useDefaultDevice = settings.use_default_capture_device;
    args.periodFrames = *period;
    args.mode = static_cast<int32_t>(settings.encoder_settings.mode);
    args.network = network.get();
    args.processing = &processing;
    args.devices = devices;
    sendThread.start([args = std::move(args)](AudioLinkTicket& ticket) { send_thread_function(args, ticket); });
}

void RealtimeAudioLink::Impl::stopSend() {
    wantSend = false;
    send.keepRunning.store(false);
    {
        // The lock keeps the capture from being taken away by the send thread between the null
        // check and the call. Stopping it makes a waiting `read` answer 2, so the thread need not
        // sit out the read's timeout. The pointer is null while there is no capture to wake.
        std::lock_guard<std::mutex> lock(send.captureMutex);
        if (send.capture != nullptr) send.capture->stop();
    }
    if (sendThread.end(kStopGraceSeconds)) {
        MIRN_LOG_WARN("The audio send thread still waits in the sound library for its device: left behind (%d audio "
                      "threads left behind in all)",
                      audio_threads_left_behind());
        send.running.store(false);
        send.active.store(false);
    }
}

// Frees a direction whose thread hangs while opening its device. The want flags are left alone, so
// `update`, which calls this first, can start a replacement. A thread past its start is not
// touched, however long it has run.
void RealtimeAudioLink::Impl::giveUpStuckThreads() {
    // Only an audio system that says so counts as gone (the tests' links may run without one).
    const bool lost = audioSystem != nullptr && !audioSystem->isInitialized();
    auto giveUp = [&](AudioLinkThread& thread, std::atomic<bool>& running, std::atomic<bool>& active,
                      const char* which) {
        if (!thread.starting()) return;
        const double seconds = thread.startingSeconds();
        // With the audio system up, a thread at 3.9 s is left to wait and one at 4.1 s is given
        // up; once the system is lost, any thread still starting is given up without regard to its
        // time.
        if (!lost && seconds <= kStartGiveUpSeconds) return;
        // When the thread was not given up after all, its flags must stay as they are, or a second
        // one would be started beside it.
        if (!thread.giveUp()) return;
        MIRN_LOG_WARN("The audio %s thread has waited %.1f s in the sound library for its device%s: left behind, a "
                      "new one starts with the sound server (%d audio threads left behind in all)",
                      which, seconds, lost ? " while the audio system lost the server" : "",
                      audio_threads_left_behind());
        running.store(false);
        active.store(false);
    };
    giveUp(receiveThread, receive.running, receive.active, "receive");
    giveUp(sendThread, send.running, send.active, "send");
}

void RealtimeAudioLink::Impl::pushData(const uint8_t* data, int32_t size) {
    if (!receive.active.load()) return;
    MIRN_ASSERT(size >= 0);
    {
        std::lock_guard<std::mutex> lock(rawRecording.mutex);
        // Tested before the push: with 300 waiting one more is taken, with 301 the new datagram is
        // dropped and the older ones stay.
        if (rawRecording.queue.size() > kPlaybackQueueLimit) {
            MIRN_LOG_ERROR("Raw recorder audio playback cannot keep up. Discarding audio");
            return;
        }
        RealtimeAudioPacket packet;
        // Never copies more than the packet's array holds; a longer datagram is cut and `length`
        // gives what was kept.
        const size_t copied = std::min(static_cast<size_t>(size), packet.data.size());
        std::memcpy(packet.data.data(), data, copied);
        packet.length = static_cast<int32_t>(copied);
        rawRecording.queue.push_back(packet);
    }
    // Notified after the lock is released, so that the woken thread does not run straight into a
    // mutex still held.
    rawRecording.pushed.notify_all();
}

// The queue is emptied and the mark set under one lock, so no datagram pushed after the jump can
// be taken from the queue before the mark is visible.
void RealtimeAudioLink::Impl::rewind() {
    std::lock_guard<std::mutex> lock(rawRecording.mutex);
    rawRecording.queue.clear();
    rawRecording.rewound = true;
}

RealtimeAudioLink::Impl::~Impl() {
    // Both told to end first, so that two threads waiting in the sound library cost one grace.
    send.keepRunning.store(false);
    receive.keepRunning.store(false);
    // The stops belong in the destructor's body: the members the threads were given pointers to
    // are destroyed only after it.
    stopSend();
    stopReceive();
}

// ---- The handle ---------------------------------------------------------------------------------

RealtimeAudioLink RealtimeAudioLink::New::create(Engine& engine, std::shared_ptr<Transport::NetworkManagerThreadedApi> network,
                                                 RawRecorderThreadedApi* recorder, bool autoStart,
                                                 const Config::RealtimeAudioSettings& settings, bool replay) {
    AudioSystem& system = engine.audioSystem();
    return create_link(system ? system.sharedThreadedApi() : nullptr, std::move(network), recorder, autoStart,
                       settings, replay, audio_device_factories());
}

// The shared pointer built below has an empty owner: it deletes nothing and its use count is 0,
// yet it compares unequal to null when `audioSystem` is set, so the null checks work as with an
// owned one.
RealtimeAudioLink RealtimeAudioLink::New::createWith(AudioSystemThreadedApi* audioSystem,
                                                     std::shared_ptr<Transport::NetworkManagerThreadedApi> network,
                                                     RawRecorderThreadedApi* recorder, bool autoStart,
                                                     const Config::RealtimeAudioSettings& settings, bool replay,
                                                     const AudioDeviceFactories& devices) {
    // The caller's audio system, held by no one: it outlives the link and its threads.
    return create_link(std::shared_ptr<AudioSystemThreadedApi>(std::shared_ptr<void>(), audioSystem),
                       std::move(network), recorder, autoStart, settings, replay, devices);
}

// Builds the link and starts what it can at once. It always returns a usable handle: with the
// audio system missing or down nothing is started.
RealtimeAudioLink RealtimeAudioLink::create_link(std::shared_ptr<AudioSystemThreadedApi> audioSystem,
                                                 std::shared_ptr<Transport::NetworkManagerThreadedApi> network,
                                                 RawRecorderThreadedApi* recorder, bool autoStart,
                                                 const Config::RealtimeAudioSettings& settings, bool replay,
                                                 const AudioDeviceFactories& devices) {
    RealtimeAudioLink link;
    link.impl_ = std::make_unique<Impl>();
    Impl& m = *link.impl_;
    m.network = std::move(network);
    m.audioSystem = std::move(audioSystem);
    // In a replay the datagrams come from a recording, so they are not recorded again.
    m.recorder = replay ? nullptr : recorder;
    m.mode = replay ? AudioLinkMode::playback : AudioLinkMode::live;
    m.devices = devices;
    {
        auto levels = m.processing.config.lock();
        *levels = settings.audio_processor_settings;
        m.processing.processor = AudioProcessor(2, 2, *levels);
    }
    // The requests are noted before the early return below, so a link made while the audio system
    // is down gets its threads from `update` once the system is up.
    if (settings.auto_start_receiver) m.wantReceive = true;
    if (settings.auto_start_sender && (!settings.device.id.empty() || settings.use_default_capture_device))
        m.wantSend = true;
    if (m.audioSystem == nullptr || !m.audioSystem->isInitialized()) return link;
    const Config::RealtimeAudioDevice device = findCaptureDevice(m.audioSystem.get(), settings);
    if (autoStart) {
        if (settings.auto_start_receiver || replay) m.startReceive(settings);
        // Without a device `startSend` is not tried here, which spares the error at creation; if
        // `wantSend` was set above, `update` tries later.
        if (settings.auto_start_sender && !device.id.empty()) m.startSend(settings);
    }
    return link;
}

RealtimeAudioLink::RealtimeAudioLink() = default;
RealtimeAudioLink::RealtimeAudioLink(RealtimeAudioLink&&) noexcept = default;
RealtimeAudioLink& RealtimeAudioLink::operator=(RealtimeAudioLink&&) noexcept = default;
RealtimeAudioLink::~RealtimeAudioLink() = default;

void RealtimeAudioLink::update(const Config::RealtimeAudioSettings& settings) {
    Impl& m = *impl_;
    // Comes first, because giving up a thread clears `active`, and that lets the checks below
    // start its replacement in the same call.
    m.giveUpStuckThreads();
    const bool audio = m.audioSystem != nullptr && m.audioSystem->isInitialized();
    // A receiver whose output's server stood still starts again at once (a quarter second
    // apart at most, while a server catching up asks each new stream for too much).
    const bool receiverStoodStill =
        m.receiveRestartTimer.elapsed() > kStoodStillRestartSeconds && m.receive.restartAtOnce.load();
    // The timer counts from the last restart made here, not from the thread's end. A receiver that
    // ran for ten minutes restarts at the next update; one that ended 0.5 s after its restart
    // waits until 2 s have passed, or restarts now if it set `restartAtOnce`.
    if (m.wantReceive && audio && (m.receiveRestartTimer.elapsed() > 2.0 || receiverStoodStill) &&
        !m.receive.active.load()) {
        m.receiveRestartTimer.reset();
        m.startReceive(settings);
    }
    if (m.wantSend && audio && m.sendRestartTimer.elapsed() > 2.0 && !m.send.active.load()) {
        // Reset before the attempt, so that a start that fails also waits two seconds before the
        // next.
        m.sendRestartTimer.reset();
        m.startSend(settings);
    }
    // The volume follows the settings at each update without a restart; the buffer and reorder
    // settings are stored only when a receive thread is started.
    m.receive.volume.store(settings.outputVolume);
}

void RealtimeAudioLink::startSend(const Config::RealtimeAudioSettings& settings) { impl_->startSend(settings); }
void RealtimeAudioLink::stopSend() { impl_->stopSend(); }
bool RealtimeAudioLink::isSending() const { return impl_->send.running.load(); }
bool RealtimeAudioLink::sendWanted() const { return impl_->wantSend; }
void RealtimeAudioLink::startReceive(const Config::RealtimeAudioSettings& settings) { impl_->startReceive(settings); }
void RealtimeAudioLink::stopReceive() { impl_->stopReceive(); }
bool RealtimeAudioLink::isReceiving() const { return impl_->receive.running.load(); }
bool RealtimeAudioLink::receiveWanted() const { return impl_->wantReceive; }
void RealtimeAudioLink::switchSending(bool on, const Config::RealtimeAudioSettings& settings) {
    // Tests the request and not `isSending`, which is still false while the device opens. A start
    // refused for an unsupported period clears the request, so the next "on" tries, and logs,
    // again.
    if (on && !impl_->wantSend) impl_->startSend(settings);
    if (!on && impl_->wantSend) impl_->stopSend();
}
void RealtimeAudioLink::switchReceiving(bool on, const Config::RealtimeAudioSettings& settings) {
    if (on && !impl_->wantReceive) impl_->startReceive(settings);
    if (!on && impl_->wantReceive) impl_->stopReceive();
}
// `Impl` is itself the playback interface. It lives on the heap, so the pointer stays good when
// the handle is moved, but not once the link is destroyed.
RealtimeAudioLinkThreadedPlaybackApi* RealtimeAudioLink::playbackApi() { return impl_.get(); }
uint32_t RealtimeAudioLink::sentDatagrams() const { return impl_->send.sentDatagrams.load(); }
uint32_t RealtimeAudioLink::playedDatagrams() const { return impl_->receive.playedDatagrams.load(); }

// With both directions up the short form gives "Audio (Sending) (Receiving)###_audio_streaming";
// the part from ### on is the same in every state.
std::string RealtimeAudioLink::title(bool longForm) const {
    std::string text = longForm ? "Audio Streaming" : "Audio";
    if (isSending()) text += " (Sending)";
    if (isReceiving()) text += " (Receiving)";
    return text + "###_audio_streaming";
}

}  // namespace Mirn
