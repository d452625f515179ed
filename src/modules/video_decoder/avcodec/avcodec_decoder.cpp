#include "modules/video_decoder/avcodec/avcodec_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "common/display_names.h"
#include "common/ffmpeg/ffmpeg_lock.h"
#include "common/ffmpeg/ffmpeg_log_source.h"
#include "modules/video_decoder/coded_frame_hand_over.h"
#include "modules/video_decoder/decoded_picture_transfer.h"
#include "utils/chrono.h"
#include "utils/line_bound.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/mutex.h"
#include "utils/own_stall.h"
#include "utils/str.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

// Metadata waits here, keyed by the packet number that travels as the packet's pts, until the
// picture of its packet comes out (later than its packet when the stream reorders).
constexpr int64_t kMetadataRing = 32;

AVCodecID codec_id(Config::NvdecCodec codec) {
    switch (codec) {
        case Config::NvdecCodec::h264: return AV_CODEC_ID_H264;
        case Config::NvdecCodec::h265: return AV_CODEC_ID_HEVC;
        case Config::NvdecCodec::m_j_p_e_g: return AV_CODEC_ID_MJPEG;
    }
    dump_core_and_abort("Invalid enum");
}

std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

constexpr const char* kDropping = "Dropping data in the libavcodec decoder";
constexpr const char* kDroppingWhy = "(is the decode load higher than the CPU can handle?)";

void say_drops_left_out(const LineBound::Count& count) {
    MIRN_LOG_WARN("%s: %lld more frames were dropped in %.0f s %s", kDropping, static_cast<long long>(count.lines),
                  count.seconds, kDroppingWhy);
}

// The first occurrence and every hundredth: a broken stream must not flood the log.
bool worth_logging(int64_t count) { return count == 1 || count % 100 == 0; }

// get_format: VA-API surfaces when libavcodec offers them, else the first software format.
AVPixelFormat pick_format(AVCodecContext* /*context*/, const AVPixelFormat* formats) {
    for (const AVPixelFormat* p = formats; *p != AV_PIX_FMT_NONE; ++p) {
        if (*p == AV_PIX_FMT_VAAPI) return *p;
    }
    for (const AVPixelFormat* p = formats; *p != AV_PIX_FMT_NONE; ++p) {
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(*p);
        if (descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL) == 0) return *p;
    }
    return AV_PIX_FMT_NONE;
}

// Planar 4:2:0 is copied as it is, NV12 too; every other layout is reformatted into NV12.
VideoCaptureFormat transfer_format_for(int pixelFormat) {
    switch (pixelFormat) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P: return VideoCaptureFormat::yuv;
        default: return VideoCaptureFormat::nv12;
    }
}

}  // namespace

ColorFormat avcodec_color_format(int32_t colorspace, int32_t range) {
    const bool full = range == AVCOL_RANGE_JPEG;
    switch (colorspace) {
        case AVCOL_SPC_BT709: return full ? ColorFormat::y_cb_cr_hd_full : ColorFormat::y_cb_cr_hd_reduced;
        case AVCOL_SPC_SMPTE170M:
        case AVCOL_SPC_BT470BG: return full ? ColorFormat::y_cb_cr_sd_full : ColorFormat::y_cb_cr_sd_reduced;
        default: return ColorFormat::y_cb_cr_hd_reduced;
    }
}

struct AvcodecDecoder::Impl {
    Config::NvdecCodec codec = Config::NvdecCodec::h264;
    TextureFilter filter = TextureFilter::Mipmap;
    DecodedFrameCallback callback = nullptr;
    void* user = nullptr;
    bool withVaapi = true;
    double creationTime = time_now_s();

    CodedFrameHandOver handOver;
    std::atomic<bool> running{true};
    std::atomic<bool> ready{false};
    std::atomic<bool> received{false};
    std::atomic<bool> vaapi{false};
    std::atomic<int32_t> colorFormat{static_cast<int32_t>(ColorFormat::y_cb_cr_hd_reduced)};
    std::atomic<int64_t> published{0};
    std::atomic<int64_t> decoded{0};
    std::atomic<int64_t> rejected{0};

    std::unique_ptr<DecodedPictureTransfer> output;
    // FFmpeg's lines of this decoder, and its own drops: a replay faster than the decoder drops
    // frame after frame, so the drops are said as a run (its first lines, then a count a minute).
    FfmpegLogSource logSource;
    Mutex<LineBound> dropLines{"AvcodecDecoder::Impl::dropLines", LineBound::Config{.keys = 1}};
    // The drops of a catch-up after the station's own stand-still: one line each (own_stall.h).
    Mutex<CatchUpTeller> catchUps{"AvcodecDecoder::Impl::catchUps"};

    std::thread thread;

    // Decode thread.
    AVCodecContext* context = nullptr;
    AVBufferRef* hwDevice = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* downloaded = nullptr;  // a VA-API picture in system memory
    AVFrame* held = nullptr;        // a picture waiting for its transfer
    FrameMetadataOption heldMetadata;
    SwsContext* sws = nullptr;
    int64_t packetNumber = 0;
    // The hand-over's losses up to the frame taken last, and those between it and the one before:
    // a refusal blames the decoder only for frames lost right before the refused one, never for
    // a stand-still long ago.
    uint64_t lostSeen = 0;
    uint64_t lostJustBefore = 0;
    std::array<FrameMetadataOption, kMetadataRing> metadataByPacket{};

    ~Impl() { MIRN_ASSERT(!thread.joinable()); }

    void threadMain();
    bool setUp();
    void tearDown();
    void decodeOne(CodedFrame& frame);
    void receivePictures();
    void reject(const char* what, int code);
    // A coded frame dropped because the decoder had not taken the one before (any thread).
    void sayDrop();
    // The count of drops not said yet (after the decode thread ended).
    void sayDropsLeft();
    // What a refused frame says of its likely cause.
    std::string refusal(int code) const;
    using Publish = DecodedPictureTransfer::Result;
    Publish publish(AVFrame* source, const FrameMetadataOption& metadata);
    bool copyInto(const AVFrame* source, const DecodedPictureTransfer::Shape& shape, Frame& destination);
};

bool AvcodecDecoder::Impl::setUp() {
    const AVCodec* decoder = locked_avcodec_find_decoder(codec_id(codec));
    if (decoder == nullptr) {
        MIRN_LOG_ERROR("Codec not found");
        return false;
    }
    context = avcodec_alloc_context3(decoder);
    if (context == nullptr) {
        MIRN_LOG_ERROR("Could not allocate video codec context");
        return false;
    }
    logSource.own(context);
    // Low delay: a picture leaves the decoder with its own packet. That rules out frame
    // threading (it delays by one frame per thread); slice threads add no delay.
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = 0;
    if (withVaapi) {
        const int result = av_hwdevice_ctx_create(&hwDevice, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0);
        if (result >= 0) {
            context->hw_device_ctx = av_buffer_ref(hwDevice);
            context->get_format = pick_format;
            vaapi = true;
        } else {
            MIRN_LOG_INFO("No VA-API device (%s): decoding in software", av_error_text(result).c_str());
        }
    }
    if (locked_avcodec_open2(context, decoder, nullptr) < 0) {
        MIRN_LOG_ERROR("Could not open codec");
        return false;
    }
    packet = av_packet_alloc();
    picture = av_frame_alloc();
    downloaded = av_frame_alloc();
    held = av_frame_alloc();
    if (packet == nullptr || picture == nullptr || downloaded == nullptr || held == nullptr) {
        MIRN_LOG_ERROR("Could not allocate video frame");
        return false;
    }
    return true;
}

void AvcodecDecoder::Impl::tearDown() {
    sws_freeContext(sws);
    sws = nullptr;
    av_frame_free(&held);
    av_frame_free(&downloaded);
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    av_buffer_unref(&hwDevice);
}

void AvcodecDecoder::Impl::threadMain() {
    set_thread_info("AVCodec Decode", kThreadWorker);
    if (!setUp()) {
        tearDown();
        running = false;
        return;
    }
    ready = true;
    while (running.load()) {
        if (held->buf[0] != nullptr && publish(held, heldMetadata) != Publish::NoTransfer) {
            av_frame_unref(held);
        }
        CodedFrame frame;
        if (!handOver.take(frame, kHandOverTakeWait)) continue;
        const uint64_t lost = handOver.lost();
        lostJustBefore = lost - lostSeen;
        lostSeen = lost;
        decodeOne(frame);
        handOver.finish();
    }
    tearDown();
}

void AvcodecDecoder::Impl::reject(const char* what, int code) {
    const int64_t count = rejected.fetch_add(1) + 1;
    if (worth_logging(count)) {
        MIRN_LOG_WARN("libavcodec %s (%s): frame dropped (%lld so far)", what, av_error_text(code).c_str(),
                      static_cast<long long>(count));
    }
}

void AvcodecDecoder::Impl::sayDrop() {
    // In the catch-up after the station's own stand-still the drops are its doing, not the load's.
    const std::optional<OwnStandStill> catchUp = own_catch_up_at(std::chrono::steady_clock::now());
    switch (catchUps.lock()->tell(catchUp)) {
        case CatchUpTeller::Drop::firstOfCatchUp:
            MIRN_LOG_WARN("%s in the catch-up after a stand-still of %.1f s of this program (what came meanwhile, "
                          "not the decode load); its further drops in this catch-up are not said",
                          kDropping, catchUp->seconds());
            return;
        case CatchUpTeller::Drop::ofCatchUp: return;
        case CatchUpTeller::Drop::ofLoad: break;
    }
    std::vector<LineBound::Count> due;
    if (dropLines.lock()->admit(this, time_now_s(), kDropping, due)) MIRN_LOG_WARN("%s %s", kDropping, kDroppingWhy);
    for (const LineBound::Count& count : due) say_drops_left_out(count);
}

void AvcodecDecoder::Impl::sayDropsLeft() {
    if (std::optional<LineBound::Count> count = dropLines.lock()->end(this, time_now_s())) say_drops_left_out(*count);
}

std::string AvcodecDecoder::Impl::refusal(int code) const {
    std::string text = std::string("refused a coded frame as ") + avcodec_get_name(codec_id(codec));
    if (code != AVERROR_INVALIDDATA) return text;
    const uint64_t lost = lostJustBefore;
    if (lost > 0) {
        return text + format_string(" after %llu coded frames before it were lost (the decoder did not keep up): "
                                    "the pictures up to the next key frame lack their references",
                                    static_cast<unsigned long long>(lost));
    }
    if (decoded.load() == 0) {
        return text + ", before any picture: the stream's parameter sets and key frame have not come (it is "
                      "another codec, or it started past them)";
    }
    return text;
}

void AvcodecDecoder::Impl::decodeOne(CodedFrame& frame) {
    const size_t size = frame.data.size();
    if (size > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        reject("refused an oversized frame", AVERROR(EINVAL));
        return;
    }
    // libavcodec's bitstream readers may read up to the padding past the end.
    frame.data.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const int64_t number = packetNumber++;
    metadataByPacket[number % kMetadataRing] = std::move(frame.metadata);

    av_packet_unref(packet);
    packet->data = frame.data.data();
    packet->size = static_cast<int>(size);
    packet->pts = number;
    int result = avcodec_send_packet(context, packet);
    if (result == AVERROR(EAGAIN)) {
        // Pictures still inside must leave first.
        receivePictures();
        result = avcodec_send_packet(context, packet);
    }
    packet->data = nullptr;
    packet->size = 0;
    if (result < 0) {
        reject(refusal(result).c_str(), result);
        return;
    }
    receivePictures();
}

void AvcodecDecoder::Impl::receivePictures() {
    while (running.load()) {
        const int result = avcodec_receive_frame(context, picture);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
        if (result < 0) {
            received = false;
            reject("failed to decode", result);
            return;
        }
        if ((picture->flags & AV_FRAME_FLAG_CORRUPT) != 0 || picture->decode_error_flags != 0) {
            reject("decoded a corrupt picture", AVERROR_INVALIDDATA);
            av_frame_unref(picture);
            continue;
        }
        if (picture->width <= 0 || picture->height <= 0) {
            av_frame_unref(picture);
            return;
        }
        received = true;
        decoded.fetch_add(1);
        AVFrame* source = picture;
        if (picture->format == AV_PIX_FMT_VAAPI) {
            av_frame_unref(downloaded);
            const int copied = av_hwframe_transfer_data(downloaded, picture, 0);
            if (copied < 0 || av_frame_copy_props(downloaded, picture) < 0) {
                reject("could not read a VA-API picture", copied);
                av_frame_unref(picture);
                continue;
            }
            source = downloaded;
        }
        FrameMetadataOption metadata;
        if (source->pts != AV_NOPTS_VALUE && source->pts >= 0 && source->pts > packetNumber - kMetadataRing) {
            metadata = std::move(metadataByPacket[source->pts % kMetadataRing]);
            metadataByPacket[source->pts % kMetadataRing] = FrameMetadataOption::none();
        }
        // A newer picture makes the one waiting for its transfer obsolete.
        av_frame_unref(held);
        if (publish(source, metadata) == Publish::NoTransfer) {
            if (av_frame_ref(held, source) >= 0) heldMetadata = std::move(metadata);
        }
        av_frame_unref(picture);
        av_frame_unref(downloaded);
    }
}

bool AvcodecDecoder::Impl::copyInto(const AVFrame* source, const DecodedPictureTransfer::Shape& shape,
                                    Frame& destination) {
    const int32_t w = shape.width;
    const int32_t h = shape.height;
    if (source->format == AV_PIX_FMT_YUV420P || source->format == AV_PIX_FMT_YUVJ420P ||
        source->format == AV_PIX_FMT_NV12) {
        const bool planar = shape.format == VideoCaptureFormat::yuv;
        const int planes = planar ? 3 : 2;
        int32_t sizes[3] = {};
        int32_t strides[3] = {};
        uint8_t* data[3] = {};
        for (int i = 0; i < planes; ++i) {
            const int32_t rows = i == 0 ? h : h / 2;
            strides[i] = source->linesize[i];
            sizes[i] = static_cast<int32_t>(int64_t{source->linesize[i]} * rows);
            data[i] = source->data[i];
        }
        const Frame view = frame_new_from_external_data(shape.format, w, h, sizes, strides, data);
        return frame_copy(view, destination);
    }
    // Any other layout (4:2:2 and 4:4:4 JPEG, 10-bit streams) is reformatted into NV12. The
    // range is kept as it is: the conversion shader applies the stream's own range.
    sws = sws_getCachedContext(sws, w, h, static_cast<AVPixelFormat>(source->format), w, h, AV_PIX_FMT_NV12,
                               SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws == nullptr) return false;
    int* inverse = nullptr;
    int* table = nullptr;
    int sourceRange = 0, destinationRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(sws, &inverse, &sourceRange, &table, &destinationRange, &brightness, &contrast,
                                 &saturation) >= 0) {
        sws_setColorspaceDetails(sws, inverse, sourceRange, table, sourceRange, brightness, contrast, saturation);
    }
    uint8_t* const planes[4] = {destination.planes[0], destination.planes[1], nullptr, nullptr};
    const int strides[4] = {destination.strides[0], destination.strides[1], 0, 0};
    return sws_scale(sws, source->data, source->linesize, 0, h, planes, strides) == h;
}

AvcodecDecoder::Impl::Publish AvcodecDecoder::Impl::publish(AVFrame* source, const FrameMetadataOption& metadata) {
    // 4:2:0 needs even sizes; an odd last row or column is left out.
    const DecodedPictureTransfer::Shape shape{transfer_format_for(source->format), source->width & ~1,
                                              source->height & ~1};
    if (shape.width < 2 || shape.height < 2) return Publish::Dropped;
    // A JPEG layout keeps its full range through the copy or the reformatting.
    const bool jpegLayout = source->format == AV_PIX_FMT_YUVJ420P || source->format == AV_PIX_FMT_YUVJ422P ||
                            source->format == AV_PIX_FMT_YUVJ444P;
    const ColorFormat color = avcodec_color_format(source->colorspace, jpegLayout ? AVCOL_RANGE_JPEG : source->color_range);
    const Publish result = output->publish(shape, color, metadata, [&](Frame& destination) {
        if (copyInto(source, shape, destination)) return true;
        reject("produced a picture that could not be copied", AVERROR(EINVAL));
        return false;
    });
    if (result == Publish::Done) {
        published.fetch_add(1);
        if (callback != nullptr) callback(user);
    }
    return result;
}

std::unique_ptr<AvcodecDecoder> AvcodecDecoder::create(const TransferServices& services, Config::NvdecCodec codec,
                                                       TextureFilter filter, DecodedFrameCallback callback, void* user,
                                                       bool withVaapi) {
    MIRN_ASSERT_THREAD(kThreadRender);
    auto impl = std::make_unique<Impl>();
    impl->codec = codec;
    impl->filter = filter;
    impl->callback = callback;
    impl->user = user;
    impl->withVaapi = withVaapi;
    impl->output = std::make_unique<DecodedPictureTransfer>(services, filter);
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->threadMain(); });
    return std::make_unique<AvcodecDecoder>(std::move(impl));
}

AvcodecDecoder::AvcodecDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AvcodecDecoder::~AvcodecDecoder() {
    if (!impl_) return;
    impl_->running = false;
    impl_->handOver.wake();
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->sayDropsLeft();
}

void AvcodecDecoder::decode(CodedFrame&& frame, int32_t timeoutMs) {
    if (!impl_) return;
    if (impl_->handOver.put(std::move(frame), timeoutMs) && time_now_s() - impl_->creationTime > kHandOverQuietStartSeconds) {
        impl_->sayDrop();
    }
}

void AvcodecDecoder::tryDecode(CodedFrame&& frame) {
    if (!impl_) return;
    if (impl_->handOver.tryPut(std::move(frame)) == CodedFrameHandOver::TryResult::Replaced) impl_->sayDrop();
}

bool AvcodecDecoder::decodeWhenFree(CodedFrame& frame, int32_t timeoutMs) {
    // A decode thread that ended (its codec did not open) takes nothing: the frame is gone.
    if (!impl_ || !impl_->running.load()) return true;
    return impl_->handOver.putWhenFree(frame, timeoutMs);
}

uint64_t AvcodecDecoder::framesLost() const { return impl_ ? impl_->handOver.lost() : 0; }

bool AvcodecDecoder::uploadDecodedImageToGl() {
    MIRN_ASSERT_THREAD(kThreadRender);
    bool replaced = false;
    const bool uploaded = impl_->output->upload(replaced);
    // The decode thread holds the picture that asked for the new transfer.
    if (replaced) impl_->handOver.wake();
    return uploaded;
}

Texture AvcodecDecoder::texture() {
    MIRN_ASSERT_THREAD(kThreadRender);
    return impl_->output->texture();
}

bool AvcodecDecoder::isReady() const { return impl_->ready.load(); }

std::string AvcodecDecoder::colorFormatName() {
    MIRN_ASSERT_THREAD(kThreadRender);
    return to_string(impl_->output->uploadedColorFormat());
}

FrameMetadataOption AvcodecDecoder::lastFrameMetadata() {
    MIRN_ASSERT_THREAD(kThreadRender);
    return impl_->output->lastMetadata();
}

bool AvcodecDecoder::lastPictureFlag() const { return impl_->received.load(); }
bool AvcodecDecoder::running() const { return impl_->running.load(); }
bool AvcodecDecoder::usesVaapi() const { return impl_->vaapi.load(); }
int64_t AvcodecDecoder::decodedPictures() const { return impl_->decoded.load(); }
int64_t AvcodecDecoder::publishedPictures() const { return impl_->published.load(); }
int64_t AvcodecDecoder::rejectedFrames() const { return impl_->rejected.load(); }

}  // namespace Mirn
