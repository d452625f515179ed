// libFuzzer target of the capture-file frame record parser: any text, read as one frame record,
// must give a checked RGB frame (its pixels from the image or black) or a refusal, without a
// crash or a read outside the input; no name may lead out of the image folder.

#include <string_view>

#include "fuzz/capture_fuzz_folder.h"
#include "processing/calibration/capture_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<Mirn::DownloadedVideoFrame> frame =
        Mirn::parse_bgr_frame(text, Mirn::FuzzInput::capture_image_folder());
    if (!frame) return 0;
    if (frame->format != 3 || frame->width < 1 || frame->height < 1 || frame->width > 16384 ||
        frame->height > 16384 || frame->stride != 3 * frame->width) {
        __builtin_trap();
    }
    if (frame->data.size() != size_t(frame->stride) * size_t(frame->height)) __builtin_trap();
    // The image name (after the fourth field) is one plain name: no folder, no way up.
    std::string_view name = text;
    for (int i = 0; i < 4; ++i) name.remove_prefix(name.find("#bgrframedatasplit#") + 19);
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) __builtin_trap();
    return 0;
}
