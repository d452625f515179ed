/*
 * Draws the plugins panel anew in each GUI frame from the engine's plugin manager and settings,
 * keeping only the dialog and detached state between frames. draw_plugins_panel wraps draw_content
 * in a header or calls it bare; draw_content then goes through the program list, the project list,
 * the refused files, the global types, the paths and the hot-reload switch. One list of seen ids
 * runs through both plugin lists, so the order of those calls decides which of two equal ids is
 * flagged. Path edits and the Allow and Forget buttons write straight into the live settings.
 */
#include "gui/manager/gui_plugins_panel.h"

#include <imgui.h>

#include <algorithm>

#include "common/application_type.h"
#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "gui/imgui_user.h"
#include "gui/widget_services.h"
#include "math/color.h"
#include "utils/path.h"

namespace Mirn {

namespace {

constexpr const char* kPluginGlyph = "\xEF\x84\xAE";  // U+F12E

using SharedIdLines = const char* const[3];
// SharedIdLines is a reference-sized contract: draw_registered takes the array by reference, so
// each set must have exactly three lines, and both kinds of registration can share the one drawing
// function.
constexpr SharedIdLines kSharedEntityId = {"This entity shares id with another entity", "Has an entity ID been re-used?",
                                           "Is lib in both program and project dirs?"};
constexpr SharedIdLines kSharedCaptureId = {"This video capture shares id with another video capture",
                                            "Has an ID been re-used?", "Is lib in both program and project dirs?"};

// A registered name in white with its id as tooltip; the id flagged in red when seen before.
void draw_registered(const std::string& name, const std::string& uuid, std::vector<std::string>& seenIds,
                     SharedIdLines& shared) {
    ImGui::TextColored(im_color(color_white()), "%s", name.c_str());
    tooltip_if_last_item_hovered("%s", uuid.c_str());
    // The search comes before the push, so the first owner of an id stays unflagged and each later
    // one is flagged. With ids A, B, A, the red lines appear under the third row only.
    if (std::find(seenIds.begin(), seenIds.end(), uuid) != seenIds.end()) {
        for (const char* line : shared) ImGui::TextColored(im_color(color_red()), "%s", line);
    }
    // Pushed even when already present; a repeated entry does not change the result of later
    // searches.
    seenIds.push_back(uuid);
}

// Orange words after a project folder that the allowed folders do not cover, and a button that
// allows it (the user's own decision, stored in the application settings).
void note_when_refused(const std::string& resolved, Engine& engine, const char* buttonId) {
    // The allowed folders are worked out anew on each call, from the live settings, so the effect
    // of an Allow or Forget click needs no cached list to be refreshed.
    Config::MirnSettings& settings = engine.settings();
    const std::vector<std::string> allowed = PluginManager::allowedPluginFolders(engine.programDirectory(), settings);
    // An empty result has no folder to judge or to allow, so it draws nothing, just like a covered
    // folder.
    if (resolved.empty() || plugin_folder_allowed(resolved, allowed)) return;
    ImGui::TextColored(im_color(color_orange()), "Outside the allowed plugin folders: not loaded");
    tooltip_if_last_item_hovered("Plugins are loaded from folders a project names only when they lie inside the "
                                 "program's folder or an allowed folder");
    ImGui::SameLine();
    // buttonId is both caption and id: ImGui hides what follows "##", so the callers' suffixes
    // keep several "Allow" buttons apart. The resolved folder is stored, not the text the project
    // holds, because the resolved form is what the test above compares.
    if (ImGui::SmallButton(buttonId)) settings.allowed_plugin_paths.push_back(resolved);
    tooltip_if_last_item_hovered("Allow %s (re-open the project to load its plugins)", resolved.c_str());
}

// Three groups of folders follow each other: the program's, the user's allowed ones, and the
// project's own. The first is read-only, the second can only shrink here, and the third is edited
// in place. Lists are changed either after their loop or just before leaving it.
void draw_paths(Engine& engine, PluginsPanelState& state) {
    Config::MirnSettings& settings = engine.settings();
    for (const std::string& folder : PluginManager::programPluginFolders(engine.programDirectory(), settings)) {
        if (folder.empty()) continue;
        label("%s", folder.c_str());
        tooltip_if_last_item_hovered("Re-open %s to load plugins in this path\n", app_kind_name(engine.appKind()));
    }
    std::vector<std::string>& allowedPaths = settings.allowed_plugin_paths;
    for (size_t i = 0; i < allowedPaths.size(); ++i) {
        label("%s", allowedPaths[i].c_str());
        tooltip_if_last_item_hovered("Allowed for project plugins");
        ImGui::SameLine();
        // The index makes each id unique, since all these buttons show the same caption.
        const std::string forget = "Forget##allowed_" + std::to_string(i);
        if (ImGui::SmallButton(forget.c_str())) {
            // Erasing shifts the later entries down, so the loop stops at once. With three folders
            // and the second forgotten, the third is not drawn in this frame and comes back as row
            // 1 in the next.
            allowedPaths.erase(allowedPaths.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    // Without a project path the folder stays empty: its row is skipped, and the path fields below
    // are resolved against an empty base.
    const std::string projectFolder = engine.projectPath().empty() ? std::string() : path_directory(engine.projectPath());
    if (!projectFolder.empty()) {
        label("%s", projectFolder.c_str());
        tooltip_if_last_item_hovered("Re-open project to load plugins\nPlugins on same path as project file are always "
                                     "loaded");
        // The project's folder serves as both the path and the base, so it goes through the same
        // resolving step as the listed paths before it is compared.
        note_when_refused(PluginManager::resolvePluginFolder(projectFolder, projectFolder), engine,
                          "Allow##project_folder");
    }
    std::vector<std::string>& paths = engine.projectSettings().plugin_dll_paths;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string index = std::to_string(i);
        const std::string fieldLabel = "Plugin Path##_" + index;
        // All path fields share the one dialog object in the panel's state; the label's index
        // tells the fields apart. The field edits paths[i] directly, so it must come before the
        // resolving below for the tooltip and the note to match the text of this frame.
        MirnFolderPathInput(engine.widgetServices(), fieldLabel.c_str(), state.folderDialog, paths[i]);
        const std::string resolved = PluginManager::resolvePluginFolder(paths[i], projectFolder);
        tooltip_if_last_item_hovered("Re-open project to load plugins\nResolves as: %s", resolved.c_str());
        // A row just made by "Add" is still empty and gets no note, whatever it resolves to.
        if (!paths[i].empty()) note_when_refused(resolved, engine, ("Allow##path_" + index).c_str());
    }
    if (ImGui::Button("Add")) paths.emplace_back();
    ImGui::SameLine();
    // pop_back on an empty vector is undefined, so an inactive button takes the place of the real
    // one until there is an entry.
    if (paths.empty()) {
        MirnInactiveButton("Delete Last");
    } else if (ImGui::Button("Delete Last")) {
        paths.pop_back();
    }
}

// The plug-in files that were not loaded: each file name in red (its path as tooltip) and why.
void draw_refused(const std::vector<PluginManager::RefusedPlugin>& refused) {
    // The empty test comes first, so no heading is submitted when nothing was refused. A closed
    // node also leaves here, which is right because ImGui wants TreePop only after TreeNodeEx
    // returned true.
    if (refused.empty() || !ImGui::TreeNodeEx("Refused Plugins", ImGuiTreeNodeFlags_DefaultOpen)) return;
    for (const PluginManager::RefusedPlugin& plugin : refused) {
        ImGui::TextColored(im_color(color_red()), "%s", path_file_name(plugin.path).c_str());
        tooltip_if_last_item_hovered("%s", plugin.path.c_str());
        ImGui::Indent();
        ImGui::TextWrapped("%s", plugin.reason.c_str());
        ImGui::Unindent();
    }
    ImGui::TreePop();
}

void draw_content(Engine& engine, PluginsPanelState& state) {
    PluginManager& plugins = engine.pluginManager();
    // Starts empty in each frame; otherwise every id would count as seen from the second frame on.
    // Program plugins are drawn first, so an id used in both lists is flagged at the project
    // plugin.
    std::vector<std::string> seenIds;
    if (plugins) {
        draw_plugin_list("Program Plugins", plugins.programPlugins(), seenIds);
        draw_plugin_list("Project Plugins", plugins.projectPlugins(), seenIds);
        draw_refused(plugins.refusedPlugins());
    }
    // The registered global types, greyed; their instances have rows of their own after this
    // panel (PluginManager::drawGlobalInstancesGui).
    if (ImGui::TreeNodeEx("Global Plugin Instances", ImGuiTreeNodeFlags_DefaultOpen)) {
        if (plugins) {
            // Walks pointers to the two lists, which avoids copying them and keeps one loop body
            // for both.
            for (const auto* list : {&plugins.programPlugins(), &plugins.projectPlugins()}) {
                for (const auto& plugin : *list) {
                    for (const RegisteredEntityType& type : plugin->current().globalEntityTypes) {
                        // The address of the type is the id, so two plugins may register the same
                        // type name without their rows clashing.
                        ImGui::PushID(&type);
                        MirnInactiveTreeNode(type.name.c_str());
                        ImGui::PopID();
                    }
                }
            }
        }
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Plugin Paths")) {
        draw_paths(engine, state);
        ImGui::TreePop();
    }
    Config::MirnSettings& settings = engine.settings();
    checkbox("Hot Reloading", &settings.hot_reloading_enabled);
    // Compares the wanted setting with what the engine is running. The note therefore stays over
    // later frames and goes away if the box is set back.
    if (settings.hot_reloading_enabled != engine.isHotReloadEnabled()) {
        ImGui::TextColored(im_color(color_orange()), "Restart Mirn for changes to take effect");
    }
}

}  // namespace

void draw_plugin_list(const char* title, const PluginManager::PluginList& list, std::vector<std::string>& seenIds) {
    if (list.empty()) return;
    if (!ImGui::TreeNodeEx(title, ImGuiTreeNodeFlags_DefaultOpen)) return;
    for (const auto& plugin : list) {
        // The plugin's address scopes all ids below it, so equal file names from different folders
        // stay separate nodes. The matching PopID is outside the open branch because the push
        // happens for closed nodes too.
        ImGui::PushID(plugin.get());
        const std::string name = path_file_name(plugin->path());
        const bool open = ImGui::TreeNodeEx(name.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
        tooltip_if_last_item_hovered("%s", plugin->path().c_str());
        if (open) {
            // The refusal is shown above the registrations, which still come from current().
            if (!plugin->reloadRefusal().empty()) {
                ImGui::TextColored(im_color(color_orange()), "Reload refused:");
                tooltip_if_last_item_hovered("The library loaded before keeps running until a build that loads");
                ImGui::Indent();
                ImGui::TextWrapped("%s", plugin->reloadRefusal().c_str());
                ImGui::Unindent();
            }
            // Only an open node reaches these loops, so ids under a closed node are not added to
            // seenIds.
            for (const RegisteredEntityType& type : plugin->current().entityTypes) {
                draw_registered(type.name, type.uuid, seenIds, kSharedEntityId);
            }
            for (const RegisteredVideoCaptureType& type : plugin->current().captureTypes) {
                draw_registered(type.name, type.uuid, seenIds, kSharedCaptureId);
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    ImGui::TreePop();
}

void draw_plugins_panel(Engine& engine, PluginsPanelState& state, bool withHeader) {
    if (!withHeader) {
        draw_content(engine, state);
        return;
    }
    const std::string title = std::string(kPluginGlyph) + "Plugins";
    // The end call belongs only to a header that returned true; a closed one draws no content and
    // must not be ended.
    if (MirnCollapsingHeader(title.c_str(), &state.detached, "plugins.md#loading",
                             &engine.widgetServices())) {
        draw_content(engine, state);
        MirnEndCollapsingHeader();
    }
}

}  // namespace Mirn
