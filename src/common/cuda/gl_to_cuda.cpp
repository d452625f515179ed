/*
 * Lends an OpenGL texture to CUDA for one kernel launch at a time and takes it back. create()
 * registers the texture; after that both conversions go through launch(), which maps it, reads its
 * array through a temporary texture object, queues the kernel and unmaps, on its error paths too.
 * The flag `ownedByGl` records which side holds the texture and turns a repeated transition into a
 * no-op, so resource() is for use between the two transitions and texture() outside them.
 */
#include "common/cuda/gl_to_cuda.h"

#include <algorithm>
#include <array>

#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

using namespace cuda;

struct GlToCuda::Registration {
    CUgraphicsResource resource = nullptr;
    Texture texture;
    bool ownedByGl = true;

    // A null resource means registration did not succeed, so there is nothing to release. A
    // texture still mapped is unmapped before it is unregistered.
    ~Registration() {
        if (resource == nullptr) return;
        if (!ownedByGl) cu().cuGraphicsUnmapResources(1, &resource, nullptr);
        cu().cuGraphicsUnregisterResource(resource);
    }
};

namespace {
// Maps the texture, makes a texture object over its array and launches the kernel over a
// width x height grid of 16 x 16 blocks; the texture goes back to GL afterwards.
template <typename Arguments>
void launch(const CudaKernel& kernel, GlToCuda& source, CUfilter_mode filter, int32_t width, int32_t height,
            CUstream stream, Arguments&& make_arguments) {
    if (!source || !kernel.valid()) return;
    source.transitionTextureToCuda(stream);
    CUarray array = nullptr;
    CUresult result = cu().cuGraphicsSubResourceGetMappedArray(&array, source.resource(), 0, 0);
    if (result != CUDA_SUCCESS) {
        MIRN_LOG_ERROR("Failed to get array for texture (%s)", cuda_result_name(result));
        source.transitionTextureToGl(stream);
        return;
    }
    CUDA_RESOURCE_DESC resource{};
    resource.resType = CU_RESOURCE_TYPE_ARRAY;
    resource.res.array.hArray = array;
    // The zeroed flags leave coordinates unnormalised and make 8-bit channels read as floats in
    // 0..1, which mirn_tex2d expects and linear filtering needs.
    CUDA_TEXTURE_DESC description{};
    description.addressMode[0] = description.addressMode[1] = CU_TR_ADDRESS_MODE_CLAMP;
    description.filterMode = filter;
    CUtexObject texture = 0;
    result = cu().cuTexObjectCreate(&texture, &resource, &description, nullptr);
    if (result != CUDA_SUCCESS) {
        MIRN_LOG_ERROR("Failed to cuTexObjectCreate (%s)", cuda_result_name(result));
        source.transitionTextureToGl(stream);
        return;
    }
    // The callback takes `texture` by reference because the launch wants the address of each
    // argument; a by-value parameter would leave a dangling pointer in the array.
    auto arguments = make_arguments(texture);
    // Rounds up so that a partial block covers the edge: 641 columns give 41 blocks, or 656
    // threads across, 15 of them past the image.
    const auto gridX = MIRN_CAST(uint32_t, (width + 15) / 16);
    const auto gridY = MIRN_CAST(uint32_t, (height + 15) / 16);
    result = cu().cuLaunchKernel(kernel.function(), gridX, gridY, 1, 16, 16, 1, 0, stream, arguments.data(), nullptr);
    if (result != CUDA_SUCCESS) MIRN_LOG_ERROR("Failed to launch conversion (%s)", cuda_result_name(result));
    cu().cuTexObjectDestroy(texture);
    source.transitionTextureToGl(stream);
}
}  // namespace

GlToCuda GlToCuda::create(Texture texture) {
    GlToCuda out;
    if (!texture.valid() || cu().cuGraphicsGLRegisterImage == nullptr) {
        MIRN_LOG_ERROR("Failed to register image (%s)", cuda_result_name(CUDA_ERROR_UNKNOWN));
        return out;
    }
    auto registration = std::make_unique<Registration>();
    registration->texture = texture;
    const CUresult result = cu().cuGraphicsGLRegisterImage(&registration->resource, texture.id(), GL_TEXTURE_2D_TARGET,
                                                           CU_GRAPHICS_REGISTER_FLAGS_READ_ONLY);
    if (result != CUDA_SUCCESS) {
        // Keeps the destructor from unregistering a resource that was never registered.
        registration->resource = nullptr;
        MIRN_LOG_ERROR("Failed to register image (%s)", cuda_result_name(result));
        return out;
    }
    out.registration_ = std::move(registration);
    return out;
}

CudaKernel GlToCuda::loadRgbToGrayKernel() {
    CudaKernel kernel;
    cu_load_kernel(cuda_kernel_image("rgb_to_gray"), kernel, "rgb_to_gray");
    return kernel;
}

CudaKernel GlToCuda::loadRgbToNchwFloatKernel() {
    CudaKernel kernel;
    cu_load_kernel(cuda_kernel_image("rgb_to_nchw_float"), kernel, "rgb_to_nchw_float");
    return kernel;
}

// Defaulted here, where Registration is complete, because the unique_ptr must be able to delete
// it; the header only declares the type.
GlToCuda::GlToCuda() = default;
GlToCuda::~GlToCuda() = default;
GlToCuda::GlToCuda(GlToCuda&&) noexcept = default;
GlToCuda& GlToCuda::operator=(GlToCuda&&) noexcept = default;

// Mapping makes GL work issued earlier finish before CUDA work queued later on `stream`. The flag
// changes even when the map fails; launch() then stops when it asks for the array.
void GlToCuda::transitionTextureToCuda(CUstream stream) {
    if (!registration_ || !registration_->ownedByGl) return;
    registration_->ownedByGl = false;
    const CUresult result = cu().cuGraphicsMapResources(1, &registration_->resource, stream);
    if (result != CUDA_SUCCESS) MIRN_LOG_ERROR("Failed to map input buffer (%s)", cuda_result_name(result));
}

// Unmapping on the stream that runs the kernel orders that kernel before later GL use of the
// texture, without a wait here.
void GlToCuda::transitionTextureToGl(CUstream stream) {
    if (!registration_ || registration_->ownedByGl) return;
    registration_->ownedByGl = true;
    const CUresult result = cu().cuGraphicsUnmapResources(1, &registration_->resource, stream);
    if (result != CUDA_SUCCESS) MIRN_LOG_ERROR("Failed to unmap input buffer (%s)", cuda_result_name(result));
}

CUgraphicsResource GlToCuda::resource() const {
    MIRN_ASSERT(registration_ && !registration_->ownedByGl);
    return registration_->resource;
}

Texture GlToCuda::texture() const {
    MIRN_ASSERT(registration_ && registration_->ownedByGl);
    return registration_->texture;
}

void GlToCuda::rgb_to_gray(const CudaKernel& kernel, GlToCuda& source, const CudaGrayImage& destination,
                           CUstream stream) {
    // The argument array holds `void*`, which cannot point at const fields, hence the copy. It
    // outlives the launch call, which reads the values through these pointers.
    CudaGrayImage d = destination;
    launch(kernel, source, CU_TR_FILTER_MODE_POINT, d.width, d.height, stream, [&](CUtexObject& texture) {
        return std::array<void*, 5>{&texture, &d.data, &d.width, &d.height, &d.pitch};
    });
}

void GlToCuda::rgb_to_nchw_float(const CudaKernel& kernel, GlToCuda& source, CUdeviceptr destination, int32_t width,
                                 int32_t height, int32_t channels, CUstream stream) {
    if (!source) return;
    // Read before launch() maps the texture, since texture() asserts that GL owns it.
    const Texture texture = source.texture();
    // Source texels per output pixel: a 1920-wide texture resampled to 640 gives 3.0. The lower
    // bound of 1 avoids dividing by zero.
    float scaleX = static_cast<float>(texture.width()) / static_cast<float>(std::max(width, 1));
    float scaleY = static_cast<float>(texture.height()) / static_cast<float>(std::max(height, 1));
    launch(kernel, source, CU_TR_FILTER_MODE_LINEAR, width, height, stream, [&](CUtexObject& object) {
        return std::array<void*, 7>{&object, &destination, &scaleX, &scaleY, &width, &height, &channels};
    });
}

}  // namespace Mirn
