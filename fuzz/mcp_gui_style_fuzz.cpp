// libFuzzer target of the GUI plug-in's stored frame style: the input is the "style" settings
// text (strict base64, then one CBOR item). Any text must read or give the default style without
// a crash, a sanitizer report or deep recursion; a style that reads must write a text that reads
// back to the same style. The raw bytes also go straight to the CBOR reader. Built with clang
// (fuzz/README.md).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "projs/mirn_mui/src/frame.h"
#include "utils/plain/base64.h"

namespace {

// A NaN component never compares equal to itself: compare the written forms instead.
void check_round_trip(const Mirn::Mui::Style& style) {
    const std::string text = Mirn::Mui::style_to_setting(style);
    const std::optional<std::vector<unsigned char>> bytes =
        Mirn::base64_decode_standard_strict(text.data(), text.size());
    if (!bytes) std::abort();
    const std::optional<Mirn::Mui::Style> again = Mirn::Mui::style_from_cbor(*bytes);
    if (!again || Mirn::Mui::style_to_setting(*again) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::vector<unsigned char>> bytes = Mirn::base64_decode_standard_strict(text.data(), size);
    if (bytes) {
        if (const std::optional<Mirn::Mui::Style> style = Mirn::Mui::style_from_cbor(*bytes)) check_round_trip(*style);
    }
    if (const std::optional<Mirn::Mui::Style> style = Mirn::Mui::style_from_cbor(std::span(data, size)))
        check_round_trip(*style);
    (void)Mirn::Mui::style_from_setting(text);
    return 0;
}
