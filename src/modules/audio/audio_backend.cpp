/*
 * Picks a libsoundio back-end, connects to it, and supplies the helpers that streams on that
 * connection share. The choice comes from an in-process dummy switch first, then from the
 * environment, and otherwise each compiled-in back-end is tried in turn. A stream makes its
 * context with create_stream_context, connects it with connect_stream_context, and later quiets it
 * with stop_stream_callbacks. An AudioStreamFlags object ties these together: its running flag is
 * cleared on a lost back-end or a stop, and error reporting reads it to tell a lost connection
 * from an ordinary failure.
 */
#include "modules/audio/audio_backend.h"

#include <fcntl.h>
#include <soundio/soundio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "modules/audio/pulse_answer_guard.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

// Overrides the environment while true. Atomic, so it can be switched on one thread while another
// is connecting.
std::atomic<bool> g_dummyChosen{false};

// Read again on every call, so the result follows the environment. An unset or empty variable
// gives automatic silently, since audio_backend_named handles null; only an unknown name reaches
// the warning.
AudioBackendChoice choice_from_environment() {
    const char* value = std::getenv("MIRN_AUDIO_BACKEND");
    if (const std::optional<AudioBackendChoice> named = audio_backend_named(value)) return *named;
    // Connecting may be retried every few seconds, so a bad value is logged once per process
    // rather than on each attempt.
    static std::once_flag warned;
    std::call_once(warned, [value] {
        MIRN_LOG_WARN("MIRN_AUDIO_BACKEND \"%s\" names no audio back-end (pulseaudio, alsa, jack or dummy); "
                      "choosing one as without it",
                      value);
    });
    return AudioBackendChoice::automatic;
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
    // Only EBADF means that descriptor 0 is closed; any other outcome leaves it alone.
    if (fcntl(0, F_GETFD) != -1 || errno != EBADF) return;
    // open returns the lowest free number, so it yields 0 if that is still free, and that
    // descriptor is deliberately left open. A result above 0 means another thread took 0 in
    // between, and the spare is closed.
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd > 0) close(fd);
}

// "<back-end>: <reason>" after what `why` holds, "; " between them.
void append_reason(std::string& why, SoundIoBackend backend, const char* reason) {
    if (!why.empty()) why += "; ";
    why += soundio_backend_name(backend);
    why += ": ";
    why += reason;
}

// The ALSA back-end of this libsoundio closes descriptor 0 when it fails to start (its
// notification descriptors, never opened, are 0). Retried every 2 s on a machine without a card,
// it would close whatever socket or file had taken that number since. It is tried only where the
// kernel lists a card, and descriptor 0 is held again after it.
int connect_one(SoundIo* soundio, SoundIoBackend backend, std::string* why) {
    const bool alsa = backend == SoundIoBackendAlsa;
    if (alsa && !alsa_lists_a_card()) {
        if (why != nullptr) append_reason(*why, backend, "no sound card");
        return SoundIoErrorBackendUnavailable;
    }
    const int error = soundio_connect_backend(soundio, backend);
    if (alsa) hold_descriptor_zero();
    if (error == SoundIoErrorNone || why == nullptr) return error;
    // The sound-server back-ends fail to initialise when no server answers on their socket.
    const bool server = backend == SoundIoBackendPulseAudio || backend == SoundIoBackendJack;
    // The same error from ALSA falls through to the libsoundio text below, so audio_only_absent
    // does not count it as mere absence. The literal reasons here must stay equal to the endings
    // listed there.
    if (error == SoundIoErrorInitAudioBackend && server) {
        append_reason(*why, backend, "no sound server reachable");
    } else if (error == SoundIoErrorBackendUnavailable) {
        append_reason(*why, backend, "not built into this libsoundio");
    } else {
        append_reason(*why, backend, soundio_strerror(error));
    }
    return error;
}

}  // namespace

// Three results: automatic for null or empty, the choice for an exact, case-sensitive match, and
// nullopt for anything else, so "ALSA" is not accepted for "alsa".
std::optional<AudioBackendChoice> audio_backend_named(const char* name) {
    struct Named {
        const char* name;
        AudioBackendChoice choice;
    };
    static constexpr Named kNames[] = {{"dummy", AudioBackendChoice::dummy},
                                       {"pulseaudio", AudioBackendChoice::pulseaudio},
                                       {"alsa", AudioBackendChoice::alsa},
                                       {"jack", AudioBackendChoice::jack}};
    if (name == nullptr || name[0] == '\0') return AudioBackendChoice::automatic;
    for (const Named& n : kNames) {
        if (std::strcmp(name, n.name) == 0) return n.choice;
    }
    return std::nullopt;
}

AudioBackendChoice audio_backend_choice() {
    return g_dummyChosen.load() ? AudioBackendChoice::dummy : choice_from_environment();
}

// Passing false only lifts the override; the environment may still name the dummy back-end.
void audio_use_dummy_backend(bool use) { g_dummyChosen.store(use); }

bool audio_dummy_backend_chosen() { return audio_backend_choice() == AudioBackendChoice::dummy; }

// A named back-end is the only one tried, with no fallback to others. Under automatic, the first
// that connects wins, and if none does, the error of the last one tried is returned while `why`
// holds the reasons of all.
int audio_connect_backend(SoundIo* soundio, std::string* why) {
    if (why != nullptr) why->clear();
    switch (audio_backend_choice()) {
        case AudioBackendChoice::dummy:
            return connect_one(soundio, SoundIoBackendDummy, why);
        case AudioBackendChoice::pulseaudio:
            return connect_one(soundio, SoundIoBackendPulseAudio, why);
        case AudioBackendChoice::alsa:
            return connect_one(soundio, SoundIoBackendAlsa, why);
        case AudioBackendChoice::jack:
            return connect_one(soundio, SoundIoBackendJack, why);
        case AudioBackendChoice::automatic:
            break;
    }
    int last = SoundIoErrorBackendUnavailable;
    for (int i = 0; i < soundio_backend_count(soundio); ++i) {
        const SoundIoBackend backend = soundio_get_backend(soundio, i);
        // The dummy would connect without any sound hardware and hide the real failures, so it is
        // used only when asked for by name.
        if (backend == SoundIoBackendDummy) continue;
        last = connect_one(soundio, backend, why);
        if (last == SoundIoErrorNone) {
            // Reasons from back-ends that failed before this one are dropped, so a filled `why`
            // always means failure.
            if (why != nullptr) why->clear();
            return last;
        }
    }
    if (why != nullptr && why->empty()) *why = "no audio back-end in this libsoundio";
    return last;
}

// True when every entry is one of the absence reasons and at least one is an unreachable sound
// server. "ALSA: no sound card" alone gives false, as does an empty string, whose single empty
// entry matches no ending.
bool audio_only_absent(const std::string& why) {
    static constexpr const char* kAbsent[] = {": no sound server reachable", ": no sound card",
                                              ": not built into this libsoundio"};
    bool server = false;
    size_t from = 0;
    while (from <= why.size()) {
        size_t end = why.find("; ", from);
        if (end == std::string::npos) end = why.size();
        const std::string_view reason(why.data() + from, end - from);
        bool absent = false;
        for (const char* ending : kAbsent) absent = absent || reason.ends_with(ending);
        if (!absent) return false;
        server = server || reason.ends_with(kAbsent[0]);
        // Skips the two-character separator. After the last entry this lands at size + 2, which
        // ends the loop.
        from = end + 2;
    }
    return server;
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

// Keeps the device's present rate when it is known and supported; a current rate of 0 falls back
// to the supported rate nearest 48000.
int audio_device_stream_rate(SoundIoDevice* device) {
    const int current = device->sample_rate_current;
    if (current > 0 && soundio_device_supports_sample_rate(device, current)) return current;
    return soundio_device_nearest_sample_rate(device, 48000);
}

SoundIoChannelLayout audio_device_stream_layout(const SoundIoDevice* device) {
    const SoundIoChannelLayout& current = device->current_layout;
    if (current.channel_count > 0 && soundio_device_supports_layout(const_cast<SoundIoDevice*>(device), &current)) {
        return current;
    }
    // A channel_count of 0 tells the caller that the device has no usable current layout.
    return SoundIoChannelLayout{};
}

// In seconds: 40 ms on PulseAudio, 5 ms elsewhere. Call it after connecting, because
// current_backend is set by the connection.
double audio_output_software_latency(const SoundIo* soundio) {
    return soundio->current_backend == SoundIoBackendPulseAudio ? 0.040 : 0.005;
}

// Reports these two codes as a disconnection and passes others through unchanged.
int audio_loss_reason(int error) {
    if (error == SoundIoErrorNoMem || error == SoundIoErrorInterrupted) return SoundIoErrorBackendDisconnected;
    return error;
}

int sound_format_to_av_sample_format(int soundIoFormat) {
    if (soundIoFormat == SoundIoFormatS16LE) return AV_SAMPLE_FMT_S16;
    if (soundIoFormat == SoundIoFormatFloat32LE) return AV_SAMPLE_FMT_FLT;
    // Must not return, as no value follows it in this int function.
    dump_core_and_abort("Invalid sound format");
}

namespace {

// Replaces libsoundio's default handler, which aborts the process. It casts userdata, so the
// context must carry an AudioStreamFlags.
void stream_backend_disconnected(SoundIo* soundio, int error) {
    static_cast<AudioStreamFlags*>(soundio->userdata)->running.store(false);
    MIRN_LOG_ERROR("Audio system backend disconnected: %s", soundio_strerror(audio_loss_reason(error)));
}

}  // namespace

// The caller owns the returned context. `flags` is stored as a raw pointer and must outlive it.
SoundIo* create_stream_context(AudioStreamFlags* flags) {
    SoundIo* soundio = soundio_create();
    MIRN_ASSERT(soundio != nullptr);
    soundio->app_name = "Mirn";
    soundio->on_backend_disconnect = stream_backend_disconnected;
    soundio->userdata = flags;
    return soundio;
}

// `flags.running` must already be true on entry, or even a good connection is reported as failed.
// On false the context remains the caller's to destroy.
bool connect_stream_context(SoundIo* soundio, const AudioStreamFlags& flags, const char* direction) {
    // Taken before connecting, so that only requests left unanswered during this connection and
    // its scan make the counts differ.
    const uint64_t unanswered = pulse_unanswered_requests();
    if (audio_connect_backend(soundio) != SoundIoErrorNone) return false;
    // Delivers the pending events, including a disconnection that clears running, which is why the
    // flag is checked only afterwards.
    soundio_flush_events(soundio);
    if (!flags.running.load()) return false;
    if (pulse_unanswered_requests() != unanswered) {
        MIRN_LOG_ERROR("Unable to open audio %s stream: the sound server did not answer its device scan", direction);
        return false;
    }
    return true;
}

int stream_failure_reason(int error, const AudioStreamFlags& flags) {
    return flags.running.load() ? error : audio_loss_reason(error);
}

// Clears running before waiting, so a callback that checks the flag cannot begin new work once the
// wait ends. The wait has no time limit: calling this from inside a callback that holds inCallback
// would never return.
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
    // Options take effect at swr_init, so all are set before it. The layouts are copied into the
    // context, which lets the locals be released early.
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

void log_stream_open_failure(const char* direction, int error, const SoundIoDevice* device, int sampleRate,
                             const char* layoutName) {
    MIRN_LOG_ERROR("Unable to open audio %s stream: %s (device %s, format %s, sample rate %d, layout %s)", direction,
                   soundio_strerror(error), device->name, soundio_format_string(SoundIoFormatFloat32LE), sampleRate,
                   layoutName != nullptr ? layoutName : "");
}

std::optional<double> plausible_latency_seconds(double seconds) {
    constexpr double kLongest = 3600.0;  // far beyond any buffer; keeps a nanosecond count in range
    // NaN needs the isfinite test, since both comparisons are false for it. Exactly 0 and exactly
    // 3600 are accepted.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > kLongest) return std::nullopt;
    return seconds;
}

}  // namespace Mirn
