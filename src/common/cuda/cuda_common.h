#pragma once
// Shared pieces of every CUDA user: the names of CUDA result codes (every CUDA error message
// shows the name), the common log-and-mark-failed test of a result, and kernels loaded from the
// modules built into the program. Call the CUDA parts only on a thread whose current context
// owns the memory and streams involved.

#include <atomic>
#include <cstdint>

#include "common/cuda/cuda_api.h"

namespace Mirn {

struct CudaResultDesc {
    const char* description;
    const char* name;  // "CUDA_ERROR_OUT_OF_MEMORY"; "UNKNOWN ERROR" for a code outside the table
    int32_t code;
};

// A code outside the table logs "Unknown CUDA error code: %d". Any thread.
CudaResultDesc cuda_result_desc(int32_t code);
// The driver's name of a result code ("CUDA_ERROR_OUT_OF_MEMORY").
inline const char* cuda_result_name(int32_t code) { return cuda_result_desc(code).name; }

// True for 0. Otherwise stores false into `ok` when given, logs "%s (%s)" with `what` and the
// result's name, and returns false.
bool cuda_check_error(cuda::CUresult result, const char* what, std::atomic<bool>* ok = nullptr);

// For the calls that must not fail (stream synchronisation and destruction): on an error logs
// "%s (%s)" with `what` and the result's name, then ends the program as a broken invariant.
void cuda_abort_on_error(cuda::CUresult result, const char* what);

// A non-blocking stream of the least priority the current context offers (background work). A
// failing priority query is logged ("Failed to cuCtxGetStreamPriorityRange (%s)") and priority 0
// taken; a failing creation is logged ("Failed to cuStreamCreateWithPriority (%s)") and gives null.
cuda::CUstream cuda_create_lowest_priority_stream();

// A loaded module (unloaded when the holder goes) and one kernel of it.
class CudaKernel {
public:
    CudaKernel() = default;
    ~CudaKernel();
    CudaKernel(CudaKernel&& other) noexcept;
    CudaKernel& operator=(CudaKernel&& other) noexcept;
    CudaKernel(const CudaKernel&) = delete;
    CudaKernel& operator=(const CudaKernel&) = delete;

    bool valid() const { return function_ != nullptr; }
    cuda::CUmodule module() const { return module_; }
    cuda::CUfunction function() const { return function_; }

private:
    friend bool cu_load_kernel(const void* image, CudaKernel& kernel, const char* name);
    cuda::CUmodule module_ = nullptr;
    cuda::CUfunction function_ = nullptr;
};

// Loads the module image (PTX text for the driver to compile for the GPU at hand) into the
// holder (a module held before is unloaded) and finds the kernel. A failed function look-up
// leaves the module loaded and the kernel empty. Warnings name the kernel and the result.
bool cu_load_kernel(const void* image, CudaKernel& kernel, const char* name);
void cu_module_deleter(cuda::CUmodule module);

// The module images built into the program: "nv12_to_rgb", "rgb_to_gray", "rgb_to_nchw_float" and
// the seven SIFT kernels of cudasift.h, each under its kernel's name
// (PTX text, NUL-terminated); null for another name.
const char* cuda_kernel_image(const char* name);

}  // namespace Mirn
