/*
 * Opens the CUDA driver, NVCUVID and nvJPEG libraries at run time and fills two process-wide
 * function tables that other code reads through cu() and cuvid(). Each public load function passes
 * through its own once flag to a private loader, which opens the first library name that works,
 * looks up symbols and returns a result code that is stored for later callers. Names set for tests
 * must therefore be in place before the first load of that library. The driver loader tolerates
 * missing entries after cuInit, while the other two loaders fail on the first missing symbol.
 */
#include "common/cuda/cuda_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#include "common/cuda/cuda_api.h"
#include "common/cuda/nvcuvid_api.h"

namespace Mirn {

namespace {

// Each list is tried from front to back, so the front name is the preferred one and also the one
// printed when none of them opens.
struct LibraryNames {
    std::vector<std::string> cuda{"libcuda.so.1", "libcuda.so"};
    std::vector<std::string> nvcuvid{"libnvcuvid.so.1", "libnvcuvid.so"};
    std::vector<std::string> nvjpeg{"libnvjpeg.so", "libnvjpeg.so.12", "libnvjpeg.so.11"};
};

// The function-local static is built on first use, so the lists exist however early a load or a
// test override comes. It returns a mutable reference because the test hook replaces the lists in
// place.
LibraryNames& library_names() {
    static LibraryNames names;
    return names;
}

// These tables are filled in place and never replaced, so a reference taken from cu() or cuvid()
// before a load shows the entries after it.
cuda::CudaFunctions g_cuda;
cuda::NvcuvidFunctions g_nvcuvid;
// The starting value lies below both version gates in load_cuda_once. A driver without
// cuDriverGetVersion therefore gets neither the cuGraphics entries of the first gate nor the
// launch and texture object entries of the second.
int32_t g_driverVersion = 1000;
bool g_nvjpegAvailable = false;

// Opens the first library of the list that loads; prints the failure like the other loaders.
void* open_first(const std::vector<std::string>& names, std::string& opened) {
    // A name that fails is passed over silently. One message is printed after the whole list has
    // failed, and it names the front entry only.
    for (const std::string& name : names) {
        // RTLD_NOW binds the library's symbols during the open, so one with unresolvable
        // dependencies fails here and the next name gets its turn. RTLD_LOCAL keeps its symbols
        // out of the lookups of libraries loaded later.
        if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            opened = name;
            return handle;
        }
    }
    std::printf("LoadLibrary \"%s\" failed!\n", names.empty() ? "" : names.front().c_str());
    return nullptr;
}

// F is deduced from the table entry, so the cast follows the entry's declared signature. A missing
// symbol stores null in the entry, which lets users test the entry itself later.
template <typename F>
bool resolve(void* library, const std::string& libraryName, const char* symbol, F& entry) {
    entry = reinterpret_cast<F>(dlsym(library, symbol));
    if (entry == nullptr) std::printf("Failed to find required function \"%s\" in %s\n", symbol, libraryName.c_str());
    return entry != nullptr;
}

// Runs once, under g_cudaOnce. Failure to open the library, to find cuInit, to initialise or to
// read the version ends the load early and leaves the remaining entries unresolved. Past that
// point the result is success whatever else is missing.
int32_t load_cuda_once(uint32_t flags, int32_t apiVersion) {
    std::string name;
    void* library = open_first(library_names().cuda, name);
    if (library == nullptr) return cuda::CUDA_ERROR_UNKNOWN;
    cuda::CudaFunctions& t = g_cuda;
    // cuInit has to succeed before other driver functions are used, so it is resolved and called
    // ahead of the rest of the table. Its own error code is handed back for the caller to report.
    if (!resolve(library, name, "cuInit", t.cuInit)) return cuda::CUDA_ERROR_UNKNOWN;
    const cuda::CUresult init = t.cuInit(flags);
    if (init != cuda::CUDA_SUCCESS) return init;
    // This lookup bypasses resolve because the entry is optional: its absence prints nothing and
    // leaves the default version in force.
    t.cuDriverGetVersion = reinterpret_cast<decltype(t.cuDriverGetVersion)>(dlsym(library, "cuDriverGetVersion"));
    if (t.cuDriverGetVersion != nullptr) {
        // The driver reports its version as major times 1000 plus minor times 10, so 12020 means
        // CUDA 12.2. The gates further down compare against this form.
        const cuda::CUresult version = t.cuDriverGetVersion(&g_driverVersion);
        if (version != cuda::CUDA_SUCCESS) return version;
    }
    // Versioned symbols of API 3.2 and 4.0 and later; the program always asks for 7.5.
    const bool v2 = apiVersion >= 3020;
    // The two flags choose symbol names separately. An API version of 7050 sets both, whereas 3020
    // would set only v2, taking cuMemAlloc_v2 but the plain cuCtxDestroy. The table slot keeps the
    // unsuffixed name either way.
    const bool v4 = apiVersion >= 4000;
    // The results of these lookups are ignored on purpose of continuing: a missing entry is
    // printed, stays null and does not stop the load, so code that depends on a particular entry
    // has to test it first.
    resolve(library, name, "cuDeviceGet", t.cuDeviceGet);
    resolve(library, name, "cuDeviceGetCount", t.cuDeviceGetCount);
    resolve(library, name, "cuDeviceComputeCapability", t.cuDeviceComputeCapability);
    resolve(library, name, v2 ? "cuCtxCreate_v2" : "cuCtxCreate", t.cuCtxCreate);
    resolve(library, name, v4 ? "cuCtxDestroy_v2" : "cuCtxDestroy", t.cuCtxDestroy);
    resolve(library, name, v4 ? "cuCtxPushCurrent_v2" : "cuCtxPushCurrent", t.cuCtxPushCurrent);
    resolve(library, name, v4 ? "cuCtxPopCurrent_v2" : "cuCtxPopCurrent", t.cuCtxPopCurrent);
    resolve(library, name, "cuModuleLoadData", t.cuModuleLoadData);
    resolve(library, name, "cuModuleUnload", t.cuModuleUnload);
    resolve(library, name, "cuModuleGetFunction", t.cuModuleGetFunction);
    resolve(library, name, v2 ? "cuMemAlloc_v2" : "cuMemAlloc", t.cuMemAlloc);
    resolve(library, name, v2 ? "cuMemFree_v2" : "cuMemFree", t.cuMemFree);
    resolve(library, name, "cuMemHostAlloc", t.cuMemHostAlloc);
    resolve(library, name, "cuMemFreeHost", t.cuMemFreeHost);
    resolve(library, name, v2 ? "cuMemcpy2D_v2" : "cuMemcpy2D", t.cuMemcpy2D);
    resolve(library, name, v2 ? "cuMemcpyDtoHAsync_v2" : "cuMemcpyDtoHAsync", t.cuMemcpyDtoHAsync);
    resolve(library, name, "cuStreamCreate", t.cuStreamCreate);
    resolve(library, name, "cuStreamSynchronize", t.cuStreamSynchronize);
    resolve(library, name, v4 ? "cuStreamDestroy_v2" : "cuStreamDestroy", t.cuStreamDestroy);
    resolve(library, name, v2 ? "cuMemAllocPitch_v2" : "cuMemAllocPitch", t.cuMemAllocPitch);
    resolve(library, name, v2 ? "cuMemcpyHtoD_v2" : "cuMemcpyHtoD", t.cuMemcpyHtoD);
    resolve(library, name, v2 ? "cuMemcpyHtoDAsync_v2" : "cuMemcpyHtoDAsync", t.cuMemcpyHtoDAsync);
    resolve(library, name, "cuMemsetD32Async", t.cuMemsetD32Async);
    resolve(library, name, "cuEventCreate", t.cuEventCreate);
    resolve(library, name, "cuEventRecord", t.cuEventRecord);
    resolve(library, name, "cuEventQuery", t.cuEventQuery);
    resolve(library, name, v4 ? "cuEventDestroy_v2" : "cuEventDestroy", t.cuEventDestroy);
    resolve(library, name, "cuCtxGetStreamPriorityRange", t.cuCtxGetStreamPriorityRange);
    resolve(library, name, "cuStreamCreateWithPriority", t.cuStreamCreateWithPriority);
    // This gate and the next look at the installed driver's version, not at the API version asked
    // for, so an older driver skips these lookups without a message for each symbol.
    if (g_driverVersion > 2999) {
        resolve(library, name, "cuGraphicsUnregisterResource", t.cuGraphicsUnregisterResource);
        resolve(library, name, "cuGraphicsMapResources", t.cuGraphicsMapResources);
        resolve(library, name, "cuGraphicsUnmapResources", t.cuGraphicsUnmapResources);
        resolve(library, name, "cuGraphicsSubResourceGetMappedArray", t.cuGraphicsSubResourceGetMappedArray);
        resolve(library, name, v2 ? "cuGraphicsResourceGetMappedPointer_v2" : "cuGraphicsResourceGetMappedPointer",
                t.cuGraphicsResourceGetMappedPointer);
    }
    // Version 4000 is the first to pass. Below it cuLaunchKernel and the texture object entries
    // keep their initial state.
    if (g_driverVersion > 3999) {
        resolve(library, name, "cuLaunchKernel", t.cuLaunchKernel);
        resolve(library, name, "cuTexObjectCreate", t.cuTexObjectCreate);
        resolve(library, name, "cuTexObjectDestroy", t.cuTexObjectDestroy);
    }
    // OpenGL interop, gated by the API version the program asks for.
    if (apiVersion > 2009) {
        resolve(library, name, "cuGraphicsGLRegisterBuffer", t.cuGraphicsGLRegisterBuffer);
        resolve(library, name, "cuGraphicsGLRegisterImage", t.cuGraphicsGLRegisterImage);
    }
    return cuda::CUDA_SUCCESS;
}

// The chain of && stops at the first missing symbol, so just one is printed and the entries after
// it are not looked up. A partly filled table is possible, and the complete flag tells it from a
// usable one.
int32_t load_nvcuvid_once() {
    std::string name;
    void* library = open_first(library_names().nvcuvid, name);
    if (library == nullptr) return cuda::CUDA_ERROR_UNKNOWN;
    cuda::NvcuvidFunctions& t = g_nvcuvid;
    // Every entry is required: the first missing one fails the load.
    const bool complete = resolve(library, name, "cuvidCreateVideoParser", t.cuvidCreateVideoParser) &&
                          resolve(library, name, "cuvidParseVideoData", t.cuvidParseVideoData) &&
                          resolve(library, name, "cuvidDestroyVideoParser", t.cuvidDestroyVideoParser) &&
                          resolve(library, name, "cuvidCreateDecoder", t.cuvidCreateDecoder) &&
                          resolve(library, name, "cuvidDestroyDecoder", t.cuvidDestroyDecoder) &&
                          resolve(library, name, "cuvidDecodePicture", t.cuvidDecodePicture) &&
                          resolve(library, name, "cuvidGetDecodeStatus", t.cuvidGetDecodeStatus) &&
                          resolve(library, name, "cuvidReconfigureDecoder", t.cuvidReconfigureDecoder) &&
                          resolve(library, name, "cuvidMapVideoFrame64", t.cuvidMapVideoFrame) &&
                          resolve(library, name, "cuvidUnmapVideoFrame64", t.cuvidUnmapVideoFrame) &&
                          resolve(library, name, "cuvidCtxLockCreate", t.cuvidCtxLockCreate) &&
                          resolve(library, name, "cuvidCtxLockDestroy", t.cuvidCtxLockDestroy) &&
                          resolve(library, name, "cuvidCtxLock", t.cuvidCtxLock) &&
                          resolve(library, name, "cuvidCtxUnlock", t.cuvidCtxUnlock);
    t.complete = complete;
    return complete ? cuda::CUDA_SUCCESS : cuda::CUDA_ERROR_UNKNOWN;
}

int32_t load_nvjpeg_once() {
    std::string name;
    void* library = open_first(library_names().nvjpeg, name);
    if (library == nullptr) return cuda::CUDA_ERROR_UNKNOWN;
    // The program decodes Motion JPEG through NVDEC; nvJPEG is only checked for presence so that
    // the availability flag means what it says.
    for (const char* symbol : {"nvjpegCreateEx", "nvjpegDestroy", "nvjpegDecodeJpegHost",
                               "nvjpegDecodeJpegTransferToDevice", "nvjpegDecodeJpegDevice"}) {
        // The pointer found is discarded, since only its presence matters and no table exists for
        // this library.
        if (dlsym(library, symbol) == nullptr) {
            std::printf("Failed to find required function \"%s\" in nvjpeg\n", symbol);
            return cuda::CUDA_ERROR_UNKNOWN;
        }
    }
    // Reached only after all the symbols were found, so the flag stays false after any failure.
    g_nvjpegAvailable = true;
    return cuda::CUDA_SUCCESS;
}

// One flag for each library keeps the loads independent: a failed nvJPEG load, for instance, has
// no effect on the CUDA or NVCUVID results.
std::once_flag g_cudaOnce, g_nvcuvidOnce, g_nvjpegOnce;
int32_t g_cudaResult = cuda::CUDA_ERROR_UNKNOWN;
int32_t g_nvcuvidResult = cuda::CUDA_ERROR_UNKNOWN;
int32_t g_nvjpegResult = cuda::CUDA_ERROR_UNKNOWN;

}  // namespace

namespace cuda {
const CudaFunctions& cu() { return g_cuda; }
const NvcuvidFunctions& cuvid() { return g_nvcuvid; }
}  // namespace cuda

int32_t load_nvcuda(uint32_t flags, int32_t apiVersion) {
    // Only the first call's flags and API version count, and later calls get the stored result
    // even with other arguments. A failure is stored as well and is not retried. Concurrent
    // callers wait here until the first load has finished, so they read a settled result.
    std::call_once(g_cudaOnce, [&] { g_cudaResult = load_cuda_once(flags, apiVersion); });
    return g_cudaResult;
}

int32_t load_nvcuvid() {
    std::call_once(g_nvcuvidOnce, [] { g_nvcuvidResult = load_nvcuvid_once(); });
    return g_nvcuvidResult;
}

int32_t load_nvjpeg() {
    std::call_once(g_nvjpegOnce, [] { g_nvjpegResult = load_nvjpeg_once(); });
    return g_nvjpegResult;
}

bool nvjpeg_available() { return g_nvjpegAvailable; }
int32_t cuda_driver_version() { return g_driverVersion; }

void set_cuda_library_names_for_testing(std::vector<std::string> cuda, std::vector<std::string> nvcuvid,
                                        std::vector<std::string> nvjpeg) {
    LibraryNames& names = library_names();
    // Resetting to the defaults first means each call stands alone: a list left empty returns to
    // the system names instead of keeping an earlier override.
    names = LibraryNames{};
    if (!cuda.empty()) names.cuda = std::move(cuda);
    if (!nvcuvid.empty()) names.nvcuvid = std::move(nvcuvid);
    if (!nvjpeg.empty()) names.nvjpeg = std::move(nvjpeg);
}

}  // namespace Mirn
