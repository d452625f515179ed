#include "modules/audio/audio_backend.h"

#include <soundio/soundio.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

std::atomic<bool> g_dummyChosen{false};

bool dummy_from_environment() {
    const char* value = std::getenv("MIRN_AUDIO_BACKEND");
    return value != nullptr && std::strcmp(value, "dummy") == 0;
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
        last = soundio_connect_backend(soundio, backend);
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

}  // namespace Mirn
