#include "modules/audio/audio_system.h"

#include <soundio/soundio.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "modules/audio/audio_backend.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/mutex.h"
#include "utils/thread.h"
#include "utils/timer.h"

namespace Mirn {

namespace {

using DeviceList = std::vector<Config::RealtimeAudioDevice>;

}  // namespace
namespace audio_system_detail {
// What the library's callbacks and the events thread reach through the context's user data.
struct AudioSystemCallbackShared {
    SoundIo* soundio = nullptr;
    std::atomic<bool> runEvents{true};
    std::atomic<bool> eventsThreadRunning{false};
    std::atomic<bool> initialized{false};
    // The events thread's disconnect against a wake-up from the render thread: a disconnected
    // context has no wake-up to call.
    std::mutex backend;  // "AudioSystemCallbackShared::backend"
    Mutex<DeviceList> captureDeviceList{"AudioSystemCallbackShared::captureDeviceList"};
    Mutex<DeviceList> outputDeviceList{"AudioSystemCallbackShared::outputDeviceList"};
    Mutex<Config::RealtimeAudioDevice> defaultCaptureDevice{"AudioSystemCallbackShared::defaultCaptureDevice",
                                                            no_audio_device()};
    Mutex<Config::RealtimeAudioDevice> defaultOutputDevice{"AudioSystemCallbackShared::defaultOutputDevice",
                                                           no_audio_device()};
};
}  // namespace audio_system_detail
using audio_system_detail::AudioSystemCallbackShared;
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
        if (input) {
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
    MIRN_LOG_ERROR("Audio system backend disconnected: %s", soundio_strerror(error));
}

void events_thread_function(AudioSystemCallbackShared* shared) {
    set_thread_name("AudioSystem Events");
    while (shared->runEvents.load()) soundio_wait_events(shared->soundio);
    if (!shared->initialized.load()) {
        std::lock_guard<std::mutex> lock(shared->backend);
        soundio_disconnect(shared->soundio);
    }
    shared->eventsThreadRunning.store(false);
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

struct AudioSystem::Impl final : AudioSystemThreadedApi {
    SoundIo* soundio = nullptr;
    mutable AudioSystemCallbackShared shared;
    Timer reconnectTimer;
    Timer wakeTimer;
    std::thread eventsThread;

    Impl() {
        soundio = soundio_create();
        MIRN_ASSERT(soundio != nullptr);
        shared.soundio = soundio;
        soundio->userdata = &shared;
        soundio->app_name = "Mirn";
        soundio->on_backend_disconnect = backend_disconnect_callback;
        soundio->on_devices_change = on_devices_change;
    }
    ~Impl() override {
        stopEventsThread();
        soundio_destroy(soundio);
    }

    void wakeEventsThread() {
        std::lock_guard<std::mutex> lock(shared.backend);
        if (soundio->current_backend != SoundIoBackendNone) soundio_wakeup(soundio);
    }
    void stopEventsThread() {
        shared.runEvents.store(false);
        while (shared.eventsThreadRunning.load()) {
            wakeEventsThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (eventsThread.joinable()) eventsThread.join();
    }

    bool connectBackend() {
        stopEventsThread();
        const bool ok = audio_connect_backend(soundio) == SoundIoErrorNone;
        shared.initialized.store(ok);
        if (!ok) return false;
        MIRN_LOG_INFO("Audio system connected to %s", soundio_backend_name(soundio->current_backend));
        // The first lists before anyone asks: streams made right after the connection compare
        // against them.
        soundio_flush_events(soundio);
        shared.runEvents.store(true);
        shared.eventsThreadRunning.store(true);
        eventsThread = std::thread(events_thread_function, &shared);
        return true;
    }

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
    const bool ok = impl_->connectBackend();
    if (!ok) MIRN_LOG_ERROR("Failed to initialize audio system");
    return ok;
}

void AudioSystem::update() {
    MIRN_ASSERT(get_thread_role() == kThreadRender);
    if (impl_->shared.initialized.load()) {
        // PulseAudio's events wait in libsoundio can miss the signal of a server that went away
        // (given between its two looks at the context), and nothing signals again: the station
        // would never see the loss nor connect anew. Woken now and then, it looks again.
        if (impl_->wakeTimer.elapsed() > 0.5) {
            impl_->wakeTimer.reset();
            impl_->wakeEventsThread();
        }
        return;
    }
    if (impl_->reconnectTimer.elapsed() > 2.0) {
        impl_->reconnectTimer.reset();
        impl_->connectBackend();
    }
}

AudioSystemThreadedApi* AudioSystem::threadedApi() { return impl_.get(); }

}  // namespace Mirn
