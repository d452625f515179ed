// Every source kind that runs on this machine, shown by the real mirn_ui under the test
// command's X display and read back from the X server: a clip of four coloured quadrants that
// swap places after a second, played by each source, drawn by a 2D video, a video cube and a
// virtual screen. The quadrants must appear where the geometry puts them, in the clip's colours,
// and the picture must move on as the source plays. Recordings made by the station record every
// source side by side, play from wherever their folder was moved, and a paused playback keeps its
// picture.

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "common/ffmpeg/ffmpeg_log_source.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "modules/gstreamer/gstreamer_presets.h"
#include "modules/video_capture/gige/gige_test_support.h"
#include "processing/raw_recorder/raw_file_reader.h"
#include "processing/raw_recorder/raw_file_writer.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "services/plugin_manager/plugin_options.h"
#include "services/plugin_manager/plugins/test_plugin.h"
#include "types/frame/video_capture_format.h"
#include "support/media_tools.h"
#include "support/net_pair.h"
#include "support/pulse_server.h"
#include "support/small_disk.h"
#include "support/test_support.h"
#include "utils/chrono.h"
#include "utils/file.h"
#include "utils/path.h"
#include "x11_close.h"
#include "realtime_audio_station.h"

namespace Mirn {
namespace {

using TestUtil::count_of;
using TestUtil::log_text;
using TestUtil::wait_for;
using Kind = Config::PanoramaVideoStreamCaptureVideoType;

constexpr int32_t kW = 320, kH = 240;
using Rgb = std::array<int, 3>;
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};
// Quadrants top-left, top-right, bottom-left, bottom-right: the first phase for a second, then
// the second for a second, and so on.
constexpr std::array<Rgb, 4> kFirst{kRed, kGreen, kBlue, kWhite};
constexpr std::array<Rgb, 4> kSecond{kWhite, kBlue, kGreen, kRed};
constexpr float kSourcesBackground = 0.25f;  // grey: a black picture is told apart from no picture

// The drawbox filters that paint one phase's quadrants while `when` holds.
std::string quadrant_boxes(const std::array<Rgb, 4>& colors, const char* when) {
    std::ostringstream out;
    for (int q = 0; q < 4; ++q) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%02X%02X%02X", colors[q][0], colors[q][1], colors[q][2]);
        out << (q == 0 ? "" : ",") << "drawbox=x=" << (q % 2) * kW / 2 << ":y=" << (q / 2) * kH / 2
            << ":w=" << kW / 2 << ":h=" << kH / 2 << ":color=" << hex << ":t=fill:enable='" << when << "'";
    }
    return out.str();
}

// `seconds` at 10 fps of the alternating phases; `codec` are the encoder's arguments.
bool make_clip(const std::string& path, const std::vector<std::string>& codec, int seconds = 2) {
    std::vector<std::string> args{"-f", "lavfi", "-i",
                                  "color=c=black:s=" + std::to_string(kW) + "x" + std::to_string(kH) +
                                      ":r=10:d=" + std::to_string(seconds),
                                  "-vf",
                                  quadrant_boxes(kFirst, "lt(mod(t,2),1)") + "," + quadrant_boxes(kSecond, "gte(mod(t,2),1)")};
    args.insert(args.end(), codec.begin(), codec.end());
    return TestUtil::ffmpeg_make(args, path);
}

// U Y Y V Y Y per four pixels of a row (4:1:1, the chroma of the four averaged), from planar
// 4:4:4 pictures: ffmpeg only reads this packing, it does not write it.
std::vector<unsigned char> pack_uyyvyy(const std::vector<unsigned char>& yuv444) {
    const size_t plane = static_cast<size_t>(kW) * kH;
    std::vector<unsigned char> out;
    out.reserve(yuv444.size() / 2);
    for (size_t frame = 0; frame + 3 * plane <= yuv444.size(); frame += 3 * plane) {
        const unsigned char* y = &yuv444[frame];
        const unsigned char* u = y + plane;
        const unsigned char* v = u + plane;
        for (size_t i = 0; i < plane; i += 4) {
            out.push_back(static_cast<unsigned char>((u[i] + u[i + 1] + u[i + 2] + u[i + 3] + 2) / 4));
            out.push_back(y[i]);
            out.push_back(y[i + 1]);
            out.push_back(static_cast<unsigned char>((v[i] + v[i + 1] + v[i + 2] + v[i + 3] + 2) / 4));
            out.push_back(y[i + 2]);
            out.push_back(y[i + 3]);
        }
    }
    return out;
}

// An RGGB Bayer mosaic of rgb24 pictures, 8 or 16 bits (little-endian) a site: ffmpeg reads
// Bayer pictures but does not write them.
std::vector<unsigned char> bayer_rggb(const std::vector<unsigned char>& rgb, bool sixteenBits) {
    std::vector<unsigned char> out;
    out.reserve(rgb.size() / 3 * (sixteenBits ? 2 : 1));
    const size_t pixels = rgb.size() / 3;
    for (size_t i = 0; i < pixels; ++i) {
        const size_t x = i % kW, y = (i / kW) % kH;
        const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
        const unsigned char value = rgb[i * 3 + channel];
        if (sixteenBits) out.push_back(value);  // low byte of value * 257
        out.push_back(value);
    }
    return out;
}

// The clip as a raw recording's stream file: every picture of the clip as ffmpeg converts it to
// `pixelFormat` (ffmpeg's name of `format`, or ours where ffmpeg cannot write it), one record each, 100 ms apart, with the footer.
bool make_recording(const std::string& path, VideoCaptureFormat format, const char* pixelFormat) {
    const std::string rawPath = path + ".raw";
    const bool uyyvyy = format == VideoCaptureFormat::uyyvyy;
    const bool bayer = format == VideoCaptureFormat::raw || format == VideoCaptureFormat::raw16;
    const char* made = uyyvyy ? "yuv444p" : bayer ? "rgb24" : pixelFormat;
    if (!make_clip(rawPath, {"-f", "rawvideo", "-pix_fmt", made})) return false;
    std::vector<unsigned char> bytes = read_entire_file(rawPath);
    if (uyyvyy) bytes = pack_uyyvyy(bytes);
    if (bayer) bytes = bayer_rggb(bytes, format == VideoCaptureFormat::raw16);
    const int64_t frameBytes = frame_byte_size(format, kW, kH);
    if (frameBytes <= 0 || bytes.empty() || bytes.size() % frameBytes != 0) return false;
    RawStreamWriter writer;
    if (!writer.open(path) || !writer.writeHeader(RawFileHeader{})) return false;
    std::vector<RawIndexEntry> index;
    for (int64_t n = 0; n < static_cast<int64_t>(bytes.size()) / frameBytes; ++n) {
        RawRecordHeader h;
        h.streamId = 1;
        h.width = kW;
        h.height = kH;
        h.kind = static_cast<int32_t>(format);
        h.sourceTimestamp = n + 1;
        h.recordTime = n * 100'000'000;
        h.payloadSize = frameBytes;
        index.push_back({writer.position(), h.recordTime});
        if (!writer.writeRecord(h, bytes.data() + n * frameBytes, nullptr, 0)) return false;
    }
    return writer.writeFooter(index.data(), static_cast<int32_t>(index.size())) && writer.close();
}

Config::PanoramaVideoStream stream_of(Kind kind) {
    Config::PanoramaVideoStream stream;
    stream.id = 1;
    stream.type = Config::PanoramaVideoStreamType::video;
    stream.typeData.video.capture.impl = kind;
    return stream;
}

Config::PanoramaVideoStream recording_stream(const std::string& file) {
    Config::PanoramaVideoStream stream = stream_of(Kind::raw_recording);
    stream.typeData.video.capture.implData.raw_recording().recoring_path = file;
    return stream;
}

Config::PanoramaVideoStream ffmpeg_stream(const std::string& file) {
    Config::PanoramaVideoStream stream = stream_of(Kind::ffmpeg);
    stream.typeData.video.capture.implData.ffmpeg().file = file;
    return stream;
}

// A project of one 2D video of `stream`, seen straight on by the default camera.
Config::ProjectSettings flat_video_project(const Config::PanoramaVideoStream& stream) {
    // Ahead of the default camera, which looks along -z.
    const Config::EntitySettings video = TestUtil::flat_video_of(stream, "Video", Vec3{0, 0, -8});
    Config::ProjectSettings project;
    project.background_color = Vec3{kSourcesBackground, kSourcesBackground, kSourcesBackground};
    project.background_behaviour = Config::CameraBackgroundBehaviour::hide;  // the colour, not the sky
    Config::SceneSettings scene;
    scene.scene_id = 0;
    scene.root_entity.id = "Scene root";
    scene.root_entity.children.push_back(video);
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    return project;
}

// The 2D video fixed to the view: a 640 x 480 pixel rectangle at the window's top-left corner.
Config::ProjectSettings view_fixed_project(const Config::PanoramaVideoStream& stream) {
    Config::ProjectSettings project = flat_video_project(stream);
    Config::PanoramaVideoSettings& pv = project.scene_manager.scenes[0].root_entity.children[0].typeData.panorama_video().pv;
    pv.typeData.flat_video_config.view_fixed = true;
    return project;
}

// A project of one stitched video (a video cube) of `stream`: one camera looking ahead along -z,
// whose lens images a disc of 0.6 rad around its axis, seen from the rig's centre.
Config::ProjectSettings stitched_project(const Config::PanoramaVideoStream& stream) {
    Config::ProjectSettings project = flat_video_project(stream);
    Config::EntitySettings& video = project.scene_manager.scenes[0].root_entity.children[0];
    video.position = Vec3{0, 0, 0};
    Config::PanoramaVideoSettings& pv = video.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::panorama_video_config;
    pv.basic_color_adjustments = true;
    Config::PanoramaVideoPanoramaVideoConfig& stitched = pv.typeData.panorama_video_config;
    stitched.use_gamma_correction = false;
    Config::CameraRigSettingsView view;
    view.no = stream.id;
    view.k = {0.5f, 0, 0, 0, 0};
    view.max_theta = 0.6f;
    stitched.camera_rig.views.push_back(view);
    project.default_camera_state.state.fov = 100.0f;
    return project;
}

bool near(const uint8_t* p, const Rgb& c, int tolerance) {
    for (int ch = 0; ch < 3; ++ch) {
        if (std::abs(p[ch] - c[ch]) > tolerance) return false;
    }
    return true;
}

// A colour as a grey picture shows it (BT.601 luma, what ffmpeg's gray conversion keeps).
Rgb grey_of(const Rgb& c) {
    const int y = static_cast<int>(std::lround(0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]));
    return {y, y, y};
}

// Ten kW x kH mono8 pictures: five of the first phase's quadrants, then five of the second's,
// as greys (what a machine-vision camera stand-in streams).
// An environment variable the child mirn_ui inherits; the previous value comes back when it goes.
struct ScopedEnv {
    ScopedEnv(const char* name, const std::string& value) : name(name) {
        if (const char* old = std::getenv(name)) previous = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (previous) {
            setenv(name, previous->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    const char* name;
    std::optional<std::string> previous;
};

// The loader's path with the folder of one stand-in SDK library first.
std::string fake_sdk_loader_path(const char* folder) {
    const char* loaderPath = std::getenv("LD_LIBRARY_PATH");
    return std::string(MIRN_FAKE_SDK_DIR) + "/" + folder + (loaderPath ? std::string(":") + loaderPath : "");
}

std::vector<unsigned char> grey_phase_pictures() {
    std::vector<unsigned char> pictures;
    for (int frame = 0; frame < 10; ++frame) {
        const auto* colors = frame < 5 ? &kFirst : &kSecond;
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                const Rgb& c = (*colors)[(y >= kH / 2 ? 2 : 0) + (x >= kW / 2 ? 1 : 0)];
                pictures.push_back(static_cast<unsigned char>(grey_of(c)[0]));
            }
        }
    }
    return pictures;
}

// Which phase the window shows: 1 or 2 when the four quadrants of the picture (the bounding box
// of everything that is not background) have that phase's colours (as greys for a grey source),
// 0 otherwise; `report` says why.
// The bounding box (x0, y0, x1, y1) of everything in the window that is not background; x1 < 0
// when there is nothing.
std::array<int32_t, 4> picture_box(const TestUtil::WindowPixels& image) {
    const int bg = static_cast<int>(std::lround(kSourcesBackground * 255));
    int32_t x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            if (near(image.at(x, y), Rgb{bg, bg, bg}, 12)) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    }
    return {x0, y0, x1, y1};
}

int shown_phase(const TestUtil::WindowPixels& image, bool grey, std::string& report) {
    const auto [x0, y0, x1, y1] = picture_box(image);
    std::ostringstream out;
    if (x1 - x0 < 32 || y1 - y0 < 32) {
        out << "no picture in a " << image.width << "x" << image.height << " window";
        report = out.str();
        return 0;
    }
    out << "picture at " << x0 << "," << y0 << " to " << x1 << "," << y1 << ":";
    std::array<const uint8_t*, 4> centres{};
    for (int q = 0; q < 4; ++q) {
        const int32_t x = x0 + (x1 - x0) * (1 + 2 * (q % 2)) / 4;
        const int32_t y = y0 + (y1 - y0) * (1 + 2 * (q / 2)) / 4;
        centres[q] = image.at(x, y);
        out << " (" << int{centres[q][0]} << "," << int{centres[q][1]} << "," << int{centres[q][2]} << ")";
    }
    report = out.str();
    for (int phase = 1; phase <= 2; ++phase) {
        const std::array<Rgb, 4>& colors = phase == 1 ? kFirst : kSecond;
        bool all = true;
        for (int q = 0; q < 4; ++q) all = all && near(centres[q], grey ? grey_of(colors[q]) : colors[q], 48);
        if (all) return phase;
    }
    return 0;
}

// The window as a binary PPM, for a look at a failure.
void save_ppm(const TestUtil::WindowPixels& image, const std::string& path) {
    const std::string header = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<unsigned char> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), image.rgb.begin(), image.rgb.end());
    write_entire_file(path, bytes);
}

class MirnUiSources : public TestUtil::MirnUi {
protected:
    static constexpr const char* kFirstFrame = "First frame presented";
    static constexpr double kFirstFrameSeconds = 90;
    static constexpr double kPhasesSeconds = 40;
    // Opens `project` in mirn_ui and waits until the window has shown both phases of the clip.
    // The phases are waited for from the station's first frame: beside busy loops (a load of 180
    // on three cores) that came 35 s after the start, and a wait counted from the start ran out
    // three frames later.
    void expectBothPhases(const Config::ProjectSettings& project, bool grey = false) {
        const std::string path = root_ + "/video.tproj";
        ASSERT_TRUE(project.save(path.c_str(), false));
        ASSERT_TRUE(startDrawing(path));
        expectBothPhasesShown(grey);
        EXPECT_EQ(terminate(), 0);
        ownDisplay_.reset();
    }
    // Starts the station on a project of `stream` alone, saved as root_/<name>, and expects the
    // status card in the source's place (the window saved as root_/<shot> without one); false when
    // the station did not start.
    bool expectCardOf(const Config::PanoramaVideoStream& stream, const std::string& name,
                      const std::string& shot = "window.ppm");
    // The status card on the running station's window (expect_status_card).
    void expectCard(const std::string& shot);
    // Starts mirn_ui with `project` on its own display and waits for its first frame; false (with
    // the failure recorded) when either does not come.
    bool startDrawing(const std::string& project) {
        // Each start of a case adds its lines to the same log.
        const size_t framesBefore = TestUtil::count_of(log_text(data_), kFirstFrame);
        if (!startOnOwnDisplay({project})) {
            ADD_FAILURE() << "Xvfb could not be started";
            return false;
        }
        if (!wait_for([&] { return TestUtil::count_of(log_text(data_), kFirstFrame) > framesBefore; },
                      kFirstFrameSeconds)) {
            ADD_FAILURE() << "no first frame within " << kFirstFrameSeconds << " s\n" << log_text(data_);
            return false;
        }
        return true;
    }
    // Waits until the running program's window has shown both phases of the clip.
    void expectBothPhasesShown(bool grey = false) {
        bool seen[3] = {false, false, false};
        std::string report;
        TestUtil::WindowPixels image;
        const bool both = wait_for(
            [&] {
                if (!grabWindow(image)) return false;
                seen[shown_phase(image, grey, report)] = true;
                return seen[1] && seen[2];
            },
            kPhasesSeconds);
        const std::string shot = root_ + "/window.ppm";
        if (!both) save_ppm(image, shot);
        EXPECT_TRUE(both) << "window in " << shot << "; first phase seen: " << seen[1] << ", second: " << seen[2] << "; last: " << report
                          << "\n"
                          << log_text(data_);
    }
};

// A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); -1 without it.
int64_t status_kb(pid_t pid, const std::string& field) {
    std::istringstream lines(TestUtil::read_text("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::atoll(line.c_str() + field.size() + 1);
    }
    return -1;
}

// A station that stands still (SIGSTOP) for 10 s: the clock then jumps by those 10 s, and an
// FFmpeg source decodes them as fast as it can. Its queue keeps no more than the seconds at the
// clock: the station's peak resident memory in the catch-up rises by less than 40 MB, and 20 s
// after it less than 8 MB stay. Before, the source queued all of those 10 s (82 MiB of 640 x 360
// pictures): the example project's peak rose by 73 MB (its clip's pictures are FFmpeg's own
// packets, freed after the catch-up), and an H.264 clip's by 75 MB, which stayed: its decoder's
// picture pool keeps the pictures it once held. With only the last 2 s queued, an H.264 clip's
// pool still kept 14 MB of them; late pictures are now queued as copies, freed with them.
TEST_F(MirnUiSources, AStandStillsCatchUpQueuesOnlyTheSecondsAtTheClock) {
    const std::string h264 = root_ + "/h264.mp4";
    ASSERT_TRUE(TestUtil::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=60", "-c:v",
                                       "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"},
                                      h264));
    const std::string h264Project = root_ + "/h264.tproj";
    ASSERT_TRUE(flat_video_project(ffmpeg_stream(h264)).save(h264Project.c_str(), false));
    struct Case {
        const char* what;
        std::string project;
    };
    const Case cases[] = {
        {"the example of two sources (a clip FFmpeg generates)", std::string(MIRN_SOURCE_ROOT) + "/examples/projects/two_sources.tproj"},
        {"a 60 s H.264 clip", h264Project},
    };
    // As an operator's station runs (the settings' defaults: the interface shown, the program's
    // own window size, multisampling): the render thread's slow frames are what lets the FFmpeg
    // source run ahead of the clock in the catch-up.
    ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::path(conf()).parent_path()));
    ASSERT_TRUE(Config::MirnSettings().save(conf().c_str(), false));
    spawnOptions_.ownProcessGroup = true;  // stopped: no SIGHUP when the runner's other tests end
    const std::string givenBack = "that its threads had freed were given back to the system";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t logged = TestUtil::count_of(log_text(data_), givenBack);
        ASSERT_TRUE(startDrawing(c.project));
        std::this_thread::sleep_for(std::chrono::seconds(10));  // past the start's own allocations
        // The peak is set back to the resident memory now ("5" to clear_refs).
        TestUtil::write_text("/proc/" + std::to_string(proc_.pid) + "/clear_refs", "5");
        const int64_t before = status_kb(proc_.pid, "VmRSS");
        ASSERT_GT(before, 0);
        ASSERT_TRUE(signal(SIGSTOP));
        std::this_thread::sleep_for(std::chrono::seconds(10));
        ASSERT_TRUE(signal(SIGCONT));
        // The catch-up is done when the memory the stall watch gives back 5 s after it is said.
        ASSERT_TRUE(wait_for([&] { return TestUtil::count_of(log_text(data_), givenBack) > logged; }, 60))
            << log_text(data_);
        const int64_t peak = status_kb(proc_.pid, "VmHWM");
        std::this_thread::sleep_for(std::chrono::seconds(20));
        const int64_t after = status_kb(proc_.pid, "VmRSS");
        std::printf("%s: resident before the stand-still %.1f MB, peak in its catch-up %.1f MB, 20 s later %.1f MB\n",
                    c.what, before / 1024.0, peak / 1024.0, after / 1024.0);
        EXPECT_LT(peak - before, 40 * 1024);
        EXPECT_LT(after - before, 8 * 1024);
        EXPECT_EQ(terminate(), 0);
        ownDisplay_.reset();
    }
}

TEST_F(MirnUiSources, FfmpegFilesOfSeveralCodecsPlay) {
    struct Case {
        const char* name;
        std::vector<std::string> codec;
    };
    const Case cases[] = {
        {"mpeg4.mp4", {"-c:v", "mpeg4", "-q:v", "2"}},
        {"h264.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}},
        {"rgb24.nut", {"-c:v", "rawvideo", "-pix_fmt", "rgb24"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = root_ + "/" + c.name;
        ASSERT_TRUE(make_clip(clip, c.codec));
        expectBothPhases(flat_video_project(ffmpeg_stream(clip)));
        expectBothPhases(stitched_project(ffmpeg_stream(clip)));
        expectBothPhases(view_fixed_project(ffmpeg_stream(clip)));
    }
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// One recordable format of a raw recording, by its name as ffmpeg (or our own packing) knows it.
struct RecordedFormat {
    VideoCaptureFormat format;
    const char* name;
};

class MirnUiRecordings : public MirnUiSources, public testing::WithParamInterface<RecordedFormat> {};

TEST_P(MirnUiRecordings, PlayInA2dVideoAndAVideoCube) {
    const RecordedFormat& c = GetParam();
    const std::string file = root_ + "/" + c.name + ".traw";
    ASSERT_TRUE(make_recording(file, c.format, c.name));
    const bool grey = c.format == VideoCaptureFormat::mono8 || c.format == VideoCaptureFormat::mono16;
    expectBothPhases(flat_video_project(recording_stream(file)), grey);
    expectBothPhases(stitched_project(recording_stream(file)), grey);
}

INSTANTIATE_TEST_SUITE_P(EachRecordableFormat, MirnUiRecordings,
                         testing::Values(RecordedFormat{VideoCaptureFormat::rgb, "rgb24"},
                                         RecordedFormat{VideoCaptureFormat::bgr, "bgr24"},
                                         RecordedFormat{VideoCaptureFormat::uyvy, "uyvy422"},
                                         RecordedFormat{VideoCaptureFormat::yuv, "yuv420p"},
                                         RecordedFormat{VideoCaptureFormat::mono8, "gray"},
                                         RecordedFormat{VideoCaptureFormat::yuyv, "yuyv422"},
                                         RecordedFormat{VideoCaptureFormat::uyyvyy, "uyyvyy"},
                                         RecordedFormat{VideoCaptureFormat::mono16, "gray16le"},
                                         RecordedFormat{VideoCaptureFormat::raw, "bayer_rggb8"},
                                         RecordedFormat{VideoCaptureFormat::raw16, "bayer_rggb16"}),
                         [](const testing::TestParamInfo<RecordedFormat>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

TEST_F(MirnUiSources, AGstreamerPipelinePlays) {
    // The pipeline plays the clip once, from the project's load: it lasts longer than the test
    // waits for the first frame and then for the phases.
    const std::string clip = root_ + "/long.mp4";
    ASSERT_TRUE(make_clip(clip, {"-c:v", "libx264", "-pix_fmt", "yuv420p"},
                          static_cast<int>(kFirstFrameSeconds + kPhasesSeconds) + 10));
    Config::PanoramaVideoStream stream = stream_of(Kind::gstreamer);
    stream.typeData.video.capture.implData.gstreamer().pipeline =
        "filesrc location=\"" + clip + "\" ! decodebin ! videoconvert ! video/x-raw,format=I420 ! mirnvideosink sync=true";
    stream.typeData.video.capture.implData.gstreamer().use_nvdec = false;
    expectBothPhases(flat_video_project(stream));
    expectBothPhases(stitched_project(stream));
}

// H.264 files typed as a pipeline with the source's defaults (HW Decode ticked, "Codec" H.265,
// Sync On Sink off): an mp4 of libx264's defaults (B-frames) through qtdemux and the same as
// Annex-B. A file is not live, so the sink holds it at the decoder's pace: the picture comes within
// 10 s of the station's first frame and no frame is refused or dropped. The mp4 with Sync On Sink
// ticked plays in real time, both phases.
TEST_F(MirnUiSources, TypedH264FilePipelinesPlayWithTheDefaults) {
    const std::string mp4 = root_ + "/b.mp4";
    ASSERT_TRUE(make_clip(mp4, {"-c:v", "libx264", "-pix_fmt", "yuv420p"},
                          static_cast<int>(kFirstFrameSeconds + kPhasesSeconds) + 10));
    const std::string annexB = root_ + "/b.h264";
    ASSERT_TRUE(TestUtil::ffmpeg_make({"-i", mp4, "-c", "copy", "-bsf:v", "h264_mp4toannexb"}, annexB));
    struct Case {
        const char* what;
        std::string text;
        bool sync;
    };
    for (const Case& c : std::vector<Case>{{"mp4, defaults", "filesrc location=\"" + mp4 + "\" ! qtdemux ! h264parse", false},
                                           {"Annex-B, defaults", "filesrc location=\"" + annexB + "\" ! h264parse", false},
                                           {"mp4, Sync On Sink", "filesrc location=\"" + mp4 + "\" ! qtdemux ! h264parse", true}}) {
        SCOPED_TRACE(c.what);
        Config::PanoramaVideoStream stream = stream_of(Kind::gstreamer);
        stream.typeData.video.capture.implData.gstreamer().pipeline = c.text;
        stream.typeData.video.capture.implData.gstreamer().use_sync = c.sync;
        const size_t logBefore = log_text(data_).size();
        const std::string path = root_ + "/video.tproj";
        ASSERT_TRUE(flat_video_project(stream).save(path.c_str(), false));
        ASSERT_TRUE(startDrawing(path));
        std::string report;
        TestUtil::WindowPixels image;
        const bool shown = wait_for([&] { return grabWindow(image) && shown_phase(image, false, report) != 0; }, 10.0);
        EXPECT_TRUE(shown) << report << "\n" << log_text(data_).substr(logBefore);
        if (c.sync) expectBothPhasesShown();
        EXPECT_EQ(terminate(), 0);
        ownDisplay_.reset();
        const std::string lines = log_text(data_).substr(logBefore);
        EXPECT_EQ(count_of(lines, "refused a coded frame"), 0u) << lines;
        EXPECT_EQ(count_of(lines, "Dropping data"), 0u) << lines;
        EXPECT_EQ(count_of(lines, "delivered no picture"), 0u) << lines;
    }
}

// Two pictures of different sizes in a loop (a flapping camera, a hostile sender) for 60 s: the
// source follows the new caps a few times, then stops with one warning and tries again after the
// restart wait; each note once.
TEST_F(MirnUiSources, CapsThatKeepChangingAreFollowedAFewTimes) {
    for (const auto& [name, size] : {std::pair{"img0.png", "64x48"}, std::pair{"img1.png", "80x60"}}) {
        ASSERT_TRUE(TestUtil::ffmpeg_make({"-f", "lavfi", "-i", std::string("testsrc=s=") + size, "-frames:v", "1"},
                                          root_ + "/" + name));
    }
    Config::PanoramaVideoStream stream = stream_of(Kind::gstreamer);
    stream.typeData.video.capture.implData.gstreamer().pipeline =
        "multifilesrc location=\"" + root_ + "/img%d.png\" loop=true caps=image/png,framerate=30/1 ! pngdec ! videoconvert";
    const std::string path = root_ + "/caps.tproj";
    ASSERT_TRUE(flat_video_project(stream).save(path.c_str(), false));
    ASSERT_TRUE(startDrawing(path));
    const char* kKeepChanging = "stream 1: its caps keep changing";
    ASSERT_TRUE(wait_for([&] { return count_of(log_text(data_), kKeepChanging) > 0; }, 30.0)) << log_text(data_);
    std::this_thread::sleep_for(std::chrono::seconds(60));  // the time the flapping is watched for
    EXPECT_EQ(terminate(), 0);
    const std::string lines = log_text(data_);
    EXPECT_EQ(count_of(lines, kKeepChanging), 1u) << lines;
    EXPECT_EQ(count_of(lines, "64 x 48"), 1u) << lines;  // each size's note once
    EXPECT_EQ(count_of(lines, "80 x 60"), 1u) << lines;
}

// FFmpeg's lines that avcodec_log logged ("avcodec_log()" in the record), and the phrase of the
// counts of those left out.
size_t ffmpeg_lines(const std::string& lines) {
    std::istringstream in(lines);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.find("avcodec_log() [") != std::string::npos;
    return n;
}
constexpr const char* kFfmpegCount = "more lines of FFmpeg's were left out in";

// A damaged H.264 clip through an FFmpeg source (its decoder on half the machine's cores, one
// thread context each): FFmpeg's lines about it reach the station's log, the first lines of the
// source's run and, when the station ends, the count of the rest; nothing of FFmpeg's reaches
// standard error.
TEST_F(MirnUiSources, FfmpegsOwnLinesGoToTheLogNotToStandardError) {
    const std::string clip = root_ + "/damaged.h264";
    ASSERT_TRUE(TestUtil::make_damaged_h264(clip, 20, 0.1));
    Config::PanoramaVideoStream stream = ffmpeg_stream(clip);
    stream.typeData.video.capture.implData.ffmpeg().loop = true;
    const std::string path = root_ + "/damaged.tproj";
    ASSERT_TRUE(flat_video_project(stream).save(path.c_str(), false));
    ASSERT_TRUE(startDrawing(path));
    EXPECT_TRUE(wait_for([&] { return count_of(log_text(data_), "[h264 @ 0x") >= 5; }, 60.0)) << log_text(data_);
    std::this_thread::sleep_for(std::chrono::seconds(5));  // some seconds of the damaged stream
    EXPECT_EQ(terminate(), 0);
    // The station's output repeats its log's records ("[level] src/..."), and the counts among
    // them name FFmpeg's lines too; FFmpeg's own would stand there without a record's prefix.
    const std::string output = TestUtil::read_text(proc_.output);
    std::istringstream outputLines(output);
    size_t ffmpegOwn = 0;
    for (std::string line; std::getline(outputLines, line);) {
        ffmpegOwn += line.find("h264 @") != std::string::npos && line.find("] src/") == std::string::npos;
    }
    EXPECT_EQ(ffmpegOwn, 0u) << output;
    const std::string lines = log_text(data_);
    // The first lines of the decoder's run, and a few of the demuxer's and of the probe's decoder,
    // whatever the number of the decoder's threads.
    EXPECT_LE(ffmpeg_lines(lines), 3 * static_cast<size_t>(kFfmpegFirstLines)) << lines;
    EXPECT_EQ(count_of(lines, kFfmpegCount), 1u) << lines;
}

// A damaged H.264 clip through an FFmpeg source (its decoder on half the machine's cores, one
// thread context each), beside a typed pipeline with avdec_h264 (whose plug-in sets FFmpeg's
// log callback when it loads), for over a minute: the damaged source's lines stay in the
// station's log, as its first lines and then a count, never 10 lines a second per thread.
TEST_F(MirnUiSources, ADamagedSourceBesideAnAvdecPipelineSaysItsFirstLinesThenACount) {
    const std::string clip = root_ + "/damaged.h264";
    ASSERT_TRUE(TestUtil::make_damaged_h264(clip, 20, 0.1));
    const std::string mp4 = root_ + "/clean.mp4";
    ASSERT_TRUE(make_clip(mp4, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 300));  // plays throughout
    Config::PanoramaVideoStream pipeline = stream_of(Kind::gstreamer);
    pipeline.typeData.video.capture.implData.gstreamer().pipeline =
        "filesrc location=\"" + mp4 + "\" ! qtdemux ! h264parse ! avdec_h264 ! videoconvert ! video/x-raw,format=I420 ! "
        "mirnvideosink sync=true";
    pipeline.typeData.video.capture.implData.gstreamer().use_nvdec = false;
    Config::ProjectSettings project = flat_video_project(pipeline);
    // The damaged source plays behind the camera, out of the picture that is read back.
    Config::PanoramaVideoStream damaged = ffmpeg_stream(clip);
    damaged.id = 2;
    damaged.typeData.video.capture.implData.ffmpeg().loop = true;
    project.scene_manager.scenes[0].root_entity.children.push_back(TestUtil::flat_video_of(damaged, "Damaged", Vec3{0, 0, 8}));
    const std::string path = root_ + "/beside.tproj";
    ASSERT_TRUE(project.save(path.c_str(), false));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(startDrawing(path));
    // The pipeline's picture: its avdec_h264, and so GStreamer's libav plug-in, is loaded by now.
    std::string report;
    TestUtil::WindowPixels image;
    ASSERT_TRUE(wait_for([&] { return grabWindow(image) && shown_phase(image, false, report) != 0; }, kPhasesSeconds))
        << report << "\n" << log_text(data_);
    const size_t shownAt = log_text(data_).size();
    // FFmpeg's lines after that: the first lines of the source's run if they are still to come,
    // and its count a minute after its first line left out (the damage goes on in every loop).
    const bool counted = wait_for([&] { return count_of(log_text(data_).substr(shownAt), kFfmpegCount) > 0; }, 150.0);
    EXPECT_EQ(terminate(), 0);
    const std::string lines = log_text(data_);
    EXPECT_TRUE(counted) << "no count of FFmpeg's lines after the pipeline played:\n" << lines.substr(shownAt);
    std::printf("%zu of FFmpeg's lines and %zu counts in %.0f s of the station\n", ffmpeg_lines(lines),
                count_of(lines, kFfmpegCount),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    // The first lines of the decoder's run, and a few of the demuxer's and of the probe's decoder.
    EXPECT_GE(ffmpeg_lines(lines), 5u) << lines;
    EXPECT_LE(ffmpeg_lines(lines), 3 * static_cast<size_t>(kFfmpegFirstLines)) << lines;
    EXPECT_LE(count_of(lines, kFfmpegCount), 4u) << lines;
}

// A Matroska file whose DocType is a terminal's title sequence (ESC ] 2 ; PWN BEL): FFmpeg
// names the DocType in a warning, which reaches the log and standard error written out.
TEST_F(MirnUiSources, AFilesControlBytesReachNeitherTheLogNorStandardError) {
    const std::string file = root_ + "/title.mkv";
    ASSERT_TRUE(TestUtil::make_mkv_with_doc_type(file, "\x1b]2;PWN\x07"));
    Config::PanoramaVideoStream stream = ffmpeg_stream(file);
    stream.typeData.video.capture.implData.ffmpeg().loop = true;
    const std::string path = root_ + "/title.tproj";
    ASSERT_TRUE(flat_video_project(stream).save(path.c_str(), false));
    ASSERT_TRUE(startDrawing(path));
    EXPECT_TRUE(wait_for([&] { return count_of(log_text(data_), "Unknown EBML doctype") > 0; }, 60.0)) << log_text(data_);
    EXPECT_EQ(terminate(), 0);
    const std::string lines = log_text(data_);
    const std::string output = TestUtil::read_text(proc_.output);
    EXPECT_GE(count_of(lines, "Unknown EBML doctype '\\x1b]2;PWN\\x07'"), 1u) << lines;
    EXPECT_GE(count_of(output, "Unknown EBML doctype '\\x1b]2;PWN\\x07'"), 1u) << output;
    EXPECT_EQ(TestUtil::raw_control_bytes(lines), 0u) << lines;
    EXPECT_EQ(TestUtil::raw_control_bytes(output), 0u) << output;
}

TEST_F(MirnUiSources, RtpStreamsPlay) {
    // ffmpeg pushes the clip in a loop to a UDP port; the source listens there. H.264 repeats its
    // parameter sets at every key frame (the receiver adds none), so a late start still decodes.
    struct Case {
        const char* name;
        Config::NvdecCodec codec;
        std::vector<std::string> encode;
    };
    const Case cases[] = {
        {"H.264", Config::NvdecCodec::h264,
         {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "5", "-x264-params", "repeat-headers=1"}},
        {"MJPEG", Config::NvdecCodec::m_j_p_e_g, {"-c:v", "mjpeg", "-huffman", "default", "-pix_fmt", "yuvj420p"}},
    };
    const std::string clip = root_ + "/rtp.nut";
    ASSERT_TRUE(make_clip(clip, {"-c:v", "rawvideo", "-pix_fmt", "rgb24"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t port = TestUtil::free_port(true);
        std::vector<std::string> sender{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re",
                                        "-stream_loop", "-1", "-i", clip};
        sender.insert(sender.end(), c.encode.begin(), c.encode.end());
        sender.insert(sender.end(), {"-sdp_file", root_ + "/rtp.sdp", "-f", "rtp", "rtp://127.0.0.1:" + std::to_string(port)});
        TestUtil::ChildProcess peer(sender);
        ASSERT_TRUE(peer.started());
        Config::PanoramaVideoStream stream = stream_of(Kind::rtp);
        stream.typeData.video.capture.implData.rtp().port = port;
        stream.typeData.video.image_transfer.nvdec_codec = c.codec;
        expectBothPhases(flat_video_project(stream));
    }
}

TEST_F(MirnUiSources, AGigECameraPlays) {
    // The simulated camera sits in a network namespace behind a veth pair; mirn_ui (with its X
    // server) runs in the other end's namespace, finds the camera by discovery, takes control and
    // shows its mono8 pictures: the two phases' quadrants as greys, five frames each at 10 frames
    // a second (a slower camera would trip the transfer's black-frame time-out between frames).
    TestUtil::NetPair net(20);
    if (!net.ok()) GTEST_SKIP() << "network namespaces need root";
    const std::vector<unsigned char> pictures = grey_phase_pictures();
    const std::string frames = root_ + "/gige_pictures.raw";
    write_entire_file(frames, pictures);
    TestUtil::ReadyProcess camera(net.inCamera({GIGE_SIM_CAMERA, "--bind", "0.0.0.0", "--report-ip", net.cameraIp(),
                                                "--serial", "E2E1", "--xml", TestUtil::write_sim_description(false),
                                                "--width", std::to_string(kW), "--height", std::to_string(kH), "--fps",
                                                "10", "--frames-file", frames}),
                                  true);
    Config::PanoramaVideoStream stream = stream_of(Kind::gig_e);
    stream.typeData.video.width = kW;
    stream.typeData.video.height = kH;
    auto& gige = stream.typeData.video.capture.implData.gig_e();
    gige.serial = "E2E1";
    gige.pixel_format = VideoCaptureFormat::mono8;
    net.onHost([&] { expectBothPhases(flat_video_project(stream), true); });
}

// Whether the picture moves: the share of the picture's pixels (one in 64, inside the box of
// everything that is not background in `a`) whose grey changed between two grabs. The fake
// camera's diagonal ramp moves on by a grey level or so with every frame; a picture that stands
// still is drawn the same each time.
double moving_share(const TestUtil::WindowPixels& a, const TestUtil::WindowPixels& b) {
    const auto [x0, y0, x1, y1] = picture_box(a);
    if (x1 - x0 < 32 || y1 - y0 < 32 || a.width != b.width || a.height != b.height) return 0.0;
    int64_t changed = 0, sampled = 0;
    for (int32_t y = y0; y <= y1; y += 8) {
        for (int32_t x = x0; x <= x1; x += 8) {
            ++sampled;
            changed += a.at(x, y)[0] != b.at(x, y)[0];
        }
    }
    return sampled == 0 ? 0.0 : double(changed) / double(sampled);
}

TEST_F(MirnUiSources, AGigECameraThatHangsComesBack) {
    // Debian's fake GigE Vision camera (aravis) takes the stream destination when acquisition
    // starts. mirn_ui runs in the host end of a veth pair, the camera in the other end. The camera
    // process is stopped for 4 s (the capture restarts on the stall meanwhile) and continued:
    // its moving ramp must be back in the window within 5 s, three times in a row.
    if (std::system("command -v arv-fake-gv-camera-0.8 >/dev/null") != 0) GTEST_SKIP() << "aravis-tools not installed";
    TestUtil::NetPair net(21);
    if (!net.ok()) GTEST_SKIP() << "network namespaces need root";
    TestUtil::ReadyProcess camera(net.inCamera({"arv-fake-gv-camera-0.8", "-i", net.cameraInterface(), "-s", "GV69"}),
                                  false);
    ASSERT_TRUE(camera.started());
    Config::PanoramaVideoStream stream = stream_of(Kind::gig_e);
    stream.typeData.video.width = 512;
    stream.typeData.video.height = 512;
    auto& gige = stream.typeData.video.capture.implData.gig_e();
    gige.serial = "GV69";
    gige.pixel_format = VideoCaptureFormat::mono8;
    gige.restart_on_stall = true;
    net.onHost([&] {
        const std::string path = root_ + "/gige.tproj";
        ASSERT_TRUE(flat_video_project(stream).save(path.c_str(), false));
        ASSERT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";
        TestUtil::WindowPixels previous, image;
        double share = 0.0;
        // Moving in two grabs after each other: a change of the picture to the no-signal card
        // is one change only.
        auto moving = [&] {
            int streak = 0;
            return [&, streak]() mutable {
                if (!grabWindow(image)) return false;
                share = moving_share(previous, image);
                streak = share > 0.2 ? streak + 1 : 0;
                std::swap(previous, image);
                return streak >= 2;
            };
        };
        ASSERT_TRUE(wait_for(moving(), 60)) << "moving share " << share << "\n" << log_text(data_);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            camera.signal(SIGSTOP);
            std::this_thread::sleep_for(std::chrono::seconds(4));  // the camera hangs, past the stall detection
            camera.signal(SIGCONT);
            const auto continued = std::chrono::steady_clock::now();
            const bool back = wait_for(moving(), 5.0);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - continued).count();
            if (!back) save_ppm(previous, root_ + "/hung_camera.ppm");
            ASSERT_TRUE(back) << "no moving picture " << seconds << " s after the camera went on (moving share "
                              << share << ")\n" << log_text(data_);
            std::printf("round %d: picture back %.2f s after the camera went on\n", round, seconds);
        }
        const std::string log = log_text(data_);
        EXPECT_NE(log.find("Capture stall detected, restarting GigE camera"), std::string::npos) << log;
        EXPECT_EQ(terminate(), 0);
        ownDisplay_.reset();
    });
}

// A camera whose first acquisition sends nothing (the simulated camera, told so): mirn_ui
// restarts the capture 2 s after the start without a first frame, and the camera's pictures
// then reach the window.
TEST_F(MirnUiSources, AGigECameraWithoutAFirstFrameIsRestarted) {
    TestUtil::NetPair net(22);
    if (!net.ok()) GTEST_SKIP() << "network namespaces need root";
    const std::string frames = root_ + "/quiet_pictures.raw";
    write_entire_file(frames, grey_phase_pictures());
    TestUtil::ReadyProcess camera(net.inCamera({GIGE_SIM_CAMERA, "--bind", "0.0.0.0", "--report-ip", net.cameraIp(),
                                                "--serial", "E2E2", "--xml", TestUtil::write_sim_description(false),
                                                "--width", std::to_string(kW), "--height", std::to_string(kH), "--fps",
                                                "10", "--frames-file", frames, "--quiet-starts", "1",
                                                "--latch-destination", "--heartbeat-ms", "1000"}),
                                  true);
    Config::PanoramaVideoStream stream = stream_of(Kind::gig_e);
    stream.typeData.video.width = kW;
    stream.typeData.video.height = kH;
    auto& gige = stream.typeData.video.capture.implData.gig_e();
    gige.serial = "E2E2";
    gige.pixel_format = VideoCaptureFormat::mono8;
    gige.restart_on_stall = true;
    net.onHost([&] {
        const std::string path = root_ + "/video.tproj";
        ASSERT_TRUE(flat_video_project(stream).save(path.c_str(), false));
        ASSERT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";
        std::string report;
        TestUtil::WindowPixels image;
        const bool shown = wait_for([&] { return grabWindow(image) && shown_phase(image, true, report) != 0; }, 60);
        EXPECT_TRUE(shown) << report << "\n" << log_text(data_);
        // The log file is written out every few seconds (at once only for errors): the warning
        // of the restart, made before the pictures came, may reach it after them.
        EXPECT_TRUE(wait_for([&] { return log_text(data_).find("no first frame") != std::string::npos; }, 15))
            << log_text(data_);
        EXPECT_EQ(terminate(), 0);
        ownDisplay_.reset();
    });
}

TEST_F(MirnUiSources, ASpinnakerCameraPlays) {
    // mirn_ui loads the stand-in Spinnaker wrapper from the loader's path; the wrapper, scripted
    // through the environment, lists one camera that streams the two phases' quadrants as mono8
    // greys, five frames each at 10 frames a second. The source finds it on its one-second tick
    // and starts it by itself.
    const std::vector<unsigned char> pictures = grey_phase_pictures();
    const std::string frames = root_ + "/spinnaker_pictures.raw";
    write_entire_file(frames, pictures);
    const ScopedEnv env[] = {
        {"LD_LIBRARY_PATH", fake_sdk_loader_path("spinnaker")},
        {"FAKE_SPINNAKER_CAMERA", "SPN1," + std::to_string(kW) + "," + std::to_string(kH)},
        {"FAKE_SPINNAKER_FRAMES_FILE", frames},
        {"FAKE_SPINNAKER_FRAME_INTERVAL_US", "100000"},
    };
    Config::PanoramaVideoStream stream = stream_of(Kind::spinnaker);
    stream.typeData.video.width = kW;
    stream.typeData.video.height = kH;
    auto& spinnaker = stream.typeData.video.capture.implData.spinnaker();
    spinnaker.uuid = "SPN1";
    spinnaker.pixel_format = VideoCaptureFormat::mono8;
    expectBothPhases(flat_video_project(stream), true);
}

TEST_F(MirnUiSources, ALucidCameraPlays) {
    // mirn_ui loads the stand-in Arena library from the loader's path; scripted through the
    // environment, it lists one camera that streams the two phases' quadrants as mono8 greys.
    // The source finds it by serial in its first device list and starts it.
    const std::string frames = root_ + "/lucid_pictures.raw";
    write_entire_file(frames, grey_phase_pictures());
    const ScopedEnv env[] = {
        {"LD_LIBRARY_PATH", fake_sdk_loader_path("arena")},
        {"FAKE_ARENA_CAMERA", "LUC1,10.9.8.7," + std::to_string(kW) + "," + std::to_string(kH)},
        {"FAKE_ARENA_FRAMES_FILE", frames},
        {"FAKE_ARENA_FRAME_INTERVAL_US", "100000"},
    };
    Config::PanoramaVideoStream stream = stream_of(Kind::lucid);
    stream.typeData.video.width = kW;
    stream.typeData.video.height = kH;
    auto& lucid = stream.typeData.video.capture.implData.lucid();
    lucid.serial = "LUC1";
    lucid.pixel_format = VideoCaptureFormat::mono8;
    expectBothPhases(flat_video_project(stream), true);
}

TEST_F(MirnUiSources, AnIdsCameraPlays) {
    // The stand-in uEye library, scripted the same way, gives the greys as colour images (each
    // byte three times), so the picture reaches the screen without Bayer interpolation.
    const std::string frames = root_ + "/ids_pictures.raw";
    write_entire_file(frames, grey_phase_pictures());
    const ScopedEnv env[] = {
        {"LD_LIBRARY_PATH", fake_sdk_loader_path("ueye")},
        {"FAKE_UEYE_CAMERA", "IDS1,7," + std::to_string(kW) + "," + std::to_string(kH)},
        {"FAKE_UEYE_FRAMES_FILE", frames},
        {"FAKE_UEYE_FRAME_INTERVAL_US", "100000"},
    };
    Config::PanoramaVideoStream stream = stream_of(Kind::ids);
    stream.typeData.video.width = kW;
    stream.typeData.video.height = kH;
    auto& ids = stream.typeData.video.capture.implData.ids();
    ids.serial = "IDS1";
    ids.raw = false;
    ids.capture_rate = 10.0f;
    expectBothPhases(flat_video_project(stream), true);
}

TEST_F(MirnUiSources, RtspCamerasPlay) {
    // The tests' RTSP server (GStreamer's RTSP server library) plays the clip at its own pace as
    // H.264 and as JPEG; the source is given a URL with credentials that the server never asks
    // for, and the log must not show the password.
    const std::string clip = root_ + "/rtsp.mp4";
    ASSERT_TRUE(make_clip(clip, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 30));
    const std::string decode = "filesrc location=\"" + clip + "\" ! qtdemux ! h264parse ! avdec_h264 ! videoconvert ! "
                               "video/x-raw,format=I420";
    const uint16_t port = TestUtil::free_port(false);
    TestUtil::ChildProcess server({MIRN_RTSP_TEST_SERVER, std::to_string(port), "none", "", "", "0",
                                   "/h264", "( " + decode + " ! x264enc tune=zerolatency key-int-max=5 ! rtph264pay name=pay0 pt=96 )",
                                   "/jpeg", "( " + decode + " ! jpegenc ! rtpjpegpay name=pay0 pt=26 )"});
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(wait_for([&] { return TestUtil::tcp_port_listening(port); }, 10.0));
    struct Case {
        const char* path;
        Config::NvdecCodec codec;
    };
    for (const Case& c : {Case{"/h264", Config::NvdecCodec::h264}, Case{"/jpeg", Config::NvdecCodec::m_j_p_e_g}}) {
        SCOPED_TRACE(c.path);
        Config::PanoramaVideoStream stream = stream_of(Kind::rtsp);
        stream.typeData.video.capture.implData.rtsp().url = "rtsp://viewer:Url-Pa55@127.0.0.1:" + std::to_string(port) + c.path;
        stream.typeData.video.image_transfer.nvdec_codec = c.codec;
        expectBothPhases(flat_video_project(stream));
    }
    EXPECT_EQ(log_text(data_).find("Url-Pa55"), std::string::npos) << "the password is never logged";
}

TEST_F(MirnUiSources, AClonePlaysItsSourcesPicture) {
    // The source plays behind the camera, out of sight; the clone shows its picture ahead.
    const std::string clip = root_ + "/source.mp4";
    ASSERT_TRUE(make_clip(clip, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}));
    for (bool stitched : {false, true}) {
        SCOPED_TRACE(stitched ? "video cube" : "2D video");
        Config::PanoramaVideoStream clone = stream_of(Kind::clone);
        clone.typeData.video.capture.implData.clone().clone_stream = "Source:1";  // the source's stream 1
        clone.typeData.video.capture.implData.clone().use_texture = true;
        Config::ProjectSettings project = stitched ? stitched_project(clone) : flat_video_project(clone);
        Config::EntitySettings source = flat_video_project(ffmpeg_stream(clip)).scene_manager.scenes[0].root_entity.children[0];
        source.id = "Source";
        source.position = Vec3{0, 0, 8};
        project.scene_manager.scenes[0].root_entity.children.push_back(source);
        expectBothPhases(project);
    }
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// The desktop camera aims where the project's default view says: turned 0.3 rad to the left of
// the 2D video ahead, the picture's centre lies right of the window's centre by f tan(0.3) of the
// half width (f = 1 / tan(50 degrees), the default 100-degree field of view). Dragging the mouse
// 300 px to the left with the left button held turns the camera 0.3 rad further.
TEST_F(MirnUiSources, TheDesktopCameraAimsByTheProjectAndTheMouseTurnsIt) {
    const std::string clip = root_ + "/long.mp4";
    ASSERT_TRUE(make_clip(clip, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 30));
    Config::ProjectSettings project = flat_video_project(ffmpeg_stream(clip));
    project.default_camera_state.startupCamera = Config::StartupCameraType::fps;
    project.default_camera_state.state.yaw = 0.3f;
    project.default_camera_state.state.fov = 100.0f;
    const std::string path = root_ + "/camera.tproj";
    ASSERT_TRUE(project.save(path.c_str(), false));
    ASSERT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";

    TestUtil::WindowPixels image;
    const float f = 1.0f / std::tan(50.0f * 3.14159265f / 180.0f);
    std::string report;
    auto centred_at = [&](float yaw) {
        if (!grabWindow(image)) return false;
        const auto [x0, y0, x1, y1] = picture_box(image);
        if (x1 - x0 < 32) return false;
        const float expected = image.width * 0.5f * (1.0f + f * std::tan(yaw));
        const float centre = (x0 + x1) * 0.5f;
        report = "picture centre x " + std::to_string(centre) + ", expected " + std::to_string(expected) +
                 " in a window " + std::to_string(image.width) + " wide";
        return std::fabs(centre - expected) < 30.0f;
    };
    ASSERT_TRUE(wait_for([&] { return centred_at(0.3f); }, 40)) << report << "\n" << log_text(data_);

    const std::string display = "DISPLAY=" + ownDisplay_->display() + " xdotool ";
    auto xdotool = [&](const std::string& args) { return std::system((display + args + " >/dev/null 2>&1").c_str()) == 0; };
    ASSERT_TRUE(pointAt(image.width / 2, image.height / 2));
    ASSERT_TRUE(xdotool("sleep 0.3 mousedown 1 sleep 0.3 mousemove_relative -- -150 0 sleep 0.2 "
                        "mousemove_relative -- -150 0 sleep 0.3 mouseup 1"));
    EXPECT_TRUE(wait_for([&] { return centred_at(0.6f); }, 20)) << report;
    EXPECT_EQ(terminate(), 0);
}

// Separate projections draw the video through each monitor's projection screen: with the
// "identical" layout on the one monitor the picture is seen; corners from the settings file that
// make no screen leave that monitor clear and the program runs on.
TEST_F(MirnUiSources, SeparateProjectionsShowTheVideoAndSurviveADegenerateScreen) {
    const std::string clip = root_ + "/long.mp4";
    ASSERT_TRUE(make_clip(clip, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 30));
    const std::string path = root_ + "/separate.tproj";
    ASSERT_TRUE(flat_video_project(ffmpeg_stream(clip)).save(path.c_str(), false));
    for (bool degenerate : {false, true}) {
        SCOPED_TRACE(degenerate ? "degenerate custom screen" : "identical");
        Config::MirnSettings settings;
        settings.window.hide_gui = true;
        settings.window.rendering_mode = Config::RenderingMode::separate_projections;
        settings.window.per_monitor_projection_layout =
            degenerate ? Config::SeparateProjectionLayout::custom : Config::SeparateProjectionLayout::identical;
        settings.window.custom_monitor_projections.assign(1, Config::CustomMonitorProjection{});
        Config::CustomMonitorProjection& c = settings.window.custom_monitor_projections[0];
        c.lower_right_corner = c.lower_left_corner;
        c.upper_left_corner = c.lower_left_corner;
        std::filesystem::create_directories(path_directory(conf()));
        ASSERT_TRUE(settings.save(conf().c_str(), false));
        // Both passes' stations write one log: this one's lines begin here. (The second pass once
        // took the first station's "First frame presented" for its own and signalled a station
        // that was still starting, before it had its handlers: exit status 143.)
        const size_t logFrom = log_text(data_).size();
        const auto presented = [&] { return log_text(data_).find("First frame presented", logFrom) != std::string::npos; };
        ASSERT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";
        TestUtil::WindowPixels image;
        // The picture of a frame the station presented: a window that has not yet drawn its first
        // (8 s into a start at a load of 100) may hold anything.
        auto pictured = [&] {
            if (!presented() || !grabWindow(image)) return false;
            const auto box = picture_box(image);
            return box[2] - box[0] >= 32;
        };
        if (degenerate) {
            ASSERT_TRUE(wait_for(presented, 60)) << log_text(data_);
            // The video never shows on that monitor. (A loaded machine may show parts of the window
            // black for a moment, before a frame reaches them: that is no picture of the video.)
            std::string report;
            int shown = 0;
            for (int sample = 0; sample < 20; ++sample) {
                if (grabWindow(image) && shown_phase(image, false, report) != 0) ++shown;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            EXPECT_EQ(shown, 0) << report;
        } else {
            EXPECT_TRUE(wait_for(pictured, 40)) << log_text(data_);
        }
        EXPECT_EQ(terminate(), 0);
        ownDisplay_.reset();
    }
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// The pixels of the "No Signal" card in the window: the card's opaque black box with red text
// ("No Signal" and its detail line) over the grey background.
struct CardPixels {
    int32_t black = 0;
    int32_t red = 0;
};

CardPixels card_pixels(const TestUtil::WindowPixels& image) {
    CardPixels count;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = image.at(x, y);
            if (p[0] < 16 && p[1] < 16 && p[2] < 16) ++count.black;
            if (p[0] > 120 && p[1] < 80 && p[2] < 80) ++count.red;
        }
    }
    return count;
}

// An RTSP camera that never answers (nothing listens on its port): its 2D video shows a card,
// the one that says why it cannot open, not nothing; the errors name the source and not the
// credentials.
TEST_F(MirnUiSources, ANeverConnectedRtspSourceShowsACard) {
    const uint16_t port = TestUtil::free_port(false);
    Config::PanoramaVideoStream stream = stream_of(Kind::rtsp);
    const std::string where = "127.0.0.1:" + std::to_string(port) + "/h264";
    stream.typeData.video.capture.implData.rtsp().url = "rtsp://viewer:Url-Pa55@" + where;
    stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
    const std::string path = root_ + "/silent.tproj";
    ASSERT_TRUE(flat_video_project(stream).save(path.c_str(), false));
    ASSERT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";
    TestUtil::WindowPixels image;
    CardPixels card;
    const bool shown = wait_for(
        [&] {
            if (!grabWindow(image)) return false;
            card = card_pixels(image);
            return card.black > image.width * image.height / 100 && card.red > 200;
        },
        40);
    const std::string shot = root_ + "/window.ppm";
    if (!shown) save_ppm(image, shot);
    EXPECT_TRUE(shown) << "window in " << shot << ": " << card.black << " black, " << card.red << " red pixels\n"
                       << log_text(data_);
    // The retries' lines name the source (the entity is known from the program's first frames on).
    const std::string named = "RTSP client error: Failed to connect to 127.0.0.1:" + std::to_string(port) +
                              ": Connection refused (source \"Video\", stream 1, rtsp://" + where + ")";
    EXPECT_TRUE(wait_for([&] { return log_text(data_).find(named) != std::string::npos; }, 30)) << log_text(data_);
    EXPECT_EQ(terminate(), 0);
    const std::string log = log_text(data_);
    EXPECT_EQ(log.find("Url-Pa55"), std::string::npos) << "the password is never logged";
    EXPECT_EQ(log.find("viewer"), std::string::npos) << "nor the user name";
}

// The RTSP server goes away and comes back on the same port: the source retries (one error
// line per attempt, naming the source), says once that it plays again, and the picture is back.
TEST_F(MirnUiSources, AnRtspSourceReconnectsAfterTheServerCameBack) {
    const std::string clip = root_ + "/rtsp.mp4";
    ASSERT_TRUE(make_clip(clip, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 60));
    const std::string decode = "filesrc location=\"" + clip + "\" ! qtdemux ! h264parse ! avdec_h264 ! videoconvert ! "
                               "video/x-raw,format=I420";
    const uint16_t port = TestUtil::free_port(false);
    const std::vector<std::string> serverArgs{
        MIRN_RTSP_TEST_SERVER, std::to_string(port), "none", "", "", "0",
        "/h264",               "( " + decode + " ! x264enc tune=zerolatency key-int-max=5 ! rtph264pay name=pay0 pt=96 )"};
    auto server = std::make_unique<TestUtil::ChildProcess>(serverArgs);
    ASSERT_TRUE(server->started());
    ASSERT_TRUE(wait_for([&] { return TestUtil::tcp_port_listening(port); }, 10.0));

    Config::PanoramaVideoStream stream = stream_of(Kind::rtsp);
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/h264";
    stream.typeData.video.capture.implData.rtsp().url = url;
    stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
    const std::string path = root_ + "/camera.tproj";
    ASSERT_TRUE(flat_video_project(stream).save(path.c_str(), false));
    ASSERT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";
    TestUtil::WindowPixels image;
    std::string report;
    const auto playing = [&] { return grabWindow(image) && shown_phase(image, false, report) != 0; };
    ASSERT_TRUE(wait_for(playing, 40)) << report << "\n" << log_text(data_);

    // The outage: the server ends; the source fails and retries every 2 s.
    server.reset();
    const std::string failure = "(source \"Video\", stream 1, " + url + ")";
    const auto failures = [&] {
        const std::string log = log_text(data_);
        int count = 0;
        for (size_t at = log.find(failure); at != std::string::npos; at = log.find(failure, at + 1)) ++count;
        return count;
    };
    ASSERT_TRUE(wait_for([&] { return failures() >= 2; }, 40)) << log_text(data_);

    server = std::make_unique<TestUtil::ChildProcess>(serverArgs);
    ASSERT_TRUE(server->started());
    ASSERT_TRUE(wait_for([&] { return TestUtil::tcp_port_listening(port); }, 10.0));
    const std::string back = "RTSP source \"Video\", stream 1, " + url + " plays again after";
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(back) != std::string::npos; }, 40)) << log_text(data_);
    // The picture plays again: both phases of the clip.
    bool seen[3] = {false, false, false};
    EXPECT_TRUE(wait_for(
        [&] {
            if (!grabWindow(image)) return false;
            seen[shown_phase(image, false, report)] = true;
            return seen[1] && seen[2];
        },
        40))
        << report;
    EXPECT_EQ(terminate(), 0);
    const std::string log = log_text(data_);
    const size_t first = log.find(back);
    EXPECT_EQ(log.find(back, first + 1), std::string::npos) << "one line for the reconnection\n" << log;
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// Recording and playback driven from inside the program by the recording-steps test plug-in
// (tests/services/plugin_manager/plugins/recording_steps.c): it starts the recording once the
// videos it names show frames and stops it after the time it is given, or pauses a playback.
class MirnUiRecordingSteps : public MirnUiSources {
protected:
    // The settings of the stations this test starts: the interface hidden, the plug-in's folder.
    void writeSettings(const TestUtil::TestWindow& window) {
        const std::string plugins = root_ + "/plugins/";
        ASSERT_TRUE(create_directories(plugins));
        ASSERT_TRUE(copy_file(std::string(MIRN_TEST_PLUGIN_DIR) + "/test_recording_steps/libtest_recording_steps.so",
                              plugins + "libtest_recording_steps.so"));
        Config::MirnSettings settings;
        settings.additional_plugin_path = plugins;
        settings.window.hide_gui = true;
        window.applyTo(settings, TestUtil::kPictureWindow);
        ASSERT_TRUE(create_directories(path_directory(conf())));
        ASSERT_TRUE(settings.save(conf().c_str(), false));
    }
    static Config::EntitySettings steps(std::vector<Config::PluginEntitySettingsEntry> options) {
        Config::EntitySettings entity;
        entity.id = "Steps";
        entity.type = Config::EntityType::plugin_entity;
        entity.typeData.plugin_entity().type_id = TEST_RECORDING_STEPS_ENTITY;
        entity.typeData.plugin_entity().options = std::move(options);
        return entity;
    }
    // Records a 2D video of a 30 s clip beside a steps entity with `options` (and "wait_for" the
    // video) and returns the recording's folder (record).
    std::string recordClip(std::vector<Config::PluginEntitySettingsEntry> options) {
        writeSettings(TestUtil::kPictureWindow);
        const std::string clip = root_ + "/long.mp4";
        EXPECT_TRUE(make_clip(clip, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 30));
        Config::ProjectSettings project = flat_video_project(ffmpeg_stream(clip));
        options.push_back(TestUtil::text_option("wait_for", "Video"));
        project.scene_manager.scenes[0].root_entity.children.push_back(steps(std::move(options)));
        return record(project, 2);
    }
    // Plays the recording `project` until the plug-in replayed a block, then ends the station;
    // the log's lines from the start on.
    std::string playUntilABlock(const std::string& project) {
        const size_t from = log_text(data_).size();
        EXPECT_TRUE(startDrawing(project));
        expectBothPhasesShown();
        EXPECT_TRUE(wait_for(
            [&] { return log_text(data_).find("recording steps: replayed a block", from) != std::string::npos; }, 20))
            << log_text(data_).substr(from);
        EXPECT_EQ(terminate(), 0);
        ownDisplay_.reset();
        return log_text(data_).substr(from);
    }
    // Records `project` (which holds a steps entity) and returns the recording's folder, once
    // each of its `recorders` has finished its files; the station has ended.
    std::string record(const Config::ProjectSettings& project, size_t recorders) {
        const std::string path = root_ + "/recorded.tproj";
        EXPECT_TRUE(project.save(path.c_str(), false));
        EXPECT_TRUE(startOnOwnDisplay({path}));
        const std::string said = "recording steps: recorded ";
        EXPECT_TRUE(wait_for(
            [&] {
                const std::string log = log_text(data_);
                return log.find(said) != std::string::npos && count_of(log, "\" ended: ") >= recorders;
            },
            90))
            << log_text(data_);
        EXPECT_EQ(terminate(), 0);
        ownDisplay_.reset();
        const std::string log = log_text(data_);
        const size_t at = log.find(said);
        if (at == std::string::npos) return {};
        return log.substr(at + said.size(), log.find('\n', at) - at - said.size());
    }
};

// The records of each recorded video of a recording, by the video's name: their number and the
// time of the last one after the recording's start.
struct StreamRecords {
    int64_t count = 0;
    double lastSeconds = 0.0;
};
std::map<std::string, StreamRecords> recorded_streams(const std::string& folder) {
    std::map<std::string, StreamRecords> out;
    Option<Config::ProjectSettings> project = Config::ProjectSettings::New::load((folder + "/raw_recording.tproj").c_str());
    if (!project || project.value.scene_manager.scenes.empty()) return out;
    for (const Config::EntitySettings& entity : project.value.scene_manager.scenes[0].root_entity.children) {
        if (entity.type != Config::EntityType::panorama_video) continue;
        const auto& capture = entity.typeData.panorama_video().pv.streams.at(0).typeData.video.capture;
        if (capture.impl != Kind::raw_recording) continue;
        RawFileSource source;
        StreamRecords& records = out[entity.id];
        if (!source.open(capture.implData.raw_recording().recoring_path)) continue;
        const RawIndex index = raw_build_index(source);
        records.count = static_cast<int64_t>(index.entries.size());
        if (!index.entries.empty()) records.lastSeconds = static_cast<double>(index.entries.back().time) / 1e9;
    }
    return out;
}

// The README's first session with GStreamer's "Test Source" beside FFmpeg's generated clip: both
// record their frames (the test source's pipeline leaves the raw format open), at least 90 % of
// the recorded seconds times the rate. A source whose pictures come in a format the recorder does
// not write is said once, with its entity and format, and the recording's end counts them.
TEST_F(MirnUiRecordingSteps, AGstreamerTestSourceAndAnFfmpegClipAreRecordedSideBySide) {
    writeSettings(TestUtil::kUnseenWindow);
    Config::PanoramaVideoStream test = stream_of(Kind::gstreamer);
    test.typeData.video.width = 640;
    test.typeData.video.height = 360;
    test.typeData.video.capture.implData.gstreamer().pipeline = video_test_src_pipeline_text(0, 640, 360);
    test.typeData.video.capture.implData.gstreamer().use_nvdec = false;
    test.typeData.video.capture.implData.gstreamer().use_sync = true;  // as the preset sets it
    Config::PanoramaVideoStream bgra = test;
    bgra.typeData.video.capture.implData.gstreamer().pipeline =
        "videotestsrc pattern=ball ! video/x-raw, format=BGRA, width=160, height=120";
    Config::PanoramaVideoStream clip = stream_of(Kind::ffmpeg);
    clip.typeData.video.capture.implData.ffmpeg().file = "testsrc2=size=320x240:rate=25";
    clip.typeData.video.capture.implData.ffmpeg().input_format = "lavfi";

    Config::ProjectSettings project = flat_video_project(test);
    auto& children = project.scene_manager.scenes[0].root_entity.children;
    children[0].id = "Test source";
    children.push_back(flat_video_project(bgra).scene_manager.scenes[0].root_entity.children[0]);
    children.back().id = "Four bytes";
    children.back().position = Vec3{3, 0, -8};
    children.push_back(flat_video_project(clip).scene_manager.scenes[0].root_entity.children[0]);
    children.back().id = "Clip";
    children.back().position = Vec3{-3, 0, -8};
    children.push_back(steps({TestUtil::int_option("record_ms", 3000),
                              TestUtil::text_option("wait_for", "Test source|Four bytes|Clip")}));
    const std::string folder = record(project, 4);
    ASSERT_FALSE(folder.empty()) << log_text(data_);

    const std::map<std::string, StreamRecords> records = recorded_streams(folder);
    for (const auto& [name, rate] : {std::pair{"Test source", 30.0}, std::pair{"Clip", 25.0}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(records.count(name));
        const StreamRecords& r = records.at(name);
        EXPECT_GE(r.lastSeconds, 2.5);
        EXPECT_GE(static_cast<double>(r.count), 0.9 * rate * r.lastSeconds)
            << r.count << " records in " << r.lastSeconds << " s";
        std::printf("%s: %lld records in %.2f s at %.0f fps (%.1f %%)\n", name, static_cast<long long>(r.count),
                    r.lastSeconds, rate, 100.0 * static_cast<double>(r.count) / (rate * r.lastSeconds));
    }
    ASSERT_TRUE(records.count("Four bytes"));
    EXPECT_EQ(records.at("Four bytes").count, 0);
    const std::string log = log_text(data_);
    EXPECT_EQ(count_of(log, "Record only works with"), 1u) << log;
    EXPECT_EQ(count_of(log, "entity \"Four bytes\", stream 1 delivers BGRA; its pictures are not recorded"), 1u) << log;
    EXPECT_EQ(count_of(log, "frames of entity \"Four bytes\" were not written (BGRA is not a recordable format)"), 1u)
        << log;
}

// A recording folder moved elsewhere plays from its project: the files its project names by their
// old full paths are found beside it, the video's and the plug-in's, each said once.
TEST_F(MirnUiRecordingSteps, ARecordingMovedToAnotherFolderPlays) {
    const std::string folder = recordClip({TestUtil::int_option("record_ms", 2500)});
    ASSERT_FALSE(folder.empty()) << log_text(data_);

    const std::string moved = root_ + "/elsewhere/" + path_file_name(folder);
    ASSERT_TRUE(create_directories(root_ + "/elsewhere"));
    std::filesystem::rename(folder, moved);
    ASSERT_FALSE(std::filesystem::exists(folder));
    const std::string log = playUntilABlock(moved + "/raw_recording.tproj");
    EXPECT_EQ(log.find("Failed to open file"), std::string::npos) << log;
    EXPECT_EQ(count_of(log, "is not there; playing " + moved + "/"), 2u) << log;
    EXPECT_EQ(count_of(log, "_camera_1_0.traw from the recording's folder instead"), 1u) << log;
    EXPECT_EQ(count_of(log, "_plugin_0.traw from the recording's folder instead"), 1u) << log;
}

// A recording copied beside the original (a check of a copy on a stick) and cut to a third, as a
// full stick leaves it: the copy plays its own files, its video the third it holds (said once as
// cut short), never the original's at the full paths its project names, and says once per file
// that the original is another copy.
TEST_F(MirnUiRecordingSteps, ACopyCutToAThirdPlaysItsOwnThirdBesideTheOriginal) {
    const std::string folder = recordClip({TestUtil::int_option("record_ms", 3000)});
    ASSERT_FALSE(folder.empty()) << log_text(data_);

    const std::string copy = root_ + "/stick/" + path_file_name(folder);
    ASSERT_TRUE(create_directories(root_ + "/stick"));
    std::filesystem::copy(folder, copy, std::filesystem::copy_options::recursive);
    std::string camera;
    for (const auto& entry : std::filesystem::directory_iterator(copy)) {
        if (entry.path().string().ends_with("_camera_1_0.traw")) camera = entry.path().string();
    }
    ASSERT_FALSE(camera.empty());
    const uintmax_t whole = std::filesystem::file_size(camera);
    std::filesystem::resize_file(camera, whole / 3);
    RawIndex original;
    {
        RawFileSource source;
        ASSERT_TRUE(source.open(folder + "/" + path_file_name(camera)));
        original = raw_build_index(source);
    }
    RawIndex third;
    {
        RawFileSource source;
        ASSERT_TRUE(source.open(camera));
        third = raw_build_index(source);
    }
    ASSERT_TRUE(original.fromFooter);
    ASSERT_GE(third.records, 5);
    ASSERT_LT(third.records * 2, original.records);

    const std::string log = playUntilABlock(copy + "/raw_recording.tproj");
    EXPECT_EQ(log.find("Failed to open file"), std::string::npos) << log;
    EXPECT_EQ(count_of(log, camera + ": cut short, the recording was not closed (no footer); playing its " +
                                std::to_string(third.records) + " whole records"),
              1u)
        << log;
    EXPECT_EQ(count_of(log, " is another copy; playing " + copy + "/"), 2u) << log;
    EXPECT_EQ(count_of(log, "_camera_1_0.traw is another copy; playing " + camera + " from the recording's folder"), 1u)
        << log;
    EXPECT_EQ(count_of(log, folder + "/"), 2u) << "the original is named only as the other copy\n" << log;
}

// A recording of a clip and of the plug-in's numbered blocks (one every 100 ms, so its replay
// often sleeps towards the next one), played and quit at random moments, 8 times: at each quit
// the videos' playbacks end before the plug-in's replay, and no block comes a second time after
// the render loop ended.
TEST_F(MirnUiRecordingSteps, QuitsDeliverNoBlockAgain) {
    const std::string folder =
        recordClip({TestUtil::int_option("record_ms", 4000), TestUtil::int_option("block_ms", 100)});
    ASSERT_FALSE(folder.empty()) << log_text(data_);
    std::mt19937 rng(std::random_device{}());
    for (int quit = 0; quit < 8; ++quit) {
        SCOPED_TRACE(quit);
        const size_t from = log_text(data_).size();
        ASSERT_TRUE(startDrawing(folder + "/raw_recording.tproj"));
        ASSERT_TRUE(wait_for(
            [&] { return log_text(data_).find("recording steps: replayed a block", from) != std::string::npos; }, 20))
            << log_text(data_).substr(from);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 1500)(rng)));
        EXPECT_EQ(terminate(), 0);
        ownDisplay_.reset();
        // Before, a loop or the clock's restart as the second playback registers brings blocks
        // again; after the render loop, the teardown must not.
        const std::string log = log_text(data_).substr(from);
        const size_t ended = log.find("Render loop ended");
        ASSERT_NE(ended, std::string::npos) << log;
        EXPECT_EQ(log.find("recording steps: a block came again", ended), std::string::npos) << log;
    }
}

// The recording played with 40 seeks while paused, back and ahead over its range: no block of the
// plug-in comes until the resume.
TEST_F(MirnUiRecordingSteps, SeeksWhilePausedDeliverNoBlockUntilTheResume) {
    const std::string folder = recordClip({TestUtil::int_option("record_ms", 3000)});
    ASSERT_FALSE(folder.empty()) << log_text(data_);
    // The recording's plug-in entity seeks instead of recording.
    const std::string recording = folder + "/raw_recording.tproj";
    Option<Config::ProjectSettings> recorded = Config::ProjectSettings::New::load(recording.c_str());
    ASSERT_TRUE(recorded.hasValue());
    bool found = false;
    for (Config::EntitySettings& entity : recorded.value.scene_manager.scenes[0].root_entity.children) {
        if (entity.type != Config::EntityType::plugin_entity) continue;
        entity.typeData.plugin_entity().options = {TestUtil::int_option("paused_seeks", 40),
                                                   TestUtil::text_option("wait_for", "Video")};
        found = true;
    }
    ASSERT_TRUE(found);
    ASSERT_TRUE(recorded.value.save(recording.c_str(), false));

    const size_t from = log_text(data_).size();
    ASSERT_TRUE(startDrawing(recording));
    ASSERT_TRUE(wait_for(
        [&] { return log_text(data_).find(" paused seeks, ", from) != std::string::npos; }, 40))
        << log_text(data_).substr(from);
    EXPECT_EQ(terminate(), 0);
    const std::string log = log_text(data_).substr(from);
    EXPECT_EQ(count_of(log, "recording steps: 40 paused seeks, 0 blocks while paused"), 1u) << log;
}

// A paused playback keeps showing its paused picture after the drop detector's time-out: the
// picture stands still on purpose, it is no lost source.
TEST_F(MirnUiRecordingSteps, APausedPlaybackShowsItsPausedPictureAfterFiveSeconds) {
    writeSettings(TestUtil::kPictureWindow);
    const std::string file = root_ + "/clip.traw";
    ASSERT_TRUE(make_recording(file, VideoCaptureFormat::yuv, "yuv420p"));
    Config::ProjectSettings project = flat_video_project(recording_stream(file));
    project.scene_manager.scenes[0].root_entity.children.push_back(
        steps({TestUtil::int_option("pause", 1), TestUtil::text_option("wait_for", "Video")}));
    const std::string path = root_ + "/paused.tproj";
    ASSERT_TRUE(project.save(path.c_str(), false));
    ASSERT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("recording steps: paused") != std::string::npos; }, 60))
        << log_text(data_);
    std::this_thread::sleep_for(std::chrono::seconds(5));  // past the drop detector's time-out, the case's point
    // Read back over a second: the same phase of the clip every time, never the card.
    std::set<int> phases;
    std::string report;
    TestUtil::WindowPixels image;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(grabWindow(image));
        phases.insert(shown_phase(image, false, report));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const std::string shot = root_ + "/window.ppm";
    if (phases.count(0)) save_ppm(image, shot);
    EXPECT_EQ(phases.size(), 1u) << "window in " << shot << "; last: " << report;
    EXPECT_EQ(phases.count(0), 0u) << "window in " << shot << "; last: " << report << "\n" << log_text(data_);
    EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// A stream file as read back: its header's anchor and its records' times (seconds on the
// recording's axis), by a walk of its records, the footer's index aside. The times are those of
// every record, the statistics between a remote streamer's video frames included (playback's
// index leaves them out).
struct WalkedFile {
    bool readable = false;
    double anchorSeconds = 0.0;  // the recording's start on the wall clock
    std::vector<double> times;
    size_t statistics = 0;          // records of the streamer's statistics among them
    double lastStatistics = -1.0;   // the time of the last of those
    size_t records() const { return times.size(); }
    size_t recordsBetween(double from, double to) const {
        return static_cast<size_t>(std::count_if(times.begin(), times.end(), [&](double t) { return t >= from && t <= to; }));
    }
    double last() const { return times.empty() ? -1.0 : times.back(); }
};
WalkedFile walk_file(const std::string& path) {
    WalkedFile out;
    RawFileSource source;
    if (!source.open(path)) return out;
    const RawIndex index = raw_walk_records(source);
    out.readable = index.header.magic == kRawFileMagic;
    out.anchorSeconds = static_cast<double>(index.header.anchorSeconds) + index.header.anchorNanoseconds * 1e-9;
    std::vector<uint8_t> payload, metadata;
    for (int64_t at = kRawFileHeaderSize; at < index.walkEnd;) {
        RawRecordHeader header;
        if (raw_read_record(source, at, &header, &payload, &metadata).status != RawReadStatus::ok) break;
        out.times.push_back(static_cast<double>(header.recordTime) / 1e9);
        if (header.kind == static_cast<int32_t>(RawRecordKind::streamer_statistics)) {
            out.statistics += 1;
            out.lastStatistics = out.times.back();
        }
        at += raw_record_size(header.payloadSize, static_cast<int64_t>(metadata.size()));
    }
    return out;
}
double wall_seconds() {
    const TimeSpec now = wall_clock_now();
    return static_cast<double>(now.seconds) + now.nanoseconds * 1e-9;
}

// An RTSP camera (the tests' RTSP server) recorded by the station, through the recording-steps
// plug-in, beside the plug-in's own records: a small camera's coded frames of under a kilobyte,
// which take many seconds to fill the recorder's write buffer, and the plug-in's blocks, smaller
// still; and, where PulseAudio is installed, a remote streamer (the tests' stand-in streamer) with
// its video, its statistics, its audio packets of a few dozen bytes and its extended statistics.
// What the station recorded is read back from the files; times are on the recording's own axis,
// from the wall-clock anchor in each file's header.
class MirnUiRecordingKept : public MirnUiRecordingSteps {
protected:
    // The camera's project: a 2D video of the RTSP stream and the steps entity that records for
    // `recordMs` into the recording root `root` (a new folder there).
    Config::ProjectSettings cameraProject(uint16_t port, const std::string& root, int32_t recordMs) {
        Config::PanoramaVideoStream stream = stream_of(Kind::rtsp);
        stream.typeData.video.capture.implData.rtsp().url = "rtsp://127.0.0.1:" + std::to_string(port) + "/camera";
        stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
        Config::ProjectSettings project = flat_video_project(stream);
        project.default_recording_path = root;
        project.raw_rec_create_new_folder = true;
        project.scene_manager.scenes[0].root_entity.children.push_back(
            steps({TestUtil::int_option("record_ms", recordMs), TestUtil::text_option("wait_for", "Video")}));
        return project;
    }
    // Starts the RTSP server on `pipeline` (payloader pay0) at /camera; its port.
    uint16_t serve(const std::string& pipeline) {
        const uint16_t port = TestUtil::free_port(false);
        server_ = std::make_unique<TestUtil::ChildProcess>(std::vector<std::string>{
            MIRN_RTSP_TEST_SERVER, std::to_string(port), "none", "", "", "0", "/camera", "( " + pipeline + " )"});
        EXPECT_TRUE(server_->started());
        EXPECT_TRUE(wait_for([&] { return TestUtil::tcp_port_listening(port); }, 10.0));
        return port;
    }
    // Starts the station on `project` and waits until the plug-in has started the recording.
    void startRecording(const Config::ProjectSettings& project) {
        const std::string path = root_ + "/camera.tproj";
        ASSERT_TRUE(project.save(path.c_str(), false));
        ASSERT_TRUE(startOnOwnDisplay({path}));
        startPeer();
        ASSERT_TRUE(wait_for([&] { return log_text(data_).find("recording steps: recording") != std::string::npos; },
                             120))
            << log_text(data_);
    }
    // The one recording folder the station made in `root`; empty when there is none yet.
    static std::string recordingFolder(const std::string& root) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
            if (entry.is_directory() && entry.path().filename().string().rfind("raw_recording_", 0) == 0) {
                return entry.path().string();
            }
        }
        return {};
    }
    // The remote streamer's stream files (addStreamer's entity, the third): its video and
    // statistics, its audio, its extended statistics; none without it.
    static std::vector<std::string> streamerFilesIn(const std::string& folder, bool streamer) {
        if (!streamer) return {};
        return {raw_remote_streamer_file(folder, "s0_e2", 0, 0), raw_remote_streamer_file(folder, "s0_e2", 1, 0),
                raw_remote_streamer_file(folder, "s0_e2", 2, 0)};
    }
    // The streamer's video file holds its video (unless its peer sends none) and, between the
    // frames, its statistics up to `until` (seconds on the recording's axis).
    void expectStatisticsUntil(const std::vector<std::string>& streamerFiles, double until) const {
        if (streamerFiles.empty()) return;
        const WalkedFile video = walk_file(streamerFiles[0]);
        std::printf("%s: %zu statistics records, the last at %.2f s\n", path_file_name(streamerFiles[0]).c_str(),
                    video.statistics, video.lastStatistics);
        if (peerVideo_) {
            EXPECT_GT(video.records(), video.statistics) << "no video frames from the streamer";
        } else {
            EXPECT_EQ(video.records(), video.statistics) << "video frames from a streamer that sends none";
        }
        EXPECT_GE(video.lastStatistics, until) << "the streamer's statistics are lost";
    }
    // The number of records that the end line of the recording `name` says reached the disk; -1
    // when there is no such line.
    int64_t writtenInLog(const std::string& name) const {
        const std::string log = log_text(data_);
        const std::string said = "Raw recording \"" + name + "\" ended: ";
        const size_t at = log.find(said);
        if (at == std::string::npos) return -1;
        return std::strtoll(log.c_str() + at + said.size(), nullptr, 10);
    }

    // Adds a remote streamer to `project` whose audio comes from the tests' stand-in streamer
    // (remote_streamer_peer, its microphone a PulseAudio null sink of its own), the station's
    // sound on a server of its own: the streamer's audio, its statistics and its extended
    // statistics are recorded beside the camera. The peer starts with the station. False, with
    // nothing added, when PulseAudio is not installed.
    bool addStreamer(Config::ProjectSettings& project) {
        if (!TestUtil::PulseServer::available()) {
            std::printf("pulseaudio is not installed: no remote streamer's audio is recorded\n");
            return false;
        }
        stationSound_ = std::make_unique<TestUtil::PulseServer>(std::vector<TestUtil::NullSink>{
            {"station_speakers", 48000, 2, "Station speakers"}, {"station_mic", 48000, 2, "Station microphone"}});
        streamerSound_ = std::make_unique<TestUtil::PulseServer>(
            std::vector<TestUtil::NullSink>{{"streamer_mic", 48000, 2, "Streamer microphone"}});
        EXPECT_TRUE(stationSound_->started() && streamerSound_->started());
        stationSound_->useInThisProcess();
        setenv("MIRN_AUDIO_BACKEND", "pulseaudio", 1);
        streamerPort_ = TestUtil::free_port(true);
        const Config::ProjectSettings audio =
            RealtimeAudioStation::audio_project(streamerPort_, "station_mic.monitor", false, false);
        project.scene_manager.scenes[0].root_entity.children.push_back(
            audio.scene_manager.scenes[0].root_entity.children.at(0));
        return true;
    }
    // The stand-in streamer, when addStreamer added one: its video (30 coded frames a second;
    // none with peerVideo_ false) and its microphone's sound.
    void startPeer() {
        if (streamerSound_ == nullptr) return;
        const std::string frames = root_ + "/peer_frames.bin";
        ASSERT_TRUE(TestUtil::write_peer_frames(frames));
        const std::string video = peerVideo_ ? " --frame-file " + frames + " --packed-size 192x64 --fps 30" : "";
        peer_ = std::make_unique<TestUtil::ChildProcess>(std::vector<std::string>{
            "sh", "-c",
            "exec env PULSE_SERVER=" + streamerSound_->address() + " " + REMOTE_STREAMER_PEER + " --dest 127.0.0.1:" +
                std::to_string(streamerPort_) + video + " --audio-capture streamer_mic.monitor --seconds 180 > " +
                root_ + "/peer.txt 2>&1"});
        EXPECT_TRUE(peer_->started());
    }
    void TearDown() override {
        MirnUiRecordingSteps::TearDown();
        peer_.reset();
        stationSound_.reset();
        streamerSound_.reset();
        unsetenv("MIRN_AUDIO_BACKEND");
    }

    std::unique_ptr<TestUtil::ChildProcess> server_;
    std::unique_ptr<TestUtil::PulseServer> stationSound_, streamerSound_;
    std::unique_ptr<TestUtil::ChildProcess> peer_;
    uint16_t streamerPort_ = 0;
    bool peerVideo_ = true;

    void killWhileRecording();
};

// The disk that the recording goes to (a 16 MiB tmpfs) is filled by another program 10 s into the
// recording: the camera's file keeps at least 90 % of the frames of the 9 s before (25 a
// second from the server) and the streamer's audio file as much of its packets, every other
// stream file (the plug-in's blocks, the streamer's statistics and extended statistics) its
// records up to a second before, and each recorder's end line counts as written exactly the
// records that a walk of its files finds. The station no longer calls itself recording within a
// second of the first failed write's line (the plug-in asks the host, which answers as the panel
// shows it).
TEST_F(MirnUiRecordingKept, ADiskThatFillsCostsOnlyWhatCameAfterAndTheCountsSayWhatIsOnIt) {
    TestUtil::SmallDisk disk(root_ + "/disk", int64_t{16} << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted (root only): " << std::strerror(disk.error());
    writeSettings(TestUtil::kUnseenWindow);
    const uint16_t port = serve("videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=240,framerate=25/1 "
                                "! x264enc tune=zerolatency key-int-max=25 ! rtph264pay name=pay0 pt=96");
    Config::ProjectSettings project = cameraProject(port, disk.folder() + "/", 30000);
    const bool streamer = addStreamer(project);
    ASSERT_NO_FATAL_FAILURE(startRecording(project));
    std::string folder;
    ASSERT_TRUE(wait_for([&] { return !(folder = recordingFolder(disk.folder())).empty(); }, 10));
    const std::string camera = raw_camera_file(folder, "s0_e0", 1, 0);
    const std::string plugin = raw_plugin_file(folder, "s0_e1", 0);
    const std::vector<std::string> streamerFiles = streamerFilesIn(folder, streamer);
    // 10 s on the recording's own clock (its anchor is on disk within a second).
    double anchor = 0.0;
    ASSERT_TRUE(wait_for([&] { return (anchor = walk_file(camera).anchorSeconds) > 0.0; }, 10)) << camera;
    while (wall_seconds() < anchor + 10.0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double filledAt = wall_seconds() - anchor;
    ASSERT_GT(disk.fill(), 0);
    // Both recorders stop by themselves at their next write; the plug-in's stop ends nothing more.
    ASSERT_TRUE(wait_for(
        [&] {
            return writtenInLog("s0_e0") >= 0 && writtenInLog("s0_e1") >= 0 && (!streamer || writtenInLog("s0_e2") >= 0);
        },
        60))
        << log_text(data_);
    ASSERT_TRUE(wait_for(
        [&] { return log_text(data_).find("recording steps: the recording ended by itself") != std::string::npos; }, 10))
        << "the station still says it records\n" << log_text(data_);
    EXPECT_EQ(terminate(), 0);
    {
        const std::string log = log_text(data_);
        auto line_of = [&](const std::string& text) {
            const size_t at = log.find(text);
            const size_t begin = log.rfind('\n', at);
            return log.substr(begin == std::string::npos ? 0 : begin + 1, log.find('\n', at) - begin);
        };
        const double failed = TestUtil::log_line_time(line_of("Raw recording stopped: No space left on device: writing "));
        const double ended = TestUtil::log_line_time(line_of("recording steps: the recording ended by itself"));
        std::printf("the station stopped calling itself recording %.3f s after the failed write's line\n",
                    ended - failed);
        EXPECT_GT(failed, 0.0);
        EXPECT_LE(ended - failed, 1.0) << log;
        EXPECT_NE(log.find("ended by itself after"), std::string::npos) << log;
    }

    const WalkedFile cameraFile = walk_file(camera);
    const WalkedFile pluginFile = walk_file(plugin);
    ASSERT_TRUE(cameraFile.readable) << camera;
    ASSERT_TRUE(pluginFile.readable) << plugin;
    // The frames the camera delivered in those 9 s, at the rate it kept until a second before the
    // fill (25 a second, less on a loaded machine): what the recorder was given.
    const double rate = static_cast<double>(cameraFile.recordsBetween(filledAt - 9.0, filledAt - 1.0)) / 8.0;
    const size_t before = cameraFile.recordsBetween(filledAt - 9.0, filledAt);
    std::printf("camera: %zu records, %zu in the 9 s before the fill at %.2f s (%.1f %% of %.1f a second), last at "
                "%.2f s; plug-in: %zu records, last at %.2f s\n",
                cameraFile.records(), before, filledAt, 100.0 * static_cast<double>(before) / (rate * 9.0), rate,
                cameraFile.last(), pluginFile.records(), pluginFile.last());
    EXPECT_GE(rate, 10.0) << "the camera hardly delivered";
    EXPECT_GE(static_cast<double>(before), 0.9 * rate * 9.0) << "the camera's frames before the disk filled are lost";
    EXPECT_GE(pluginFile.last(), filledAt - 1.0) << "the plug-in's blocks before the disk filled are lost";
    EXPECT_EQ(writtenInLog("s0_e0"), static_cast<int64_t>(cameraFile.records())) << log_text(data_);
    EXPECT_EQ(writtenInLog("s0_e1"), static_cast<int64_t>(pluginFile.records())) << log_text(data_);
    if (!streamer) return;
    // The remote streamer's files: its statistics (beside its video), its audio and its extended
    // statistics, each up to a second before the fill; the audio (one record a packet, as it
    // came in) keeps 90 % of the 9 s before, like the camera.
    size_t streamerRecords = 0;
    for (const std::string& file : streamerFiles) {
        SCOPED_TRACE(file);
        const WalkedFile walked = walk_file(file);
        ASSERT_TRUE(walked.readable);
        streamerRecords += walked.records();
        std::printf("%s: %zu records, %zu in the 9 s before the fill, the last at %.2f s\n",
                    path_file_name(file).c_str(), walked.records(), walked.recordsBetween(filledAt - 9.0, filledAt),
                    walked.last());
        EXPECT_GE(walked.last(), filledAt - 1.0) << "the records before the disk filled are lost";
    }
    expectStatisticsUntil(streamerFiles, filledAt - 1.0);
    const WalkedFile audioFile = walk_file(streamerFiles[1]);
    const double audioRate = static_cast<double>(audioFile.recordsBetween(filledAt - 9.0, filledAt - 1.0)) / 8.0;
    EXPECT_GE(audioRate, 10.0) << "the streamer's audio hardly came";
    EXPECT_GE(static_cast<double>(audioFile.recordsBetween(filledAt - 9.0, filledAt)), 0.9 * audioRate * 9.0)
        << "the audio before the disk filled is lost";
    EXPECT_EQ(writtenInLog("s0_e2"), static_cast<int64_t>(streamerRecords)) << log_text(data_);
}

// A station killed 10 s into a recording: each stream file (the camera's, the plug-in's and the
// streamer's video with its statistics, audio and extended statistics) holds its records up to
// a second before the kill, and the recording opens and plays: the camera's pictures, the
// plug-in's blocks and the streamer's audio (a 1 kHz tone from its microphone, heard at the
// station's speakers) and statistics. Each file is said once as cut short, a warning, and none
// is called corrupt or unusable.
void MirnUiRecordingKept::killWhileRecording() {
    writeSettings(TestUtil::kPictureWindow);
    const std::string clip = root_ + "/rtsp.mp4";
    ASSERT_TRUE(make_clip(clip, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 90));
    const uint16_t port = serve("filesrc location=\"" + clip + "\" ! qtdemux ! h264parse ! avdec_h264 ! videoconvert ! "
                                "video/x-raw,format=I420 ! x264enc tune=zerolatency key-int-max=5 ! rtph264pay name=pay0 pt=96");
    const std::string root = root_ + "/recordings/";
    ASSERT_TRUE(create_directories(root));
    Config::ProjectSettings project = cameraProject(port, root, 60000);
    const bool streamer = addStreamer(project) && TestUtil::sox_available();
    ASSERT_NO_FATAL_FAILURE(startRecording(project));
    // The streamer's microphone hears a tone for as long as it records.
    const std::string tone = root_ + "/tone.raw";
    std::thread toneThread;
    if (streamer) {
        ASSERT_TRUE(TestUtil::sox_synth("sine 1000", 12.0, 0.5, RealtimeAudioStation::kRate, 1, tone));
        toneThread = RealtimeAudioStation::play(*streamerSound_, "streamer_mic", tone);
    }
    std::string folder;
    ASSERT_TRUE(wait_for([&] { return !(folder = recordingFolder(root)).empty(); }, 10));
    const std::string camera = raw_camera_file(folder, "s0_e0", 1, 0);
    const std::string plugin = raw_plugin_file(folder, "s0_e1", 0);
    const std::vector<std::string> streamerFiles = streamerFilesIn(folder, streamer);
    std::vector<std::string> files = {camera, plugin};
    files.insert(files.end(), streamerFiles.begin(), streamerFiles.end());
    double anchor = 0.0;
    ASSERT_TRUE(wait_for([&] { return (anchor = walk_file(camera).anchorSeconds) > 0.0; }, 10)) << camera;
    while (wall_seconds() < anchor + 10.0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double killedAt = wall_seconds() - anchor;
    ASSERT_TRUE(signal(SIGKILL));
    TestUtil::wait_exit(proc_.pid, 30);
    proc_.pid = -1;
    ownDisplay_.reset();

    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const WalkedFile walked = walk_file(file);
        ASSERT_TRUE(walked.readable);
        std::printf("%s: %zu records, the last at %.2f s, killed at %.2f s\n", path_file_name(file).c_str(),
                    walked.records(), walked.last(), killedAt);
        EXPECT_GE(walked.last(), killedAt - 1.0) << walked.records() << " records";
    }
    expectStatisticsUntil(streamerFiles, killedAt - 1.0);
    if (toneThread.joinable()) toneThread.join();
    const size_t recordingLog = log_text(data_).size();
    ASSERT_TRUE(startDrawing(folder + "/raw_recording.tproj"));
    expectBothPhasesShown();
    if (streamer) {
        // The recorded tone plays (the recording loops: it comes round within its 10 s).
        const RealtimeAudioStation::Recording speakers =
            RealtimeAudioStation::record(*stationSound_, "station_speakers", root_ + "/speakers.raw");
        EXPECT_TRUE(wait_for([&] { return RealtimeAudioStation::sounds_since(speakers, speakers.startS); }, 30))
            << "the killed recording's streamer audio plays silence\n" << log_text(data_).substr(recordingLog);
    }
    EXPECT_TRUE(wait_for([&] { return log_text(data_).find("recording steps: replayed a block", recordingLog) !=
                                      std::string::npos; },
                         20))
        << "the plug-in's blocks do not play";
    EXPECT_EQ(terminate(), 0);
    const std::string log = log_text(data_).substr(recordingLog);
    EXPECT_EQ(log.find("unusable"), std::string::npos) << log;
    EXPECT_EQ(log.find("corrupt"), std::string::npos) << log;
    EXPECT_EQ(log.find("Recording contains no"), std::string::npos) << log;
    for (const std::string& file : files) {
        EXPECT_EQ(count_of(log, file + ": cut short, the recording was not closed (no footer); playing its "), 1u)
            << file << "\n" << log;
    }
}

TEST_F(MirnUiRecordingKept, AStationKilledWhileItRecordsLeavesARecordingThatPlays) { killWhileRecording(); }

// The same with a streamer that sends audio but no video: its video file holds its statistics
// alone, and neither it nor any other file is called corrupt or unusable.
TEST_F(MirnUiRecordingKept, AKilledRecordingOfAStreamerWithoutVideoPlays) {
    peerVideo_ = false;
    killWhileRecording();
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// A "GStreamer Pipeline" typed by hand, with the settings a new source gets ("HW Decode" ticked,
// "Codec" H.265, "Sync On Sink" off), whatever the pipeline ends in: it shows its picture, and a
// running source that delivers nothing is said once.

// The top two thirds of videotestsrc's default pattern: SMPTE bars at 100 %, left to right.
constexpr std::array<Rgb, 7> kSmpteBars{kWhite, Rgb{255, 255, 0}, Rgb{0, 255, 255}, kGreen, Rgb{255, 0, 255}, kRed, kBlue};

// Whether the window shows the bars: the middle of each, a third down the picture (the box of
// everything that is not background); `report` says what was seen.
bool shows_smpte_bars(const TestUtil::WindowPixels& image, std::string& report) {
    const auto [x0, y0, x1, y1] = picture_box(image);
    std::ostringstream out;
    if (x1 - x0 < 70 || y1 - y0 < 32) {
        report = "no picture in a " + std::to_string(image.width) + "x" + std::to_string(image.height) + " window";
        return false;
    }
    out << "picture at " << x0 << "," << y0 << " to " << x1 << "," << y1 << ":";
    bool all = true;
    for (int bar = 0; bar < 7; ++bar) {
        const int32_t x = x0 + (x1 - x0) * (2 * bar + 1) / 14;
        const int32_t y = y0 + (y1 - y0) / 3;
        const uint8_t* p = image.at(x, y);
        out << " (" << int{p[0]} << "," << int{p[1]} << "," << int{p[2]} << ")";
        all = all && near(p, kSmpteBars[bar], 48);
    }
    report = out.str();
    return all;
}

Config::PanoramaVideoStream typed_pipeline(const std::string& text) {
    Config::PanoramaVideoStream stream = stream_of(Kind::gstreamer);
    stream.typeData.video.capture.implData.gstreamer().pipeline = text;
    return stream;
}

class MirnUiTypedPipelines : public MirnUiSources {
protected:
    // Starts the station on a 2D video of `stream` and waits until the window shows the bars.
    void expectBars(const Config::PanoramaVideoStream& stream) {
        const std::string path = root_ + "/typed.tproj";
        ASSERT_TRUE(flat_video_project(stream).save(path.c_str(), false));
        ASSERT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";
        TestUtil::WindowPixels image;
        std::string report;
        const bool shown = wait_for([&] { return grabWindow(image) && shows_smpte_bars(image, report); }, 40);
        const std::string shot = root_ + "/window.ppm";
        if (!shown) save_ppm(image, shot);
        EXPECT_TRUE(shown) << "window in " << shot << "; last: " << report << "\n" << log_text(data_);
    }
    // The lines of the station's log that hold `text`.
    std::vector<std::string> linesWith(const std::string& text) const {
        std::vector<std::string> found;
        std::istringstream lines(log_text(data_));
        for (std::string line; std::getline(lines, line);) {
            if (line.find(text) != std::string::npos) found.push_back(line);
        }
        return found;
    }
};

TEST_F(MirnUiTypedPipelines, ARawTestPipelineWithTheDefaultsShowsItsBars) {
    // Raw video needs no decoder: it is shown as raw, and the log notes once that HW Decode,
    // ticked by default, had nothing to do.
    expectBars(typed_pipeline("videotestsrc ! video/x-raw, width=640, height=360"));
    EXPECT_EQ(terminate(), 0);
    const std::vector<std::string> noted = linesWith(
        "GStreamer source \"Video\", stream 1: the pipeline delivers raw video (YUV, 640 x 360) while \"HW Decode\" "
        "is ticked, which is for coded video: it is shown as raw video");
    ASSERT_EQ(noted.size(), 1u) << log_text(data_);
    EXPECT_NE(noted[0].find("[info]"), std::string::npos) << noted[0];
    EXPECT_EQ(log_text(data_).find("cannot be drawn"), std::string::npos) << log_text(data_);
}

TEST_F(MirnUiTypedPipelines, AnH264PipelineWithCodecLeftAtH265ShowsItsBarsAndOneWarningSaysWhy) {
    // "Codec" makes the decoder; the caps say H.264, the setting H.265 (a new source's): the
    // caps are followed, once, and the warning names the stream, the caps and the setting.
    expectBars(typed_pipeline("videotestsrc is-live=true ! video/x-raw, width=640, height=360 ! x264enc "
                              "tune=zerolatency speed-preset=ultrafast key-int-max=15 ! h264parse config-interval=-1"));
    EXPECT_EQ(terminate(), 0);
    const std::vector<std::string> warned = linesWith(
        "GStreamer source \"Video\", stream 1: the pipeline delivers H.264 (video/x-h264), but \"Codec\" is HEVC "
        "(H.265): it is decoded as H.264 (choose H.264 under \"Codec\" to match)");
    ASSERT_EQ(warned.size(), 1u) << log_text(data_);
    EXPECT_NE(warned[0].find("[warning]"), std::string::npos) << warned[0];
    EXPECT_EQ(log_text(data_).find("cannot be drawn"), std::string::npos) << log_text(data_);
}

TEST_F(MirnUiTypedPipelines, ARunningSourceThatDeliversNothingIsSaidOnce) {
    // H.264 to a UDP port nobody sends to: the pipeline runs, its decoder's transfer offers its
    // black stand-in, and after the open timeout (5 s) the 2D video says once that nothing came.
    Config::PanoramaVideoStream stream = typed_pipeline(
        "udpsrc port=" + std::to_string(TestUtil::free_port(true)) +
        " caps=\"video/x-h264, stream-format=byte-stream, alignment=au\"");
    stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
    const std::string path = root_ + "/silent.tproj";
    ASSERT_TRUE(flat_video_project(stream).save(path.c_str(), false));
    ASSERT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";
    const std::string said = "2D video: the picture of stream 1 cannot be drawn: its source delivered no picture "
                             "within 5.0 s";
    EXPECT_TRUE(wait_for([&] { return !linesWith(said).empty(); }, 40)) << log_text(data_);
    // Later frames say nothing more; the station's end is logged after them.
    EXPECT_EQ(terminate(), 0);
    const std::vector<std::string> warned = linesWith(said);
    ASSERT_EQ(warned.size(), 1u) << log_text(data_);
    EXPECT_NE(warned[0].find("[warning]"), std::string::npos) << warned[0];
    EXPECT_TRUE(warned[0].ends_with(said)) << warned[0];
    EXPECT_EQ(log_text(data_).find("GStreamer source \"Video\""), std::string::npos) << "the caps fit the settings\n"
                                                                                   << log_text(data_);
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// A status card in the window: the card's opaque black box with red text in its middle and its
// lower part only. The drop detector's "No Signal" card has its detail line in the upper part
// of the box too: red in the band from 5 % to 25 % of the box's height tells it apart.
struct StatusCardSeen {
    CardPixels pixels;
    int32_t upperRed = -1;  // red pixels in the box's upper band; -1 without a box
};

StatusCardSeen status_card_seen(const TestUtil::WindowPixels& image) {
    StatusCardSeen seen;
    seen.pixels = card_pixels(image);
    int32_t y0 = image.height, y1 = -1, x0 = image.width, x1 = -1;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = image.at(x, y);
            if (p[0] >= 16 || p[1] >= 16 || p[2] >= 16) continue;
            y0 = std::min(y0, y), y1 = std::max(y1, y), x0 = std::min(x0, x), x1 = std::max(x1, x);
        }
    }
    if (y1 - y0 < 20) return seen;
    seen.upperRed = 0;
    for (int32_t y = y0 + (y1 - y0) / 20; y < y0 + (y1 - y0) / 4; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            const uint8_t* p = image.at(x, y);
            if (p[0] > 120 && p[1] < 80 && p[2] < 80) ++seen.upperRed;
        }
    }
    return seen;
}

// Expects the window to show a status card within 20 s, and says after how many seconds (from
// the call, which the tests make at the station's first frame); a window without one is saved
// as `shot` for a look.
void expect_status_card(const std::function<bool(TestUtil::WindowPixels&)>& grab, const std::string& shot,
                        const std::function<std::string()>& log) {
    TestUtil::WindowPixels image;
    StatusCardSeen seen;
    const double from = wall_seconds();
    const bool shown = wait_for(
        [&] {
            if (!grab(image)) return false;
            seen = status_card_seen(image);
            return seen.pixels.black > image.width * image.height / 100 && seen.pixels.red > 200 &&
                   seen.upperRed == 0;
        },
        20);
    if (!shown) save_ppm(image, shot);
    EXPECT_TRUE(shown) << "window in " << shot << ": " << seen.pixels.black << " black, " << seen.pixels.red
                       << " red pixels, " << seen.upperRed << " in the upper band\n"
                       << log();
    if (shown) std::printf("card seen %.2f s after the first frame\n", wall_seconds() - from);
}

// Expects the window to show both phases of the clip within `seconds` (a source that comes up
// late, tried again); a window without them is saved as `shot` for a look.
void expect_both_phases_within(const std::function<bool(TestUtil::WindowPixels&)>& grab, double seconds,
                               const std::string& shot, const std::function<std::string()>& log) {
    TestUtil::WindowPixels image;
    std::string report;
    bool seen[3] = {false, false, false};
    const bool playing = wait_for(
        [&] {
            if (!grab(image)) return false;
            seen[shown_phase(image, false, report)] = true;
            return seen[1] && seen[2];
        },
        seconds);
    if (!playing) save_ppm(image, shot);
    EXPECT_TRUE(playing) << "window in " << shot << "; " << report << "\n" << log();
}

void MirnUiSources::expectCard(const std::string& shot) {
    expect_status_card([&](TestUtil::WindowPixels& i) { return grabWindow(i); }, root_ + "/" + shot,
                       [&] { return log_text(data_); });
}

bool MirnUiSources::expectCardOf(const Config::PanoramaVideoStream& stream, const std::string& name,
                                 const std::string& shot) {
    const std::string path = root_ + "/" + name;
    if (!flat_video_project(stream).save(path.c_str(), false)) {
        ADD_FAILURE() << "the project " << path << " could not be saved";
        return false;
    }
    if (!startDrawing(path)) return false;
    expectCard(shot);
    return true;
}

// A clip that is not where the project says (a moved project): its 2D video shows the card
// that says it cannot open, at once, in place of an empty view. A file is not tried again.
TEST_F(MirnUiSources, AMissingClipShowsItsCannotOpenCard) {
    Config::PanoramaVideoStream stream = ffmpeg_stream("clips/missing.mp4");
    stream.typeData.video.capture.implData.ffmpeg().live = false;
    ASSERT_TRUE(expectCardOf(stream, "moved.tproj"));
    EXPECT_EQ(terminate(), 0);
    EXPECT_EQ(TestUtil::count_of(log_text(data_), "Failed to open ffmpeg input: clips/missing.mp4"), 1u)
        << "a file is opened once\n"
        << log_text(data_);
}

// A network camera that refuses the connection at the start shows its card; once it comes up
// (here 8 s after the station's first frame) the source, tried again every 2 s, shows its
// picture without a restart, within a few tries.
TEST_F(MirnUiSources, ARefusedCameraShowsItsCardAndItsPictureOnceItIsUp) {
    const std::string clip = root_ + "/camera.ts";
    ASSERT_TRUE(make_clip(clip, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "5", "-f", "mpegts"}, 60));
    const uint16_t port = TestUtil::free_port(false);
    const std::string url = "tcp://127.0.0.1:" + std::to_string(port);
    Config::PanoramaVideoStream stream = ffmpeg_stream(url);
    stream.typeData.video.capture.implData.ffmpeg().input_format = "mpegts";
    stream.typeData.video.capture.implData.ffmpeg().live = true;
    // What the camera sends, so that its first picture restarts nothing: FFmpeg's listening end
    // takes one connection only.
    stream.typeData.video.width = kW;
    stream.typeData.video.height = kH;
    stream.typeData.video.fps = 10.0f;
    stream.typeData.video.capture.implData.ffmpeg().pixel_format = VideoCaptureFormat::yuv;
    ASSERT_TRUE(expectCardOf(stream, "camera.tproj", "card.ppm"));

    std::this_thread::sleep_for(std::chrono::seconds(8));
    TestUtil::ChildProcess camera({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i",
                                   clip, "-c", "copy", "-f", "mpegts", url + "?listen=1"});
    ASSERT_TRUE(camera.started());
    // Tried every 2 s: its picture within a few tries, on a loaded machine too.
    expect_both_phases_within([&](TestUtil::WindowPixels& i) { return grabWindow(i); }, 12, root_ + "/window.ppm",
                              [&] { return log_text(data_); });
    EXPECT_EQ(terminate(), 0);
}

// A GStreamer pipeline that names an element this machine does not have shows its card at
// once, and GStreamer's reason is logged; it is not tried again.
TEST_F(MirnUiSources, APipelineWithAMissingElementShowsItsCannotOpenCard) {
    Config::PanoramaVideoStream stream = stream_of(Kind::gstreamer);
    stream.typeData.video.capture.implData.gstreamer().pipeline = "videotestsrc ! nosuchelement";
    stream.typeData.video.capture.implData.gstreamer().use_nvdec = false;
    ASSERT_TRUE(expectCardOf(stream, "missing_element.tproj"));
    EXPECT_EQ(terminate(), 0);
    EXPECT_EQ(TestUtil::count_of(log_text(data_), "no element \"nosuchelement\""), 1u) << log_text(data_);
}

// A GenICam camera (Debian's fake GigE Vision camera, aravis) that is off at the start: its 2D
// video shows the card once discovery did not find it; the camera, started 8 s after the
// station's first frame, is found and shows its moving picture without a restart.
TEST_F(MirnUiSources, AGigECameraThatComesUpLaterShowsItsCardThenItsPicture) {
    if (std::system("command -v arv-fake-gv-camera-0.8 >/dev/null") != 0) GTEST_SKIP() << "aravis-tools not installed";
    TestUtil::NetPair net(23);
    if (!net.ok()) GTEST_SKIP() << "network namespaces need root";
    Config::PanoramaVideoStream stream = stream_of(Kind::gig_e);
    stream.typeData.video.width = 512;
    stream.typeData.video.height = 512;
    auto& gige = stream.typeData.video.capture.implData.gig_e();
    gige.serial = "GV70";
    gige.pixel_format = VideoCaptureFormat::mono8;
    const std::string path = root_ + "/late_camera.tproj";
    ASSERT_TRUE(flat_video_project(stream).save(path.c_str(), false));
    net.onHost([&] {
        ASSERT_TRUE(startDrawing(path));
        expectCard("card.ppm");
    });
    std::this_thread::sleep_for(std::chrono::seconds(8));
    TestUtil::ReadyProcess camera(net.inCamera({"arv-fake-gv-camera-0.8", "-i", net.cameraInterface(), "-s", "GV70"}),
                                  false);
    ASSERT_TRUE(camera.started());
    net.onHost([&] {
        TestUtil::WindowPixels previous, image;
        double share = 0.0;
        int streak = 0;
        const bool moving = wait_for(
            [&] {
                if (!grabWindow(image)) return false;
                share = moving_share(previous, image);
                streak = share > 0.2 ? streak + 1 : 0;
                std::swap(previous, image);
                return streak >= 2;
            },
            30);
        if (!moving) save_ppm(previous, root_ + "/window.ppm");
        EXPECT_TRUE(moving) << "moving share " << share << "\n" << log_text(data_);
        EXPECT_EQ(terminate(), 0);
        ownDisplay_.reset();
    });
}

// A recording whose stream file is not where its project says (a folder moved without it): its
// 2D video shows the card at once, naming the file and the folder it was looked for in.
TEST_F(MirnUiSources, ARecordingWithoutItsStreamFileShowsItsCannotOpenCard) {
    ASSERT_TRUE(expectCardOf(recording_stream("streams/camera.traw"), "moved_recording.tproj"));
    EXPECT_EQ(terminate(), 0);
    EXPECT_EQ(TestUtil::count_of(log_text(data_), "Failed to open file: "), 1u) << "it is opened once\n"
                                                                              << log_text(data_);
}

// An RTSP camera that is off at the start, through the program's own receiver and through
// GStreamer's preset: its 2D video shows the card that says why it cannot open (not the drop
// detector's "No Signal"); once the camera comes up, 8 s after the station's first frame, the
// retries (every 2 s, every 5 s) show its picture without a restart.
TEST_F(MirnUiSources, AnRtspCameraThatComesUpLaterShowsItsCardThenItsPicture) {
    const std::string clip = root_ + "/rtsp.mp4";
    ASSERT_TRUE(make_clip(clip, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 60));
    const std::string decode = "filesrc location=\"" + clip + "\" ! qtdemux ! h264parse ! avdec_h264 ! videoconvert ! "
                               "video/x-raw,format=I420";
    for (const bool gstreamer : {false, true}) {
        SCOPED_TRACE(gstreamer ? "RTSP (GStreamer)" : "RTSP");
        const uint16_t port = TestUtil::free_port(false);
        const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/h264";
        Config::PanoramaVideoStream stream = stream_of(gstreamer ? Kind::gstreamer : Kind::rtsp);
        // The preset's text is written again from these at each start.
        stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
        if (gstreamer) {
            auto& gst = stream.typeData.video.capture.implData.gstreamer();
            gst.use_nvdec = false;
            gst.gui_settings.type = Config::GstreamerType::rtsp;
            gst.gui_settings.typeData.rtsp.url = url;
            ASSERT_TRUE(build_rtsp_pipeline(gst, static_cast<int32_t>(Config::NvdecCodec::h264)));
        } else {
            stream.typeData.video.capture.implData.rtsp().url = url;
        }
        ASSERT_TRUE(expectCardOf(stream, "camera.tproj", "card.ppm"));

        std::this_thread::sleep_for(std::chrono::seconds(8));
        TestUtil::ChildProcess server({MIRN_RTSP_TEST_SERVER, std::to_string(port), "none", "", "", "0", "/h264",
                                       "( " + decode + " ! x264enc tune=zerolatency key-int-max=5 ! rtph264pay name=pay0 pt=96 )"});
        ASSERT_TRUE(server.started());
        expect_both_phases_within([&](TestUtil::WindowPixels& i) { return grabWindow(i); }, 25, root_ + "/window.ppm",
                                  [&] { return log_text(data_); });
        EXPECT_EQ(terminate(), 0);
    }
}

// A capture device (V4L2) that is not plugged in at the start shows its card at once, naming
// the device; stored by name with Retry on, it is tried again when it is plugged in.
TEST_F(MirnUiSources, AnAbsentCaptureDeviceShowsItsCannotOpenCard) {
    Config::PanoramaVideoStream stream = stream_of(Kind::dshow);
    auto& dshow = stream.typeData.video.capture.implData.dshow();
    dshow.device_name = "Missing Camera";
    dshow.device_path = "/dev/v4l/by-id/usb-missing-camera-video-index0";
    dshow.retry_until_connected = true;
    const std::string path = root_ + "/absent_device.tproj";
    ASSERT_TRUE(flat_video_project(stream).save(path.c_str(), false));
    ASSERT_TRUE(startDrawing(path));
    // The first try comes a second after the source was made ("Connecting…" till then); its card
    // stays after it.
    EXPECT_TRUE(wait_for(
        [&] { return log_text(data_).find("Failed to get dshow device: \"Missing Camera\"") != std::string::npos; }, 10))
        << log_text(data_);
    expectCard("window.ppm");
    EXPECT_EQ(terminate(), 0);
}

// A station playing a live camera (the tests' RTSP server: H.264 at 1920 x 1080, 25 frames a
// second, through the program's own receiver into libavcodec) stands still for 10 s (SIGSTOP)
// while the camera sends on. What piled up in its socket then reaches the decoder faster than it
// decodes, and the decoder drops: the stand-still's doing, not the machine's load. The log says
// those drops in one line that names the stand-still, and none of its lines asks about the
// decode load while the catch-up lasts (as long as the stand-still did). Before, the catch-up's
// drops were said as the load's.
//
// The decoder drops a frame only when it took longer than two of the hand-over's waits for it
// (the shortest is 1 ms, in a burst): the camera's pictures are one slice each (an encoder of
// one thread), so the decoder's slice threads cannot share one, and panning bars at 1080p take
// about 6 ms each to decode. A picture of many slices (the encoder's threads on a machine of
// many cores), or a still one, decodes within the waits, and nothing is dropped.
TEST_F(MirnUiSources, TheDropsOfAStandStillsCatchUpAreSaidOnceNamingTheStandStill) {
    const uint16_t port = TestUtil::free_port(false);
    TestUtil::ChildProcess server({MIRN_RTSP_TEST_SERVER, std::to_string(port), "none", "", "", "0", "/camera",
                                   "( videotestsrc is-live=true horizontal-speed=8 ! "
                                   "video/x-raw,width=1920,height=1080,framerate=25/1 ! "
                                   "x264enc tune=zerolatency speed-preset=superfast threads=1 key-int-max=25 ! "
                                   "rtph264pay name=pay0 pt=96 )"});
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(wait_for([&] { return TestUtil::tcp_port_listening(port); }, 10.0));
    Config::PanoramaVideoStream stream = stream_of(Kind::rtsp);
    stream.typeData.video.capture.implData.rtsp().url = "rtsp://127.0.0.1:" + std::to_string(port) + "/camera";
    stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
    const std::string project = root_ + "/camera.tproj";
    ASSERT_TRUE(flat_video_project(stream).save(project.c_str(), false));
    spawnOptions_.ownProcessGroup = true;  // stopped: no SIGHUP when the runner's other tests end
    ASSERT_TRUE(startDrawing(project));
    std::this_thread::sleep_for(std::chrono::seconds(5));  // playing, past the decoder's quiet start

    const std::string drops = "Dropping data in the libavcodec decoder";
    const std::string catchUp = drops + " in the catch-up after a stand-still of ";
    const double stopped = wall_seconds();
    ASSERT_TRUE(signal(SIGSTOP));
    std::this_thread::sleep_for(std::chrono::seconds(10));
    ASSERT_TRUE(signal(SIGCONT));
    const double resumed = wall_seconds();
    EXPECT_TRUE(wait_for([&] { return log_text(data_).find(catchUp) != std::string::npos; }, 20))
        << "no catch-up line\n" << log_text(data_);
    // The catch-up is over 10 s after the stand-still; each of its lines is in the file a block
    // (a quarter of a second) later.
    while (wall_seconds() < resumed + 12.0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string log = log_text(data_);
    std::istringstream lines(log);
    size_t caughtUp = 0, ofLoad = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(catchUp);
        if (at != std::string::npos) {
            ++caughtUp;
            const double seconds = std::strtod(line.c_str() + at + catchUp.size(), nullptr);
            std::printf("%s\n", line.c_str());
            EXPECT_GE(seconds, 9.5) << line;
            EXPECT_LE(seconds, 15.0) << line;
            continue;
        }
        const double time = TestUtil::log_line_time(line);
        if (line.find(drops) != std::string::npos && time >= stopped && time <= resumed + 10.0) {
            ++ofLoad;
            std::printf("in the catch-up: %s\n", line.c_str());
        }
    }
    EXPECT_EQ(caughtUp, 1u) << log;
    EXPECT_EQ(ofLoad, 0u) << "lines of the load in the catch-up\n" << log;
    EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
