/*
 * Builds settings with one or a few streams, hands them to instance_video_capture together with
 * the fixture's engine, and checks which capture comes back, what gets logged and what the factory
 * writes back into the settings. Two tests go further and drive the capture on the test's own
 * thread, update first and transfer after, until pictures from a pipeline or a recorded file can
 * be read from a texture. The last tests work on the engine's capture kind table, which decides
 * what the factory makes: they list it, empty it, add records and remove them.
 */
#include "modules/video_capture/video_capture_factory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <thread>

#include "config/reflection.h"
#include "generated_settings/project_settings.h"
#include "graphics/log_capture.h"
#include "graphics/texture/texture_factory.h"
#include "modules/video_capture/capture_kind_info.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_encoder_test.h"
#include "processing/raw_recorder/raw_file_writer.h"
#include "processing/raw_recorder/raw_test_source.h"
#include "rendered_source_fixture.h"
#include "services/sources/playback_controls.h"
#include "sync/image_transfer_api.h"

namespace Mirn {
namespace {

using Kind = Config::PanoramaVideoStreamCaptureVideoType;

// Leaves the stream's type at its default, which the factory accepts as video; tests that need
// another type overwrite it afterwards. Setting impl selects the union member but does not make
// it, and EveryKindGivesACaptureAndNoneCrashes depends on that.
Config::PanoramaVideoStream stream_of(int32_t id, Kind kind) {
    Config::PanoramaVideoStream stream;
    stream.id = id;
    stream.typeData.video.capture.impl = kind;
    return stream;
}

// Whether the member of the capture union that the record selects was made (a member never made
// reads as the shared default of its kind, which no later write reaches).
bool selected_member_made(const Config::PanoramaVideoStreamCaptureVideo& capture) {
    using Record = Config::PanoramaVideoStreamCaptureVideo;
    // The first field flagged as a union decides the answer, and plain fields before it are
    // skipped. A record without a union field gives false.
    for (int32_t i = 0; i < Record::kFieldCount; ++i) {
        const reflection::FieldInfo& f = Record::kFields[i];
        if (!(f.flags & reflection::kFieldUnion)) continue;
        const reflection::FieldInfo* member = reflection::selected_union_member(&capture, f);
        // A selector that matches no member gives nullptr and counts as made, because there is
        // nothing to make. Kind 99 takes this path and gives true even on an untouched stream.
        // Otherwise the union's own address, the record's start plus the field offset, is what
        // gets checked for the member.
        return member == nullptr ||
               reflection::union_member_made(reinterpret_cast<const char*>(&capture) + f.offset, *f.record, *member);
    }
    return false;
}

// Gives the tests an engine that can make textures, plus a polling helper for those that wait for
// real pictures.
class CaptureFactory : public TestUtil::RenderedSourceTest {
protected:
    // The base SetUp has to run first, because the texture factory is built on the engine's GL
    // worker and then stored in that same engine.
    void SetUp() override {
        RenderedSourceTest::SetUp();
        engine_.textureFactory() = TextureFactory::create(engine_.glAsyncWorker());
    }

    // Runs the render thread's part of a frame (the capture's update, the transfer's upload, the
    // playback clock) until the capture's picture is `width` x `height` and every texel has
    // the colour; gives the last texels read.
    bool runUntilPicture(VideoCaptureBase& capture, Config::PanoramaVideoStream& stream, int32_t width,
                         int32_t height, const uint8_t rgb[3], std::vector<uint8_t>& texels) {
        // Pictures arrive in their own time, so the wait is bounded by 30 seconds of real time and
        // not by a number of turns. A capture that delivers nothing makes the helper return false
        // instead of hanging the test.
        const double end = time_now_s() + 30.0;
        while (time_now_s() < end) {
            // The capture's clock moves by a nominal 0.01 s per turn, however long the turn really
            // takes.
            capture.update(frame(0.01), stream);
            if (engine_.playbackControls()) engine_.playbackControls().update(project_, nullptr);
            // The transfer is fetched again in every turn and after the update, since a capture
            // may replace it when it learns the real picture size. A pointer kept from an earlier
            // turn could refer to the replaced one.
            ImageTransferApi* transfer = capture.imageTransfer(stream);
            if (transfer != nullptr) {
                ImageTransferSettings settings = stream_transfer_settings(stream);
                settings.black_frame_timeout_ms = -1.0f;  // a slow machine's pause is no lost signal
                transfer->update(settings, time_now_s());
                const Texture texture = transfer->texture(settings, 0);
                // A texture of another size is passed over without reading it. The raw playback
                // test needs this: its stream starts out configured as 16 x 16 and is expected to
                // end at 8 x 4.
                if (texture.valid() && texture.width() == width && texture.height() == height) {
                    texels = TestUtil::read_texture(texture);
                    // An empty read must not pass as a match, since the loop below would then
                    // compare nothing and leave the flag true.
                    bool all = !texels.empty();
                    // Texels are four bytes apart and the fourth is not compared. A 24 x 12
                    // picture has 288 texels, so 1152 bytes are walked in steps of 4, and the
                    // first mismatch ends the loop.
                    for (size_t i = 0; i + 3 < texels.size() && all; i += 4) {
                        all = texels[i] == rgb[0] && texels[i + 1] == rgb[1] && texels[i + 2] == rgb[2];
                    }
                    if (all) return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // On a timeout texels holds the last read of the right size, or stays as the caller passed
        // it if no such texture turned up. The callers pass it empty and print -1 in that case.
        return false;
    }

    // Default settings, there because the playback controls take a project on each update.
    Config::ProjectSettings project_;
};

// Walks one stream of each kind through the factory and then through a single frame. The final
// entry is a number outside the enumeration, which must end in the inert capture just like the
// kinds this build has no source for.
TEST_F(CaptureFactory, EveryKindGivesACaptureAndNoneCrashes) {
    // What this build makes of each kind; the rest is the inert "Unspecified" capture.
    struct Case {
        Kind kind;
        const char* name;
    };
    const Case cases[] = {
        {Kind::unspecified, "Unspecified"},   {Kind::gstreamer, "GStreamer"},
        {Kind::ids, "IDS"},                   {Kind::ffmpeg, "FFmpeg"},
        {Kind::clone, "Clone"},               {Kind::dshow, "DirectShow"},
        {Kind::ndi, "NDI"},                   {Kind::v4l2, "Unspecified"},
        {Kind::raw_recording, "TRAW"},        {Kind::nvdec, "HW Decode"},
        {Kind::spinnaker, "FLIR (Spinnaker)"}, {Kind::virtual_camera, "Unspecified"},
        {Kind::video_composition, "Unspecified"}, {Kind::image, "Image"},
        {Kind::spout, "Spout"},               {Kind::gig_e, "GigE"},
        {Kind::usb3, "Unspecified"},          {Kind::argus, "Unspecified"},
        {Kind::open_vr, "OpenVR"},            {Kind::lltp, "Unspecified"},
        {Kind::plugin, "Unknown Video Capture Plugin"}, {Kind::encoder_test, "Encoder Test"},
        {Kind::rtsp, "RTSP"},                 {Kind::rtp, "RTP"},
        {Kind::lucid, "Lucid (Arena)"},       {static_cast<Kind>(99), "Unspecified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind));
        // Fresh settings per kind, so a union member made for one case cannot make the next one
        // look as if it had been written.
        Config::PanoramaVideoSettings settings;
        settings.streams.push_back(stream_of(4, c.kind));
        // Taken before the factory runs, so the captureId check below compares with the identity
        // the stream had going in.
        const Uuid uuid = settings.streams[0].uuid;
        // Never written: the kind's settings are made for the source that takes them.
        EXPECT_EQ(selected_member_made(settings.streams[0].typeData.video.capture), static_cast<int>(c.kind) == 99);
        std::unique_ptr<VideoCaptureBase> capture = instance_video_capture(engine_, 4, {}, settings);
        // An assertion and not an expectation, because the lines below dereference the capture. A
        // failure here ends the whole test, including the kinds still to come.
        ASSERT_NE(capture, nullptr);
        // For the 25 real kinds this turns from false to true across the factory call. For 99 it
        // was true beforehand, as that value selects no member.
        EXPECT_TRUE(selected_member_made(settings.streams[0].typeData.video.capture));
        EXPECT_STREQ(capture->name(), c.name);
        EXPECT_EQ(capture->streamId(), 4);
        EXPECT_EQ(capture->captureId(), uuid);
        UpdateContext context = frame(0.01);
        // The results of these three calls are not checked; getting through them is the test. A
        // device source has to survive a frame even when no device is attached.
        capture->update(context, settings.streams[0]);
        capture->imageTransfer(settings.streams[0]);
        capture->renderFrame(settings.streams[0]);
    }
}

TEST_F(CaptureFactory, TheInertCaptureHasATransferOfOnePixel) {
    Config::PanoramaVideoSettings settings;
    // The lltp kind serves as the sample because it ends in the inert capture without a log line
    // and without its kind being reset.
    settings.streams.push_back(stream_of(1, Kind::lltp));
    auto capture = instance_video_capture(engine_, 1, {}, settings);
    ASSERT_NE(capture, nullptr);
    ImageTransferApi* transfer = capture->imageTransfer(settings.streams[0]);
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->width(), 1);
    EXPECT_EQ(transfer->height(), 1);
    // The inert capture also has to offer the threaded side of its transfer, so that callers can
    // ask it for a format without a special case for streams that show nothing.
    EXPECT_NE(capture->imageTransferThreadedApi(), nullptr);
    EXPECT_EQ(capture->imageTransferThreadedApi()->format(), VideoCaptureFormat::rgb);
}

TEST_F(CaptureFactory, AnUnknownIdGivesNothingWithAnError) {
    TestUtil::CountingLogCapture log;
    // Two ways to miss: id 3 is in no stream, while id 2 belongs to a stream whose type is not
    // video. Both give nullptr and the same error text.
    Config::PanoramaVideoSettings settings;
    settings.streams.push_back(stream_of(1, Kind::encoder_test));
    Config::PanoramaVideoStream notVideo = stream_of(2, Kind::encoder_test);
    notVideo.type = static_cast<Config::PanoramaVideoStreamType>(1);
    settings.streams.push_back(notVideo);
    for (const int32_t id : {3, 2}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(instance_video_capture(engine_, id, {}, settings), nullptr);
        // One log spans both passes, yet each count stays at 1 because the searched text ends in
        // the id of its own pass.
        EXPECT_EQ(log.countErrors("Unable to lookup video stream with id: " + std::to_string(id)), 1) << log.all();
    }
}

TEST_F(CaptureFactory, TheFirstOfTwoStreamsWithOneIdWins) {
    Config::PanoramaVideoSettings settings;
    // The two streams differ in kind, so the capture's name shows which one the lookup stopped at.
    settings.streams.push_back(stream_of(5, Kind::spout));
    settings.streams.push_back(stream_of(5, Kind::encoder_test));
    auto capture = instance_video_capture(engine_, 5, {}, settings);
    ASSERT_NE(capture, nullptr);
    EXPECT_STREQ(capture->name(), "Spout");
    EXPECT_EQ(capture->captureId(), settings.streams[0].uuid);
}

TEST_F(CaptureFactory, DeviceKindsWithoutBackEndAreResetAndArgusIsReportedOnce) {
    struct Case {
        Kind kind;
        const char* message;
        Kind after;
    };
    for (const Case& c : {Case{Kind::v4l2, "V4L2 input not activated in this build", Kind::unspecified},
                          Case{Kind::usb3, "USB3 input not activated in this build", Kind::unspecified},
                          Case{Kind::argus, "Argus input not activated in this build", Kind::argus}}) {
        SCOPED_TRACE(c.message);
        // Made anew for each case, so the count of 1 below covers a single factory call.
        TestUtil::CountingLogCapture log;
        Config::PanoramaVideoSettings settings;
        settings.streams.push_back(stream_of(1, c.kind));
        auto capture = instance_video_capture(engine_, 1, {}, settings);
        ASSERT_NE(capture, nullptr);
        EXPECT_STREQ(capture->name(), "Unspecified");
        EXPECT_EQ(log.count(c.message), 1) << log.all();
        // The factory writes into the settings it is given. After the call v4l2 and usb3 read as
        // unspecified, while argus keeps its kind although it too yields the inert capture.
        EXPECT_EQ(settings.streams[0].typeData.video.capture.impl, c.after);
    }
}

TEST_F(CaptureFactory, TheEnabledStreamsAreTheVideoStreamsInOrder) {
    Config::PanoramaVideoSettings settings;
    settings.streams.push_back(stream_of(1, Kind::ffmpeg));
    Config::PanoramaVideoStream other = stream_of(2, Kind::ffmpeg);
    // Any type other than video will do here; the stream must drop out of the result even though
    // its capture kind is a working one.
    other.type = static_cast<Config::PanoramaVideoStreamType>(7);
    settings.streams.push_back(other);
    settings.streams.push_back(stream_of(3, Kind::usb3));
    const auto streams = get_enabled_streams(settings);
    ASSERT_EQ(streams.size(), 2u);
    // The result holds pointers into settings.streams and no copies, so adding streams afterwards
    // could leave them dangling. Stream 2 is skipped, which puts the element at index 2 second.
    EXPECT_EQ(streams[0], &settings.streams[0]);
    EXPECT_EQ(streams[1], &settings.streams[2]);
    // Listing the streams already resets a kind this build has no source for; no capture has been
    // made at this point.
    EXPECT_EQ(streams[1]->typeData.video.capture.impl, Kind::unspecified);
}

// A stream the settings name as a GStreamer pipeline plays it: the test pattern's solid red
// arrives in the capture's transfer at the negotiated size.
TEST_F(CaptureFactory, MakesAGstreamerCaptureThatDeliversItsPipelinesPictures) {
    Config::PanoramaVideoSettings settings;
    settings.streams.push_back(stream_of(2, Kind::gstreamer));
    // A reference into the vector, valid as long as no further stream is pushed.
    Config::PanoramaVideoStream& stream = settings.streams[0];
    stream.typeData.video.width = 24;
    stream.typeData.video.height = 12;
    auto& gst = stream.typeData.video.capture.implData.gstreamer();
    // The caps fix the size and format that come out of the pipeline. They agree with the stream's
    // 24 x 12 and the rgba pixel format, so pure red is expected as 255, 0, 0.
    gst.pipeline = "videotestsrc is-live=true pattern=red ! video/x-raw,format=RGBA,width=24,height=12,framerate=60/1";
    gst.pixel_format = VideoCaptureFormat::rgba;
    gst.use_nvdec = false;
    gst.use_sync = false;
    // Declared before the capture, and therefore destroyed after it, since the owner's callback
    // counts into this variable by reference.
    int reattached = 0;
    CaptureOwner owner;
    owner.attachFrameCacheManagers = [&reattached] { ++reattached; };
    auto capture = instance_video_capture(engine_, 2, owner, settings);
    ASSERT_NE(capture, nullptr);
    // Has to stop the test here: with the inert capture the polling below would run for its full
    // 30 seconds before failing.
    ASSERT_STREQ(capture->name(), "GStreamer");
    const uint8_t red[3] = {255, 0, 0};
    std::vector<uint8_t> texels;
    EXPECT_TRUE(runUntilPicture(*capture, stream, 24, 12, red, texels))
        << "first texel " << (texels.empty() ? -1 : int(texels[0]));
    EXPECT_GE(reattached, 1);  // the start made the transfer it plays into
}

// A stream the settings name as a raw recording plays the file: the recorded pictures (another
// format than the stream's configured one) reach the capture's transfer, and the owner hears of
// the transfer the capture replaced for them.
TEST_F(CaptureFactory, MakesARawPlaybackCaptureThatDeliversTheRecordedPictures) {
    const std::string path = TestUtil::recording_dir("factory") + "/green.traw";
    const int32_t width = 8, height = 4;
    {
        // The inner scope ends the writer's life before playback opens the same path.
        RawStreamWriter writer;
        ASSERT_TRUE(writer.open(path));
        ASSERT_TRUE(writer.writeHeader(RawFileHeader{}));
        std::vector<RawIndexEntry> index;
        std::vector<uint8_t> payload;
        // 8 x 4 pixels of three bytes give a payload of 96 bytes. One colour fills all the
        // records, so whichever picture playback has reached satisfies the check.
        for (int32_t i = 0; i < width * height; ++i) payload.insert(payload.end(), {10, 200, 30});
        for (int64_t n = 1; n <= 200; ++n) {
            RawRecordHeader h;
            // Matches the id of the stream that plays the file further down.
            h.streamId = 1;
            h.width = width;
            h.height = height;
            h.kind = static_cast<int32_t>(VideoCaptureFormat::rgb);
            h.sourceTimestamp = n;
            // n is 64 bits wide, which keeps the product from overflowing: the first record gets 0
            // and the 200th gets 199 * 20 * 1000000 = 3980000000, more than a 32-bit int can hold.
            h.recordTime = (n - 1) * 20 * 1000000;  // every 20 ms
            h.payloadSize = static_cast<int64_t>(payload.size());
            // The position must be taken before the record is written, as it then marks where the
            // record begins. Afterwards it would point at the next one.
            index.push_back({writer.position(), h.recordTime});
            ASSERT_TRUE(writer.writeRecord(h, payload.data(), nullptr, 0));
        }
        // Comes after the last record, because the footer takes the complete index gathered in the
        // loop.
        ASSERT_TRUE(writer.writeFooter(index.data(), static_cast<int32_t>(index.size())));
        ASSERT_TRUE(writer.close());
    }
    // Put into the engine before the capture is made. runUntilPicture updates these controls in
    // each turn, which is what moves the playback clock.
    engine_.playbackControls() = PlaybackControls::New::create();

    Config::PanoramaVideoSettings settings;
    settings.streams.push_back(stream_of(1, Kind::raw_recording));
    Config::PanoramaVideoStream& stream = settings.streams[0];
    stream.typeData.video.width = 16;  // configured as something else than the file holds
    stream.typeData.video.height = 16;
    stream.typeData.video.capture.implData.raw_recording().recoring_path = path;
    int reattached = 0;
    CaptureOwner owner;
    owner.attachFrameCacheManagers = [&reattached] { ++reattached; };
    auto capture = instance_video_capture(engine_, 1, owner, settings);
    ASSERT_NE(capture, nullptr);
    ASSERT_STREQ(capture->name(), "TRAW");
    const uint8_t green[3] = {10, 200, 30};
    std::vector<uint8_t> texels;
    EXPECT_TRUE(runUntilPicture(*capture, stream, width, height, green, texels))
        << "first texel " << (texels.empty() ? -1 : int(texels[0]));
    // The capture has written the recorded size over the configured 16 x 16, so later readers of
    // the stream see what is really being delivered.
    EXPECT_EQ(stream.typeData.video.width, width);
    EXPECT_EQ(stream.typeData.video.height, height);
    EXPECT_GE(reattached, 1);
    // The capture goes first, while the controls it played with are still in the engine; then they
    // are replaced by an empty handle.
    capture.reset();
    engine_.playbackControls() = PlaybackControls();
}

// The capture kind table the engine is assembled with: each built-in kind's record and what the
// factory makes of it, kinds nobody registered, a plug-in's kind made by the factory, and
// duplicate registrations refused.
class CaptureKinds : public CaptureFactory {
protected:
    // The capture the factory makes for a lone stream of that kind, with the log lines it wrote.
    std::unique_ptr<VideoCaptureBase> make(Kind kind, std::string* log, const char* typeId = "") {
        // Lives for the whole call, so it collects what the factory reports while making this one
        // capture. A test must not hold a log capture of its own around a call to make().
        TestUtil::CountingLogCapture capture;
        Config::PanoramaVideoSettings settings;
        // The id 7 comes back in the expected messages, as in "stream 7 shows nothing".
        settings.streams.push_back(stream_of(7, kind));
        // Written for all kinds, not just plug-ins. impl still selects the kind asked for, so the
        // type id matters when that is Kind::plugin.
        settings.streams[0].typeData.video.capture.implData.plugin().type_id = typeId;
        std::unique_ptr<VideoCaptureBase> made = instance_video_capture(engine_, 7, {}, settings);
        // Replaces the string's former content, so a caller can reuse one string for several
        // calls. Passing nullptr drops the lines. The settings are gone once this returns, which
        // is why tests ask the capture for nothing but its name.
        if (log != nullptr) *log = capture.all();
        return made;
    }
};

TEST_F(CaptureKinds, EveryBuiltInKindHasItsRecordAndMakesWhatItAlwaysMade) {
    struct Case {
        Kind kind;
        const char* typeName;
        const char* displayName;
        const char* made;     // the capture's name
        const char* logLine;  // what the factory reports; empty: nothing
    };
    // Shared by virtual_camera and video_composition, which are registered and listed but which
    // the factory does not expect to be asked for.
    const char* const kUnexpected = "Unexpected input type - should not come here";
    const Case cases[] = {
        {Kind::unspecified, "unspecified", "No Input", "Unspecified", ""},
        {Kind::gstreamer, "gstreamer", "GStreamer Pipeline", "GStreamer", ""},
        {Kind::ids, "ids", "IDS", "IDS", ""},
        {Kind::ffmpeg, "ffmpeg", "FFmpeg", "FFmpeg", ""},
        {Kind::clone, "clone", "Clone Stream", "Clone", ""},
        {Kind::dshow, "dshow", "Direct Show", "DirectShow", ""},
        {Kind::ndi, "ndi", "NDI", "NDI", ""},
        {Kind::v4l2, "v4l2", "V4L2", "Unspecified", "V4L2 input not activated in this build"},
        {Kind::raw_recording, "raw_recording", "TRAW", "TRAW", ""},
        {Kind::nvdec, "nvdec", "HW Decode", "HW Decode", ""},
        {Kind::spinnaker, "spinnaker", "FLIR (Spinnaker)", "FLIR (Spinnaker)", ""},
        {Kind::virtual_camera, "virtual_camera", "Virtual Camera", "Unspecified", kUnexpected},
        {Kind::video_composition, "video_composition", "Video Composition", "Unspecified", kUnexpected},
        {Kind::image, "image", "Image", "Image", ""},
        {Kind::spout, "spout", "Spout", "Spout", ""},
        {Kind::gig_e, "gig_e", "GigE", "GigE", ""},
        {Kind::usb3, "usb3", "USB3", "Unspecified", "USB3 input not activated in this build"},
        {Kind::argus, "argus", "Argus", "Unspecified", "Argus input not activated in this build"},
        {Kind::open_vr, "open_vr", "OpenVR", "OpenVR", ""},
        {Kind::lltp, "lltp", "LLTP", "Unspecified", ""},
        // The plug-in source, idle while no plug-in registered the stream's type id.
        {Kind::plugin, "plugin", "Plugin", "Unknown Video Capture Plugin",
         "Plugin .dll-file not found (Expected name: ) (Expected ID: ): stream 7 shows nothing"},
        {Kind::encoder_test, "encoder_test", "Encoder Test", "Encoder Test", ""},
        {Kind::rtsp, "rtsp", "RTSP", "RTSP", ""},
        {Kind::rtp, "rtp", "RTP", "RTP", ""},
        {Kind::lucid, "lucid", "Lucid (Arena)", "Lucid (Arena)", ""},
    };
    const std::vector<const CaptureKindInfo*> listed = engine_.captureKinds().list();
    // Must hold before the loop, which reads listed with the indices of cases. Both have 25
    // entries.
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
        std::unique_ptr<VideoCaptureBase> made = make(c.kind, &log);
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->name(), c.made);
        if (c.logLine[0] != '\0') {
            EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        } else {
            // With no line expected, the check is narrow: it rules out the "input not activated"
            // sort of message and tolerates anything else a source logs while starting.
            EXPECT_EQ(log.find("input not"), std::string::npos) << log;
        }
    }
}

TEST_F(CaptureKinds, AKindNobodyRegisteredGivesTheInertCaptureWithoutALine) {
    // Checked while the built-ins are still in place, so the miss comes from the number itself and
    // not from the emptied table.
    EXPECT_EQ(engine_.captureKinds().find(static_cast<Kind>(99)), nullptr);
    engine_.captureKinds() = CaptureKindRegistry();  // an engine assembled without built-ins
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
    int made = 0;
    Engine* seen = nullptr;
    CaptureKindInfo info;
    info.kind = Kind::ffmpeg;  // the registration makes it a plug-in kind
    info.typeName = "com.example.pattern";
    info.displayName = "Example Pattern";
    // Counts its calls and notes the engine by reference to this test's locals, so it must not be
    // called once the test body has ended. It returns an encoder test capture, whose name is easy
    // to recognise.
    info.create = [&](Engine& engine, const CaptureOwner&, Config::PanoramaVideoStream& stream) {
        ++made;
        seen = &engine;
        return std::unique_ptr<VideoCaptureBase>(VideoCaptureEncoderTest::create(&engine, stream));
    };
    ASSERT_TRUE(register_plugin_capture_kind(engine_.captureKinds(), info));
    EXPECT_EQ(engine_.captureKinds().findPlugin("com.example.pattern")->kind, Kind::plugin);
    EXPECT_EQ(engine_.captureKinds().find(Kind::ffmpeg)->typeName, "ffmpeg");  // the built-in stays
    // Plug-in records come after the built-in ones in the list, so the new one is last.
    EXPECT_EQ(engine_.captureKinds().list().back()->displayName, "Example Pattern");
    ASSERT_EQ(engine_.captureKinds().plugins().size(), 1u);
    EXPECT_EQ(engine_.captureKinds().plugins()[0]->typeName, "com.example.pattern");

    std::string log;
    // The factory finds the record through the stream's type id, since all plug-ins share one
    // kind.
    std::unique_ptr<VideoCaptureBase> capture = make(Kind::plugin, &log, "com.example.pattern");
    ASSERT_NE(capture, nullptr);
    EXPECT_STREQ(capture->name(), "Encoder Test");
    EXPECT_EQ(made, 1);
    EXPECT_EQ(seen, &engine_);
    EXPECT_EQ(log.find("Plugin input not available"), std::string::npos) << log;

    // Another plug-in's type id, and the same one once its library is gone: the plug-in source,
    // idle, which names the type it misses.
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed);
        if (removed) {
            EXPECT_TRUE(engine_.captureKinds().removePlugin("com.example.pattern"));
            // The second removal finds nothing and says so by returning false.
            EXPECT_FALSE(engine_.captureKinds().removePlugin("com.example.pattern"));
        }
        // The first pass asks for a foreign id while the plug-in is still registered, the second
        // for the plug-in's own id after its removal. Both must miss.
        const std::string id = removed ? "com.example.pattern" : "com.example.other";
        capture = make(Kind::plugin, &log, id.c_str());
        ASSERT_NE(capture, nullptr);
        EXPECT_STREQ(capture->name(), "Unknown Video Capture Plugin");
        EXPECT_NE(log.find("Plugin .dll-file not found (Expected name: ) (Expected ID: " + id + "): stream 7 shows nothing"),
                  std::string::npos)
            << log;
    }
    // Still the one call from before the loop; neither miss reached the plug-in's create function.
    EXPECT_EQ(made, 1);
}

TEST_F(CaptureKinds, ASecondRecordForAKindOrTypeIdIsRefusedWithAnError) {
    CaptureKindInfo first{Kind::plugin, "com.example.twice", "First",
                          [](Engine& engine, const CaptureOwner&, Config::PanoramaVideoStream& stream) {
                              return std::unique_ptr<VideoCaptureBase>(VideoCaptureEncoderTest::create(&engine, stream));
                          }};
    // Same type id, but another display name and no create function. Had it replaced the first
    // record, the checks at the end would see "Second" and could not get an encoder test capture.
    CaptureKindInfo second = first;
    second.displayName = "Second";
    second.create = nullptr;
    {
        TestUtil::CountingLogCapture log;  // one capture at a time: make() takes the log over
        // A built-in record is refused for its kind even though its type name is new; the error
        // quotes the name of the refused record.
        EXPECT_FALSE(engine_.captureKinds().add(CaptureKindInfo{Kind::ffmpeg, "ffmpeg2", "FFmpeg again", nullptr}));
        EXPECT_EQ(log.countErrors("Capture kind \"ffmpeg2\" is already registered"), 1) << log.all();
        EXPECT_TRUE(register_plugin_capture_kind(engine_.captureKinds(), first));
        // Plug-ins share their kind, so here it is the repeated type id that causes the refusal.
        EXPECT_FALSE(register_plugin_capture_kind(engine_.captureKinds(), second));
        EXPECT_EQ(log.countErrors("Capture kind \"com.example.twice\" is already registered"), 1) << log.all();
    }
    // The first records stay.
    EXPECT_STREQ(make(Kind::ffmpeg, nullptr)->name(), "FFmpeg");
    EXPECT_EQ(engine_.captureKinds().findPlugin("com.example.twice")->displayName, "First");
    EXPECT_STREQ(make(Kind::plugin, nullptr, "com.example.twice")->name(), "Encoder Test");
    // The 25 built-in kinds plus the one accepted plug-in; neither refused record left a trace.
    EXPECT_EQ(engine_.captureKinds().size(), 26u);
}

}  // namespace
}  // namespace Mirn
