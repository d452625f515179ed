#pragma once
// A project of one scene holding "Web View" entities (the web-view plug-in's type) with the
// given plug-in options, and the plug-in installed in a folder of plug-ins as it is shipped
// (the plug-in, its child beside it and the child's console extension in its own folder), for
// the web view's end-to-end tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "x11_close.h"

namespace Mirn::TestUtil {

inline constexpr const char* kWebViewType = "adca7440-d759-4470-a771-86c3088d34a0";

// One web view per list of options ("Page", "Page 2", ...).
inline Config::ProjectSettings web_views_project(std::vector<std::vector<Config::PluginEntitySettingsEntry>> views) {
    Config::ProjectSettings project;
    Config::SceneSettings scene;
    for (size_t i = 0; i < views.size(); ++i) {
        Config::EntitySettings web;
        web.id = i == 0 ? std::string("Page") : "Page " + std::to_string(i + 1);
        web.type = Config::EntityType::plugin_entity;
        web.typeData.plugin_entity().type_id = kWebViewType;
        web.typeData.plugin_entity().options = std::move(views[i]);
        scene.root_entity.children.push_back(web);
    }
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    return project;
}

inline Config::ProjectSettings web_view_project(std::vector<Config::PluginEntitySettingsEntry> options = {}) {
    return web_views_project({std::move(options)});
}

// The pixel at (x, y) of a window read back, as "R,G,B"; "none" outside it.
inline std::string pixel_text(const WindowPixels& image, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return "none";
    const uint8_t* p = image.at(x, y);
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

// The desktop's opener as a stand-in: `bin`/xdg-open (the folder made) running the shell lines
// `script`; the PATH entry that puts it first, for the station's environment.
inline std::string opener_stub(const std::string& bin, const std::string& script) {
    std::filesystem::create_directories(bin);
    {
        std::ofstream stub(bin + "/xdg-open");
        stub << "#!/bin/sh\n" << script << "\n";
    }
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    return "PATH=" + bin + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

// Settings at `conf` that load the plug-ins of `plugins` with the interface hidden (the view is
// the whole window) and without multisampling: the frames are drawn on the window itself (no
// off-screen target), so a page's colours come out exactly there.
inline bool save_whole_window_settings(const std::string& conf, const std::string& plugins) {
    Config::MirnSettings settings;
    settings.additional_plugin_path = plugins;
    settings.window.hide_gui = true;
    settings.window.msaa = false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(conf).parent_path(), ec);
    return settings.save(conf.c_str(), false);
}

// libwebview.so, webview_child and webview_extensions/libwebview_console.so into `folder`
// (ending in '/').
inline void install_web_view(const std::string& folder) {
    std::filesystem::create_directories(folder + "webview_extensions");
    std::filesystem::copy_file(MIRN_WEBVIEW_PLUGIN, folder + "libwebview.so");
    std::filesystem::copy_file(MIRN_WEBVIEW_CHILD, folder + "webview_child");
    std::filesystem::copy_file(MIRN_WEBVIEW_CONSOLE_EXTENSION, folder + "webview_extensions/libwebview_console.so");
}

}  // namespace Mirn::TestUtil
