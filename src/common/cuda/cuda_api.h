#pragma once
// The parts of NVIDIA's CUDA driver API and of NVCUVID (NVDEC) that this program calls,
// declared here from NVIDIA's published interface: opaque handles, the few records whose
// layout the calls read, and one process-wide table of function pointers per library, filled
// at run time by the loaders (cuda_loader.h). No NVIDIA header or library is needed to build;
// on a machine without the driver every entry stays empty and the loaders say so.
//
// Where the driver exports a versioned symbol (cuCtxCreate_v2, ...), the entry of the plain
// name holds the versioned symbol. Entries are written only by the loaders, under a once-flag;
// read them only after a successful Mirn::CudaDevice::create in this process.

#include <cstddef>
#include <cstdint>

namespace Mirn::cuda {

using CUresult = int32_t;
using CUdevice = int32_t;
using CUdeviceptr = uint64_t;
using CUtexObject = uint64_t;
using CUcontext = struct CUctx_st*;
using CUmodule = struct CUmod_st*;
using CUfunction = struct CUfunc_st*;
using CUstream = struct CUstream_st*;
using CUevent = struct CUevent_st*;
using CUarray = struct CUarray_st*;
using CUgraphicsResource = struct CUgraphicsResource_st*;
using CUgraph = struct CUgraph_st*;
using CUgraphExec = struct CUgraphExec_st*;

constexpr CUresult CUDA_SUCCESS = 0;
constexpr CUresult CUDA_ERROR_UNKNOWN = 999;
constexpr uint32_t CU_CTX_SCHED_BLOCKING_SYNC = 4;
constexpr uint32_t CU_STREAM_NON_BLOCKING = 1;
constexpr uint32_t CU_MEMHOSTALLOC_PORTABLE = 1;
constexpr uint32_t CU_GRAPHICS_REGISTER_FLAGS_READ_ONLY = 1;
constexpr uint32_t CU_GRAPHICS_REGISTER_FLAGS_WRITE_DISCARD = 2;
constexpr uint32_t CU_EVENT_DISABLE_TIMING = 2;
constexpr uint32_t GL_TEXTURE_2D_TARGET = 0x0DE1;
constexpr uint32_t GL_ARRAY_BUFFER_TARGET = 0x8892;

enum CUmemorytype : int32_t { CU_MEMORYTYPE_HOST = 1, CU_MEMORYTYPE_DEVICE = 2, CU_MEMORYTYPE_ARRAY = 3 };
enum CUresourcetype : int32_t { CU_RESOURCE_TYPE_ARRAY = 0, CU_RESOURCE_TYPE_PITCH2D = 3 };
enum CUarray_format : int32_t { CU_AD_FORMAT_FLOAT = 0x20 };
enum CUaddress_mode : int32_t { CU_TR_ADDRESS_MODE_WRAP = 0, CU_TR_ADDRESS_MODE_CLAMP = 1 };
enum CUfilter_mode : int32_t { CU_TR_FILTER_MODE_POINT = 0, CU_TR_FILTER_MODE_LINEAR = 1 };

struct CUDA_MEMCPY2D {
    size_t srcXInBytes;
    size_t srcY;
    CUmemorytype srcMemoryType;
    const void* srcHost;
    CUdeviceptr srcDevice;
    CUarray srcArray;
    size_t srcPitch;
    size_t dstXInBytes;
    size_t dstY;
    CUmemorytype dstMemoryType;
    void* dstHost;
    CUdeviceptr dstDevice;
    CUarray dstArray;
    size_t dstPitch;
    size_t WidthInBytes;
    size_t Height;
};
static_assert(sizeof(CUDA_MEMCPY2D) == 128);

struct CUDA_RESOURCE_DESC {
    CUresourcetype resType;
    union {
        struct {
            CUarray hArray;
        } array;
        struct {
            CUdeviceptr devPtr;
            CUarray_format format;
            uint32_t numChannels;
            size_t width;
            size_t height;
            size_t pitchInBytes;
        } pitch2D;
        struct {
            int32_t reserved[32];
        } reserved;
    } res;
    uint32_t flags;
};
static_assert(sizeof(CUDA_RESOURCE_DESC) == 144);

struct CUDA_TEXTURE_DESC {
    CUaddress_mode addressMode[3];
    CUfilter_mode filterMode;
    uint32_t flags;
    uint32_t maxAnisotropy;
    CUfilter_mode mipmapFilterMode;
    float mipmapLevelBias;
    float minMipmapLevelClamp;
    float maxMipmapLevelClamp;
    float borderColor[4];
    int32_t reserved[12];
};
static_assert(sizeof(CUDA_TEXTURE_DESC) == 104);

// The CUDA driver entry points the program calls.
struct CudaFunctions {
    CUresult (*cuInit)(uint32_t flags) = nullptr;
    CUresult (*cuDriverGetVersion)(int32_t* version) = nullptr;
    CUresult (*cuDeviceGet)(CUdevice* device, int32_t ordinal) = nullptr;
    CUresult (*cuDeviceGetCount)(int32_t* count) = nullptr;
    CUresult (*cuDeviceComputeCapability)(int32_t* major, int32_t* minor, CUdevice device) = nullptr;
    CUresult (*cuCtxCreate)(CUcontext* context, uint32_t flags, CUdevice device) = nullptr;
    CUresult (*cuCtxDestroy)(CUcontext context) = nullptr;
    CUresult (*cuCtxPushCurrent)(CUcontext context) = nullptr;
    CUresult (*cuCtxPopCurrent)(CUcontext* context) = nullptr;
    CUresult (*cuModuleLoadData)(CUmodule* module, const void* image) = nullptr;
    CUresult (*cuModuleUnload)(CUmodule module) = nullptr;
    CUresult (*cuModuleGetFunction)(CUfunction* function, CUmodule module, const char* name) = nullptr;
    CUresult (*cuLaunchKernel)(CUfunction function, uint32_t gridX, uint32_t gridY, uint32_t gridZ, uint32_t blockX,
                               uint32_t blockY, uint32_t blockZ, uint32_t sharedBytes, CUstream stream,
                               void** parameters, void** extra) = nullptr;
    CUresult (*cuTexObjectCreate)(CUtexObject* object, const CUDA_RESOURCE_DESC* resource,
                                  const CUDA_TEXTURE_DESC* texture, const void* view) = nullptr;
    CUresult (*cuTexObjectDestroy)(CUtexObject object) = nullptr;
    CUresult (*cuMemAlloc)(CUdeviceptr* pointer, size_t bytes) = nullptr;
    CUresult (*cuMemFree)(CUdeviceptr pointer) = nullptr;
    CUresult (*cuMemHostAlloc)(void** pointer, size_t bytes, uint32_t flags) = nullptr;
    CUresult (*cuMemFreeHost)(void* pointer) = nullptr;
    CUresult (*cuMemcpy2D)(const CUDA_MEMCPY2D* copy) = nullptr;
    CUresult (*cuMemcpyDtoHAsync)(void* destination, CUdeviceptr source, size_t bytes, CUstream stream) = nullptr;
    CUresult (*cuStreamCreate)(CUstream* stream, uint32_t flags) = nullptr;
    CUresult (*cuStreamSynchronize)(CUstream stream) = nullptr;
    CUresult (*cuStreamDestroy)(CUstream stream) = nullptr;
    CUresult (*cuGraphicsGLRegisterImage)(CUgraphicsResource* resource, uint32_t image, uint32_t target,
                                          uint32_t flags) = nullptr;
    CUresult (*cuGraphicsGLRegisterBuffer)(CUgraphicsResource* resource, uint32_t buffer, uint32_t flags) = nullptr;
    CUresult (*cuGraphicsUnregisterResource)(CUgraphicsResource resource) = nullptr;
    CUresult (*cuGraphicsMapResources)(uint32_t count, CUgraphicsResource* resources, CUstream stream) = nullptr;
    CUresult (*cuGraphicsUnmapResources)(uint32_t count, CUgraphicsResource* resources, CUstream stream) = nullptr;
    CUresult (*cuGraphicsSubResourceGetMappedArray)(CUarray* array, CUgraphicsResource resource, uint32_t index,
                                                    uint32_t level) = nullptr;
    CUresult (*cuGraphicsResourceGetMappedPointer)(CUdeviceptr* pointer, size_t* bytes,
                                                   CUgraphicsResource resource) = nullptr;
    // The SIFT feature path: pitched and page-locked memory, asynchronous copies and fills,
    // events, and streams of a chosen priority.
    CUresult (*cuMemAllocPitch)(CUdeviceptr* pointer, size_t* pitch, size_t widthInBytes, size_t height,
                                uint32_t elementSizeBytes) = nullptr;
    CUresult (*cuMemcpyHtoD)(CUdeviceptr destination, const void* source, size_t bytes) = nullptr;
    CUresult (*cuMemcpyHtoDAsync)(CUdeviceptr destination, const void* source, size_t bytes, CUstream stream) = nullptr;
    CUresult (*cuMemsetD32Async)(CUdeviceptr destination, uint32_t value, size_t count, CUstream stream) = nullptr;
    CUresult (*cuEventCreate)(CUevent* event, uint32_t flags) = nullptr;
    CUresult (*cuEventRecord)(CUevent event, CUstream stream) = nullptr;
    CUresult (*cuEventQuery)(CUevent event) = nullptr;
    CUresult (*cuEventDestroy)(CUevent event) = nullptr;
    CUresult (*cuCtxGetStreamPriorityRange)(int32_t* leastPriority, int32_t* greatestPriority) = nullptr;
    CUresult (*cuStreamCreateWithPriority)(CUstream* stream, uint32_t flags, int32_t priority) = nullptr;
};

// The process-wide tables (empty until loaded).
const CudaFunctions& cu();

}  // namespace Mirn::cuda
