// The capture records of a stream: the capture union and its 25 kinds, the GStreamer source and
// camera-control unions, and the keys, lists and nested groups of each kind as stored files
// have them.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "log_capture.h"
#include "settings_test_support.h"
#include "settings_tree_compare.h"

namespace Mirn::Config {
namespace {

using reflection::FieldChange;
using TestUtil::ConfigDoc;
using TestUtil::changed_fields;
using TestUtil::expect_same_settings;
using TestUtil::from_text;
using TestUtil::LogCapture;
using TestUtil::to_text;
using Capture = PanoramaVideoStreamCaptureVideo;
using Kind = PanoramaVideoStreamCaptureVideoType;

// A record read from the members of its "config" group; checked, then written and read again.
template <typename T>
struct ReadCaseOf {
    const char* members;
    // Called twice, on the value first read and on the value read back after a write, so it must
    // hold for both.
    std::function<bool(const T&)> check;
    // Null means the first read must log nothing at all. Otherwise some captured "warn" line must
    // contain this text, and further messages are allowed.
    const char* warning = nullptr;  // a warning the read gives
};

// Takes each case through read, check, write and read again. T needs operator== for the final
// comparison, which also covers the fields that a case's check does not look at.
template <typename T>
void check_reads(const std::vector<ReadCaseOf<T>>& cases) {
    for (const ReadCaseOf<T>& c : cases) {
        SCOPED_TRACE(c.members);
        // A fresh capture per case keeps messages of an earlier case from satisfying this one. It
        // detaches at the end of the pass, before the next one attaches.
        LogCapture log;
        const T read = from_text<T>(std::string("config : { ") + c.members + " };");
        EXPECT_TRUE(c.check(read));
        if (c.warning) {
            EXPECT_TRUE(log.has(c.warning, "warn")) << log.dump();
        } else {
            // Empty text and empty kind match everything, so this counts all messages, repeats
            // included.
            EXPECT_EQ(log.count(""), 0) << log.dump();
        }
        // Written without the fields that are at their defaults, so the equality below holds only
        // if reading restores those same defaults. The log has been judged by now, so messages
        // from this second read are not checked.
        const T again = from_text<T>(to_text(read, false));
        EXPECT_TRUE(c.check(again));
        EXPECT_EQ(again, read);
    }
}

// ---- the capture union ------------------------------------------------------------------

TEST(PanoramaVideoCapture, TheKindSelectsTheKeysThatAreRead) {
    // impl picks the one member that reads its keys from the group; keys of other kinds are passed
    // over without a message. With no impl the kind is unspecified, whose dummy is then read. Case
    // matters: "Spout" leaves the kind at unspecified, so source goes nowhere, and still nothing
    // is logged.
    check_reads<Capture>({
        {"impl : \"ndi\"; name : \"studio\"; file : \"a.mp4\";",
         [](const Capture& c) {
             return c.impl == Kind::ndi && c.implData.ndi().name == "studio" && c.implData.ffmpeg().file.empty();
         }},
        {"dummy : 4; source : \"x\";",
         [](const Capture& c) { return c.impl == Kind::unspecified && c.implData.unspecified().dummy == 4; }},
        {"impl : \"last\"; dummy : 2;",
         [](const Capture& c) { return c.impl == Kind::unspecified && c.implData.unspecified().dummy == 2; }},
        {"impl : \"Spout\"; source : \"x\";",
         [](const Capture& c) { return c.impl == Kind::unspecified && c.implData.spout().source.empty(); }},
        {"impl : \"spout\"; source : \"Sender\"; pipeline : \"videotestsrc\"; latency : 5L;",
         [](const Capture& c) {
             // pipeline and latency are keys of the gstreamer record, yet that member must still
             // equal a default one, because only spout read the group.
             return c.impl == Kind::spout && c.implData.spout().source == "Sender" && !c.implData.spout().use_alpha_channel &&
                    c.implData.gstreamer() == PanoramaVideoStreamCaptureVideoGstreamer();
         }},
        {"impl : \"argus\";",
         [](const Capture& c) { return c.impl == Kind::argus && c.implData.argus() == PanoramaVideoStreamCaptureVideoArgus(); }},
        {"impl : \"v4l2\"; device : \"/dev/video0\";",
         [](const Capture& c) { return c.impl == Kind::v4l2 && c.implData.v4l2().device == "/dev/video0"; }},
        {"impl : \"usb3\"; camera_serial : \"42\";",
         [](const Capture& c) { return c.impl == Kind::usb3 && c.implData.usb3().camera_serial == "42"; }},
    });
}

// With false, to_text leaves out fields at their defaults; with true it writes them too. impl is
// an exception at the root of a document, where it is written in both forms.
TEST(PanoramaVideoCapture, WrittenDocumentsAlwaysNameTheKind) {
    expect_same_settings("config = { impl = \"unspecified\"; };", to_text(Capture(), false));
    expect_same_settings("config = { impl = \"unspecified\"; dummy = 0; };", to_text(Capture(), true));
    // Inside a stream the kind is left out with its defaults, and so is the whole group.
    ConfigDoc doc;
    const Capture capture;
    // The save reports success although it writes nothing: the record equals the default Capture
    // it is compared with, and the last argument 1 skips defaults. With 0 the same record produces
    // a group that names its kind.
    ASSERT_TRUE(save_struct_panorama_video_stream_capture_video(doc.root(), "capture", &capture, Capture(), 1));
    EXPECT_EQ(doc.at("capture"), nullptr);
    ASSERT_TRUE(save_struct_panorama_video_stream_capture_video(doc.root(), "capture", &capture, Capture(), 0));
    ASSERT_NE(doc.at("capture.impl"), nullptr);
    // The kinds without settings never write their placeholder while it is 0.
    for (Kind kind : {Kind::nvdec, Kind::virtual_camera, Kind::video_composition}) {
        Capture c;
        c.impl = kind;
        EXPECT_EQ(to_text(c, false).find("dummy"), std::string::npos);
    }
}

// Each kind keeps its own settings in memory, so changing impl only changes which member is
// written and compared. The text written while clone is selected lacks clip.mp4, so a save and
// reload at that point would lose it, while switching back in memory finds it again.
TEST(PanoramaVideoCapture, SwitchingKindsKeepsEveryKindsSettingsInMemory) {
    Capture c;
    c.impl = Kind::ffmpeg;
    c.implData.ffmpeg().file = "clip.mp4";
    c.impl = Kind::clone;
    c.implData.clone().clone_stream = "Scene 1@cams:0";
    const std::string text = to_text(c, false);
    EXPECT_EQ(text.find("clip.mp4"), std::string::npos) << text;
    c.impl = Kind::ffmpeg;
    EXPECT_EQ(c.implData.ffmpeg().file, "clip.mp4");
    // Compared by the first record's kind: the kind, then that kind's member.
    Capture rtsp, rtp;
    rtsp.impl = Kind::rtsp;
    rtsp.implData.rtsp().username = "operator";
    rtp.impl = Kind::rtp;
    rtp.implData.rtp().port = 6000;
    std::vector<FieldChange> changes;
    // rtsp is the new side and rtp the old one. After impl, the rtsp member is compared in both
    // records, because rtsp is the kind of the record diff is called on. So username is reported
    // and the other side's port of 6000 is not.
    rtsp.diff(rtp, &changes);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_STREQ(changes[0].field->name, "impl");
    EXPECT_EQ(changes[0].old_value.as<int32_t>(), static_cast<int32_t>(Kind::rtp));
    EXPECT_EQ(changes[0].new_value.as<int32_t>(), static_cast<int32_t>(Kind::rtsp));
    EXPECT_STREQ(changes[1].field->name, "username");
    // Members that are not selected are not compared.
    Capture a, b;
    // Both records are unspecified, so a latency in the gstreamer member makes no difference. An
    // empty diff therefore does not prove that the unselected members are equal.
    a.implData.gstreamer().latency = 5;
    EXPECT_TRUE(changed_fields(a, b).empty());
}

// The last argument true makes this a required read. An absent or unknown impl, which from_text
// accepts silently in the tests above, now makes the call return false with a message, and capture
// stays unspecified.
TEST(PanoramaVideoCapture, RequiredReadsReportTheKind) {
    struct Case {
        const char* text;
        const char* message;
        const char* kind;
    };
    // An absent impl and a setting that is not a group are warnings; an unknown name and a missing
    // group are errors. The enum names are matched as text in this order, so renaming or
    // reordering a kind breaks the second case.
    const Case cases[] = {
        {"c : { url : \"x\"; };", "Failed to find field impl of type Mirn::Config::PanoramaVideoStreamCaptureVideoType",
         "warn"},
        {"c : { impl : \"webcam\"; };",
         "webcam did not match any value in enum Mirn::Config::PanoramaVideoStreamCaptureVideoType possible values "
         "are unspecified, gstreamer, ids, ffmpeg, clone, dshow, ndi, v4l2, raw_recording, nvdec, spinnaker, "
         "virtual_camera, video_composition, image, spout, gig_e, usb3, argus, open_vr, lltp, plugin, encoder_test, "
         "rtsp, rtp, lucid",
         "error"},
        {"x : 1;", "Failed to find field c of type Mirn::Config::PanoramaVideoStreamCaptureVideo", "error"},
        {"c : 1;", "Setting c is not a group", "warn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigDoc doc(c.text);
        // Attached after the document is parsed, so only messages from the lookup are recorded.
        LogCapture log;
        Capture capture;
        EXPECT_FALSE(lookup_struct_panorama_video_stream_capture_video(doc.root(), "c", &capture, true));
        EXPECT_TRUE(log.has(c.message, c.kind)) << log.dump();
        EXPECT_EQ(capture.impl, Kind::unspecified);
    }
    // The dispatcher on its own.
    LogCapture log;
    PanoramaVideoStreamCaptureVideoUnion members;
    // A null setting makes both calls return false. The read gives a warning even though it is not
    // required, while the save gives an error.
    EXPECT_FALSE(lookup_struct_panorama_video_stream_capture_video_union(nullptr, Kind::rtp, &members, false));
    EXPECT_TRUE(log.has("Got no valid setting", "warn"));
    EXPECT_FALSE(save_struct_panorama_video_stream_capture_video_union(nullptr, Kind::rtp, &members, members, 1));
    EXPECT_TRUE(log.has("Got null setting", "error"));
}

// ---- GStreamer ----------------------------------------------------------------------------

TEST(PanoramaVideoGstreamer, SourceKinds) {
    using Gui = GstreamerCaptureGuiSettings;
    // The same rule one level down: type picks the member that is read, and the others keep their
    // defaults. Without type the source is pipeline, so port : 5000 is ignored and the rtp port
    // stays 50004. "last" resolves to a real value in these enums, such as video_test_src, mpegts
    // or length32, while "RTP" and "MPEGTS" in capitals are ignored.
    check_reads<Gui>({
        {"type : \"rtp\"; port : 5000;",
         [](const Gui& g) {
             return g.type == GstreamerType::rtp && g.typeData.rtp.port == 5000 && g.typeData.rtp.mux == RtpMux::none &&
                    g.typeData.rtsp.url == "rtsp://127.0.0.1:8554/live";
         }},
        {"port : 5000;", [](const Gui& g) { return g.type == GstreamerType::pipeline && g.typeData.rtp.port == 50004; }},
        {"type : \"RTP\"; port : 5000;", [](const Gui& g) { return g.type == GstreamerType::pipeline; }},
        {"type : \"last\"; pattern : \"last\";",
         [](const Gui& g) {
             return g.type == GstreamerType::video_test_src && g.typeData.video_test_src.pattern == VideoTestSrcPattern::colors;
         }},
        {"type : \"video_test_src\"; pattern : \"smpte100\";",
         [](const Gui& g) { return static_cast<int32_t>(g.typeData.video_test_src.pattern) == 19; }},
        {"type : \"rtp\"; mux : \"last\";", [](const Gui& g) { return g.typeData.rtp.mux == RtpMux::mpegts; }},
        {"type : \"rtp\"; mux : \"MPEGTS\";", [](const Gui& g) { return g.typeData.rtp.mux == RtpMux::none; }},
        {"type : \"rtp\"; mux : \"ts\";", [](const Gui& g) { return g.typeData.rtp.mux == RtpMux::none; }},
        {"type : \"rtsp\"; url : \"rtsp://cam/1\"; port : 1; pattern : \"ball\"; password : \"pw\";",
         [](const Gui& g) {
             // port and pattern belong to other members, so 1 and "ball" are dropped: the port
             // stays 50004 and the pattern smpte.
             return g.typeData.rtsp.url == "rtsp://cam/1" && g.typeData.rtsp.password == "pw" &&
                    g.typeData.rtp.port == 50004 && g.typeData.video_test_src.pattern == VideoTestSrcPattern::smpte;
         }},
        {"type : \"srt\"; server_uri : \"10.0.0.2:9000\"; listen_port : 9001; key_length : \"last\";",
         [](const Gui& g) {
             const SrtSettings& s = g.typeData.srt;
             return s.server_uri == "10.0.0.2:9000" && s.listen_port == 9001 &&
                    s.connection_mode == SrtConnectionMode::caller && s.key_length == SrtKeyLength::length32 &&
                    s.local_address == "127.0.0.1";
         }},
        {"type : \"screencap\"; cursor : true; monitor : 2;",
         [](const Gui& g) { return g.typeData.screencap.cursor && g.typeData.screencap.monitor == 2; }},
    });
    // A type read as required still ignores an unknown text without a word.
    ConfigDoc doc("g : { type : \"RTP\"; };");
    LogCapture log;
    Gui gui;
    // This differs from the capture's impl, where an unknown name makes a required read fail with
    // an error. A true result here does not mean that the type in the text was understood.
    EXPECT_TRUE(lookup_struct_gstreamer_capture_gui_settings(doc.root(), "g", &gui, true));
    EXPECT_EQ(log.count(""), 0) << log.dump();
}

TEST(PanoramaVideoGstreamer, WrittenSourceKinds) {
    GstreamerCaptureGuiSettings g;
    g.type = GstreamerType::rtp;
    g.typeData.rtp.port = 5000;
    expect_same_settings("config = { type = \"rtp\"; port = 5000; };", to_text(g, false));
    // The port differs from its default of 50004 and is written in both forms; mux is still none,
    // so only the full form has it.
    expect_same_settings("config = { type = \"rtp\"; port = 5000; mux = \"none\"; };", to_text(g, true));
    // An edited member that is not selected is not written, and comes back at its defaults.
    g.type = GstreamerType::rtsp;
    g.typeData.rtp.port = 6000;
    expect_same_settings("config = { type = \"rtsp\"; };", to_text(g, false));
    EXPECT_EQ(from_text<GstreamerCaptureGuiSettings>(to_text(g, false)).typeData.rtp.port, 50004);
    // A default source record is no document group at all when defaults are skipped... except
    // that the root group of a document stays.
    expect_same_settings("config = { };", to_text(GstreamerRtspSettings(), false));
    // Compared: the type, then the first record's member only.
    GstreamerCaptureGuiSettings a, b;
    a.type = GstreamerType::rtp;
    a.typeData.rtp.port = 1;
    b.type = GstreamerType::rtsp;
    b.typeData.rtsp.url = "elsewhere";
    // a comes first and is rtp, so its port of 1 is compared with the 50004 in b, and b's url is
    // not looked at. With the arguments swapped, url would be reported in place of port.
    EXPECT_EQ(changed_fields(a, b), (std::vector<std::string>{"type", "port"}));
}

TEST(PanoramaVideoGstreamer, CameraControlAndCaptureRecord) {
    using Control = GstreamerCameraControlSettings;
    // the_imaging_source reads its lists from the group that holds type, and dummy, a key of the
    // none member, is ignored. A list must be in parentheses: brackets make an array, which is
    // refused with a warning and leaves the list empty.
    check_reads<Control>({
        {"type : \"the_imaging_source\"; dummy : 5; int_props : ( { name : \"Exposure\"; max : 10; }, "
         "{ name : \"Gain\"; value : 3; } );",
         [](const Control& c) {
             const auto& p = c.typeData.the_imaging_source.int_props;
             return c.type == GstreamerCameraControlType::the_imaging_source && c.typeData.none.dummy == 0 &&
                    p.size() == 2 && p[0].max == 10 && p[0].step == 1 && p[1].step == 1 && p[1].value == 3;
         }},
        {"type : \"last\"; bool_props : [ 1, 2 ];",
         [](const Control& c) { return c.typeData.the_imaging_source.bool_props.empty(); },
         "Setting bool_props is not a vector"},
        {"type : \"last\"; bool_props : ( 1, { name : \"Auto\"; value : true; } );",
         [](const Control& c) {
             const auto& p = c.typeData.the_imaging_source.bool_props;
             // The bare 1 is not dropped: it becomes a default entry with a warning, so the group
             // after it keeps index 1. The warning has a gap where the name would be, because list
             // elements have no name.
             return p.size() == 2 && p[0] == TisGstreamerPropertyBool() && p[1].value;
         },
         "Setting  is not a group"},
    });
    // Its lists, required in the record of its own: always written there, left out inside a capture.
    const GstreamerCameraControlSettingsTheImagingSource none;
    expect_same_settings("config = { bool_props = (); int_props = (); double_props = (); };", to_text(none, false));
    EXPECT_EQ(from_text<GstreamerCameraControlSettingsTheImagingSource>(to_text(none, false)), none);
    PanoramaVideoStreamCaptureVideoGstreamer g;
    g.camera_control_settings.type = GstreamerCameraControlType::the_imaging_source;
    // The empty lists are missing here even though the_imaging_source is selected, so a read of a
    // capture has to accept their absence.
    expect_same_settings("config = { camera_control_settings = { type = \"the_imaging_source\"; }; };",
                         to_text(g, false));
    // Nanoseconds beyond 32 bits; a 32-bit float for the "double" property.
    g.latency = 2500000000LL;
    g.camera_control_settings.typeData.the_imaging_source.double_props = {{"Exposure", 0.0f, 1.0f, 0.1f, 0.5f, 0.25f}};
    const PanoramaVideoStreamCaptureVideoGstreamer back = from_text<PanoramaVideoStreamCaptureVideoGstreamer>(to_text(g, false));
    EXPECT_EQ(back.latency, 2500000000LL);
    // 0.1f has no exact decimal form, so this holds only if the text carries enough digits to give
    // back the same float.
    EXPECT_EQ(back.camera_control_settings.typeData.the_imaging_source.double_props[0].step, 0.1f);
    // The L suffix marks a 64-bit integer in libconfig text. The plain integer type is 32 bits
    // wide and ends at 2147483647, below this value.
    EXPECT_NE(to_text(g, false).find("latency : 2500000000L;"), std::string::npos);
    // Two and three properties: one change for the list.
    GstreamerCameraControlSettings two, three;
    two.type = three.type = GstreamerCameraControlType::the_imaging_source;
    two.typeData.the_imaging_source.double_props.resize(2);
    three.typeData.the_imaging_source.double_props.resize(3);
    // With 2 entries against 3, the list itself is reported and its entries are not. Lists of
    // equal length are compared entry by entry instead, as the GenICam test below shows.
    EXPECT_EQ(changed_fields(two, three), (std::vector<std::string>{"double_props"}));
}

// ---- capture kinds ----------------------------------------------------------------------

TEST(PanoramaVideoCaptureKinds, NetworkFileAndGenerated) {
    // Neither an unknown key nor a number in place of a string is an error: the path stays empty
    // and nothing is logged.
    check_reads<PanoramaVideoStreamCaptureVideoRawRecording>({
        {"recording_path : \"a.traw\";",
         [](const PanoramaVideoStreamCaptureVideoRawRecording& r) { return r.recoring_path.empty(); }},
        {"recoring_path : 5;", [](const PanoramaVideoStreamCaptureVideoRawRecording& r) { return r.recoring_path.empty(); }},
    });
    using EncoderTest = PanoramaVideoStreamCaptureVideoEncoderTest;
    check_reads<EncoderTest>({
        {"generator_type : \"last\";", [](const EncoderTest& e) { return e.generator_type == GeneratorType::shadertoy; }},
        {"generator_type : \"Plasma\";", [](const EncoderTest& e) { return e.generator_type == GeneratorType::plasma; }},
    });
    using Ffmpeg = PanoramaVideoStreamCaptureVideoFfmpeg;
    // "invalid" is a value that a file can hold, stored as -1, and not the result of a failed
    // match: "YUV" in capitals ends at yuv. options must be a list, so even a well-formed single
    // group is refused with a warning and leaves it empty.
    check_reads<Ffmpeg>({
        {"pixel_format : \"invalid\";",
         [](const Ffmpeg& f) { return static_cast<int32_t>(f.pixel_format) == -1; }},
        {"pixel_format : \"YUV\";", [](const Ffmpeg& f) { return f.pixel_format == VideoCaptureFormat::yuv; }},
        {"pixel_format : \"last\";", [](const Ffmpeg& f) { return f.pixel_format == VideoCaptureFormat::yuv; }},
        {"options : ( { name : \"rtsp_transport\"; }, { name : \"timeout\"; value : \"5\"; } );",
         [](const Ffmpeg& f) {
             return f.options.size() == 2 && f.options[0].value.empty() && f.options[1].value == "5";
         }},
        {"options : { name : \"x\"; };", [](const Ffmpeg& f) { return f.options.empty(); },
         "Setting options is not a vector"},
    });
    PanoramaVideoStreamCaptureVideoFfmpeg invalid;
    invalid.pixel_format = VideoCaptureFormat::invalid;
    EXPECT_NE(to_text(invalid, false).find("pixel_format : \"invalid\";"), std::string::npos);
    // Every option keeps its group (and its place); inside it, as everywhere, parts at their
    // defaults are left out unless everything is written.
    Ffmpeg f;
    f.options = {{"probesize", ""}, {"", "1"}, {"", ""}};
    // The third option holds only defaults and is still written as { }. Without it the list would
    // come back with two entries and the equality below would fail.
    expect_same_settings("config = { options = ( { name = \"probesize\"; }, { value = \"1\"; }, { } ); };",
                         to_text(f, false));
    EXPECT_EQ(from_text<Ffmpeg>(to_text(f, false)), f);
    using Plugin = PanoramaVideoStreamCaptureVideoPlugin;
    check_reads<Plugin>({
        {"options : ( { key : \"a\"; type : \"int32\"; data : 3; }, 7, { key : \"c\"; } );",
         [](const Plugin& p) {
             // The type of an option decides which member takes data, here int32. The stray 7
             // becomes a default entry, so "c" stays at index 2.
             return p.options.size() == 3 && p.options[0].typeData.int32.data == 3 &&
                    p.options[1] == PluginEntitySettingsEntry() && p.options[2].key == "c";
         },
         "Setting  is not a group"},
        {"options : [ 1 ];", [](const Plugin& p) { return p.options.empty(); }, "Setting options is not a vector"},
    });
    // A default address is not written and comes back.
    PanoramaVideoStreamCaptureVideoRtsp rtsp;
    rtsp.username = "operator";
    expect_same_settings("config = { username = \"operator\"; };", to_text(rtsp, false));
}

TEST(PanoramaVideoCaptureKinds, DevicesAndClones) {
    using Dshow = PanoramaVideoStreamCaptureVideoDshow;
    // A setting of the wrong shape costs only itself: with pixel_format : 7 the format stays at
    // its default with a warning, and capture_rate is still read as 30. An unmatched name such as
    // "Preview" leaves mode at capture without a message.
    check_reads<Dshow>({
        {"device_name : \"USB Camera\";",
         [](const Dshow& d) {
             return d.retry_until_connected && d.mode == DShowMode::capture && d.capture_rate == 0.0f &&
                    d.min_interval == 0 && d.pixel_format == VideoCaptureFormatSubtypeGuid();
         }},
        {"mode : \"last\";", [](const Dshow& d) { return d.mode == DShowMode::preview; }},
        {"mode : \"Preview\";", [](const Dshow& d) { return d.mode == DShowMode::capture; }},
        {"pixel_format : { data1 : 844715353L; };",
         [](const Dshow& d) {
             // The text gives only data1, so the expected value is a default record with that one
             // part replaced; the other parts keep their defaults.
             VideoCaptureFormatSubtypeGuid yuy2;
             yuy2.data1 = 844715353;
             return d.pixel_format == yuy2;
         }},
        {"pixel_format : 7; capture_rate : 30.0;",
         [](const Dshow& d) { return d.pixel_format == VideoCaptureFormatSubtypeGuid() && d.capture_rate == 30.0f; },
         "Setting pixel_format is not a group"},
    });
    Dshow preview;
    preview.mode = DShowMode::preview;
    expect_same_settings("config = { mode = \"preview\"; };", to_text(preview, false));
    EXPECT_NE(to_text(Dshow(), true).find("data1 : 842094169L;"), std::string::npos);

    using Clone = PanoramaVideoStreamCaptureVideoClone;
    // With no focus_region in the text, the region has its defaults: off, 100 by 100, scale 0.2. A
    // number in its place gives the same region plus a warning, and hard_crop beside it is still
    // read.
    check_reads<Clone>({
        {"auto_video_crop : true;",
         [](const Clone& c) {
             return c.auto_video_crop_id == 1 && !c.focus_region.enable && c.focus_region.size == Vec2i{100, 100} &&
                    c.focus_region.base_scale_down == 0.2f;
         }},
        {"focus_region : 3; hard_crop : [0.1, 0.0, 0.0, 0.0];",
         [](const Clone& c) {
             return c.focus_region == PanoramaVideoStreamCaptureFocusRegion() && c.hard_crop.x == 0.1f;
         },
         "Setting focus_region is not a group"},
    });
    Clone a, b;
    a.focus_region.size.x = 200;
    // A change in a nested group is reported under the innermost field's name, without a path.
    // Only x differs, 200 against 100, but size is compared as one field, so the name is size and
    // not x.
    EXPECT_EQ(changed_fields(a, b), (std::vector<std::string>{"size"}));

    using Ndi = PanoramaVideoStreamCaptureVideoNdi;
    // "medium" and "last" both end at highest without a message, so "lowest" is the case that
    // shows the key being read.
    check_reads<Ndi>({
        {"quality : \"medium\";", [](const Ndi& n) { return n.quality == NdiQuality::highest; }},
        {"quality : \"last\";", [](const Ndi& n) { return n.quality == NdiQuality::highest; }},
        {"quality : \"lowest\";", [](const Ndi& n) { return n.quality == NdiQuality::lowest; }},
    });
    expect_same_settings("config = { };", to_text(Ndi(), false));
}

TEST(PanoramaVideoCaptureKinds, CameraSdks) {
    using Spinnaker = PanoramaVideoStreamCaptureVideoSpinnaker;
    // "bayer" and "Raw" both end at raw without a message; "uyyvyy" is the case that shows the key
    // being read.
    check_reads<Spinnaker>({
        {"pixel_format : \"uyyvyy\";", [](const Spinnaker& s) { return s.pixel_format == VideoCaptureFormat::uyyvyy; }},
        {"pixel_format : \"bayer\";", [](const Spinnaker& s) { return s.pixel_format == VideoCaptureFormat::raw; }},
        {"pixel_format : \"Raw\";", [](const Spinnaker& s) { return s.pixel_format == VideoCaptureFormat::raw; }},
    });
    using Lucid = PanoramaVideoStreamCaptureVideoLucid;
    check_reads<Lucid>({
        {"pixel_format : \"mono16\";", [](const Lucid& l) { return l.pixel_format == VideoCaptureFormat::mono16; }},
    });
    expect_same_settings("config = { };", to_text(Lucid(), false));
    using Ids = PanoramaVideoStreamCaptureVideoIds;
    check_reads<Ids>({{"wb_mode : 9; trigger_mode : 5;", [](const Ids& i) { return i.wb_mode == 9 && i.trigger_mode == 5; }}});
    using Argus = PanoramaVideoStreamCaptureVideoArgus;
    // A vector with too few elements is not filled up: three values for wb_gain leave all four at
    // 1 and give a warning, while gain beside it is still read. A partial crop group changes up
    // and keeps the other defaults.
    check_reads<Argus>({
        {"ae_antibanding_mode : \"last\"; denoise_mode : \"last\"; edge_enhance_mode : \"last\"; awb_mode : \"last\";",
         [](const Argus& a) {
             return a.ae_antibanding_mode == ArgusAeAntibandingMode::manual60_hz &&
                    a.denoise_mode == ArgusDenoiseMode::high_quality &&
                    a.edge_enhance_mode == ArgusEdgeEnhanceMode::high_quality && a.awb_mode == ArgusAwbMode::manual;
         }},
        {"awb_mode : \"Auto\";", [](const Argus& a) { return a.awb_mode == ArgusAwbMode::auto_; }},
        {"wb_gain : [0.5, 0.5, 0.5]; gain : 2.0;",
         [](const Argus& a) { return a.wb_gain == Vec4{1.0f, 1.0f, 1.0f, 1.0f} && a.gain == 2.0f; },
         "A Vec4 must contain exactly 4 elements"},
        {"crop : { up : 0.25; };", [](const Argus& a) { return a.crop.up == 0.25f && a.crop.vignetting_linearity == 0.5f; }},
    });
    Argus nan;
    nan.gain = std::numeric_limits<float>::infinity();
    // libconfig text has no form for infinity. Such a gain is left out when defaults are skipped,
    // and the full form has 1.0 in its place, so the value in memory does not survive a save.
    expect_same_settings("config = { };", to_text(nan, false));
    EXPECT_NE(to_text(nan, true).find("gain : 1.0;"), std::string::npos);
    EXPECT_EQ(changed_fields(nan, Argus()), (std::vector<std::string>{"gain"}));
    nan.gain = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(changed_fields(nan, Argus()), (std::vector<std::string>{"gain"}));
    // NaN is unequal to itself under ==, so a plain comparison would report a change between a
    // record and its own copy. The diff has to count NaN on both sides as equal, while NaN against
    // a normal number remains a change.
    EXPECT_TRUE(changed_fields(nan, nan).empty());
}

TEST(PanoramaVideoCaptureKinds, GenicamAndGigE) {
    using GigE = PanoramaVideoStreamCaptureVideoGigE;
    // Nested groups follow the rules of the outer record. If absent they keep their defaults, such
    // as a packet size of 1400. A list in brackets stays empty with a warning, yet
    // stream_packet_size next to it is read as 9000.
    check_reads<GigE>({
        {"serial : \"S1\";",
         [](const GigE& g) { return g.genicam_config == GenicamSettings() && g.genicam_config.stream_packet_size == 1400; }},
        {"capture_type : \"last\"; access_mode : \"last\";",
         [](const GigE& g) {
             return g.capture_type == GigECaptureType::mirn_filter_driver && g.access_mode == GigEAccessMode::monitor;
         }},
        {"capture_type : \"udp\";", [](const GigE& g) { return g.capture_type == GigECaptureType::socket; }},
        {"frame_completion_settings : 1; capture_type : \"pcap\";",
         [](const GigE& g) {
             return g.frame_completion_settings == GigEFrameCompletionSettings() &&
                    g.capture_type == GigECaptureType::pcap;
         },
         "Setting frame_completion_settings is not a group"},
        {"genicam_config : { integer_configs : ( { name : \"Width\"; value_a : 1000; }, { name : \"Offset\"; "
         "sync : \"last\"; } ); command_configs : ( { name : \"Start\"; }, 5, { fire_command_on_every_x_update : true; } ); };",
         [](const GigE& g) {
             const GenicamSettings& s = g.genicam_config;
             // The stray 5 becomes a default command between two real ones, so the size is 3 and
             // the last group stays at index 2. That group sets only the flag, so its count is the
             // default 2. The first integer entry has no sync and stays at none, while "last"
             // gives get_from_master.
             return s.integer_configs.size() == 2 && s.integer_configs[0].sync == GenicamSyncMethod::none &&
                    s.integer_configs[1].sync == GenicamSyncMethod::get_from_master && s.command_configs.size() == 3 &&
                    s.command_configs[1].name.empty() && s.command_configs[1].fire_command_on_every_x_update_x == 2 &&
                    s.command_configs[2].fire_command_on_every_x_update_x == 2;
         },
         "Setting  is not a group"},
        {"genicam_config : { integer_configs : [ 1 ]; stream_packet_size : 9000; };",
         [](const GigE& g) {
             return g.genicam_config.integer_configs.empty() && g.genicam_config.stream_packet_size == 9000;
         },
         "Setting integer_configs is not a vector"},
        {"genicam_config : { integer_configs : ( { sync : \"Poll_from_device\"; } ); };",
         [](const GigE& g) { return g.genicam_config.integer_configs[0].sync == GenicamSyncMethod::none; }},
    });
    // Only the changed kind is written; the nested groups at their defaults are left out.
    GigE pcap;
    pcap.capture_type = GigECaptureType::pcap;
    expect_same_settings("config = { capture_type = \"pcap\"; };", to_text(pcap, false));
    // An entry keeps its place even when it holds nothing but defaults.
    GenicamSettings s;
    s.integer_configs.resize(2);
    s.integer_configs[1].name = "Gain";
    s.float_configs.resize(1);
    s.float_configs[0].sync = GenicamSyncMethod::get_from_master;
    // The { } in front holds the place of entry 0. Without it "Gain" would come back at index 0
    // and the equality below would fail.
    expect_same_settings("config = { integer_configs = ( { }, { name = \"Gain\"; } ); "
                         "float_configs = ( { sync = \"get_from_master\"; } ); };",
                         to_text(s, false));
    EXPECT_EQ(from_text<GenicamSettings>(to_text(s, false)), s);
    expect_same_settings("config = { };", to_text(GenicamSettings(), false));
    // Entries compare by position; a longer list is one change.
    GenicamSettings swapped = s;
    std::swap(swapped.integer_configs[0], swapped.integer_configs[1]);
    // Position 0 now has "Gain" against an empty name and position 1 the reverse, hence "name"
    // twice; a moved entry is not recognised as such. After the resize, 3 entries stand against 2
    // and the list's own name replaces both changes.
    EXPECT_EQ(changed_fields(swapped, s), (std::vector<std::string>{"name", "name"}));
    swapped.integer_configs.resize(3);
    EXPECT_EQ(changed_fields(swapped, s), (std::vector<std::string>{"integer_configs"}));
    // The 64-bit value of an integer feature is value_b:value_a.
    GenicamIntegerConfig big;
    big.value_a = 0;
    big.value_b = 1;
    // Each half passes through uint32_t first, because a negative value_a widened directly would
    // fill the upper 32 bits with ones. The shift needs the 64-bit type, as shifting a 32-bit
    // value by 32 is undefined. Here 1 above 0 gives 4294967296.
    EXPECT_EQ(static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(big.value_b)) << 32) |
                                   static_cast<uint32_t>(big.value_a)),
              4294967296LL);
}

TEST(PanoramaVideoCaptureKinds, V4l2) {
    using V4l2 = PanoramaVideoStreamCaptureVideoV4l2;
    check_reads<V4l2>({
        {"device : \"/dev/video2\";",
         [](const V4l2& v) { return v.max_timeouts == -1 && v.ctrls == V4l2Ctrls(); }},
        {"ctrls : 4; blocking : true;", [](const V4l2& v) { return v.ctrls == V4l2Ctrls() && v.blocking; },
         "Setting ctrls is not a group"},
        {"ctrls : { menu_configs : ( { name : \"Power Line\"; selected_index : 1; } ); };",
         [](const V4l2& v) {
             // entries is absent and no warning is expected, so the list is optional inside ctrls.
             // The required read at the end of this test fails on the same gap.
             return v.ctrls.menu_configs.size() == 1 && v.ctrls.menu_configs[0].entries.empty() &&
                    v.ctrls.menu_configs[0].selected_index == 1;
         }},
    });
    expect_same_settings("config = { };", to_text(V4l2(), false));
    // A default menu control still carries its item list.
    V4l2 menu;
    menu.ctrls.menu_configs.resize(1);
    // Unlike the camera control lists, which disappear inside a capture, this empty list is
    // written at both levels even with defaults skipped.
    expect_same_settings("config = { ctrls = { menu_configs = ( { entries = (); } ); }; };", to_text(menu, false));
    expect_same_settings("config = { entries = (); };", to_text(V4l2MenuConfig(), false));
    EXPECT_EQ(from_text<V4l2MenuConfig>(to_text(V4l2MenuConfig(), false)), V4l2MenuConfig());
    // Written in full, the controls group holds its three lists.
    ConfigDoc all(to_text(V4l2(), true));
    ASSERT_NE(all.at("config.ctrls"), nullptr);
    // This counts the settings directly inside the group, so the three lists count although they
    // are empty.
    EXPECT_EQ(config_setting_length(all.at("config.ctrls")), 3);
    // Required only in a menu control read as required.
    ConfigDoc doc("m : { name : \"x\"; };");
    LogCapture log;
    V4l2MenuConfig control;
    EXPECT_FALSE(lookup_struct_v4l2_menu_config(doc.root(), "m", &control, true));
    EXPECT_TRUE(log.has("Failed to find field entries of type std::vector<Mirn::Config::V4l2MenuEntry>", "error"));
    // One item's name differing: one change, for that name.
    V4l2 a = menu, b = menu;
    a.ctrls.menu_configs[0].entries = {{"50 Hz", 1}};
    b.ctrls.menu_configs[0].entries = {{"60 Hz", 1}};
    // Both lists hold one item, so the items are compared: the values agree at 1 and only the
    // names differ.
    EXPECT_EQ(changed_fields(a, b), (std::vector<std::string>{"name"}));
}

}  // namespace
}  // namespace Mirn::Config
