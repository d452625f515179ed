/*
 * Brings up CUDA step by step: load the driver's function table, pick a device, check its compute
 * capability, then create a context that the returned object owns. Every failure up to that point
 * logs its reason, or stays quiet when the driver will not load on a machine without an NVIDIA
 * GPU, and returns an empty CudaDevice. The context comes after all the required checks, so no
 * early return has one to release. The video and JPEG libraries are optional and only cost their
 * own features.
 */
#include "common/cuda/cuda_device.h"

#include "common/cuda/cuda_common.h"
#include "common/cuda/cuda_loader.h"
#include "graphics/gl/global.h"
#include "utils/log.h"

namespace Mirn {

namespace {
const char* result_name(int32_t result) { return cuda_result_desc(result).name; }

// Does not test for null, so callers check the context first.
void cu_ctx_deleter(cuda::CUcontext context) {
    const cuda::CUresult result = cuda::cu().cuCtxDestroy(context);
    if (result != cuda::CUDA_SUCCESS) MIRN_LOG_WARN("Failed to destroy cuda context (%s)", result_name(result));
}
}  // namespace

CudaDevice CudaDevice::create(int32_t ordinal) {
    const int32_t loaded = load_nvcuda(0, kCudaApiVersion);
    if (loaded != cuda::CUDA_SUCCESS) {
        // Expected on every machine without an NVIDIA GPU: only worth a word on one that has.
        if (gpu_vendor == kGpuNvidia) MIRN_LOG_WARN("Failed to initialize cuda (%s)", result_name(loaded));
        return {};
    }
    const cuda::CudaFunctions& cu = cuda::cu();
    // Covers the entries called below and also cuCtxDestroy, without which the finished device
    // could not release its context.
    if (cu.cuDeviceGetCount == nullptr || cu.cuDeviceGet == nullptr || cu.cuDeviceComputeCapability == nullptr ||
        cu.cuCtxCreate == nullptr || cu.cuCtxDestroy == nullptr) {
        MIRN_LOG_WARN("Failed to initialize cuda (%s)", result_name(cuda::CUDA_ERROR_UNKNOWN));
        return {};
    }
    int32_t count = 0;
    cuda::CUresult result = cu.cuDeviceGetCount(&count);
    if (result != cuda::CUDA_SUCCESS) {
        MIRN_LOG_WARN("Could not get device count (%s)", result_name(result));
        return {};
    }
    if (count < 1) {
        MIRN_LOG_WARN("No cuda device found");
        return {};
    }
    // Valid ordinals end at count - 1: with two devices, asking for 2 falls back to device 0.
    if (ordinal > count - 1) {
        MIRN_LOG_WARN("Can't get cuda device %d, falling back to using device 0", ordinal);
        ordinal = 0;
    }
    cuda::CUdevice device = 0;
    result = cu.cuDeviceGet(&device, ordinal);
    if (result != cuda::CUDA_SUCCESS) {
        MIRN_LOG_WARN("Unable to get cuda device (%s)", result_name(result));
        return {};
    }
    int32_t major = 0, minor = 0;
    result = cu.cuDeviceComputeCapability(&major, &minor, device);
    if (result != cuda::CUDA_SUCCESS) {
        MIRN_LOG_WARN("Unable to get cuda device compute capabilities (%s)", result_name(result));
        return {};
    }
    // Packs the version so that one comparison orders it. Capability 3.0 gives 48 and passes,
    // while 2.1 gives 33 and is refused.
    if (major * 16 + minor < 48) {
        MIRN_LOG_WARN("GPU does not have an NVIDIA encoder");
        return {};
    }
    cuda::CUcontext context = nullptr;
    // Blocking sync makes a thread that waits for the GPU sleep instead of spinning. The driver
    // also makes the new context current on the calling thread.
    result = cu.cuCtxCreate(&context, cuda::CU_CTX_SCHED_BLOCKING_SYNC, device);
    if (result != cuda::CUDA_SUCCESS) {
        MIRN_LOG_WARN("Failed to create cuda context (%s)", result_name(result));
        return {};
    }
    const int32_t cuvid = load_nvcuvid();
    if (cuvid != cuda::CUDA_SUCCESS) {
        MIRN_LOG_INFO("nvcuvid not available (%s), NVDEC decoder will be unavailable", result_name(cuvid));
    }
    if (load_nvjpeg() != cuda::CUDA_SUCCESS) {
        MIRN_LOG_INFO("nvjpeg not available, hardware MJPEG decoding will be unavailable");
    }
    return CudaDevice(context);
}

CudaDevice::~CudaDevice() {
    if (context_ != nullptr) cu_ctx_deleter(context_);
}

CudaDevice& CudaDevice::operator=(CudaDevice&& other) noexcept {
    if (this != &other) {
        // The context held so far is destroyed before the new one is taken over, so memory and
        // streams created in it must no longer be in use.
        if (context_ != nullptr) cu_ctx_deleter(context_);
        context_ = other.context_;
        other.context_ = nullptr;
    }
    return *this;
}

}  // namespace Mirn
