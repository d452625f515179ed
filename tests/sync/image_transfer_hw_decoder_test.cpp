/*
 * Checks how coded frames travel from a push, through the transfer's delay queue and frame
 * skipping, into a decoder, and how decoded pictures come back out through update and texture.
 * Most tests put in a fake decoder that logs what it is handed and lets one upload succeed
 * afterwards, so results can be read from that log without real video. Settings such as the delay
 * reach the transfer through update, which is why tests call it before pushing. The last test
 * replaces the engine and runs a generated H.264 stream through the decoder the factory picks,
 * with pushes on a second thread.
 */
#include "modules/video_decoder/image_transfer_hw_decoder.h"

#include <gtest/gtest.h>

#include "modules/video_decoder/decoder.h"
#include "modules/video_decoder/support/stream_maker.h"
#include "sync/transfer_fixture.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

// Records what the transfer hands over; "decodes" by making the next upload succeed.
struct FakeDecoder final : Decoder {
    // One hand-over as the decoder saw it. The first byte serves as the frame's identity, and an
    // empty frame is logged as 0.
    struct Call {
        uint8_t firstByte;
        int32_t timeoutMs;  // -1: tryDecode
        FrameMetadataOption metadata;
    };
    // Not owned: it points at the fixture's vector, so the log can be read while the transfer owns
    // the decoder, and it carries on when a later init brings in a new one.
    std::vector<Call>* calls;
    Texture picture;
    bool pendingUpload = false;
    FrameMetadataOption last;
    bool flag = true;

    explicit FakeDecoder(std::vector<Call>* c, Texture t) : calls(c), picture(std::move(t)) {}
    bool isValid() const override { return true; }
    void decode(CodedFrame&& f, int32_t timeoutMs) override { take(std::move(f), timeoutMs); }
    void tryDecode(CodedFrame&& f) override { take(std::move(f), -1); }
    uint64_t framesLost() const override { return 0; }
    // Both ways of decoding end here. Several frames taken before an upload collapse into a single
    // pending picture that carries the metadata of the last one.
    void take(CodedFrame&& f, int32_t timeoutMs) {
        // The metadata is copied into the log, not moved, because the next line reads it again.
        calls->push_back({f.data.empty() ? uint8_t{0} : f.data[0], timeoutMs, f.metadata});
        last = f.metadata;
        pendingUpload = true;
    }
    // Reading the flag also clears it, so one decode gives one successful upload and a second
    // update without a new push reports false.
    bool uploadDecodedImageToGl() override { return std::exchange(pendingUpload, false); }
    Texture texture() override { return picture; }
    bool isReady() const override { return true; }
    std::string colorFormatName() override { return "fake"; }
    FrameMetadataOption lastFrameMetadata() override { return last; }
    const char* name() const override { return "Fake"; }
    bool lastPictureFlag() const override { return flag; }
};

class HwDecoderTransferTest : public TestUtil::TransferTest {
protected:
    // Creating a texture needs a current GL context, so the base class's set-up goes first. The 8
    // x 4 size is what the width and height checks expect later.
    void SetUp() override {
        TransferTest::SetUp();
        picture_ = Texture::create({8, 4}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                   TextureWrap::ClampToEdge);
    }
    // Codec and skip count are written to the settings before init is given them. A test may call
    // this repeatedly on the same transfer, as the Motion JPEG cases do.
    void makeTransfer(Config::NvdecCodec codec, int32_t skipFrames = 0) {
        settings_.nvdec_codec = codec;
        settings_.skip_frames = skipFrames;
        transfer_.init(engine_.transferServices(), settings_, std::make_unique<FakeDecoder>(&calls_, picture_));
    }
    // A negative number means a frame without metadata. The byte array lives only for the duration
    // of the call, so frames held back by a delay depend on the transfer keeping its own copy.
    void push(uint8_t byte, int32_t number = -1) {
        const uint8_t bytes[3] = {byte, 1, 2};
        FrameMetadataOption metadata;
        if (number >= 0) {
            FrameMetadata m;
            m.frameNumber = static_cast<uint16_t>(number);
            metadata = FrameMetadataOption::some(m);
        }
        transfer_.pushCodedFrame(bytes, 3, std::move(metadata));
    }
    std::vector<uint8_t> handedBytes() const {
        std::vector<uint8_t> out;
        for (const auto& c : calls_) out.push_back(c.firstByte);
        return out;
    }

    ImageTransferSettings settings_;
    ImageTransferHwDecoder transfer_;
    std::vector<FakeDecoder::Call> calls_;
    Texture picture_;
};

TEST_F(HwDecoderTransferTest, AnEmptyTransferAnswersWithNothing) {
    ImageTransferHwDecoder empty;
    EXPECT_FALSE(empty.isInitialized());
    EXPECT_FALSE(empty.update(settings_, 0.0));
    EXPECT_FALSE(empty.texture(settings_, 0).valid());
    EXPECT_EQ(empty.width(), 0);
    EXPECT_STREQ(empty.displayName(), "Invalid Decoder");
    const uint8_t byte = 1;
    // Pushing into a transfer that was never initialised must simply return.
    empty.pushCodedFrame(&byte, 1, {});
}

TEST_F(HwDecoderTransferTest, DelayFramesHoldBackTheNewestFrames) {
    makeTransfer(Config::NvdecCodec::h264);
    settings_.delay_frames = 3;
    // A push takes no settings, so this update is what makes the delay of 3 known before the first
    // frame arrives.
    transfer_.update(settings_, 0.0);
    for (uint8_t i = 1; i <= 3; ++i) push(i);
    EXPECT_TRUE(calls_.empty()) << "the first three pushes decode nothing";
    push(4);
    EXPECT_EQ(handedBytes(), (std::vector<uint8_t>{1}));
    settings_.delay_frames = 0;
    transfer_.update(settings_, 0.0);
    // Frames 2, 3 and 4 are still queued at this point. With the delay gone, this one push hands
    // over all three and then frame 5.
    push(5);
    EXPECT_EQ(handedBytes(), (std::vector<uint8_t>{1, 2, 3, 4, 5})) << "all queued frames, oldest first";
}

TEST_F(HwDecoderTransferTest, AHugeDelayFromASettingsFileIsClamped) {
    makeTransfer(Config::NvdecCodec::h264);
    settings_.delay_frames = 1'000'000'000;
    transfer_.update(settings_, 0.0);
    // Fills the queue to its limit. The next push exceeds it by one frame, so exactly one goes to
    // the decoder and the queue stays full.
    for (int i = 0; i < ImageTransferHwDecoder::kMaxDelayFrames; ++i) push(7);
    EXPECT_TRUE(calls_.empty());
    push(8);
    EXPECT_EQ(calls_.size(), 1u);
    EXPECT_EQ(transfer_.status().bufferCount, ImageTransferHwDecoder::kMaxDelayFrames);
    EXPECT_EQ(transfer_.status().bufferedFrames, ImageTransferHwDecoder::kMaxDelayFrames);
}

TEST_F(HwDecoderTransferTest, MotionJpegSkipsFrames) {
    struct Case {
        int32_t skip;
        bool waiting;
        std::vector<uint8_t> decoded;
    };
    // Skipping 2 decodes one frame in three: 3, 6 and 9 out of nine. The non-waiting push gives
    // the same pattern even with a skip of 0, while the waiting push with 0 decodes them all.
    for (const Case& c : {Case{2, true, {3, 6, 9}}, Case{0, true, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                          Case{0, false, {3, 6, 9}}}) {
        SCOPED_TRACE(testing::Message() << "skip " << c.skip << " waiting " << c.waiting);
        // The log belongs to the fixture and would otherwise still hold the previous case's
        // frames.
        calls_.clear();
        makeTransfer(Config::NvdecCodec::m_j_p_e_g, c.skip);
        for (uint8_t i = 1; i <= 9; ++i) {
            const uint8_t bytes[1] = {i};
            if (c.waiting) {
                transfer_.pushCodedFrame(bytes, 1, {});
            } else {
                transfer_.tryPushCodedFrame(bytes, 1, {});
            }
        }
        EXPECT_EQ(handedBytes(), c.decoded);
    }
}

TEST_F(HwDecoderTransferTest, DecodeTimeOutFollowsTheFrameIntervalWithinBounds) {
    makeTransfer(Config::NvdecCodec::h264);
    push(1);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].timeoutMs, 1) << "no interval known yet";
    for (int i = 0; i < 60; ++i) {
        // sleep_for does not wake early, so pushes are at least 5 ms apart and the time-out has to
        // rise above its starting value of 1. A busy machine can stretch the sleeps, so the checks
        // are bounds and not exact values.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        push(2);
    }
    for (const auto& call : calls_) {
        EXPECT_GE(call.timeoutMs, 1);
        EXPECT_LE(call.timeoutMs, 100);
    }
    EXPECT_GE(calls_.back().timeoutMs, 2);
}

TEST_F(HwDecoderTransferTest, UploadsRecordTheDecodeHistory) {
    makeTransfer(Config::NvdecCodec::h264);
    push(1, 7);
    EXPECT_TRUE(transfer_.update(settings_, 0.0));
    push(2);  // no metadata: shown, but no history entry
    EXPECT_TRUE(transfer_.update(settings_, 0.0));
    push(3, 9);
    EXPECT_TRUE(transfer_.update(settings_, 0.0));
    EXPECT_FALSE(transfer_.update(settings_, 0.0));
    const auto history = transfer_.decodeHistory();
    // New entries go in at the end, index 63, and push older ones down. Frame 2 had no metadata
    // and leaves no gap, so 7 sits directly before 9 and index 61 is still untouched.
    EXPECT_EQ(history[62].frameNumber, 7);
    EXPECT_EQ(history[63].frameNumber, 9);
    EXPECT_EQ(history[63].pictureFlag, 1);
    EXPECT_EQ(history[61].frameNumber, 0);
    ASSERT_TRUE(transfer_.lastUploadedMetadata().hasValue());
    EXPECT_EQ(transfer_.lastUploadedMetadata().value.frameNumber, 9);
    EXPECT_EQ(transfer_.texture(settings_, 0).id(), picture_.id());
    EXPECT_FALSE(transfer_.texture(settings_, 1).valid());
    EXPECT_EQ(transfer_.width(), 8);
    EXPECT_EQ(transfer_.height(), 4);
    EXPECT_STREQ(transfer_.displayName(), "Fake");
}

TEST_F(HwDecoderTransferTest, FrameIntervalReportsAStalledInput) {
    makeTransfer(Config::NvdecCodec::h264);
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        push(1);
    }
    const double last = transfer_.lastFrameTime();
    EXPECT_GT(transfer_.frameInterval(last), 0.0f);
    // The interval is judged against the time passed in: asked at the last frame it is positive,
    // asked 10.0 later with no new frame it becomes -1.
    EXPECT_EQ(transfer_.frameInterval(last + 10.0), -1.0f);
}

// The whole road on this machine: coded H.264 pushed on a capture thread, decoded by the
// factory's decoder, shown by the transfer.
TEST_F(HwDecoderTransferTest, CodedVideoReachesTheTextureThroughTheFactorysDecoder) {
    TestUtil::StreamSpec spec;
    spec.frames = 3;
    const auto stream = TestUtil::make_stream(spec);
    ASSERT_TRUE(stream.ok) << stream.error;
    // Dropping the old engine first means that two never exist side by side. The fixture's own
    // transfer is not initialised in this test, so it does not refer to the engine being replaced.
    engine_ = Engine();
    EngineConfig config;
    config.services.meshFactory = config.services.shaderFactory = true;
    // With picture_ as the default texture, the id check below can tell that the transfer falls
    // back to it until a picture has been decoded.
    config.defaultTexture = picture_;
    engine_ = Engine::New::createWith(config);
    settings_.nvdec_codec = Config::NvdecCodec::h264;
    ImageTransferHwDecoder transfer;
    transfer.init(engine_.transferServices(), settings_);
    ASSERT_STREQ(transfer.displayName(), "libavcodec");
    EXPECT_EQ(transfer.texture(settings_, 0).id(), picture_.id()) << "black texture before the first picture";
    // A frame handed over while the decoder still sets up is replaced by the next one: wait, so
    // the key frame is not lost on a loaded machine.
    const Timer setUp;
    // The 5000 ms cap keeps a decoder that does not get ready from hanging the test; the upload
    // check at the end then decides.
    while (!transfer.decoder()->isReady() && setUp.elapsedMs() < 5000.0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The thread uses the transfer and the stream by reference, so it must be joined before either
    // goes out of scope. The 30 ms pause spreads the packets out while this thread keeps calling
    // update.
    std::thread capture([&] {
        for (const auto& packet : stream.packets) {
            transfer.pushCodedFrame(packet.data(), static_cast<int32_t>(packet.size()), {});
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    const Timer timer;
    int32_t uploads = 0;
    while (timer.elapsedMs() < 5000.0 && uploads < 2) uploads += transfer.update(settings_, 0.0) ? 1 : 0;
    capture.join();
    // The loop stops at two uploads or after 5000 ms, but one is enough to pass, since the number
    // of pictures that reach separate updates depends on timing.
    EXPECT_GE(uploads, 1);
    EXPECT_EQ(transfer.width(), spec.width);
    EXPECT_EQ(transfer.height(), spec.height);
    EXPECT_GT(transfer.newFrameNotifier()->count(), 0);
}

}  // namespace
}  // namespace Mirn
