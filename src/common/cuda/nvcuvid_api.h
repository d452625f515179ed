/*
 * Mirrors the binary interface of the video decoding library so that it can be called through
 * function pointers. Data runs from packets through the parser, which calls back with a
 * CUVIDEOFORMAT to size the decoder, with picture parameters to decode, and with a
 * CUVIDPARSERDISPINFO when a picture is due for display. The index in that last record is then
 * mapped to a device pointer, read, and unmapped. Field order, widths and reserved space are part
 * of the contract, so none of them can change on this side alone.
 */
#pragma once
// The parts of NVIDIA's NVCUVID (NVDEC) interface that the NVDEC decoder calls, declared from
// NVIDIA's published Video Codec interface for 64-bit Linux (where `unsigned long` is 64 bits):
// opaque handles, the records the calls read or fill, and the process-wide function table that
// load_nvcuvid fills. The reserved tails keep each record at the size the library expects;
// records are zero-initialised before use. The picture parameters that the parser hands to the
// decode callback are passed through untouched, so they stay opaque here.

#include <cstdint>

#include "common/cuda/cuda_api.h"

namespace Mirn::cuda {

using CUvideodecoder = void*;
using CUvideoparser = void*;
using CUvideoctxlock = struct CUcontextlock_st*;
using CUvideotimestamp = long long;
struct CUVIDPICPARAMS;  // opaque: from the parser's decode callback to cuvidDecodePicture

// The fixed 32-bit underlying type gives each enum its size in the records, and lets a field hold
// a value the library writes that has no name here.
enum cudaVideoCodec : int32_t { cudaVideoCodec_H264 = 4, cudaVideoCodec_JPEG = 5, cudaVideoCodec_HEVC = 8 };
enum cudaVideoSurfaceFormat : int32_t { cudaVideoSurfaceFormat_NV12 = 0 };
enum cudaVideoDeinterlaceMode : int32_t { cudaVideoDeinterlaceMode_Weave = 0, cudaVideoDeinterlaceMode_Adaptive = 2 };
enum cudaVideoChromaFormat : int32_t { cudaVideoChromaFormat_420 = 1 };
enum cuvidDecodeStatus : int32_t { cuvidDecodeStatus_Success = 2 };
constexpr unsigned long cudaVideoCreate_PreferCUVID = 4;
// Packet flags are bits to be combined: a packet that carries a timestamp and ends a picture has 2
// | 8 = 10. The end-of-picture bit lets the parser hand over the picture without waiting for the
// next one to begin.
constexpr unsigned long CUVID_PKT_TIMESTAMP = 2;
constexpr unsigned long CUVID_PKT_ENDOFPICTURE = 8;

// Filled by the parser for the sequence callback.
struct CUVIDEOFORMAT {
    cudaVideoCodec codec;
    struct {
        uint32_t numerator;
        uint32_t denominator;
    } frame_rate;
    uint8_t progressive_sequence;
    // Stored less 8, so 10-bit video has 2 here; CUVIDDECODECREATEINFO::bitDepthMinus8 uses the
    // same form.
    uint8_t bit_depth_luma_minus8;
    uint8_t bit_depth_chroma_minus8;
    uint8_t min_num_decode_surfaces;
    // The coded size is padded to whole coding blocks and can exceed the visible picture:
    // 1080-line H.264 is typically coded as 1088 lines, with `display_area` giving the 1080 to
    // show.
    uint32_t coded_width;
    uint32_t coded_height;
    struct {
        int32_t left, top, right, bottom;
    } display_area;
    cudaVideoChromaFormat chroma_format;
    uint32_t bitrate;
    struct {
        int32_t x, y;
    } display_aspect_ratio;
    struct {
        uint8_t video_format : 3;
        uint8_t video_full_range_flag : 1;
        uint8_t reserved_zero_bits : 4;
        uint8_t color_primaries;
        uint8_t transfer_characteristics;
        uint8_t matrix_coefficients;
    } video_signal_description;
    uint32_t seqhdr_data_length;
};
static_assert(sizeof(CUVIDEOFORMAT) == 64);

// Arrives in display order, which can differ from decode order. `picture_index` is what
// cuvidMapVideoFrame takes, and the field flags have counterparts in CUVIDPROCPARAMS.
struct CUVIDPARSERDISPINFO {
    int32_t picture_index;
    int32_t progressive_frame;
    int32_t top_field_first;
    int32_t repeat_first_field;
    CUvideotimestamp timestamp;
};
static_assert(sizeof(CUVIDPARSERDISPINFO) == 24);

using PFNVIDSEQUENCECALLBACK = int (*)(void* user, CUVIDEOFORMAT* format);
using PFNVIDDECODECALLBACK = int (*)(void* user, CUVIDPICPARAMS* picture);
using PFNVIDDISPLAYCALLBACK = int (*)(void* user, CUVIDPARSERDISPINFO* display);

// The callbacks run inside cuvidParseVideoData, on the calling thread, with `pUserData` as their
// first argument. Returning 0 from one reports failure to the parser.
struct CUVIDPARSERPARAMS {
    cudaVideoCodec CodecType;
    uint32_t ulMaxNumDecodeSurfaces;
    // Timestamp units per second; 0 selects the default of 10,000,000, which makes one unit 100
    // ns.
    uint32_t ulClockRate;
    uint32_t ulErrorThreshold;
    uint32_t ulMaxDisplayDelay;
    uint32_t uReserved1[5];
    void* pUserData;
    PFNVIDSEQUENCECALLBACK pfnSequenceCallback;
    PFNVIDDECODECALLBACK pfnDecodePicture;
    PFNVIDDISPLAYCALLBACK pfnDisplayPicture;
    void* pvReserved2[7];
    void* pExtVideoInfo;
};
static_assert(sizeof(CUVIDPARSERPARAMS) == 136);

// `timestamp` counts only when `flags` has CUVID_PKT_TIMESTAMP.
struct CUVIDSOURCEDATAPACKET {
    unsigned long flags;
    unsigned long payload_size;
    const uint8_t* payload;
    CUvideotimestamp timestamp;
};

// Has 16-bit edges, while CUVIDEOFORMAT::display_area has 32-bit ones, so copying from one to the
// other narrows each value.
struct CuvidRect {
    int16_t left, top, right, bottom;
};

struct CUVIDDECODECREATEINFO {
    unsigned long ulWidth;
    unsigned long ulHeight;
    unsigned long ulNumDecodeSurfaces;
    cudaVideoCodec CodecType;
    cudaVideoChromaFormat ChromaFormat;
    unsigned long ulCreationFlags;
    unsigned long bitDepthMinus8;
    unsigned long ulIntraDecodeOnly;
    // Upper bounds for a later cuvidReconfigureDecoder; a stream that grows past them needs a new
    // decoder.
    unsigned long ulMaxWidth;
    unsigned long ulMaxHeight;
    unsigned long Reserved1;
    CuvidRect display_area;
    cudaVideoSurfaceFormat OutputFormat;
    cudaVideoDeinterlaceMode DeinterlaceMode;
    unsigned long ulTargetWidth;
    unsigned long ulTargetHeight;
    // Limits how many frames may be mapped at the same time.
    unsigned long ulNumOutputSurfaces;
    CUvideoctxlock vidLock;
    CuvidRect target_rect;
    unsigned long Reserved2[5];
};
// Holds only where `unsigned long` is 8 bytes; a 4-byte one would shift nearly every field.
static_assert(sizeof(CUVIDDECODECREATEINFO) == 176);

// The sizes are 32-bit here, unlike the `unsigned long` ones in CUVIDDECODECREATEINFO, so the two
// records cannot share a layout. It has no codec or chroma field: those stay as created.
struct CUVIDRECONFIGUREDECODERINFO {
    uint32_t ulWidth;
    uint32_t ulHeight;
    uint32_t ulTargetWidth;
    uint32_t ulTargetHeight;
    uint32_t ulNumDecodeSurfaces;
    uint32_t reserved1[12];
    CuvidRect display_area;
    CuvidRect target_rect;
    uint32_t reserved2[11];
};

struct CUVIDPROCPARAMS {
    int32_t progressive_frame;
    int32_t second_field;
    int32_t top_field_first;
    int32_t unpaired_field;
    uint32_t reserved_flags;
    uint32_t reserved_zero;
    unsigned long long raw_input_dptr;
    uint32_t raw_input_pitch;
    uint32_t raw_input_format;
    unsigned long long raw_output_dptr;
    uint32_t raw_output_pitch;
    uint32_t Reserved1;
    // The work that produces the mapped frame is queued on this stream, so later work on the same
    // stream sees the finished picture.
    CUstream output_stream;
    uint32_t Reserved[46];
    void* Reserved2[2];
};

struct CUVIDGETDECODESTATUS {
    cuvidDecodeStatus decodeStatus;
    uint32_t reserved[31];
    void* pReserved[8];
};

// Entries start null, so `complete` has to be checked before calling through the table.
struct NvcuvidFunctions {
    bool complete = false;  // every entry below was found
    CUresult (*cuvidCreateVideoParser)(CUvideoparser* parser, CUVIDPARSERPARAMS* parameters) = nullptr;
    CUresult (*cuvidParseVideoData)(CUvideoparser parser, CUVIDSOURCEDATAPACKET* packet) = nullptr;
    CUresult (*cuvidDestroyVideoParser)(CUvideoparser parser) = nullptr;
    CUresult (*cuvidCreateDecoder)(CUvideodecoder* decoder, CUVIDDECODECREATEINFO* info) = nullptr;
    CUresult (*cuvidDestroyDecoder)(CUvideodecoder decoder) = nullptr;
    CUresult (*cuvidDecodePicture)(CUvideodecoder decoder, CUVIDPICPARAMS* picture) = nullptr;
    CUresult (*cuvidGetDecodeStatus)(CUvideodecoder decoder, int32_t pictureIndex,
                                     CUVIDGETDECODESTATUS* status) = nullptr;
    CUresult (*cuvidReconfigureDecoder)(CUvideodecoder decoder, CUVIDRECONFIGUREDECODERINFO* info) = nullptr;
    // The 64-bit variants (cuvidMapVideoFrame64 / cuvidUnmapVideoFrame64).
    CUresult (*cuvidMapVideoFrame)(CUvideodecoder decoder, int32_t pictureIndex, unsigned long long* devicePointer,
                                   uint32_t* pitch, CUVIDPROCPARAMS* parameters) = nullptr;
    // Takes the device pointer that the map call returned, not the picture index, and frees the
    // output surface for another frame.
    CUresult (*cuvidUnmapVideoFrame)(CUvideodecoder decoder, unsigned long long devicePointer) = nullptr;
    CUresult (*cuvidCtxLockCreate)(CUvideoctxlock* lock, CUcontext context) = nullptr;
    CUresult (*cuvidCtxLockDestroy)(CUvideoctxlock lock) = nullptr;
    CUresult (*cuvidCtxLock)(CUvideoctxlock lock, uint32_t flags) = nullptr;
    CUresult (*cuvidCtxUnlock)(CUvideoctxlock lock, uint32_t flags) = nullptr;
};

const NvcuvidFunctions& cuvid();

}  // namespace Mirn::cuda
