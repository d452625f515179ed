// The capture kind table the engine is assembled with: each built-in kind's record and what the
// factory makes of it, kinds nobody registered, a plug-in's kind made by the factory, and
// duplicate registrations refused.

#include <gtest/gtest.h>

#include "generated_settings/panorama_video_settings.h"
#include "graphics/log_capture.h"
#include "graphics/texture/texture_factory.h"
#include "modules/video_capture/capture_kind_info.h"
#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_encoder_test.h"
#include "modules/video_capture/video_capture_factory.h"
#include "rendered_source_fixture.h"

namespace Mirn {
namespace {

using Kind = Config::PanoramaVideoStreamCaptureVideoType;

// The type id is stored whatever the kind is. It takes part in choosing the capture when impl is
// Kind::plugin, and the empty default stands for a plug-in stream that names no type.
Config::PanoramaVideoStream stream_of(int32_t id, Kind kind, const char* typeId = "") {
    Config::PanoramaVideoStream stream;
    stream.id = id;
    stream.typeData.video.capture.impl = kind;
    stream.typeData.video.capture.implData.plugin.type_id = typeId;
    return stream;
}

// Pairs the engine's kind table with a helper that sends one stream through the factory, so a test
// can change the table and see at once what that does to the result.
class CaptureKinds : public TestUtil::RenderedSourceTest {
protected:
    // The base class sets up the engine first; the texture factory is then placed in it, ready for
    // captures that make textures when they are created.
    void SetUp() override {
        RenderedSourceTest::SetUp();
        engine_.textureFactory() = TextureFactory::create();
    }
    // The capture the factory makes for a lone stream of that kind, with the log lines it wrote.
    std::unique_ptr<VideoCaptureBase> make(Kind kind, std::string* log, const char* typeId = "") {
        // Takes over the log until the function returns, so the text handed back belongs to this
        // one factory call. Tests that capture the log themselves must end their capture before
        // calling in here.
        TestUtil::CountingLogCapture capture;
        Config::PanoramaVideoSettings settings;
        // Expected messages quote this id: "stream 7 shows nothing".
        settings.streams.push_back(stream_of(7, kind, typeId));
        std::unique_ptr<VideoCaptureBase> made = instance_video_capture(engine_, 7, {}, settings);
        // Overwrites what the string held before, so tests that reuse one string do not see lines
        // of an earlier call. The returned capture outlives the settings it was made from, and the
        // tests therefore look only at its name.
        if (log != nullptr) *log = capture.all();
        return made;
    }
};

// Checks two things per kind: the names in its record, and what the factory turns it into. A kind
// without a source in this build still has a record, so it can be listed and named although its
// stream shows nothing.
TEST_F(CaptureKinds, EveryBuiltInKindHasItsRecordAndMakesWhatItAlwaysMade) {
    struct Case {
        Kind kind;
        const char* typeName;
        const char* displayName;
        const char* made;     // the capture's name
        const char* logLine;  // what the factory reports; empty: nothing
    };
    const char* const kUnexpected = "Unexpected input type - should not come here";
    // The order of the rows matters, as the loop compares row i with entry i of the table's list.
    // A new built-in kind needs its row at the matching place.
    const Case cases[] = {
        {Kind::unspecified, "unspecified", "No Input", "Unspecified", ""},
        {Kind::gstreamer, "gstreamer", "GStreamer Pipeline", "GStreamer", ""},
        {Kind::ids, "ids", "IDS", "Unspecified", "IDS input not available in this build: stream 7 shows nothing"},
        {Kind::ffmpeg, "ffmpeg", "FFmpeg", "FFmpeg", ""},
        {Kind::clone, "clone", "Clone Stream", "Clone", ""},
        {Kind::dshow, "dshow", "Direct Show", "DirectShow", ""},
        {Kind::ndi, "ndi", "NDI", "NDI", ""},
        {Kind::v4l2, "v4l2", "V4L2", "Unspecified", "V4L2 input not activated in this build"},
        {Kind::raw_recording, "raw_recording", "TRAW", "TRAW", ""},
        {Kind::nvdec, "nvdec", "HW Decode", "HW Decode", ""},
        {Kind::spinnaker, "spinnaker", "FLIR (Spinnaker)", "Unspecified",
         "Spinnaker input not available in this build: stream 7 shows nothing"},
        {Kind::virtual_camera, "virtual_camera", "Virtual Camera", "Unspecified", kUnexpected},
        {Kind::video_composition, "video_composition", "Video Composition", "Unspecified", kUnexpected},
        {Kind::image, "image", "Image", "Image", ""},
        {Kind::spout, "spout", "Spout", "Spout", ""},
        {Kind::gig_e, "gig_e", "GigE", "Unspecified", "GigE input not available in this build: stream 7 shows nothing"},
        {Kind::usb3, "usb3", "USB3", "Unspecified", "USB3 input not activated in this build"},
        {Kind::argus, "argus", "Argus", "Unspecified", "Argus input not activated in this build"},
        {Kind::open_vr, "open_vr", "OpenVR", "OpenVR", ""},
        {Kind::lltp, "lltp", "LLTP", "Unspecified", ""},
        {Kind::plugin, "plugin", "Plugin", "Unspecified",
         "Plugin input not available in this build: stream 7 shows nothing"},
        {Kind::encoder_test, "encoder_test", "Encoder Test", "Encoder Test", ""},
        {Kind::rtsp, "rtsp", "RTSP", "Unspecified", "RTSP input not available in this build: stream 7 shows nothing"},
        {Kind::rtp, "rtp", "RTP", "Unspecified", "RTP input not available in this build: stream 7 shows nothing"},
        {Kind::lucid, "lucid", "Lucid (Arena)", "Unspecified",
         "Lucid input not available in this build: stream 7 shows nothing"},
    };
    const std::vector<const CaptureKindInfo*> listed = engine_.captureKinds().list();
    // Stops the test on a different count, because the loop would otherwise read past the end of
    // the shorter list.
    ASSERT_EQ(listed.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.typeName);
        EXPECT_EQ(listed[i]->kind, c.kind);  // listed in the enumeration's order
        const CaptureKindInfo* info = engine_.captureKinds().find(c.kind);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->typeName, c.typeName);
        EXPECT_EQ(info->displayName, c.displayName);
        std::string log;
        // The factory call comes after the record checks, so a wrong name in the table is reported
        // even if making the capture fails.
        std::unique_ptr<VideoCaptureBase> made = make(c.kind, &log);
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->name(), c.made);
        if (c.logLine[0] != '\0') EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        // A silent kind is checked just for the absence of "input not", which both "input not
        // activated" and "input not available" contain. Other lines from a starting source do not
        // fail the test.
        if (c.logLine[0] == '\0') EXPECT_EQ(log.find("input not"), std::string::npos) << log;
    }
}

TEST_F(CaptureKinds, AKindNobodyRegisteredGivesTheInertCaptureWithoutALine) {
    // The full table is asked first, which shows that 99 has no record even with all built-ins
    // present.
    EXPECT_EQ(engine_.captureKinds().find(static_cast<Kind>(99)), nullptr);
    engineImpl_->captureKinds = CaptureKindRegistry();  // an engine assembled without built-ins
    // The first three had records until the table was replaced, while 99 had none to begin with.
    // All four must end in the same inert capture, and without a message.
    for (const Kind kind : {Kind::ffmpeg, Kind::ids, Kind::encoder_test, static_cast<Kind>(99)}) {
        SCOPED_TRACE(static_cast<int>(kind));
        std::string log;
        std::unique_ptr<VideoCaptureBase> made = make(kind, &log);
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->name(), "Unspecified");
        EXPECT_EQ(log.find("input not"), std::string::npos) << log;
    }
}

TEST_F(CaptureKinds, APluginKindIsMadeForItsTypeIdUntilItIsRemoved) {
    // Counts how often the plug-in's create function runs: once for its own id, and not again for
    // the two misses further down.
    int made = 0;
    Engine* seen = nullptr;
    CaptureKindInfo info;
    info.kind = Kind::ffmpeg;  // the registration makes it a plug-in kind
    info.typeName = "com.example.pattern";
    info.displayName = "Example Pattern";
    // Holds references to made and seen, so the record must not be used after this test has
    // returned.
    info.create = [&](Engine& engine, const CaptureOwner&, Config::PanoramaVideoStream& stream) {
        ++made;
        seen = &engine;
        return std::unique_ptr<VideoCaptureBase>(VideoCaptureEncoderTest::create(&engine, stream));
    };
    ASSERT_TRUE(register_plugin_capture_kind(engine_.captureKinds(), info));
    // Registered as ffmpeg but found as plugin, so a plug-in cannot take the place of a built-in
    // kind by naming it.
    EXPECT_EQ(engine_.captureKinds().findPlugin("com.example.pattern")->kind, Kind::plugin);
    EXPECT_EQ(engine_.captureKinds().find(Kind::ffmpeg)->typeName, "ffmpeg");  // the built-in stays
    // The list gives plug-ins after the built-in kinds.
    EXPECT_EQ(engine_.captureKinds().list().back()->displayName, "Example Pattern");

    std::string log;
    std::unique_ptr<VideoCaptureBase> capture = make(Kind::plugin, &log, "com.example.pattern");
    ASSERT_NE(capture, nullptr);
    EXPECT_STREQ(capture->name(), "Encoder Test");
    EXPECT_EQ(made, 1);
    // The create function has to be given the very engine the factory was called with, not a copy.
    EXPECT_EQ(seen, &engine_);
    EXPECT_EQ(log.find("Plugin input not available"), std::string::npos) << log;

    // Another plug-in's type id, and the same one once its library is gone: the inert source.
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed);
        if (removed) {
            EXPECT_TRUE(engine_.captureKinds().removePlugin("com.example.pattern"));
            // Removing the same id again reports false, as the record is already gone.
            EXPECT_FALSE(engine_.captureKinds().removePlugin("com.example.pattern"));
        }
        // With removed false the id is one nobody registered, while the example plug-in is still
        // there; with true it is the plug-in's own id after its removal.
        capture = make(Kind::plugin, &log, removed ? "com.example.pattern" : "com.example.other");
        ASSERT_NE(capture, nullptr);
        EXPECT_STREQ(capture->name(), "Unspecified");
        EXPECT_NE(log.find("Plugin input not available in this build: stream 7 shows nothing"), std::string::npos);
    }
    // Neither of the two later calls reached the plug-in.
    EXPECT_EQ(made, 1);
}

TEST_F(CaptureKinds, ASecondRecordForAKindOrTypeIdIsRefusedWithAnError) {
    CaptureKindInfo first{Kind::plugin, "com.example.twice", "First",
                          [](Engine& engine, const CaptureOwner&, Config::PanoramaVideoStream& stream) {
                              return std::unique_ptr<VideoCaptureBase>(VideoCaptureEncoderTest::create(&engine, stream));
                          }};
    // A copy that keeps the type id and changes the rest, so the checks below can tell which of
    // the two records the table kept.
    CaptureKindInfo second = first;
    second.displayName = "Second";
    second.create = nullptr;
    {
        TestUtil::CountingLogCapture log;  // one capture at a time: make() takes the log over
        // Refused because the kind is taken, although "ffmpeg2" itself is a new name.
        EXPECT_FALSE(engine_.captureKinds().add(CaptureKindInfo{Kind::ffmpeg, "ffmpeg2", "FFmpeg again", nullptr}));
        EXPECT_EQ(log.countErrors("Capture kind \"ffmpeg2\" is already registered"), 1) << log.all();
        EXPECT_TRUE(register_plugin_capture_kind(engine_.captureKinds(), first));
        // Refused for its type id; two plug-ins with different ids may share Kind::plugin.
        EXPECT_FALSE(register_plugin_capture_kind(engine_.captureKinds(), second));
        EXPECT_EQ(log.countErrors("Capture kind \"com.example.twice\" is already registered"), 1) << log.all();
    }
    // The first records stay.
    EXPECT_STREQ(make(Kind::ffmpeg, nullptr)->name(), "FFmpeg");
    EXPECT_EQ(engine_.captureKinds().findPlugin("com.example.twice")->displayName, "First");
    EXPECT_STREQ(make(Kind::plugin, nullptr, "com.example.twice")->name(), "Encoder Test");
    // 25 built-in records and the first plug-in make 26, so the refused ones were not added.
    EXPECT_EQ(engine_.captureKinds().size(), 26u);
}

}  // namespace
}  // namespace Mirn
