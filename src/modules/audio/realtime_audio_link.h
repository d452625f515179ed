#pragma once
// Mirn::RealtimeAudioLink: the two-way audio connection of one remote streamer entity. It owns
// the send and receive threads (realtime_audio_paths.h), the audio processor they share and the
// queue through which a raw recording's audio is played back, and decides when the threads run:
// auto start from the settings, start and stop on request, and a restart (at most every 2 s) of
// a direction that is still wanted after its thread ended (device lost, audio system down).
//
// Threads: every operation of the handle runs on the render thread; the playback interface's
// pushData and rewind run on the raw-recording reader's thread. The stops wait until the thread
// ended: a waiting capture read or network receive is woken at once, a playback wait ends within
// 89 ms. A thread still opening its device (libsoundio waits for the sound server without
// bound) is waited for 0.25 s at most and then left behind (audio_link_thread.h), and the update
// leaves behind one that has taken more than 4 s or whose back-end went meanwhile, so that a new
// one comes up with the server: neither switching audio off nor the quit waits on the server.
// The trap: the network manager and an audio system given as a plain pointer (createWith) must
// outlive the link; the engine's audio system is held by the link and its threads.

#include <cstdint>
#include <memory>
#include <string>

#include "generated_settings/realtime_audio_settings.h"

namespace Mirn {

class Engine;
class AudioSystemThreadedApi;
class RawRecorderThreadedApi;
struct AudioDeviceFactories;
namespace Transport {
class NetworkManagerThreadedApi;
}

class RealtimeAudioLinkThreadedPlaybackApi {
public:
    virtual ~RealtimeAudioLinkThreadedPlaybackApi() = default;
    // Plays one recorded datagram (thread-safe; dropped with an error while more than 300 wait).
    virtual void pushData(const uint8_t* data, int32_t size) = 0;
    // The recording goes back (a loop or a seek back): what waits is dropped, and the next
    // datagram plays whatever its number, where it would otherwise be dropped as one already
    // played.
    virtual void rewind() = 0;
};

class RealtimeAudioLink {
public:
    struct Impl;
    struct New {
        // `replay`: the link plays recorded audio pushed through playbackApi (no recorder then).
        static RealtimeAudioLink create(Engine& engine, std::shared_ptr<Transport::NetworkManagerThreadedApi> network,
                                        RawRecorderThreadedApi* recorder, bool autoStart,
                                        const Config::RealtimeAudioSettings& settings, bool replay);
        // The same with an audio system and device factories of the caller's (tests).
        static RealtimeAudioLink createWith(AudioSystemThreadedApi* audioSystem,
                                            std::shared_ptr<Transport::NetworkManagerThreadedApi> network,
                                            RawRecorderThreadedApi* recorder, bool autoStart,
                                            const Config::RealtimeAudioSettings& settings, bool replay,
                                            const AudioDeviceFactories& devices);
    };
    RealtimeAudioLink();
    RealtimeAudioLink(RealtimeAudioLink&&) noexcept;
    RealtimeAudioLink& operator=(RealtimeAudioLink&&) noexcept;
    ~RealtimeAudioLink();
    explicit operator bool() const { return impl_ != nullptr; }

    void update(const Config::RealtimeAudioSettings& settings);
    void startSend(const Config::RealtimeAudioSettings& settings);
    void stopSend();
    // The thread is up and streaming (it comes up a moment after startSend).
    bool isSending() const;
    // Asked to send: from startSend until stopSend, while update keeps restarting a failed thread.
    bool sendWanted() const;
    void startReceive(const Config::RealtimeAudioSettings& settings);
    void stopReceive();
    bool isReceiving() const;
    bool receiveWanted() const;
    // A direction switched on or off (the plug-in host's switches): on starts it unless it is
    // already wanted (running, starting, or waiting for its device), so asking twice starts one
    // thread; off stops a wanted one.
    void switchSending(bool on, const Config::RealtimeAudioSettings& settings);
    void switchReceiving(bool on, const Config::RealtimeAudioSettings& settings);

    // "Audio" (short) or "Audio Streaming", then " (Sending)", " (Receiving)", "###_audio_streaming".
    std::string title(bool longForm) const;
    void drawGui(Config::RealtimeAudioSettings& settings);
    RealtimeAudioLinkThreadedPlaybackApi* playbackApi();

    // Counts for tests and the panel: audio datagrams sent and played since the link was made, by
    // every thread it started (a receiver made anew after its server stood still goes on from
    // the count of the one before: a count of the current thread alone lost all that played
    // before the restart).
    uint32_t sentDatagrams() const;
    uint32_t playedDatagrams() const;

    // The capture device of the settings: the default one, or the listed device with the id;
    // {"None", "None", ""} when none is found.
    static Config::RealtimeAudioDevice findCaptureDevice(AudioSystemThreadedApi* audioSystem,
                                                         const Config::RealtimeAudioSettings& settings);

private:
    static RealtimeAudioLink create_link(std::shared_ptr<AudioSystemThreadedApi> audioSystem,
                                         std::shared_ptr<Transport::NetworkManagerThreadedApi> network,
                                         RawRecorderThreadedApi* recorder, bool autoStart,
                                         const Config::RealtimeAudioSettings& settings, bool replay,
                                         const AudioDeviceFactories& devices);
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
