#include "modules/audio/audio_system.h"

#include <soundio/soundio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "modules/audio/audio_backend.h"
#include "modules/audio/audio_link_thread.h"
#include "modules/audio/pulse_answer_guard.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/mutex.h"
#include "utils/thread.h"
#include "utils/timer.h"

namespace Mirn {

namespace {

using DeviceList = std::vector<Config::RealtimeAudioDevice>;

// Attempts to connect come at most this often (seconds), asked by the update and kept to by the
// events thread too (from the end of its previous attempt), whose own start of an attempt may
// come late on a loaded machine.
constexpr double kReconnectSeconds = 2.0;
// How often the events thread asks the server for its devices although nothing announced a
// change: the one way to learn of a server that died while its answers to a device scan were
// being read (libsoundio 2.0 then forgets the failure and never reports it). Seconds.
constexpr double kForcedScanSeconds = 1.0;
// The events thread looks at the library's events at least this often, signalled or not.
constexpr auto kEventsPoll = std::chrono::milliseconds(500);
// How long the start waits for the first attempt's result before the first frame, and the
// destruction for the events thread to end before leaving it behind (seconds).
constexpr double kFirstAttemptWaitSeconds = 1.0;
constexpr double kEndWaitSeconds = 0.5;
// A server that leaves the events thread inside the library this long while connected (a device
// scan unanswered: stopped by SIGSTOP or a debugger, a hung machine) is taken as lost, seconds.
// libpulse itself gives up on a request only after 30 s; a local server answers a scan in
// milliseconds, and one that takes seconds plays nothing meanwhile either. The streams end with
// the loss and are opened anew once the server answers again: nothing it queued while it stood
// still (seconds of silence or of old sound) is played late.
constexpr double kUnansweredSeconds = 5.0;

int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace
namespace audio_system_detail {
// What the library's callbacks and the events thread reach through the context's user data.
struct AudioSystemCallbackShared {
    SoundIo* soundio = nullptr;
    std::atomic<bool> runEvents{true};
    std::atomic<bool> eventsThreadRunning{false};
    std::atomic<bool> initialized{false};
    Mutex<DeviceList> captureDeviceList{"AudioSystemCallbackShared::captureDeviceList"};
    Mutex<DeviceList> outputDeviceList{"AudioSystemCallbackShared::outputDeviceList"};
    Mutex<Config::RealtimeAudioDevice> defaultCaptureDevice{"AudioSystemCallbackShared::defaultCaptureDevice",
                                                            no_audio_device()};
    Mutex<Config::RealtimeAudioDevice> defaultOutputDevice{"AudioSystemCallbackShared::defaultOutputDevice",
                                                           no_audio_device()};
    // What the render thread and the events thread tell each other. Never held while calling
    // into libsoundio: the library's signal callback takes it on the library's own thread, under
    // the library's lock.
    std::mutex requests;  // "AudioSystemCallbackShared::requests"
    std::condition_variable wake;
    bool quit = false;                // the service is going
    bool connectAsked = false;        // an attempt is asked and not yet begun
    bool attemptInFlight = false;     // asked, and its result is not there yet
    bool attemptConnected = false;    // the result of the last attempt
    std::string attemptWhy;           // and why each back-end failed, for the start's message
    bool signalled = false;           // libsoundio has events for the thread
    std::atomic<bool> leftBehind{false};  // the service went on without its thread: it logs nothing
    // While connected: since when the events thread has been inside the library (0: it is not),
    // on the steady clock in ns; set by the events thread, read by the update.
    std::atomic<int64_t> inLibrarySinceNs{0};
    // The update took the server as lost while the events thread waited in the library: the
    // thread leaves the connection as soon as it comes out.
    std::atomic<bool> unanswered{false};
    // pulse_unanswered_requests when the events thread went into the library, to tell whether
    // the device scan it made there had its answers (events thread only).
    uint64_t unansweredBefore = 0;
};

// The record, its threaded interface and the context in one block owned by the service and by
// its events thread alike: a thread left behind inside libsoundio (a sound server that never
// answers) keeps the context it waits in and the lists it writes, and so does a real-time audio
// thread left behind with a hold on the interface. The last owner destroys the context.
struct AudioSystemCore final : AudioSystemThreadedApi {
    mutable AudioSystemCallbackShared shared;

    ~AudioSystemCore() override { soundio_destroy(shared.soundio); }

    bool isInitialized() const override { return shared.initialized.load(); }
    DeviceList captureDevices() const override { return *shared.captureDeviceList.lock(); }
    Config::RealtimeAudioDevice defaultCaptureDevice() const override { return *shared.defaultCaptureDevice.lock(); }
    DeviceList outputDevices() const override { return *shared.outputDeviceList.lock(); }
    Config::RealtimeAudioDevice defaultOutputDevice() const override { return *shared.defaultOutputDevice.lock(); }
    static bool holds(Mutex<DeviceList>& list, const Config::RealtimeAudioDevice& device) {
        auto guard = list.lock();
        for (const auto& d : *guard) {
            if (d.id == device.id) return true;
        }
        return false;
    }
    bool findCaptureDevice(const Config::RealtimeAudioDevice& device) const override {
        return holds(shared.captureDeviceList, device);
    }
    bool findOutputDevice(const Config::RealtimeAudioDevice& device) const override {
        return holds(shared.outputDeviceList, device);
    }
    bool captureDeviceListChanged(const DeviceList& known) const override {
        return !audio_device_ids_equal(*shared.captureDeviceList.lock(), known);
    }
    bool outputDeviceListChanged(const DeviceList& known) const override {
        return !audio_device_ids_equal(*shared.outputDeviceList.lock(), known);
    }
};
}  // namespace audio_system_detail
using audio_system_detail::AudioSystemCallbackShared;
using audio_system_detail::AudioSystemCore;
namespace {

AudioSystemCallbackShared& shared_of(SoundIo* soundio) {
    return *static_cast<AudioSystemCallbackShared*>(soundio->userdata);
}

DeviceList list_devices(SoundIo* soundio, bool input) {
    DeviceList list;
    const int count = input ? soundio_input_device_count(soundio) : soundio_output_device_count(soundio);
    for (int i = 0; i < count; ++i) {
        SoundIoDevice* device = input ? soundio_get_input_device(soundio, i) : soundio_get_output_device(soundio, i);
        if (device == nullptr) continue;
        if (audio_device_listed(*device)) list.push_back(to_realtime_audio_device(device));
        soundio_device_unref(device);
    }
    return list;
}

void update_default(SoundIo* soundio, bool input, Mutex<Config::RealtimeAudioDevice>& slot) {
    const int index =
        input ? soundio_default_input_device_index(soundio) : soundio_default_output_device_index(soundio);
    if (index < 0) {
        *slot.lock() = no_audio_device();
        return;
    }
    SoundIoDevice* device =
        input ? soundio_get_input_device(soundio, index) : soundio_get_output_device(soundio, index);
    if (device == nullptr) return;
    if (device->probe_error != 0) {
        if (shared_of(soundio).leftBehind.load()) {
            // The service went on without this thread: nothing of it is said any more.
        } else if (input) {
            MIRN_LOG_ERROR("Audio System: Unable to probe audio capture device %s: %s", device->name,
                           soundio_strerror(device->probe_error));
        } else {
            MIRN_LOG_ERROR("Audio System: Unable to probe audio output device %s: %s", device->name,
                           soundio_strerror(device->probe_error));
        }
    } else {
        *slot.lock() = to_realtime_audio_device(device);
    }
    soundio_device_unref(device);
}

void update_devices(AudioSystemCallbackShared& shared) {
    // A scan whose question for the defaults libpulse gave up on has no true lists: they stay as
    // they were, and the thread leaves the connection (flush_events).
    if (pulse_unanswered_requests() != shared.unansweredBefore) return;
    SoundIo* soundio = shared.soundio;
    DeviceList capture = list_devices(soundio, true);
    *shared.captureDeviceList.lock() = std::move(capture);
    DeviceList output = list_devices(soundio, false);
    *shared.outputDeviceList.lock() = std::move(output);
    update_default(soundio, false, shared.defaultOutputDevice);
    update_default(soundio, true, shared.defaultCaptureDevice);
}

void on_devices_change(SoundIo* soundio) { update_devices(shared_of(soundio)); }

void backend_disconnect_callback(SoundIo* soundio, int error) {
    AudioSystemCallbackShared& shared = shared_of(soundio);
    shared.initialized.store(false);
    shared.runEvents.store(false);
    if (!shared.leftBehind.load()) {
        MIRN_LOG_ERROR("Audio system backend disconnected: %s", soundio_strerror(audio_loss_reason(error)));
    }
}

// libsoundio has events (called where its own events wait would wake), on the library's thread.
void on_events_signal(SoundIo* soundio) {
    AudioSystemCallbackShared& shared = shared_of(soundio);
    {
        std::lock_guard<std::mutex> lock(shared.requests);
        shared.signalled = true;
    }
    shared.wake.notify_all();
}

// The library's events (the device scan it owes, the lists, the loss), with the time the thread
// goes in marked for the update. A scan that met libpulse's give-up on an unanswered question, or
// that the update took as unanswered meanwhile, ends the connection: it is lost.
void flush_events(AudioSystemCallbackShared& shared) {
    shared.unansweredBefore = pulse_unanswered_requests();
    shared.inLibrarySinceNs.store(steady_now_ns());
    soundio_flush_events(shared.soundio);  // update_devices or backend_disconnect_callback, here
    shared.inLibrarySinceNs.store(0);
    if (!shared.runEvents.load()) return;
    if (pulse_unanswered_requests() != shared.unansweredBefore) {
        shared.initialized.store(false);
        shared.runEvents.store(false);
        if (!shared.leftBehind.load() && !shared.unanswered.load()) {
            MIRN_LOG_ERROR("Audio system backend disconnected: the sound server did not answer a device scan");
        }
    } else if (shared.unanswered.load()) {
        shared.runEvents.store(false);
    }
}

// Connected: the library's events (device lists, the loss) until the back-end is lost or the
// service goes. The events are looked at whenever the library signals and at least every
// kEventsPoll; a device scan is forced every kForcedScanSeconds.
void run_events(AudioSystemCallbackShared& shared) {
    Timer sinceScan;
    while (shared.runEvents.load()) {
        flush_events(shared);
        if (!shared.runEvents.load()) return;
        {
            std::unique_lock<std::mutex> lock(shared.requests);
            shared.wake.wait_for(lock, kEventsPoll, [&] { return shared.quit || shared.signalled; });
            shared.signalled = false;
            if (shared.quit) return;
        }
        if (sinceScan.elapsed() >= kForcedScanSeconds) {
            sinceScan.reset();
            soundio_force_device_scan(shared.soundio);
        }
    }
}

// The thread "AudioSystem Events": every connection attempt, the first device scan, the events
// while connected and the disconnection, so that no other thread ever waits on the server.
void events_thread_function(std::shared_ptr<AudioSystemCore> core) {
    set_thread_name("AudioSystem Events");
    AudioSystemCallbackShared& shared = core->shared;
    bool attempted = false;
    Timer lastAttempt;
    while (true) {
        {
            std::unique_lock<std::mutex> lock(shared.requests);
            shared.wake.wait(lock, [&] { return shared.quit || shared.connectAsked; });
            if (attempted) {
                const auto next = std::chrono::steady_clock::now() +
                                  std::chrono::duration<double>(kReconnectSeconds - lastAttempt.elapsed());
                shared.wake.wait_until(lock, next, [&] { return shared.quit; });
            }
            if (shared.quit) break;
            shared.connectAsked = false;
        }
        attempted = true;
        shared.runEvents.store(true);
        shared.unanswered.store(false);
        std::string why;
        const bool connected = audio_connect_backend(shared.soundio, &why) == SoundIoErrorNone;
        // From its end: the server saw the attempt somewhere inside the call (a thread preempted on
        // a busy machine reaches the server late), and the next is never closer than 2 s to it.
        lastAttempt.reset();
        if (connected) {
            if (!shared.leftBehind.load()) {
                MIRN_LOG_INFO("Audio system connected to %s", soundio_backend_name(shared.soundio->current_backend));
            }
            // The first lists before anyone is told: streams made right after the connection
            // compare against them.
            flush_events(shared);
            if (shared.runEvents.load()) shared.initialized.store(true);
        }
        {
            std::lock_guard<std::mutex> lock(shared.requests);
            shared.attemptInFlight = false;
            shared.attemptConnected = connected;
            shared.attemptWhy = std::move(why);
        }
        shared.wake.notify_all();
        if (!connected) continue;
        run_events(shared);
        shared.initialized.store(false);
        soundio_disconnect(shared.soundio);
    }
    if (shared.leftBehind.load()) count_left_behind_audio_thread_ended();
    {
        std::lock_guard<std::mutex> lock(shared.requests);
        shared.eventsThreadRunning.store(false);
    }
    shared.wake.notify_all();
}

}  // namespace

bool audio_device_listed(const SoundIoDevice& device) { return device.probe_error == 0 && !device.is_raw; }

bool audio_device_ids_equal(const DeviceList& a, const DeviceList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id) return false;
    }
    return true;
}

struct AudioSystem::Impl {
    std::shared_ptr<AudioSystemCore> core = std::make_shared<AudioSystemCore>();
    AudioSystemCallbackShared& shared = core->shared;
    Timer reconnectTimer;
    std::thread eventsThread;
    bool reportFailure = false;  // the start's attempt: its failure is said once
    uint64_t leftBehindEndedSeen = left_behind_audio_threads_ended();  // at the last update

    Impl() {
        SoundIo* soundio = soundio_create();
        MIRN_ASSERT(soundio != nullptr);
        shared.soundio = soundio;
        soundio->userdata = &shared;
        soundio->app_name = "Mirn";
        soundio->on_backend_disconnect = backend_disconnect_callback;
        soundio->on_devices_change = on_devices_change;
        soundio->on_events_signal = on_events_signal;
        shared.eventsThreadRunning.store(true);
        eventsThread = std::thread(events_thread_function, core);
        static std::once_flag guardChecked;
        std::call_once(guardChecked, [] {
            if (!pulse_answer_guard_active()) {
                MIRN_LOG_WARN("The audio system's mends of libsoundio's PulseAudio back-end are not in this program "
                              "(its executable does not export them): a sound server stopped for 30 s ends it");
            }
        });
    }
    ~Impl() { stopEventsThread(); }

    // Ends the events thread; one that does not end within kEndWaitSeconds waits inside
    // libsoundio on a server that does not answer, and is left behind with the context.
    void stopEventsThread() {
        std::unique_lock<std::mutex> lock(shared.requests);
        shared.quit = true;
        shared.wake.notify_all();
        const bool ended = shared.wake.wait_for(lock, std::chrono::duration<double>(kEndWaitSeconds),
                                                [&] { return !shared.eventsThreadRunning.load(); });
        lock.unlock();
        if (ended) {
            eventsThread.join();
            return;
        }
        count_audio_thread_left_behind();
        shared.leftBehind.store(true);
        MIRN_LOG_WARN("The audio system's thread waits on the sound server: left behind (%d audio threads left behind "
                      "in all)",
                      audio_threads_left_behind());
        eventsThread.detach();
    }

    // Hands the events thread an attempt to connect (the connection and the first device scan).
    void connectBackend() {
        {
            std::lock_guard<std::mutex> lock(shared.requests);
            shared.connectAsked = true;
            shared.attemptInFlight = true;
        }
        shared.wake.notify_all();
    }
    bool attemptInFlight() {
        std::lock_guard<std::mutex> lock(shared.requests);
        return shared.attemptInFlight;
    }
    // The render thread's look at the attempt's result: the start's failure is logged once, with
    // why each back-end could not be reached.
    void takeResult() {
        if (!reportFailure) return;
        std::lock_guard<std::mutex> lock(shared.requests);
        if (shared.attemptInFlight) return;
        reportFailure = false;
        if (shared.attemptConnected) return;
        if (audio_only_absent(shared.attemptWhy)) {
            // The strip shows the warning; the back-ends' reasons stay in the log file.
            MIRN_LOG_INFO("Audio system: %s", shared.attemptWhy.c_str());
            MIRN_LOG_WARN("%s", kNoSoundServerText);
        } else {
            MIRN_LOG_ERROR("Failed to initialize audio system: %s", shared.attemptWhy.c_str());
        }
    }
    // The left-behind threads that came out of the library since the last look, said once (also
    // one given up and come out between two looks).
    void noticeThreadsLeftBehind() {
        const uint64_t ended = left_behind_audio_threads_ended();
        if (ended > leftBehindEndedSeen) {
            MIRN_LOG_INFO("%llu audio threads left behind in the sound library came out and ended (%d left behind)",
                          static_cast<unsigned long long>(ended - leftBehindEndedSeen), audio_threads_left_behind());
        }
        leftBehindEndedSeen = ended;
    }
    // A connected server that has left the events thread inside the library for
    // kUnansweredSeconds is taken as lost, once: the streams end, and the thread leaves the
    // connection when it comes out (the server answers at last, or libpulse gives up on it).
    void noticeUnansweredServer() {
        const int64_t since = shared.inLibrarySinceNs.load();
        if (since == 0 || !shared.initialized.load() || shared.unanswered.load()) return;
        const double seconds = static_cast<double>(steady_now_ns() - since) / 1e9;
        if (seconds < kUnansweredSeconds) return;
        shared.unanswered.store(true);
        shared.initialized.store(false);
        MIRN_LOG_ERROR("Audio system backend disconnected: the sound server has not answered for %.0f s", seconds);
    }
};

AudioSystem AudioSystem::New::create() {
    AudioSystem made;
    made.impl_ = std::make_unique<Impl>();
    return made;
}

AudioSystem::AudioSystem() = default;
AudioSystem::AudioSystem(AudioSystem&&) noexcept = default;
AudioSystem& AudioSystem::operator=(AudioSystem&&) noexcept = default;
AudioSystem::~AudioSystem() = default;

bool AudioSystem::initializeOnRenderThread() {
    MIRN_ASSERT(get_thread_role() == kThreadRender);
    // This is an attempt too: the next comes no sooner than 2 s after it.
    impl_->reconnectTimer.reset();
    impl_->reportFailure = true;
    impl_->connectBackend();
    // The first frame may wait a moment for it (a local server answers in milliseconds); a server
    // that does not answer leaves the result to a later update.
    {
        std::unique_lock<std::mutex> lock(impl_->shared.requests);
        impl_->shared.wake.wait_for(lock, std::chrono::duration<double>(kFirstAttemptWaitSeconds),
                                    [&] { return !impl_->shared.attemptInFlight; });
    }
    impl_->takeResult();
    return impl_->shared.initialized.load();
}

void AudioSystem::update() {
    MIRN_ASSERT(get_thread_role() == kThreadRender);
    impl_->takeResult();
    impl_->noticeUnansweredServer();
    impl_->noticeThreadsLeftBehind();
    if (impl_->shared.initialized.load() || impl_->attemptInFlight()) return;
    if (impl_->reconnectTimer.elapsed() > kReconnectSeconds) {
        impl_->reconnectTimer.reset();
        impl_->connectBackend();
    }
}

AudioSystemThreadedApi* AudioSystem::threadedApi() { return impl_->core.get(); }

std::shared_ptr<AudioSystemThreadedApi> AudioSystem::sharedThreadedApi() { return impl_->core; }

}  // namespace Mirn
