#pragma once
// Run-time loading of NVIDIA's libraries: the CUDA driver (libcuda), NVCUVID (libnvcuvid, the
// NVDEC API) and nvJPEG. Each loader opens its library with dlopen and resolves the entry
// points of cuda_api.h / nvcuvid_api.h into the process-wide tables; nothing is ever unloaded.
// Loader messages go to standard output ("LoadLibrary \"%s\" failed!\n", "Failed to find
// required function \"%s\" in %s\n"); the failures that matter reach the log through
// Mirn::CudaDevice::create. The tables are filled once per process (std::call_once), so
// concurrent first users on the render, decode and inference threads never race on them.
// Any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace Mirn {

inline constexpr int32_t kCudaApiVersion = 7050;

// 0 on success, the cuInit result when that fails, 999 (CUDA_ERROR_UNKNOWN) when the library or
// cuInit is missing. Other missing entry points are reported and stay empty.
int32_t load_nvcuda(uint32_t flags, int32_t apiVersion);
// 0 when every NVCUVID entry was found, else 999.
int32_t load_nvcuvid();
// 0 when every nvJPEG entry was found (nvjpeg_available() turns true), else 999.
int32_t load_nvjpeg();
bool nvjpeg_available();
// The driver version cuDriverGetVersion reported (1000 when missing or not loaded).
int32_t cuda_driver_version();

// Tests point the loaders at libraries of their own; the first load of each library in the
// process uses the names in force then. Empty lists restore the system's names.
void set_cuda_library_names_for_testing(std::vector<std::string> cuda, std::vector<std::string> nvcuvid,
                                        std::vector<std::string> nvjpeg);

}  // namespace Mirn
