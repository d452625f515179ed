#pragma once
// Mirn::instance_decoder: the decoder that suits the machine. NVIDIA GPUs get NVDEC, Intel GPUs
// the oneVPL decoder, unless the application settings ask for the portable decoder
// (`preferred_hwdec_api` = d3d11, whose place the libavcodec decoder takes on this platform);
// every other GPU, and every machine where the vendor's decoder cannot be created (its runtime
// library or device is missing: the implementation logs why), gets the libavcodec decoder.
// Render thread.

#include <cstdint>
#include <memory>

#include "modules/video_decoder/decoder.h"

namespace Mirn {

struct TransferServices;

// Null only when not even the libavcodec decoder could be made (it always can).
// maxDecodeSurfaces: only NVDEC uses it. A gpu vendor outside 0-3 is fatal ("Invalid enum value").
std::unique_ptr<Decoder> instance_decoder(const TransferServices& services, int32_t maxDecodeSurfaces,
                                          Config::NvdecCodec codec, TextureFilter filter, DecodedFrameCallback callback,
                                          void* user);

}  // namespace Mirn
