/*
 * Drives a generated video source by calling update with chosen frame times and reading back the
 * texture its transfer hands out. Settings go in through the stream given to update, which also
 * gets the picture size written into it. Plasma and warehouse pictures are compared with values
 * worked out here. Shader code is fetched away from the render thread and tried in a separate
 * probe process first, so those tests keep updating until the source is ready or no longer
 * pending. An id must be confirmed in the consent file before the code is requested, and the
 * pacing thread is measured against the clock.
 */
#include "modules/video_capture/video_capture_encoder_test.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "generated_settings/mirn_settings.h"
#include "graphics/log_capture.h"
#include "modules/video_capture/shadertoy_consent.h"
#include "platform/process_cpu_time.h"
#include "rendered_source_fixture.h"
#include "support/canned_https_server.h"
#include "support/test_support.h"
#include "sync/image_transfer_settings.h"
#include "utils/path.h"
#include "utils/thread.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

using Config::GeneratorType;

// Leaves the stream's own video width and height alone, because the source writes them when it is
// updated; only size_px is an input.
Config::PanoramaVideoStream encoder_stream(GeneratorType type, int32_t w, int32_t h) {
    Config::PanoramaVideoStream stream;
    stream.id = 3;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::encoder_test;
    auto& s = stream.typeData.video.capture.implData.encoder_test();
    s.generator_type = type;
    s.size_px = {w, h};
    return stream;
}

// The plasma as the generator defines it, recomputed here for pixel (x, y) (y counted from the
// texture's row 0).
std::array<int, 3> plasma_pixel(int x, int y, int w, float time, float speedPercent, float plasmaScale) {
    const double pi = 3.14159265358979;
    // The pattern is laid out for a width of 1920 and shrinks with the picture. At width 64 and
    // plasma scale 0.5 this is 1/60, so 240 * scale is 4 and pixel 31 has px = 31.5 / 4 = 7.875.
    const double scale = w / 1920.0 * plasmaScale;
    const double px = (x + 0.5) / (240.0 * scale);
    // Uses the scale taken from the width as well, so the pattern is not stretched when the aspect
    // ratio changes. The added half is the pixel's centre, where a fragment shader is evaluated.
    const double py = (y + 0.5) / (240.0 * scale);
    // The speed is a percentage: 0.5 s at 20 gives 0.5 * 20 * 0.01 * 10 = 1.0.
    const double t = time * speedPercent * 0.01 * 10.0;
    const double v = std::sin(px + t) + std::sin(0.5 * (py + t)) + std::sin(0.5 * (px + py + t)) +
                     std::sin(std::hypot(px - 4.0, py - 4.0) + t);
    std::array<int, 3> rgb{};
    for (int c = 0; c < 3; ++c) {
        // The channels follow the same sine, shifted by a third of a turn each. Halving it and
        // adding 0.5 brings -1 to 1 into 0 to 1, so the result cannot leave 0 to 255.
        rgb[c] = static_cast<int>(std::lround((0.5 + 0.5 * std::sin(pi * v + c * 2.0 * pi / 3.0)) * 255.0));
    }
    return rgb;
}

class EncoderTestSource : public TestUtil::RenderedSourceTest {
protected:
    // Compares five scattered pixels, the last one of a 64 x 36 picture, (63, 35), among them. A
    // smaller texture would be read past its end.
    void expectPlasma(const Texture& texture, float time, float speed, float scale) {
        const std::vector<uint8_t> pixels = TestUtil::read_texture(texture);
        const int w = texture.width();
        for (const auto& [x, y] : std::initializer_list<std::pair<int, int>>{{0, 0}, {5, 7}, {31, 17}, {63, 35}, {40, 2}}) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            const auto expected = plasma_pixel(x, y, w, time, speed, scale);
            // The pixels come back as four bytes each without gaps between the rows; the fourth
            // channel is not compared.
            const uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
            // The shader may calculate with less precision than the doubles used here, so three
            // steps of 255 are allowed.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], expected[c], 3) << "channel " << c;
        }
    }
};

TEST_F(EncoderTestSource, PlasmaPixelsFollowTheFormulaAndTheGeneratorTime) {
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::plasma, 64, 36);
    auto& s = stream.typeData.video.capture.implData.encoder_test();
    s.speed = 20.0f;
    s.plasma_scale = 0.5f;
    auto source = VideoCaptureEncoderTest::create(&engine_, stream, {});
    EXPECT_STREQ(source->name(), "Encoder Test");
    ImageTransferApi* transfer = source->imageTransfer(stream);
    ASSERT_NE(transfer, nullptr);
    EXPECT_STREQ(transfer->displayName(), "Encoder Test");
    const ImageTransferSettings settings;

    source->update(frame(0.5), stream);  // drawn at generator time 0, then the time advances
    Texture texture = transfer->texture(settings, 0);
    ASSERT_TRUE(texture.valid());
    EXPECT_EQ(texture.size(), (Vec2i{64, 36}));
    // The source reports its size by writing it into the stream it was given, which is why update
    // takes a stream it can change.
    EXPECT_EQ(stream.typeData.video.width, 64);
    EXPECT_EQ(stream.typeData.video.height, 36);
    expectPlasma(texture, 0.0f, 20.0f, 0.5f);

    // Drawn at 0.5, the time the first update left behind, after which the new 0.25 is added and
    // the time stands at 0.75.
    source->update(frame(0.25), stream);
    expectPlasma(transfer->texture(settings, 0), 0.5f, 20.0f, 0.5f);
    EXPECT_EQ(source->frameCounter(), 2);
    EXPECT_DOUBLE_EQ(source->generatorTime(), 0.75);
    EXPECT_FALSE(transfer->texture(settings, 1).valid());
    EXPECT_TRUE(transfer->status().hasUploaded);
    EXPECT_EQ(transfer->lastUploadedMetadata().flag, 1u);
    EXPECT_EQ(transfer->gpuDropDetector(), nullptr);
}

TEST_F(EncoderTestSource, ANewSizeMakesANewTextureAtTheNextFrame) {
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::plasma, 64, 36);
    auto source = VideoCaptureEncoderTest::create(&engine_, stream, {});
    source->update(frame(0.01), stream);
    stream.typeData.video.capture.implData.encoder_test().size_px = {32, 20};
    // Changing the settings does nothing by itself; until the next update the transfer keeps its
    // old texture and size.
    EXPECT_EQ(source->imageTransfer(stream)->width(), 64);
    source->update(frame(0.01), stream);
    EXPECT_EQ(source->imageTransfer(stream)->width(), 32);
    EXPECT_EQ(source->imageTransfer(stream)->height(), 20);
    // The packed size is a separate value and has to change together with the width and height.
    EXPECT_EQ(source->imageTransfer(stream)->packedSize(), pack_frame_size(32, 20));
    EXPECT_EQ(stream.typeData.video.width, 32);
    EXPECT_EQ(stream.typeData.video.height, 20);
}

TEST_F(EncoderTestSource, WarehousePrintsTheFrameNumberWithTheBitmapFont) {
    const int w = 160, h = 90;
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::warehouse, w, h);
    stream.typeData.video.capture.implData.encoder_test().warehouse_show_frame_number = true;
    auto source = VideoCaptureEncoderTest::create(&engine_, stream, {});
    // One number per digit, with a bit for each cell of 3 columns and 5 rows. Row 0, the bottom
    // one, takes the lowest three bits, and the leftmost column is the highest bit of its three.
    const int masks[10] = {31599, 9362, 29671, 29391, 23497, 31183, 31215, 29257, 31727, 31695};
    struct Case {
        int updates;
        std::vector<int> digits;
    };
    int done = 0;
    // Numbering starts at 0, so the number on the picture is one below the count of updates: 13
    // updates show 12, and 108 show 107.
    for (const Case& c : {Case{1, {0}}, Case{13, {1, 2}}, Case{108, {1, 0, 7}}}) {
        SCOPED_TRACE(testing::Message() << "after " << c.updates << " frames");
        // The count carries over from case to case, so the second one adds 12 updates to the
        // first, and not 13.
        for (; done < c.updates; ++done) source->update(frame(1.0 / 60.0), stream);
        const std::vector<uint8_t> pixels = TestUtil::read_texture(source->imageTransfer(stream)->texture({}, 0));
        for (size_t k = 0; k < c.digits.size(); ++k) {
            for (int row = 0; row < 5; ++row) {
                // The fourth column is the gap between two digits and must stay dark.
                for (int column = 0; column < 4; ++column) {
                    // Digits begin 8 pixels from the edge and are 24 apart, four cells of 6, and
                    // the added 3 hits the middle of a cell. Digit 1, row 4, column 2 is read at x
                    // = 8 + 24 + 12 + 3 = 47 and y = 8 + 0 + 3 = 11, from bit 12.
                    const int x = 8 + static_cast<int>(k) * 24 + column * 6 + 3;
                    const int y = 8 + (4 - row) * 6 + 3;  // texture row 0 is the picture's top
                    const bool lit = column < 3 && ((masks[c.digits[k]] >> ((2 - column) + 3 * row)) & 1) != 0;
                    const uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
                    EXPECT_EQ(p[0], lit ? 255 : 0) << "digit " << k << " row " << row << " column " << column;
                    EXPECT_EQ(p[1], lit ? 255 : 0);
                }
            }
        }
    }
}

// The Shadertoy generator with the real probe program, a consent list of the test's own and the
// download seam. `confirmed`: the id is on the list before the source is made.
VideoCaptureEncoderTest::Options shadertoy_options(ShadertoyDownload download, const std::string& confirmedId = "") {
    VideoCaptureEncoderTest::Options options;
    options.download = std::move(download);
    // The list is kept in a temporary directory, so the tests neither read nor change the one
    // belonging to the user who runs them.
    options.consentFile = TestUtil::make_temp_dir("consent") + "/shadertoy_confirmed.json";
    options.probePath = MIRN_SHADER_PROBE;
    if (!confirmedId.empty()) { EXPECT_TRUE(confirm_shadertoy_id(options.consentFile, confirmedId)); }
    return options;
}

// Every pixel carries its own position, red across and green upwards, so a flipped or shifted
// picture cannot pass.
constexpr const char* kGradientCode =
    "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
    "    fragColor = vec4(fragCoord.x / iResolution.x, fragCoord.y / iResolution.y, 1.0, 1.0);\n}";

// Never finishes in practice: llvmpipe bounds each loop's iterations, but this many iterations of
// real work per pixel at 640 x 480 take minutes.
constexpr const char* kEndlessCode =
    "void mainImage(out vec4 c, in vec2 p) {\n"
    "    float x = p.x;\n"
    "    for (;;) { x = sin(x) + iTime; if (x > 100.0) break; }\n"
    "    c = vec4(x);\n}";

// Updates the source every few milliseconds while `busy` holds, for up to `seconds`; the longest
// update.
double update_while(VideoCaptureEncoderTest& source, Config::PanoramaVideoStream& stream,
                    const std::function<bool()>& busy, double seconds, const std::function<UpdateContext()>& frame) {
    // Measures only the updates with the making of their frame, not the pauses between them, so it
    // tells how long the render thread was held up.
    double slowest = 0.0;
    const Timer timer;
    // The condition is tested before each update, so a source that is already done gets no update
    // at all; tests that need one call update again afterwards.
    while (busy() && timer.elapsed() < seconds) {
        const Timer one;
        source.update(frame(), stream);
        slowest = std::max(slowest, one.elapsed());
        // Leaves the processor to the download thread and the probe, which would otherwise compete
        // with a loop that never rests.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return slowest;
}

TEST_F(EncoderTestSource, ShadertoyCodeIsFetchedOffTheRenderThreadProbedAndDrawn) {
    const int w = 40, h = 20;
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::shadertoy, w, h);
    stream.typeData.video.capture.implData.encoder_test().shadertoy_id = "abc123";
    // Atomic because the download writes it on another thread. The plain string beside it is read
    // only once the generator is ready, when the callback has long returned.
    std::atomic<bool> onRenderThread{false};
    std::string askedId;
    TestUtil::CountingLogCapture log;
    auto source = VideoCaptureEncoderTest::create(&engine_, stream, shadertoy_options([&](const std::string& id, std::string& code) {
        onRenderThread = get_thread_role() == kThreadRender;
        askedId = id;
        code = kGradientCode;
        return true;
    }, "abc123"));
    // 60 s is only the upper limit; the loop ends with the first update after which the generator
    // is ready.
    update_while(*source, stream, [&] { return !source->generatorReady(); }, 60.0, [&] { return frame(0.01); });
    ASSERT_TRUE(source->generatorReady()) << log.all();
    EXPECT_FALSE(onRenderThread);
    EXPECT_EQ(askedId, "abc123");
    source->update(frame(0.01), stream);
    const std::vector<uint8_t> pixels = TestUtil::read_texture(source->imageTransfer(stream)->texture({}, 0));
    // The site's fragCoord runs up from the bottom left; the picture's top row is texture row 0.
    for (const auto& [x, y] : std::initializer_list<std::pair<int, int>>{{0, 0}, {9, 5}, {39, 19}, {20, 10}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
        // The shader sees pixel centres: at x = 9 of 40, red is 9.5 / 40 * 255, about 60.6.
        EXPECT_NEAR(p[0], (x + 0.5) / w * 255.0, 2.0);
        // Row 5 from the top is 14.5 rows above the bottom edge, so green is 14.5 / 20 * 255,
        // about 184.9.
        EXPECT_NEAR(p[1], (h - y - 0.5) / h * 255.0, 2.0);
        EXPECT_EQ(p[2], 255);
    }
    // Uniforms the code does not name are never set, so none is reported missing.
    EXPECT_EQ(log.count("iTimeDelta"), 0) << log.all();
    EXPECT_EQ(log.count("iFrame"), 0) << log.all();
}

TEST_F(EncoderTestSource, AnUnconfirmedIdWaitsForTheButtonWhichConfirmsItOnThisMachine) {
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::shadertoy, 16, 16);
    // The slash and the blank make sure that the id is stored and found again as plain text; the
    // end of the test looks for it unchanged in the file.
    stream.typeData.video.capture.implData.encoder_test().shadertoy_id = "x/y 1";
    std::atomic<int> fetches{0};
    const ShadertoyDownload fetch = [&](const std::string&, std::string& code) {
        ++fetches;
        code = "void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0, 0.0, 1.0, 1.0); }";
        return true;
    };
    const VideoCaptureEncoderTest::Options options = shadertoy_options(fetch);
    TestUtil::CountingLogCapture log;
    auto source = VideoCaptureEncoderTest::create(&engine_, stream, options);
    EXPECT_TRUE(source->awaitingConfirmation());
    // The condition always holds, so this runs the full half second and gives a download started
    // by mistake time to show itself.
    update_while(*source, stream, [] { return true; }, 0.5, [&] { return frame(0.01); });
    source->reloadGenerator(stream);  // loading again is not the button
    update_while(*source, stream, [] { return true; }, 0.3, [&] { return frame(0.01); });
    EXPECT_EQ(fetches.load(), 0) << "nothing is requested before the button";
    EXPECT_FALSE(source->downloadPending());
    EXPECT_FALSE(source->generatorReady());
    // Reported once when the source is made and once by the reload, and not again with every
    // frame.
    EXPECT_EQ(log.count("is not confirmed on this machine"), 2) << log.all();
    EXPECT_FALSE(shadertoy_id_confirmed(options.consentFile, "x/y 1"));

    // Puts the id on the list before it returns, as the two checks after it show, and starts the
    // download, which the updates then follow.
    source->loadShadertoyShader(stream);
    EXPECT_FALSE(source->awaitingConfirmation());
    EXPECT_TRUE(shadertoy_id_confirmed(options.consentFile, "x/y 1"));
    update_while(*source, stream, [&] { return !source->generatorReady(); }, 60.0, [&] { return frame(0.01); });
    EXPECT_TRUE(source->generatorReady()) << log.all();
    EXPECT_EQ(fetches.load(), 1);

    // Another source naming the confirmed id (the project opened again) loads it at once; the
    // list is the user's file, not the project's.
    auto again = VideoCaptureEncoderTest::create(&engine_, stream, options);
    EXPECT_FALSE(again->awaitingConfirmation());
    update_while(*again, stream, [&] { return !again->generatorReady(); }, 60.0, [&] { return frame(0.01); });
    EXPECT_TRUE(again->generatorReady());
    // The second source fetched the code itself: what is remembered is the consent, not the code.
    EXPECT_EQ(fetches.load(), 2);
    EXPECT_NE(TestUtil::read_text(options.consentFile).find("\"x/y 1\""), std::string::npos);
    EXPECT_EQ(default_shadertoy_consent_file(), app_data_dir() + "shadertoy_confirmed.json");
}

TEST_F(EncoderTestSource, ShadertoyCodeThatDoesNotBuildOrNamesAFileNeverReachesTheRenderThread) {
    struct Case {
        const char* code;
        const char* logged;
    };
    // The second code has blanks around the #, which the preprocessor accepts but a plain search
    // for #include would miss. The third first asks for the extension through which GLSL gains the
    // directive.
    for (const Case& c : {Case{"this is not a shader", "does not compile"},
                          Case{"  #  include \"/etc/passwd\"\nvoid mainImage(out vec4 c, in vec2 p) { c = vec4(1.0); }",
                               "names a file to include"},
                          Case{"#extension GL_ARB_shading_language_include : require\n#include \"/x\"\n"
                               "void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0); }",
                               "names a file to include"}}) {
        SCOPED_TRACE(c.code);
        Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::shadertoy, 16, 16);
        TestUtil::CountingLogCapture log;
        auto source = VideoCaptureEncoderTest::create(&engine_, stream, shadertoy_options([&](const std::string&, std::string& code) {
            code = c.code;
            return true;
        }, "3t2czh"));
        // Waits for the end of the download and not for a ready generator, which never comes here.
        update_while(*source, stream, [&] { return source->downloadPending(); }, 60.0, [&] { return frame(0.01); });
        // One more update after the refusal, so that the frame count of 0 covers a frame at which
        // the source could have drawn.
        source->update(frame(0.01), stream);
        EXPECT_FALSE(source->generatorReady());
        EXPECT_EQ(source->frameCounter(), 0);
        EXPECT_GE(log.count(c.logged), 1) << log.all();
        EXPECT_EQ(log.count("Shadertoy shader: the fragment program does not compile"), 0)
            << "refused before the render thread compiled it";
    }
}

TEST_F(EncoderTestSource, AShaderThatNeverFinishesIsRefusedByTheProbeWhileFramesGoOn) {
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::shadertoy, 640, 480);
    TestUtil::CountingLogCapture log;
    auto source = VideoCaptureEncoderTest::create(&engine_, stream, shadertoy_options([](const std::string&, std::string& code) {
        code = kEndlessCode;
        return true;
    }, "3t2czh"));
    const Timer timer;
    int updates = 0;
    // The frame callback runs once for each update, so the counter in it gives the number of
    // frames the source went on with.
    const double slowest = update_while(*source, stream, [&] { return source->downloadPending(); }, 90.0, [&] {
        ++updates;
        return frame(0.01);
    });
    const double refusedAfter = timer.elapsed();
    EXPECT_FALSE(source->downloadPending());
    EXPECT_FALSE(source->generatorReady());
    // Refused at its CPU time, however long the machine took to give it that. A busy machine may
    // give the probe so little that the job's give-up (60 s) comes first: refused all the same.
    const std::string limit = "its frames were not drawn in " + std::to_string(5 * Platform::usable_core_count()) +
                              ".0 s of CPU time (5.0 s on each of " + std::to_string(Platform::usable_core_count()) +
                              " cores)";
    const bool busy = TestUtil::machine_busy();
    if (busy) {
        // Exactly one of the two reasons is logged, whichever limit was reached first.
        EXPECT_EQ(log.count(limit) + log.count("no answer within 60.0 s"), 1) << log.all();
    } else {
        EXPECT_EQ(log.count(limit), 1) << log.all();
        EXPECT_EQ(log.count("no answer within"), 0) << log.all();
    }
    EXPECT_GE(refusedAfter, 4.9) << "the probe had its 5 s on each core, which take at least 5 s";
    EXPECT_LT(slowest, 0.5) << "the render thread never waited for the probe";
    EXPECT_GT(updates, 100) << "frames went on";
}

// A probe the machine gives no CPU time to (here stopped, for longer than the 5 s an idle
// machine gives a probe) is slow, and its shader is drawn once it goes on; one that never goes
// on is killed at the job's give-up, not left behind.
TEST_F(EncoderTestSource, AStoppedProbeIsWaitedForUntilTheDownloadIsGivenUp) {
    const std::string dir = TestUtil::make_temp_dir("stopped_probe");
    const std::string pidFile = dir + "/probe.pid";
    // The probe stops itself before it starts, so that the test holds it stopped as long as it likes.
    TestUtil::write_text(dir + "/shader_probe", "#!/bin/sh\necho $$ > '" + pidFile + ".new' && mv '" + pidFile + ".new' '" +
                                                    pidFile + "'\nkill -STOP $$\nexec '" MIRN_SHADER_PROBE "' \"$@\"\n");
    // A newly written text file is not executable, and the source has to start this one as a
    // program.
    std::filesystem::permissions(dir + "/shader_probe", std::filesystem::perms(0755));
    // The stopped probe's pid, once it is stopped; 0 before.
    auto stoppedProbe = [&]() -> pid_t {
        const std::string text = std::filesystem::exists(pidFile) ? TestUtil::read_text(pidFile) : "";
        // An empty or missing file reads as 0, which the next line treats as not there yet.
        const pid_t pid = static_cast<pid_t>(std::atoi(text.c_str()));
        if (pid <= 0 || !std::filesystem::exists("/proc/" + std::to_string(pid) + "/stat")) return 0;
        const std::string stat = TestUtil::read_text("/proc/" + std::to_string(pid) + "/stat");
        // The process name stands in parentheses in this file and may itself contain one, so the
        // search runs from the end. The state letter comes right after the last one, and T means
        // stopped.
        const size_t close = stat.rfind(')');
        return close != std::string::npos && stat.compare(close, 3, ") T") == 0 ? pid : 0;
    };
    for (const bool goesOn : {true, false}) {
        SCOPED_TRACE(goesOn ? "goes on" : "stays stopped");
        // The number left by the first pass would name a process that has finished.
        std::filesystem::remove(pidFile);
        Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::shadertoy, 40, 20);
        VideoCaptureEncoderTest::Options options = shadertoy_options([](const std::string&, std::string& code) {
            code = kGradientCode;
            return true;
        }, "3t2czh");
        options.probePath = dir + "/shader_probe";
        // The limit is shortened only where the give-up is what is tested; the other pass keeps
        // the default, so that its 8 s of waiting do not run into it.
        if (!goesOn) options.downloadTimeoutS = 10.0;
        TestUtil::CountingLogCapture log;
        auto source = VideoCaptureEncoderTest::create(&engine_, stream, options);
        pid_t pid = 0;
        // The condition also stores the pid, and the loop ends as soon as the probe is seen
        // stopped or the download is over. In the second case it stays 0 and the check below
        // fails.
        update_while(*source, stream, [&] { return source->downloadPending() && (pid = stoppedProbe()) == 0; }, 60.0,
                     [&] { return frame(0.01); });
        ASSERT_NE(pid, 0) << "the probe never stopped itself\n" << log.all();
        if (goesOn) {
            // 8 s are more than the 5 s of CPU time a probe is allowed on a core. A limit that
            // counted elapsed time would have refused the shader by now.
            update_while(*source, stream, [&] { return source->downloadPending(); }, 8.0, [&] { return frame(0.01); });
            EXPECT_TRUE(source->downloadPending()) << "the stopped probe is waited for\n" << log.all();
            EXPECT_EQ(log.count("is not run"), 0) << log.all();
            ASSERT_EQ(kill(pid, SIGCONT), 0);
            update_while(*source, stream, [&] { return !source->generatorReady(); }, 60.0, [&] { return frame(0.01); });
            EXPECT_TRUE(source->generatorReady()) << log.all();
        } else {
            update_while(*source, stream, [&] { return source->downloadPending(); }, 60.0, [&] { return frame(0.01); });
            EXPECT_FALSE(source->generatorReady());
            // Given up at those 10 s: by the frames, or by the probe's thread, which kills the
            // probe at what was left of them (and reaps it), whichever comes first.
            EXPECT_GE(log.count("no answer within 10.0 s") + log.count("its frames were not drawn within"), 1)
                << log.all();
            // A stopped process uses no CPU time, so that limit cannot be what ended it.
            EXPECT_EQ(log.count("s of CPU time"), 0) << log.all();
            const Timer gone;
            // A killed process keeps its entry here until its parent has collected it, so the
            // entry disappears only when both have been done.
            while (std::filesystem::exists("/proc/" + std::to_string(pid)) && gone.elapsed() < 60.0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << "the stopped probe was left behind";
        }
    }
}

TEST_F(EncoderTestSource, NoIdNoConsentOrAFailedDownloadDrawsNothing) {
    struct Case {
        const char* what;
        std::string id;
        bool confirmed;
        int fetches;
    };
    // The first case has an id on the list but none in the stream, so consent alone starts
    // nothing. In the last one a failed download is asked for once and not tried again with the
    // following frames.
    for (const Case& c : {Case{"no id", "", true, 0}, Case{"not confirmed", "3t2czh", false, 0},
                          Case{"a failed download", "3t2czh", true, 1}}) {
        SCOPED_TRACE(c.what);
        Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::shadertoy, 16, 16);
        stream.typeData.video.capture.implData.encoder_test().shadertoy_id = c.id;
        std::atomic<int> fetches{0};
        auto source = VideoCaptureEncoderTest::create(&engine_, stream, shadertoy_options([&](const std::string&, std::string&) {
            ++fetches;
            return false;
        }, c.confirmed ? "3t2czh" : ""));
        // Where nothing was started the loop ends without an update, so the one after it ensures
        // that each case gets at least one.
        update_while(*source, stream, [&] { return source->downloadPending(); }, 30.0, [&] { return frame(0.01); });
        source->update(frame(0.01), stream);
        EXPECT_FALSE(source->generatorReady());
        EXPECT_EQ(source->frameCounter(), 0);
        EXPECT_EQ(fetches.load(), c.fetches);
        EXPECT_EQ(stream.typeData.video.width, 16);  // the size is reported all the same
    }
}

TEST_F(EncoderTestSource, ADownloadThatHangsIsGivenUpWithoutStallingTheFrames) {
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::shadertoy, 16, 16);
    // The callback refers to nothing local, because it can still be asleep when the source has
    // given it up.
    VideoCaptureEncoderTest::Options options = shadertoy_options([](const std::string&, std::string& code) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        code = "void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0); }";
        return true;
    }, "3t2czh");
    // The download sleeps for 1.5 s, the limit is 0.2 s and the test allows 1.0 s in all, so a
    // source that waited for the callback to return would be too late.
    options.downloadTimeoutS = 0.2;
    TestUtil::CountingLogCapture log;
    auto source = VideoCaptureEncoderTest::create(&engine_, stream, options);
    const Timer timer;
    const double slowest =
        update_while(*source, stream, [&] { return source->downloadPending(); }, 5.0, [&] { return frame(0.01); });
    EXPECT_FALSE(source->downloadPending());
    EXPECT_LT(timer.elapsed(), 1.0);
    EXPECT_LT(slowest, 0.1);
    EXPECT_FALSE(source->generatorReady());
    EXPECT_EQ(log.count("no answer within"), 1) << log.all();
    EXPECT_EQ(VideoCaptureEncoderTest::Options{}.downloadTimeoutS, 60.0) << "the download's own limit";
}

// The site's own download, with the application settings' host, key and CA file: a real HTTPS
// exchange with the tests' server, the probe, the picture.
TEST_F(EncoderTestSource, TheSiteDownloadUsesTheApplicationSettings) {
    ASSERT_TRUE(TestUtil::test_pki("site").ok);
    TestUtil::CannedHttpsServer server(TestUtil::test_pki("site"));
    ASSERT_TRUE(server.running());
    server.serve("/api/v1/shaders/magenta1",
                 TestUtil::http_reply(200, R"({"Shader":{"renderpass":[{"inputs":[],"outputs":[],"code":)"
                                           R"("void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0, 0.0, 1.0, 1.0); }",)"
                                           R"("type":"image"}]}})"));
    // Host, key and CA file are set before the source is made, because a confirmed id starts
    // loading right away.
    engine_.settings().shadertoy_api_host = server.host();
    engine_.settings().shadertoy_api_key = "abc123";
    engine_.settings().shadertoy_ca_file = TestUtil::test_pki("site").ca;
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::shadertoy, 8, 8);
    stream.typeData.video.capture.implData.encoder_test().shadertoy_id = "magenta1";
    // No download function is given, so the source falls back on its own request to the site.
    VideoCaptureEncoderTest::Options options = shadertoy_options({}, "magenta1");
    auto source = VideoCaptureEncoderTest::create(&engine_, stream, options);
    std::string last;
    EXPECT_TRUE(showsColour(*source, stream, 8, 8, {255, 0, 255}, last)) << last;
    // Fatal on failure, because the next line reads the first request.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/api/v1/shaders/magenta1?key=abc123");
}

TEST_F(EncoderTestSource, ThePacingThreadAnnouncesFramesAtTheSyncRate) {
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::plasma, 16, 16);
    auto& s = stream.typeData.video.capture.implData.encoder_test();
    s.enable_sync = true;
    s.sync_framerate = 30.0f;
    auto source = VideoCaptureEncoderTest::create(&engine_, stream, {});
    ImageTransferApi* transfer = source->imageTransfer(stream);
    const Timer timer;  // before the pacing thread starts
    // The first update starts the thread, later than the timer above. The measured time is
    // therefore never shorter than the thread's, and the upper bound below holds.
    source->update(frame(0.011), stream);
    EXPECT_TRUE(source->pacingThreadRunning());
    // Taking the flag also clears it, so whatever was announced up to here is left out of the
    // count.
    transfer->takeNewFrameFlag();
    // 30 a second on the thread's own schedule from its start, which it catches up after a late
    // wake: never more than that many in the time measured here (however far a loaded machine
    // stretches it), and, once it has run after a second or more, at most a fifth of a second
    // behind it. A loaded machine holds the thread back for more than that at times (20 of 23 at
    // one moment at a load of 100), so the count is read at each render frame until it has caught
    // up; a thread that paces slower than the rate never does (15 a second is 8 behind at 1 s and
    // 38 behind at 3 s).
    int32_t announced = 0;
    double seconds = 0.0;
    bool caughtUp = false;
    std::string readings;
    while (!caughtUp && timer.elapsed() < 5.0) {  // about 90 render frames per second
        source->update(frame(0.011), stream);
        // The transfer returns how many frames were announced since the last call, so the sum
        // misses none even when a slow loop lets several gather.
        announced += transfer->takeNewFrameFlag();
        seconds = timer.elapsed();
        // The extra 1 allows for the frame at the very start: after 2 s there may be at most 61.
        if (announced > 30.0 * seconds + 1.0) {
            ADD_FAILURE() << announced << " frames announced in " << seconds << " s";
            break;
        }
        // A fifth of a second behind plus one frame is accepted: after 2 s that is 30 * 1.8 - 1 =
        // 53. Nothing is decided in the first second, when so few frames are due that a slow
        // thread could pass.
        caughtUp = seconds >= 1.0 && announced >= 30.0 * (seconds - 0.2) - 1.0;
        // Kept only for the failure message, and limited in length because the loop may go round
        // hundreds of times.
        if (seconds >= 1.0 && readings.size() < 400) readings += " " + std::to_string(announced) + "@" + std::to_string(seconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(11));  // paces the render frames
    }
    EXPECT_TRUE(caughtUp) << "announced at (s):" << readings;
    s.enable_sync = false;
    // The setting is looked at in update, and the thread has ended by the time that returns.
    source->update(frame(0.011), stream);
    EXPECT_FALSE(source->pacingThreadRunning());
}

TEST_F(EncoderTestSource, ARateOfZeroOrBelowNeverDividesByZero) {
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::plasma, 8, 8);
    auto& s = stream.typeData.video.capture.implData.encoder_test();
    s.enable_sync = true;
    for (const float rate : {0.0f, -5.0f}) {
        SCOPED_TRACE(rate);
        s.sync_framerate = rate;
        // Made anew for each rate, so the second one starts a thread of its own with it.
        auto source = VideoCaptureEncoderTest::create(&engine_, stream, {});
        source->update(frame(0.01), stream);
        // At an ordinary 30 frames a second about three would have been announced in this time.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(source->imageTransfer(stream)->takeNewFrameFlag(), 0);  // the slowest rate: no tick yet
    }
}

// The result lies from 0 up to but not including 360: 360 becomes 0, and 400 becomes 40. A
// negative angle comes in from the other side, so -30 gives 330, where a plain fmod would leave it
// at -30.
TEST(EncoderTestYaw, TakenModulo360) {
    struct Case {
        float in, out;
    };
    for (const Case& c : {Case{400.0f, 40.0f}, Case{-30.0f, 330.0f}, Case{360.0f, 0.0f}, Case{720.5f, 0.5f},
                          Case{12.0f, 12.0f}}) {
        SCOPED_TRACE(c.in);
        EXPECT_NEAR(wrap_yaw_degrees(c.in), c.out, 1e-4f);
    }
}

}  // namespace
}  // namespace Mirn
