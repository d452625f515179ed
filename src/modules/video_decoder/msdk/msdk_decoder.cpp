/*
 * Runs one oneVPL session on a thread of its own and turns coded frames into pictures for the
 * render thread. decode and tryDecode put a frame into handOver; threadMain takes it, and
 * decodeOne sets the decoder up if needed, submits the bytes, waits for the surface and gives it
 * to publish, which copies it into output. uploadDecodedImageToGl later moves the copy to OpenGL
 * on the render thread. The two sides meet in handOver, output and the atomics of Impl, while the
 * session is used by the decoder thread until the destructor has joined it.
 */
#include "modules/video_decoder/msdk/msdk_decoder.h"

#include <vpl/mfx.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/display_names.h"
#include "modules/video_decoder/coded_frame_hand_over.h"
#include "modules/video_decoder/decoded_picture_transfer.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

// Bound shared by three loops: header parsing and submission for one frame, and the waits for one
// surface. It keeps a stubborn frame from holding the decoder thread for good.
constexpr int kAttempts = 10;

struct StatusText {
    int32_t code;
    const char* text;
};

// Searched from top to bottom by mfx_status_text; the order carries no meaning as long as no code
// appears twice.
constexpr StatusText kStatusTexts[] = {
    {MFX_ERR_NONE, "MFX_ERR_NONE: no error"},
    {MFX_ERR_UNKNOWN, "MFX_ERR_UNKNOWN: unknown error"},
    {MFX_ERR_NULL_PTR, "MFX_ERR_NULL_PTR: null pointer"},
    {MFX_ERR_UNSUPPORTED, "MFX_ERR_UNSUPPORTED: unsupported feature"},
    {MFX_ERR_MEMORY_ALLOC, "MFX_ERR_MEMORY_ALLOC: failed to allocate memory"},
    {MFX_ERR_NOT_ENOUGH_BUFFER, "MFX_ERR_NOT_ENOUGH_BUFFER: insufficient buffer at input/output"},
    {MFX_ERR_INVALID_HANDLE, "MFX_ERR_INVALID_HANDLE: invalid handle"},
    {MFX_ERR_LOCK_MEMORY, "MFX_ERR_LOCK_MEMORY: failed to lock the memory block"},
    {MFX_ERR_NOT_INITIALIZED, "MFX_ERR_NOT_INITIALIZED: member function called before initialization"},
    {MFX_ERR_NOT_FOUND, "MFX_ERR_NOT_FOUND: the specified object is not found"},
    {MFX_ERR_MORE_DATA, "MFX_ERR_MORE_DATA: expect more data at input"},
    {MFX_ERR_MORE_SURFACE, "MFX_ERR_MORE_SURFACE: expect more surface at output"},
    {MFX_ERR_ABORTED, "MFX_ERR_ABORTED: operation aborted"},
    {MFX_ERR_DEVICE_LOST, "MFX_ERR_DEVICE_LOST: lose the HW acceleration device"},
    {MFX_ERR_INCOMPATIBLE_VIDEO_PARAM, "MFX_ERR_INCOMPATIBLE_VIDEO_PARAM: incompatible video parameters"},
    {MFX_ERR_INVALID_VIDEO_PARAM, "MFX_ERR_INVALID_VIDEO_PARAM: invalid video parameters"},
    {MFX_ERR_UNDEFINED_BEHAVIOR, "MFX_ERR_UNDEFINED_BEHAVIOR: undefined behavior"},
    {MFX_ERR_DEVICE_FAILED, "MFX_ERR_DEVICE_FAILED: device operation failure"},
    {MFX_ERR_MORE_BITSTREAM, "MFX_ERR_MORE_BITSTREAM: expect more bitstream buffers at output"},
    {MFX_ERR_GPU_HANG, "MFX_ERR_GPU_HANG: device operation failure caused by GPU hang"},
    {MFX_ERR_REALLOC_SURFACE, "MFX_ERR_REALLOC_SURFACE: bigger output surface required"},
    {MFX_ERR_RESOURCE_MAPPED, "MFX_ERR_RESOURCE_MAPPED: write access is already acquired"},
    {MFX_ERR_NOT_IMPLEMENTED, "MFX_ERR_NOT_IMPLEMENTED: feature or function not implemented"},
    {MFX_WRN_IN_EXECUTION, "MFX_WRN_IN_EXECUTION: the previous asynchronous operation is in execution"},
    {MFX_WRN_DEVICE_BUSY, "MFX_WRN_DEVICE_BUSY: the HW acceleration device is busy"},
    {MFX_WRN_VIDEO_PARAM_CHANGED, "MFX_WRN_VIDEO_PARAM_CHANGED: the video parameters are changed during decoding"},
    {MFX_WRN_PARTIAL_ACCELERATION, "MFX_WRN_PARTIAL_ACCELERATION: SW is used"},
    {MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, "MFX_WRN_INCOMPATIBLE_VIDEO_PARAM: incompatible video parameters"},
    {MFX_WRN_VALUE_NOT_CHANGED, "MFX_WRN_VALUE_NOT_CHANGED: the value is saturated based on its valid range"},
    {MFX_WRN_OUT_OF_RANGE, "MFX_WRN_OUT_OF_RANGE: the value is out of valid range"},
    {MFX_WRN_FILTER_SKIPPED, "MFX_WRN_FILTER_SKIPPED: one of requested filters has been skipped"},
    {MFX_ERR_NONE_PARTIAL_OUTPUT, "MFX_ERR_NONE_PARTIAL_OUTPUT: frame is not ready, but bitstream contains partial output"},
    {MFX_WRN_ALLOC_TIMEOUT_EXPIRED, "MFX_WRN_ALLOC_TIMEOUT_EXPIRED: timeout expired for internal frame allocation"},
    {MFX_ERR_MORE_DATA_SUBMIT_TASK,
     "MFX_ERR_MORE_DATA_SUBMIT_TASK: return MFX_ERR_MORE_DATA but submit internal asynchronous task"},
};

// A value outside the three cases aborts the process instead of reaching oneVPL as a wrong codec
// id.
mfxU32 mfx_codec(Config::NvdecCodec codec) {
    switch (codec) {
        case Config::NvdecCodec::h264: return MFX_CODEC_AVC;
        case Config::NvdecCodec::h265: return MFX_CODEC_HEVC;
        case Config::NvdecCodec::m_j_p_e_g: return MFX_CODEC_JPEG;
    }
    dump_core_and_abort("Invalid enum value");
}

// One session on implementation 0 of the loader; no filter properties.
mfxSession create_session(mfxLoader loader) {
    if (MFXCreateConfig(loader) == nullptr) {
        MIRN_LOG_ERROR("Failed to create the mfx session config");
        return nullptr;
    }
    // On failure the result is null and the loader stays loaded; unloading it is left to the
    // caller.
    mfxSession session = nullptr;
    const mfxStatus status = MFXCreateSession(loader, 0, &session);
    if (status != MFX_ERR_NONE) {
        MIRN_LOG_ERROR("Failed to initialize Intel MSDK decoder: %s", mfx_status_text(status).c_str());
        return nullptr;
    }
    return session;
}

}  // namespace

std::string mfx_status_text(int32_t status) {
    for (const StatusText& s : kStatusTexts) {
        if (s.code == status) return s.text;
    }
    return "Unknown Error";
}

// Primaries 1 select the hd formats and 6 the sd formats. For example (1, 0) gives hd_reduced and
// (6, 1) gives sd_full. With primaries 1 a non-zero range counts as full, but with 6 a range other
// than 0 or 1 falls through to the last line, as unknown primaries do: (6, 2) and (2, 0) both give
// hd_full.
ColorFormat msdk_color_format(int32_t colorPrimaries, int32_t videoFullRange) {
    if (colorPrimaries == 1) return videoFullRange == 0 ? ColorFormat::y_cb_cr_hd_reduced : ColorFormat::y_cb_cr_hd_full;
    if (colorPrimaries == 6) {
        if (videoFullRange == 0) return ColorFormat::y_cb_cr_sd_reduced;
        if (videoFullRange == 1) return ColorFormat::y_cb_cr_sd_full;
    }
    return ColorFormat::y_cb_cr_hd_full;
}

// State behind one decoder. It has no destructor that frees the oneVPL handles: ~MsdkDecoder
// closes the session and unloads the loader, and create does so by hand when it gives up early.
struct MsdkDecoder::Impl {
    mfxLoader loader = nullptr;
    mfxSession session = nullptr;
    Config::NvdecCodec codec = Config::NvdecCodec::h264;
    DecodedFrameCallback callback = nullptr;
    void* user = nullptr;
    std::unique_ptr<DecodedPictureTransfer> output;

    CodedFrameHandOver handOver;
    // Cleared by the destructor. The loops of decodeOne test it too, so that joining the thread
    // does not have to wait for all their attempts.
    std::atomic<bool> running{true};
    // True between a successful MFXVideoDECODE_Init and the matching Close; it decides whether the
    // next frame goes through initialise and whether the destructor has a decoder to close.
    std::atomic<bool> initialised{false};
    std::atomic<bool> corruptedReference{false};
    // Raised on the decoder thread, read and reset by the caller of decode.
    std::atomic<uint64_t> errorCount{0};
    // Held as an integer copy of the ColorFormat, written when a header parses and read by publish
    // and by colorFormatName on the render thread.
    std::atomic<int32_t> colorFormat{static_cast<int32_t>(ColorFormat::y_cb_cr_hd_full)};
    // Last NumError seen from oneVPL. Not atomic, because just the decoder thread touches it.
    mfxU32 lastErrors = 0;
    double creationTime = time_now_s();
    std::thread thread;

    void threadMain();
    void initialise(mfxBitstream& bitstream);
    void decodeOne(CodedFrame& frame);
    void publish(mfxFrameSurface1* surface, const FrameMetadataOption& metadata);
};

// Tries to find a stream header in the bitstream and to start the decoder from it. Success shows
// in initialised alone; on failure it stays false, decodeOne drops the frame and the next frame
// tries again. The bitstream's offset and length may have moved on return.
void MsdkDecoder::Impl::initialise(mfxBitstream& bitstream) {
    for (int attempt = 0; attempt < kAttempts && bitstream.DataOffset < bitstream.DataLength; ++attempt) {
        const mfxU32 offset = bitstream.DataOffset;
        mfxExtVideoSignalInfo signal{};
        signal.Header.BufferId = MFX_EXTBUFF_VIDEO_SIGNAL_INFO;
        signal.Header.BufferSz = sizeof signal;
        // DecodeHeader fills the attached signal buffer with the stream's colour primaries and
        // range, which is how they reach msdk_color_format below.
        mfxExtBuffer* extensions[] = {&signal.Header};
        mfxVideoParam parameters{};
        // One task in flight is enough, since decodeOne waits for a surface before it submits more
        // data.
        parameters.AsyncDepth = 1;
        parameters.mfx.CodecId = mfx_codec(codec);
        parameters.mfx.FrameInfo.FourCC = MFX_FOURCC_NV12;
        parameters.mfx.FrameInfo.BitDepthLuma = 8;
        parameters.mfx.FrameInfo.BitDepthChroma = 8;
        // System memory output lets publish read the planes through ordinary pointers after Map.
        parameters.IOPattern = MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
        parameters.ExtParam = extensions;
        parameters.NumExtParam = 1;
        if (MFXVideoDECODE_DecodeHeader(session, &bitstream, &parameters) == MFX_ERR_NONE) {
            colorFormat = static_cast<int32_t>(msdk_color_format(signal.ColourPrimaries, signal.VideoFullRange));
            const mfxU32 fourcc = parameters.mfx.FrameInfo.FourCC;
            // DecodeHeader overwrites the requested format with that of the stream, so a 10-bit
            // stream can turn up here as P010. The code is printed lowest byte first, which is the
            // order of its four letters.
            if (fourcc != MFX_FOURCC_NV12) {
                MIRN_LOG_ERROR("Not NV12, unsupported: %c%c%c%c", static_cast<char>(fourcc & 0xFF),
                               static_cast<char>((fourcc >> 8) & 0xFF), static_cast<char>((fourcc >> 16) & 0xFF),
                               static_cast<char>((fourcc >> 24) & 0xFF));
                return;
            }
            // The colour description has been read by now, so Init gets the parameters without
            // extension buffers.
            parameters.ExtParam = nullptr;
            parameters.NumExtParam = 0;
            const mfxStatus status = MFXVideoDECODE_Init(session, &parameters);
            // oneVPL warnings are positive and errors negative, so this accepts a start with a
            // warning such as MFX_WRN_PARTIAL_ACCELERATION.
            if (status >= MFX_ERR_NONE) {
                initialised = true;
                return;
            }
            MIRN_LOG_WARN("MFXVideoDECODE_Init error: %s", mfx_status_text(status).c_str());
        }
        // If the offset did not move, another attempt would parse the same bytes with the same
        // result.
        if (bitstream.DataOffset == offset) return;
    }
}

// Copies a finished surface into output and tells the user when the copy went through. The surface
// must have been synchronised; its reference stays with decodeOne, which releases it afterwards.
void MsdkDecoder::Impl::publish(mfxFrameSurface1* surface, const FrameMetadataOption& metadata) {
    if (surface->FrameInterface == nullptr || surface->FrameInterface->Map(surface, MFX_MAP_READ) != MFX_ERR_NONE) {
        return;
    }
    // NV12 has one chroma sample pair for 2x2 pixels, so odd sizes are cut to even ones: 853
    // becomes 852.
    const int32_t w = surface->Info.CropW & ~1;
    const int32_t h = surface->Info.CropH & ~1;
    // oneVPL splits the pitch into two 16-bit halves: high 1 and low 4464 make 65536 + 4464 =
    // 70000 bytes.
    const int32_t pitch = surface->Data.PitchLow | (int32_t{surface->Data.PitchHigh} << 16);
    const DecodedPictureTransfer::Shape shape{VideoCaptureFormat::nv12, w, h};
    const auto color = static_cast<ColorFormat>(colorFormat.load());
    const auto result = output->publish(shape, color, metadata, [&](Frame& destination) {
        // The interleaved chroma plane has half the rows at the same pitch: with pitch 1920 and
        // height 1080, 2073600 bytes of luma and 1036800 of chroma.
        const int32_t sizes[3] = {pitch * h, pitch * (h / 2), 0};
        const int32_t strides[3] = {pitch, pitch, 0};
        uint8_t* const planes[3] = {surface->Data.Y, surface->Data.UV, nullptr};
        return frame_copy(frame_new_from_external_data(VideoCaptureFormat::nv12, w, h, sizes, strides, planes),
                          destination);
    });
    // The planes are readable only while mapped, so this has to follow the copy made by the
    // lambda.
    surface->FrameInterface->Unmap(surface);
    if (result == DecodedPictureTransfer::Result::Done && callback != nullptr) callback(user);
}

// Decodes one coded frame from start to end on the decoder thread. An empty frame enters neither
// loop and yields nothing.
void MsdkDecoder::Impl::decodeOne(CodedFrame& frame) {
    // A bitstream of the frame with room to spare, 32-byte aligned as oneVPL wants it.
    const size_t capacity = ((frame.data.size() + 1024) / 32) * 32;
    // Aligning the pointer upwards skips at most 31 bytes, which the extra 32 cover: an address
    // ending in 0x08 moves on to 0x20.
    std::vector<mfxU8> storage(capacity + 32);
    mfxU8* data = reinterpret_cast<mfxU8*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t{31});
    std::copy(frame.data.begin(), frame.data.end(), data);
    mfxBitstream bitstream{};
    bitstream.Data = data;
    bitstream.DataLength = static_cast<mfxU32>(frame.data.size());
    bitstream.MaxLength = static_cast<mfxU32>(capacity);
    // Tells oneVPL that the frame is whole, so it need not wait for the start of the next one
    // before decoding.
    bitstream.DataFlag = MFX_BITSTREAM_COMPLETE_FRAME;
    // All bits set marks the time as unknown. Metadata does not travel through oneVPL: publish
    // gets that of the frame being submitted.
    bitstream.TimeStamp = static_cast<mfxU64>(-1);
    if (!initialised.load()) initialise(bitstream);
    // A frame whose header did not parse (no parameter sets yet) is dropped.
    if (!initialised.load()) return;
    // initialise may have consumed bytes, so the bitstream is rewound to let the decoder see the
    // frame from its first byte, headers included.
    bitstream.DataOffset = 0;
    bitstream.DataLength = static_cast<mfxU32>(frame.data.size());
    mfxStatus status = MFX_ERR_NONE;
    for (int attempt = 0; attempt < kAttempts && bitstream.DataOffset < frame.data.size() && running.load(); ++attempt) {
        mfxFrameSurface1* surface = nullptr;
        mfxSyncPoint sync = nullptr;
        status = MFXVideoDECODE_DecodeFrameAsync(session, &bitstream, nullptr, &surface, &sync);
        if (status == MFX_WRN_DEVICE_BUSY) {
            // A busy device uses up one of the ten attempts, so a frame waits about 30 ms in total
            // before it is given up.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            continue;
        }
        if (status == MFX_ERR_INCOMPATIBLE_VIDEO_PARAM) {
            // New stream parameters: the next frame sets oneVPL up again.
            MFXVideoDECODE_Close(session);
            initialised = false;
            return;
        }
        // MFX_ERR_MORE_DATA is normal here: the input was taken but no picture is due yet. Other
        // errors are logged and the loop goes on with the bytes that remain.
        if (status != MFX_ERR_NONE && status != MFX_WRN_VIDEO_PARAM_CHANGED && status != MFX_ERR_MORE_DATA) {
            MIRN_LOG_WARN("MFXVideoDECODE_DecodeFrameAsync error: %s", mfx_status_text(status).c_str());
        }
        mfxDecodeStat stat{};
        if (MFXVideoDECODE_GetDecodeStat(session, &stat) == MFX_ERR_NONE && stat.NumError != lastErrors) {
            lastErrors = stat.NumError;
            // Counts changes, not errors: NumError going from 3 to 7 adds 1.
            errorCount.fetch_add(1);
        }
        if (sync == nullptr || surface == nullptr) continue;
        mfxStatus synced = MFX_WRN_IN_EXECUTION;
        for (int wait = 0; synced == MFX_WRN_IN_EXECUTION && wait < kAttempts && running.load(); ++wait) {
            // Waits up to 100 ms a time and at most ten times, so about one second, and checks
            // running in between.
            synced = MFXVideoCORE_SyncOperation(session, sync, 100);
        }
        if (synced == MFX_ERR_NONE) {
            corruptedReference = (surface->Data.Corrupted & MFX_CORRUPTION_REFERENCE_FRAME) != 0;
            publish(surface, frame.metadata);
        } else {
            MIRN_LOG_WARN("MFXVideoCORE_SyncOperation error: %s", mfx_status_text(synced).c_str());
        }
        // No work surface was passed in, so oneVPL allocated this one and handed over a reference.
        // It is released whether or not the sync worked, else the surface could not be reused.
        if (surface->FrameInterface != nullptr) surface->FrameInterface->Release(surface);
    }
}

void MsdkDecoder::Impl::threadMain() {
    set_thread_info("Intel Decode", kThreadWorker);
    while (running.load()) {
        CodedFrame frame;
        // Coming back without a frame leads to the loop condition, where a stop is noticed.
        if (!handOver.take(frame, kHandOverTakeWait)) continue;
        decodeOne(frame);
        // Called once for each frame taken, also when decodeOne dropped it.
        handOver.finish();
    }
}

std::unique_ptr<MsdkDecoder> MsdkDecoder::create(const TransferServices& services, Config::NvdecCodec codec,
                                                 TextureFilter filter, DecodedFrameCallback callback, void* user) {
    MIRN_ASSERT_THREAD(kThreadRender);
    mfxLoader loader = MFXLoad();
    if (loader == nullptr) {
        MIRN_LOG_ERROR("Failed to creat the mfx loader, check your intel graphics drivers");
        return nullptr;
    }
    mfxSession trial = create_session(loader);
    if (trial == nullptr) {
        MFXUnload(loader);
        return nullptr;
    }
    // The trial session is closed at once; the decoder keeps a second session from the same
    // loader.
    MFXClose(trial);
    auto impl = std::make_unique<Impl>();
    impl->session = create_session(loader);
    if (impl->session == nullptr) {
        MFXUnload(loader);
        return nullptr;
    }
    impl->loader = loader;
    impl->codec = codec;
    impl->callback = callback;
    impl->user = user;
    impl->output = std::make_unique<DecodedPictureTransfer>(services, filter);
    Impl* raw = impl.get();
    // Started last, because the thread reads the fields set above. The raw pointer stays good when
    // the unique_ptr moves, and the destructor joins the thread before Impl is freed.
    impl->thread = std::thread([raw] { raw->threadMain(); });
    return std::make_unique<MsdkDecoder>(std::move(impl));
}

MsdkDecoder::MsdkDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The thread must be gone before anything is closed, as it may be inside a oneVPL call. After that
// come the decoder, its session and last the loader the session came from.
MsdkDecoder::~MsdkDecoder() {
    if (!impl_) return;
    impl_->running = false;
    impl_->handOver.wake();
    if (impl_->thread.joinable()) impl_->thread.join();
    if (impl_->initialised.load()) MFXVideoDECODE_Close(impl_->session);
    MFXClose(impl_->session);
    MFXUnload(impl_->loader);
}

void MsdkDecoder::decode(CodedFrame&& frame, int32_t timeoutMs) {
    if (!impl_) return;
    // Warns once the count passes 50 while a frame is still pending, then starts counting from
    // zero so the message is not repeated for each frame.
    if (impl_->handOver.pending() && impl_->errorCount.load() > 50) {
        impl_->errorCount = 0;
        MIRN_LOG_WARN("The Intel HW decoder is experiencing an excessive error rate (is the decode load higher than "
                      "the HW can handle or is the bitstream broken?)");
    }
    // A true result from put is reported as dropped data, but not during the first
    // kHandOverQuietStartSeconds after creation.
    if (impl_->handOver.put(std::move(frame), timeoutMs) && time_now_s() - impl_->creationTime > kHandOverQuietStartSeconds) {
        MIRN_LOG_WARN("Dropping data in Intel HW decoder (is the decode load higher than the HW can handle?)");
    }
}

void MsdkDecoder::tryDecode(CodedFrame&& frame) {
    if (!impl_) return;
    if (impl_->handOver.tryPut(std::move(frame)) == CodedFrameHandOver::TryResult::Replaced) {
        MIRN_LOG_WARN("Dropping data in Intel HW decoder (is the decode load higher than the HW can handle?)");
    }
}

uint64_t MsdkDecoder::framesLost() const { return impl_ ? impl_->handOver.lost() : 0; }

// Unlike decode, this and the calls below use impl_ without a test, so the decoder must be valid.
bool MsdkDecoder::uploadDecodedImageToGl() {
    MIRN_ASSERT_THREAD(kThreadRender);
    bool replaced = false;
    return impl_->output->upload(replaced);
}

Texture MsdkDecoder::texture() {
    MIRN_ASSERT_THREAD(kThreadRender);
    return impl_->output->texture();
}

// Turns false again when the stream parameters change, until a later frame has set the decoder up.
bool MsdkDecoder::isReady() const { return impl_->initialised.load(); }

// Names the format of the last header parsed, which can be ahead of the picture now in the
// texture.
std::string MsdkDecoder::colorFormatName() {
    MIRN_ASSERT_THREAD(kThreadRender);
    return to_string(static_cast<ColorFormat>(impl_->colorFormat.load()));
}

FrameMetadataOption MsdkDecoder::lastFrameMetadata() {
    MIRN_ASSERT_THREAD(kThreadRender);
    return impl_->output->lastMetadata();
}

bool MsdkDecoder::lastPictureFlag() const { return impl_->corruptedReference.load(); }

}  // namespace Mirn
