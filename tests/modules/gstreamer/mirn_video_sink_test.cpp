// The program's sink element in real pipelines: its registration as users' pipeline texts see
// it, the frames it delivers per raw format, frame skipping, format-change requests, coded
// frames with their side data, and the caps it refuses.

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstring>

#include "mirn_rs/sei_data_search.h"
#include "modules/gstreamer/gstreamer_init.h"
#include "modules/gstreamer/mirn_video_sink.h"
#include "sink_test_support.h"
#include "thread_safe_log_capture.h"

namespace Mirn {
namespace {

using TestUtil::CpuTransfer;
using TestUtil::RecordingTarget;

class MirnVideoSink : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(init_gstreamer()); }

    // Parses `text` (which names a sink "sink"), configures the sink and runs it to the end.
    // `input` is what the target prepared for: raw frames, or the codec of its decoder.
    TestUtil::RunResult run(const std::string& text, RecordingTarget& target, int32_t width, int32_t height,
                            VideoCaptureFormat format, bool extractSei = false, int32_t input = kSinkInputRaw) {
        GstElement* pipeline = TestUtil::parse_pipeline(text);
        if (pipeline == nullptr) return {};
        TestUtil::configure_sink(pipeline, target, width, height, format, extractSei, input);
        TestUtil::RunResult result = TestUtil::run_pipeline(pipeline);
        gst_object_unref(pipeline);
        return result;
    }
};

TEST_F(MirnVideoSink, IsRegisteredAsUsersPipelinesNameIt) {
    GstElementFactory* factory = gst_element_factory_find("mirnvideosink");
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME), "MirnVideoSink");
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS), "Sink/Video");
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_DESCRIPTION),
                 "A video sink that forwards video to Mirn");
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)), 0u);
    EXPECT_EQ(gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(factory)), nullptr);  // a static element

    GstElement* sink = gst_element_factory_create(factory, nullptr);
    ASSERT_NE(sink, nullptr);
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(sink), "GstMirnVideoSink");
    EXPECT_STREQ(g_type_name(g_type_parent(G_OBJECT_TYPE(sink))), "GstVideoSink");
    EXPECT_TRUE(is_mirn_video_sink(sink));

    // One always-present sink pad whose caps are exactly these.
    const GList* templates = gst_element_factory_get_static_pad_templates(factory);
    ASSERT_EQ(g_list_length(const_cast<GList*>(templates)), 1u);
    auto* pad = static_cast<GstStaticPadTemplate*>(templates->data);
    EXPECT_STREQ(pad->name_template, "sink");
    EXPECT_EQ(pad->direction, GST_PAD_SINK);
    EXPECT_EQ(pad->presence, GST_PAD_ALWAYS);
    GstCaps* caps = gst_static_caps_get(&pad->static_caps);
    GstCaps* expected = gst_caps_from_string(
        "video/x-raw(memory:CUDAMemory), format=RGBA, width=[1,2147483647], height=[1,2147483647], "
        "framerate=[0/1,2147483647/1]; "
        "video/x-raw(memory:NVMM), format={UYVY,NV12,I420,YUY2}, width=[1,2147483647], height=[1,2147483647], "
        "framerate=[0/1,2147483647/1]; "
        "video/x-raw, format={I420,NV12,RGB,RGBA,ARGB,v210,BGR,BGRx,BGRA,YUY2,UYVY}, width=[1,2147483647], "
        "height=[1,2147483647], framerate=[0/1,2147483647/1]; "
        "video/x-h264, stream-format=byte-stream, alignment=au; "
        "video/x-h265, stream-format=byte-stream, alignment=au; "
        "video/x-av1, stream-format=obu-stream, alignment=obu; "
        "image/jpeg, width=[1,9999], height=[1,9999]");
    EXPECT_TRUE(gst_caps_is_strictly_equal(caps, expected)) << gst_caps_to_string(caps);
    gst_caps_unref(expected);
    gst_caps_unref(caps);

    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "forward-every-nth-frame");
    ASSERT_NE(spec, nullptr);
    ASSERT_EQ(spec->value_type, G_TYPE_INT);
    EXPECT_STREQ(g_param_spec_get_nick(spec), "Forward Every Nth Frame");
    EXPECT_STREQ(g_param_spec_get_blurb(spec),
                 "Only forward every Nth frame (1 = all frames, 2 = half fps, 3 = third fps, etc.)");
    auto* intSpec = G_PARAM_SPEC_INT(spec);
    EXPECT_EQ(intSpec->minimum, 1);
    EXPECT_EQ(intSpec->maximum, G_MAXINT);
    EXPECT_EQ(intSpec->default_value, 1);
    EXPECT_TRUE((spec->flags & G_PARAM_READABLE) && (spec->flags & G_PARAM_WRITABLE));

    // Zero is outside the range: GObject refuses it and the value stays.
    g_object_set(sink, "forward-every-nth-frame", 4, nullptr);
    g_object_set(sink, "forward-every-nth-frame", 0, nullptr);
    gint value = 0;
    g_object_get(sink, "forward-every-nth-frame", &value, nullptr);
    EXPECT_EQ(value, 4);
    gst_object_unref(sink);
    gst_object_unref(factory);
    EXPECT_TRUE(register_mirn_video_sink());  // a second registration is the first's result
}

TEST_F(MirnVideoSink, FormatTable) {
    struct Case {
        GstVideoFormat gst;
        VideoCaptureFormat expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {GST_VIDEO_FORMAT_RGB, VideoCaptureFormat::rgb}, {GST_VIDEO_FORMAT_BGR, VideoCaptureFormat::bgr},
             {GST_VIDEO_FORMAT_I420, VideoCaptureFormat::yuv}, {GST_VIDEO_FORMAT_NV12, VideoCaptureFormat::nv12},
             {GST_VIDEO_FORMAT_YUY2, VideoCaptureFormat::yuyv}, {GST_VIDEO_FORMAT_UYVY, VideoCaptureFormat::uyvy},
             {GST_VIDEO_FORMAT_RGBA, VideoCaptureFormat::rgba}, {GST_VIDEO_FORMAT_v210, VideoCaptureFormat::v210},
             {GST_VIDEO_FORMAT_BGRA, VideoCaptureFormat::bgra}, {GST_VIDEO_FORMAT_BGRx, VideoCaptureFormat::bgra},
             {GST_VIDEO_FORMAT_ARGB, VideoCaptureFormat::argb}, {GST_VIDEO_FORMAT_ABGR, VideoCaptureFormat::invalid},
             {GST_VIDEO_FORMAT_GRAY8, VideoCaptureFormat::invalid}}) {
        SCOPED_TRACE(gst_video_format_to_string(c.gst));
        EXPECT_EQ(capture_format_from_gst_video_format(c.gst), c.expected);
    }
}

// Every raw format the caps admit, from videotestsrc: the frames arrive at the configured size
// with the pixels of a known picture (solid colour 0x10 0x20 0x30 for RGB formats, black
// elsewhere).
TEST_F(MirnVideoSink, DeliversEveryRawFormat) {
    struct Case {
        const char* gstFormat;
        VideoCaptureFormat format;
        bool yuv;
        std::vector<uint8_t> firstBytes;  // of plane 0
        std::vector<uint8_t> plane1;      // first bytes of plane 1 (planar formats)
    };
    const int32_t w = 96, h = 40;
    for (const Case& c : std::vector<Case>{
             {"RGB", VideoCaptureFormat::rgb, false, {0x10, 0x20, 0x30, 0x10, 0x20, 0x30}, {}},
             {"BGR", VideoCaptureFormat::bgr, false, {0x30, 0x20, 0x10, 0x30}, {}},
             {"RGBA", VideoCaptureFormat::rgba, false, {0x10, 0x20, 0x30, 0xFF, 0x10}, {}},
             {"BGRA", VideoCaptureFormat::bgra, false, {0x30, 0x20, 0x10, 0xFF, 0x30}, {}},
             {"BGRx", VideoCaptureFormat::bgra, false, {0x30, 0x20, 0x10}, {}},
             {"ARGB", VideoCaptureFormat::argb, false, {0xFF, 0x10, 0x20, 0x30, 0xFF}, {}},
             {"I420", VideoCaptureFormat::yuv, true, {16, 16, 16, 16}, {128, 128}},
             {"NV12", VideoCaptureFormat::nv12, true, {16, 16, 16, 16}, {128, 128, 128}},
             {"YUY2", VideoCaptureFormat::yuyv, true, {16, 128, 16, 128}, {}},
             {"UYVY", VideoCaptureFormat::uyvy, true, {128, 16, 128, 16}, {}},
             // 8-bit 16 and 128 widened by repeating their top bits: Y 64, Cb and Cr 514. Words
             // Cb | Y << 10 | Cr << 20 and Y | Cb << 10 | Y << 20, little-endian.
             {"v210", VideoCaptureFormat::v210, true, {0x02, 0x02, 0x21, 0x20, 0x40, 0x08, 0x08, 0x04}, {}},
         }) {
        SCOPED_TRACE(c.gstFormat);
        CpuTransfer transfer(c.format, w, h);
        RecordingTarget target;
        target.transfer = &transfer;
        const std::string pattern = c.yuv ? "pattern=black" : "pattern=solid-color foreground-color=0xff102030";
        const TestUtil::RunResult result =
            run("videotestsrc num-buffers=3 " + pattern + " ! video/x-raw,format=" + c.gstFormat +
                    ",width=96,height=40 ! mirnvideosink name=sink sync=false",
                target, w, h, c.format);
        EXPECT_TRUE(result.eos) << result.error;
        EXPECT_EQ(transfer.submitted(), 3);
        EXPECT_EQ(target.recordedFrames(), 3u);
        EXPECT_TRUE(target.changes().empty());
        const std::vector<uint8_t> last = transfer.last();
        ASSERT_GE(last.size(), c.firstBytes.size());
        EXPECT_EQ(std::vector<uint8_t>(last.begin(), last.begin() + static_cast<long>(c.firstBytes.size())),
                  c.firstBytes);
        if (!c.plane1.empty()) {
            const size_t offset = static_cast<size_t>(transfer.layout().planes[1] - transfer.layout().planes[0]);
            EXPECT_EQ(std::vector<uint8_t>(last.begin() + static_cast<long>(offset),
                                           last.begin() + static_cast<long>(offset + c.plane1.size())),
                      c.plane1);
        }
        // The last row too: a wrong stride or plane offset shows there first.
        const Frame& layout = transfer.layout();
        const size_t lastRow = static_cast<size_t>(layout.strides[0]) * (h - 1);
        EXPECT_EQ(last[lastRow], c.firstBytes[0]);
        EXPECT_EQ(transfer.doubleTakes(), 0);
    }
}

// An app source whose buffers carry their index in every byte (RGBA 8 x 8).
struct IndexedSource {
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;

    IndexedSource(const std::string& sinkProperties, const std::string& caps) {
        pipeline = TestUtil::parse_pipeline("appsrc name=source format=time caps=\"" + caps +
                                            "\" ! mirnvideosink name=sink sync=false " + sinkProperties);
        source = TestUtil::element_by_name(pipeline, "source");
    }
    ~IndexedSource() { gst_object_unref(pipeline); }
    void push(const std::vector<uint8_t>& bytes, GstClockTime pts = GST_CLOCK_TIME_NONE) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
        gst_buffer_fill(buffer, 0, bytes.data(), bytes.size());
        GST_BUFFER_PTS(buffer) = pts;
        ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(source), buffer), GST_FLOW_OK);
    }
    void pushIndexed(int count, size_t size) {
        for (int i = 0; i < count; ++i) push(std::vector<uint8_t>(size, static_cast<uint8_t>(i)), i * GST_MSECOND);
    }
    void configure(RecordingTarget& target, int32_t w, int32_t h, VideoCaptureFormat format, bool sei = false,
                   int32_t input = kSinkInputRaw) {
        TestUtil::configure_sink(pipeline, target, w, h, format, sei, input);
    }
    TestUtil::RunResult finish() {
        gst_app_src_end_of_stream(GST_APP_SRC(source));
        return TestUtil::run_pipeline(pipeline);
    }
    void play() { gst_element_set_state(pipeline, GST_STATE_PLAYING); }
};

constexpr const char* kRgba8x8 = "video/x-raw,format=RGBA,width=8,height=8,framerate=30/1";

TEST_F(MirnVideoSink, ForwardsEveryNthFrameFromTheFirst) {
    struct Case {
        int nth;
        std::vector<uint8_t> forwarded;
    };
    for (const Case& c : std::vector<Case>{{1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                           {3, {0, 3, 6, 9}},
                                           {4, {0, 4, 8}},
                                           {20, {0}}}) {
        SCOPED_TRACE(c.nth);
        CpuTransfer transfer(VideoCaptureFormat::rgba, 8, 8);
        RecordingTarget target;
        target.transfer = &transfer;
        IndexedSource source("forward-every-nth-frame=" + std::to_string(c.nth), kRgba8x8);
        source.configure(target, 8, 8, VideoCaptureFormat::rgba);
        source.play();
        source.pushIndexed(10, 8 * 8 * 4);
        EXPECT_TRUE(source.finish().eos);
        EXPECT_EQ(transfer.firstBytes(), c.forwarded);
    }
}

TEST_F(MirnVideoSink, DifferingRawCapsRequestOneRebuildAndDropEveryFrame) {
    struct Case {
        const char* caps;
        VideoCaptureFormat configured;
        int32_t configuredWidth;
        bool change;
        VideoCaptureFormat requested;
        int32_t requestedWidth;
    };
    for (const Case& c : std::vector<Case>{
             {"video/x-raw,format=BGRx,width=8,height=8,framerate=30/1", VideoCaptureFormat::bgra, 8, false, {}, 0},
             {"video/x-raw,format=BGR,width=8,height=8,framerate=30/1", VideoCaptureFormat::rgb, 8, true,
              VideoCaptureFormat::bgr, 8},
             {"video/x-raw,format=RGBA,width=8,height=8,framerate=30/1", VideoCaptureFormat::rgba, 16, true,
              VideoCaptureFormat::rgba, 8},
         }) {
        SCOPED_TRACE(c.caps);
        CpuTransfer transfer(c.configured, c.configuredWidth, 8);
        RecordingTarget target;
        target.transfer = &transfer;
        IndexedSource source("", c.caps);
        source.configure(target, c.configuredWidth, 8, c.configured);
        source.play();
        GstCaps* caps = gst_caps_from_string(c.caps);
        GstVideoInfo info;
        ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
        gst_caps_unref(caps);
        source.pushIndexed(6, GST_VIDEO_INFO_SIZE(&info));
        EXPECT_TRUE(source.finish().eos);
        const auto changes = target.changes();
        if (c.change) {
            ASSERT_EQ(changes.size(), 1u);
            EXPECT_EQ(changes[0].width, c.requestedWidth);
            EXPECT_EQ(changes[0].height, 8);
            EXPECT_EQ(changes[0].format, c.requested);
            EXPECT_EQ(changes[0].memoryKind, kSinkMemorySystem);
            EXPECT_EQ(transfer.submitted(), 0);
        } else {
            EXPECT_TRUE(changes.empty());
            EXPECT_EQ(transfer.submitted(), 6);
        }
    }
}

// A pipeline that leaves the raw format open (the "Test Source" preset) settles on a format the
// raw recorder writes, the first of them that the source offers; a pipeline that names its
// format keeps it. The caps query still answers the template's set of caps.
TEST_F(MirnVideoSink, AnOpenRawFormatSettlesOnARecordableOne) {
    struct Case {
        const char* caps;
        VideoCaptureFormat requested;
    };
    for (const Case& c : std::vector<Case>{
             {"video/x-raw,width=16,height=16", VideoCaptureFormat::yuv},
             {"video/x-raw,format={BGRA,NV12,BGR,UYVY},width=16,height=16", VideoCaptureFormat::bgr},
             {"video/x-raw,format=BGRA,width=16,height=16", VideoCaptureFormat::bgra},
         }) {
        SCOPED_TRACE(c.caps);
        RecordingTarget target;
        const TestUtil::RunResult result =
            run(std::string("videotestsrc num-buffers=2 ! ") + c.caps + " ! mirnvideosink name=sink sync=false", target,
                16, 16, VideoCaptureFormat::argb);
        EXPECT_TRUE(result.eos) << result.error;
        const auto changes = target.changes();
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].format, c.requested) << video_capture_format_name(changes[0].format);
    }

    GstElement* sink = gst_element_factory_make("mirnvideosink", nullptr);
    ASSERT_NE(sink, nullptr);
    gst_object_ref_sink(sink);
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    // Compared with their lists spread out, one structure per format.
    GstCaps* answered = gst_caps_normalize(gst_pad_query_caps(pad, nullptr));
    GstCaps* templ = gst_caps_normalize(gst_pad_get_pad_template_caps(pad));
    EXPECT_TRUE(gst_caps_is_equal(answered, templ)) << gst_caps_to_string(answered);
    gst_caps_unref(templ);
    gst_caps_unref(answered);
    gst_object_unref(pad);
    gst_object_unref(sink);
}

TEST_F(MirnVideoSink, TargetThatCannotRebuildRefusesTheCaps) {
    TestUtil::ThreadSafeLogCapture log;
    RecordingTarget target;
    target.acceptsFormatChange = false;
    const TestUtil::RunResult result =
        run("videotestsrc num-buffers=2 ! video/x-raw,format=RGBA,width=32,height=16 ! mirnvideosink name=sink", target,
            64, 64, VideoCaptureFormat::rgba);
    EXPECT_FALSE(result.eos);
    EXPECT_FALSE(result.error.empty());
    EXPECT_TRUE(log.contains("Failed to request format change from capture thread")) << log.all();
}

TEST_F(MirnVideoSink, WithoutTransferRawFramesAreDropped) {
    RecordingTarget target;  // no transfer
    const TestUtil::RunResult result =
        run("videotestsrc num-buffers=3 ! video/x-raw,format=RGBA,width=16,height=16 ! mirnvideosink name=sink "
            "sync=false",
            target, 16, 16, VideoCaptureFormat::rgba);
    EXPECT_TRUE(result.eos) << result.error;
    EXPECT_EQ(target.recordedFrames(), 0u);
}

TEST_F(MirnVideoSink, CodedFramesGoToTheDecoderAndTheRecorderWithTheirCodec) {
    struct Case {
        const char* encoder;
        int32_t codec;
    };
    for (const Case& c : std::vector<Case>{
             {"x264enc tune=zerolatency ! h264parse ! video/x-h264,stream-format=byte-stream,alignment=au", 0},
             {"x265enc tune=zerolatency ! h265parse ! video/x-h265,stream-format=byte-stream,alignment=au", 1},
             {"jpegenc", 2}}) {
        SCOPED_TRACE(c.encoder);
        RecordingTarget target;
        target.decoder = true;
        const TestUtil::RunResult result = run(std::string("videotestsrc num-buffers=4 ! video/x-raw,width=64,height=64 ! ") +
                                                   c.encoder + " ! mirnvideosink name=sink sync=false",
                                               target, 1, 1, VideoCaptureFormat::yuv, false, c.codec);
        EXPECT_TRUE(result.eos) << result.error;
        EXPECT_TRUE(target.changes().empty());  // the size comes from the decoder
        EXPECT_TRUE(target.codecRequests().empty());  // the decoder was made for this codec
        const auto coded = target.coded();
        EXPECT_EQ(coded.size(), 4u);
        const auto recorded = target.recordedCoded();
        ASSERT_EQ(recorded.size(), coded.size());
        for (size_t i = 0; i < coded.size(); ++i) {
            EXPECT_EQ(recorded[i].first, coded[i].bytes);
            EXPECT_EQ(recorded[i].second, c.codec);
            EXPECT_FALSE(coded[i].metadata.hasValue());  // no SEI asked for, no trailer
        }
    }
}

// Caps that the prepared input cannot take ask for one rebuild, and the frames wait for it: raw
// video where a decoder was made, coded video where raw frames were expected or of a codec the
// decoder was not made for. A target that cannot rebuild keeps getting coded frames.
TEST_F(MirnVideoSink, CapsOtherThanThePreparedInputRequestOneRebuild) {
    constexpr const char* kRaw = "videotestsrc num-buffers=3 ! video/x-raw,format=I420,width=64,height=64";
    const std::string h264 = std::string(kRaw) + " ! x264enc tune=zerolatency ! h264parse ! "
                                                 "video/x-h264,stream-format=byte-stream,alignment=au";
    const std::string jpeg = std::string(kRaw) + " ! jpegenc";
    struct Case {
        const char* what;
        std::string text;
        int32_t input;
        bool accepts;
        std::vector<int32_t> codecRequests;
        size_t rawRequests;
        size_t decoded;  // coded frames handed to the decoder
    };
    for (const Case& c : std::vector<Case>{
             {"H.264 for an H.264 decoder", h264, kSinkCodecH264, true, {}, 0, 3},
             {"H.264 for an H.265 decoder", h264, kSinkCodecH265, true, {kSinkCodecH264}, 0, 0},
             {"H.264 where raw frames were expected", h264, kSinkInputRaw, true, {kSinkCodecH264}, 0, 0},
             {"JPEG for an H.264 decoder", jpeg, kSinkCodecH264, true, {kSinkCodecJpeg}, 0, 0},
             {"raw video for an H.265 decoder", kRaw, kSinkCodecH265, true, {}, 1, 0},
             {"H.264 for an H.265 decoder, no rebuild", h264, kSinkCodecH265, false, {kSinkCodecH264}, 0, 3},
         }) {
        SCOPED_TRACE(c.what);
        RecordingTarget target;
        target.decoder = true;
        target.acceptsFormatChange = c.accepts;
        const TestUtil::RunResult result = run(c.text + " ! mirnvideosink name=sink sync=false", target, 64, 64,
                                               VideoCaptureFormat::yuv, false, c.input);
        EXPECT_TRUE(result.eos) << result.error;
        EXPECT_EQ(target.codecRequests(), c.codecRequests);
        EXPECT_EQ(target.changes().size(), c.rawRequests);
        EXPECT_EQ(target.coded().size(), c.decoded);
    }
}

TEST_F(MirnVideoSink, CodedFrameWithoutDecoderFailsThePipeline) {
    TestUtil::ThreadSafeLogCapture log;
    RecordingTarget target;  // no decoder
    const TestUtil::RunResult result =
        run("videotestsrc num-buffers=2 ! video/x-raw,width=64,height=64 ! jpegenc ! mirnvideosink name=sink", target,
            1, 1, VideoCaptureFormat::yuv, false, kSinkCodecJpeg);
    EXPECT_FALSE(result.eos);
    EXPECT_FALSE(result.error.empty());
    EXPECT_TRUE(log.contains("Coded frame received, but no valid decoder handle found")) << log.all();
    EXPECT_TRUE(target.recordedCoded().empty());
}

// An H.264 access unit: an SEI with the program's UUID and the user bytes "abcd", one slice, then
// a packing trailer with one record.
std::vector<uint8_t> coded_frame_with_sei_and_trailer(std::vector<uint8_t>* picture, PackingRecord* record) {
    std::vector<uint8_t> bytes = {0, 0, 0, 1, 0x06, 0x05, 20};
    bytes.insert(bytes.end(), std::begin(mirn_rs::sei_data_search::SEI_METADATA_UUID), std::end(mirn_rs::sei_data_search::SEI_METADATA_UUID));
    bytes.insert(bytes.end(), {'a', 'b', 'c', 'd', 0x80, 0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21});
    *picture = bytes;
    *record = PackingRecord{3, kPackingCropped, 0, 0, 640, 480, 8, 8, 632, 472};
    const auto* recordBytes = reinterpret_cast<const uint8_t*>(record);
    bytes.insert(bytes.end(), recordBytes, recordBytes + sizeof(PackingRecord));
    bytes.insert(bytes.end(), {18, 0, 0, 0, 0, 'V', 'J'});
    return bytes;
}

TEST_F(MirnVideoSink, CodedFrameSideDataIsReadAndTheTrailerCut) {
    for (const bool withPts : {true, false}) {
        SCOPED_TRACE(withPts);
        RecordingTarget target;
        target.decoder = true;
        IndexedSource source("", "video/x-h264,stream-format=byte-stream,alignment=au");
        source.configure(target, 1, 1, VideoCaptureFormat::yuv, /*sei=*/true, kSinkCodecH264);
        source.play();
        std::vector<uint8_t> picture;
        PackingRecord record;
        source.push(coded_frame_with_sei_and_trailer(&picture, &record), withPts ? 12345 : GST_CLOCK_TIME_NONE);
        EXPECT_TRUE(source.finish().eos);
        const auto coded = target.coded();
        ASSERT_EQ(coded.size(), 1u);
        EXPECT_EQ(coded[0].bytes, picture);
        ASSERT_TRUE(coded[0].metadata.hasValue());
        const FrameMetadata& m = coded[0].metadata.value;
        EXPECT_EQ(m.payload, (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
        if (withPts) {
            EXPECT_EQ(m.timestampNs, 12345u);
        } else {
            EXPECT_GT(m.timestampNs, 0u);  // stamped from the system clock before the parse
        }
        EXPECT_EQ(m.hasPacking, 1);
        ASSERT_EQ(m.packing.size(), 1u);
        EXPECT_EQ(m.packing[0], record);
        const auto recorded = target.recordedCoded();
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].first, picture);
    }
}

TEST_F(MirnVideoSink, Av1IsRefusedRatherThanTakenForH264) {
    TestUtil::ThreadSafeLogCapture log;
    RecordingTarget target;
    target.decoder = true;
    IndexedSource source("", "video/x-av1,stream-format=obu-stream,alignment=obu");
    source.configure(target, 1, 1, VideoCaptureFormat::yuv);
    source.play();
    source.push({0x12, 0x00, 0x0a, 0x0b}, 0);
    const TestUtil::RunResult result = source.finish();
    EXPECT_FALSE(result.eos);
    EXPECT_FALSE(result.error.empty());
    EXPECT_TRUE(target.coded().empty());
    EXPECT_TRUE(target.recordedCoded().empty());
    EXPECT_TRUE(log.contains("AV1")) << log.all();
}

}  // namespace
}  // namespace Mirn
