#pragma once
// The messages between a configurator player (the operator station showing a streamer's
// interface) and the streamer, with their byte encoding. Both ends share these definitions.
//
// The encoding is fixed: little-endian fixed-width numbers, enumerations as a u32 variant index
// followed by the variant's fields, bools as one byte 00/01, texts and byte lists as a u64 count
// then the bytes, lists of records as a u64 count then the elements. No padding, no names.
// Plain functions without shared state: any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/window_event.h"

namespace Mirn::configurator {

// ---- Input events inside GuiEvents (the values GLFW passes to its callbacks)

namespace gui {
struct Key {
    int32_t key = 0;
    int32_t scancode = 0;
    int32_t actions = 0;  // 0 release, 1 press, 2 repeat
    int32_t mods = 0;
    bool operator==(const Key&) const = default;
};
struct MouseButton {
    int32_t button = 0;  // 0 left, 1 right, 2 middle
    int32_t action = 0;
    int32_t mods = 0;
    bool operator==(const MouseButton&) const = default;
};
struct Scroll {
    double x_offset = 0.0;
    double y_offset = 0.0;
    bool operator==(const Scroll&) const = default;
};
struct Char {
    uint32_t codepoint = 0;
    bool operator==(const Char&) const = default;
};
}  // namespace gui

using GuiEvent = std::variant<gui::Key, gui::MouseButton, gui::Scroll, gui::Char>;

// The window record of an event (kinds 0..3 of WindowEvent) and back; false for other kinds.
WindowEvent to_window_event(const GuiEvent& event);
bool from_window_event(const WindowEvent& window_event, GuiEvent* out);

// ---- Player to streamer

namespace player {
struct ViewConfig {
    int32_t width = 0;  // pixels at which the player wants the interface rendered
    int32_t height = 0;
    float bitrate_mbps = 0.0f;  // 0: the streamer chooses
    bool operator==(const ViewConfig&) const = default;
};
struct ViewClosed {
    bool operator==(const ViewClosed&) const = default;
};
struct Mouse {
    int32_t x = 0;  // pixels from the top-left corner of the shown interface video
    int32_t y = 0;
    bool left_mouse_pressed = false;
    bool right_mouse_pressed = false;
    bool center_mouse_pressed = false;
    bool operator==(const Mouse&) const = default;
};
struct GuiEvents {
    std::vector<GuiEvent> events;  // in the order they occurred
    bool operator==(const GuiEvents&) const = default;
};
struct Clipboard {
    std::string text;  // UTF-8
    bool operator==(const Clipboard&) const = default;
};
}  // namespace player

using PlayerToStreamerMessage =
    std::variant<player::ViewConfig, player::ViewClosed, player::Mouse, player::GuiEvents, player::Clipboard>;

// ---- Streamer to player

enum class FrameCodec : uint32_t { H264 = 0, H265 = 1 };

namespace streamer {
struct VideoFrame {
    FrameCodec codec = FrameCodec::H264;
    std::vector<uint8_t> frame;  // one coded frame as the encoder produced it
    bool operator==(const VideoFrame&) const = default;
};
struct Clipboard {
    std::string text;
    bool operator==(const Clipboard&) const = default;
};
}  // namespace streamer

using StreamerToPlayerMessage = std::variant<streamer::VideoFrame, streamer::Clipboard>;

// The streamer's clipboard on the link's com channel: an enumeration of the one variant
// Clipboard, so its index 0 is written.
struct StreamerToPlayerUdpMessage {
    std::string text;
    bool operator==(const StreamerToPlayerUdpMessage&) const = default;
};

// One player datagram on a peer link.
struct PlayerToStreamerUdpMessage {
    uint16_t sequence_no = 0;
    PlayerToStreamerMessage message;
    bool operator==(const PlayerToStreamerUdpMessage&) const = default;
};

// A clipboard text as either end hands it to its host: its first min(capacity - 1, size) bytes
// (cut by bytes, also inside a character) and a zero. A capacity below 1 is a programming error.
void copy_clipboard_text(const std::string& text, char* buffer, int32_t capacity);

// The com-channel id of the streamer's clipboard messages.
inline constexpr const char* kClipboardMessageId = "CLIPBOARD_MESSAGE_ID";

// ---- Encoding: the exact size first, then one allocation of that size.

size_t encoded_size(const PlayerToStreamerMessage& message);
size_t encoded_size(const StreamerToPlayerMessage& message);
size_t encoded_size(const StreamerToPlayerUdpMessage& message);
size_t encoded_size(const PlayerToStreamerUdpMessage& message);

// Replaces *out's contents with the encoding. The buffer keeps its capacity and no byte is
// written twice (no zero fill), so a sender that keeps one buffer for a stream of frames
// allocates only when a message is larger than every one before.
void encode_message(const PlayerToStreamerMessage& message, std::vector<uint8_t>* out);
void encode_message(const StreamerToPlayerMessage& message, std::vector<uint8_t>* out);
void encode_message(const StreamerToPlayerUdpMessage& message, std::vector<uint8_t>* out);
void encode_message(const PlayerToStreamerUdpMessage& message, std::vector<uint8_t>* out);
// The same into a new vector.
std::vector<uint8_t> encode_message(const PlayerToStreamerMessage& message);
std::vector<uint8_t> encode_message(const StreamerToPlayerMessage& message);
std::vector<uint8_t> encode_message(const StreamerToPlayerUdpMessage& message);
std::vector<uint8_t> encode_message(const PlayerToStreamerUdpMessage& message);
// The encoding of StreamerToPlayerMessage VideoFrame {codec, frame} straight from the caller's
// bytes, without a message in between (the streamer's frames are copied once, here).
void encode_video_frame(FrameCodec codec, std::span<const uint8_t> frame, std::vector<uint8_t>* out);
// Appends exactly encoded_size(message) bytes (reserve them first to allocate once).
void append_encoding(const PlayerToStreamerMessage& message, std::vector<uint8_t>* out);
void append_encoding(const StreamerToPlayerMessage& message, std::vector<uint8_t>* out);

// ---- Decoding: one message from the start of the bytes; bytes after it are ignored.
//
// *out may be a message kept from the frame before: when it already holds the decoded
// alternative, that one is filled in place and its byte vector or text keeps its capacity, so
// a receiver decoding a stream of VideoFrames into one kept message allocates only when a frame
// is larger than every one before. The result equals a decode into a fresh message. A failed
// decode of a PlayerToStreamerMessage or StreamerToPlayerMessage leaves *out as it was.

enum class DecodeErrorKind : uint32_t {
    EndOfInput = 0,    // a field needs more bytes than remain (also an announced count too large)
    VariantIndex = 1,  // an enumeration index out of range
    BoolByte = 2,      // a bool byte other than 0 or 1
    InvalidUtf8 = 3,   // a text that is not UTF-8
};

struct DecodeError {
    DecodeErrorKind kind = DecodeErrorKind::EndOfInput;
    std::string text;  // for the log: "variant index 5: 0 <= i < 5", "bool byte 2", ...
};

bool decode_message(std::span<const uint8_t> bytes, PlayerToStreamerMessage* out, DecodeError* error);
bool decode_message(std::span<const uint8_t> bytes, StreamerToPlayerMessage* out, DecodeError* error);
bool decode_message(std::span<const uint8_t> bytes, StreamerToPlayerUdpMessage* out, DecodeError* error);
bool decode_message(std::span<const uint8_t> bytes, PlayerToStreamerUdpMessage* out, DecodeError* error);

}  // namespace Mirn::configurator
