/*
 * Decodes through NVCUVID on a thread of its own and converts pictures to RGBA with CUDA on the
 * render thread. threadMain feeds each packet to the video parser, which calls back on the same
 * thread: sequence creates or adapts the decoder, decodePicture submits a picture and display
 * queues its index with the metadata of its packet. uploadDecodedImageToGl takes the newest entry,
 * maps the decoded surface, runs a kernel that writes into a pixel buffer shared with OpenGL and
 * loads the texture from it. The decoder, the queue and the metadata are guarded by the state
 * mutex, and the flags are atomics.
 */
#include "modules/video_decoder/nvdec/nvdec.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <atomic>
#include <thread>
#include <vector>

#include "common/cuda/cuda_common.h"
#include "common/cuda/cuda_device.h"
#include "common/cuda/cuda_loader.h"
#include "common/display_names.h"
#include "mirn_rs/sps_parser.h"
#include "graphics/gl/pbo.h"
#include "modules/video_decoder/coded_frame_hand_over.h"
#include "sync/transfer_services.h"
#include "utils/checked_cast.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/mutex.h"
#include "utils/thread.h"

namespace Mirn {

using namespace cuda;

namespace {

// After creation, decode keeps quiet about dropped data for this long.
constexpr double kQuietStartSeconds = 5.0;
// Passed to take as its wait; when no frame comes, the decode loop looks at running and ok again.
constexpr auto kTakeWait = std::chrono::milliseconds(113);

cudaVideoCodec nvdec_codec(Config::NvdecCodec codec) {
    switch (codec) {
        case Config::NvdecCodec::h264: return cudaVideoCodec_H264;
        case Config::NvdecCodec::h265: return cudaVideoCodec_HEVC;
        case Config::NvdecCodec::m_j_p_e_g: return cudaVideoCodec_JPEG;
    }
    dump_core_and_abort("Invalid enum value");
}

}  // namespace
namespace nvdec_detail {
// The context lock and the four conversion kernels (one per colour format) of one decoder.
struct CudaDecodeDevice {
    // Shared by the decoder, which gets it as vidLock, and the upload, which takes it around its
    // CUDA calls.
    CUvideoctxlock lock = nullptr;
    // The upload indexes this with the value of the ColorFormat, so the enum's numbers 0 to 3 must
    // agree with the kernel numbers.
    std::array<CudaKernel, 4> kernels;

    CudaDecodeDevice() = default;
    // Declaring the move constructor deleted also rules out copies, so the lock has one owner and
    // is destroyed once.
    CudaDecodeDevice(CudaDecodeDevice&&) = delete;
    ~CudaDecodeDevice() {
        // The kernels go first, in reverse order of loading, and the lock after them.
        for (int i = 3; i >= 0; --i) kernels[i] = CudaKernel();
        if (lock != nullptr) {
            const CUresult result = cuvid().cuvidCtxLockDestroy(lock);
            if (result != CUDA_SUCCESS) MIRN_LOG_WARN("Failed cuvidCtxLockDestroy (%s)", cuda_result_desc(result).name);
        }
    }
    // May fail halfway. A kernel that does not load leaves the lock and the earlier kernels in
    // place for the destructor to free.
    bool create(const CudaDevice& device) {
        if (!device.isValid()) {
            MIRN_LOG_ERROR("Cuda not available");
            return false;
        }
        const CUresult result = cuvid().cuvidCtxLockCreate(&lock, device.context());
        if (result != CUDA_SUCCESS) {
            // Null keeps the destructor from destroying a lock that was not created.
            lock = nullptr;
            MIRN_LOG_ERROR("Faild to create cuvid context lock (%s)", cuda_result_desc(result).name);
            return false;
        }
        const char* image = cuda_kernel_image("nv12_to_rgb");
        for (int i = 0; i < 4; ++i) {
            // Names run from nv12_to_rgb_0 to nv12_to_rgb_3.
            const std::string name = "nv12_to_rgb_" + std::to_string(i);
            if (!cu_load_kernel(image, kernels[i], name.c_str())) return false;
        }
        return true;
    }
};
// One picture waiting to be shown. info holds the index of a decoder surface and its field flags,
// not pixels; those stay in the decoder until the upload maps them.
struct DisplayEntry {
    CUVIDPARSERDISPINFO info{};
    FrameMetadataOption metadata;
};
}  // namespace nvdec_detail
using nvdec_detail::CudaDecodeDevice;
using nvdec_detail::DisplayEntry;

// Unknown primaries give hd_full whatever the range says, and set fallback so that the display
// name can tell. For example primaries 6 without full range give sd_reduced, while primaries 2
// give hd_full with fallback true.
ColorFormat nvdec_color_format(int32_t colorPrimaries, bool fullRange, bool& fallback) {
    fallback = false;
    if (colorPrimaries == 1) return fullRange ? ColorFormat::y_cb_cr_hd_full : ColorFormat::y_cb_cr_hd_reduced;
    if (colorPrimaries == 6) return fullRange ? ColorFormat::y_cb_cr_sd_full : ColorFormat::y_cb_cr_sd_reduced;
    fallback = true;
    return ColorFormat::y_cb_cr_hd_full;
}

struct Nvdec::Impl {
    std::function<Texture()> defaultTexture;  // shown before the first picture
    Texture output;
    // A one-byte stand-by until the first picture's size is known; the upload then replaces it.
    std::unique_ptr<Pbo> pbo = std::make_unique<Pbo>(PboType::Unpack, 1);
    TextureFilter filter = TextureFilter::Mipmap;
    // Given to both the parser and the decoder, since the picture indices the parser hands out
    // number the decoder's surfaces.
    int32_t maxDecodeSurfaces = 0;
    Config::NvdecCodec codec = Config::NvdecCodec::h264;
    DecodedFrameCallback callback = nullptr;
    void* user = nullptr;

    // Cleared by the destructor, or by the decode thread itself when it cannot set up its device.
    std::atomic<bool> running{true};
    // The device and its kernels exist; until then the upload returns without touching state.
    std::atomic<bool> ready{false};
    // Health of the whole decoder. Once it is false nothing here sets it to true again: the decode
    // loop ends and tryDecode ignores frames.
    std::atomic<bool> ok{true};
    // Set by the first decoder created and not cleared afterwards; this is what isReady reports.
    std::atomic<bool> decoderCreated{false};
    // Raised by sequence and taken back by the next upload, which rebuilds the colour format name.
    std::atomic<bool> formatChanged{false};
    double creationTime = time_now_s();
    CodedFrameHandOver handOver;

    struct DecoderState {
        // Declared before decodeDevice, so it is destroyed after it: the lock and kernels need the
        // device's context when they are freed.
        CudaDevice device;
        std::unique_ptr<CudaDecodeDevice> decodeDevice;
        std::vector<DisplayEntry> displayQueue;  // newest first
        CUvideodecoder decoder = nullptr;
        int32_t displayWidth = 0, displayHeight = 0;
        // Coded size the decoder was created with, the limit for reconfiguring it. A
        // reconfiguration to a smaller size leaves it as it is.
        uint32_t maxCodedWidth = 0, maxCodedHeight = 0;
        bool fallbackColor = false;
        ColorFormat colorFormat = ColorFormat::y_cb_cr_hd_full;
        // Wraps from 255 to 0, which matches the 256 slots below, so a packet number is always a
        // legal index.
        uint8_t packetCounter = 0;
        std::array<FrameMetadataOption, 256> metadataByPacket{};
    };
    Mutex<DecoderState> state{"DecodeThreadShared::decoderShared"};

    std::thread thread;
    // Registration of pbo with CUDA, meaningful while registered is true. This and the fields
    // below belong to the render side; the decode thread does not touch them.
    CUgraphicsResource resource = nullptr;
    bool registered = false;
    std::string colorFormatName;
    FrameMetadataOption lastUploaded;
    bool lastPicture = false;

    void threadMain();
    int sequence(CUVIDEOFORMAT* format);
    int decodePicture(CUVIDPICPARAMS* picture);
    int display(CUVIDPARSERDISPINFO* info);
    bool createDecoder(DecoderState& s, const CUVIDEOFORMAT& format, int32_t w, int32_t h);
};

namespace {
// The parser passes back the pointer given as pUserData, which is the Impl. In these callbacks a
// result of 0 reports failure to the parser.
int sequence_callback(void* user, CUVIDEOFORMAT* format) { return static_cast<Nvdec::Impl*>(user)->sequence(format); }
int decode_callback(void* user, CUVIDPICPARAMS* picture) {
    return static_cast<Nvdec::Impl*>(user)->decodePicture(picture);
}
int display_callback(void* user, CUVIDPARSERDISPINFO* info) { return static_cast<Nvdec::Impl*>(user)->display(info); }
}  // namespace

// Builds a decoder for the given format. The caller holds the state lock and has already destroyed
// any previous decoder, as s.decoder is overwritten.
bool Nvdec::Impl::createDecoder(DecoderState& s, const CUVIDEOFORMAT& format, int32_t w, int32_t h) {
    CUVIDDECODECREATEINFO info{};
    info.ulWidth = format.coded_width;
    info.ulHeight = format.coded_height;
    info.ulNumDecodeSurfaces = static_cast<unsigned long>(maxDecodeSurfaces);
    info.CodecType = format.codec;
    info.ChromaFormat = format.chroma_format;
    info.ulCreationFlags = cudaVideoCreate_PreferCUVID;
    info.bitDepthMinus8 = 0;
    // The maximum equals the present coded size, so a stream that grows later needs a new decoder.
    info.ulMaxWidth = format.coded_width;
    info.ulMaxHeight = format.coded_height;
    info.display_area = {static_cast<int16_t>(format.display_area.left), static_cast<int16_t>(format.display_area.top),
                         static_cast<int16_t>(format.display_area.right),
                         static_cast<int16_t>(format.display_area.bottom)};
    info.OutputFormat = cudaVideoSurfaceFormat_NV12;
    // Progressive streams are passed through; interlaced ones are deinterlaced by the decoder.
    info.DeinterlaceMode =
        format.progressive_sequence != 0 ? cudaVideoDeinterlaceMode_Weave : cudaVideoDeinterlaceMode_Adaptive;
    // The target is the display size, so mapped pictures come out at w x h without the padding of
    // the coded size.
    info.ulTargetWidth = static_cast<unsigned long>(w);
    info.ulTargetHeight = static_cast<unsigned long>(h);
    // One is enough because the upload unmaps a picture before it maps another.
    info.ulNumOutputSurfaces = 1;
    info.vidLock = s.decodeDevice->lock;
    info.target_rect = {0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h)};
    if (!cuda_check_error(cuvid().cuvidCreateDecoder(&s.decoder, &info), "Failed to create decoder", &ok)) {
        // The other methods test decoder for null to learn whether there is one, so a failed call
        // must not leave a value behind.
        s.decoder = nullptr;
        return false;
    }
    decoderCreated = true;
    s.displayWidth = w;
    s.displayHeight = h;
    s.maxCodedWidth = format.coded_width;
    s.maxCodedHeight = format.coded_height;
    return true;
}

// Reached from the parser and, for H.264, straight from threadMain. It locks state itself, so the
// caller must not hold the lock. Depending on what changed it keeps the decoder, reconfigures it
// or replaces it.
int Nvdec::Impl::sequence(CUVIDEOFORMAT* format) {
    auto s = state.lock();
    // A format of another codec than the configured one is refused without marking the decoder as
    // failed.
    if (format->codec != nvdec_codec(codec)) return 0;
    // The display area is what is shown: a stream coded as 1920x1088 with bottom 1080 gives a
    // height of 1080.
    const int32_t w = format->display_area.right - format->display_area.left;
    const int32_t h = format->display_area.bottom - format->display_area.top;
    if (w < 1 || h < 1) {
        MIRN_LOG_ERROR("Invalid video dimensions: %dx%d", w, h);
        ok = false;
        return 0;
    }
    bool fallback = false;
    const ColorFormat color = nvdec_color_format(format->video_signal_description.color_primaries,
                                                 format->video_signal_description.video_full_range_flag != 0, fallback);
    if (s->decoder != nullptr) {
        const bool sizeChanged = w != s->displayWidth || h != s->displayHeight;
        // Streams may repeat their sequence header, and an announced SPS is followed by the
        // parser's own report; with equal size and colour the decoder stays as it is.
        if (!sizeChanged && color == s->colorFormat) return ok ? 1 : 0;
        // Reconfiguring works within the size set at creation. A decoder made for 1920x1088 can go
        // to 1280x720 and back, but 2560x1440 or another colour format takes the path below and
        // gets a new decoder.
        if (color == s->colorFormat && format->coded_width <= s->maxCodedWidth &&
            format->coded_height <= s->maxCodedHeight) {
            CUVIDRECONFIGUREDECODERINFO info{};
            info.ulWidth = format->coded_width;
            info.ulHeight = format->coded_height;
            info.ulTargetWidth = static_cast<uint32_t>(w);
            info.ulTargetHeight = static_cast<uint32_t>(h);
            info.ulNumDecodeSurfaces = static_cast<uint32_t>(maxDecodeSurfaces);
            info.display_area = {static_cast<int16_t>(format->display_area.left),
                                 static_cast<int16_t>(format->display_area.top),
                                 static_cast<int16_t>(format->display_area.right),
                                 static_cast<int16_t>(format->display_area.bottom)};
            info.target_rect = {0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h)};
            if (cuda_check_error(cuvid().cuvidReconfigureDecoder(s->decoder, &info), "Failed to reconfigure decoder",
                                 &ok)) {
                s->displayWidth = w;
                s->displayHeight = h;
            }
            return ok ? 1 : 0;
        }
        cuda_check_error(cuvid().cuvidDestroyDecoder(s->decoder), "Failed to destroy decoder", &ok);
        // Cleared before createDecoder runs, so a failure there cannot leave the destroyed handle
        // in use.
        s->decoder = nullptr;
    }
    // Stored under the lock together with the decoder, since the upload picks its kernel by this
    // value.
    s->colorFormat = color;
    s->fallbackColor = fallback;
    formatChanged = true;
    createDecoder(*s, *format, w, h);
    return ok ? 1 : 0;
}

int Nvdec::Impl::decodePicture(CUVIDPICPARAMS* picture) {
    auto s = state.lock();
    // The picture's outcome is read at upload (cuvidGetDecodeStatus).
    if (s->decoder != nullptr) cuvid().cuvidDecodePicture(s->decoder, picture);
    return ok ? 1 : 0;
}

// Queues a picture for the render thread. The time stamp is the packet number set in threadMain
// and leads back to the metadata of the frame it came from, even if the parser shows pictures in
// another order than they were sent.
int Nvdec::Impl::display(CUVIDPARSERDISPINFO* info) {
    if (!ok) return 0;
    if (info->timestamp < 0 || info->timestamp >= 256) {
        // The time stamp is the packet number we gave; anything else means a confused parser.
        MIRN_LOG_ERROR("nvdec_handle_picture_display: Timestamp (nvdec_handle_picture_display) %lld > 255",
                       static_cast<long long>(info->timestamp));
        return 0;
    }
    {
        auto s = state.lock();
        DisplayEntry entry;
        entry.info = *info;
        entry.metadata = std::move(s->metadataByPacket[static_cast<size_t>(info->timestamp)]);
        // Emptied so that old metadata cannot be shown again when the number comes round after 256
        // packets.
        s->metadataByPacket[static_cast<size_t>(info->timestamp)] = FrameMetadataOption::none();
        // New pictures go to the front, where the upload looks.
        s->displayQueue.insert(s->displayQueue.begin(), std::move(entry));
    }
    // Called after the lock's scope has ended, so the user's code does not run with state locked.
    if (callback != nullptr) callback(user);
    return 1;
}

void Nvdec::Impl::threadMain() {
    set_thread_info("NVDEC Decode", kThreadWorker);
    {
        // Held while the device and kernels are made. If either fails, the thread ends with ready
        // still false, so the upload keeps returning false.
        auto s = state.lock();
        s->device = CudaDevice::create(0);
        if (!s->device.isValid()) {
            MIRN_LOG_ERROR("Failed to create CudaDevice on decode thread");
            running = false;
            return;
        }
        s->decodeDevice = std::make_unique<CudaDecodeDevice>();
        if (!s->decodeDevice->create(s->device)) {
            s->decodeDevice.reset();
            MIRN_LOG_ERROR("Failed to create CudaDecodeDevice on decode thread");
            running = false;
            return;
        }
    }
    ready = true;
    CUVIDPARSERPARAMS parameters{};
    parameters.CodecType = nvdec_codec(codec);
    parameters.ulMaxNumDecodeSurfaces = static_cast<uint32_t>(maxDecodeSurfaces);
    parameters.ulClockRate = 0;
    parameters.ulErrorThreshold = 50;
    // No display delay: the parser hands a picture out as soon as it can instead of holding some
    // back.
    parameters.ulMaxDisplayDelay = 0;
    parameters.pUserData = this;
    parameters.pfnSequenceCallback = sequence_callback;
    parameters.pfnDecodePicture = decode_callback;
    parameters.pfnDisplayPicture = display_callback;
    CUvideoparser parser = nullptr;
    if (!cuda_check_error(cuvid().cuvidCreateVideoParser(&parser, &parameters), "Failed to create video parser", &ok)) {
        parser = nullptr;
    }
    while (running.load() && ok.load()) {
        CodedFrame frame;
        if (!handOver.take(frame, kTakeWait)) continue;
        if (codec == Config::NvdecCodec::h264) {
            CUVIDEOFORMAT announced{};
            // Sets the decoder up from the frame's own SPS before the parser sees the data. This
            // must stay outside the locked scope below, because sequence takes the same lock.
            if (nvdec_format_from_sps(frame.data.data(), frame.data.size(), announced)) sequence(&announced);
        }
        uint8_t packet = 0;
        {
            auto s = state.lock();
            // The 257th packet gets number 0 again.
            packet = s->packetCounter++;
            // Stored before the data is parsed, because display may run inside that call and look
            // the metadata up.
            s->metadataByPacket[packet] = std::move(frame.metadata);
        }
        if (ok.load() && parser != nullptr) {
            CUVIDSOURCEDATAPACKET data{};
            // The packet carries our number as its time stamp and holds a whole picture, so the
            // parser need not wait for the next packet to find where it ends.
            data.flags = CUVID_PKT_TIMESTAMP | CUVID_PKT_ENDOFPICTURE;
            data.payload_size = frame.data.size();
            data.payload = frame.data.data();
            data.timestamp = packet;
            // The three callbacks run inside this call, on this thread, and lock state; it must
            // not be locked here.
            const CUresult result = cuvid().cuvidParseVideoData(parser, &data);
            if (result != CUDA_SUCCESS) MIRN_LOG_ERROR("Failed to decode (%s)", cuda_result_desc(result).name);
        }
        handOver.finish();
    }
    // The parser goes before the decoder, since its callbacks use the decoder.
    if (parser != nullptr) {
        const CUresult result = cuvid().cuvidDestroyVideoParser(parser);
        if (result != CUDA_SUCCESS) MIRN_LOG_ERROR("Failed to destroy parser (%s)", cuda_result_desc(result).name);
    }
    auto s = state.lock();
    if (s->decoder != nullptr) {
        // Done here while the context lock given to the decoder still exists; that lock is freed
        // later, with the Impl.
        cuda_check_error(cuvid().cuvidDestroyDecoder(s->decoder), "Failed to destroy decoder");
        s->decoder = nullptr;
    }
}

// Checks that CUDA and NVCUVID are loaded and a device is present, then starts the thread. The
// device itself is opened on that thread, so a failure there does not show in the result; isReady
// then stays false.
std::unique_ptr<Nvdec> Nvdec::create(const TransferServices& services, int32_t maxDecodeSurfaces,
                                     Config::NvdecCodec codec, TextureFilter filter, DecodedFrameCallback callback,
                                     void* user) {
    MIRN_ASSERT_THREAD(kThreadRender);
    // The engine's CUDA device loads the libraries on NVIDIA GPUs; without it there is no table.
    if (cuda::cu().cuDeviceGetCount == nullptr) {
        MIRN_LOG_ERROR("CUDA not initialized, cannot create NVDEC");
        return nullptr;
    }
    if (!cuvid().complete) {
        MIRN_LOG_ERROR("NVCUVID not loaded, cannot create NVDEC");
        return nullptr;
    }
    int32_t count = 0;
    const CUresult result = cuda::cu().cuDeviceGetCount(&count);
    if (result != CUDA_SUCCESS) {
        MIRN_LOG_ERROR("Failed to get CUDA device count (%s)", cuda_result_desc(result).name);
        return nullptr;
    }
    if (count < 1) {
        MIRN_LOG_ERROR("No NVDEC devices available, failed to create NVDEC");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->defaultTexture = services.defaultTexture;
    // Negative counts become 0, as the value is later cast to unsigned types.
    impl->maxDecodeSurfaces = std::max(maxDecodeSurfaces, 0);
    impl->codec = codec;
    impl->filter = filter;
    impl->callback = callback;
    impl->user = user;
    Impl* raw = impl.get();
    // Started once the fields are set, since the thread reads codec and maxDecodeSurfaces without
    // a lock.
    impl->thread = std::thread([raw] { raw->threadMain(); });
    return std::make_unique<Nvdec>(std::move(impl));
}

Nvdec::Nvdec(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Stops and joins the thread first. The buffer is unregistered from CUDA here because pbo is
// deleted right after, when impl_ is destroyed.
Nvdec::~Nvdec() {
    if (!impl_) return;
    impl_->running = false;
    impl_->handOver.wake();
    if (impl_->thread.joinable()) impl_->thread.join();
    if (impl_->registered && impl_->resource != nullptr) {
        if (cuda::cu().cuGraphicsUnregisterResource(impl_->resource) != CUDA_SUCCESS) {
            MIRN_LOG_ERROR("Failed to unregister VBO");
        }
    }
}

void Nvdec::decode(CodedFrame&& frame, int32_t timeoutMs) {
    if (!impl_) return;
    if (impl_->handOver.put(std::move(frame), timeoutMs) && time_now_s() - impl_->creationTime > kQuietStartSeconds) {
        MIRN_LOG_WARN("Dropping data in NVDEC (is the decode load higher than the HW can handle?)");
    }
}

void Nvdec::tryDecode(CodedFrame&& frame) {
    if (!impl_ || !impl_->ok.load()) return;
    impl_->handOver.tryPut(std::move(frame));
}

uint64_t Nvdec::framesLost() const { return impl_ ? impl_->handOver.lost() : 0; }

// Holds the state lock to the end, so sequence cannot destroy or reconfigure the decoder while one
// of its pictures is mapped.
bool Nvdec::uploadDecodedImageToGl() {
    MIRN_ASSERT_THREAD(kThreadRender);
    Impl& m = *impl_;
    if (!m.ready.load()) return false;
    auto s = m.state.lock();
    if (s->displayQueue.empty()) return false;
    // Only the newest picture is shown; older ones are dropped.
    DisplayEntry entry = std::move(s->displayQueue.front());
    s->displayQueue.clear();
    const CudaFunctions& cu = cuda::cu();
    const NvcuvidFunctions& vid = cuvid();
    const int32_t w = s->displayWidth;
    const int32_t h = s->displayHeight;
    // Makes the CUDA context current on the render thread and keeps the decoder, which shares this
    // lock, out meanwhile.
    if (cuda_check_error(vid.cuvidCtxLock(s->decodeDevice->lock, 0), "Failed to lock CUDA", &m.ok)) {
        bool usable = true;
        // First picture or a new size: the texture, the pixel buffer and its registration are made
        // anew, in this order.
        if (!m.output.valid() || m.output.width() != w || m.output.height() != h) {
            if (w < 1 || h < 1) {
                // This way out skips the unlock at the end, so it has to be done here.
                vid.cuvidCtxUnlock(s->decodeDevice->lock, 0);
                return false;
            }
            m.output = Texture::create({w, h}, TextureType::Tex2d, TextureFormat::RGBA, m.filter,
                                       TextureWrap::ClampToEdge);
            // The registration belongs to the old buffer and must be dropped before that buffer is
            // replaced.
            if (m.registered) {
                cuda_check_error(cu.cuGraphicsUnregisterResource(m.resource), "Failed to unregister VBO", &m.ok);
                m.registered = false;
            }
            // Four bytes per RGBA pixel, computed in 64 bits: 1920 x 1080 x 4 = 8294400.
            m.pbo = std::make_unique<Pbo>(PboType::Unpack, int64_t{w} * h * 4);
            // Write-discard tells CUDA that the old contents are not needed, as each picture
            // overwrites them.
            usable = cuda_check_error(cu.cuGraphicsGLRegisterBuffer(&m.resource, m.pbo->id(),
                                                                    CU_GRAPHICS_REGISTER_FLAGS_WRITE_DISCARD),
                                      "Failed to register VBO", &m.ok);
            m.registered = usable;
        }
        unsigned long long picture = 0;
        uint32_t pitch = 0;
        CUVIDPROCPARAMS processing{};
        processing.progressive_frame = entry.info.progressive_frame;
        processing.top_field_first = entry.info.top_field_first;
        // A negative repeat_first_field marks a picture with a single field, which the
        // deinterlacer must not pair with another.
        processing.unpaired_field = entry.info.repeat_first_field < 0 ? 1 : 0;
        // Gives the address and pitch of the NV12 picture in device memory. The mappings nest: the
        // picture first, then the pixel buffer, undone in reverse even if a step in between fails.
        if (usable && cuda_check_error(vid.cuvidMapVideoFrame(s->decoder, entry.info.picture_index, &picture, &pitch,
                                                              &processing),
                                       "Failed to map video frame", &m.ok)) {
            CUVIDGETDECODESTATUS status{};
            if (cuda_check_error(vid.cuvidGetDecodeStatus(s->decoder, entry.info.picture_index, &status),
                                 "Failed to get decoder status", &m.ok)) {
                m.lastPicture = status.decodeStatus == cuvidDecodeStatus_Success;
                if (cuda_check_error(cu.cuGraphicsMapResources(1, &m.resource, nullptr), "Failed to map VBO", &m.ok)) {
                    CUdeviceptr destination = 0;
                    size_t bytes = 0;
                    if (cuda_check_error(cu.cuGraphicsResourceGetMappedPointer(&destination, &bytes, m.resource),
                                         "Failed to get mapped VBO pointer", &m.ok)) {
                        // Chroma follows h rows of luma: with pitch 2048 and height 1080 it starts
                        // 2211840 bytes in.
                        unsigned long long chroma = picture + static_cast<unsigned long long>(pitch) * h;
                        int32_t width = w, height = h;
                        // Addresses of the arguments in the order of the kernel's parameters;
                        // order and types must match the kernel, as nothing checks them.
                        void* arguments[] = {&picture, &chroma, &pitch, &destination, &width, &height};
                        const CudaKernel& kernel = s->decodeDevice->kernels[static_cast<size_t>(s->colorFormat)];
                        // Launches blocks of 16x16 threads, rounded up to cover the edges:
                        // 1920x1080 takes 120 x 68 blocks, which reach to row 1088. The kernel
                        // gets the true width and height as arguments.
                        if (cuda_check_error(cu.cuLaunchKernel(kernel.function(), static_cast<uint32_t>((w + 15) / 16),
                                                               static_cast<uint32_t>((h + 15) / 16), 1, 16, 16, 1, 0,
                                                               nullptr, arguments, nullptr),
                                             "Failed to run CUDA kernel", &m.ok)) {
                            // Changed only when the kernel was launched, so the metadata stays
                            // with the last picture converted.
                            m.lastUploaded = entry.metadata;
                        }
                    }
                    // OpenGL may not use the buffer while CUDA has it mapped; unmapping also
                    // orders the kernel's writes before the texture load below.
                    cuda_check_error(cu.cuGraphicsUnmapResources(1, &m.resource, nullptr), "Failed to unmap VBO",
                                     &m.ok);
                }
            }
            cuda_check_error(vid.cuvidUnmapVideoFrame(s->decoder, picture), "Failed to unmap video frame", &m.ok);
        }
        cuda_check_error(vid.cuvidCtxUnlock(s->decodeDevice->lock, 0), "Failed to unlock CUDA", &m.ok);
    }
    // exchange reads and clears the flag in one step, so the name is rebuilt once per change.
    if (m.formatChanged.exchange(false)) {
        m.colorFormatName = to_string(s->colorFormat);
        if (s->fallbackColor) m.colorFormatName += " (Fallback)";
    }
    if (m.output.valid()) {
        m.output.uploadFromPbo(*m.pbo);
        // The smaller levels are derived from the picture just loaded and would otherwise show an
        // older one.
        if (m.filter == TextureFilter::Mipmap) m.output.generateMipmaps();
    }
    return true;
}

Texture Nvdec::texture() {
    MIRN_ASSERT_THREAD(kThreadRender);
    // Before the first picture this is the default texture, or an empty one if no source for it
    // was given.
    return impl_->output.valid() ? impl_->output : (impl_->defaultTexture ? impl_->defaultTexture() : Texture());
}

bool Nvdec::isReady() const { return impl_->decoderCreated.load(); }

std::string Nvdec::colorFormatName() {
    MIRN_ASSERT_THREAD(kThreadRender);
    return impl_->colorFormatName;
}

FrameMetadataOption Nvdec::lastFrameMetadata() { return impl_->lastUploaded; }
bool Nvdec::lastPictureFlag() const { return impl_->lastPicture; }

// Reads an H.264 format from a frame that starts with an SPS, perhaps behind delimiters. In other
// cases it returns false and leaves format untouched, and the parser finds the format by itself.
bool nvdec_format_from_sps(const uint8_t* data, size_t size, CUVIDEOFORMAT& format) {
    static constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
    static constexpr uint8_t kDelimiter[6] = {0x09, 0xF0, 0, 0, 0, 1};
    // Five bytes are a start code and the byte after it, the least that can be examined.
    if (size < 5 || std::memcmp(data, kStartCode, 4) != 0) return false;
    // The six bytes compared end in the next start code, so stepping by 6 lands on it. With one
    // delimiter in front, at goes from 0 to 6 and the type is read from data[10]; the loop asks
    // for 11 bytes so that this one exists.
    size_t at = 0;  // the current start code
    while (size - at >= 11 && std::memcmp(data + at + 4, kDelimiter, 6) == 0) at += 6;
    // The low five bits hold the NAL unit type, and 7 is an SPS: 0x67 & 0x1F = 7.
    if (size - at < 5 || (data[at + 4] & 0x1F) != 7) return false;
    mirn_rs::sps_parser::SpsInfo sps;
    // Parsing begins after the four-byte start code and the NAL header byte.
    if (!mirn_rs::sps_parser::parse_sps(data + at + 5, size - at - 5, &sps)) {
        return false;
    }
    format = CUVIDEOFORMAT{};
    format.codec = cudaVideoCodec_H264;
    format.progressive_sequence = 1;
    // H.264 codes whole 16x16 macroblocks, so sizes are rounded up: 1080 becomes 1095 / 16 * 16 =
    // 1088, while 1920 stays. The display area keeps the true size, which sequence compares and
    // shows.
    format.coded_width = static_cast<uint32_t>((sps.width + 15) / 16 * 16);
    format.coded_height = static_cast<uint32_t>((sps.height + 15) / 16 * 16);
    format.display_area = {0, 0, static_cast<int>(sps.width), static_cast<int>(sps.height)};
    format.chroma_format = cudaVideoChromaFormat_420;
    format.video_signal_description.video_format = 5;
    format.video_signal_description.video_full_range_flag = sps.video_full_range_flag & 1u;
    format.video_signal_description.color_primaries = sps.colour_primaries;
    format.video_signal_description.transfer_characteristics = sps.transfer_characteristics;
    format.video_signal_description.matrix_coefficients = sps.matrix_coefficients;
    return true;
}

}  // namespace Mirn
