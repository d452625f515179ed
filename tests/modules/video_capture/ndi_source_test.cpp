/*
 * Runs the NDI video source against a fake runtime, so that no network or real sender is needed. A
 * test queues frames in FakeSender; the source's receiver takes them through fake_capture, writes
 * them into a SizingTransfer and submits them to a FrameLog, which the test compares with what it
 * sent. The receiver works beside the test thread, so the sender's mutex guards what both touch. A
 * new format or quality takes effect when the test calls update, which may start another receiver.
 */
#include "modules/video_capture/video_capture_ndi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "capture_test_support.h"
#include "engine/engine_config.h"
#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/log_capture.h"
#include "modules/video_capture/ndi_runtime.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

// A sender on the far side of a fake NDI runtime: frames queued by the test come out of
// recvCaptureV3 one by one; every call the source makes is recorded.
struct FakeFrame {
    uint32_t fourcc = ndi_fourcc('U', 'Y', 'V', 'Y');
    int32_t width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bytes;
    int64_t timecode = 0;
};

// The fakes lock the mutex in each call. It is not recursive, so a test must release it before it
// waits on a condition that locks it again.
struct FakeSender {
    std::mutex mutex;
    std::deque<FakeFrame> frames;
    // The video frame last handed out. The source gets a bare pointer into its bytes, so they must
    // outlive the queue entry; the next video frame replaces them, hence the source has to finish
    // reading before it captures again.
    FakeFrame inFlight;
    bool failCreate = false;
    int creates = 0, destroys = 0, freedVideo = 0, freedAudio = 0, freedMetadata = 0;
    bool sendExtras = true;  // an audio and a metadata frame before the first video frame
    // Counts the calls answered while sendExtras is set: at 0 the call returns audio, at 1 it
    // clears the flag and returns metadata, and the third call reaches the video queue. The flag
    // stays cleared for later receivers.
    int extras = 0;
    std::string name;
    int32_t bandwidth = -1, colorFormat = -1;
    bool tallyProgram = false, tallyPreview = false;
    std::string metadataSent;
};

// The fakes are free functions that ignore the receiver handle and find the sender through this
// pointer, so it must be set before a source is created and stay valid until that source is
// destroyed.
FakeSender* g_sender = nullptr;

// The attempt is counted before it can fail, so a refused receiver shows in creates too. The
// sender's address merely serves as a non-null handle.
NdiRecv fake_create(const NdiRecvCreate* s) {
    std::lock_guard lock(g_sender->mutex);
    g_sender->creates += 1;
    g_sender->name = s->source.name;
    g_sender->bandwidth = s->bandwidth;
    g_sender->colorFormat = s->colorFormat;
    return g_sender->failCreate ? nullptr : g_sender;
}
void fake_destroy(NdiRecv) {
    std::lock_guard lock(g_sender->mutex);
    g_sender->destroys += 1;
}
bool fake_tally(NdiRecv, const NdiTally* t) {
    std::lock_guard lock(g_sender->mutex);
    g_sender->tallyProgram = t->onProgram;
    g_sender->tallyPreview = t->onPreview;
    return true;
}
bool fake_send_metadata(NdiRecv, const NdiMetadataFrame* m) {
    std::lock_guard lock(g_sender->mutex);
    g_sender->metadataSent = m->data;
    return true;
}
int32_t fake_capture(NdiRecv, NdiVideoFrame* video, NdiAudioFrame*, NdiMetadataFrame*, uint32_t) {
    {
        std::lock_guard lock(g_sender->mutex);
        if (g_sender->sendExtras) {
            if (g_sender->extras++ % 2 == 0) return kNdiFrameAudio;
            g_sender->sendExtras = false;
            return kNdiFrameMetadata;
        }
        if (!g_sender->frames.empty()) {
            g_sender->inFlight = std::move(g_sender->frames.front());
            g_sender->frames.pop_front();
            FakeFrame& f = g_sender->inFlight;
            video->xres = f.width;
            video->yres = f.height;
            video->fourcc = f.fourcc;
            video->lineStrideBytes = f.stride;
            video->data = f.bytes.data();
            video->timecode = f.timecode;
            return kNdiFrameVideo;
        }
    }
    // Sleeps with the lock released, so the test can queue frames and read counters meanwhile and
    // an idle receiver does not spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return kNdiFrameNone;
}
void fake_free_video(NdiRecv, const NdiVideoFrame*) {
    std::lock_guard lock(g_sender->mutex);
    g_sender->freedVideo += 1;
}
void fake_free_audio(NdiRecv, const NdiAudioFrame*) {
    std::lock_guard lock(g_sender->mutex);
    g_sender->freedAudio += 1;
}
void fake_free_metadata(NdiRecv, const NdiMetadataFrame*) {
    std::lock_guard lock(g_sender->mutex);
    g_sender->freedMetadata += 1;
}

NdiRuntime fake_runtime() {
    NdiRuntime r;
    r.recvCreateV3 = fake_create;
    r.recvDestroy = fake_destroy;
    r.recvSetTally = fake_tally;
    r.recvSendMetadata = fake_send_metadata;
    r.recvCaptureV3 = fake_capture;
    r.recvFreeVideoV2 = fake_free_video;
    r.recvFreeAudioV3 = fake_free_audio;
    r.recvFreeMetadata = fake_free_metadata;
    return r;
}

// A transfer without GL that takes a requested size at its next buffer, like the real ones, and
// logs every submission (empty ones too, with the size they had).
class SizingTransfer final : public ImageTransferApi, public ImageTransferThreadedApi {
public:
    SizingTransfer(VideoCaptureFormat format, int32_t w, int32_t h, std::shared_ptr<TestUtil::FrameLog> log)
        : format_(format), log_(std::move(log)) {
        resize(w, h);
    }
    bool update(const ImageTransferSettings&, double) override { return false; }
    Texture texture(const ImageTransferSettings&, int32_t) override { return {}; }
    int32_t width() const override { return buffer_.width; }
    int32_t height() const override { return buffer_.height; }
    uint64_t packedSize() const override { return pack_frame_size(buffer_.width, buffer_.height); }
    ImageTransferStatus status() override { return {}; }
    float frameInterval(double) const override { return 0.0f; }
    double lastFrameTime() const override { return 0.0; }
    double lastUploadTime() const override { return 0.0; }
    FrameMetadataOption lastUploadedMetadata() override { return {}; }
    NewFrameNotifier* newFrameNotifier() override { return nullptr; }
    int32_t takeNewFrameFlag() override { return 0; }
    GpuDropDetector* gpuDropDetector() override { return nullptr; }
    const char* displayName() const override { return "sizing"; }

    VideoCaptureFormat format() const override { return format_; }
    // Only notes the size, so a buffer already handed out keeps its memory. Of several requests
    // before nextBuffer the last one counts; 0 stands for no request.
    void requestFrameSize(uint64_t packed) override { pending_ = packed; }
    Frame* nextBuffer() override {
        if (pending_ != 0) {
            resize(packed_width(pending_), packed_height(pending_));
            pending_ = 0;
        }
        return &buffer_;
    }
    bool analyzeFrame(const Frame&) override { return false; }
    // Zeroes the memory after logging a copy. Otherwise a partly filled row would show bytes of
    // the frame before: the narrow frame writes 6 of 8 bytes per row, and the last 2 must read 0.
    void submitFrame(FrameMetadataOption&&) override {
        TestUtil::SubmittedFrame f;
        f.width = buffer_.width;
        f.height = buffer_.height;
        f.timestamp = buffer_.timestamp;
        f.format = format_;
        f.planes[0] = bytes_;
        log_->add(std::move(f));
        std::fill(bytes_.begin(), bytes_.end(), 0);
    }

private:
    // The assign can move the storage, so the plane pointer is taken again after it. UYVY at 4 x 2
    // has 8 bytes per row and 16 in all. Only plane 0 gets memory, which suits packed formats.
    void resize(int32_t w, int32_t h) {
        const PlaneLayout layout = frame_plane_layout(format_, w, h);
        bytes_.assign(static_cast<size_t>(layout.rowBytes[0]) * layout.rows[0], 0);
        buffer_.width = w;
        buffer_.height = h;
        buffer_.format = format_;
        buffer_.planes[0] = bytes_.data();
        buffer_.strides[0] = layout.rowBytes[0];
        buffer_.planeSizes[0] = static_cast<int32_t>(bytes_.size());
    }
    VideoCaptureFormat format_;
    std::shared_ptr<TestUtil::FrameLog> log_;
    std::vector<uint8_t> bytes_;
    Frame buffer_;
    uint64_t pending_ = 0;
};

// The pattern fills the padding too, so padding copied by mistake is noticed. Byte i is i * 7 +
// timecode, cut to 8 bits: timecode 2 gives 2, 9, 16 and so on, and frames of equal size differ by
// their timecode.
FakeFrame make_frame(uint32_t fourcc, int32_t w, int32_t h, int32_t stride, int64_t timecode) {
    FakeFrame f;
    f.fourcc = fourcc;
    f.width = w;
    f.height = h;
    f.stride = stride;
    f.timecode = timecode;
    f.bytes.resize(static_cast<size_t>(stride) * h);
    for (size_t i = 0; i < f.bytes.size(); ++i) f.bytes[i] = static_cast<uint8_t>(i * 7 + timecode);
    return f;
}

// The rows of a sent frame as the transfer should hold them: `copy` bytes of each row, the
// rest of the row bytes zero.
std::vector<uint8_t> expected_rows(const FakeFrame& f, int32_t rowBytes, int32_t copy) {
    std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * f.height, 0);
    for (int32_t y = 0; y < f.height; ++y) {
        // The copied length may exceed neither stride nor rowBytes. With stride 6 and rowBytes 8,
        // row 1 is read from byte 6 and written at byte 8, and result bytes 6, 7, 14 and 15 stay
        // 0.
        std::copy_n(f.bytes.begin() + static_cast<ptrdiff_t>(y) * f.stride, copy,
                    out.begin() + static_cast<ptrdiff_t>(y) * rowBytes);
    }
    return out;
}

class NdiSource : public testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        g_sender = &sender_;
        engine_ = Engine::New::createWith(EngineConfig());
        runtime_ = fake_runtime();
        stream_.id = 6;
        stream_.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::ndi;
        stream_.typeData.video.capture.implData.ndi().name = "Studio (Cam 1)";
        stream_.typeData.video.capture.implData.ndi().quality = Config::NdiQuality::lowest;
    }
    // The source goes first: its receiver can call the fakes until it is destroyed, and they
    // dereference g_sender, which therefore is cleared last.
    void TearDown() override {
        capture_.reset();
        engine_ = Engine();
        g_sender = nullptr;
    }
    // A null runtime stands for a machine without NDI. The first callback counts attached
    // transfers; the second records each format asked for and makes a transfer that writes to the
    // shared log, which thus continues across a replacement.
    void create(const NdiRuntime* runtime) {
        capture_ = VideoCaptureNdi::create(
            &engine_, stream_, [this] { ++attached_; }, runtime,
            [this](VideoCaptureFormat format, int32_t w, int32_t h) -> std::unique_ptr<ImageTransferApi> {
                made_.push_back(format);
                return std::make_unique<SizingTransfer>(format, w, h, log_);
            });
    }
    void send(FakeFrame f) {
        std::lock_guard lock(sender_.mutex);
        sender_.frames.push_back(std::move(f));
    }
    // Gives up after 5 s, so a receiver that hangs fails the test instead of blocking it. The
    // condition runs on the test thread.
    template <typename Done>
    bool waitFor(Done done) {
        const Timer timer;
        while (!done()) {
            if (timer.elapsed() > 5.0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool senderDrained() {
        std::lock_guard lock(sender_.mutex);
        return sender_.frames.empty();
    }

    FakeSender sender_;
    NdiRuntime runtime_;
    Engine engine_;
    Config::PanoramaVideoStream stream_;
    std::shared_ptr<TestUtil::FrameLog> log_ = std::make_shared<TestUtil::FrameLog>();
    std::vector<VideoCaptureFormat> made_;
    int attached_ = 0;
    std::unique_ptr<VideoCaptureNdi> capture_;
};

TEST_F(NdiSource, ConnectsAsConfiguredAndDeliversRowsWhateverTheStride) {
    create(&runtime_);
    EXPECT_STREQ(capture_->name(), "NDI");
    ASSERT_EQ(made_, (std::vector<VideoCaptureFormat>{VideoCaptureFormat::uyvy}));
    ASSERT_TRUE(waitFor([&] { return capture_->receiving() && !sender_.metadataSent.empty(); }));
    {
        std::lock_guard lock(sender_.mutex);
        EXPECT_EQ(sender_.name, "Studio (Cam 1)");
        EXPECT_EQ(sender_.bandwidth, 0);
        EXPECT_EQ(sender_.colorFormat, 3);
        EXPECT_TRUE(sender_.tallyProgram);
        EXPECT_TRUE(sender_.tallyPreview);
        EXPECT_EQ(sender_.metadataSent, "<ndi_hwaccel enabled=\"true\"/>");
    }
    // 4 x 2 UYVY: 8 bytes per row. A padded sender (12), an exact one (8) and a malformed one
    // whose stride is shorter than a row (6): each row copies only what both sides hold.
    const FakeFrame resize = make_frame(ndi_fourcc('U', 'Y', 'V', 'Y'), 4, 2, 8, 1);
    const FakeFrame padded = make_frame(ndi_fourcc('U', 'Y', 'V', 'Y'), 4, 2, 12, 2);
    const FakeFrame exact = make_frame(ndi_fourcc('U', 'Y', 'V', 'Y'), 4, 2, 8, 3);
    const FakeFrame narrow = make_frame(ndi_fourcc('U', 'Y', 'V', 'Y'), 4, 2, 6, 4);
    for (const FakeFrame& f : {resize, padded, exact, narrow}) send(f);
    // The frame that resizes the transfer is submitted too, so the pictures to compare start at
    // index 1.
    ASSERT_TRUE(waitFor([&] { return log_->frameCount() == 4; }));
    const auto frames = log_->frames();
    EXPECT_EQ(frames[0].width, 1);  // the first frame of a new size only resizes the transfer
    struct Case {
        const FakeFrame* sent;
        int32_t copy;
    };
    // The copied length is the smaller of the sender's stride and the 8 row bytes: 12 gives 8, 8
    // gives 8 and 6 gives 6.
    const Case cases[] = {{&padded, 8}, {&exact, 8}, {&narrow, 6}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& got = frames[i + 1];
        EXPECT_EQ(got.width, 4);
        EXPECT_EQ(got.height, 2);
        EXPECT_EQ(got.timestamp, cases[i].sent->timecode);
        EXPECT_EQ(got.planes[0], expected_rows(*cases[i].sent, 8, cases[i].copy));
    }
    std::lock_guard lock(sender_.mutex);
    EXPECT_EQ(sender_.freedVideo, 4);
    EXPECT_GE(sender_.freedAudio, 1);
    EXPECT_EQ(sender_.freedMetadata, 1);
}

TEST_F(NdiSource, ASwitchToRgbaReplacesTheTransferAndGoesOn) {
    stream_.typeData.video.width = 2;
    stream_.typeData.video.height = 2;
    create(&runtime_);
    send(make_frame(ndi_fourcc('U', 'Y', 'V', 'Y'), 2, 2, 4, 1));  // resizes the 1 x 1 transfer
    send(make_frame(ndi_fourcc('U', 'Y', 'V', 'Y'), 2, 2, 4, 2));
    const FakeFrame rgba = make_frame(ndi_fourcc('R', 'G', 'B', 'A'), 2, 2, 8, 3);
    send(rgba);
    // The receiver ends at a frame its transfer cannot take and leaves the replacement to the next
    // update. That RGBA frame is used up without being submitted, so the count stays at 2 and the
    // frame is sent again below.
    ASSERT_TRUE(waitFor([&] { return !capture_->receiving(); }));  // ended at the RGBA frame
    EXPECT_EQ(log_->frameCount(), 2u);
    capture_->update(UpdateContext{}, stream_);
    EXPECT_EQ(made_, (std::vector<VideoCaptureFormat>{VideoCaptureFormat::uyvy, VideoCaptureFormat::rgba}));
    EXPECT_EQ(attached_, 1);
    EXPECT_EQ(capture_->imageTransferThreadedApi()->format(), VideoCaptureFormat::rgba);
    send(rgba);
    ASSERT_TRUE(waitFor([&] { return log_->frameCount() == 3; }));
    const auto frames = log_->frames();
    EXPECT_EQ(frames[2].format, VideoCaptureFormat::rgba);
    // The first frame after the switch carries its pixels, so the new transfer must already be 2 x
    // 2; another size would make this an empty resizing submission. The stride of 8 has no
    // padding, so all bytes compare directly.
    EXPECT_EQ(frames[2].planes[0], rgba.bytes);
    std::lock_guard lock(sender_.mutex);
    EXPECT_EQ(sender_.creates, 2);
}

TEST_F(NdiSource, AFormatWithoutMappingWarnsOnEveryUpdate) {
    create(&runtime_);
    send(make_frame(ndi_fourcc('U', 'Y', 'V', 'Y'), 2, 2, 4, 1));
    send(make_frame(ndi_fourcc('N', 'V', '1', '2'), 2, 2, 4, 2));
    ASSERT_TRUE(waitFor([&] { return !capture_->receiving(); }));
    // Starts after the receiver has ended, so the count covers the three updates and not what came
    // before.
    TestUtil::CountingLogCapture log;
    for (int i = 0; i < 3; ++i) capture_->update(UpdateContext{}, stream_);
    // The warning is repeated by each update and not given once per source, while no receiver or
    // second transfer is started.
    EXPECT_EQ(log.count("No valid pixel format found for NDI source Studio (Cam 1)"), 3) << log.all();
    EXPECT_FALSE(capture_->receiving());
    EXPECT_EQ(made_.size(), 1u);
}

TEST_F(NdiSource, AQualityChangeRestartsTheReceiver) {
    create(&runtime_);
    ASSERT_TRUE(waitFor([&] { return capture_->receiving(); }));
    stream_.typeData.video.capture.implData.ndi().quality = Config::NdiQuality::highest;
    capture_->update(UpdateContext{}, stream_);
    // The new receiver may be opened after update has returned. The condition drops the lock
    // between polls, which lets fake_create run.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(sender_.mutex);
        return sender_.creates == 2;
    }));
    std::lock_guard lock(sender_.mutex);
    EXPECT_EQ(sender_.bandwidth, 100);
    EXPECT_GE(sender_.destroys, 1);
}

TEST_F(NdiSource, AReceiverThatCannotBeMadeIsReported) {
    // Has to be set before create, because the source opens its receiver without waiting for an
    // update.
    sender_.failCreate = true;
    TestUtil::CountingLogCapture log;
    create(&runtime_);
    ASSERT_TRUE(waitFor([&] { return log.count("NDI error: unable to open input \"Studio (Cam 1)\"") == 1; }))
        << log.all();
    ASSERT_TRUE(waitFor([&] { return !capture_->receiving(); }));
    capture_->update(UpdateContext{}, stream_);  // same settings: no new attempt
    std::lock_guard lock(sender_.mutex);
    EXPECT_EQ(sender_.creates, 1);
}

TEST_F(NdiSource, WithoutTheRuntimeNothingStarts) {
    // With a null runtime the source can still be created and updated, but it does not try to open
    // a receiver.
    create(nullptr);
    capture_->update(UpdateContext{}, stream_);
    EXPECT_FALSE(capture_->receiving());
    std::lock_guard lock(sender_.mutex);
    EXPECT_EQ(sender_.creates, 0);
}

// The X variants share the format of their alpha twins. NV12 and 0 have no mapping and give
// invalid, the case AFormatWithoutMappingWarnsOnEveryUpdate plays through.
TEST(NdiFourcc, MapsTheSendersFormats) {
    struct Case {
        uint32_t fourcc;
        VideoCaptureFormat format;
    };
    for (const Case& c : {Case{ndi_fourcc('U', 'Y', 'V', 'Y'), VideoCaptureFormat::uyvy},
                          Case{ndi_fourcc('R', 'G', 'B', 'A'), VideoCaptureFormat::rgba},
                          Case{ndi_fourcc('R', 'G', 'B', 'X'), VideoCaptureFormat::rgba},
                          Case{ndi_fourcc('B', 'G', 'R', 'A'), VideoCaptureFormat::bgra},
                          Case{ndi_fourcc('B', 'G', 'R', 'X'), VideoCaptureFormat::bgra},
                          Case{ndi_fourcc('N', 'V', '1', '2'), VideoCaptureFormat::invalid},
                          Case{0, VideoCaptureFormat::invalid}}) {
        SCOPED_TRACE(c.fourcc);
        EXPECT_EQ(ndi_fourcc_to_format(c.fourcc), c.format);
    }
}

}  // namespace
}  // namespace Mirn
