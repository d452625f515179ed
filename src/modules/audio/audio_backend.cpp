#include "modules/audio/audio_backend.h"

#include <fcntl.h>
#include <soundio/soundio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

std::atomic<bool> g_dummyChosen{false};

bool dummy_from_environment() {
    const char* value = std::getenv("MIRN_AUDIO_BACKEND");
    return value != nullptr && std::strcmp(value, "dummy") == 0;
}

// The kernel's list of ALSA cards: "--- no soundcards ---", or missing where there is no sound
// driver at all.
bool alsa_lists_a_card() {
    std::ifstream in("/proc/asound/cards");  // a /proc file: its size reads as 0, so no whole-file read
    std::string first;
    return std::getline(in, first) && !first.empty() && first.find("no soundcards") == std::string::npos;
}

// Descriptor 0 held by /dev/null again when something closed it; when another thread took the
// number meanwhile, it stays theirs.
void hold_descriptor_zero() {
    if (fcntl(0, F_GETFD) != -1 || errno != EBADF) return;
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd > 0) close(fd);
}

}  // namespace

void audio_use_dummy_backend(bool use) { g_dummyChosen.store(use); }

bool audio_dummy_backend_chosen() { return g_dummyChosen.load() || dummy_from_environment(); }

int audio_connect_backend(SoundIo* soundio) {
    if (audio_dummy_backend_chosen()) return soundio_connect_backend(soundio, SoundIoBackendDummy);
    int last = SoundIoErrorBackendUnavailable;
    for (int i = 0; i < soundio_backend_count(soundio); ++i) {
        const SoundIoBackend backend = soundio_get_backend(soundio, i);
        if (backend == SoundIoBackendDummy) continue;
        // The ALSA back-end of this libsoundio closes descriptor 0 when it fails to start (its
        // notification descriptors, never opened, are 0). Retried every 2 s on a machine without
        // a card, it would close whatever socket or file had taken that number since. It is
        // tried only where the kernel lists a card, and descriptor 0 is held again after it.
        const bool alsa = backend == SoundIoBackendAlsa;
        if (alsa && !alsa_lists_a_card()) continue;
        last = soundio_connect_backend(soundio, backend);
        if (alsa) hold_descriptor_zero();
        if (last == SoundIoErrorNone) return last;
    }
    return last;
}

Config::RealtimeAudioDevice to_realtime_audio_device(const SoundIoDevice* device) {
    Config::RealtimeAudioDevice record;
    record.description = device->name != nullptr ? device->name : "";
    record.short_desc = record.description.substr(0, 30);  // bytes, even inside a character
    record.id = device->id != nullptr ? device->id : "";
    return record;
}

Config::RealtimeAudioDevice no_audio_device() {
    Config::RealtimeAudioDevice record;
    record.description = "None";
    record.short_desc = "None";
    record.id.clear();
    return record;
}

int sound_format_to_av_sample_format(int soundIoFormat) {
    if (soundIoFormat == SoundIoFormatS16LE) return AV_SAMPLE_FMT_S16;
    if (soundIoFormat == SoundIoFormatFloat32LE) return AV_SAMPLE_FMT_FLT;
    dump_core_and_abort("Invalid sound format");
}

namespace {

void stream_backend_disconnected(SoundIo* soundio, int error) {
    static_cast<AudioStreamFlags*>(soundio->userdata)->running.store(false);
    MIRN_LOG_ERROR("Audio system backend disconnected: %s", soundio_strerror(error));
}

}  // namespace

SoundIo* create_stream_context(AudioStreamFlags* flags) {
    SoundIo* soundio = soundio_create();
    MIRN_ASSERT(soundio != nullptr);
    soundio->app_name = "Mirn";
    soundio->on_backend_disconnect = stream_backend_disconnected;
    soundio->userdata = flags;
    return soundio;
}

void stop_stream_callbacks(AudioStreamFlags& flags) {
    flags.running.store(false);
    while (flags.inCallback.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void init_resampler(SwrContext* resampler, int inChannels, int inRate, int inFormat, int outChannels, int outRate,
                    int outFormat) {
    AVChannelLayout in;
    AVChannelLayout out;
    av_channel_layout_default(&in, inChannels);
    av_channel_layout_default(&out, outChannels);
    av_opt_set_chlayout(resampler, "in_chlayout", &in, 0);
    av_opt_set_int(resampler, "in_sample_rate", inRate, 0);
    av_opt_set_sample_fmt(resampler, "in_sample_fmt", static_cast<AVSampleFormat>(inFormat), 0);
    av_opt_set_chlayout(resampler, "out_chlayout", &out, 0);
    av_opt_set_int(resampler, "out_sample_rate", outRate, 0);
    av_opt_set_sample_fmt(resampler, "out_sample_fmt", static_cast<AVSampleFormat>(outFormat), 0);
    av_opt_set_int(resampler, "resampler", 0, 0);
    av_opt_set_int(resampler, "dither_method", 0, 0);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (int err = swr_init(resampler); err < 0) {
        char text[256] = {};
        av_strerror(err, text, sizeof text);
        MIRN_LOG_ERROR("Failed to initialize swrconvert: %s (%d)", text, err);
        MIRN_ASSERT(false);
    }
}

void log_stream_open_failure(const char* direction, int error, const SoundIoDevice* device, const char* layoutName) {
    MIRN_LOG_ERROR("Unable to open audio %s stream: %s\nDevice: %s\nFormat: %s\nSample rate: %d\nLayout: %s", direction,
                   soundio_strerror(error), device->name, soundio_format_string(SoundIoFormatFloat32LE),
                   soundio_device_nearest_sample_rate(const_cast<SoundIoDevice*>(device), 48000),
                   layoutName != nullptr ? layoutName : "");
}

}  // namespace Mirn
