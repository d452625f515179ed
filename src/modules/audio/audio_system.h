#pragma once
// Mirn::AudioSystem: the engine service that knows which audio devices exist. It connects
// libsoundio to the platform's audio back-end (audio_backend.h), keeps the capture and output
// device lists and the two default devices current from the library's device-change
// notifications, reconnects at most every 2 s after the back-end was lost or never came up, and
// offers lists, defaults and the connection state to every thread through
// AudioSystemThreadedApi. It opens no streams: the output and capture streams open contexts of
// their own and ask this service only what exists.
//
// Threads: create on any thread; initializeOnRenderThread and update on the render thread (any
// other thread is fatal); the threaded interface from any thread. Everything that talks to the
// sound server runs on the service's own thread "AudioSystem Events": each connection attempt
// with its first device scan, the library's callbacks, a device scan forced every second (the
// one way to learn of a server that died while a scan's answers were read: libsoundio 2.0 forgets
// that failure) and the disconnection. The render thread only asks for attempts and takes their
// results, so a server that never answers costs it nothing; a thread that waits on such a server
// when the service goes is left behind with its context. Each list and default sits behind its
// own named mutex, taken one at a time, only for a copy. The trap: the threaded interface must
// outlive its users; threadedApi is valid for the life of the service, sharedThreadedApi for as
// long as its holder keeps it (a real-time audio thread left behind inside libsoundio).

#include <memory>
#include <vector>

#include "generated_settings/realtime_audio_settings.h"

struct SoundIoDevice;

namespace Mirn {

class AudioSystemThreadedApi {
public:
    virtual ~AudioSystemThreadedApi() = default;
    virtual bool isInitialized() const = 0;
    virtual std::vector<Config::RealtimeAudioDevice> captureDevices() const = 0;
    virtual Config::RealtimeAudioDevice defaultCaptureDevice() const = 0;
    virtual std::vector<Config::RealtimeAudioDevice> outputDevices() const = 0;
    virtual Config::RealtimeAudioDevice defaultOutputDevice() const = 0;
    // Devices compare by id alone.
    virtual bool findCaptureDevice(const Config::RealtimeAudioDevice& device) const = 0;
    virtual bool findOutputDevice(const Config::RealtimeAudioDevice& device) const = 0;
    // True when the current list has another length or any id differs position by position.
    virtual bool captureDeviceListChanged(const std::vector<Config::RealtimeAudioDevice>& known) const = 0;
    virtual bool outputDeviceListChanged(const std::vector<Config::RealtimeAudioDevice>& known) const = 0;
};

// Whether a device appears in the lists: probed without error and not a raw device (the
// defaults are taken as the library reports them).
bool audio_device_listed(const SoundIoDevice& device);
// Whether two lists hold the same ids in the same order (names play no part).
bool audio_device_ids_equal(const std::vector<Config::RealtimeAudioDevice>& a,
                            const std::vector<Config::RealtimeAudioDevice>& b);

class AudioSystem {
public:
    struct Impl;
    struct New {
        // No connection yet; empty only when memory runs out.
        static AudioSystem create();
    };
    AudioSystem();
    AudioSystem(AudioSystem&&) noexcept;
    AudioSystem& operator=(AudioSystem&&) noexcept;
    ~AudioSystem();
    explicit operator bool() const { return impl_ != nullptr; }

    // Asks for the first connection and waits up to 1 s for it: true when connected then. A
    // failed first attempt logs "Failed to initialize audio system" (here, or at the update that
    // learns of it).
    bool initializeOnRenderThread();
    // Per frame: while not connected and no attempt is under way, asks for one when more than
    // 2 s passed since the last one was asked.
    void update();
    AudioSystemThreadedApi* threadedApi();
    // The same interface, kept alive by the pointer beyond the service's end.
    std::shared_ptr<AudioSystemThreadedApi> sharedThreadedApi();

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
