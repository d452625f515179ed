// libFuzzer target of the Halvo service messages (the environment variable
// MIRN_HALVO_FUZZ_READER, read once at start, names the reader):
// - decode_server_message: any bytes as one frame body; what decodes is written again by the
//   test encoder (the same descriptions) and must decode to an equal message;
// - frames: the bytes as a stream of frames, read one by one (each body decoded) until the
//   stream ends or a frame is refused.
// No crash, no sanitizer report and no deep recursion on any input. Built with clang
// (fuzz/README.md).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "plugins/halvo/halvo_shared/debug_text.h"
#include "plugins/halvo/halvo_shared/message_codec.h"

namespace {

using namespace Mirn::halvo_shared;

bool decode_and_reencode(std::span<const uint8_t> bytes) {
    ServerMessage message;
    if (!decode_server_message(bytes, message)) return true;
    (void)to_text(message);
    (void)debug_text(message);
    std::vector<uint8_t> again;
    encode_value(message, again);
    ServerMessage back;
    return decode_server_message(again, back) && back == message;
}

// The input as a stream that hands out a few bytes per call, as a socket would.
class InputStream : public FrameStream {
public:
    explicit InputStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool read(std::span<uint8_t> into, size_t& got, IoError&) override {
        got = std::min({into.size(), bytes_.size() - pos_, size_t{4093}});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), got, into.begin());
        pos_ += got;
        return true;
    }
    bool write(std::span<const uint8_t>, size_t& put, IoError&) override {
        put = 0;
        return true;
    }
    bool flush(IoError&) override { return true; }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

bool read_frames(std::span<const uint8_t> bytes) {
    InputStream stream(bytes);
    std::vector<uint8_t> body;
    FrameReadError error;
    while (read_frame(stream, body, error)) {
        // A frame never claims more than the stream had.
        if (body.size() > bytes.size()) return false;
        ServerMessage message;
        (void)decode_server_message(body, message);
    }
    return error.kind != FrameReadError::Kind::Decode && !error.text().empty();
}

using Reader = bool (*)(std::span<const uint8_t>);
Reader g_reader = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* chosen = std::getenv("MIRN_HALVO_FUZZ_READER");
    const std::string_view name = chosen ? chosen : "";
    if (name == "decode_server_message") g_reader = decode_and_reencode;
    if (name == "frames") g_reader = read_frames;
    if (g_reader == nullptr) {
        std::fprintf(stderr, "MIRN_HALVO_FUZZ_READER must name a reader: decode_server_message or frames\n");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_reader(std::span<const uint8_t>(data, size))) __builtin_trap();
    return 0;
}
