#pragma once
// The state of a real-time audio link, shared by its operations (realtime_audio_link.cpp) and its
// panel (realtime_audio_link_gui.cpp). Render thread, except what realtime_audio_paths.h shares
// with the threads.

#include <thread>

#include "modules/audio/realtime_audio_link.h"
#include "modules/audio/realtime_audio_paths.h"
#include "utils/timer.h"

namespace Mirn {

struct RealtimeAudioLink::Impl final : RealtimeAudioLinkThreadedPlaybackApi {
    std::shared_ptr<Transport::NetworkManagerThreadedApi> network;
    AudioSystemThreadedApi* audioSystem = nullptr;
    AudioProcessingShare processing;
    RawRecorderThreadedApi* recorder = nullptr;
    RawRecordingShared rawRecording;
    AudioLinkMode mode = AudioLinkMode::live;
    AudioDeviceFactories devices;
    std::thread sendThread;
    SendThreadShared send;
    std::thread receiveThread;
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

    // The panel's parts.
    void drawProcessingGui(Config::RealtimeAudioSettings& settings);
    void drawBitrateGui(Config::RealtimeAudioSettings& settings);
    void drawSettingsGui(Config::RealtimeAudioSettings& settings);
    void drawReceiveGui(Config::RealtimeAudioSettings& settings);
    void drawReceiverSettingsGui(Config::RealtimeAudioSettings& settings);
};

}  // namespace Mirn
