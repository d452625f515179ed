#pragma once
// The GStreamer source's pieces of the property panel that stand on their own: a combo over an
// enumeration by its display names, the SRT settings widgets and the SRT statistics view.
// Render thread, inside a GUI frame.

#include <cstdint>
#include <string>

#include "modules/gstreamer/srt_options.h"

namespace Mirn {

namespace Config {
enum class NvdecCodec : int32_t;
}

// A combo listing name(0) .. name(count - 1); writes the chosen value. True when it changed.
template <typename Enum>
bool draw_enum_combo(const char* label, Enum& value, int32_t count, const char* (*name)(Enum));

// "Connection Mode", "Codec" (when `codec` is given), the address fields of the mode,
// "Stream ID", "Encryption" and, with encryption, the masked "Passphrase". True on any change.
bool draw_srt_settings(Config::SrtSettings& settings, Config::NvdecCodec* codec);

// "SRT Statistics:" with latency and round-trip time, then the "Tx:" and "Rx:" groups of the
// blocks that are present.
void draw_srt_statistics(const SrtStatistics& statistics);

// Packet counts with grouped digits ("1,234,567"; negative counts keep their sign).
std::string grouped_count(int64_t value);

namespace detail {
bool draw_index_combo(const char* label, int* index, int32_t count, const char* (*name)(void*, int), void* user);
}

template <typename Enum>
bool draw_enum_combo(const char* label, Enum& value, int32_t count, const char* (*name)(Enum)) {
    struct Names {
        const char* (*name)(Enum);
    } names{name};
    const auto getter = [](void* user, int i) { return static_cast<Names*>(user)->name(static_cast<Enum>(i)); };
    int index = static_cast<int>(value);
    if (!detail::draw_index_combo(label, &index, count, getter, &names)) return false;
    value = static_cast<Enum>(index);
    return true;
}

}  // namespace Mirn
