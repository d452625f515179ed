#pragma once
// A project of one scene holding one "Web View" entity (the web-view plug-in's type) with the
// given plug-in options, for the web view's end-to-end tests.

#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"

namespace Mirn::TestUtil {

inline constexpr const char* kWebViewType = "adca7440-d759-4470-a771-86c3088d34a0";

inline Config::ProjectSettings web_view_project(std::vector<Config::PluginEntitySettingsEntry> options = {}) {
    Config::ProjectSettings project;
    Config::SceneSettings scene;
    Config::EntitySettings web;
    web.id = "Page";
    web.type = Config::EntityType::plugin_entity;
    web.typeData.plugin_entity().type_id = kWebViewType;
    web.typeData.plugin_entity().options = std::move(options);
    scene.root_entity.children.push_back(web);
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    return project;
}

}  // namespace Mirn::TestUtil
