// The default frame's picture, multisampled (the window setting `msaa` on, its default), in the
// real mirn_ui on an X server of the test's own, compared pixel for pixel with pictures of the
// same scenes drawn into the 4-sample target: an OBJ model, a virtual screen and the floor grid
// in front of the sky, the same in front of a stitched panorama that fills the view, and the
// panorama alone; a turned square that a plug-in draws with GL functions it loaded itself
// (glXGetProcAddressARB, as GL loader libraries do), over that panorama and over the sky, against
// the same plug-in drawing through the host's GL loader (the square must show over the sky too);
// four fisheye cameras whose cones only touch, with the sky in the gaps, and one camera whose
// disc edge is in view with contrast, gains and vignetting compensation, each against the same
// scene with a plug-in's draw behind the viewer (which takes the view into the 4-sample target).
// Each channel may differ by at most 1 (rounding). With multisampling off the scenes with edges
// that multisampling smooths differ by more, which the test also checks: the comparison sees a
// frame that loses its anti-aliasing; the stitched scenes alone have none.
//
// The projects, their pictures and files and the reference pictures are in tests/data/msaa_picture.
// They were written by the disabled test WriteReferences, run with the station of the commit the
// references stand for: edges_over_sky and filled_panorama by the station before its
// multisampled frame was made cheaper (every frame multisampled), the others by the one that
// shades the stitched sphere where each pixel's line of sight meets it (edges_over_panorama moved
// by up to 2 levels in 31 pixels there, from the eye 1 m above the sphere's centre):
//   MIRN_MSAA_REFERENCE_UI=<that build>/src/mirn_ui MIRN_MSAA_REFERENCE_OUT=<folder>
//   [MIRN_MSAA_REFERENCE_CASES="<case> ..."]
//   mirn_engine_tests --gtest_also_run_disabled_tests --gtest_filter='MsaaPicture.DISABLED_WriteReferences'
// Windows of 480 x 270 keep the pictures small. Generous waits: CI may have two loaded cores.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/image_files.h"
#include "math/rotation.h"
#include "mirn_ui_process.h"
#include "png_pixels.h"
#include "services/plugin_manager/plugins/test_plugin.h"
#include "utils/timer.h"
#include "x11_close.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::wait_for;

constexpr int32_t kWidth = 480, kHeight = 270;
const std::string kDataDir = std::string(MIRN_TEST_DATA_DIR) + "/msaa_picture";

// What a scene shows in front of the sky.
enum class Scene {
    EdgesOverSky,       // an OBJ model, a virtual screen and the floor grid
    EdgesOverPanorama,  // the same in front of a stitched panorama that fills the view
    FilledPanorama,     // the panorama alone
    OwnGlOverPanorama,  // a turned square drawn by a plug-in with GL functions it loaded itself, over the panorama
    OwnGlOverSky,       // the same square over the sky alone
    TouchingCameras,    // four fisheye cameras around the viewer whose cones only touch: the sky in the gaps
    ColourWork,         // one fisheye camera, its disc edge in view, with contrast, gains and vignetting compensation
};

// What the picture without multisampling shows against the reference.
enum class Smoothing {
    Edges,  // edges that multisampling smooths: it differs beyond rounding
    None,   // nothing multisampling changes (a surface around the viewer): it agrees within rounding
};

struct Case {
    const char* name;  // project "<name>.tproj", picture "<name>.png"
    Scene scene;
    Smoothing withoutMultisampling;
};
constexpr Case kCases[] = {
    {"edges_over_sky", Scene::EdgesOverSky, Smoothing::Edges},
    {"edges_over_panorama", Scene::EdgesOverPanorama, Smoothing::Edges},
    {"filled_panorama", Scene::FilledPanorama, Smoothing::None},
    {"own_gl_over_panorama", Scene::OwnGlOverPanorama, Smoothing::Edges},
    {"own_gl_over_sky", Scene::OwnGlOverSky, Smoothing::Edges},
    {"touching_cameras", Scene::TouchingCameras, Smoothing::None},
    {"colour_work", Scene::ColourWork, Smoothing::None},
};

// An image as RGB rows, top first.
using Picture = TestUtil::WindowPixels;
using TestUtil::load_png;

// How two pictures of one size differ: the largest channel difference, how many pixels differ by
// more than 1 in some channel, and the first of those.
struct Difference {
    int32_t largest = 255;
    int32_t pixelsBeyondRounding = 0;
    int32_t firstX = -1, firstY = -1;
    std::string text() const {
        std::ostringstream s;
        s << "largest channel difference " << largest << ", " << pixelsBeyondRounding << " pixels beyond 1";
        if (firstX >= 0) s << " (first at " << firstX << ", " << firstY << ")";
        return s.str();
    }
};

Difference difference(const Picture& a, const Picture& b) {
    Difference d;
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return d;
    d.largest = 0;
    for (int32_t y = 0; y < a.height; ++y) {
        for (int32_t x = 0; x < a.width; ++x) {
            const size_t i = (static_cast<size_t>(y) * a.width + x) * 3;
            int32_t worst = 0;
            for (size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a.rgb[i + c] - b.rgb[i + c]));
            d.largest = std::max(d.largest, worst);
            if (worst > 1) {
                if (d.firstX < 0) d.firstX = x, d.firstY = y;
                ++d.pixelsBeyondRounding;
            }
        }
    }
    return d;
}

std::vector<uint8_t> rgba_image(int32_t w, int32_t h, auto&& texel) {
    std::vector<uint8_t> rgba;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const std::array<uint8_t, 3> c = texel(x, y);
            rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
        }
    }
    return rgba;
}

// The pictures and the model the projects show, written into `dir`.
void write_scene_files(const std::string& dir) {
    // A fisheye camera's picture: smooth, so that it packs small.
    TestUtil::write_bytes(dir + "/panorama.png", TestUtil::encode_png(320, 180, 4, rgba_image(320, 180, [](int32_t x, int32_t y) {
        return std::array<uint8_t, 3>{static_cast<uint8_t>(40 + x * 180 / 320), static_cast<uint8_t>(60 + y * 150 / 180),
                                      static_cast<uint8_t>(200 - (x + y) * 120 / 500)};
    })));
    TestUtil::write_bytes(dir + "/screen.png", TestUtil::encode_png(64, 64, 4, rgba_image(64, 64, [](int32_t x, int32_t y) {
        const bool light = ((x / 8) + (y / 8)) % 2 == 0;
        return light ? std::array<uint8_t, 3>{230, 220, 90} : std::array<uint8_t, 3>{30, 40, 120};
    })));
    TestUtil::write_bytes(dir + "/model.png", TestUtil::encode_png(32, 32, 4, rgba_image(32, 32, [](int32_t x, int32_t y) {
        return std::array<uint8_t, 3>{static_cast<uint8_t>(200 - x * 4), static_cast<uint8_t>(60 + y * 5), 40};
    })));
    // A unit cube, each face the whole picture.
    std::ofstream(dir + "/cube.obj") << "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv 0.5 0.5 -0.5\nv -0.5 0.5 -0.5\n"
                                        "v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv 0.5 0.5 0.5\nv -0.5 0.5 0.5\n"
                                        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                        "f 5/1 6/2 7/3 8/4\nf 2/1 1/2 4/3 3/4\nf 6/1 2/2 3/3 7/4\n"
                                        "f 1/1 5/2 8/3 4/4\nf 8/1 7/2 3/3 4/4\nf 1/1 2/2 6/3 5/4\n";
}

Config::EntitySettings entity(const char* name, Config::EntityType type, Vec3 position, Vec3 degrees) {
    Config::EntitySettings e;
    e.id = name;
    e.type = type;
    e.position = position;
    e.rotation = Rotation::fromEulerDegrees(degrees);
    return e;
}

// One video stream (id 1) showing a still picture for as long as it runs (no "No Signal").
Config::PanoramaVideoStream picture_stream(const char* path) {
    Config::PanoramaVideoStream stream;
    stream.id = 1;
    stream.type = Config::PanoramaVideoStreamType::video;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::image;
    stream.typeData.video.capture.implData.image().image_path = path;
    stream.typeData.video.image_transfer.black_frame_timeout_ms = -1.0f;
    return stream;
}

// Fisheye camera `no` of a stitched video (r = theta), turned by `yawDegrees` about the vertical,
// seeing out to `maxTheta` radians from its axis.
Config::CameraRigSettingsView fisheye(int32_t no, float yawDegrees, float maxTheta) {
    Config::CameraRigSettingsView view;
    view.no = no;
    view.k = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    view.rotation = Rotation::fromEulerDegrees(Vec3{0, yawDegrees, 0});
    view.max_theta = maxTheta;
    return view;
}

// A stitched video around the origin of these cameras, each showing panorama.png.
Config::EntitySettings stitched_video(std::vector<Config::CameraRigSettingsView> views) {
    Config::EntitySettings pano = entity("Panorama", Config::EntityType::panorama_video, Vec3{}, Vec3{});
    Config::PanoramaVideoSettings& pv = pano.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::panorama_video_config;
    for (const Config::CameraRigSettingsView& view : views) {
        pv.streams.push_back(picture_stream("panorama.png"));
        pv.streams.back().id = view.no;
    }
    pv.typeData.panorama_video_config.camera_rig.views = std::move(views);
    return pano;
}

// The turned square of the test plug-in (view_marker.c), of the type `typeId`.
Config::EntitySettings square(const char* typeId, Vec3 position) {
    Config::EntitySettings e = entity("Square", Config::EntityType::plugin_entity, position, Vec3{});
    e.typeData.plugin_entity().type_id = typeId;
    return e;
}

// The case's project; with `reference`, the same picture drawn into the 4-sample target by any
// station: the square through the host's GL loader, and a stitched scene with such a square
// behind the viewer (a plug-in's own GL draw takes the view there).
Config::ProjectSettings project_of_case(const Case& c, bool reference = false) {
    std::vector<Config::EntitySettings> entities;
    const char* squareType = reference ? TEST_TURNED_SQUARE_ENTITY : TEST_TURNED_SQUARE_OWN_GL_ENTITY;
    switch (c.scene) {
    case Scene::EdgesOverPanorama:
    case Scene::FilledPanorama:
    case Scene::OwnGlOverPanorama:
        // A stitched video of one fisheye camera looking along -Z: it fills the view.
        entities.push_back(stitched_video({fisheye(1, 0.0f, 3.0f)}));
        break;
    case Scene::TouchingCameras:
        // Cones of 45 degrees a quarter turn apart: each touches the next at the horizon.
        entities.push_back(stitched_video({fisheye(1, 0.0f, 0.7853982f), fisheye(2, 90.0f, 0.7853982f),
                                           fisheye(3, 180.0f, 0.7853982f), fisheye(4, 270.0f, 0.7853982f)}));
        break;
    case Scene::ColourWork: {
        // The checkered picture: its sharp edges show the least change of where it is read.
        entities.push_back(stitched_video({fisheye(1, 0.0f, 0.9f)}));
        Config::PanoramaVideoSettings& pv = entities.back().typeData.panorama_video().pv;
        pv.streams[0].typeData.video.capture.implData.image().image_path = "screen.png";
        pv.basic_color_adjustments = true;
        pv.contrast = 1.4f;
        pv.brightness = 1.1f;
        pv.gain = Vec3{1.1f, 1.0f, 0.9f};
        pv.typeData.panorama_video_config.camera_rig.views[0].color_gain = Vec3{0.95f, 1.05f, 1.0f};
        pv.streams[0].typeData.video.crop.vignetting_compensation = 0.8f;
        break;
    }
    case Scene::EdgesOverSky:
    case Scene::OwnGlOverSky: break;
    }
    const bool edges = c.scene == Scene::EdgesOverSky || c.scene == Scene::EdgesOverPanorama;
    if (edges) {
        Config::EntitySettings model = entity("Model", Config::EntityType::model, Vec3{-0.4f, -0.3f, -3.0f}, Vec3{25, 35, 0});
        model.scale = Vec3{0.5f, 0.5f, 0.5f};
        model.typeData.model().mesh = "cube.obj";
        model.typeData.model().texture = "model.png";
        entities.push_back(model);
        Config::EntitySettings screen = entity("Screen", Config::EntityType::panorama_video, Vec3{0.5f, -0.2f, -3.0f},
                                               Vec3{0, -20, 15});
        screen.scale = Vec3{0.4f, 0.4f, 0.4f};
        Config::PanoramaVideoSettings& pv = screen.typeData.panorama_video().pv;
        pv.type = Config::PanoramaVideoType::flat_video_config;
        pv.streams.push_back(picture_stream("screen.png"));
        entities.push_back(screen);
    }
    if (c.scene == Scene::OwnGlOverPanorama || c.scene == Scene::OwnGlOverSky) {
        entities.push_back(square(squareType, Vec3{0.3f, 0.3f, -3.0f}));
    } else if (reference && (c.scene == Scene::TouchingCameras || c.scene == Scene::ColourWork)) {
        entities.push_back(square(TEST_TURNED_SQUARE_ENTITY, Vec3{0.0f, 1.0f, 3.0f}));  // behind the viewer
    }
    Config::ProjectSettings project = TestUtil::project_of_entities(entities);
    project.grid_behaviour = edges ? Config::CameraGridBehaviour::show_for_both : Config::CameraGridBehaviour::hide;
    project.default_camera_state.startupCamera = Config::StartupCameraType::fps;
    project.default_camera_state.state.position = Vec3{0, 1.0f, 0};
    project.default_camera_state.state.pitch = -0.3f;
    return project;
}

class MsaaPicture : public TestUtil::MirnUi {
protected:
    // Starts the station on the project `project` in root_ with the window of these pictures,
    // multisampling as given (the interface hidden) and the turned square's plug-in, and waits
    // until it has loaded the scene.
    bool startProject(const std::string& project, bool msaa) {
        const std::string plugins = root_ + "/plugins";
        std::filesystem::create_directories(plugins);
        std::filesystem::copy_file(std::string(MIRN_TEST_PLUGIN_DIR) + "/test_turned_square/libtest_turned_square.so",
                                   plugins + "/libtest_turned_square.so", std::filesystem::copy_options::overwrite_existing);
        Config::MirnSettings settings;
        settings.window.hide_gui = true;
        TestUtil::TestWindow{kWidth, kHeight}.applyTo(settings, TestUtil::kPictureWindow);
        settings.window.msaa = msaa;
        settings.additional_plugin_path = plugins + "/";
        std::filesystem::create_directories(data_ + "/mirn");
        if (!settings.save(conf().c_str(), false)) return false;
        logFrom_ = log_text(data_).size();
        if (!startOnOwnDisplay({root_ + "/" + project})) return false;
        return wait_for([this] { return logged("Loaded 1 scenes from the project"); }, 60);
    }
    bool startCase(const Case& c, bool msaa) { return startProject(std::string(c.name) + ".tproj", msaa); }
    void stop() {
        ASSERT_EQ(terminate(), 0);
        ownDisplay_.reset();
        std::filesystem::remove(conf());
    }
    bool grab(Picture& out) {
        TestUtil::WindowPixels image;
        if (!grabWindow(image) || image.width != kWidth || image.height != kHeight) return false;
        out = image;
        return true;
    }
    // Whether the station started last has logged `line`. Every station of a test writes into the
    // one log of data_: the lines of the cases before would answer for this station at once, and
    // its window would be read before it drew anything.
    bool logged(const std::string& line) const { return log_text(data_).find(line, logFrom_) != std::string::npos; }
    // The window once it shows what it will keep showing: the same picture for 3 s from the
    // station's first frame on (the pictures load in the background), and one that `drawn`
    // accepts when it is given; false after 120 s, with the last picture read in `out`.
    bool settledPicture(Picture& out, const std::function<bool(const Picture&)>& drawn = nullptr) {
        Picture last;
        Timer t, sinceChange;
        bool presented = false;
        while (t.elapsed() < 120.0) {
            presented = presented || logged("First frame presented");
            Picture now;
            if (presented && grab(now)) {
                if (now.rgb != last.rgb) sinceChange.reset();
                last = now;
                if (sinceChange.elapsed() >= 3.0 && (!drawn || drawn(last))) {
                    out = last;
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        out = last;
        return false;
    }
    // Writes a picture that failed its check into the test's folder (kept with a failing test's
    // folder), as "<name>_seen.png" beside the project; returns what a failure message says of it.
    std::string keepPicture(const Picture& picture, const std::string& name) const {
        if (picture.width <= 0 || picture.height <= 0) return "\n(no picture was read back)";
        const std::string path = root_ + "/" + name + "_seen.png";
        TestUtil::write_bytes(path, TestUtil::encode_png(picture.width, picture.height, 3, picture.rgb));
        return "\nthe window's picture: " + path;
    }
    // Waits until the window matches `reference` within rounding (the pictures may still be
    // loading); the last difference seen, and the last picture in `seen`.
    Difference matchReference(const Picture& reference, Picture* seen = nullptr) {
        Difference d;
        wait_for([&] {
            Picture now;
            if (!grab(now)) return false;
            d = difference(now, reference);
            if (seen != nullptr) *seen = now;
            return d.largest <= 1;
        }, 60);
        return d;
    }

    size_t logFrom_ = 0;  // where the lines of the station started last begin in log_text(data_)
};

void copy_folder(const std::string& from, const std::string& to) {
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        std::filesystem::copy_file(entry.path(), to + "/" + entry.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

TEST_F(MsaaPicture, DefaultFrameKeepsThePictureOfEachScene) {
    copy_folder(kDataDir, root_);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Picture reference;
        ASSERT_TRUE(load_png(kDataDir + "/" + c.name + ".png", reference));
        ASSERT_EQ(reference.width, kWidth);
        ASSERT_TRUE(startCase(c, true)) << log_text(data_);
        Picture shown;
        const Difference d = matchReference(reference, &shown);
        EXPECT_LE(d.largest, 1) << d.text() << "\n" << log_text(data_) << keepPicture(shown, c.name);
        if (c.scene == Scene::OwnGlOverPanorama || c.scene == Scene::OwnGlOverSky) {
            // The square is there, over the sky too (about 8000 pixels of its magenta).
            int32_t square = 0;
            for (size_t i = 0; i + 2 < shown.rgb.size(); i += 3) {
                if (shown.rgb[i] >= 250 && shown.rgb[i + 1] <= 5 && shown.rgb[i + 2] >= 250) ++square;
            }
            EXPECT_GT(square, 4000);
        }
        stop();
    }
}

// The comparison sees anti-aliasing lost: without multisampling the scenes with edges differ from
// their pictures beyond rounding along the edges, while the panorama alone, which has none,
// comes to agree with its picture within rounding.
TEST_F(MsaaPicture, ComparisonSeesAFrameWithoutMultisampling) {
    copy_folder(kDataDir, root_);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Picture reference;
        ASSERT_TRUE(load_png(kDataDir + "/" + c.name + ".png", reference));
        ASSERT_TRUE(startCase(c, false)) << log_text(data_);
        Picture single;
        if (c.withoutMultisampling == Smoothing::Edges) {
            // The scene drawn, its pictures in: most of the window agrees with the reference (the
            // edges and the floor grid's lines differ). A window not drawn yet, or a stitched
            // video still without its picture, differs everywhere, and differs "beyond rounding".
            const auto sceneDrawn = [&](const Picture& p) {
                return difference(p, reference).pixelsBeyondRounding * 2 < kWidth * kHeight;
            };
            ASSERT_TRUE(settledPicture(single, sceneDrawn))
                << difference(single, reference).text() << keepPicture(single, c.name) << "\n" << log_text(data_);
            const Difference d = difference(single, reference);
            EXPECT_GT(d.largest, 8) << d.text() << keepPicture(single, c.name);
            EXPECT_GT(d.pixelsBeyondRounding, 100) << d.text() << keepPicture(single, c.name);
        } else {
            const Difference d = matchReference(reference, &single);
            EXPECT_LE(d.largest, 1) << d.text() << keepPicture(single, c.name) << "\n" << log_text(data_);
        }
        stop();
    }
}

// Writes the projects, their files and the reference pictures, made by the station named in
// MIRN_MSAA_REFERENCE_UI (see the file's opening) from each case's reference project, into
// MIRN_MSAA_REFERENCE_OUT; MIRN_MSAA_REFERENCE_CASES may name the cases to write (separated by
// spaces; all by default).
TEST_F(MsaaPicture, DISABLED_WriteReferences) {
    const char* binary = std::getenv("MIRN_MSAA_REFERENCE_UI");
    const char* out = std::getenv("MIRN_MSAA_REFERENCE_OUT");
    ASSERT_TRUE(binary != nullptr && out != nullptr) << "set MIRN_MSAA_REFERENCE_UI and MIRN_MSAA_REFERENCE_OUT";
    const char* only = std::getenv("MIRN_MSAA_REFERENCE_CASES");
    const auto chosen = [&](const Case& c) {
        if (only == nullptr || *only == '\0') return true;
        std::istringstream names(only);
        std::string name;
        while (names >> name) {
            if (name == c.name) return true;
        }
        return false;
    };
    std::filesystem::create_directories(out);
    write_scene_files(out);
    spawnOptions_.binary = binary;
    for (const Case& c : kCases) {
        if (!chosen(c)) continue;
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(project_of_case(c).save((std::string(out) + "/" + c.name + ".tproj").c_str(), false));
    }
    copy_folder(out, root_);
    for (const Case& c : kCases) {
        if (!chosen(c)) continue;
        SCOPED_TRACE(c.name);
        const std::string project = std::string(c.name) + "_reference.tproj";
        ASSERT_TRUE(project_of_case(c, true).save((root_ + "/" + project).c_str(), false));
        ASSERT_TRUE(startProject(project, true)) << log_text(data_);
        Picture picture;
        ASSERT_TRUE(settledPicture(picture));
        TestUtil::write_bytes(std::string(out) + "/" + c.name + ".png", TestUtil::encode_png(kWidth, kHeight, 3, picture.rgb));
        stop();
    }
}

}  // namespace
}  // namespace Mirn
