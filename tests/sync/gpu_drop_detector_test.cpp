// The GPU drop detector on its own and inside an image transfer: frozen input is flagged (the
// card is painted), live input is not.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "graphics/detector/gpu_drop_detector.h"
#include "transfer_fixture.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;

class DropDetector : public TestUtil::TransferTest {
protected:
    static Texture rgba_texture(int32_t w, int32_t h, uint8_t value, uint8_t alpha = 255) {
        Texture t = Texture::create({w, h}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                    TextureWrap::ClampToEdge);
        std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4, value);
        for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = alpha;
        t.upload(bytes);
        return t;
    }
    static void fill(Texture& t, uint8_t value, uint8_t alpha = 255, int32_t onlyPixel = -1) {
        std::vector<uint8_t> bytes(static_cast<size_t>(t.width()) * t.height() * 4);
        t.download(bytes);
        for (size_t p = 0; p < bytes.size() / 4; ++p) {
            if (onlyPixel >= 0 && static_cast<int32_t>(p) != onlyPixel) continue;
            bytes[4 * p] = bytes[4 * p + 1] = bytes[4 * p + 2] = value;
            bytes[4 * p + 3] = alpha;
        }
        t.upload(bytes);
    }
    // Runs updates for `duration`, one every 5 ms; `each(i)` prepares frame i. The longest time
    // between two updates on the detector's clock, in ms: a loaded machine can stretch it.
    template <typename Each>
    double run(GpuDropDetector& d, Texture& t, float timeoutMs, std::chrono::milliseconds duration, Each each) {
        const auto end = std::chrono::steady_clock::now() + duration;
        double longestGapMs = 0.0;
        uint64_t last = d.nowNs();
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
            each(i);
            d.update(t, timeoutMs, true);
            longestGapMs = std::max(longestGapMs, static_cast<double>(d.nowNs() - last) / 1e6);
            last = d.nowNs();
            std::this_thread::sleep_for(5ms);
        }
        return longestGapMs;
    }
};

TEST_F(DropDetector, FrozenInputShowsTheCardLiveInputDoesNot) {
    GpuDropDetector detector = makeDetector();
    Texture frame = rgba_texture(300, 20, 10);
    // Live: a different picture every update. Until the first comparison's result is read, two
    // updates after the first frame, nothing counts as a change yet: that far first, however
    // long a loaded machine takes for it.
    uint8_t value = 1;
    for (int i = 0; i < 2000 && detector.lastChangeNs() == 0; ++i) {
        fill(frame, value += 3);
        detector.update(frame, 600.0f, true);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GT(detector.lastChangeNs(), 0u) << "no comparison read";
    const uint64_t atStart = detector.cardsPainted();
    const double longestGapMs =
        run(detector, frame, 600.0f, 600ms, [&](int) { fill(frame, value += 3); });
    EXPECT_EQ(detector.cardsPainted(), atStart) << "updates up to " << longestGapMs << " ms apart";
    EXPECT_TRUE(detector.changedRecently(600.0f));
    EXPECT_GT(detector.lastChangeNs(), 0u);
    EXPECT_LE(detector.lastChangeNs(), detector.nowNs());
    // Frozen: the same picture again and again; the card comes after the time-out and stays.
    run(detector, frame, 600.0f, 1200ms, [&](int) { fill(frame, 77); });
    EXPECT_GT(detector.cardsPainted(), 0u);
    EXPECT_FALSE(detector.changedRecently(600.0f));
    EXPECT_EQ(detector.cardDetail(), "MirnVR, Timeout: 600.0 ms");
    std::vector<uint8_t> shown(300 * 20 * 4);
    frame.download(shown);
    EXPECT_EQ(shown[0], 0);
    EXPECT_EQ(shown[3], 255);  // opaque black under the text
}

// A source whose first picture (or first picture of a new size) comes later than the time-out:
// that picture is a change, shown as it is, not covered by the card its wait would have earned.
// Frozen input after it still gets the card.
TEST_F(DropDetector, AFirstPictureAfterALongWaitIsShownNotCarded) {
    GpuDropDetector detector = makeDetector();
    Texture frame = rgba_texture(32, 16, 60);
    std::this_thread::sleep_for(80ms);
    detector.update(frame, 50.0f, true);
    EXPECT_EQ(detector.cardsPainted(), 0u);
    std::vector<uint8_t> shown(32 * 16 * 4);
    frame.download(shown);
    EXPECT_EQ(shown[0], 60);
    Texture larger = rgba_texture(48, 16, 60);
    std::this_thread::sleep_for(80ms);
    detector.update(larger, 50.0f, true);
    EXPECT_EQ(detector.cardsPainted(), 0u);
    run(detector, larger, 50.0f, 200ms, [&](int) { fill(larger, 90); });
    EXPECT_GT(detector.cardsPainted(), 0u);
}

// A picture that stands still on purpose (a paused playback) holds the detector: no card however
// long it stands, with new frames or without; after the release a frozen picture gets the card
// again.
TEST_F(DropDetector, AHeldPictureGetsNoCardAndTheTimeOutRunsFromTheRelease) {
    GpuDropDetector detector = makeDetector();
    Texture frame = rgba_texture(64, 16, 40);
    detector.setHeld(true);
    run(detector, frame, 50.0f, 250ms, [&](int) { fill(frame, 40); });
    for (int i = 0; i < 10; ++i) {
        detector.update(frame, 50.0f, false);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(detector.cardsPainted(), 0u);
    EXPECT_TRUE(detector.changedRecently(50.0f));
    detector.setHeld(false);
    run(detector, frame, 50.0f, 200ms, [&](int) { fill(frame, 40); });
    EXPECT_GT(detector.cardsPainted(), 0u);
    EXPECT_FALSE(detector.changedRecently(50.0f));
}

TEST_F(DropDetector, OnePixelChangeIsFoundWithinEightComparisons) {
    // Each comparison samples one pixel in eight; the eight tables cover every pixel once.
    for (int32_t pixel : {0, 255, 256 * 3 + 17, 300 * 20 - 1}) {
        SCOPED_TRACE(pixel);
        GpuDropDetector detector = makeDetector();
        Texture frame = rgba_texture(300, 20, 10);
        detector.update(frame, 1e6f, true);  // the first copy
        int comparisons = 0;
        for (int i = 0; i < 8 && detector.lastChangeNs() == 0; ++i) {
            fill(frame, static_cast<uint8_t>(11 + i), 255, pixel);
            detector.update(frame, 1e6f, true);
            detector.update(frame, 1e6f, false);  // reads the result
            ++comparisons;
        }
        EXPECT_GT(detector.lastChangeNs(), 0u);
        EXPECT_LE(comparisons, 8);
    }
}

TEST_F(DropDetector, AlphaOnlyChangesCountAsUnchanged) {
    GpuDropDetector detector = makeDetector();
    Texture frame = rgba_texture(64, 16, 40);
    run(detector, frame, 60.0f, 250ms, [&](int i) { fill(frame, 40, static_cast<uint8_t>(i * 9)); });
    EXPECT_GT(detector.cardsPainted(), 0u);
    EXPECT_EQ(detector.lastChangeNs(), 0u);
}

TEST_F(DropDetector, EdgeCases) {
    GpuDropDetector detector = makeDetector();
    EXPECT_EQ(detector.lastChangeNs(), 0u);
    // A time-out of 0: the card on every update.
    Texture frame = rgba_texture(16, 16, 3);
    detector.update(frame, 0.0f, true);
    detector.update(frame, 0.0f, false);
    EXPECT_EQ(detector.cardsPainted(), 2u);
    EXPECT_EQ(detector.cardDetail(), "MirnVR, Timeout: 0.0 ms");
    // A 1 x N texture is not watched.
    Texture line = rgba_texture(1, 16, 3);
    detector.update(line, 0.0f, true);
    EXPECT_EQ(detector.cardsPainted(), 2u);
    // Switched off: nothing happens, and nothing counts as a recent change.
    detector.update(frame, -1.0f, true);
    EXPECT_EQ(detector.cardsPainted(), 2u);
    EXPECT_FALSE(detector.changedRecently(-1.0f));
    // drawNoSignal paints any texture.
    Texture other = rgba_texture(8, 8, 200);
    detector.drawNoSignal(other);
    std::vector<uint8_t> bytes(8 * 8 * 4);
    other.download(bytes);
    EXPECT_EQ(bytes[0], 0);
    // A new time-out rebuilds the card's text.
    detector.update(frame, 12.5f, false);
    EXPECT_EQ(detector.cardDetail(), "MirnVR, Timeout: 12.5 ms");
}

TEST(DropDetectorTables, EveryColumnOfEveryRowOnceAcrossTheTables) {
    const auto lcg = +[]() {
        static uint32_t s = 12345;
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / 16777216.0f;
    };
    const DropDetectorIndexTables t = make_drop_detector_index_tables(lcg);
    for (int row = 0; row < GpuDropDetector::kTileRows; ++row) {
        std::set<uint32_t> columns;
        for (int table = 0; table < GpuDropDetector::kTableCount; ++table) {
            std::set<uint32_t> inTable;
            for (int i = 0; i < 32; ++i) {
                const uint32_t c = t.tables[table][32 * row + i];
                ASSERT_LT(c, 256u);
                inTable.insert(c);
                columns.insert(c);
            }
            EXPECT_EQ(inTable.size(), 32u);
        }
        EXPECT_EQ(columns.size(), 256u) << row;
    }
}

class TransferDropDetection : public TestUtil::TransferTest {
protected:
    void frozenSourceIsFlagged(ConversionPlace place, bool filtered);
};

// Both ways: compared by the detector's pass on the GPU, and by the transfer itself where it
// converts on the CPU; there also with the image filter on (its output is compared on the GPU).
TEST_F(TransferDropDetection, AFrozenSourceIsFlaggedALiveOneIsNot) {
    struct Case {
        const char* what;
        ConversionPlace place;
        bool filtered;
    };
    for (const Case& c : {Case{"GPU", ConversionPlace::gpu, false}, Case{"CPU", ConversionPlace::cpu, false},
                          Case{"CPU, filtered", ConversionPlace::cpu, true}}) {
        SCOPED_TRACE(c.what);
        frozenSourceIsFlagged(c.place, c.filtered);
    }
}

void TransferDropDetection::frozenSourceIsFlagged(ConversionPlace place, bool filtered) {
    std::unique_ptr<ImageTransfer> transfer = make(VideoCaptureFormat::rgb, 32, 8, place);
    GpuDropDetector* detector = transfer->gpuDropDetector();
    ASSERT_NE(detector, nullptr);
    ImageTransferSettings s;
    s.black_frame_timeout_ms = 500.0f;
    s.apply_filter = filtered;
    const auto feed = [&](std::chrono::milliseconds duration, bool live) {
        const auto end = std::chrono::steady_clock::now() + duration;
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
            const uint8_t v = live ? static_cast<uint8_t>(i * 7) : 100;
            const TestUtil::TestPicture picture(VideoCaptureFormat::rgb, 32, 8, [&](size_t) { return v; });
            std::thread capture([&] { push(*transfer, picture.frame); });
            capture.join();
            transfer->update(s, 1e9);
            std::this_thread::sleep_for(5ms);
        }
    };
    feed(60ms, true);  // until the first comparison is read, nothing counts as a change
    const uint64_t atStart = detector->cardsPainted();
    feed(500ms, true);
    EXPECT_EQ(detector->cardsPainted(), atStart);
    feed(1000ms, false);
    EXPECT_GT(detector->cardsPainted(), 0u);
    // No frames at all: the card keeps being painted on updates without a frame.
    const uint64_t painted = detector->cardsPainted();
    transfer->update(s, 1e9);
    EXPECT_EQ(detector->cardsPainted(), painted + 1);
}

// Converting on the CPU the transfer compares every pixel of each new picture with the one
// before: a change of one pixel's colour counts at once, a change of alpha alone never.
TEST_F(TransferDropDetection, OnTheCpuEveryPixelIsComparedAndAlphaIsNot) {
    constexpr int32_t kW = 300, kH = 20;
    struct Case {
        const char* what;
        int32_t channel;  // the byte of the pixel that changes (3: alpha)
        bool counts;
    };
    for (const Case& c : {Case{"red", 0, true}, Case{"blue", 2, true}, Case{"alpha", 3, false}}) {
        for (const int32_t pixel : {0, 256 * 3 + 17, kW * kH - 1}) {
            SCOPED_TRACE(std::string(c.what) + " of pixel " + std::to_string(pixel));
            std::unique_ptr<ImageTransfer> transfer = make(VideoCaptureFormat::rgba, kW, kH, ConversionPlace::cpu);
            GpuDropDetector* detector = transfer->gpuDropDetector();
            ASSERT_NE(detector, nullptr);
            ImageTransferSettings s;
            s.black_frame_timeout_ms = 1e6f;
            TestUtil::TestPicture picture(VideoCaptureFormat::rgba, kW, kH, [](size_t) { return uint8_t{90}; });
            ASSERT_TRUE(push(*transfer, picture.frame));
            ASSERT_TRUE(transfer->update(s, 1e9));  // the first picture: nothing to compare with
            ASSERT_TRUE(push(*transfer, picture.frame));
            ASSERT_TRUE(transfer->update(s, 1e9));
            EXPECT_EQ(detector->lastChangeNs(), 0u);
            picture.bytes[4 * static_cast<size_t>(pixel) + static_cast<size_t>(c.channel)] = 91;
            ASSERT_TRUE(push(*transfer, picture.frame));
            ASSERT_TRUE(transfer->update(s, 1e9));
            EXPECT_EQ(detector->lastChangeNs() > 0u, c.counts);
        }
    }
}

}  // namespace
}  // namespace Mirn
