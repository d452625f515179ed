// libFuzzer target of webview_child's command readers, one binary for both (the environment
// variable MIRN_WEBVIEW_FUZZ_READER names the reader, read once at start):
//   command: the bytes as one command's JSON text;
//   frames: the bytes as the link's byte stream (its first byte sets the size of the pieces the
//           rest arrives in), every whole frame read as a command, as the link reads them.
// Any bytes must read or be refused without a crash, a sanitizer report, deep recursion or an
// allocation beyond the 16 MiB frame bound; a command that reads must write text that reads
// back to the same command (a 32-bit float beyond its range reads as infinite and writes as
// null, which then is refused). Built with clang (fuzz/README.md).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "plugins/webview/ipc_message/framing.h"
#include "plugins/webview/ipc_message/messages.h"

namespace {

using namespace Mirn::Webview;

bool has_non_finite(const WebviewCommand& command) {
    const auto* events = std::get_if<Events>(&command);
    if (events == nullptr) return false;
    for (const WebviewEvent& e : events->events) {
        if (const auto* touch = std::get_if<TouchInputEvent>(&e)) {
            if (!std::isfinite(touch->pos[0]) || !std::isfinite(touch->pos[1])) return true;
        }
        if (const auto* scroll = std::get_if<ScrollEvent>(&e)) {
            if (!std::isfinite(scroll->x) || !std::isfinite(scroll->y)) return true;
        }
    }
    return false;
}

// Reads one command; what reads writes again and reads back equal.
bool exercise_text(std::string_view text) {
    std::string error;
    const auto command = read_command(text, &error);
    if (!command) return !error.empty();
    const std::string written = write_command(*command);
    const auto again = read_command(written, &error);
    if (!again) return has_non_finite(*command);
    return *again == *command;
}

bool exercise_command(const uint8_t* data, size_t size) {
    return exercise_text(std::string_view(reinterpret_cast<const char*>(data), size));
}

bool exercise_frames(const uint8_t* data, size_t size) {
    if (size == 0) return true;
    const size_t piece = 1 + data[0] % 64;
    CommandFrameReader reader;
    for (size_t at = 1; at < size; at += piece) {
        std::string_view input(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
        while (!input.empty()) {
            const CommandFrameReader::Result r = reader.take(input);
            if (r == CommandFrameReader::Result::TooLarge) return reader.declaredLength() > kMaxCommandBytes;
            if (r == CommandFrameReader::Result::NeedMore) break;
            if (reader.payload().size() != reader.declaredLength()) return false;
            if (!exercise_text(reader.payload())) return false;
        }
    }
    return true;
}

using Reader = bool (*)(const uint8_t*, size_t);
Reader g_reader = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* chosen = std::getenv("MIRN_WEBVIEW_FUZZ_READER");
    const std::string_view name = chosen != nullptr ? chosen : "";
    if (name == "command") g_reader = exercise_command;
    if (name == "frames") g_reader = exercise_frames;
    if (g_reader == nullptr) {
        std::fprintf(stderr, "MIRN_WEBVIEW_FUZZ_READER must name a reader: command or frames\n");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_reader(data, size)) __builtin_trap();
    return 0;
}
