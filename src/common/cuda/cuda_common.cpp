/*
 * Turns CUDA result codes into names for the log and looks after streams and kernels on top of the
 * shared function table. Errors take one of three paths: logged and reported to the caller, logged
 * and fatal, or only warned about during clean-up. A kernel holder owns its module, and the
 * function handle is borrowed from that module, so the two are replaced and cleared together.
 * Loading, move assignment and destruction all release a module through the same deleter.
 */
#include "common/cuda/cuda_common.h"

#include <utility>

#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {
struct Entry {
    int32_t code;
    const char* name;
    const char* description;
};

// The codes of the driver API that the program can meet, with their enumerator names.
constexpr Entry kResults[] = {
    {0, "CUDA_SUCCESS", "No errors"},
    {1, "CUDA_ERROR_INVALID_VALUE", "Invalid value"},
    {2, "CUDA_ERROR_OUT_OF_MEMORY", "Out of memory"},
    {3, "CUDA_ERROR_NOT_INITIALIZED", "Driver not initialized"},
    {4, "CUDA_ERROR_DEINITIALIZED", "Driver deinitialized"},
    {5, "CUDA_ERROR_PROFILER_DISABLED", "Profiler disabled"},
    {6, "CUDA_ERROR_PROFILER_NOT_INITIALIZED", "Profiler not initialized"},
    {7, "CUDA_ERROR_PROFILER_ALREADY_STARTED", "Profiler already started"},
    {8, "CUDA_ERROR_PROFILER_ALREADY_STOPPED", "Profiler already stopped"},
    {100, "CUDA_ERROR_NO_DEVICE", "No CUDA-capable device available"},
    {101, "CUDA_ERROR_INVALID_DEVICE", "Invalid device"},
    {200, "CUDA_ERROR_INVALID_IMAGE", "Invalid kernel image"},
    {201, "CUDA_ERROR_INVALID_CONTEXT", "Invalid context"},
    {202, "CUDA_ERROR_CONTEXT_ALREADY_CURRENT", "Context already current"},
    {205, "CUDA_ERROR_MAP_FAILED", "Map failed"},
    {206, "CUDA_ERROR_UNMAP_FAILED", "Unmap failed"},
    {207, "CUDA_ERROR_ARRAY_IS_MAPPED", "Array is mapped"},
    {208, "CUDA_ERROR_ALREADY_MAPPED", "Already mapped"},
    {209, "CUDA_ERROR_NO_BINARY_FOR_GPU", "No binary for GPU"},
    {210, "CUDA_ERROR_ALREADY_ACQUIRED", "Already acquired"},
    {211, "CUDA_ERROR_NOT_MAPPED", "Not mapped"},
    {212, "CUDA_ERROR_NOT_MAPPED_AS_ARRAY", "Mapped resource not available for access as an array"},
    {213, "CUDA_ERROR_NOT_MAPPED_AS_POINTER", "Mapped resource not available for access as a pointer"},
    {214, "CUDA_ERROR_ECC_UNCORRECTABLE", "Uncorrectable ECC error detected"},
    {215, "CUDA_ERROR_UNSUPPORTED_LIMIT", "CUlimit not supported by device"},
    {216, "CUDA_ERROR_CONTEXT_ALREADY_IN_USE", "Context already in use"},
    {219, "CUDA_ERROR_INVALID_GRAPHICS_CONTEXT", "Invalid graphics context"},
    {300, "CUDA_ERROR_INVALID_SOURCE", "Invalid source"},
    {301, "CUDA_ERROR_FILE_NOT_FOUND", "File not found"},
    {302, "CUDA_ERROR_SHARED_OBJECT_SYMBOL_NOT_FOUND", "Link to a shared object failed to resolve"},
    {303, "CUDA_ERROR_SHARED_OBJECT_INIT_FAILED", "Shared object initialization failed"},
    {304, "CUDA_ERROR_OPERATING_SYSTEM", "OS call failed"},
    {400, "CUDA_ERROR_INVALID_HANDLE", "Invalid handle"},
    {500, "CUDA_ERROR_NOT_FOUND", "Named symbol not found"},
    {600, "CUDA_ERROR_NOT_READY", "Not ready"},
    {700, "CUDA_ERROR_ILLEGAL_ADDRESS", "Illegal address"},
    {701, "CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES", "Launch exceeded resources"},
    {702, "CUDA_ERROR_LAUNCH_TIMEOUT", "Launch exceeded timeout"},
    {703, "CUDA_ERROR_LAUNCH_INCOMPATIBLE_TEXTURING", "Launch with incompatible texturing"},
    {704, "CUDA_ERROR_PEER_ACCESS_ALREADY_ENABLED", "Peer access already enabled"},
    {705, "CUDA_ERROR_PEER_ACCESS_NOT_ENABLED", "Peer access not enabled"},
    {706, "CUDA_ERROR_PEER_MEMORY_ALREADY_REGISTERED", "Peer memory already registered"},
    {707, "CUDA_ERROR_PEER_MEMORY_NOT_REGISTERED", "Peer memory not registered"},
    {708, "CUDA_ERROR_PRIMARY_CONTEXT_ACTIVE", "Primary context active"},
    {709, "CUDA_ERROR_CONTEXT_IS_DESTROYED", "Context is destroyed"},
    {719, "CUDA_ERROR_LAUNCH_FAILED", "Launch failed"},
    {999, "CUDA_ERROR_UNKNOWN", "Unknown error"},
};
}  // namespace

// Searches the table in turn, since the codes have gaps (8 is followed by 100) and cannot serve as
// indexes. The strings are literals, so the result may be kept for as long as the program runs. An
// unknown code is still passed back in the result, next to the placeholder texts.
CudaResultDesc cuda_result_desc(int32_t code) {
    for (const Entry& e : kResults) {
        if (e.code == code) return {e.description, e.name, code};
    }
    MIRN_LOG_ERROR("Unknown CUDA error code: %d", code);
    return {"The error code is not known! Incompatible CUDA version?!", "UNKNOWN ERROR", code};
}

// The flag is only ever lowered here, and success leaves it alone. One flag can therefore collect
// the outcome of several calls, even from different threads: after results 0, 2, 0 it reads false.
// The caller must set it to true beforehand.
bool cuda_check_error(cuda::CUresult result, const char* what, std::atomic<bool>* ok) {
    if (result == cuda::CUDA_SUCCESS) return true;
    if (ok != nullptr) ok->exchange(false);
    MIRN_LOG_ERROR("%s (%s)", what, cuda_result_desc(result).name);
    return false;
}

void cuda_abort_on_error(cuda::CUresult result, const char* what) {
    if (result == cuda::CUDA_SUCCESS) return;
    // Logged before the abort because the abort text carries only the failed step, not the
    // result's name.
    MIRN_LOG_ERROR("%s (%s)", what, cuda_result_desc(result).name);
    dump_core_and_abort(what);
}

cuda::CUstream cuda_create_lowest_priority_stream() {
    const cuda::CudaFunctions& cu = cuda::cu();
    int32_t least = 0, greatest = 0;
    cuda::CUresult result = cu.cuCtxGetStreamPriorityRange(&least, &greatest);
    if (result != cuda::CUDA_SUCCESS) {
        MIRN_LOG_ERROR("Failed to cuCtxGetStreamPriorityRange (%s)", cuda_result_desc(result).name);
        // Set again so that nothing a failed query may have written is used as the priority.
        least = 0;
    }
    cuda::CUstream stream = nullptr;
    // In CUDA a lower number means a more urgent stream, so the least priority is the numerically
    // largest of the range. If the range runs from 0 to -5, the stream gets 0.
    result = cu.cuStreamCreateWithPriority(&stream, cuda::CU_STREAM_NON_BLOCKING, least);
    if (result != cuda::CUDA_SUCCESS) {
        MIRN_LOG_ERROR("Failed to cuStreamCreateWithPriority (%s)", cuda_result_desc(result).name);
        stream = nullptr;
    }
    return stream;
}

// The null test lets empty and moved-from holders be destroyed without touching the function
// table, whose entries may be unset. Unloading also ends every function handle taken from the
// module. A failure is only logged, as destructors come through here and have no caller to report
// to.
void cu_module_deleter(cuda::CUmodule module) {
    if (module == nullptr) return;
    const cuda::CUresult result = cuda::cu().cuModuleUnload(module);
    if (result != cuda::CUDA_SUCCESS) MIRN_LOG_WARN("Failed to unload cuda module (%s)", cuda_result_desc(result).name);
}

CudaKernel::~CudaKernel() { cu_module_deleter(module_); }

// The source must lose its module, or both destructors would unload the same one.
CudaKernel::CudaKernel(CudaKernel&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)), function_(std::exchange(other.function_, nullptr)) {}

CudaKernel& CudaKernel::operator=(CudaKernel&& other) noexcept {
    if (this != &other) {
        // The old module is unloaded before its handle is overwritten, because this holder has the
        // handle it must be released by.
        cu_module_deleter(module_);
        module_ = std::exchange(other.module_, nullptr);
        function_ = std::exchange(other.function_, nullptr);
    }
    return *this;
}

bool cu_load_kernel(const void* image, CudaKernel& kernel, const char* name) {
    const cuda::CudaFunctions& cu = cuda::cu();
    // Table entries are null until the driver library is loaded, and calling through one would
    // crash. No driver call has been made at this point, so the general unknown-error code stands
    // in for a result in the log.
    if (image == nullptr || cu.cuModuleLoadData == nullptr || cu.cuModuleGetFunction == nullptr) {
        MIRN_LOG_WARN("Failed to load module with function %s (%s)", name, cuda_result_desc(cuda::CUDA_ERROR_UNKNOWN).name);
        return false;
    }
    cuda::CUmodule module = nullptr;
    cuda::CUresult result = cu.cuModuleLoadData(&module, image);
    if (result != cuda::CUDA_SUCCESS) {
        MIRN_LOG_WARN("Failed to load module with function %s (%s)", name, cuda_result_desc(result).name);
        return false;
    }
    // The new module was loaded into a local first, so a failed load returns above with the
    // holder's earlier kernel still usable. Only now is the old module given up.
    cu_module_deleter(kernel.module_);
    kernel.module_ = module;
    // The old function handle went with its module and must not outlive it.
    kernel.function_ = nullptr;
    result = cu.cuModuleGetFunction(&kernel.function_, module, name);
    if (result != cuda::CUDA_SUCCESS) {
        // Keeps valid() false after a failed look-up. The new module stays in the holder, and the
        // next load or the destructor unloads it.
        kernel.function_ = nullptr;
        MIRN_LOG_WARN("Failed to load %s (%s)", name, cuda_result_desc(result).name);
        return false;
    }
    return true;
}

}  // namespace Mirn
