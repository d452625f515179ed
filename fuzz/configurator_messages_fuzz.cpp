// libFuzzer target of the configurator's four message decoders and of the station's frame
// taking: any bytes decode or are refused without a crash; a decoded message encodes back to
// exactly the bytes it was read from (the encoding is canonical); frames fed in pieces of every
// size come out in order and each re-encodes to the bytes it arrived as.

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "configurator/configurator_frames.h"
#include "configurator/configurator_messages.h"
#include "fuzz/configurator_fuzz_support.h"

using namespace Mirn::configurator;

namespace {

template <typename Message>
void round_trip(std::span<const uint8_t> bytes) {
    Message message;
    DecodeError error;
    if (!decode_message(bytes, &message, &error)) {
        if (error.text.empty()) __builtin_trap();
        return;
    }
    std::vector<uint8_t> encoded = encode_message(message);
    if (encoded.size() > bytes.size() || encoded.size() != encoded_size(message)) __builtin_trap();
    if (std::memcmp(encoded.data(), bytes.data(), encoded.size()) != 0) __builtin_trap();
}

void frames(std::span<const uint8_t> input) {
    if (input.empty()) return;
    // The first byte chooses the piece size in which the rest arrives.
    const size_t piece = 1 + input[0] % 64;
    std::span<const uint8_t> stream = input.subspan(1);
    ReceiveBuffer buffer;
    size_t consumed = 0;  // stream bytes taken as frames
    StreamerToPlayerMessage message;  // kept across frames, as the connection worker keeps it
    for (size_t at = 0; at < stream.size(); at += piece) {
        size_t n = std::min(piece, stream.size() - at);
        buffer.append(stream.data() + at, n);
        for (;;) {
            DecodeError error;
            const size_t before = buffer.size();
            FrameTake take = take_streamer_frame(buffer, &message, &error);
            if (take == FrameTake::NeedMore) {
                if (buffer.size() != before) __builtin_trap();
                break;
            }
            if (take == FrameTake::Failed) {
                if (buffer.size() != before) __builtin_trap();
                return;
            }
            std::vector<uint8_t> framed;
            if (!write_streamer_frame(&framed, message)) __builtin_trap();
            // A frame may carry bytes after its message; its header and message bytes match.
            const size_t frameSize = before - buffer.size();
            if (framed.size() > frameSize || consumed + frameSize > stream.size()) __builtin_trap();
            if (std::memcmp(framed.data() + kFrameHeaderSize, stream.data() + consumed + kFrameHeaderSize,
                            framed.size() - kFrameHeaderSize) != 0) {
                __builtin_trap();
            }
            consumed += frameSize;
        }
    }
    if (consumed + buffer.size() != stream.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    round_trip<PlayerToStreamerMessage>(bytes);
    round_trip<StreamerToPlayerMessage>(bytes);
    round_trip<StreamerToPlayerUdpMessage>(bytes);
    round_trip<PlayerToStreamerUdpMessage>(bytes);
    frames(bytes);
    return 0;
}
