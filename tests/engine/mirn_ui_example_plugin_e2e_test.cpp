// The example plug-in as an outside author builds it: the SDK installed to a prefix of its own
// (cmake --install, component plugin_sdk), the example's sources copied out of the tree and built
// against that prefix alone, the library put in a plug-in folder and a project written in the
// README's form that holds one entity of its type. The real mirn_ui loads it; the entity logs
// its phases, reads its label from the project and draws in world and view space (read back
// from the window); a rewrite of the library is hot-reloaded with the entity's saved state; the
// program ends on SIGTERM with the entity's state saved and its shutdown run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "generated_settings/mirn_settings.h"
#include "mirn_ui_process.h"
#include "utils/file.h"
#include "utils/path.h"
#include "x11_close.h"

namespace Mirn {
namespace {

namespace fs = std::filesystem;
using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::wait_for;

// Runs `command` through the shell with its output in `logFile`; its output when it fails.
std::string run_command(const std::string& command, const std::string& logFile) {
    const int rc = std::system((command + " >'" + logFile + "' 2>&1").c_str());
    if (rc == 0) return "";
    return "exit " + std::to_string(rc) + " of: " + command + "\n" + read_entire_text_file(logFile);
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The project of the README: one scene holding one entity of the example's type with its label.
constexpr const char* kProject = R"(config : {
    scene_manager : {
        scenes : ( {
                scene_id : 0;
                uuid : "0f8a3c52-6d1e-4b7a-9c20-5e4d3b2a1f09";
                root_entity : {
                    id : "Scene root";
                    children : ( {
                            id : "Example";
                            type : "plugin_entity";
                            position : [ 0.0, 0.0, -3.0 ];
                            type_id : "6f1c2a9e-3d47-4b85-a0e2-9c7b5d31f8a4";
                            options : ( {
                                    key : "label";
                                    type : "string";
                                    data : "Out of tree";
                                } );
                        } );
                };
            } );
    };
    background_behaviour : "hide";
    background_color : [ 0.1, 0.1, 0.1 ];
    grid_behaviour : "hide";
    startup_scene : "0f8a3c52-6d1e-4b7a-9c20-5e4d3b2a1f09";
};
)";

struct Colours {
    int32_t orange = 0;          // the world-space quad
    int32_t tealBottomLeft = 0;  // the view-space square
    int32_t tealElsewhere = 0;
    int32_t whiteAbove = 0;      // the world-space label, in the upper half
    // The view-space label: its white samples in the bottom-left quarter and their extent.
    int32_t whiteBottomLeft = 0;
    int32_t labelWidth = 0, labelHeight = 0;
};

Colours count_colours(const TestUtil::WindowPixels& image) {
    Colours c;
    int32_t left = image.width, right = -1, top = image.height, bottom = -1;
    for (int32_t y = 0; y < image.height; y += 2) {
        for (int32_t x = 0; x < image.width; x += 2) {
            const uint8_t* p = image.at(x, y);
            const bool bottomLeft = x < image.width / 4 && y > image.height * 3 / 4;
            if (p[0] > 220 && p[1] > 100 && p[1] < 155 && p[2] < 40) ++c.orange;
            if (p[0] < 40 && p[1] > 180 && p[2] > 180) ++(bottomLeft ? c.tealBottomLeft : c.tealElsewhere);
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
                if (y < image.height / 2) ++c.whiteAbove;
                if (bottomLeft) {
                    ++c.whiteBottomLeft;
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
            }
        }
    }
    if (right >= left) c.labelWidth = right - left, c.labelHeight = bottom - top;
    return c;
}

TEST_F(MirnUi, TheExamplePluginBuiltAgainstTheInstalledSdkLoadsDrawsAndReloadsWithItsState) {
    const std::string prefix = root_ + "/sdk";
    const std::string source = root_ + "/example_src";
    const std::string build = root_ + "/example_build";
    const std::string plugins = root_ + "/plugins/";
    ASSERT_TRUE(create_directories(plugins));

    // The SDK under a prefix, and nothing in its package that points back into this tree.
    std::string failure = run_command(std::string(MIRN_CMAKE_COMMAND) + " --install " + quoted(MIRN_BUILD_ROOT) +
                                          " --component plugin_sdk --prefix " + quoted(prefix),
                                      root_ + "/install.log");
    ASSERT_EQ(failure, "");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(prefix + "/lib/cmake")) {
        if (!entry.is_regular_file()) continue;
        const std::string text = read_entire_text_file(entry.path().string());
        EXPECT_EQ(text.find(MIRN_SOURCE_ROOT), std::string::npos) << entry.path();
        EXPECT_EQ(text.find(MIRN_BUILD_ROOT), std::string::npos) << entry.path();
    }

    // The example out of the tree, configured with that prefix as the only place to look.
    fs::copy(MIRN_EXAMPLE_PLUGIN_SOURCE, source, fs::copy_options::recursive);
    std::string configure = std::string(MIRN_CMAKE_COMMAND) + " -S " + quoted(source) + " -B " + quoted(build) +
                            " -G " + quoted(MIRN_CMAKE_GENERATOR) + " -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH=" + quoted(prefix) +
                            " -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF";
    if (std::system("command -v ccache >/dev/null 2>&1") == 0) configure += " -DCMAKE_CXX_COMPILER_LAUNCHER=ccache";
    failure = run_command(configure, root_ + "/configure.log");
    ASSERT_EQ(failure, "");
    failure = run_command(std::string(MIRN_CMAKE_COMMAND) + " --build " + quoted(build), root_ + "/build.log");
    ASSERT_EQ(failure, "");
    const std::string built = build + "/example_plugin.so";
    ASSERT_TRUE(copy_file(built, plugins + "example_plugin.so"));

    Config::MirnSettings settings;
    settings.additional_plugin_path = plugins;
    settings.hot_reloading_enabled = true;
    settings.window.hide_gui = true;  // the scene fills the window
    ASSERT_TRUE(create_directories(path_directory(conf())));
    ASSERT_TRUE(settings.save(conf().c_str(), true));
    const std::string project = root_ + "/example.tproj";
    ASSERT_TRUE(write_entire_file(project.c_str(), std::string(kProject)));

    ASSERT_TRUE(startOnOwnDisplay({project})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for(
        [this] {
            const std::string log = log_text(data_);
            return log.find("Example Quad update: first frame") != std::string::npos &&
                   log.find("Example Quad draw: viewport") != std::string::npos;
        },
        60))
        << log_text(data_);
    std::string log = log_text(data_);
    EXPECT_NE(log.find("Loaded plugin " + plugins + "example_plugin.so"), std::string::npos) << log;
    EXPECT_NE(log.find("Example Quad init: application type 0, label \"Out of tree\", host version "),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Panic occurred"), std::string::npos) << log;

    // The orange quad in front of the camera and the teal square at the view's bottom left.
    TestUtil::WindowPixels image;
    Colours seen;
    const bool drawn = wait_for(
        [&] {
            if (!grabWindow(image) || image.width < 400 || image.height < 300) return false;
            seen = count_colours(image);
            return seen.orange > 500 && seen.tealBottomLeft > 100 && seen.whiteAbove > 50 && seen.whiteBottomLeft > 50;
        },
        40);
    EXPECT_TRUE(drawn) << seen.orange << " orange, " << seen.tealBottomLeft << " teal bottom-left, " << seen.whiteAbove
                       << " white upper and " << seen.whiteBottomLeft << " white bottom-left samples in "
                       << image.width << " x " << image.height << "\n"
                       << log_text(data_);
    EXPECT_EQ(seen.tealElsewhere, 0);
    // The label runs along the view's x axis: its line is far wider than tall.
    EXPECT_GT(seen.labelWidth, 3 * seen.labelHeight) << seen.labelWidth << " x " << seen.labelHeight;

    // A rewrite of the library (as a rebuild lands) is loaded again; the entity moves over with
    // the update count its old library saved.
    {
        const std::vector<unsigned char> bytes = read_entire_file(built);
        std::ofstream out(plugins + "example_plugin.so", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("Example Quad load_state: ") != std::string::npos; },
                         60))
        << log_text(data_);
    log = log_text(data_);
    unsigned long long saved = 0, loaded = 0;
    const size_t savedAt = log.find("Example Quad save_state: ");
    const size_t loadedAt = log.find("Example Quad load_state: ");
    ASSERT_NE(savedAt, std::string::npos) << log;
    ASSERT_EQ(std::sscanf(log.c_str() + savedAt, "Example Quad save_state: %llu", &saved), 1);
    ASSERT_EQ(std::sscanf(log.c_str() + loadedAt, "Example Quad load_state: %llu", &loaded), 1);
    EXPECT_GT(saved, 0u);
    EXPECT_EQ(loaded, saved);
    EXPECT_LT(savedAt, loadedAt);

    // Once for the reload, once at the end.
    ASSERT_EQ(terminate(), 0);
    log = log_text(data_);
    EXPECT_EQ(count_of(log, "Example Quad save_state: "), 2u) << log;
    EXPECT_EQ(count_of(log, "Example Quad shutdown after "), 2u) << log;
    EXPECT_EQ(log.find("Panic occurred"), std::string::npos) << log;
    ownDisplay_.reset();
}

}  // namespace
}  // namespace Mirn
