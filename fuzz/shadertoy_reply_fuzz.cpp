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

#include <nlohmann/json.hpp>

#include "codec/json_reader.h"
#include "mirn_rs/shadertoy/shadertoy_records.h"

namespace {

// The reply in pieces of sizes 1 to `largest`, cycling.
class Pieces final : public Mirn::json::ByteSource {
public:
    Pieces(std::string_view text, size_t largest) : text_(text), largest_(largest) {}
    bool read(std::string& out, std::string&) override {
        if (at_ >= text_.size()) return false;
        const size_t n = std::min(1 + reads_++ % largest_, text_.size() - at_);
        out.append(text_.substr(at_, n));
        at_ += n;
        return true;
    }

private:
    std::string_view text_;
    size_t largest_;
    size_t at_ = 0;
    size_t reads_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    Pieces whole(reply, reply.size() + 1);
    Pieces cut(reply, 1 + data[0] % 17);
    std::string wholeError, cutError;
    const auto a = mirn_rs::shadertoy::parse_response(whole, wholeError);
    const auto b = mirn_rs::shadertoy::parse_response(cut, cutError);
    if (a.has_value() != b.has_value() || wholeError != cutError) std::abort();
    if (a && (a->shader.renderpass.size() != b->shader.renderpass.size() || !nlohmann::json::accept(reply))) std::abort();
    return 0;
}
