#pragma once
// The video encoder's shared rules and panels for a streamer: the operator station's default
// encoder settings, the target-bitrate rule (a fixed bitrate, or one per megapixel of output
// normalised to 30 fps), the bitrate and forward-error-correction editors of the streamer's
// encoder panel, and the encoder's extra-data trailer. (The encoder's rate graphs and their
// sample store belong to the streamer program, which runs elsewhere.)
//
// The panels run on the render thread; the rules and the trailer on any thread.

#include <cstdint>
#include <vector>

#include "generated_settings/stream_settings.h"

namespace Mirn {

namespace Config {
struct StreamerBandwidthControlSettings;
}

// The operator station's encoder: 1920 x 1088 at the 30 fps preset (no custom rate), 4 Mbit/s.
Config::VideoEncoderSettings default_video_encoder_settings();

struct VideoEncoderSettings {
    // The bitrate to code an output of width x height pixels at, in bit/s: `bitrate`, or with a
    // per-megapixel value that value x megapixels x fps / 30, raised for low frame rates, at
    // least 100 kbit/s and at most the cap.
    static int64_t targetBitrate(const Config::VideoEncoderSettings& settings, int32_t width, int32_t height);
    static double targetBitrateMbps(const Config::VideoEncoderSettings& settings, int32_t width, int32_t height);
};

// "Per Megapixel Bitrate" / "Target Bitrate" (or "Per MP Bitrate Cap") for an output of
// width x height pixels. True when a value changed.
bool draw_encoder_bitrate_gui(Config::VideoEncoderSettings* settings, int32_t width, int32_t height);
// "Use FEC" with its amount, minimum extra packets and bad-link fade. True when changed.
bool draw_fec_gui(Config::StreamerBandwidthControlSettings* settings);

// One 18-byte entry of the encoder's extra data.
struct EncoderExtraDataEntry {
    uint8_t bytes[18] = {};
};
// Appends the entries and a 7-byte trailer (u16 length, 00 00 00 56 4A) to the packet unless
// disabled or empty; returns the bytes appended. Entries that do not fit the u16 length field
// are a programming error.
int32_t append_encoder_extra_data(std::vector<uint8_t>& packet, const std::vector<EncoderExtraDataEntry>& entries,
                                  bool disabled);
// Macroblock columns of 32 pixels; a negative size ends the program with the cast message.
int32_t macroblock_columns(int32_t size);

}  // namespace Mirn
