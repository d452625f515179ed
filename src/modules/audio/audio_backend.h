#pragma once
// What every libsoundio context of the audio subsystem shares: which back-end it connects to,
// the device record it lists a device as, and the FFmpeg sample format of a device format.
//
// Back-ends: by default the real ones of this platform (JACK, PulseAudio, ALSA, in libsoundio's
// order, the first that connects); never the dummy back-end, which would "connect" on a machine
// without sound and hide that audio is unavailable. The environment variable MIRN_AUDIO_BACKEND
// names one back-end instead: "pulseaudio", "alsa", "jack", or "dummy" (a simulated input and
// output device with real-time callbacks); a test may choose the dummy one with
// audio_use_dummy_backend. Any thread.

#include <atomic>
#include <optional>
#include <string>

#include "generated_settings/realtime_audio_settings.h"

struct SoundIo;
struct SoundIoDevice;
struct SoundIoChannelLayout;
struct SwrContext;

namespace Mirn {

enum class AudioBackendChoice { automatic, dummy, pulseaudio, alsa, jack };
// The back-end a value of MIRN_AUDIO_BACKEND names; automatic for none, nothing for an unknown name.
std::optional<AudioBackendChoice> audio_backend_named(const char* name);
// The back-end new connections use: the test's dummy choice, else the environment's (an unknown
// name is warned about once and means automatic).
AudioBackendChoice audio_backend_choice();

// From now on every new connection uses the dummy back-end (tests; a process-wide choice).
void audio_use_dummy_backend(bool use);
bool audio_dummy_backend_chosen();
// Connects `soundio` to the chosen back-end(s); the libsoundio error code (0 on success). On
// failure `why` (when given) says for each back-end tried why it could not be reached, e.g.
// "PulseAudio: no sound server reachable; ALSA: no sound card".
int audio_connect_backend(SoundIo* soundio, std::string* why = nullptr);
// Whether the reasons of a failed connection (as audio_connect_backend gives them) say only that
// nothing is there to play sound on: no sound server answers and no back-end has a device or a
// fault of its own. That is the ordinary case of a machine without sound (a server in a rack,
// Xvfb), told to the operator as one warning, not as an error.
bool audio_only_absent(const std::string& why);
// The operator's words for that case.
inline constexpr const char* kNoSoundServerText = "No sound: no sound server is running; sound starts when one does";

// {name, first 30 bytes of the name, id}.
Config::RealtimeAudioDevice to_realtime_audio_device(const SoundIoDevice* device);
// {"None", "None", ""}.
Config::RealtimeAudioDevice no_audio_device();

// The sample rate a stream of `device` opens at: the rate the device runs at where the back-end
// reports one that the device supports (WASAPI's shared-mode rate, the server's rate of
// PulseAudio and JACK), else the supported rate nearest to 48000. PulseAudio converts any rate,
// so its nearest rate is always 48000: the device's own is taken so that the station converts,
// as it does on WASAPI, and the rules on the device's rate apply.
int audio_device_stream_rate(SoundIoDevice* device);
// The channel layout a stream of `device` opens with: the one the device runs with where the
// back-end reports it (a mono microphone stays mono), else none (libsoundio's default).
SoundIoChannelLayout audio_device_stream_layout(const SoundIoDevice* device);

// The software latency an output stream asks for, in seconds: 5 ms; 40 ms on PulseAudio, whose
// timer-scheduled mixing leaves gaps in a client's sound at 5 ms as soon as the machine is busy
// (the server plays silence in their place). Capture streams ask for 5 ms everywhere: the server
// holds what a late client has not read yet.
double audio_output_software_latency(const SoundIo* soundio);
constexpr double kAudioCaptureSoftwareLatency = 0.005;

// The libsoundio error that says why a connection was lost, for its message. A device scan that
// meets a server gone away fails with "out of memory" (the library asks on a failed connection,
// which refuses) or "interrupted" (the server went during the scan): the connection ended.
int audio_loss_reason(int error);

// libsoundio S16LE / Float32LE to FFmpeg's interleaved s16 / flt; any other format is fatal
// ("Invalid sound format").
int sound_format_to_av_sample_format(int soundIoFormat);

// What a device stream shares with its callback thread: `running` (cleared by stop, stream
// errors and the loss of the back-end) and `inCallback` (set while a callback works).
struct AudioStreamFlags {
    std::atomic<bool> running{true};
    std::atomic<bool> inCallback{false};
};
// A context of the stream's own, named "Mirn", whose back-end loss clears flags->running and logs
// "Audio system backend disconnected: %s". A null context is fatal.
SoundIo* create_stream_context(AudioStreamFlags* flags);
// Connects a stream's own context and takes its first device lists: false when no back-end could
// be reached, when it was lost during that first scan (flags.running cleared: the context then
// has no lists, which libsoundio asserts on) or when the server did not answer the scan (libpulse
// gave up on it: the lists would be empty); the last is logged as "Unable to open audio
// <direction> stream: the sound server did not answer its device scan".
bool connect_stream_context(SoundIo* soundio, const AudioStreamFlags& flags, const char* direction);
// The error to report for a stream that failed to open or start: the loss of the back-end where
// that is what cleared flags.running (libsoundio then reports whatever its next request met).
int stream_failure_reason(int error, const AudioStreamFlags& flags);
// Clears running and waits (1 ms steps) until a callback in progress has left.
void stop_stream_callbacks(AudioStreamFlags& flags);
// Sets up and initialises a resampler between interleaved formats, FFmpeg's default layouts for
// the channel counts, its own resampler and no dithering; failure is fatal (logged first).
void init_resampler(SwrContext* resampler, int inChannels, int inRate, int inFormat, int outChannels, int outRate,
                    int outFormat);
// "Unable to open audio <direction> stream: ..." with the device, format, rate and layout.
void log_stream_open_failure(const char* direction, int error, const SoundIoDevice* device, int sampleRate,
                             const char* layoutName);

// A stream's latency as libsoundio answers it, or nothing: while a device goes away the sound
// server may report a negative, unbounded or undefined one.
std::optional<double> plausible_latency_seconds(double seconds);

}  // namespace Mirn
