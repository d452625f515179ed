#pragma once
// Mirn::CudaDevice: the owner of one CUDA context. Creating a device is what loads the NVIDIA
// libraries (cuda_loader.h), so every user of the function tables creates a device first; an
// empty device means no CUDA on this machine (no driver, no device, too old a GPU), and its
// users run without it. Created on the render thread (the engine's), on each NVDEC decode
// thread and for each TensorRT network; a new context is current on the creating thread.
// Move-only; destroying a non-empty device destroys its context.

#include <cstdint>

#include "common/cuda/cuda_api.h"
#include "common/cuda/nvcuvid_api.h"

namespace Mirn {

class CudaDevice {
public:
    // Ordinal 0 everywhere; a larger one than the machine has falls back to 0 (warning).
    // Empty on failure, with a warning (the first, library, step warns only on NVIDIA GPUs).
    static CudaDevice create(int32_t ordinal);

    CudaDevice() = default;
    ~CudaDevice();
    CudaDevice(CudaDevice&& other) noexcept : context_(other.context_) { other.context_ = nullptr; }
    CudaDevice& operator=(CudaDevice&& other) noexcept;
    CudaDevice(const CudaDevice&) = delete;
    CudaDevice& operator=(const CudaDevice&) = delete;

    bool isValid() const { return context_ != nullptr; }
    cuda::CUcontext context() const { return context_; }

private:
    explicit CudaDevice(cuda::CUcontext context) : context_(context) {}
    cuda::CUcontext context_ = nullptr;
};

// Holds an NVCUVID context lock for its scope (flags 0 both ways).
class CuvidCtxLockGuard {
public:
    explicit CuvidCtxLockGuard(cuda::CUvideoctxlock lock) : lock_(lock) { cuda::cuvid().cuvidCtxLock(lock_, 0); }
    ~CuvidCtxLockGuard() { cuda::cuvid().cuvidCtxUnlock(lock_, 0); }
    CuvidCtxLockGuard(const CuvidCtxLockGuard&) = delete;
    CuvidCtxLockGuard& operator=(const CuvidCtxLockGuard&) = delete;

private:
    cuda::CUvideoctxlock lock_;
};

}  // namespace Mirn
