// The SDK's accessors of the host's project, scene-editing and switch-setting functions on
// records of the test's own making: which host slot each one reads, what it makes of the host's
// answers (texts that are not UTF-8, refused entities, absent entries) and what it hands over.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "plugin_sdk/params.h"
#include "plugin_sdk/support/too_old.h"

namespace Mirn {
namespace {

using Test::expect_too_old;

std::string g_folder, g_file, g_last;
std::map<std::string, int32_t> g_settings;

bool copy_text(const std::string& text, char* buf, int32_t* len) {
    if (buf == nullptr) {
        *len = static_cast<int32_t>(text.size()) + 1;
        return true;
    }
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return true;
}
bool project_directory(char* buf, int32_t* len) { return !g_folder.empty() && copy_text(g_folder, buf, len); }
bool project_path(char* buf, int32_t* len) { return !g_file.empty() && copy_text(g_file, buf, len); }
void load_project(const char* path) { g_last = std::string("load ") + path; }
void remove_entity(const char* entity) { g_last = std::string("remove ") + entity; }
void* add_entity(void* result, const char* text, const char* parent) {
    g_last = std::string("add ") + text + " " + (parent != nullptr ? parent : "(root)");
    std::memset(result, 0, 16);
    if (std::string(text).find("config") != std::string::npos) static_cast<uint8_t*>(result)[15] = 7;
    return result;
}
bool get_option_int(const char* name, int32_t* out) {
    auto it = g_settings.find(name);
    if (it == g_settings.end()) return false;
    *out = it->second;
    return true;
}
void set_option_int(const char* name, int32_t value) { g_settings[name] = value; }

template <typename F>
MirnPluginHostFn fn(F* f) {
    return reinterpret_cast<MirnPluginHostFn>(f);
}

TEST(SdkProjectAccessors, FolderAndFileComeFromTheirOwnSlots) {
    MirnPluginUpdateParams update{};
    const Sdk::UpdateParams p(&update);
    EXPECT_FALSE(p.project_path());  // no slot: nothing, no stop
    EXPECT_FALSE(p.project_file_path());
    update.project_directory = fn(&project_directory);
    update.project_path = fn(&project_path);
    g_folder = "/srv/projects/a";
    g_file = "/srv/projects/a/a.tproj";
    EXPECT_EQ(p.project_path(), "/srv/projects/a");
    EXPECT_EQ(p.project_file_path(), "/srv/projects/a/a.tproj");
    g_file = "/srv/\xff.tproj";
    EXPECT_FALSE(p.project_file_path());  // not UTF-8
    g_folder.clear();
    EXPECT_FALSE(p.project_path());  // the host says no project is open

    MirnPluginGuiParams gui{};
    gui.project_directory = fn(&project_directory);
    g_folder = "/srv/projects/b";
    EXPECT_EQ(Sdk::GuiParams(&gui).project_directory(), "/srv/projects/b");
}

TEST(SdkProjectAccessors, EntitiesAndProjectPathsReachTheHostWithoutTrailingZeros) {
    MirnPluginUpdateParams update{};
    update.add_entity = fn(&add_entity);
    update.remove_entity = fn(&remove_entity);
    update.load_project = fn(&load_project);
    const Sdk::UpdateParams p(&update);
    Sdk::EntityId expected{};
    expected[15] = 7;
    EXPECT_EQ(p.add_entity("config : { };"), expected);
    EXPECT_EQ(g_last, "add config : { }; (root)");
    EXPECT_EQ(p.add_entity("refused", std::string_view("Scene:Root")), Sdk::EntityId{});
    EXPECT_EQ(g_last, "add refused Scene:Root");
    p.remove_entity(std::string("9efa6c20-56fa-4021-4da1-f6a82e811d1e\0\0", 38));
    EXPECT_EQ(g_last, "remove 9efa6c20-56fa-4021-4da1-f6a82e811d1e");
    p.load_project(std::string("/tmp/halvo_client/project.tproj\0", 32));
    EXPECT_EQ(g_last, "load /tmp/halvo_client/project.tproj");
}

TEST(SdkProjectAccessors, MissingProjectFunctionsStopTheCall) {
    MirnPluginUpdateParams update{};
    const Sdk::UpdateParams p(&update);
    expect_too_old("save_project", [&] { p.save_project(); });
    expect_too_old("project_has_unsaved_changes", [&] { (void)p.project_has_unsaved_changes(); });
    expect_too_old("close_project", [&] { p.close_project(); });
    expect_too_old("load_project", [&] { p.load_project("x"); });
    expect_too_old("add_entity", [&] { (void)p.add_entity("x"); });
    expect_too_old("remove_entity", [&] { p.remove_entity("x"); });
    MirnPluginGuiParams gui{};
    expect_too_old("close_project", [&] { Sdk::GuiParams(&gui).close_project(); });
    expect_too_old("remove_entity", [&] { Sdk::GuiParams(&gui).remove_entity("x"); });
}

TEST(SdkProjectAccessors, SwitchSettingsAreOneOrNot) {
    MirnPluginInitParams init{};
    const Sdk::InitParams p(&init);
    EXPECT_FALSE(p.bool_setting("auto_upload"));  // no slot
    init.get_option_int = fn(&get_option_int);
    g_settings = {{"one", 1}, {"two", 2}, {"zero", 0}, {"minus", -1}};
    EXPECT_EQ(p.bool_setting("one"), true);
    EXPECT_EQ(p.bool_setting("two"), false);
    EXPECT_EQ(p.bool_setting("zero"), false);
    EXPECT_EQ(p.bool_setting("minus"), false);
    EXPECT_FALSE(p.bool_setting("absent"));

    MirnPluginGuiParams gui{};
    const Sdk::GuiParams g(&gui);
    g.set_bool_setting("auto_upload", true);  // no slot: nothing
    EXPECT_EQ(g_settings.count("auto_upload"), 0u);
    gui.set_option_int = fn(&set_option_int);
    g.set_bool_setting(std::string("auto_upload\0", 12), true);
    EXPECT_EQ(g_settings.at("auto_upload"), 1);
    g.set_bool_setting("auto_upload", false);
    EXPECT_EQ(g_settings.at("auto_upload"), 0);
}

}  // namespace
}  // namespace Mirn
