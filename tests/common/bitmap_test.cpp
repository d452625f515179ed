/*
 * Checks an RGB bitmap that stores three bytes per pixel with no padding between rows. The tests
 * write through create, setPixel and fill, then compare the raw bytes. Moves must pass on the same
 * pixel memory, and broken preconditions must end the process with SIGTRAP.
 */
#include "common/bitmap.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

using Mirn::Bitmap;
using Mirn::Rgb8;

// Copies the viewed bytes into a vector, so the result does not depend on the bitmap's lifetime
// and can be compared as a whole.
std::vector<unsigned char> bytes_of(const Bitmap& bitmap) {
    Mirn::Slice<const unsigned char> bytes = bitmap.bytes();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// A single argument sets all three channels. Floats are the channel divided by 255, so 51 gives
// 0.2, and alpha is 1.
TEST(Rgb8, ChannelsAndFloats) {
    Rgb8 c(255, 0, 51);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 51);
    EXPECT_EQ(Rgb8(41), Rgb8(41, 41, 41));
    Mirn::Vec4 v = c.toVec4();
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, 0.0f);
    EXPECT_FLOAT_EQ(v.z, 0.2f);
    EXPECT_FLOAT_EQ(v.w, 1.0f);
}

TEST(Bitmap, CreateFillsEveryPixel) {
    Bitmap bitmap = Bitmap::create(4, 2, Rgb8(41));
    ASSERT_TRUE(bitmap.isValid());
    EXPECT_EQ(bitmap.size(), Mirn::vec2i(4, 2));
    EXPECT_EQ(bytes_of(bitmap), std::vector<unsigned char>(24, 41));

    Bitmap coloured = Bitmap::create(2, 1, Rgb8(1, 2, 3));
    EXPECT_EQ(bytes_of(coloured), (std::vector<unsigned char>{1, 2, 3, 1, 2, 3}));

    // Zero width is allowed: the bitmap is valid but has no bytes, so validity does not imply that
    // there is a pixel to read.
    Bitmap none = Bitmap::create(0, 5, Rgb8(9));
    EXPECT_TRUE(none.isValid());
    EXPECT_EQ(none.bytes().len, 0);
}

// A pixel starts at byte (y * width + x) * 3, so (3, 1) starts at 21. For (5, 0) the offset is 15,
// which is also pixel (1, 1).
TEST(Bitmap, PixelsGoRowByRowRedFirst) {
    Bitmap bitmap = Bitmap::create(4, 2, Rgb8(0));
    bitmap.setPixel(0, 0, Rgb8(10, 11, 12));
    bitmap.setPixel(3, 1, Rgb8(20, 21, 22));
    bitmap.setPixel(5, 0, Rgb8(30, 31, 32));  // past the width: x 1 of row 1
    std::vector<unsigned char> bytes = bytes_of(bitmap);
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ((std::vector<unsigned char>(bytes.begin(), bytes.begin() + 3)), (std::vector<unsigned char>{10, 11, 12}));
    EXPECT_EQ((std::vector<unsigned char>(bytes.begin() + 15, bytes.begin() + 18)), (std::vector<unsigned char>{30, 31, 32}));
    EXPECT_EQ((std::vector<unsigned char>(bytes.begin() + 21, bytes.end())), (std::vector<unsigned char>{20, 21, 22}));
    // All nine written bytes are non-zero, so counting zeros shows that nothing else was touched.
    int untouched = 0;
    for (unsigned char b : bytes) untouched += b == 0;
    EXPECT_EQ(untouched, 24 - 9);
}

TEST(Bitmap, FillSetsEveryByte) {
    Bitmap bitmap = Bitmap::create(3, 3, Rgb8(1, 2, 3));
    bitmap.fill(41);
    EXPECT_EQ(bytes_of(bitmap), std::vector<unsigned char>(27, 41));
}

TEST(Bitmap, MovesHandOverTheRecord) {
    Bitmap a = Bitmap::create(2, 2, Rgb8(7));
    // Taken before the move, so that equal addresses later prove the pixels were not copied.
    const unsigned char* pixels = a.bytes().data;
    Bitmap b(std::move(a));
    EXPECT_FALSE(a.isValid());
    EXPECT_EQ(a.size(), Mirn::vec2i(0, 0));
    EXPECT_EQ(b.bytes().data, pixels);
    Bitmap c = Bitmap::create(1, 1, Rgb8(1));
    c = std::move(b);  // frees c's own record first
    EXPECT_EQ(c.size(), Mirn::vec2i(2, 2));
    EXPECT_EQ(c.bytes().data, pixels);
    EXPECT_FALSE(Bitmap().isValid());
}

// EXPECT_EXIT runs each statement in a child process, so the trap does not stop the test program.
// With width 4 and height 2, (0, 2) gives index 8, one past the last, and (-1, 0) gives -1.
TEST(BitmapDeathTest, BrokenPreconditionsAreFatal) {
    const auto trap = testing::KilledBySignal(SIGTRAP);
    EXPECT_EXIT(Bitmap::create(-1, 2, Rgb8(0)), trap, "Assertion failed: src/utils/pod_vec, [0-9]+");
    EXPECT_EXIT(
        {
            Bitmap b = Bitmap::create(4, 2, Rgb8(0));
            b.setPixel(0, 2, Rgb8(1));
        },
        trap, "Assertion failed: src/common/bitmap, [0-9]+");
    EXPECT_EXIT(
        {
            Bitmap b = Bitmap::create(4, 2, Rgb8(0));
            b.setPixel(-1, 0, Rgb8(1));
        },
        trap, "Assertion failed: src/common/bitmap, [0-9]+");
    // 65536 * 65536 is 2^32, too large for a 32-bit signed count, and must be refused instead of
    // wrapping to 0.
    EXPECT_EXIT(Bitmap::create(65536, 65536, Rgb8(0)), trap, "Unable to cast 4294967296 to i32");
}

}  // namespace
