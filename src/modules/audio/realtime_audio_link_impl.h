#pragma once
// The state of a real-time audio link, shared by its operations (realtime_audio_link.cpp) and its
// panel (realtime_audio_link_gui.cpp). Render thread, except what realtime_audio_paths.h shares
// with the threads.

#include <memory>

#include "modules/audio/audio_link_thread.h"
#include "modules/audio/realtime_audio_link.h"
#include "modules/audio/realtime_audio_paths.h"
#include "utils/timer.h"

namespace Mirn {

struct RealtimeAudioLink::Impl final : RealtimeAudioLinkThreadedPlaybackApi {
    std::shared_ptr<Transport::NetworkManagerThreadedApi> network;
    std::shared_ptr<AudioSystemThreadedApi> audioSystem;
    AudioProcessingShare processing;
    RawRecorderThreadedApi* recorder = nullptr;
    RawRecordingShared rawRecording;
    AudioLinkMode mode = AudioLinkMode::live;
    AudioDeviceFactories devices;
    AudioLinkThread sendThread;
    SendThreadShared send;
    AudioLinkThread receiveThread;
    ReceiveThreadShared receive;
    bool wantSend = false;
    bool wantReceive = false;
    Timer sendRestartTimer;
    Timer receiveRestartTimer;

    ~Impl() override;
    void pushData(const uint8_t* data, int32_t size) override;
    void rewind() override;
    void startSend(const Config::RealtimeAudioSettings& settings);
    void stopSend();
    void startReceive(const Config::RealtimeAudioSettings& settings);
    void stopReceive();
    // A thread still opening its device after a few seconds, or when the back-end went meanwhile,
    // is given up: it waits inside libsoundio, and a new one starts with the back-end.
    void giveUpStuckThreads();

    // The panel's parts.
    void drawProcessingGui(Config::RealtimeAudioSettings& settings);
    void drawBitrateGui(Config::RealtimeAudioSettings& settings);
    void drawSettingsGui(Config::RealtimeAudioSettings& settings);
    void drawReceiveGui(Config::RealtimeAudioSettings& settings);
    void drawReceiverSettingsGui(Config::RealtimeAudioSettings& settings);
};

}  // namespace Mirn
