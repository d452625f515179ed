// libFuzzer target of the Shadertoy reply reader (mirn_rs::shadertoy::parse_response). The first
// byte of the input chooses how the rest, the reply, is cut into the pieces a body stream hands
// over; the reply is read once whole and once in those pieces. Any bytes must read or be refused
// without a crash, a sanitizer report or deep recursion, both ways must give the same answer to
// the byte, and a reply that reads must be JSON that nlohmann's reader accepts too.
// Built with clang (fuzz/README.md).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mirn_rs/shadertoy/shadertoy_records.h"
#include "tests/support/text_pieces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Pieces of 1 to n bytes, n from 1 to 17.
    std::vector<size_t> sizes(1 + data[0] % 17);
    for (size_t i = 0; i < sizes.size(); ++i) sizes[i] = i + 1;
    Mirn::TestUtil::TextPieces whole(std::string(reply), {reply.size() + 1});
    Mirn::TestUtil::TextPieces cut(std::string(reply), sizes);
    std::string wholeError, cutError;
    const auto a = mirn_rs::shadertoy::parse_response(whole, wholeError);
    const auto b = mirn_rs::shadertoy::parse_response(cut, cutError);
    if (a.has_value() != b.has_value() || wholeError != cutError) std::abort();
    if (a && (a->shader.renderpass.size() != b->shader.renderpass.size() || !nlohmann::json::accept(reply))) std::abort();
    return 0;
}
