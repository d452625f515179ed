// The GStreamer source's panel in real ImGui frames: what each preset kind shows stopped and
// running, the texts the desktop-capture and test-pattern layouts write, Stop / Start, the
// conversion to a raw pipeline, masked secrets, the SRT widgets and the statistics view.

#include <gtest/gtest.h>

#include "generated_settings/panorama_video_settings.h"
#include "gstreamer_source_fixture.h"
#include "gui/imgui_harness.h"
#include "modules/gstreamer/gstreamer_display_names.h"
#include "modules/gstreamer/gstreamer_gui.h"
#include "modules/gstreamer/gstreamer_presets.h"
#include "modules/gstreamer/gstreamer_src_pipeline.h"
#include "modules/video_capture/drawn_text.h"
#include "sink_test_support.h"

namespace Mirn {
namespace {

using Config::GstreamerType;
using TestUtil::drawn;
using TestUtil::GstreamerPlayer;

// Panel tests draw real frames and compare the drawn text with the player's settings:
// panelPlayer() makes a player for one preset kind, body() wraps its panel for the harness, and
// the click and type helpers find their target by the label drawn last. Drawing is not passive:
// for the desktop-capture and test-pattern kinds a frame itself corrects settings, writes the
// pipeline text and starts the pipeline. Settings are therefore prepared before the first frame,
// and the result of a click is often read from one more frame. The SRT widget tests and the
// closing text tests call the drawing and text functions directly, without a player.
constexpr const char* kLiveText = "videotestsrc is-live=true ! video/x-raw,format=RGBA,width=16,height=16";

class GstreamerPanel : public TestUtil::GstreamerSourceTest {
protected:
    // The stream starts with an empty pipeline text and a 16 x 16 RGBA picture. The returned
    // reference belongs to the fixture's list, so it must not be used after players_.clear().
    GstreamerPlayer& panelPlayer(GstreamerType type) {
        auto stream = TestUtil::gstreamer_stream("", VideoCaptureFormat::rgba, 16, 16);
        stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
        TestUtil::gst_settings(stream).gui_settings.type = type;
        return player(stream);
    }
    // Starts a pipeline of a live test pattern whatever the kind (the running layouts).
    static void run(GstreamerPlayer& p) {
        p.settings().pipeline = kLiveText;
        p.capture->startPipeline(p.stream);
        // A fatal assertion in a helper returns from the helper only: the calling test goes on
        // after a failed start.
        ASSERT_NE(p.pipeline(), nullptr);
    }
    // The function holds a reference to the player, so it may run only while that player exists.
    static std::function<void()> body(GstreamerPlayer& p) {
        return [&p] { p.capture->drawStreamGui(p.stream); };
    }
    // Draws a frame first, so that the position belongs to the present layout and not to one from
    // before a click or a settings change. The small offset puts the click inside the text rather
    // than on its corner.
    void clickText(GstreamerPlayer& p, const std::string& text) {
        gui.frame(body(p));
        const auto at = TestUtil::drawn_at(text);
        ASSERT_TRUE(at.has_value()) << text << "\n" << TestUtil::all_drawn();
        gui.click(ImVec2(at->x + 3, at->y + 6), body(p));
    }
    // Clicks the value column of the row that shows `text`.
    void clickRow(GstreamerPlayer& p, const std::string& text, float x = 150.0f) {
        // Only the height comes from the label; x is fixed, because the widget stands to the right
        // of its label. A label found at y = 40 is clicked at (150, 46).
        gui.frame(body(p));
        const auto at = TestUtil::drawn_at(text);
        ASSERT_TRUE(at.has_value()) << text << "\n" << TestUtil::all_drawn();
        gui.click(ImVec2(x, at->y + 6), body(p));
    }
    // Finds the row as clickRow() does, then replaces the click with text entry into the field at
    // that point.
    void typeIntoRow(GstreamerPlayer& p, const std::string& text, const char* value, float x = 150.0f) {
        gui.frame(body(p));
        const auto at = TestUtil::drawn_at(text);
        ASSERT_TRUE(at.has_value()) << text << "\n" << TestUtil::all_drawn();
        gui.typeIntoField(ImVec2(x, at->y + 6), value, body(p));
    }
    void openAdvanced(GstreamerPlayer& p) { clickText(p, "Advanced"); }

    // The harness belongs to the fixture and not to a player, so ImGui's own state, such as an
    // open section, can carry over to the next player of the same test.
    TestUtil::ImGuiHarness gui;
};

// Walks a table of kinds and states. The expected texts are fragments: "Running, state:" leaves
// out the state name, which depends on how far the pipeline has come.
TEST_F(GstreamerPanel, LayoutsPerKindStoppedAndRunning) {
    struct Case {
        const char* what;
        GstreamerType type;
        bool nvdec;
        bool running;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    };
    // The addresses in the running rows (port 50004, the RTSP url) are the settings' defaults, as
    // nothing here sets them. The running SRT row really plays a test pattern, so its statistics
    // are zero and neither the "Tx:" nor the "Rx:" part appears.
    const Case cases[] = {
        {"pipeline, stopped", GstreamerType::pipeline, false, false,
         {"Start", "Pipeline", "HW Decode", "Advanced"}, {"Stop", "Running", "Codec"}},
        {"pipeline, stopped, HW decode", GstreamerType::pipeline, true, false,
         {"Start", "Pipeline", "HW Decode", "Codec", "H.264", "Advanced"}, {"Stop"}},
        {"pipeline, running", GstreamerType::pipeline, false, true,
         {"Stop", "Pipeline: videotestsrc", "Running, state:"}, {"Start", "HW Decode", "Codec"}},
        {"pipeline, running, HW decode", GstreamerType::pipeline, true, true,
         {"Stop", "Codec: H.264", "Pipeline: videotestsrc"}, {"Start"}},
        {"rtp, stopped", GstreamerType::rtp, false, false,
         {"Start", "Listen Port", "HW Decode", "Codec", "Mux", "Advanced"}, {"Stop", "Listening"}},
        {"rtp, running", GstreamerType::rtp, false, true,
         {"Stop", "Listening for RTP (UDP, H.264) on:", "127.0.0.1:50004"}, {"Start", "Listen Port"}},
        {"rtsp, stopped", GstreamerType::rtsp, false, false,
         {"Start", "Url", "HW Decode", "Codec", "Username (optional)", "Password (optional)"}, {"Stop"}},
        {"rtsp, running", GstreamerType::rtsp, false, true,
         {"Stop", "H.264 from rtsp://127.0.0.1:8554/live", "Running, state:"}, {"Start", "Url"}},
        {"srt, stopped", GstreamerType::srt, false, false,
         {"Start", "HW Decode", "Connection Mode", "Codec", "Destination URI", "Stream ID", "Encryption"},
         {"Stop", "Local Address", "Passphrase", "SRT Statistics"}},
        {"srt, running", GstreamerType::srt, false, true,
         {"Stop", "SRT Statistics:", "Negotiated latency: 0 ms", "Round-trip time: 0.0 ms"},
         {"Start", "Tx:", "Rx:", "Connection Mode"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GstreamerPlayer& p = panelPlayer(c.type);
        if (c.running) run(p);  // without a decoder: this engine has no GL
        // Set after the start on purpose: the layout then sees HW Decode ticked over a pipeline
        // that was opened for raw video. Moved before run(), it would make the start ask for a
        // decoder.
        p.settings().use_nvdec = c.nvdec;
        gui.frame(body(p));
        for (const std::string& text : c.shown) EXPECT_TRUE(drawn(text)) << text << "\n" << TestUtil::all_drawn();
        for (const std::string& text : c.absent) EXPECT_FALSE(drawn(text)) << text << "\n" << TestUtil::all_drawn();
        // Ends this row's pipeline before the next row makes its own player.
        players_.clear();
    }
}

// A running pipeline shows the codec it decodes: the caps' (H.264 here) where they differ from
// "Codec" (H.265), not the setting.
TEST_F(GstreamerPanel, ARunningPipelineShowsTheCodecItDecodes) {
    GstreamerPlayer& p = panelPlayer(GstreamerType::pipeline);
    // Must differ from the codec given to the sink below, or the test could not tell which of the
    // two the panel shows.
    p.stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h265;
    run(p);  // without a decoder: this engine has no GL
    p.settings().use_nvdec = true;
    p.impl().input = kSinkCodecH264;  // as after the sink met video/x-h264
    p.impl().inputFromCaps = true;
    gui.frame(body(p));
    EXPECT_TRUE(drawn("Codec: H.264")) << TestUtil::all_drawn();
    // H.265 is displayed as "HEVC (H.265)", so this catches the setting's name being drawn in
    // place of the caps' codec.
    EXPECT_FALSE(drawn("HEVC")) << TestUtil::all_drawn();
}

TEST_F(GstreamerPanel, AdvancedSectionsPerKind) {
    GstreamerPlayer& p = panelPlayer(GstreamerType::pipeline);
    // The section's rows are drawn only once it is open, hence the click and then a fresh frame
    // before reading them.
    openAdvanced(p);
    gui.frame(body(p));
    EXPECT_TRUE(drawn("Exclusive Start")) << TestUtil::all_drawn();
    EXPECT_TRUE(drawn("Sync On Sink"));
    // The priority row belongs to the exclusive start and appears only after that switch is on.
    EXPECT_FALSE(drawn("Priority"));
    EXPECT_FALSE(drawn("Convert To Raw"));  // the text is already raw
    clickRow(p, "Exclusive Start");
    EXPECT_TRUE(p.settings().use_exclusive_start);
    gui.frame(body(p));
    // The switch, the duration and the priority (their labels cut to the label column).
    int exclusiveRows = 0;
    // Counts lines because drawn() tells only whether a text is there, not how often.
    for (const TestUtil::DrawnLine& line : TestUtil::drawn_lines()) {
        exclusiveRows += line.text.find("Exclusive Start") != std::string::npos;
    }
    EXPECT_EQ(exclusiveRows, 3) << TestUtil::all_drawn();
    // The default duration and priority; the test sets neither.
    EXPECT_TRUE(drawn("5.0 s"));
    EXPECT_TRUE(drawn("128"));
    players_.clear();

    // RTP offers the side-data switch for H.264 and H.265 only.
    for (const auto codec : {Config::NvdecCodec::h264, Config::NvdecCodec::h265, Config::NvdecCodec::m_j_p_e_g}) {
        SCOPED_TRACE(static_cast<int>(codec));
        GstreamerPlayer& rtp = panelPlayer(GstreamerType::rtp);
        rtp.video().image_transfer.nvdec_codec = codec;
        gui.frame(body(rtp));  // the section keeps its open state between frames of one panel
        // Opens the section only if it is closed: an unconditional click would close one left open
        // by the previous codec's panel.
        if (!drawn("Sync On Sink")) openAdvanced(rtp);
        gui.frame(body(rtp));
        EXPECT_TRUE(drawn("Convert To Raw GStreamer Pipeline")) << TestUtil::all_drawn();
        // Checks both directions at once: the switch must be there for H.264 and H.265 and must be
        // missing for MJPEG.
        EXPECT_EQ(drawn("Extract SEI"), codec != Config::NvdecCodec::m_j_p_e_g) << TestUtil::all_drawn();
        players_.clear();
    }
}

// Frames drive the capture here, and transfersMade serves as the count of starts: a restart adds
// one, so an unchanged count proves that nothing was restarted.
TEST_F(GstreamerPanel, DesktopCaptureWritesItsTextAndRestartsOnEveryChange) {
    // The test command's display has one screen (or none): monitor 0 only.
    const std::string rate = " ! video/x-raw, framerate=30/1";
    GstreamerPlayer& p = panelPlayer(GstreamerType::screencap);
    p.video().width = 8;  // below 16: reset
    p.settings().use_nvdec = true;
    p.settings().use_sync = true;
    gui.frame(body(p));
    EXPECT_EQ(p.settings().pipeline, "ximagesrc show-pointer=false" + rate);
    // One side below the limit resets both: 8 x 16 becomes 1280 x 720, although the height alone
    // would have passed.
    EXPECT_EQ(p.video().width, 1280);
    EXPECT_EQ(p.video().height, 720);
    EXPECT_FALSE(p.settings().use_nvdec);
    EXPECT_FALSE(p.settings().use_sync);
    // Shows that a start was made, not that a screen was captured: a pipeline that fails to open
    // also leaves its object in place.
    ASSERT_NE(p.pipeline(), nullptr);
    // Read after the first frame's start, so the counts below are relative to it.
    const int32_t made = p.transfersMade.load();
    gui.frame(body(p));
    EXPECT_EQ(p.transfersMade.load(), made);  // nothing changed: no restart

    clickRow(p, "Cursor");
    EXPECT_EQ(p.settings().pipeline, "ximagesrc show-pointer=true" + rate);
    // Starts are otherwise spaced 5 s apart; the stop in between is what lets this one through
    // right away.
    EXPECT_EQ(p.transfersMade.load(), made + 1);  // stopped and started at once

    // No monitor 2: the capture stops, says why, and is not retried every frame.
    typeIntoRow(p, "Monitor", "2");
    // No text can be made for a missing monitor, so the last valid one stays in the settings
    // although the capture has stopped.
    EXPECT_EQ(p.settings().pipeline, "ximagesrc show-pointer=true" + rate);
    EXPECT_EQ(p.pipeline(), nullptr);
    gui.frame(body(p));
    gui.frame(body(p));
    EXPECT_TRUE(drawn("Desktop capture: there is no monitor 2")) << TestUtil::all_drawn();
    EXPECT_EQ(p.pipeline(), nullptr);
    EXPECT_EQ(p.transfersMade.load(), made + 1);

    typeIntoRow(p, "Monitor", "0");
    EXPECT_NE(p.pipeline(), nullptr);
    // A valid monitor starts the capture again without a press of Start; the failed choice in
    // between added no start.
    EXPECT_EQ(p.transfersMade.load(), made + 2);
    gui.frame(body(p));
    EXPECT_FALSE(drawn("there is no monitor"));
}

TEST_F(GstreamerPanel, TestPatternWritesItsTextStartsAndDelivers) {
    GstreamerPlayer& p = panelPlayer(GstreamerType::video_test_src);
    // A zero height is enough to replace the whole size, so the text below has 1280 x 720 and not
    // the stream's width of 16.
    p.video().height = 0;
    p.settings().use_sync = false;
    p.settings().gui_settings.typeData.video_test_src.pattern = Config::VideoTestSrcPattern::red;
    gui.frame(body(p));
    EXPECT_EQ(p.settings().pipeline, "videotestsrc pattern=4 ! video/x-raw, width=1280, height=720");
    // The opposite of desktop capture, which turns sync off: both kinds override what the settings
    // held before.
    EXPECT_TRUE(p.settings().use_sync);
    EXPECT_FALSE(p.settings().use_nvdec);
    ASSERT_NE(p.pipeline(), nullptr);
    EXPECT_TRUE(drawn("Resolution")) << TestUtil::all_drawn();
    EXPECT_TRUE(drawn("Red"));

    // The click column meets the width field of this row, so the height stays 720.
    typeIntoRow(p, "Resolution", "64");
    EXPECT_EQ(p.video().width, 64);
    EXPECT_EQ(p.settings().pipeline, "videotestsrc pattern=4 ! video/x-raw, width=64, height=720");
    // The test pattern's default caps are I420, which the sink asks the source to take.
    EXPECT_TRUE(p.runUntil([&] { return p.log->frameCount() >= 2; }, 30.0));
    // The newest frame is the one to check, as the log belongs to the player and not to a single
    // pipeline.
    EXPECT_EQ(p.log->frames().back().width, 64);
    EXPECT_EQ(p.log->frames().back().height, 720);
}

TEST_F(GstreamerPanel, StopEndsTheFrameAndStartStartsAtOnce) {
    GstreamerPlayer& p = panelPlayer(GstreamerType::pipeline);
    p.settings().pipeline = kLiveText;
    p.capture->applyCaptureCommand(CaptureCommand::start);
    // The command is only noted by applyCaptureCommand(); the pipeline is created in the update
    // that follows.
    p.update();
    ASSERT_NE(p.pipeline(), nullptr);
    clickText(p, "Stop");
    EXPECT_EQ(p.pipeline(), nullptr);
    // ImGui joins clicks that are close in time and place into a double click. Clearing them makes
    // the press of Start a click of its own.
    gui.forgetClicks();
    clickText(p, "Start");  // within 5 s of the first start, but after a stop
    EXPECT_NE(p.pipeline(), nullptr);
    gui.frame(body(p));
    EXPECT_TRUE(drawn("Pipeline: videotestsrc")) << TestUtil::all_drawn();
}

TEST_F(GstreamerPanel, RtpStartBuildsThePresetFirst) {
    GstreamerPlayer& p = panelPlayer(GstreamerType::rtp);
    // Without HW Decode the preset has to end in a software decoder, which the last check looks
    // for.
    p.settings().use_nvdec = false;
    // The pipeline really starts and listens, so a fixed port could clash with another process.
    p.settings().gui_settings.typeData.rtp.port = TestUtil::free_udp_port();
    clickText(p, "Start");
    ASSERT_NE(p.pipeline(), nullptr);
    // rfind with position 0 matches at the start of the text only, so this is a prefix check.
    EXPECT_EQ(p.settings().pipeline.rfind("udpsrc port=" + std::to_string(p.settings().gui_settings.typeData.rtp.port) +
                                              " ! application/x-rtp",
                                          0),
              0u)
        << p.settings().pipeline;
    EXPECT_NE(p.settings().pipeline.find("avdec_h264 ! mirnvideosink processing-deadline=0 sync=false"),
              std::string::npos);
}

TEST_F(GstreamerPanel, ConvertLeavesTheRtspTextWithItsCredentials) {
    GstreamerPlayer& p = panelPlayer(GstreamerType::rtsp);
    auto& rtsp = p.settings().gui_settings.typeData.rtsp;
    rtsp.username = "operator";
    rtsp.password = "pw1234";
    // The convert button lives in the Advanced section and cannot be found while that is closed.
    openAdvanced(p);
    clickText(p, "Convert To Raw GStreamer Pipeline");
    EXPECT_EQ(p.settings().gui_settings.type, GstreamerType::pipeline);
    // The match includes the start of the next token, which fixes the place of both properties
    // within the text as well as their values.
    EXPECT_NE(p.settings().pipeline.find(" user-id=operator user-pw=pw1234 rtsp_src."), std::string::npos)
        << p.settings().pipeline;
    EXPECT_EQ(p.pipeline(), nullptr);  // converted, not started
    gui.frame(body(p));
    EXPECT_TRUE(drawn("Pipeline")) << TestUtil::all_drawn();
}

TEST_F(GstreamerPanel, SecretsAreDrawnMasked) {
    GstreamerPlayer& rtsp = panelPlayer(GstreamerType::rtsp);
    rtsp.settings().gui_settings.typeData.rtsp.password = "hunter22";
    gui.frame(body(rtsp));
    // The row must be seen to be drawn first; otherwise the missing password below would prove
    // nothing.
    EXPECT_TRUE(drawn("Password (optional)"));
    EXPECT_FALSE(drawn("hunter22")) << TestUtil::all_drawn();

    GstreamerPlayer& srt = panelPlayer(GstreamerType::srt);
    // The passphrase row exists only with encryption chosen, so the key length has to be set for
    // the masking to be tested.
    srt.settings().gui_settings.typeData.srt.key_length = Config::SrtKeyLength::length24;
    srt.settings().gui_settings.typeData.srt.key = "letmein99";
    gui.frame(body(srt));
    EXPECT_TRUE(drawn("Passphrase")) << TestUtil::all_drawn();
    // The length counts bytes: 24 x 8 = 192 bits.
    EXPECT_TRUE(drawn("AES-192 (length 24)"));
    EXPECT_FALSE(drawn("letmein99")) << TestUtil::all_drawn();
}

// Draws the SRT widgets alone, with settings made afresh for each row. A caller shows the
// destination, a listener the local address, a rendezvous both; a caller shows the local rows too
// once "Specify Local" is on.
TEST_F(GstreamerPanel, SrtWidgetsFollowTheMode) {
    using Mode = Config::SrtConnectionMode;
    struct Case {
        Mode mode;
        bool localOnCaller;
        bool destination;
        bool local;
    };
    const Case cases[] = {
        {Mode::none, false, false, false},     {Mode::caller, false, true, false}, {Mode::caller, true, true, true},
        {Mode::listener, false, false, true},  {Mode::rendezvous, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(srt_connection_mode_display_name(c.mode) + std::string(c.localOnCaller ? " local" : ""));
        Config::SrtSettings settings;
        settings.connection_mode = c.mode;
        settings.local_on_caller = c.localOnCaller;
        gui.frame([&] { draw_srt_settings(settings, nullptr); });
        EXPECT_TRUE(drawn(srt_connection_mode_display_name(c.mode))) << TestUtil::all_drawn();
        EXPECT_FALSE(drawn("Codec"));  // no codec given
        EXPECT_EQ(drawn("Destination URI"), c.destination) << TestUtil::all_drawn();
        EXPECT_EQ(drawn("Local Address"), c.local);
        EXPECT_EQ(drawn("Listen Port"), c.local);
        // The switch itself is shown to a caller whether it is on or off, since it is the way to
        // reveal the local rows.
        EXPECT_EQ(drawn("Specify Local"), c.mode == Mode::caller);
        EXPECT_TRUE(drawn("Stream ID"));
        EXPECT_FALSE(drawn("Passphrase"));  // no encryption
    }
}

TEST_F(GstreamerPanel, SrtLatencyIsEditedInSecondsAndStoredInNanoseconds) {
    GstreamerPlayer& p = panelPlayer(GstreamerType::srt);
    openAdvanced(p);
    gui.frame(body(p));
    EXPECT_TRUE(drawn("0.000 s")) << TestUtil::all_drawn();
    typeIntoRow(p, "Pipeline Latency", "0.25");
    // 0.25 s x 1,000,000,000 = 250,000,000 ns. A quarter is exact in binary, so an exact
    // comparison is possible.
    EXPECT_EQ(p.settings().latency, 250000000);
}

TEST_F(GstreamerPanel, SrtStatisticsView) {
    SrtStatistics s;
    s.negotiatedLatencyMs = 120;
    // Lies exactly between two values of one decimal; it is formatted as 0.2, not 0.3.
    s.rttMs = 0.25;
    // Zero marks the sender's part as present and brings up "Tx:". The receiver's flag keeps its
    // default here, so "Rx:" must stay away.
    s.senderAbsent = 0;
    s.packetsSent = 1234567;
    // Sizes step by 1024: 1536 / 1024 = 1.50 KB, while the 1023 below is one short of a step and
    // stays in bytes.
    s.bytesSent = 1536;
    s.bytesRetransmitted = 1023;
    s.sendRateMbps = 2.5;
    gui.frame([&] { draw_srt_statistics(s); });
    for (const char* text : {"SRT Statistics:", "Negotiated latency: 120 ms", "Round-trip time: 0.2 ms", "Tx:",
                             "Packets sent: 1,234,567", "Data sent: 1.50 KB", "Bytes retransmitted: 1023 B",
                             "Packets sent dropped: 0", "Send rate: 2.50 Mbps"}) {
        EXPECT_TRUE(drawn(text)) << text << "\n" << TestUtil::all_drawn();
    }
    EXPECT_FALSE(drawn("Rx:"));

    s.receiverAbsent = 0;
    s.packetsReceived = 1000;
    // 3 x 1024 x 1024 x 1024 bytes, shown as 3.00 GB. The ull suffix is needed, as the value does
    // not fit a 32-bit int.
    s.bytesReceived = 3ull << 30;
    s.receiveRateMbps = 10.126;
    gui.frame([&] { draw_srt_statistics(s); });
    for (const char* text : {"Rx:", "Packets received: 1,000", "Data received: 3.00 GB", "Receive rate: 10.13 Mbps",
                             "Packet NACK sent: 0"}) {
        EXPECT_TRUE(drawn(text)) << text << "\n" << TestUtil::all_drawn();
    }
}

TEST(GstreamerTexts, DisplayNamesAndGeneratedTexts) {
    EXPECT_STREQ(video_codec_display_name(Config::NvdecCodec::h264), "H.264");
    EXPECT_STREQ(video_codec_display_name(Config::NvdecCodec::h265), "HEVC (H.265)");
    EXPECT_STREQ(video_codec_display_name(Config::NvdecCodec::m_j_p_e_g), "MJPEG");
    // A number outside the enumeration, as a damaged setting might hold, gets a name and not a
    // null pointer or an abort.
    EXPECT_STREQ(video_codec_display_name(static_cast<Config::NvdecCodec>(7)), "Unknown");
    EXPECT_STREQ(rtp_mux_display_name(Config::RtpMux::none), "None");
    EXPECT_STREQ(rtp_mux_display_name(Config::RtpMux::mpegts), "MPEGTS");
    // Two patterns, smpte and smpte100, share one display name on purpose of this table, so a name
    // cannot be mapped back to its pattern.
    const std::pair<Config::VideoTestSrcPattern, const char*> patterns[] = {
        {Config::VideoTestSrcPattern::smpte, "SMPTE 100% color bars"},
        {Config::VideoTestSrcPattern::checkers1, "Checkers 1px"},
        {Config::VideoTestSrcPattern::smpte75, "SMPTE 75% color bars"},
        {Config::VideoTestSrcPattern::ball, "Moving ball"},
        {Config::VideoTestSrcPattern::smpte100, "SMPTE 100% color bars"},
        {Config::VideoTestSrcPattern::colors, "Colors"},
    };
    for (const auto& [pattern, name] : patterns) EXPECT_STREQ(video_test_src_pattern_display_name(pattern), name);

    // The pattern's number and the size go into the text as they are given.
    EXPECT_EQ(video_test_src_pipeline_text(24, 640, 480), "videotestsrc pattern=24 ! video/x-raw, width=640, height=480");
}

TEST(DesktopCaptureText, CursorAndMonitorAreaPerLayout) {
    using Platform::DesktopLayout;
    const DesktopLayout none;                                           // no display
    const DesktopLayout one{{0, 0, 1920, 1080}, {{0, 0, 1920, 1080}}};  // the screen is the monitor
    // Three monitors side by side: 1920 + 2560 + 1280 = 5760 wide, and as high as the tallest,
    // 1440. The last one starts 100 pixels down, so an offset in y is tested too.
    const DesktopLayout three{{0, 0, 5760, 1440}, {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}, {4480, 100, 1280, 1024}}};
    const std::string rate = " ! video/x-raw, framerate=30/1";
    struct Case {
        const char* what;
        const DesktopLayout& layout;
        bool cursor;
        int32_t monitor;
        // Empty means that no text can be made, because the monitor's index is negative or past
        // the list.
        std::optional<std::string> text;
    };
    // The end coordinates are inclusive: monitor 2 starts at 4480 and is 1280 wide, so endx = 4480
    // + 1280 - 1 = 5759, and endy = 100 + 1024 - 1 = 1123. A single monitor that fills the screen
    // gets no area at all, while with three even monitor 0 gets one.
    const Case cases[] = {
        {"monitor 0, cursor off", one, false, 0, "ximagesrc show-pointer=false" + rate},
        {"monitor 0, cursor on", one, true, 0, "ximagesrc show-pointer=true" + rate},
        {"no monitor list: monitor 0 is the screen", none, false, 0, "ximagesrc show-pointer=false" + rate},
        {"no monitor list: no monitor 2", none, true, 2, std::nullopt},
        {"first of three", three, false, 0, "ximagesrc show-pointer=false startx=0 starty=0 endx=1919 endy=1079" + rate},
        {"cursor on monitor 2", three, true, 2,
         "ximagesrc show-pointer=true startx=4480 starty=100 endx=5759 endy=1123" + rate},
        {"past the last", three, false, 3, std::nullopt},
        {"negative", one, false, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        Config::GstreamerScreencapSettings screen;
        screen.cursor = c.cursor;
        screen.monitor = c.monitor;
        // Compares optionals, so a text where none is expected fails just as a wrong text does.
        EXPECT_EQ(screencap_pipeline_text(screen, c.layout), c.text) << c.what;
    }
}

}  // namespace
}  // namespace Mirn
