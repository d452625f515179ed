// The copies the ffmpeg source makes of late pictures hold the picture as it was decoded, reuse
// their memory while copies go on, and a burst of them leaves nothing resident once they are
// freed and the copies stopped for a second. The burst is made on a thread of its own, after an
// 8 MiB block (another source's picture) was freed: that raises glibc's trim threshold to
// 16 MiB, as the station's other sources do, and a thread arena's top below it stays resident
// through malloc_trim.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "modules/video_capture/late_picture_copy.h"
#include "utils/memory_give_back.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace Mirn {
namespace {

struct Pictures {
    std::vector<AVFrame*> all;
    ~Pictures() {
        for (AVFrame* p : all) av_frame_free(&p);
    }
    AVFrame* add() { return all.emplace_back(av_frame_alloc()); }
};

// The rows of a plane of a picture.
int plane_rows(const AVFrame& p, int plane) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p.format));
    return plane == 0 ? p.height : -((-p.height) >> d->log2_chroma_h);
}

// A picture as a decoder hands it out, every byte of its rows set.
AVFrame* decoded_like(Pictures& pictures, AVPixelFormat format, int width, int height) {
    AVFrame* picture = pictures.add();
    picture->format = format;
    picture->width = width;
    picture->height = height;
    picture->pts = 1234;
    if (av_frame_get_buffer(picture, 0) < 0) return nullptr;
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && picture->data[plane] != nullptr; ++plane) {
        for (int y = 0; y < plane_rows(*picture, plane); ++y) {
            uint8_t* row = picture->data[plane] + y * picture->linesize[plane];
            for (int x = 0; x < picture->linesize[plane]; ++x) row[x] = static_cast<uint8_t>(x * 7 + y * 3 + plane);
        }
    }
    return picture;
}

bool same_pixels(const AVFrame& a, const AVFrame& b) {
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && b.data[plane] != nullptr; ++plane) {
        const int bytes = av_image_get_linesize(static_cast<AVPixelFormat>(b.format), b.width, plane);
        for (int y = 0; y < plane_rows(b, plane); ++y) {
            if (a.data[plane] == nullptr ||
                std::memcmp(a.data[plane] + y * a.linesize[plane], b.data[plane] + y * b.linesize[plane], bytes) != 0) {
                return false;
            }
        }
    }
    return true;
}

TEST(LatePictureCopy, HoldsThePictureAsDecoded) {
    struct Case {
        AVPixelFormat format;
        int width, height;
    };
    for (const Case c : {Case{AV_PIX_FMT_YUV420P, 640, 360}, Case{AV_PIX_FMT_YUV420P, 33, 17},
                         Case{AV_PIX_FMT_NV12, 1920, 1080}}) {
        SCOPED_TRACE(c.width);
        Pictures pictures;
        const AVFrame* source = decoded_like(pictures, c.format, c.width, c.height);
        ASSERT_NE(source, nullptr);
        LatePictureCopies copies;
        AVFrame* copy = pictures.add();
        ASSERT_TRUE(copies.copy(*copy, *source, 0.0));
        EXPECT_EQ(copy->format, c.format);
        EXPECT_EQ(copy->width, c.width);
        EXPECT_EQ(copy->pts, 1234);
        ASSERT_NE(copy->buf[0], nullptr);
        EXPECT_NE(copy->data[0], source->data[0]);
        EXPECT_TRUE(same_pixels(*copy, *source));
    }
}

TEST(LatePictureCopy, AFormatWithoutPlanesIsRefusedAndLeavesTheRecordEmpty) {
    Pictures pictures;
    AVFrame* source = pictures.add();
    source->format = AV_PIX_FMT_NONE;
    source->width = 64;
    source->height = 64;
    AVFrame* copy = pictures.add();
    LatePictureCopies copies;
    EXPECT_FALSE(copies.copy(*copy, *source, 0.0));
    EXPECT_EQ(copy->buf[0], nullptr);
}

// A copy freed while copies go on leaves its memory to the next; once they stopped for kIdleS,
// the next copy has memory of its own, and one still held keeps its picture.
TEST(LatePictureCopy, MemoryIsReusedWhileCopiesGoOnAndLetGoOnceTheyStop) {
    Pictures pictures;
    const AVFrame* source = decoded_like(pictures, AV_PIX_FMT_YUV420P, 640, 360);
    ASSERT_NE(source, nullptr);
    LatePictureCopies copies;
    AVFrame* copy = pictures.add();
    ASSERT_TRUE(copies.copy(*copy, *source, 10.0));
    const uint8_t* first = copy->data[0];
    av_frame_unref(copy);
    copies.letGoWhenIdle(10.5);
    ASSERT_TRUE(copies.copy(*copy, *source, 10.5));
    EXPECT_EQ(copy->data[0], first);
    AVFrame* held = pictures.add();
    ASSERT_EQ(av_frame_ref(held, copy), 0);
    av_frame_unref(copy);
    copies.letGoWhenIdle(10.5 + LatePictureCopies::kIdleS);
    EXPECT_TRUE(same_pixels(*held, *source)) << "a copy still held outlives the letting go";
    ASSERT_TRUE(copies.copy(*copy, *source, 12.0));
    EXPECT_NE(copy->data[0], held->data[0]);
    EXPECT_TRUE(same_pixels(*copy, *source));
}

TEST(LatePictureCopy, ABurstOfCopiesLeavesNothingResidentOnceFreedAndStopped) {
    int64_t before = 0, held = 0, after = 0;
    std::thread([&] {
        void* other = std::malloc(8u << 20);
        std::memset(other, 1, 8u << 20);
        std::free(other);
        Pictures pictures;
        const AVFrame* source = decoded_like(pictures, AV_PIX_FMT_YUV420P, 640, 360);
        ASSERT_NE(source, nullptr);
        give_back_free_memory();
        before = resident_bytes();
        LatePictureCopies copies;
        {
            Pictures burst;
            for (int i = 0; i < 24; ++i) ASSERT_TRUE(copies.copy(*burst.add(), *source, 0.04 * i));
            held = resident_bytes();
        }
        copies.letGoWhenIdle(5.0);
        give_back_free_memory();
        after = resident_bytes();
    }).join();
    ASSERT_GT(held - before, 7'000'000) << "24 copies of 640 x 360 are resident while held";
    EXPECT_LT(after - before, 1'000'000) << before << " -> " << held << " -> " << after;
}

}  // namespace
}  // namespace Mirn
