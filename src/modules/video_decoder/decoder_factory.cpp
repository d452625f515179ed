/*
 * Picks a decoder in two steps: the vendor's own where the GPU has one and the settings allow it,
 * then libavcodec. A vendor branch that yields nothing leaves the switch by break instead of
 * returning, so the shared last line serves as the fallback for all of them.
 */
#include "modules/video_decoder/decoder_factory.h"

#include "graphics/gl/global.h"
#include "modules/video_decoder/avcodec/avcodec_decoder.h"
#include "modules/video_decoder/msdk/msdk_decoder.h"
#include "modules/video_decoder/nvdec/nvdec.h"
#include "sync/transfer_services.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

std::unique_ptr<Decoder> instance_decoder(const TransferServices& services, int32_t maxDecodeSurfaces,
                                          Config::NvdecCodec codec, TextureFilter filter, DecodedFrameCallback callback,
                                          void* user) {
    // The service is an optional function; when it is unset, the vendor decoder is preferred.
    const bool portable = services.portableDecoderPreferred && services.portableDecoderPreferred();
    switch (gpu_vendor) {
        case kGpuNvidia:
            if (!portable) {
                auto nvdec = Nvdec::create(services, maxDecodeSurfaces, codec, filter, callback, user);
                // A null result is not an error here: control goes on to the libavcodec line.
                if (nvdec) return nvdec;
                MIRN_LOG_INFO("NVDEC is not available on this machine: decoding with libavcodec");
            }
            break;
        case kGpuIntel:
            if (!portable) {
                if (auto intel = MsdkDecoder::create(services, codec, filter, callback, user)) return intel;
                MIRN_LOG_INFO("The Intel decoder is not available on this machine: decoding with libavcodec");
            }
            break;
        case kGpuAmd:
        case kGpuOther: break;
        default: dump_core_and_abort("Invalid enum value");
    }
    return AvcodecDecoder::create(services, codec, filter, callback, user);
}

}  // namespace Mirn
