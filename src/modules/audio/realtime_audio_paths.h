#pragma once
// The two threads of a real-time audio link and what they share with it (the link,
// realtime_audio_link.h, owns all of it and starts and stops the threads):
//   send_thread_function ("Realtime Audio Send Thread"): one capture period at a time from the
//     microphone, optionally through the audio processor, Opus custom-mode encoded, sent as an
//     audio datagram; the period is announced at start and then about once a second.
//   receive_thread_function ("Realtime Audio Receive Thread"): datagrams from the network
//     manager (live) or the raw-recording playback queue, copied into the entity's raw recording
//     while one is made, put in order (AudioReceiveSequencer), decoded, given to the processor as
//     the far-end signal and written to the output.
// Both publish their state and statistics in SendThreadShared / ReceiveThreadShared, which the
// panel reads on the render thread: flags and parameters as atomics, the statistics rings under
// their named mutexes. No two of the link's mutexes are ever held at once.
//
// The devices are reached through AudioPeriodSource and AudioFrameSink, made by factories, so the
// link runs the real capture and output streams and a test can give it others.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "generated_settings/realtime_audio_settings.h"
#include "modules/audio/audio_processor.h"
#include "modules/audio/realtime_audio_datagram.h"
#include "modules/audio/realtime_audio_receive_path.h"
#include "utils/mutex.h"
#include "utils/pod_ringbuf.h"

namespace Mirn {

class AudioLinkTicket;
class AudioSystemThreadedApi;
class RawRecorderThreadedApi;
namespace Transport {
class NetworkManagerThreadedApi;
}

// One period of interleaved stereo float at 48000 Hz at a time.
class AudioPeriodSource {
public:
    virtual ~AudioPeriodSource() = default;
    // 0: a period in `out` (2 x period samples); 2: over; other: nothing yet.
    virtual int32_t read(std::vector<float>& out) = 0;
    virtual uint64_t latencyNs() const = 0;
    // Any thread: ends a waiting read at once.
    virtual void stop() = 0;
};

// Decoded interleaved stereo float at 48000 Hz.
class AudioFrameSink {
public:
    virtual ~AudioFrameSink() = default;
    // 0: taken; 2: the sink must be made anew.
    virtual int32_t write(const float* samples, int32_t frames, int32_t bufferLimitMs) = 0;
    virtual void setVolume(float volume) = 0;
    virtual float volume() const = 0;
    // After a 2: whether the sink's device stood still (then the new one is made at once, not
    // after the wait that follows a failure).
    virtual bool stoodStill() const { return false; }
};

struct AudioDeviceFactories {
    // Empty results are logged by the threads as failures to open.
    std::function<std::unique_ptr<AudioPeriodSource>(AudioSystemThreadedApi*, const Config::RealtimeAudioDevice&,
                                                     bool followDefault, int32_t framesPerPeriod)>
        capture;
    std::function<std::unique_ptr<AudioFrameSink>(AudioSystemThreadedApi*)> output;
};
// The real capture and output streams on the audio system's back-end.
AudioDeviceFactories audio_device_factories();

struct AudioStatRings {
    PodRingbuf<float> timeUs{256, 0.0f};
    PodRingbuf<float> bitrateKbps{256, 0.0f};
    int32_t periodFrames = 0;  // receive side: frames of the last decoded period
    AudioStatRings() = default;
    AudioStatRings(const AudioStatRings&) = delete;
    AudioStatRings& operator=(const AudioStatRings&) = delete;
    ~AudioStatRings() {
        pod_ringbuf_free(&timeUs);
        pod_ringbuf_free(&bitrateKbps);
    }
};

struct SendThreadShared {
    std::atomic<bool> keepRunning{false};
    std::atomic<bool> active{false};
    std::atomic<bool> running{false};
    // Publishing, withdrawing and waking the capture go under this lock.
    std::mutex captureMutex;
    AudioPeriodSource* capture = nullptr;
    std::atomic<bool> showStats{false};
    Mutex<AudioStatRings> stats{"SendThreadShared::stats"};
    std::atomic<uint64_t> latencyNs{0};
    std::atomic<int32_t> bitrate{64000};
    std::atomic<uint32_t> sentDatagrams{0};  // audio datagrams sent by every thread of the link
};

struct ReceiveThreadShared {
    std::atomic<bool> keepRunning{false};
    std::atomic<bool> active{false};
    std::atomic<bool> running{false};
    std::atomic<bool> showStats{false};
    Mutex<AudioStatRings> stats{"ReceiveThreadShared::stats"};
    std::atomic<float> volume{1.0f};
    std::atomic<int32_t> bufferLimitMs{50};
    std::atomic<int32_t> reorderBufferPackets{5};
    std::atomic<bool> enableReorderBuffer{false};
    std::atomic<int32_t> maxInvalidPacketsInARow{1000};
    std::atomic<uint32_t> playedDatagrams{0};  // audio datagrams decoded and written, by every thread of the link
    // The thread ended because its output's server stood still: the link starts the next one at
    // once (set by the thread, taken by the link's update).
    std::atomic<bool> restartAtOnce{false};
    // The period the link's stream was last announced with (0: none yet): a new receiver decodes
    // with it at once instead of waiting for the next announcement.
    std::atomic<int32_t> announcedPeriod{0};
};

// The levels both threads give the one processor of the link.
struct AudioProcessingShare {
    AudioProcessor processor;
    Mutex<Config::AudioProcessorSettings> config{"RealtimeAudioLink::audioProcessorConfig"};
    std::atomic<bool> configChanged{false};
    std::atomic<bool> processingEnabled{true};
    // Applies changed levels (once, by whichever thread comes first) and processes one frame.
    void processFrame(float* samples, int32_t count, bool capture);
};

struct RawRecordingShared {
    std::mutex mutex;  // "RawRecordingShared::queue"
    std::condition_variable pushed;
    std::deque<RealtimeAudioPacket> queue;
    bool rewound = false;  // the first datagram taken after this starts the order anew
};

// The link's numeric settings as the panel offers them; a settings file may hold anything.
struct AudioSettingRange {
    const char* setting;
    int32_t min, max;
};
inline constexpr AudioSettingRange kReorderPacketsRange{"reorder_buffer_packets", 0, 4096};
inline constexpr AudioSettingRange kBufferLimitMsRange{"buffer_limit_ms", 5, 2000};
inline constexpr AudioSettingRange kMaxInvalidRange{"max_invalid_packets_in_a_row", 1, 1073741823};
// bit/s. Below 6 kbit/s libopus's custom-mode encoder fails on sound (an internal error that
// would end the send thread at every restart).
inline constexpr AudioSettingRange kBitrateRange{"bitrate", 6000, 510000};
// `value` taken into `range`; one outside is logged as a warning with the value used instead.
int32_t audio_setting_within(const AudioSettingRange& range, int32_t value);
struct ReceiverParameters {
    int32_t bufferLimitMs = 50;
    int32_t reorderBufferPackets = 5;
    int32_t maxInvalidPacketsInARow = 1000;
};
// The three values of the settings, each taken into its range; one outside is logged as a
// warning with the value used instead.
ReceiverParameters receiver_parameters(const Config::RealtimeAudioSettings& settings);

// What a thread takes with it. The thread opens its device with the audio system and the device
// factories only: the link's shares, its network manager and the raw recorder only once the ticket
// says it is still the link's thread (audio_link_thread.h). So these are the link's, not owned
// here: a thread given up while the sound server keeps it in the library must hold nothing that a
// new link needs (the network manager holds the streamer's port).
struct SendThreadArgs {
    SendThreadShared* shared = nullptr;
    std::shared_ptr<AudioSystemThreadedApi> audioSystem;
    Config::RealtimeAudioDevice device;
    bool useDefaultDevice = false;
    int32_t periodFrames = 480;
    int32_t mode = 1;  // 0 CBR, 1 VBR
    Transport::NetworkManagerThreadedApi* network = nullptr;
    AudioProcessingShare* processing = nullptr;
    AudioDeviceFactories devices;
};
void send_thread_function(SendThreadArgs args, AudioLinkTicket& ticket);

enum class AudioLinkMode : int32_t { live = 0, playback = 1 };

struct ReceiveThreadArgs {
    ReceiveThreadShared* shared = nullptr;
    std::shared_ptr<AudioSystemThreadedApi> audioSystem;
    Transport::NetworkManagerThreadedApi* network = nullptr;
    AudioProcessingShare* processing = nullptr;
    RawRecorderThreadedApi* recorder = nullptr;
    RawRecordingShared* playbackQueue = nullptr;
    AudioLinkMode mode = AudioLinkMode::live;
    AudioDeviceFactories devices;
};
void receive_thread_function(ReceiveThreadArgs args, AudioLinkTicket& ticket);

}  // namespace Mirn
