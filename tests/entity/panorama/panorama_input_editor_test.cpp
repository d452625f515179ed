// The panorama video's input editing: the "Type" list and the entry a stream's settings select,
// the status and header texts, retyping in real Dear ImGui frames (the capture factory then makes
// the capture of the new kind), the defaults a retype writes, adding and deleting inputs through
// the editor's buttons, and the delay editor.

#include <imgui_internal.h>

#include "../../gui/imgui_harness.h"
#include "../../modules/video_capture/drawn_text.h"
#include "entity/panorama/input_delay_gui.h"
#include "entity/panorama/panorama_video.h"
#include "entity/panorama/stream_status_cards.h"
#include "entity/panorama/video_cube.h"
#include "gui/gui_parameters.h"
#include "engine/engine.h"
#include "modules/video_capture/capture_kind_info.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/video_capture_encoder_test.h"
#include "modules/video_capture/video_capture_factory.h"
#include "panorama_fixture.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;
using TestUtil::solid_texture;
using TestUtil::StillCapture;
using TestUtil::test_stream;
using Type = Config::PanoramaVideoStreamCaptureVideoType;
using Entry = PanoramaVideo::InputTypeEntry;

class PanoramaInputEditorTest : public TestUtil::PanoramaRenderTest {
protected:
    void TearDown() override {
        set_panorama_video_capture_creator(nullptr);
        TestUtil::PanoramaRenderTest::TearDown();
    }
    // Captures that show a still picture instead of the factory's.
    void useStillCaptures() {
        set_panorama_video_capture_creator([](Engine* engine, int32_t streamId, Entity*,
                                              Config::PanoramaVideoSettings*) -> std::unique_ptr<VideoCaptureBase> {
            return std::make_unique<StillCapture>(*engine, streamId, solid_texture(1, 2, 3, 16, 8));
        });
    }
    Config::EntitySettings record(std::vector<Config::PanoramaVideoStream> streams) {
        return TestUtil::video_record(Config::PanoramaVideoType::panorama_video_config, std::move(streams));
    }
    static void expectCachesAttached(PanoramaVideo& video) {
        ASSERT_NE(video.getVideoRenderer(), nullptr);
        for (VideoCaptureBase* capture : video.getVideoCaptures()) {
            EXPECT_EQ(capture->frameCacheManager(), video.getVideoRenderer()->getFrameCacheManager());
        }
    }
    static ImGuiID id(std::initializer_list<const char*> scopes) {
        return ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, scopes);
    }
};

TEST_F(PanoramaInputEditorTest, TheTypeListSelectsTheEntryOfTheStreamsSettings) {
    const std::vector<PanoramaVideo::PluginVideoCaptureType> plugins = {{"Depth Camera", "depth.cam"}};
    struct Case {
        const char* what;
        std::function<void(Config::PanoramaVideoStreamCaptureVideo&)> set;
        const char* name;
        size_t entries;  // 24 fixed + 1 plug-in, one more for a fallback
    } cases[] = {
        {"no input", [](auto& c) { c.impl = Type::unspecified; }, "No Input", 25},
        {"GStreamer pipeline", [](auto& c) { c.impl = Type::gstreamer; }, "GStreamer Pipeline", 25},
        {"GStreamer SRT",
         [](auto& c) {
             c.impl = Type::gstreamer;
             c.implData.gstreamer().gui_settings.type = Config::GstreamerType::srt;
         },
         "SRT", 25},
        {"GStreamer screen capture",
         [](auto& c) {
             c.impl = Type::gstreamer;
             c.implData.gstreamer().gui_settings.type = Config::GstreamerType::screencap;
         },
         "Display Capture", 25},
        {"GStreamer kind out of range",
         [](auto& c) {
             c.impl = Type::gstreamer;
             c.implData.gstreamer().gui_settings.type = static_cast<Config::GstreamerType>(7);
         },
         "GStreamer Pipeline", 25},
        {"FFmpeg RTMP",
         [](auto& c) {
             c.impl = Type::ffmpeg;
             c.implData.ffmpeg().input_format = "rtmp";
         },
         "RTMP", 25},
        {"FFmpeg RTMP with the custom editor forced",
         [](auto& c) {
             c.impl = Type::ffmpeg;
             c.implData.ffmpeg().input_format = "rtmp";
             c.implData.ffmpeg().force_custom_gui = true;
         },
         "FFmpeg", 25},
        {"FFmpeg file",
         [](auto& c) {
             c.impl = Type::ffmpeg;
             c.implData.ffmpeg().input_format = "file";
         },
         "File", 25},
        {"FFmpeg other format",
         [](auto& c) {
             c.impl = Type::ffmpeg;
             c.implData.ffmpeg().input_format = "rtmps";
         },
         "FFmpeg", 25},
        {"raw recording", [](auto& c) { c.impl = Type::raw_recording; }, "TRAW", 26},
        {"registered plug-in",
         [](auto& c) {
             c.impl = Type::plugin;
             c.implData.plugin().type_id = "depth.cam";
         },
         "Depth Camera", 25},
        {"plug-in not registered",
         [](auto& c) {
             c.impl = Type::plugin;
             c.implData.plugin().type_id = "gone";
         },
         "Custom", 26},
        {"virtual camera", [](auto& c) { c.impl = Type::virtual_camera; }, "Custom", 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Config::PanoramaVideoStream stream = test_stream(1);
        c.set(stream.typeData.video.capture);
        const PanoramaVideo::InputTypeList list = PanoramaVideo::inputTypeList(plugins, stream);
        EXPECT_EQ(list.entries.size(), c.entries);
        EXPECT_STREQ(PanoramaVideo::inputTypeName(list.entries, list.index), c.name);
        EXPECT_EQ(list.entries[static_cast<size_t>(list.index)].captureType,
                  static_cast<int32_t>(stream.typeData.video.capture.impl));
    }
    // The fixed order, then the plug-in.
    const PanoramaVideo::InputTypeList list = PanoramaVideo::inputTypeList(plugins, test_stream(1));
    EXPECT_EQ(list.entries[4].name, "Encoder Test");
    EXPECT_EQ(list.entries[21].name, "SRT");
    EXPECT_EQ(list.entries[21].subKind, 8);
    EXPECT_EQ(list.entries[23].name, "OpenVR");
    EXPECT_EQ(list.entries[24].captureType, static_cast<int32_t>(Type::plugin));
    EXPECT_EQ(list.entries[24].id, "depth.cam");
}

TEST_F(PanoramaInputEditorTest, StatusAndHeaderTextsShowSizesAndRates) {
    Config::PanoramaVideoSettings settings;
    settings.type = Config::PanoramaVideoType::panorama_video_config;
    settings.streams = {test_stream(1, Type::encoder_test), test_stream(2), test_stream(3)};
    StillCapture first(engine_, 1, solid_texture(1, 2, 3, 32, 16));
    StillCapture second(engine_, 2, solid_texture(1, 2, 3));
    StillCapture third(engine_, 3, solid_texture(1, 2, 3));
    const std::vector<PanoramaVideo::PluginVideoCaptureType> none;
    const PanoramaVideo::InputTypeList list = PanoramaVideo::inputTypeList(none, settings.streams[0]);
    auto status = [&] { return PanoramaVideo::inputStatusText(&first, settings.streams[0], list.index, list.entries); };
    EXPECT_EQ(status(), "Encoder Test, 32x16, 30.0 fps");
    first.transfer().interval = -1.0f;  // stalled
    EXPECT_EQ(status(), "Encoder Test, 32x16, - fps");
    first.transfer().reported.hasUploaded = false;
    EXPECT_EQ(status(), "Encoder Test");
    EXPECT_EQ(PanoramaVideo::inputStatusText(nullptr, settings.streams[0], list.index, list.entries), "Encoder Test");

    struct Case {
        float intervals[3];  // <= 0: not delivering
        const char* header;
    } cases[] = {
        {{1 / 30.0f, -1, 0}, "Inputs (1/3, 30.0 fps)###_input_header"},
        {{1 / 30.0f, 1 / 25.0f, -1}, "Inputs (2/3, ~27.3 fps)###_input_header"},
        {{1 / 30.0f, 1 / 10.0f, 1 / 20.0f}, "Inputs (3/3, [10.0 - 30.0] fps)###_input_header"},
        {{-1, -1, -1}, "Inputs (0/3)###_input_header"},
    };
    StillCapture* captures[] = {&first, &second, &third};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        for (int i = 0; i < 3; ++i) captures[i]->transfer().interval = c.intervals[i];
        EXPECT_EQ(PanoramaVideo::inputsHeaderText({&first, &second, &third}, settings), c.header);
    }
    EXPECT_EQ(PanoramaVideo::inputsHeaderText({}, settings), "Inputs (-)###_input_header");
}

// The editor shows the header and each input's label with its status.
TEST_F(PanoramaInputEditorTest, TheEditorShowsHeaderAndInputStatus) {
    useStillCaptures();
    Config::EntitySettings e = record({test_stream(1, Type::encoder_test), test_stream(2, Type::image)});
    e.typeData.panorama_video().pv.streams[1].name = "Back";
    PanoramaVideo video(&engine_, &e);
    ImGuiHarness gui;
    GuiParameters parameters;
    auto body = [&] { video.doDrawGuiProperties(&parameters); };
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Inputs (2/2, ~30.0 fps)")) << TestUtil::all_drawn();
    gui.activate(id({"###_input_header"}), body);
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Input 1: Encoder Test, 16x8, 30.0 fps")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Back (2): Image, 16x8, 30.0 fps")) << TestUtil::all_drawn();
    // Under the inputs, the video's own recorder.
    EXPECT_TRUE(TestUtil::drawn("Raw Recording (solo)")) << TestUtil::all_drawn();
}

// A source that says it is opening or cannot open says so in its panel, above its controls, in
// the words of its card in the view.
TEST_F(PanoramaInputEditorTest, TheInputShowsWhatItsSourceSaysOfItself) {
    useStillCaptures();
    Config::EntitySettings e = record({test_stream(1, Type::ffmpeg)});
    PanoramaVideo video(&engine_, &e);
    VideoCaptureBase* capture = video.getVideoCaptureByStreamId(1);
    ASSERT_NE(capture, nullptr);
    ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 1200));
    GuiParameters parameters;
    auto body = [&] { video.doDrawGuiProperties(&parameters); };
    gui.frame(body);
    gui.activate(id({"###_input_header"}), body);
    gui.activate(id({"###_input_1"}), body);
    const std::string reason = "Cannot open clips/missing.mp4: No such file or directory";
    // The test's font has no ellipsis: "Connecting" is looked for in what was drawn.
    const auto shows = [](const std::string& text) { return TestUtil::all_drawn().find(text) != std::string::npos; };
    struct Case {
        SourceStatus status;
        const char* line;  // null: no line
    };
    for (const Case& c : {Case{{SourceStatus::Kind::none, {}}, nullptr},
                          Case{{SourceStatus::Kind::connecting, {}}, "Connecting"},
                          Case{{SourceStatus::Kind::failed, reason}, reason.c_str()}}) {
        SCOPED_TRACE(static_cast<int>(c.status.kind));
        capture->setSourceStatus(c.status);
        gui.frames(2, body);
        if (c.line != nullptr) {
            EXPECT_TRUE(shows(c.line)) << TestUtil::all_drawn();
        } else {
            EXPECT_FALSE(shows("Connecting")) << TestUtil::all_drawn();
            EXPECT_FALSE(shows(reason)) << TestUtil::all_drawn();
        }
    }
}

// The card stands in the place of a source that has no picture and says why, for the renderer,
// and goes with the status.
TEST_F(PanoramaInputEditorTest, AStatusCardStandsInForASourceWithoutAPicture) {
    StillCapture capture(engine_, 3, Texture());
    StreamStatusCards cards;
    const VideoCaptureList captures{&capture};
    StreamPictures pictures;
    cards.apply(nullptr, captures, pictures);
    EXPECT_TRUE(pictures.empty()) << "a source that says nothing gets no card";
    capture.setSourceStatus({SourceStatus::Kind::failed, "Cannot open x.mp4: No such file or directory"});
    cards.apply(nullptr, captures, pictures);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].streamId, 3);
    ASSERT_TRUE(pictures[0].texture.valid());
    EXPECT_GT(pictures[0].texture.width(), pictures[0].texture.height());
    EXPECT_EQ(pictures[0].firstPictureTimeoutSeconds, -1.0) << "the card says it; the picture check does not";
    EXPECT_EQ(cards.shown(), 1u);
    capture.setSourceStatus({});
    StreamPictures after;
    cards.apply(nullptr, captures, after);
    EXPECT_TRUE(after.empty());
    EXPECT_EQ(cards.shown(), 0u);
}

TEST_F(PanoramaInputEditorTest, ChoosingATypeRecreatesTheCaptureOfThatKind) {
    // The real capture factory.
    Config::EntitySettings e = record({test_stream(1, Type::image), test_stream(2, Type::encoder_test)});
    Config::PanoramaVideoStream& stream = e.typeData.panorama_video().pv.streams[1];
    stream.name = "Test";
    stream.color = Vec4{0.1f, 0.2f, 0.3f, 1.0f};
    stream.typeData.video.crop.left = 0.25f;
    PanoramaVideo video(&engine_, &e);
    ASSERT_STREQ(video.getVideoCaptureByStreamId(2)->name(), "Encoder Test");
    ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 1200));
    GuiParameters parameters;
    auto body = [&] { video.doDrawGuiProperties(&parameters); };
    gui.frame(body);
    gui.activate(id({"###_input_header"}), body);
    gui.activate(id({"###_input_2"}), body);
    gui.frame(body);
    // A generated picture has a delay; a clone has none.
    EXPECT_TRUE(TestUtil::drawn_alone_at("Delay").has_value()) << TestUtil::all_drawn();

    struct Case {
        int index;
        const char* item;
        Type type;
        const char* captureName;  // the placeholder for kinds without a source in this build
    } cases[] = {
        {12, "Image", Type::image, "Image"},
        {1, "Clone Stream", Type::clone, "Clone"},
        {8, "GigE", Type::gig_e, "GigE"},
        {4, "Encoder Test", Type::encoder_test, "Encoder Test"},
    };
    const ImGuiID combo = id({"###_input_2", "Type", "##combo"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        gui.chooseComboItem(combo, c.index, c.item, body);
        EXPECT_EQ(stream.typeData.video.capture.impl, c.type);
        VideoCaptureBase* after = video.getVideoCaptureByStreamId(2);
        ASSERT_NE(after, nullptr);
        EXPECT_STREQ(after->name(), c.captureName);
        // The other input keeps its capture; the stream keeps what is not its source's.
        EXPECT_EQ(video.getVideoCaptures().size(), 2u);
        EXPECT_STREQ(video.getVideoCaptureByStreamId(1)->name(), "Image");
        EXPECT_EQ(stream.id, 2);
        EXPECT_EQ(stream.name, "Test");
        EXPECT_FLOAT_EQ(stream.color.y, 0.2f);
        EXPECT_FLOAT_EQ(stream.typeData.video.crop.left, 0.25f);
        expectCachesAttached(video);
        EXPECT_EQ(dynamic_cast<VideoCube*>(video.getVideoRenderer())->streamIds(), (std::vector<int32_t>{1, 2}));
        gui.frames(2, body);
        EXPECT_TRUE(TestUtil::drawn(std::string("Test (2): ") + c.item)) << TestUtil::all_drawn();
        EXPECT_EQ(TestUtil::drawn_alone_at("Delay").has_value(), c.type != Type::clone);
    }
}

// A plug-in's capture kind registered with the engine is offered after the built-in kinds, and
// choosing it makes the plug-in's capture through the real factory.
TEST_F(PanoramaInputEditorTest, APluginCaptureKindIsOfferedAndMadeWhenChosen) {
    int made = 0;
    CaptureKindInfo info;
    info.typeName = "com.example.pattern";
    info.displayName = "Example Pattern";
    info.create = [&made](Engine& engine, const CaptureOwner&, Config::PanoramaVideoStream& stream) {
        ++made;
        return std::unique_ptr<VideoCaptureBase>(VideoCaptureEncoderTest::create(&engine, stream));
    };
    ASSERT_TRUE(register_plugin_capture_kind(engine_.captureKinds(), info));
    Config::EntitySettings e = record({test_stream(1, Type::image), test_stream(2, Type::image)});
    Config::PanoramaVideoStream& stream = e.typeData.panorama_video().pv.streams[1];
    stream.name = "Test";
    PanoramaVideo video(&engine_, &e);
    ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 1200));
    GuiParameters parameters;
    auto body = [&] { video.doDrawGuiProperties(&parameters); };
    gui.frame(body);
    gui.activate(id({"###_input_header"}), body);
    gui.activate(id({"###_input_2"}), body);
    gui.frame(body);
    gui.chooseComboItem(id({"###_input_2", "Type", "##combo"}), 24, "Example Pattern", body);
    EXPECT_EQ(stream.typeData.video.capture.impl, Type::plugin);
    EXPECT_EQ(stream.typeData.video.capture.implData.plugin().type_id, "com.example.pattern");
    VideoCaptureBase* after = video.getVideoCaptureByStreamId(2);
    ASSERT_NE(after, nullptr);
    EXPECT_STREQ(after->name(), "Encoder Test");
    EXPECT_EQ(made, 1);
    gui.frames(2, body);
    EXPECT_TRUE(TestUtil::drawn("Test (2): Example Pattern")) << TestUtil::all_drawn();
}

TEST_F(PanoramaInputEditorTest, ARetypeWritesTheDefaultsOfTheChosenKind) {
    useStillCaptures();
    Config::EntitySettings e = record({test_stream(1, Type::encoder_test)});
    Config::PanoramaVideoStream& stream = e.typeData.panorama_video().pv.streams[0];
    PanoramaVideo video(&engine_, &e);
    const std::vector<PanoramaVideo::PluginVideoCaptureType> plugins = {{"Depth Camera", "depth.cam"}};
    const std::vector<Entry> entries = PanoramaVideo::inputTypeList(plugins, stream).entries;
    auto retype = [&](const char* name) {
        for (const Entry& entry : entries) {
            if (entry.name == name) {
                stream.typeData.video.width = 7;
                stream.typeData.video.height = 7;
                stream.typeData.video.capture.implData.ffmpeg().file = "left over";
                video.changeInputType(1, entry);
                return;
            }
        }
        FAIL() << name;
    };
    const auto& capture = stream.typeData.video.capture;
    // Made here, through the writable record, so that the references follow them: a member of the
    // capture union never made reads as the shared default.
    const auto& gst = stream.typeData.video.capture.implData.gstreamer();
    const auto& ffmpeg = stream.typeData.video.capture.implData.ffmpeg();
    auto size = [&] { return std::make_pair(stream.typeData.video.width, stream.typeData.video.height); };

    retype("SRT");
    EXPECT_EQ(capture.impl, Type::gstreamer);
    EXPECT_EQ(gst.gui_settings.type, Config::GstreamerType::srt);
    EXPECT_TRUE(gst.use_sync);
    EXPECT_EQ(gst.gui_settings.typeData.srt.connection_mode, Config::SrtConnectionMode::listener);
    EXPECT_EQ(size(), std::make_pair(1920, 1080));
    EXPECT_EQ(ffmpeg.file, "");  // the whole capture record was reset

    retype("Test Source");
    EXPECT_EQ(gst.gui_settings.type, Config::GstreamerType::video_test_src);
    EXPECT_FALSE(gst.use_sync);
    EXPECT_EQ(size(), std::make_pair(1280, 720));

    retype("RTSP (GStreamer)");
    EXPECT_EQ(gst.gui_settings.type, Config::GstreamerType::rtsp);
    EXPECT_EQ(gst.gui_settings.typeData.rtsp.url, "rtsp://127.0.0.1:8554/live");

    retype("GStreamer Pipeline");
    EXPECT_EQ(gst.gui_settings.type, Config::GstreamerType::pipeline);
    EXPECT_EQ(size(), std::make_pair(1920, 1080));

    retype("RTMP");
    EXPECT_EQ(capture.impl, Type::ffmpeg);
    EXPECT_EQ(ffmpeg.file, "rtmp://127.0.0.1:1935/live/a");
    EXPECT_EQ(ffmpeg.input_format, "rtmp");
    EXPECT_FALSE(ffmpeg.loop);
    EXPECT_FALSE(ffmpeg.auto_start);
    EXPECT_FLOAT_EQ(ffmpeg.src_open_timeout_s, 15.0f);
    EXPECT_EQ(size(), std::make_pair(1920, 1080));
    EXPECT_STREQ(PanoramaVideo::inputTypeName(PanoramaVideo::inputTypeList(plugins, stream).entries,
                                              PanoramaVideo::inputTypeList(plugins, stream).index),
                 "RTMP");

    retype("HLS");
    EXPECT_EQ(ffmpeg.input_format, "hls");
    EXPECT_EQ(ffmpeg.file.rfind("https://", 0), 0u);
    EXPECT_FLOAT_EQ(ffmpeg.src_open_timeout_s, 30.0f);
    EXPECT_FLOAT_EQ(ffmpeg.decode_buffer_s, 5.0f);
    EXPECT_EQ(size(), std::make_pair(3840, 1920));

    retype("File");
    EXPECT_EQ(ffmpeg.file, "");
    EXPECT_EQ(ffmpeg.input_format, "file");
    EXPECT_FALSE(ffmpeg.live);

    retype("FFmpeg");
    EXPECT_TRUE(ffmpeg.force_custom_gui);
    EXPECT_EQ(size(), std::make_pair(7, 7));

    retype("IDS");
    EXPECT_EQ(size(), std::make_pair(3840, 2160));

    retype("RTP");
    EXPECT_EQ(capture.impl, Type::rtp);
    EXPECT_EQ(stream.typeData.video.image_transfer.nvdec_codec, Config::NvdecCodec::m_j_p_e_g);
    EXPECT_EQ(size(), std::make_pair(1920, 1080));

    retype("Depth Camera");
    EXPECT_EQ(capture.impl, Type::plugin);
    EXPECT_EQ(capture.implData.plugin().type_id, "depth.cam");
    EXPECT_EQ(capture.implData.plugin().type_name, "Depth Camera");

    retype("Clone Stream");
    EXPECT_TRUE(capture.implData.clone().sync_calibration);
    EXPECT_TRUE(capture.implData.clone().sync_crop_and_vignetting);
    EXPECT_TRUE(capture.implData.clone().sync_stream_name_from_streamer);
    EXPECT_EQ(size(), std::make_pair(7, 7));
    EXPECT_EQ(video.getVideoCaptures().size(), 1u);
}

TEST_F(PanoramaInputEditorTest, InputsAreAddedAndDeletedWithTheEditorsButtons) {
    useStillCaptures();
    Config::EntitySettings e = record({test_stream(1), test_stream(2), test_stream(3)});
    auto& streams = e.typeData.panorama_video().pv.streams;
    PanoramaVideo video(&engine_, &e);
    ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 1400));
    GuiParameters parameters;
    auto body = [&] { video.doDrawGuiProperties(&parameters); };
    gui.frame(body);
    gui.activate(id({"###_input_header"}), body);

    gui.activate(id({"###_input_2"}), body);
    gui.activate(id({"###_input_2", "Delete"}), body);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].id, 1);
    EXPECT_EQ(streams[1].id, 3);
    EXPECT_EQ(video.getVideoCaptureByStreamId(2), nullptr);
    EXPECT_EQ(video.getVideoCaptures().size(), 2u);
    EXPECT_EQ(dynamic_cast<VideoCube*>(video.getVideoRenderer())->streamIds(), (std::vector<int32_t>{1, 3}));
    expectCachesAttached(video);

    // An input seen by the left eye only: the cube is rebuilt with it in the left list alone,
    // and every capture feeds the new cube's frame cache.
    gui.activate(id({"###_input_3"}), body);
    gui.chooseComboItem(id({"###_input_3", "Visible In Eye", "##combo"}), 1, "Left", body);
    EXPECT_EQ(streams[1].typeData.video.visible_in_eye, StereoEye::left);
    EXPECT_EQ(dynamic_cast<VideoCube*>(video.getVideoRenderer())->leftIds(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(dynamic_cast<VideoCube*>(video.getVideoRenderer())->rightIds(), (std::vector<int32_t>{1}));
    expectCachesAttached(video);

    gui.activate(id({"Add"}), body);
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[2].id, 4);
    EXPECT_EQ(streams[2].typeData.video.capture.impl, Type::clone);
    EXPECT_NE(video.getVideoCaptureByStreamId(4), nullptr);
    EXPECT_EQ(dynamic_cast<VideoCube*>(video.getVideoRenderer())->streamIds(), (std::vector<int32_t>{1, 3, 4}));
    expectCachesAttached(video);
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Input 4: Clone Stream")) << TestUtil::all_drawn();

    // Deleting every input leaves the header without inputs and no renderer.
    for (int32_t streamId : {1, 3, 4}) {
        const std::string node = "###_input_" + std::to_string(streamId);
        if (ImGuiHarness::window()->StateStorage.GetInt(id({node.c_str()}), 0) == 0) gui.activate(id({node.c_str()}), body);
        gui.activate(id({node.c_str(), "Delete"}), body);
    }
    EXPECT_TRUE(streams.empty());
    EXPECT_TRUE(video.getVideoCaptures().empty());
    EXPECT_EQ(video.getVideoRenderer(), nullptr);
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Inputs (-)")) << TestUtil::all_drawn();
}

// The colour of the glyphs drawn in the text line that starts at `start` (draw data of the last
// frame).
ImColor text_colour_at(ImVec2 start) {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            if (v.pos.x >= start.x && v.pos.x < start.x + 7 && v.pos.y >= start.y && v.pos.y < start.y + 13) {
                return ImColor(v.col);
            }
        }
    }
    return ImColor(0, 0, 0, 0);
}

TEST_F(PanoramaInputEditorTest, TheDelayEditorWritesTheSettingAndShowsTheBuffer) {
    ImGuiHarness gui;
    int32_t delay = 0;
    StillCapture capture(engine_, 1, solid_texture(1, 2, 3));
    ImageTransferApi* transfer = &capture.transfer();
    auto body = [&] { draw_input_delay_gui(delay, transfer); };

    transfer = nullptr;
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Delay"));
    EXPECT_FALSE(TestUtil::drawn("frames"));

    transfer = &capture.transfer();
    gui.frame(body);
    gui.activate(id({"Delay"}), body);
    gui.frame(body);
    const auto field = TestUtil::drawn_at("0 frames");
    ASSERT_TRUE(field.has_value()) << TestUtil::all_drawn();
    gui.typeIntoField(ImVec2(field->x, field->y + 6), "120", body);
    EXPECT_EQ(delay, 120);
    gui.typeIntoField(ImVec2(field->x, field->y + 6), "30000", body);
    EXPECT_EQ(delay, 20000);  // always clamped
    gui.typeIntoField(ImVec2(field->x, field->y + 6), "-4", body);
    EXPECT_EQ(delay, 0);

    // The transfer's ring: filling, then full; the warning from 16 frames on.
    struct Case {
        int32_t target, buffered;
        const char* buffering;  // null: no line
        bool warning;
    } cases[] = {
        {0, 0, nullptr, false},
        {15, 15, nullptr, false},
        {16, 16, nullptr, true},
        {120, 60, "Buffering: 50 % (60/120)", true},
    };
    // The warning's colour grows louder with the delay.
    struct Colour {
        int32_t target;
        int red, green;  // 0..255
    } colours[] = {{16, 128, 128}, {60, 128, 128}, {61, 250, 250}, {180, 250, 250},
                   {181, 255, 150}, {720, 255, 150}, {721, 255, 50}};
    for (const Colour& c : colours) {
        SCOPED_TRACE(c.target);
        capture.transfer().reported.bufferCount = c.target;
        capture.transfer().reported.bufferedFrames = c.target;
        gui.frame(body);
        const auto line = TestUtil::drawn_at("A long delay");
        ASSERT_TRUE(line.has_value());
        const ImColor colour = text_colour_at(*line);
        EXPECT_NEAR(colour.Value.x * 255, c.red, 2);
        EXPECT_NEAR(colour.Value.y * 255, c.green, 2);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        capture.transfer().reported.bufferCount = c.target;
        capture.transfer().reported.bufferedFrames = c.buffered;
        gui.frame(body);
        EXPECT_EQ(TestUtil::drawn("Buffering"), c.buffering != nullptr);
        if (c.buffering != nullptr) {
            EXPECT_TRUE(TestUtil::drawn(c.buffering)) << TestUtil::all_drawn();
        }
        EXPECT_EQ(TestUtil::drawn("A long delay will use a lot of memory"), c.warning);
        if (c.target != 0) {
            const std::string seconds = c.target == 120 ? "Delay: 4.00 s (measuring 0.033 s/frame)"
                                                        : c.target == 16 ? "Delay: 0.53 s" : "Delay: 0.50 s";
            EXPECT_TRUE(TestUtil::drawn(seconds)) << TestUtil::all_drawn();
        }
    }
}

}  // namespace
}  // namespace Mirn
