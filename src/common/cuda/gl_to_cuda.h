#pragma once
// Mirn::GlToCuda: an OpenGL texture registered for CUDA reading, and the two conversions that
// read it on the GPU: rgb_to_gray (a half-size grey image for feature detection, rows turned
// top-down) and rgb_to_nchw_float (a network input tensor, resampled bilinearly). Between
// conversions the texture belongs to OpenGL, which may render into it. Run on a thread whose
// current CUDA context owns the stream and memory, with the GL context current (registration
// touches GL objects). Move-only.

#include <cstdint>
#include <memory>

#include "common/cuda/cuda_api.h"
#include "common/cuda/cuda_common.h"
#include "graphics/texture/texture.h"

namespace Mirn {

// A grey image in device memory: rows `pitch` floats apart.
struct CudaGrayImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;  // in floats
    cuda::CUdeviceptr data = 0;
};

class GlToCuda {
public:
    // Registers the texture (read-only); empty, with the error logged, when that fails or CUDA
    // is not loaded.
    static GlToCuda create(Texture texture);
    static CudaKernel loadRgbToGrayKernel();
    static CudaKernel loadRgbToNchwFloatKernel();

    GlToCuda();
    ~GlToCuda();
    GlToCuda(GlToCuda&&) noexcept;
    GlToCuda& operator=(GlToCuda&&) noexcept;
    explicit operator bool() const { return registration_ != nullptr; }

    void transitionTextureToCuda(cuda::CUstream stream);
    void transitionTextureToGl(cuda::CUstream stream);
    // Mapped for CUDA only (fatal otherwise).
    cuda::CUgraphicsResource resource() const;
    // Owned by GL only (fatal otherwise).
    Texture texture() const;

    // Queued on the stream; nothing waits. Failures are logged and leave the destination as it was.
    static void rgb_to_gray(const CudaKernel& kernel, GlToCuda& source, const CudaGrayImage& destination,
                            cuda::CUstream stream);
    // Channels 1 (grey) or 3 (R, G, B planes); another count writes nothing.
    static void rgb_to_nchw_float(const CudaKernel& kernel, GlToCuda& source, cuda::CUdeviceptr destination,
                                  int32_t width, int32_t height, int32_t channels, cuda::CUstream stream);

private:
    struct Registration;
    std::unique_ptr<Registration> registration_;
};

}  // namespace Mirn
