#pragma once
// A project of one scene holding "Web View" entities (the web-view plug-in's type) with the
// given plug-in options, and the plug-in installed in a folder of plug-ins as it is shipped
// (the plug-in, its child beside it and the child's console extension in its own folder), for
// the web view's end-to-end tests.

#include <filesystem>
#include <string>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"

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

// libwebview.so, webview_child and webview_extensions/libwebview_console.so into `folder`
// (ending in '/').
inline void install_web_view(const std::string& folder) {
    std::filesystem::create_directories(folder + "webview_extensions");
    std::filesystem::copy_file(MIRN_WEBVIEW_PLUGIN, folder + "libwebview.so");
    std::filesystem::copy_file(MIRN_WEBVIEW_CHILD, folder + "webview_child");
    std::filesystem::copy_file(MIRN_WEBVIEW_CONSOLE_EXTENSION, folder + "webview_extensions/libwebview_console.so");
}

}  // namespace Mirn::TestUtil
