// The encoder test's Shadertoy generator in the real mirn_ui process, on an X server of the
// test's own, against the tests' HTTPS server (python3, a certificate authority made here and
// named by the shadertoy_ca_file setting): a project that names a shader requests nothing until
// the user presses "Load Shadertoy Shader" (xdotool), then the window shows the served shader's
// colour; a shader that never finishes is refused by the shader probe at its CPU time (5 s for
// each core) while the station's frames go on. Generous waits: CI may have two loaded cores.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "flat_video_records.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "support/canned_https_server.h"
#include "support/test_support.h"
#include "utils/chrono.h"
#include "utils/path.h"
#include "x11_close.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;
using TestUtil::log_text;
using TestUtil::wait_for;

constexpr const char* kKey = "e2ekey";

std::string shader_reply(const std::string& code) {
    return TestUtil::http_reply(
        200, R"({"Shader":{"info":{"name":"test"},"renderpass":[{"inputs":[],"outputs":[],"code":")" + code +
                 R"(","type":"image"}]}})");
}

// A 2D video of an encoder test pattern at `position`, in front of the default view.
Config::EntitySettings pattern_video(const char* name, Vec3 position, float scale, Config::GeneratorType generator,
                                     const std::string& shadertoyId, Vec2i size) {
    Config::EntitySettings e =
        TestUtil::flat_video(name, Config::PanoramaVideoStreamCaptureVideoType::encoder_test, [&](auto& capture) {
            capture.encoder_test().generator_type = generator;
            capture.encoder_test().shadertoy_id = shadertoyId;
            capture.encoder_test().size_px = size;
        });
    e.position = position;
    e.scale = Vec3{scale, scale, scale};
    return e;
}

// The interface's rows in the columns x0 ... x1: the centres of runs of rows with text pixels
// (its orange or white), runs less than 12 pixels apart being one row (a field's value and an
// icon beside it need not line up with the label).
std::vector<int32_t> sidebar_rows(const TestUtil::WindowPixels& image, int32_t x0, int32_t x1) {
    std::vector<std::pair<int32_t, int32_t>> runs;
    int32_t start = -1;
    for (int32_t y = 0; y <= image.height; ++y) {
        bool text = false;
        for (int32_t x = x0; y < image.height && x < std::min(x1, image.width) && !text; ++x) {
            const uint8_t* p = image.at(x, y);
            text = (p[0] > 150 && p[0] > p[2] + 60) || (p[0] > 200 && p[1] > 200 && p[2] > 200);
        }
        if (text && start < 0) start = y;
        if (!text && start >= 0) {
            const int32_t centre = (start + y - 1) / 2;
            if (!runs.empty() && centre - (runs.back().first + runs.back().second) / 2 < 12) runs.back().second = y - 1;
            else runs.emplace_back(start, y - 1);
            start = -1;
        }
    }
    std::vector<int32_t> lines;
    for (const auto& [first, last] : runs) lines.push_back((first + last) / 2);
    return lines;
}

std::string lines_text(const std::vector<int32_t>& lines) {
    std::string out;
    for (const int32_t y : lines) out += std::to_string(y) + " ";
    return out;
}

bool near(const uint8_t* p, int r, int g, int b, int tolerance) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

std::string rgb_text(const uint8_t* p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

// When the log line holding `text` was written (its UTC time stamp, seconds since 1970); 0 when
// there is none.
double logged_at(const std::string& log, const std::string& text) {
    const size_t at = log.find(text);
    if (at == std::string::npos) return 0.0;
    const size_t line = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    std::tm tm{};
    int millis = 0;
    if (std::sscanf(log.c_str() + line, "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &tm.tm_sec, &millis) != 7) {
        return 0.0;
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<double>(timegm(&tm)) + millis / 1000.0;
}

class MirnUiShadertoy : public TestUtil::MirnUi {
protected:
    void SetUp() override {
        TestUtil::MirnUi::SetUp();
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
        ASSERT_TRUE(TestUtil::test_pki("shader_site").ok) << "openssl could not make the test's certificates";
        server_ = std::make_unique<TestUtil::CannedHttpsServer>(TestUtil::test_pki("shader_site"));
        ASSERT_TRUE(server_->running()) << "the python3 HTTPS server did not start";
    }
    void TearDown() override {
        TestUtil::MirnUi::TearDown();
        server_.reset();
    }

    // The settings file: the site of the test's server, its authority, a key; the interface
    // shown unless `hideGui`.
    void writeSettings(bool hideGui) {
        std::filesystem::create_directories(path_directory(conf()));
        Config::MirnSettings settings;
        settings.window.hide_gui = hideGui;
        settings.shadertoy_api_host = server_->host();
        settings.shadertoy_api_key = kKey;
        settings.shadertoy_ca_file = TestUtil::test_pki("shader_site").ca;
        ASSERT_TRUE(settings.save(conf().c_str(), false));
    }
    bool startProject(const std::vector<Config::EntitySettings>& entities) {
        Config::ProjectSettings project;
        Config::SceneSettings scene;
        scene.scene_id = 0;
        for (const Config::EntitySettings& e : entities) scene.root_entity.children.push_back(e);
        project.scene_manager.scenes.push_back(scene);
        project.startup_scene = project.scene_manager.scenes[0].uuid;
        const std::string path = root_ + "/shadertoy.tproj";
        if (!project.save(path.c_str(), false) || !startOnOwnDisplay({path})) return false;
        return wait_for([this] { return log_text(data_).find("Loaded 1 scenes from the project") != std::string::npos; },
                        60);
    }
    // Held for a moment: a press and release within one frame would not count as a press.
    bool clickAt(int32_t x, int32_t y) const { return pointAt(x, y) && xdotool("mousedown 1 sleep 0.3 mouseup 1"); }
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& r : server_->requests()) out.push_back(r.target);
        return out;
    }

    std::unique_ptr<TestUtil::CannedHttpsServer> server_;
};

// The selected 2D video's panel (the project's only entity is selected when it loads): the lines
// of the sidebar are the menu bar, the tree (root, the video), Add Child, the entity's fifteen
// rows and its Color, Chroma Key and Matte Key headers, then its Input header; opened, the input
// shows Type, Generator, two notes, Open Shadertoy Website, Shadertoy ID and the Load button.
constexpr size_t kInputHeaderLine = 19;
constexpr size_t kLoadButtonLine = kInputHeaderLine + 7;

TEST_F(MirnUiShadertoy, NothingIsRequestedUntilTheButtonThenTheServedShaderIsShown) {
    server_->serve("/api/v1/shaders/magenta1",
                   shader_reply("void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0, 0.0, 1.0, 1.0); }"));
    writeSettings(false);
    ASSERT_TRUE(startProject({pattern_video("Pattern", Vec3{0, 0, -2}, 1.0f, Config::GeneratorType::shadertoy, "magenta1",
                                            Vec2i{64, 48})}))
        << log_text(data_);
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60));
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("is not confirmed on this machine") != std::string::npos; }, 30))
        << log_text(data_);
    std::this_thread::sleep_for(3s);  // frames run; a download would have been asked for by now
    EXPECT_TRUE(server_->requests().empty()) << "requested before the button: " << targets().front();

    TestUtil::WindowPixels image;
    ASSERT_TRUE(wait_for([&] { return grabWindow(image) && image.width > 800 && image.height > 500; }, 30));
    // Right of the orange guide line that an open header draws down its rows' left edge.
    const int32_t sidebarLeft = 40, sidebarRight = 380;
    std::vector<int32_t> lines = sidebar_rows(image, sidebarLeft, sidebarRight);
    ASSERT_GT(lines.size(), kInputHeaderLine) << lines_text(lines);
    ASSERT_TRUE(clickAt(60, lines[kInputHeaderLine]));
    ASSERT_TRUE(wait_for([&] {
        if (!grabWindow(image)) return false;
        lines = sidebar_rows(image, sidebarLeft, sidebarRight);
        return lines.size() > kLoadButtonLine + 5;
    }, 30)) << "the sidebar's rows after opening the input: " << lines_text(lines);
    std::this_thread::sleep_for(1s);  // room for a request that opening the input must not make
    EXPECT_TRUE(server_->requests().empty());
    ASSERT_TRUE(clickAt(60, lines[kLoadButtonLine]));

    ASSERT_TRUE(wait_for([&] { return !server_->requests().empty(); }, 30))
        << "no request after the button; the sidebar's rows: " << lines_text(lines) << "\n" << log_text(data_);
    EXPECT_EQ(targets(), std::vector<std::string>{std::string("/api/v1/shaders/magenta1?key=") + kKey});
    // The view right of the sidebar shows the video; its centre is the served colour.
    std::string seen;
    EXPECT_TRUE(wait_for([&] {
        if (!grabWindow(image)) return false;
        const int32_t cx = (sidebarRight + image.width) / 2, cy = image.height / 2;
        bool all = true;
        seen.clear();
        for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{-60, -40}, std::pair{60, 40}}) {
            const uint8_t* p = image.at(cx + dx, cy + dy);
            seen += rgb_text(p) + " ";
            all &= near(p, 255, 0, 255, 10);
        }
        return all;
    }, 60)) << "the view shows " << seen << "\n" << log_text(data_);
    EXPECT_NE(TestUtil::read_text(data_ + "/mirn/shadertoy_confirmed.json").find("\"magenta1\""), std::string::npos);
    EXPECT_EQ(log_text(data_).find(kKey), std::string::npos) << "the key is never logged";
    ASSERT_EQ(terminate(), 0);
}

// The id was confirmed on this machine before (the user's list), so the project's shader is
// downloaded when it opens; it never finishes, and the probe is given 5 s of CPU time on each core
// for it (at least 5 s, more on a busy machine). Meanwhile a
// plasma beside it keeps moving: the station's frames went on. The server holds its answer until
// the plasma moves: a loaded machine may take longer than the probe's 5 s for the station's first
// frame (6 s at a load of 150, when the probe had refused the shader before any frame).
TEST_F(MirnUiShadertoy, AShaderThatNeverFinishesIsRefusedByTheProbeWhileFramesGoOn) {
    const std::string drawing = root_ + "/station_draws";
    server_->serve("/api/v1/shaders/endless1",
                   {TestUtil::CannedHttpsServer::Step{"", 0, drawing},
                    TestUtil::CannedHttpsServer::Step{shader_reply(
                        "void mainImage(out vec4 c, in vec2 p) { float x = p.x; "
                        "for (;;) { x = sin(x) + iTime; if (x > 100.0) break; } c = vec4(x); }")}});
    writeSettings(true);
    TestUtil::write_text(data_ + "/mirn/shadertoy_confirmed.json", R"({"confirmed":["endless1"]})");
    ASSERT_TRUE(startProject({pattern_video("Endless", Vec3{-0.9f, 0, -2}, 0.5f, Config::GeneratorType::shadertoy,
                                            "endless1", Vec2i{640, 480}),
                              pattern_video("Plasma", Vec3{0.9f, 0, -2}, 0.5f, Config::GeneratorType::plasma, "",
                                            Vec2i{64, 48})}))
        << log_text(data_);
    ASSERT_TRUE(wait_for([&] { return !server_->requests().empty(); }, 60)) << log_text(data_);
    EXPECT_EQ(targets(), std::vector<std::string>{std::string("/api/v1/shaders/endless1?key=") + kKey});

    // The plasma's half of the window: it must change while the probe runs.
    auto plasma = [&](std::vector<uint8_t>& sample) {
        TestUtil::WindowPixels image;
        if (!grabWindow(image) || image.width <= 100) return false;
        sample.clear();
        for (int32_t i = 1; i < 8; ++i) {
            const uint8_t* p = image.at(image.width / 2 + i * image.width / 20, image.height / 2);
            sample.insert(sample.end(), p, p + 3);
        }
        return true;
    };
    std::vector<uint8_t> first, now;
    ASSERT_TRUE(wait_for([&] { return plasma(first); }, 30));
    ASSERT_TRUE(wait_for([&] { return plasma(now) && now != first; }, 60)) << "the plasma never moved\n" << log_text(data_);
    // The answer goes out now; the probe starts with it. (Seconds since 1970, as the log's times.)
    TestUtil::write_text(drawing, "");
    const double answered = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double sampling = time_now_s();

    std::vector<std::vector<uint8_t>> samples;
    bool refused = false;
    double refusedAfter = 0.0;
    // At the probe's CPU time, or, where a busy machine gives the probe too little of it, at the
    // job's give-up 60 s after the request: before the probe started ("no answer") or while it ran
    // (the probe is ended at what was left of those 60 s). Refused either way.
    bool busy = TestUtil::machine_busy();
    bool atCpuTime = false;
    while (time_now_s() - sampling < 90.0) {
        busy = busy || TestUtil::machine_busy();
        std::vector<uint8_t> sample;
        if (plasma(sample) && !refused) samples.push_back(sample);
        const std::string text = log_text(data_);
        const double cpuAt = logged_at(text, " s of CPU time (5.0 s on each of ");
        const double givenUpAt = std::max(logged_at(text, "no answer within 60.0 s (shader \"endless1\")"),
                                          logged_at(text, "\"endless1\" is not run: its frames were not drawn within "));
        const double refusedAt = cpuAt > 0.0 || !busy ? cpuAt : givenUpAt;
        atCpuTime = cpuAt > 0.0;
        if (!refused && refusedAt > 0.0) {
            refused = true;
            refusedAfter = refusedAt - answered;
        }
        if (refused) break;
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_TRUE(refused) << log_text(data_);
    EXPECT_TRUE(atCpuTime || busy) << log_text(data_);
    EXPECT_GE(refusedAfter, 4.9) << "the probe had its 5 s on each core, which take at least 5 s";
    // Given up, the probe is killed at what was left of the job's time, and says so.
    EXPECT_TRUE(wait_for([&] { return log_text(data_).find("Shadertoy shader \"endless1\" is not run") != std::string::npos; }, 60))
        << log_text(data_);
    size_t changes = 0;
    for (size_t i = 1; i < samples.size(); ++i) changes += samples[i] != samples[i - 1];
    // Most pictures differ from the one before (how many are taken depends on the machine).
    EXPECT_GE(changes, 3u) << samples.size() << " samples while the probe ran";
    EXPECT_GE(changes * 2, samples.size() - 1) << changes << " changes in " << samples.size() << " samples";
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("Shadertoy shader \"endless1\" is not run"), std::string::npos) << log;
    EXPECT_EQ(log.find("Shadertoy shader: the fragment program"), std::string::npos) << "never compiled for the render thread";
    EXPECT_EQ(log.find(kKey), std::string::npos) << "the key is never logged";
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
