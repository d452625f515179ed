// The example plug-ins as an outside author builds them: the SDK installed to a prefix of its own
// (cmake --install, component plugin_sdk), both templates the prefix holds (the plain plug-in and
// the one with its own Dear ImGui panel) built against that prefix alone in a private mount
// namespace in which this tree's sources and build are hidden under empty folders, the libraries
// put in a plug-in folder and a project written in the README's form that holds one entity of
// each type. The real mirn_ui loads them; the plain entity logs its phases, reads its label from
// the project and draws in world and view space, the panel entity paints its own window with its
// title (both read back from the window); a rewrite of the plain library is hot-reloaded with the
// entity's saved state; the program ends on SIGTERM with the entities' states saved and their
// shutdowns run. An SDK asked for with another plug-in interface version is refused when the
// plug-in is configured.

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

using TestUtil::count_of;

bool inside(const std::string& path, const std::string& folder) {
    const std::string f = folder.back() == '/' ? folder : folder + "/";
    return path.rfind(f, 0) == 0;
}

// The project of the README: one scene holding an entity of each example's type with its setting.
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
                        }, {
                            id : "Panel";
                            type : "plugin_entity";
                            type_id : "3b9d6e14-82a7-4c5f-9e06-d1f4a8c27b5e";
                            options : ( {
                                    key : "title";
                                    type : "string";
                                    data : "Outside Panel";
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
    // The panel: 360 x 200 at (40, 40) of the view, its window teal-grey (0, 140, 140), its title
    // bar darker (0, 89, 89) with white text.
    int32_t panelSamples = 0, panelBackground = 0, panelTitleBar = 0, panelLight = 0;
};

bool close_to(const uint8_t* p, int r, int g, int b) {
    return std::abs(p[0] - r) < 24 && std::abs(p[1] - g) < 24 && std::abs(p[2] - b) < 24;
}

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
                if (y < image.height / 2 && x > 440) ++c.whiteAbove;
                if (bottomLeft) {
                    ++c.whiteBottomLeft;
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
            }
            if (x >= 44 && x < 396 && y >= 44 && y < 236) {
                ++c.panelSamples;
                c.panelBackground += close_to(p, 0, 140, 140);
                c.panelTitleBar += y < 58 && close_to(p, 0, 89, 89);
                c.panelLight += std::min({p[0], p[1], p[2]}) > 200;
            }
        }
    }
    if (right >= left) c.labelWidth = right - left, c.labelHeight = bottom - top;
    return c;
}

// The SDK installed under root/sdk; the plug-ins are built from the templates it holds.
class MirnUiExamplePlugins : public MirnUi {
protected:
    std::string prefix() const { return root_ + "/sdk"; }

    // Installs the SDK; "" or what failed.
    std::string installSdk() {
        // The prefix and the builds below lie outside this tree's sources and build, which are
        // hidden while the plug-ins are built.
        if (inside(root_, MIRN_SOURCE_ROOT) || inside(root_, MIRN_BUILD_ROOT)) return "the test folder lies in the tree";
        return run_command(std::string(MIRN_CMAKE_COMMAND) + " --install " + quoted(MIRN_BUILD_ROOT) +
                               " --component plugin_sdk --prefix " + quoted(prefix()),
                           root_ + "/install.log");
    }

    // The configure command of a plug-in's sources at `source`, built in `build`, with the
    // prefix as the only place to look for the SDK.
    std::string configureCommand(const std::string& source, const std::string& build) const {
        std::string command = std::string(MIRN_CMAKE_COMMAND) + " -S " + quoted(source) + " -B " + quoted(build) +
                              " -G " + quoted(MIRN_CMAKE_GENERATOR) + " -DCMAKE_BUILD_TYPE=RelWithDebInfo" +
                              " -DCMAKE_PREFIX_PATH=" + quoted(prefix()) + " -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF";
        if (std::system("command -v ccache >/dev/null 2>&1") == 0) command += " -DCMAKE_CXX_COMPILER_LAUNCHER=ccache";
        return command;
    }

    // Runs the shell script in a private mount namespace in which the sources and the build of
    // this tree are empty folders (tmpfs over each: the build first when it lies inside the
    // sources); "" or what failed.
    std::string runWithTreeHidden(const std::string& script, const std::string& logFile) {
        const std::string scriptFile = root_ + "/hidden_tree.sh";
        std::string text = "set -eu\n";
        // The inner folder first, so that its mount point is still there.
        std::vector<std::string> trees{MIRN_BUILD_ROOT, MIRN_SOURCE_ROOT};
        if (inside(MIRN_SOURCE_ROOT, MIRN_BUILD_ROOT)) std::swap(trees[0], trees[1]);
        for (const std::string& tree : trees) text += "mount -t tmpfs -o size=1m,mode=0755 mirn-hidden " + quoted(tree) + "\n";
        for (const std::string& tree : trees) {
            text += "if [ -n \"$(ls -A " + quoted(tree) + ")\" ]; then echo 'tree still visible: " + tree +
                    "'; exit 90; fi\n";
        }
        text += script;
        if (!write_entire_file(scriptFile.c_str(), text)) return "cannot write " + scriptFile;
        // As root a mount namespace of its own; otherwise inside a user namespace of its own too.
        for (const char* unshare : {"unshare --mount --propagation private",
                                    "unshare --user --map-root-user --mount --propagation private"}) {
            if (std::system((std::string(unshare) + " true >/dev/null 2>&1").c_str()) != 0) continue;
            return run_command(std::string(unshare) + " sh " + quoted(scriptFile), logFile);
        }
        return "no private mount namespace can be made here (unshare --mount, also in a user namespace)";
    }

    // Both templates from the prefix, built with the tree hidden; "" or what failed. The
    // libraries: root/<template>_build/<name>.so.
    std::string buildExamples() {
        std::string script;
        for (const char* name : {"plugin", "plugin_gui"}) {
            const std::string source = root_ + "/" + name + "_src", build = root_ + "/" + name + "_build";
            script += "cp -R " + quoted(prefix() + "/share/MirnPluginSdk/templates/" + name) + " " + quoted(source) + "\n";
            script += configureCommand(source, build) + "\n";
            script += std::string(MIRN_CMAKE_COMMAND) + " --build " + quoted(build) + "\n";
        }
        return runWithTreeHidden(script, root_ + "/build.log");
    }
};

TEST_F(MirnUiExamplePlugins, BothTemplatesBuiltWithTheTreeOutOfReachLoadDrawTheirPanelAndReloadWithState) {
    const std::string plugins = root_ + "/plugins/";
    ASSERT_TRUE(create_directories(plugins));

    // The SDK under a prefix, and nothing in its package that points back into this tree.
    ASSERT_EQ(installSdk(), "");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(prefix() + "/lib/cmake")) {
        if (!entry.is_regular_file()) continue;
        const std::string text = read_entire_text_file(entry.path().string());
        EXPECT_EQ(text.find(MIRN_SOURCE_ROOT), std::string::npos) << entry.path();
        EXPECT_EQ(text.find(MIRN_BUILD_ROOT), std::string::npos) << entry.path();
    }
    for (const char* file : {"/include/mirn/plugin_sdk_gui/gui_frame.h", "/include/mirn/common/window_event.h",
                             "/lib/libmirn_plugin_sdk_gui.a", "/share/MirnPluginSdk/templates/plugin/CMakeLists.txt",
                             "/share/MirnPluginSdk/templates/plugin_gui/example_gui_plugin.cpp"}) {
        EXPECT_TRUE(file_exists((prefix() + file).c_str())) << file;
    }

    ASSERT_EQ(buildExamples(), "");
    const std::string plain = root_ + "/plugin_build/example_plugin.so";
    ASSERT_TRUE(copy_file(plain, plugins + "example_plugin.so"));
    ASSERT_TRUE(copy_file(root_ + "/plugin_gui_build/example_gui_plugin.so", plugins + "example_gui_plugin.so"));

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
                   log.find("Example Quad draw: viewport") != std::string::npos &&
                   log.find("Example Panel painted its first frame") != std::string::npos;
        },
        60))
        << log_text(data_);
    std::string log = log_text(data_);
    EXPECT_NE(log.find("Loaded plugin " + plugins + "example_plugin.so"), std::string::npos) << log;
    EXPECT_NE(log.find("Loaded plugin " + plugins + "example_gui_plugin.so"), std::string::npos) << log;
    EXPECT_NE(log.find("Example Quad init: application type 0, label \"Out of tree\", host version "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Example Panel init: \"Outside Panel\", with its own GUI"), std::string::npos) << log;
    EXPECT_EQ(log.find("Panic occurred"), std::string::npos) << log;

    // The orange quad in front of the camera, the teal square at the view's bottom left and the
    // panel in its own colours at the view's top left.
    TestUtil::WindowPixels image;
    Colours seen;
    const bool drawn = wait_for(
        [&] {
            if (!grabWindow(image) || image.width < 800 || image.height < 600) return false;
            seen = count_colours(image);
            return seen.orange > 500 && seen.tealBottomLeft > 100 && seen.whiteAbove > 50 &&
                   seen.whiteBottomLeft > 50 && seen.panelBackground > seen.panelSamples / 3 &&
                   seen.panelTitleBar > 100 && seen.panelLight > 50;
        },
        40);
    EXPECT_TRUE(drawn) << seen.orange << " orange, " << seen.tealBottomLeft << " teal bottom-left, " << seen.whiteAbove
                       << " white upper and " << seen.whiteBottomLeft << " white bottom-left samples; panel: "
                       << seen.panelBackground << " of " << seen.panelSamples << " background, " << seen.panelTitleBar
                       << " title bar, " << seen.panelLight << " light samples, in " << image.width << " x "
                       << image.height << "\n"
                       << log_text(data_);
    EXPECT_EQ(seen.tealElsewhere, 0);
    // The label runs along the view's x axis: its line is far wider than tall.
    EXPECT_GT(seen.labelWidth, 3 * seen.labelHeight) << seen.labelWidth << " x " << seen.labelHeight;

    // A rewrite of the plain library (as a rebuild lands) is loaded again; the entity moves over
    // with the update count its old library saved.
    {
        const std::vector<unsigned char> bytes = read_entire_file(plain);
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
    EXPECT_EQ(count_of(log, "Example Panel shutdown after 0 clicks"), 1u) << log;
    EXPECT_EQ(log.find("Panic occurred"), std::string::npos) << log;
    ownDisplay_.reset();
}

// The package's version is the plug-in interface's: a plug-in written for another interface
// stops at its configure step with the version it asked for and the one found; the right one
// configures.
TEST_F(MirnUiExamplePlugins, AnSdkOfAnotherPluginInterfaceIsRefusedAtConfigureTime) {
    ASSERT_EQ(installSdk(), "");
    for (const char* asked : {"12", "14", "13"}) {
        SCOPED_TRACE(asked);
        const std::string source = root_ + "/abi_" + asked;
        ASSERT_TRUE(create_directories(source));
        ASSERT_TRUE(write_entire_file((source + "/CMakeLists.txt").c_str(),
                                      "cmake_minimum_required(VERSION 3.20)\nproject(AbiCheck LANGUAGES CXX)\n"
                                      "find_package(MirnPluginSdk " +
                                          std::string(asked) +
                                          " REQUIRED)\nmessage(STATUS \"interface ${MirnPluginSdk_ABI_VERSION}\")\n"));
        const std::string logFile = source + "/configure.log";
        const std::string failure = run_command(configureCommand(source, source + "/build"), logFile);
        const std::string output = read_entire_text_file(logFile);
        if (std::string(asked) == "13") {
            EXPECT_EQ(failure, "");
            EXPECT_NE(output.find("interface 13"), std::string::npos) << output;
        } else {
            EXPECT_NE(failure, "") << output;
            EXPECT_NE(output.find("compatible with requested version \"" + std::string(asked) + "\""),
                      std::string::npos)
                << output;
            EXPECT_NE(output.find("version: 13."), std::string::npos) << output;
        }
    }
}

}  // namespace
}  // namespace Mirn
