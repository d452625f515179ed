/*
 * Checks how frames describe pixel memory and how copying between them behaves. A helper fills a
 * buffer with a known pattern and wraps a frame around it, so a test can compare bytes after a
 * copy or clone. These frames borrow their memory through plane pointers, strides and sizes, and
 * several cases alter one of them to see a copy refused. Others check row order, logging and the
 * count of bytes moved.
 */
#include "types/frame/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "graphics/log_capture.h"

namespace Mirn {
namespace {

using F = VideoCaptureFormat;

// A single-plane picture in a buffer of its own: rows `stride` bytes apart (negative: bottom-up,
// the buffer's last row is the picture's first).
struct Picture {
    // The frame's plane pointer refers to this buffer. Moving a Picture keeps the heap block and
    // so the pointer valid, but a copy's frame would still point at the source's bytes.
    std::vector<uint8_t> bytes;
    Frame frame;
    Picture(F format, int32_t w, int32_t h, int32_t stride, uint8_t seed = 1) {
        const int32_t step = stride < 0 ? -stride : stride;
        bytes.resize(static_cast<size_t>(step) * h);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
        // For 3 rows at stride -15 the first picture row starts at byte 15 x 2 = 30, and each
        // signed step goes back towards byte 0.
        uint8_t* top = stride < 0 ? bytes.data() + static_cast<size_t>(step) * (h - 1) : bytes.data();
        const int32_t strides[3] = {stride, 0, 0};
        uint8_t* planes[3] = {top, nullptr, nullptr};
        frame = frame_from_buffer(format, w, h, strides, planes);
    }
    const uint8_t* row(int32_t r) const { return frame.planes[0] + static_cast<ptrdiff_t>(r) * frame.strides[0]; }
};

TEST(Frame, PlaneRowBytesFollowTheFormat) {
    Frame f;
    f.width = 640;
    f.height = 480;
    struct Case {
        F format;
        int32_t rowBytes[4];
    };
    // nv12 interleaves 320 Cb and 320 Cr bytes into a 640-byte chroma row, while yuv keeps them in
    // two 320-byte rows. Index 3 and index -1 give 0 for each format.
    for (const Case& c : {Case{F::nv12, {640, 640, 0, 0}}, Case{F::yuv, {640, 320, 320, 0}},
                          Case{F::bgr, {1920, 0, 0, 0}}, Case{F::invalid, {0, 0, 0, 0}}}) {
        SCOPED_TRACE(video_capture_format_name(c.format));
        f.format = c.format;
        for (int p = 0; p < 4; ++p) EXPECT_EQ(f.planeRowBytes(p), c.rowBytes[p]) << p;
        EXPECT_EQ(f.planeRowBytes(-1), 0);
    }
}

TEST(Frame, CopyIntoAWiderFrameCopiesTheDestinationsRowsAndRefusesTheReverse) {
    // 640-wide rows stored at a 648-wide stride: the source holds the wider rows' bytes.
    Picture narrow(F::mono8, 640, 4, 648);
    // The different seed makes every byte differ from the source beforehand, so the comparison
    // cannot pass without a copy. The destination's width decides how much is copied: 648 bytes
    // per row, taking in the source's 8 padding bytes.
    Picture wide(F::mono8, 648, 4, 648, 99);
    narrow.frame.timestamp = 1234;
    ASSERT_TRUE(frame_copy(narrow.frame, wide.frame));
    EXPECT_EQ(wide.frame.timestamp, 1234);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(0, std::memcmp(wide.row(r), narrow.row(r), 648)) << r;

    Picture narrowAgain(F::mono8, 640, 4, 640);
    EXPECT_FALSE(frame_copy(wide.frame, narrowAgain.frame));
}

// A plane must hold stride x (rows - 1) + row bytes: 648 x 3 + 640 = 2584. The first buffer has
// 2583, one short, though still more than 640 x 4 = 2560.
TEST(Frame, CopyChecksTheWholeExtentOfEveryPlane) {
    // 640-wide rows at a 648 stride over a buffer cut to 640 x 4 + 7 bytes: the last row ends
    // past the plane. The plain rows x rowBytes test would accept it.
    std::vector<uint8_t> source(648 * 3 + 639);
    Frame from;
    from.format = F::mono8;
    from.width = 640;
    from.height = 4;
    from.planes[0] = source.data();
    from.strides[0] = 648;
    from.planeSizes[0] = static_cast<int32_t>(source.size());
    Picture to(F::mono8, 640, 4, 640);
    EXPECT_FALSE(frame_copy(from, to.frame));
    source.resize(648 * 3 + 640);
    // Growing the vector may move its storage, so the pointer is taken again along with the size.
    from.planes[0] = source.data();
    from.planeSizes[0] = static_cast<int32_t>(source.size());
    EXPECT_TRUE(frame_copy(from, to.frame));
    // A negative stride spans the same bytes below the top row.
    from.planes[0] = source.data() + 648 * 3;
    from.strides[0] = -648;
    EXPECT_TRUE(frame_copy(from, to.frame));
    EXPECT_EQ(0, std::memcmp(to.row(3), source.data(), 640));
    from.planeSizes[0] -= 1;
    EXPECT_FALSE(frame_copy(from, to.frame));
}

TEST(Frame, PlanesFitAsACopyWouldCheckThemAndCopiesAreCounted) {
    struct Case {
        const char* what;
        int32_t stride;
        int32_t sizeDelta;  // added to the plane size the stride gives
        bool fits;
    };
    // At stride 648 the plane is 648 x 4 = 2592 bytes; taking off 9 removes the last row's 8
    // padding bytes and one pixel byte, leaving 2583 of the 2584 needed.
    const Case cases[] = {
        {"tight rows", 640, 0, true},
        {"padded rows", 648, 0, true},
        {"bottom-up rows", -640, 0, true},
        {"last row cut short", 648, -(648 - 640) - 1, false},
        {"stride shorter than a row", 600, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture picture(F::mono8, 640, 4, c.stride);
        picture.frame.planeSizes[0] += c.sizeDelta;
        EXPECT_EQ(frame_planes_fit(picture.frame), c.fits);
        Picture to(F::mono8, 640, 4, 640);
        // The counter runs on across copies, so only its growth over this one copy is compared.
        const uint64_t before = frame_bytes_copied();
        EXPECT_EQ(frame_copy(picture.frame, to.frame), c.fits);
        // Only what a copy moved counts: the rows' pixels, never the padding or a refused copy.
        EXPECT_EQ(frame_bytes_copied() - before, c.fits ? 640u * 4u : 0u);
    }
}

TEST(Frame, BottomUpSourceCopiesWithItsFirstRowFirst) {
    Picture bottomUp(F::bgr, 5, 3, -15);
    Picture topDown(F::bgr, 5, 3, 15, 200);
    ASSERT_TRUE(frame_copy(bottomUp.frame, topDown.frame));
    // The picture's first row is the buffer's last.
    EXPECT_EQ(0, std::memcmp(topDown.bytes.data(), bottomUp.bytes.data() + 30, 15));
    EXPECT_EQ(0, std::memcmp(topDown.bytes.data() + 30, bottomUp.bytes.data(), 15));
}

TEST(Frame, CopyRefusesMismatchesAndLeavesPixelsAlone) {
    Picture a(F::rgba, 4, 4, 16);
    struct Case {
        const char* what;
        Picture to;
    };
    // rgba and bgra rows are both 16 bytes here, so the sizes agree and only the format differs in
    // the first pair.
    std::vector<Case> cases;
    cases.push_back({"format", Picture(F::bgra, 4, 4, 16, 50)});
    cases.push_back({"height", Picture(F::rgba, 4, 5, 16, 50)});
    cases.push_back({"narrower", Picture(F::rgba, 3, 4, 12, 50)});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing the whole buffer shows that a refusal comes before the first row is written,
        // not halfway through.
        const std::vector<uint8_t> before = c.to.bytes;
        EXPECT_FALSE(frame_copy(a.frame, c.to.frame));
        EXPECT_EQ(c.to.bytes, before);
    }
    // A plane present in only one of the two frames.
    Picture b(F::rgba, 4, 4, 16, 50);
    b.frame.planes[0] = nullptr;
    EXPECT_FALSE(frame_copy(a.frame, b.frame));
}

TEST(Frame, Nv12AndYuvCopyEveryPlane) {
    // Y 4 x 2, UV 4 x 1 at strides 6 and 8 into tight planes.
    std::vector<uint8_t> y(12), uv(8);
    std::iota(y.begin(), y.end(), 10);
    std::iota(uv.begin(), uv.end(), 100);
    const int32_t strides[3] = {6, 8, 0};
    uint8_t* planes[3] = {y.data(), uv.data(), nullptr};
    const int32_t sizes[3] = {12, 8, 0};
    const Frame source = frame_new_from_external_data(F::nv12, 4, 2, sizes, strides, planes);
    std::vector<uint8_t> out(12, 0);
    const int32_t outStrides[3] = {4, 4, 0};
    uint8_t* outPlanes[3] = {out.data(), out.data() + 8, nullptr};
    Frame destination = frame_from_buffer(F::nv12, 4, 2, outStrides, outPlanes);
    ASSERT_TRUE(frame_copy(source, destination));
    // The luma rows start at 10 and 16 because the stride of 6 skips two bytes (14 and 15). The
    // single chroma row lands at byte 8, right after the 4 x 2 luma bytes.
    EXPECT_EQ(out, (std::vector<uint8_t>{10, 11, 12, 13, 16, 17, 18, 19, 100, 101, 102, 103}));
}

TEST(Frame, ExternalDataTooSmallForItsRowsGivesNoPlanes) {
    std::vector<uint8_t> bytes(100);
    const int32_t strides[3] = {40, 0, 0};
    uint8_t* planes[3] = {bytes.data(), nullptr, nullptr};
    // Three rows of 40 need 120 bytes. The frame keeps its width but gets no plane, so the later
    // copy has nothing to read and is refused.
    const int32_t sizes[3] = {100, 0, 0};
    TestUtil::CountingLogCapture log;
    const Frame f = frame_new_from_external_data(F::mono8, 40, 3, sizes, strides, planes);
    EXPECT_EQ(f.planes[0], nullptr);
    EXPECT_EQ(f.width, 40);
    EXPECT_TRUE(log.count("holds 100 bytes") > 0);
    Picture to(F::mono8, 40, 3, 40);
    EXPECT_FALSE(frame_copy(f, to.frame));
}

TEST(Frame, V210StrideNotAMultipleOf128IsLoggedButKept) {
    // 1296-wide rows are 3456 = 27 x 128 bytes; 3460 is a padded stride off the 128 grid.
    std::vector<uint8_t> bytes(3460 * 2);
    const int32_t strides[3] = {3460, 0, 0};
    uint8_t* planes[3] = {bytes.data(), nullptr, nullptr};
    const int32_t sizes[3] = {3460 * 2, 0, 0};
    TestUtil::CountingLogCapture log;
    const Frame f = frame_new_from_external_data(F::v210, 1296, 2, sizes, strides, planes);
    EXPECT_EQ(f.planes[0], bytes.data());
    EXPECT_EQ(log.count("v210 frame stride not an even 128 bytes"), 1);
    // 3456 is on the 128 grid, so this second call must add no message and the count stays at 1.
    const int32_t aligned[3] = {3456, 0, 0};
    frame_new_from_external_data(F::v210, 1296, 2, sizes, aligned, planes);
    EXPECT_EQ(log.count("v210 frame stride not an even 128 bytes"), 1);
}

TEST(Frame, CloneOwnsATopDownCopy) {
    Picture bottomUp(F::rgb, 3, 2, -9);
    bottomUp.frame.timestamp = 77;
    // The clone's stride is positive although the source's is negative, so the picture's first row
    // moves from byte 9 of the source buffer to byte 0.
    OwnedFrame clone = frame_clone(bottomUp.frame);
    ASSERT_FALSE(clone.empty());
    EXPECT_EQ(clone.frame().strides[0], 9);
    EXPECT_EQ(clone.frame().timestamp, 77);
    EXPECT_EQ(0, std::memcmp(clone.frame().planes[0], bottomUp.row(0), 9));
    EXPECT_EQ(0, std::memcmp(clone.frame().planes[0] + 9, bottomUp.row(1), 9));
    OwnedFrame moved = std::move(clone);
    EXPECT_TRUE(clone.empty());
    EXPECT_FALSE(moved.empty());
    OwnedFrame none;
    EXPECT_EQ(none.frame().format, F::invalid);

    Picture broken(F::rgb, 3, 2, 9);
    // Two rows of 9 need 18 bytes; with 10 declared the clone comes back empty.
    broken.frame.planeSizes[0] = 10;
    TestUtil::CountingLogCapture log;
    EXPECT_TRUE(frame_clone(broken.frame).empty());
}

TEST(Frame, PluginCopyScalesToPackedRgb) {
    Picture bgr(F::bgr, 2, 1, 6);
    // Six values match the buffer's size, so the assignment reuses the storage the plane points
    // to; a longer list would reallocate it.
    bgr.bytes = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> out(6, 0);
    ASSERT_TRUE(frame_copy_for_plugin(bgr.frame, 2, 1, {out.data(), 6}));
    EXPECT_EQ(out, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));

    // Point sampling to twice the size repeats each pixel.
    Picture grey(F::mono8, 2, 2, 2);
    grey.bytes = {10, 20, 30, 40};
    std::vector<uint8_t> big(4 * 4 * 3);
    // Output pixel (x, y) takes source pixel (x / 2, y / 2): pixel 3 of the first row reads (1, 0)
    // = 20, and pixel 15 at (3, 3) reads (1, 1) = 40.
    ASSERT_TRUE(frame_copy_for_plugin(grey.frame, 4, 4, {big.data(), static_cast<int32_t>(big.size())}));
    EXPECT_EQ(big[0], 10);
    EXPECT_EQ(big[3 * 3], 20);
    EXPECT_EQ(big[3 * 15], 40);

    struct Refused {
        const char* what;
        F format;
        int32_t size;
    };
    // A 4 x 4 RGB picture needs 48 bytes. 1000 is ample, so the first two are not refused for the
    // buffer's size, while 47 is one byte short.
    for (const Refused& r : {Refused{"raw10", F::raw10, 1000}, Refused{"v210", F::v210, 1000},
                             Refused{"small buffer", F::mono8, 3 * 4 * 4 - 1}}) {
        SCOPED_TRACE(r.what);
        Picture p(r.format, 4, 4, 4 * 4 * 3);
        std::vector<uint8_t> buffer(static_cast<size_t>(r.size), 7);
        EXPECT_FALSE(frame_copy_for_plugin(p.frame, 4, 4, {buffer.data(), r.size}));
        EXPECT_EQ(buffer, std::vector<uint8_t>(static_cast<size_t>(r.size), 7));
    }
}

}  // namespace
}  // namespace Mirn
