#pragma once
// Mirn::TransferServices: what the frame-transfer layer (the image transfers, the decoders and
// their drop detectors) uses of the program around it, handed down by the engine that assembles
// it (Engine::transferServices) instead of the engine itself. The factories are the engine's
// service slots; the callables read what lives above this layer (the entity register, the
// default texture, the CUDA device, the application settings) at the moment they are called,
// so a record made before the engine's render thread came up still sees what it brings.
//
// Threads: copied freely; the callables run on the render thread. The pointed-to services and
// whatever the callables reach must outlive every transfer made with the record.

#include <functional>

#include "graphics/detector/gpu_drop_detector.h"
#include "graphics/texture/texture.h"
#include "utils/uuid.h"

namespace Mirn {

class ImageTransferApi;
class MeshFactory;
class ShaderFactory;

// Where the image transfers convert a picture into its output texture and make its mip levels:
// on the GPU (a conversion pass, glGenerateMipmap), or on the CPU from the mapped pixel buffer
// (libyuv's kernels, a box filter) with only the finished levels uploaded. The CPU is the faster
// place where the GL implementation rasterises in software: on llvmpipe the pass and the mipmaps
// of a 1080p picture cost several times the CPU work. Automatic asks the GL renderer.
enum class ConversionPlace : int32_t { automatic = 0, gpu = 1, cpu = 2 };

struct TransferServices {
    ShaderFactory* shaders = nullptr;
    MeshFactory* meshes = nullptr;
    // The drop detectors' program name and overlay draw context.
    GpuDropDetector::Services dropDetector;
    // The capture's transfer with that capture id (frame group coherence master); null when
    // there is none.
    std::function<ImageTransferApi*(const Uuid&)> findCapture;
    // The 1x1 black texture shown before the first picture.
    std::function<Texture()> defaultTexture;
    // Whether the render thread has a CUDA context.
    std::function<bool()> cudaReady;
    // Whether the application settings ask for the portable decoder over the vendors' ones.
    std::function<bool()> portableDecoderPreferred;
    ConversionPlace conversionPlace = ConversionPlace::automatic;
};

}  // namespace Mirn
