#pragma once
// What every libsoundio context of the audio subsystem shares: which back-end it connects to,
// the device record it lists a device as, and the FFmpeg sample format of a device format.
//
// Back-ends: the real ones of this platform (JACK, PulseAudio, ALSA, in libsoundio's order);
// never the dummy back-end, which would "connect" on a machine without sound and hide that audio
// is unavailable. The dummy back-end (a simulated input and output device with real-time
// callbacks) is used instead when the environment variable MIRN_AUDIO_BACKEND is "dummy" or a
// test chose it with audio_use_dummy_backend. Any thread.

#include <string>

#include "generated_settings/realtime_audio_settings.h"

struct SoundIo;
struct SoundIoDevice;

namespace Mirn {

// From now on every new connection uses the dummy back-end (tests; a process-wide choice).
void audio_use_dummy_backend(bool use);
bool audio_dummy_backend_chosen();
// Connects `soundio` to the chosen back-end(s); the libsoundio error code (0 on success).
int audio_connect_backend(SoundIo* soundio);

// {name, first 30 bytes of the name, id}.
Config::RealtimeAudioDevice to_realtime_audio_device(const SoundIoDevice* device);
// {"None", "None", ""}.
Config::RealtimeAudioDevice no_audio_device();

// libsoundio S16LE / Float32LE to FFmpeg's interleaved s16 / flt; any other format is fatal
// ("Invalid sound format").
int sound_format_to_av_sample_format(int soundIoFormat);

}  // namespace Mirn
