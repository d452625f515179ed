// libFuzzer target of the capture-file record parser: any text, read as one capture-set record,
// must give a header and frames or a refusal, without a crash, a read outside the input or an
// allocation beyond the record limit; every frame it gives holds stride x height bytes.

#include <string_view>

#include "fuzz/capture_fuzz_folder.h"
#include "processing/calibration/capture_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Mirn::DownloadedVideoFrame> frames;
    Mirn::CaptureSetHeader header;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!Mirn::parse_capture(frames, text, Mirn::FuzzInput::capture_image_folder(), header)) {
        if (!frames.empty()) __builtin_trap();
        return 0;
    }
    if (!header.current && (header.preset < 0 || header.preset > 3)) __builtin_trap();
    for (const Mirn::DownloadedVideoFrame& f : frames) {
        if (f.width < 1 || f.height < 1 || f.stride != 3 * f.width) __builtin_trap();
        if (f.data.size() != size_t(f.stride) * size_t(f.height)) __builtin_trap();
    }
    return 0;
}
