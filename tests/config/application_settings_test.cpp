// The application settings file mirn.conf: its records and defaults, keyboard shortcuts and key
// names, enumerations, the file's life (missing, unreadable, upgraded) and the recent list.

#include "config/application_settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <regex>
#include <sstream>

#include "config/settings_engine.h"
#include "platform/file_owner.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "log_capture.h"
#include "settings_test_support.h"
#include "settings_tree_compare.h"
#include "support/shared_temp_folder.h"
#include "support/test_support.h"

namespace Mirn::Config {
namespace {

using TestUtil::from_text;
using TestUtil::LogCapture;
using TestUtil::to_text;

// The defaults of every record of the file, in file order, as the tables of the settings
// schema give them.
constexpr const char* kDefaultMirnConf = R"(
config = {
  log = {
    level = "info"; filename = ""; use_stderr = true; use_syslog = false;
    filters = (
      { module = "http2::"; level = "info"; },
      { module = "http_ready"; level = "info"; },
      { module = "async_runtime"; level = "info"; },
      { module = "actor"; level = "info"; },
      { module = "websocket"; level = "info"; },
      { module = "web_framework"; level = "info"; },
      { module = "tls"; level = "info"; },
      { module = "io_events"; level = "info"; },
      { module = "http_client"; level = "info"; },
      { module = "http"; level = "info"; },
      { module = "mirn_rs_net"; level = "info"; },
      { module = "rtsp_client::"; level = "info"; },
      { module = "wireguard"; level = "error"; },
      { module = "mirn_plugin_rs::mirn_egui"; level = "info"; }
    );
    retention_days = 30;
  };
  window = {
    oculus_scale = 1.0; hmd_tracking_universe_origin = "standing"; hmd_fixed_position = true;
    hmd_transform_world = false; hmd_draw_background = false; hmd_draw_while_inactive = false;
    hmd_draw_to_screen = true; hmd_draw_controllers = true; fps_camera_follow_hmd = false;
    magic_window_settings = {
      magic_window = false; lower_left_corner = [0.0, 0.0, 0.0]; lower_right_corner = [0.0, 0.0, 0.0];
      upper_left_corner = [0.0, 0.0, 0.0]; screen_is_origin = true;
    };
    oculus_use_eye_separation = false; use_3d = false; eye_separation_3d = 0.0; msaa = true;
    width = 1900; height = 1000; always_show_mouse = false; force_quit_on_exit = false;
    window_mode = "windowed"; mouse_inverted = false; window_mode_alternative = "windowed_fullscreen";
    rendering_mode = "single_projection"; per_monitor_projections = false;
    per_monitor_projections_override_monitors = false; per_monitor_projections_monitors = [1, 1];
    per_monitor_projection_layout = "horizontal"; separate_projection_vertical_fov_deg = 70.0;
    separate_projection_horizontal_fov_deg = 100.0; bezel_compensation_horizontal = 0.0;
    per_monitor_viewport_horizontal_letterbox = 0;
    custom_monitor_projections = ( {
      lower_left_corner = [-0.7, -0.45, -1.0]; lower_right_corner = [0.7, -0.45, -1.0];
      upper_left_corner = [-0.7, 0.45, -1.0];
    } );
    per_monitor_projections_offset = [0.0, 0.0, 0.0]; fullscreen_monitor = 0; hide_gui = false; vsync = true;
    hmd_selection = "none"; force_hmd_active = false;
    dome = {
      enabled = false; cubemap_resolution = 2048; calibration_camera_id = ""; draw_to_gui_monitor = false;
      gui_monitor_index = 0; monitor_res = [1920, 1080]; use_top_bottom_cutoff = false;
      use_top_bottom_edge_smoothing = true; cutoff_top = 0.35; cutoff_bottom = -0.18;
      cutoff_top_bottom_tilt = [0.0, 0.0]; use_left_right_cutoff = false; left_right_monitor_indices = [0, 0];
      left_right_cutoffs = [0, 0]; left_right_cutoffs_tilt = [0.0, 0.0];
      calibration_angle_adjustment = [0.0, 0.0, 0.0]; projector_gamma = [1.8, 1.8, 1.8]; blend_zones = ();
      dictionary = "dict_apriltag36h10";
    };
    cylindrical_projection = { cubemap_resolution = 2048; vertical_angle_deg = 90.0; horizontal_angle_deg = 150.0; };
    scroll_mode = "mouse"; shrink_view_when_gui_visible = true;
    cad_puck_settings = { invert = false; sensitivity = 5.0; };
    inhibit_mouse_look = false; preferred_hwdec_api = "default";
  };
  mosaic_slices = 4;
  calibration_board = { rows = 4; cols = 7; dictionary = 0; square_length = 0.05; marker_fill_ratio = 0.6; };
  marker_settings = {
    use_april_tag_detection = false; look_for_markers_during_capture = false; dictionary_size = 10; bits = 5;
    selected_marker_id = 0; marker_side_m = 0.15;
  };
  last_file_path = ""; hot_reloading_enabled = false; create_full_project_files = false;
  audio_monitoring_mode = "live_output"; additional_plugin_path = ""; allowed_plugin_paths = [];
  gui_color_mode = "mirn";
  recently_opened_projects = (); prevent_shutdown_while_streaming = true; auto_apply_template_path = "";
  configurator_port = 31000; shadertoy_api_host = "www.shadertoy.com"; shadertoy_api_key = ""; shadertoy_ca_file = "";
  statistics = { frame_time_monitor = false; frame_time_monitor_threshold_ms = 20.0; };
  shortcut_settings = {
    close_project = { key = "key_unknown"; ctrl_down = true; shift_down = false; alt_down = false; super_down = false; };
    reset_view = { key = "key_q"; ctrl_down = true; shift_down = false; alt_down = false; super_down = false; };
    toggle_fullscreen = { key = "key_enter"; ctrl_down = false; shift_down = false; alt_down = true; super_down = false; };
    toggle_fps_orbit = { key = "key_unknown"; ctrl_down = true; shift_down = false; alt_down = false; super_down = false; };
    toggle_hide_gui = { key = "key_h"; ctrl_down = true; shift_down = false; alt_down = false; super_down = false; };
    print_screen = { key = "key_print_screen"; ctrl_down = false; shift_down = false; alt_down = false; super_down = false; };
    quick_load_key = { key = "key_unknown"; ctrl_down = false; shift_down = false; alt_down = false; super_down = false; };
    scene_1 = { key = "key1"; ctrl_down = false; shift_down = false; alt_down = false; super_down = false; };
    scene_2 = { key = "key2"; ctrl_down = false; shift_down = false; alt_down = false; super_down = false; };
    scene_3 = { key = "key3"; ctrl_down = false; shift_down = false; alt_down = false; super_down = false; };
    scene_4 = { key = "key4"; ctrl_down = false; shift_down = false; alt_down = false; super_down = false; };
    scene_5 = { key = "key5"; ctrl_down = false; shift_down = false; alt_down = false; super_down = false; };
    scene_6 = { key = "key6"; ctrl_down = false; shift_down = false; alt_down = false; super_down = false; };
    scene_7 = { key = "key7"; ctrl_down = false; shift_down = false; alt_down = false; super_down = false; };
    scene_8 = { key = "key8"; ctrl_down = false; shift_down = false; alt_down = false; super_down = false; };
    scene_9 = { key = "key9"; ctrl_down = false; shift_down = false; alt_down = false; super_down = false; };
    scene_10 = { key = "key0"; ctrl_down = false; shift_down = false; alt_down = false; super_down = false; };
  };
  camera_calibration_path = ""; enable_crash_uploader = true; config_version = 2;
};
)";

TEST(MirnSettings, DefaultsMatchTheTables) {
    const std::string written = to_text(MirnSettings(), true);
    TestUtil::expect_same_settings(kDefaultMirnConf, written);
    // The file's own form: name, space, colon, space, value, semicolon; four spaces per level.
    EXPECT_EQ(written.rfind("config : {\n    log : {\n        level : \"info\";\n", 0), 0u) << written;
    EXPECT_NE(written.find("\n    mosaic_slices : 4;\n"), std::string::npos);
    EXPECT_EQ(MirnSettings::kFieldCount, 24);
    EXPECT_EQ(MirnSettingsWindow::kFieldCount, 44);
    EXPECT_EQ(DomeOutputSettings::kFieldCount, 19);
    EXPECT_EQ(ShortcutSettings::kFieldCount, 17);
    // No field of the application settings takes part in undo merging or skipping.
    for (const reflection::RecordInfo* info :
         {&MirnSettings::kInfo, &MirnSettingsLog::kInfo, &FilterSetting::kInfo, &MirnSettingsWindow::kInfo,
          &MagicWindowSettings::kInfo, &CustomMonitorProjection::kInfo, &DomeOutputSettings::kInfo,
          &DomeBlendZone::kInfo, &CylindricalProjectionSettings::kInfo, &CadPuckSettings::kInfo,
          &CalibrationBoard::kInfo, &MarkerSettings::kInfo, &RecentlyOpenedProject::kInfo,
          &StatisticsSettings::kInfo, &KeyboardShortcut::kInfo, &ShortcutSettings::kInfo}) {
        for (int32_t i = 0; i < *info->field_count; ++i) {
            EXPECT_FALSE(info->fields[i].merge_changes || info->fields[i].skip_undo)
                << info->full_name << "." << info->fields[i].name;
        }
    }
}

TEST(MirnSettings, EmptyConfigLoadsAsDefaultsAndWritesEveryField) {
    const MirnSettings loaded = from_text<MirnSettings>("config : { };");
    EXPECT_EQ(loaded, MirnSettings());
    TestUtil::expect_same_settings(kDefaultMirnConf, to_text(loaded, true));
}

// The seventeen shortcuts: (member, key, ctrl, shift, alt, super).
struct ShortcutRow {
    const char* member;
    Key key;
    bool ctrl, shift, alt, super;
};
constexpr ShortcutRow kShortcuts[] = {
    {"close_project", Key::key_unknown, true, false, false, false},
    {"reset_view", Key::key_q, true, false, false, false},
    {"toggle_fullscreen", Key::key_enter, false, false, true, false},
    {"toggle_fps_orbit", Key::key_unknown, true, false, false, false},
    {"toggle_hide_gui", Key::key_h, true, false, false, false},
    {"print_screen", Key::key_print_screen, false, false, false, false},
    {"quick_load_key", Key::key_unknown, false, false, false, false},
    {"scene_1", Key::key1, false, false, false, false},
    {"scene_2", Key::key2, false, false, false, false},
    {"scene_3", Key::key3, false, false, false, false},
    {"scene_4", Key::key4, false, false, false, false},
    {"scene_5", Key::key5, false, false, false, false},
    {"scene_6", Key::key6, false, false, false, false},
    {"scene_7", Key::key7, false, false, false, false},
    {"scene_8", Key::key8, false, false, false, false},
    {"scene_9", Key::key9, false, false, false, false},
    {"scene_10", Key::key0, false, false, false, false},
};

const KeyboardShortcut& member_of(const ShortcutSettings& s, int32_t index) {
    const reflection::FieldInfo& f = ShortcutSettings::kFields[index];
    return *reinterpret_cast<const KeyboardShortcut*>(reinterpret_cast<const char*>(&s) + f.offset);
}

TEST(Shortcuts, DefaultsAndMissingMembers) {
    // A file without shortcut_settings, and one whose shortcuts hold only some keys.
    const MirnSettings none = from_text<MirnSettings>("config : { };");
    const MirnSettings partial = from_text<MirnSettings>(
        "config : { shortcut_settings : { reset_view : { key : \"key_f5\"; }; close_project : { shift_down : true; }; "
        "scene_3 : { key : \"key_Q\"; }; }; };");
    const ShortcutSettings reset;  // the editor's "Reset all to default"
    ASSERT_EQ(ShortcutSettings::kFieldCount, 17);
    for (int32_t i = 0; i < 17; ++i) {
        const ShortcutRow& row = kShortcuts[i];
        SCOPED_TRACE(row.member);
        EXPECT_STREQ(ShortcutSettings::kFields[i].name, row.member);
        for (const ShortcutSettings* s : {&none.shortcut_settings, &reset}) {
            const KeyboardShortcut& k = member_of(*s, i);
            EXPECT_EQ(k.key, row.key);
            EXPECT_EQ(k.ctrl_down, row.ctrl);
            EXPECT_EQ(k.shift_down, row.shift);
            EXPECT_EQ(k.alt_down, row.alt);
            EXPECT_EQ(k.super_down, row.super);
        }
        const KeyboardShortcut& k = member_of(partial.shortcut_settings, i);
        const std::string member = row.member;
        // A key alone keeps that shortcut's default modifiers (Ctrl+F5); an unknown name keeps the key.
        EXPECT_EQ(k.key, member == "reset_view" ? Key::key_f5 : row.key);
        EXPECT_EQ(k.ctrl_down, row.ctrl);
        EXPECT_EQ(k.shift_down, member == "close_project" ? true : row.shift);
    }
    // Written with all fields: seventeen groups of five members.
    const std::string text = to_text(ShortcutSettings(), true);
    EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 18);
    EXPECT_EQ(std::count(text.begin(), text.end(), ';'), 17 * 5 + 17 + 1);
}

// The key names of the settings files, in code order, and the codes of the telling rows.
constexpr const char* kKeyNames =
    "key_unknown key_space key_apostrophe key_comma key_minus key_period key_slash key0 key1 key2 key3 key4 key5 key6 "
    "key7 key8 key9 key_semicolon key_equal key_a key_b key_c key_d key_e key_f key_g key_h key_i key_j key_k key_l "
    "key_m key_n key_o key_p key_q key_r key_s key_t key_u key_v key_w key_x key_y key_z key_left_bracket "
    "key_backslash key_right_bracket key_grave_accent key_world1 key_world2 key_escape key_enter key_tab "
    "key_backspace key_insert key_delete key_right key_left key_down key_up key_page_up key_page_down key_home key_end "
    "key_caps_lock key_scroll_lock key_num_lock key_print_screen key_pause key_f1 key_f2 key_f3 key_f4 key_f5 key_f6 "
    "key_f7 key_f8 key_f9 key_f10 key_f11 key_f12 key_f13 key_f14 key_f15 key_f16 key_f17 key_f18 key_f19 key_f20 "
    "key_f21 key_f22 key_f23 key_f24 key_f25 key_k_p_0 key_k_p_1 key_k_p_2 key_k_p_3 key_k_p_4 key_k_p_5 key_k_p_6 "
    "key_k_p_7 key_k_p_8 key_k_p_9 key_k_p_decimal key_k_p_divide key_k_p_multiply key_k_p_subtract key_k_p_add "
    "key_k_p_enter key_k_p_equal key_left_shift key_left_control key_left_alt key_left_super key_right_shift "
    "key_right_control key_right_alt key_right_super key_menu";

TEST(Keys, NamesAndCodes) {
    std::vector<std::string> names;
    std::istringstream in(kKeyNames);
    for (std::string name; in >> name;) names.push_back(name);
    const reflection::EnumInfo& info = detail::kEnumInfo_key;
    ASSERT_EQ(names.size(), 121u);
    ASSERT_EQ(info.count, 121);
    for (int32_t i = 0; i < 121; ++i) {
        EXPECT_EQ(names[i], info.names[i]);
        if (i > 0) {
            EXPECT_GT(info.codes[i], info.codes[i - 1]) << names[i];
        }
    }
    const std::pair<const char*, int32_t> telling[] = {
        {"key_unknown", -1}, {"key_space", 32},   {"key0", 48},       {"key_a", 65},          {"key_world1", 161},
        {"key_escape", 256}, {"key_enter", 257},  {"key_print_screen", 283}, {"key_f1", 290}, {"key_f25", 314},
        {"key_k_p_0", 320},  {"key_k_p_equal", 336}, {"key_left_shift", 340}, {"key_menu", 348}, {"key_z", 90},
        {"key_grave_accent", 96}, {"key_caps_lock", 280}, {"key_end", 269},
    };
    for (const auto& [name, code] : telling) {
        SCOPED_TRACE(name);
        TestUtil::ConfigDoc doc(std::string("k = \"") + name + "\";");
        Key key = Key::key_menu;
        ASSERT_TRUE(lookup_enum_key(doc.root(), "k", &key, true));
        EXPECT_EQ(static_cast<int32_t>(key), code);
        TestUtil::ConfigDoc out;
        ASSERT_TRUE(save_enum_key(out.root(), "k", &key, Key::key_unknown, 0));
        EXPECT_EQ(out.text(), std::string("k : \"") + name + "\";\n");
    }
    // "key_last" reads as key_menu and is written back as key_menu.
    const MirnSettings s = from_text<MirnSettings>(
        "config : { shortcut_settings : { scene_1 : { key : \"key_last\"; }; }; };");
    EXPECT_EQ(s.shortcut_settings.scene_1.key, Key::key_menu);
    EXPECT_NE(to_text(s, false).find("key : \"key_menu\";"), std::string::npos);
    // The required form of the reader names every key in the message.
    TestUtil::ConfigDoc doc("k = \"KEY_Q\";");
    LogCapture log;
    Key key = Key::key_a;
    EXPECT_FALSE(lookup_enum_key(doc.root(), "k", &key, true));
    EXPECT_EQ(key, Key::key_a);
    EXPECT_TRUE(log.has("KEY_Q did not match any value in enum Mirn::Key possible values are key_unknown, "
                        "key_space, key_apostrophe,",
                        "error"))
        << log.dump();
    EXPECT_TRUE(log.has("key_right_super, key_menu, key_last", "error")) << log.dump();
}

TEST(MirnSettings, EnumerationNamesAndLast) {
    struct Case {
        const char* member;
        std::function<int32_t(const MirnSettings&)> get;
        int32_t expected;
    };
    const Case cases[] = {
        {"log : { level : \"last\"; };", [](const MirnSettings& s) { return int32_t(s.log.level); }, 6},
        {"log : { level : \"warn\"; };", [](const MirnSettings& s) { return int32_t(s.log.level); }, 3},
        {"gui_color_mode : \"last\";", [](const MirnSettings& s) { return int32_t(s.gui_color_mode); }, 1},
        {"gui_color_mode : \"Monochrome\";", [](const MirnSettings& s) { return int32_t(s.gui_color_mode); }, 0},
        {"audio_monitoring_mode : \"last\";", [](const MirnSettings& s) { return int32_t(s.audio_monitoring_mode); }, 2},
        {"window : { window_mode : \"last\"; };", [](const MirnSettings& s) { return int32_t(s.window.window_mode); }, 0},
        {"window : { window_mode_alternative : \"last\"; };",
         [](const MirnSettings& s) { return int32_t(s.window.window_mode_alternative); }, 1},
        {"window : { rendering_mode : \"last\"; };",
         [](const MirnSettings& s) { return int32_t(s.window.rendering_mode); }, 3},
        {"window : { hmd_tracking_universe_origin : \"last\"; };",
         [](const MirnSettings& s) { return int32_t(s.window.hmd_tracking_universe_origin); }, 1},
        {"window : { per_monitor_projection_layout : \"last\"; };",
         [](const MirnSettings& s) { return int32_t(s.window.per_monitor_projection_layout); }, 4},
        {"window : { hmd_selection : \"open_vr\"; };",
         [](const MirnSettings& s) { return int32_t(s.window.hmd_selection); }, 2},
        {"window : { scroll_mode : \"last\"; };", [](const MirnSettings& s) { return int32_t(s.window.scroll_mode); },
         1},
        {"window : { preferred_hwdec_api : \"last\"; };",
         [](const MirnSettings& s) { return int32_t(s.window.preferred_hwdec_api); }, 3},
        {"window : { dome : { dictionary : \"last\"; }; };",
         [](const MirnSettings& s) { return int32_t(s.window.dome.dictionary); }, 4},
        {"window : { dome : { dictionary : \"dict5x5\"; }; };",
         [](const MirnSettings& s) { return int32_t(s.window.dome.dictionary); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        LogCapture log;
        const MirnSettings s = from_text<MirnSettings>(std::string("config : { ") + c.member + " };");
        EXPECT_EQ(c.get(s), c.expected);
        EXPECT_TRUE(log.entries().empty()) << log.dump();  // enumeration fields are read silently
    }
}

TEST(MirnSettings, WindowLists) {
    // Two custom projections, the second with only its upper corner; an empty list stays empty.
    const MirnSettings two = from_text<MirnSettings>(
        "config : { window : { custom_monitor_projections : ( { }, { upper_left_corner : [ 1.0, 2.0, 3.0 ]; } ); }; };");
    ASSERT_EQ(two.window.custom_monitor_projections.size(), 2u);
    EXPECT_EQ(two.window.custom_monitor_projections[1].lower_left_corner, (Vec3{-0.7f, -0.45f, -1.0f}));
    EXPECT_EQ(two.window.custom_monitor_projections[1].upper_left_corner, (Vec3{1, 2, 3}));
    const MirnSettings none =
        from_text<MirnSettings>("config : { window : { custom_monitor_projections : ( ); }; };");
    EXPECT_TRUE(none.window.custom_monitor_projections.empty());
    // An emptied list whose default holds an element is written as an empty list, so that it
    // stays empty when read back.
    EXPECT_TRUE(from_text<MirnSettings>(to_text(none, false)).window.custom_monitor_projections.empty());
    // A blend zone without width reads 0.2; blend zones in square brackets are not a list.
    const MirnSettings zones =
        from_text<MirnSettings>("config : { window : { dome : { blend_zones : ( { angle : 10.0; } ); }; }; };");
    ASSERT_EQ(zones.window.dome.blend_zones.size(), 1u);
    EXPECT_EQ(zones.window.dome.blend_zones[0].width, 0.2f);
    LogCapture log;
    const MirnSettings array =
        from_text<MirnSettings>("config : { window : { dome : { blend_zones : [ 1.0 ]; }; }; };");
    EXPECT_TRUE(array.window.dome.blend_zones.empty());
    EXPECT_TRUE(log.has("Setting blend_zones is not a vector", "warn")) << log.dump();
    // A filter element that is not a group is reported and stays a default entry.
    log.clear();
    const MirnSettings filters = from_text<MirnSettings>("config : { log : { filters : ( 5 ); }; };");
    ASSERT_EQ(filters.log.filters.size(), 1u);
    EXPECT_EQ(filters.log.filters[0].module, "");
    EXPECT_EQ(filters.log.filters[0].level, LogLevel::info);
    EXPECT_TRUE(log.has("Setting  is not a group", "warn")) << log.dump();
}

TEST(MirnSettings, RecentlyOpenedProjectsHaveNoDefaults) {
    // Both keys are always written, also empty; the standalone root is optional and silent.
    RecentlyOpenedProject p;
    EXPECT_EQ(to_text(p, false), "config : {\n    project_path : \"\";\n    last_open_time : \"\";\n};\n");
    LogCapture log;
    EXPECT_FALSE(RecentlyOpenedProject::New::loadFromMemory("other : 1;").hasValue());
    EXPECT_TRUE(log.entries().empty()) << log.dump();
    EXPECT_FALSE(RecentlyOpenedProject::New::loadFromMemory("config : 1;").hasValue());
    EXPECT_TRUE(log.has("Setting config is not a group", "warn")) << log.dump();

    MirnSettings s;
    for (int i = 0; i < 11; ++i) remember_opened_project(&s.recently_opened_projects, "p" + std::to_string(i), "t");
    ASSERT_EQ(s.recently_opened_projects.size(), 10u);
    EXPECT_EQ(s.recently_opened_projects.front().project_path, "p10");
    EXPECT_EQ(s.recently_opened_projects.back().project_path, "p1");  // the oldest was dropped
    remember_opened_project(&s.recently_opened_projects, "p5", "later");
    ASSERT_EQ(s.recently_opened_projects.size(), 10u);
    EXPECT_EQ(s.recently_opened_projects.front().project_path, "p5");
    EXPECT_EQ(s.recently_opened_projects.front().last_open_time, "later");
    EXPECT_EQ(std::count_if(s.recently_opened_projects.begin(), s.recently_opened_projects.end(),
                            [](const RecentlyOpenedProject& p) { return p.project_path == "p5"; }),
              1);
    const std::string text = to_text(s, false);
    EXPECT_EQ(from_text<MirnSettings>(text).recently_opened_projects.size(), 10u);
}

TEST(MirnSettings, Upgrade) {
    struct Case {
        int32_t version;
        bool has_wireguard;
        bool changed;
        size_t filters;
    };
    const Case cases[] = {{1, false, true, 2}, {0, false, true, 2}, {1, true, true, 1}, {2, false, false, 1},
                          {3, false, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        MirnSettings s;
        s.config_version = c.version;
        s.log.filters = {FilterSetting{c.has_wireguard ? "wireguard" : "other", LogLevel::warn}};
        EXPECT_EQ(upgrade_mirn_settings(&s), c.changed);
        EXPECT_EQ(s.config_version, c.changed ? 2 : c.version);
        ASSERT_EQ(s.log.filters.size(), c.filters);
        if (c.filters == 2) {
            EXPECT_EQ(s.log.filters[1].module, "wireguard");
            EXPECT_EQ(s.log.filters[1].level, LogLevel::error);
        }
    }
    // The module of the upgrade is the one of the default filters.
    EXPECT_EQ(MirnSettings().log.filters[12].module, kWireGuardLogModule);
}

TEST(MirnSettingsFile, MissingUnreadableAndOldFiles) {
    const std::string dir = TestUtil::make_temp_dir("mirn_conf");
    const std::string path = dir + "/mirn.conf";
    LogCapture log;

    // Missing: written with every field, loaded, nothing reset.
    ApplicationSettingsFile first = open_application_settings(path);
    EXPECT_FALSE(first.reset);
    EXPECT_EQ(first.settings, MirnSettings());
    TestUtil::expect_same_settings(kDefaultMirnConf, TestUtil::read_text(path));

    // Unreadable: kept beside the new file, defaults written, reset reported.
    const std::string bad = "config : { window : { width : 1234; ";
    TestUtil::write_text(path, bad);
    ApplicationSettingsFile second = open_application_settings(path);
    EXPECT_TRUE(second.reset);
    EXPECT_EQ(second.settings, MirnSettings());
    ASSERT_FALSE(second.kept_as.empty());
    EXPECT_TRUE(std::regex_match(second.kept_as,
                                 std::regex(".*/mirn\\.conf\\.bad-\\d{4}-\\d{2}-\\d{2}_T_\\d{2}_\\d{2}_\\d{2}(-\\d+)?")))
        << second.kept_as;
    EXPECT_EQ(TestUtil::read_text(second.kept_as), bad);
    TestUtil::expect_same_settings(kDefaultMirnConf, TestUtil::read_text(path));
    EXPECT_TRUE(log.has("The unreadable settings file is kept as " + second.kept_as, "warn")) << log.dump();

    // Version 1: upgraded and written back.
    TestUtil::write_text(path, "config : { config_version : 1; log : { filters : ( ); }; window : { width : 800; }; };");
    ApplicationSettingsFile third = open_application_settings(path);
    EXPECT_TRUE(third.upgraded);
    EXPECT_EQ(third.settings.window.width, 800);
    const MirnSettings reread = MirnSettings::New::load(path.c_str()).value;
    EXPECT_EQ(reread.config_version, 2);
    ASSERT_EQ(reread.log.filters.size(), 1u);
    EXPECT_EQ(reread.log.filters[0].module, "wireguard");
    EXPECT_EQ(reread.window.width, 800);
}

// mirn.conf holds the Shadertoy key: a file the program makes is readable by its owner only. A
// file that exists keeps its owner's bits as the owner gave them, but the key is never left to
// the group or others (an older version wrote the file 0644), and one its owner made read-only
// is not replaced at all: the save fails with a line that names it. Other settings files keep
// the usual mode.
TEST(MirnSettingsFile, OnlyItsOwnerReadsAFileItMakesAndAnExistingFileKeepsItsMode) {
    const std::string dir = TestUtil::make_temp_dir("mirn_conf_mode");
    auto mode = [](const std::string& path) {
        return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
    };
    const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    MirnSettings settings;
    settings.shadertoy_api_key = "kq2mxv";
    const std::string fresh = dir + "/fresh.conf";
    ASSERT_TRUE(settings.save(fresh.c_str(), true));
    EXPECT_EQ(mode(fresh), ownerOnly);

    // Readable by the owner's group: the upgrade's write keeps the key to the owner, and the
    // owner's own bits as they were.
    const std::string shared = dir + "/mirn.conf";
    TestUtil::write_text(shared, "config : { config_version : 1; shadertoy_api_key : \"kq2mxv\"; };");
    std::filesystem::permissions(shared, std::filesystem::perms(0740));
    EXPECT_TRUE(open_application_settings(shared).upgraded);
    EXPECT_EQ(mode(shared), std::filesystem::perms(0700));
    EXPECT_EQ(MirnSettings::New::load(shared.c_str()).value.config_version, 2);

    // Read-only for its owner (root's writes would pass access(2)): neither replaced nor changed.
    LogCapture log;
    const std::string locked = dir + "/locked.conf";
    const std::string text = "config : { window : { width : 800; }; };";
    TestUtil::write_text(locked, text);
    std::filesystem::permissions(locked, std::filesystem::perms(0444));
    EXPECT_FALSE(settings.save(locked.c_str(), true));
    EXPECT_EQ(TestUtil::read_text(locked), text);
    EXPECT_EQ(mode(locked), std::filesystem::perms(0444));
    EXPECT_TRUE(log.has("Failed to save config to file: " + locked, "error")) << log.dump();
    EXPECT_TRUE(log.has(locked + " is left as it was: permission denied", "error")) << log.dump();

    // A project file keeps the mode of the one it replaces.
    const std::string project = dir + "/p.tproj";
    TestUtil::write_text(project, "config : { };");
    std::filesystem::permissions(project, std::filesystem::perms(0644));
    ASSERT_TRUE(ProjectSettings().save(project.c_str(), false));
    EXPECT_EQ(mode(project), std::filesystem::perms(0644));
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        EXPECT_EQ(entry.path().filename().string().rfind(".mirn-write-", 0), std::string::npos) << entry.path();
    }
}

// The paths of what `dir` holds, as `dir` names them.
std::vector<std::string> paths_in(const std::string& dir) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        paths.push_back(dir + "/" + entry.path().filename().string());
    }
    return paths;
}

// What a file named as the settings file holds. A project or a scene parses and loads as
// settings (every field at its default), but none of its groups is a setting: it is told apart,
// so that the station never writes its settings over it.
TEST(MirnSettingsFile, AProjectOrASceneIsToldApartFromSettings) {
    const std::string dir = TestUtil::make_temp_dir("settings_kind");
    ProjectSettings project;
    project.scene_manager.scenes.emplace_back();
    ASSERT_TRUE(project.save((dir + "/site.tproj").c_str(), false));
    ASSERT_TRUE(project.save((dir + "/full.tproj").c_str(), true));
    EntitySettings scene;
    scene.id = "Scene root";
    ASSERT_TRUE(scene.save((dir + "/s.tscene").c_str(), true));
    MirnSettings settings;
    ASSERT_TRUE(settings.save((dir + "/mirn.conf").c_str(), true));
    TestUtil::write_text(dir + "/one.conf", "config : { window : { width : 800; }; other_future_field : 1; };");
    TestUtil::write_text(dir + "/empty.conf", "config : { };");
    TestUtil::write_text(dir + "/broken.conf", "config : { window : { width : 800; ");
    struct Case {
        const char* name;
        SettingsFileKind kind;
    };
    const Case cases[] = {
        {"site.tproj", SettingsFileKind::other},      {"full.tproj", SettingsFileKind::other},
        {"s.tscene", SettingsFileKind::other},        {"mirn.conf", SettingsFileKind::settings},
        {"one.conf", SettingsFileKind::unknown_names}, {"empty.conf", SettingsFileKind::settings},
        {"broken.conf", SettingsFileKind::unreadable}, {"missing.conf", SettingsFileKind::missing},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settings_file_kind(dir + "/" + c.name), c.kind);
    }
    // Only the broken one said why.
    EXPECT_TRUE(log.has("Failed to load config file: " + dir + "/broken.conf", "error")) << log.dump();
    EXPECT_EQ(log.count("Failed to load config file"), 1) << log.dump();
}

// A hand edit that does not read, made while the program runs, is kept aside before the next
// write of the settings in use, and the log says where; a file that reads is left for the write.
TEST(MirnSettingsFile, ARefusedEditIsKeptAsideBeforeTheNextWrite) {
    const std::string dir = TestUtil::make_temp_dir("refused_edit");
    const std::string path = dir + "/mirn.conf";
    ASSERT_TRUE(MirnSettings().save(path.c_str(), true));
    LogCapture log;
    EXPECT_TRUE(keep_refused_settings_file(path));
    EXPECT_TRUE(keep_refused_settings_file(dir + "/missing.conf"));
    EXPECT_EQ(log.count("kept as"), 0) << log.dump();

    const std::string edit = "config : { window : { width : 12x4; }; };";  // a typo in a number
    TestUtil::write_text(path, edit);
    EXPECT_TRUE(keep_refused_settings_file(path));
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::vector<std::string> kept = paths_in(dir);
    ASSERT_EQ(kept.size(), 1u);
    const std::regex keptName(".*/mirn\\.conf\\.bad-\\d{4}-\\d{2}-\\d{2}_T_\\d{2}_\\d{2}_\\d{2}(-\\d+)?");
    EXPECT_TRUE(std::regex_match(kept[0], keptName)) << kept[0];
    EXPECT_EQ(TestUtil::read_text(kept[0]), edit);
    EXPECT_TRUE(log.has("The unreadable settings file is kept as " + kept[0] + "; the settings in use are written to " +
                            path,
                        "warn"))
        << log.dump();
}

// The names in a folder, sorted; to tell that nothing was added, moved or written.
std::vector<std::string> folder_listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string() + ":" + TestUtil::read_text(entry.path().string()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file named on the command line as the settings file is taken only when it reads as settings
// (names it does not know among them) or is not there yet (a link that names no file yet too):
// a notes file, an empty file, a picture, a folder, a project is refused with a line that names
// it, and nothing in the folder changes. The default file's broken edit goes on to be kept aside.
TEST(MirnSettingsFile, ANamedSettingsFileIsTakenOnlyWhenItReadsAsSettingsOrIsNotThere) {
    const std::string dir = TestUtil::make_temp_dir("named_settings");
    TestUtil::write_text(dir + "/notes.txt", "call the site at 9\n");
    TestUtil::write_text(dir + "/empty.conf", "");
    TestUtil::write_text(dir + "/cam1.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    TestUtil::write_text(dir + "/broken.conf", "config : { window : { width : 12x4; }; };");
    std::filesystem::create_directory(dir + "/folder.conf");
    ProjectSettings project;
    project.scene_manager.scenes.emplace_back();
    ASSERT_TRUE(project.save((dir + "/b.tproj").c_str(), false));
    ASSERT_TRUE(MirnSettings().save((dir + "/mirn.conf").c_str(), true));
    TestUtil::write_text(dir + "/future.conf", "config : { window : { width : 800; }; use_syslogg : true; };");
    std::filesystem::create_symlink(dir + "/made_later.conf", dir + "/link.conf");
    struct Case {
        const char* name;
        bool taken;
    };
    const Case cases[] = {
        {"notes.txt", false}, {"empty.conf", false}, {"cam1.png", false},   {"broken.conf", false},
        {"folder.conf", false}, {"b.tproj", false},  {"mirn.conf", true},   {"future.conf", true},
        {"missing.conf", true}, {"link.conf", true},
    };
    const std::vector<std::string> before = folder_listing(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const std::string path = dir + "/" + c.name;
        EXPECT_EQ(may_use_settings_file(path, true), c.taken);
        EXPECT_EQ(log.has("Not starting: " + path + " ", "error"), !c.taken) << log.dump();
    }
    EXPECT_EQ(folder_listing(dir), before);
    // Where the settings file was not named, only a project or a scene is refused.
    EXPECT_TRUE(may_use_settings_file(dir + "/broken.conf", false));
    EXPECT_FALSE(may_use_settings_file(dir + "/b.tproj", false));
}

// A mirn.conf this station may not replace (its owner made it read-only) stays as it is,
// broken or not: no copy is kept, nothing is written (not even an upgrade), and the result says
// why, for the station to write nothing of its run.
TEST(MirnSettingsFile, AReadOnlySettingsFileStaysAsItIsBrokenOrNot) {
    const std::string dir = TestUtil::make_temp_dir("read_only_conf");
    struct Case {
        const char* text;
        bool reset;
    };
    const Case cases[] = {
        {"config : { window : { width : 12x4; }; };", true},
        {"config : { config_version : 1; window : { width : 640; }; };", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = dir + "/mirn.conf";
        TestUtil::write_text(path, c.text);
        std::filesystem::permissions(path, std::filesystem::perms(0444));
        const std::vector<std::string> before = folder_listing(dir);
        const ApplicationSettingsFile opened = open_application_settings(path);
        EXPECT_EQ(folder_listing(dir), before);
        EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0444));
        EXPECT_EQ(opened.read_only, "its owner made it read-only (mode 0444)");
        EXPECT_EQ(opened.reset, c.reset);
        EXPECT_EQ(opened.kept_as, "");
        if (!c.reset) {
            EXPECT_EQ(opened.settings.window.width, 640);
        }
        std::filesystem::remove(path);
    }
}

// A settings file that another user placed (a second user, nobody through setpriv, writing
// into a per-user folder a start under umask 0000 left open to all), or that others or a shared
// group may write, is not read: its plug-in folder would run that user's code as this one. The
// program runs on defaults, writes nothing to it, and says why; a reload refuses it the same way.
TEST(MirnSettingsFile, ASettingsFileNotThisUsersAloneIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "writing as a second user needs root";
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "setpriv is not installed";
    const TestUtil::SharedTempFolder shared("mirn-foreign-conf");
    ASSERT_FALSE(shared.path.empty());
    const std::string dir = shared.path;
    const std::string path = dir + "/mirn.conf";
    const std::string text = "config : { config_version : 2; additional_plugin_path : \"" + dir + "/theirs\"; };";
    struct Case {
        std::string writer;  // a shell command run to put the file in place
        std::string refusal;  // what the refusal says; empty: the file is taken
    };
    const std::string own = "sh -c 'umask 0077; cat > " + path + "'";
    const Case cases[] = {
        {"setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'umask 022; cat > " + path + "'",
         "it belongs to " + Platform::user_name(65534) + ", not to this user, " + Platform::user_name(::geteuid())},
        {own + " && chmod 0666 " + path, "others may write it (mode 0666)"},
        {own + " && chmod 0600 " + path, ""},
        {own + " && chmod 0644 " + path, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        std::filesystem::remove(path);
        ASSERT_EQ(std::system(("printf '%s' '" + text + "' | " + c.writer).c_str()), 0);
        const std::vector<std::string> before = folder_listing(dir);
        LogCapture log;
        const ApplicationSettingsFile opened = open_application_settings(path);
        EXPECT_EQ(opened.refused, c.refusal);
        if (c.refusal.empty()) {
            EXPECT_EQ(opened.settings.additional_plugin_path, dir + "/theirs");
            EXPECT_TRUE(read_application_settings(path).hasValue());
            continue;
        }
        EXPECT_EQ(opened.settings.additional_plugin_path, "");
        EXPECT_TRUE(opened.reset);
        EXPECT_EQ(opened.read_only, c.refusal);
        EXPECT_EQ(folder_listing(dir), before);  // nothing written, nothing kept aside
        EXPECT_FALSE(read_application_settings(path).hasValue());
        EXPECT_TRUE(log.has("Refusing the settings file " + path + ": " + c.refusal, "error")) << log.dump();
    }
}

// A name that is no setting in a hand edit ("use_syslogg", misspelt) is said with its line when
// the file is read, and the file is kept as mirn.conf.bad-<stamp>, its text whole, before the
// next write would drop the line; the write then goes ahead. Known names, nested ones too, say
// nothing.
TEST(MirnSettingsFile, ANameThatIsNoSettingIsSaidAndKeptBeforeTheNextWrite) {
    const std::string dir = TestUtil::make_temp_dir("unknown_names");
    const std::string path = dir + "/mirn.conf";
    const std::string edit =
        "config : {\n  log : {\n    use_syslogg : true;\n    filters : ( { module : \"tls\"; levl : \"info\"; } );\n  };\n"
        "  window : { width : 800; };\n};\n";
    TestUtil::write_text(path, edit);
    LogCapture log;
    bool unknown = false;
    const Option<MirnSettings> read = read_application_settings(path, &unknown);
    ASSERT_TRUE(read.hasValue());
    EXPECT_TRUE(unknown);
    EXPECT_EQ(read.value.window.width, 800);
    EXPECT_TRUE(log.has(path + ":3: \"log.use_syslogg\" is not a setting", "warn")) << log.dump();
    EXPECT_TRUE(log.has(path + ":4: \"log.filters[0].levl\" is not a setting", "warn")) << log.dump();
    EXPECT_EQ(log.count("is not a setting"), 2) << log.dump();
    EXPECT_EQ(settings_file_kind(path), SettingsFileKind::unknown_names);

    EXPECT_TRUE(keep_refused_settings_file(path));
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::vector<std::string> kept = paths_in(dir);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rfind(path + ".bad-", 0), 0u) << kept[0];
    EXPECT_EQ(TestUtil::read_text(kept[0]), edit);
    EXPECT_TRUE(log.has("is kept as " + kept[0] + "; the settings in use are written to " + path, "warn"))
        << log.dump();

    // The station's own file knows every name.
    ASSERT_TRUE(MirnSettings().save(path.c_str(), true));
    LogCapture quiet;
    unknown = true;
    EXPECT_TRUE(read_application_settings(path, &unknown).hasValue());
    EXPECT_FALSE(unknown);
    EXPECT_EQ(quiet.count("is not a setting"), 0) << quiet.dump();
    EXPECT_EQ(settings_file_kind(path), SettingsFileKind::settings);
}

// A hand edit made while the program runs, after which the owner made the file read-only (0444;
// the owner's write bit counts for root too, whose access(2) would allow the write): the next
// write of the settings in use neither moves it aside nor writes a new mirn.conf in its place.
// It stays byte for byte and 0444, the log says why, and the line about a misspelt name promises
// no copy.
TEST(MirnSettingsFile, AReadOnlyRefusedEditIsNotKeptAsideNorWrittenOver) {
    const std::string dir = TestUtil::make_temp_dir("read_only_edit");
    const std::string path = dir + "/mirn.conf";
    for (const std::string edit : {"config : { window : { width : 12x4; }; };",
                                   "config : {\n  log : {\n    use_syslogg : true;\n  };\n};\n"}) {
        SCOPED_TRACE(edit);
        TestUtil::write_text(path, edit);
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        LogCapture log;
        static_cast<void>(read_application_settings(path));
        EXPECT_EQ(log.count(".bad-"), 0) << log.dump();
        EXPECT_FALSE(keep_refused_settings_file(path));
        EXPECT_EQ(paths_in(dir), std::vector<std::string>{path});
        EXPECT_EQ(TestUtil::read_text(path), edit);
        EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0444));
        EXPECT_TRUE(log.has("The settings file " + path + " stays as it is (its owner made it read-only (mode 0444)): "
                            "the settings in use are not written",
                            "error"))
            << log.dump();
        EXPECT_EQ(log.count("kept as"), 0) << log.dump();
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    }
}

// A mirn.conf that is a link into a folder that does not exist: there is no file to have reset
// (the write of the defaults fails, and says so), so the start does not say it reset one.
TEST(MirnSettingsFile, ALinkIntoAMissingFolderIsNoResetFile) {
    const std::string dir = TestUtil::make_temp_dir("link_nowhere");
    std::filesystem::create_symlink(dir + "/missing/mirn.conf", dir + "/mirn.conf");
    LogCapture log;
    const ApplicationSettingsFile opened = open_application_settings(dir + "/mirn.conf");
    EXPECT_FALSE(opened.reset);
    EXPECT_TRUE(opened.kept_as.empty());
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/mirn.conf"));
}

// A mirn.conf behind a link: a broken edit is kept as text (a file of its own, beside the
// link), the link stays and the settings are written through it; a link that names no file yet
// is made through too. The mode change of a group-readable file is said with both modes.
TEST(MirnSettingsFile, ASettingsFileBehindALinkKeepsItsLinkAndAModeChangeIsSaid) {
    const std::string dir = TestUtil::make_temp_dir("linked_conf");
    const std::string real = dir + "/real.conf", link = dir + "/mirn.conf";
    const std::string edit = "config : { window : { width : 12x4; }; };";
    TestUtil::write_text(real, edit);
    std::filesystem::create_symlink(real, link);
    LogCapture log;
    const ApplicationSettingsFile opened = open_application_settings(link);
    EXPECT_TRUE(opened.reset);
    ASSERT_FALSE(opened.kept_as.empty());
    EXPECT_FALSE(std::filesystem::is_symlink(opened.kept_as));
    EXPECT_EQ(TestUtil::read_text(opened.kept_as), edit);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(MirnSettings::New::load(real.c_str()).hasValue());

    std::filesystem::permissions(real, std::filesystem::perms(0640));
    ASSERT_TRUE(MirnSettings().save(link.c_str(), true));
    EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms(0600));
    EXPECT_TRUE(log.has(link + " was mode 0640 and is written 0600", "warn")) << log.dump();
    ASSERT_TRUE(MirnSettings().save(link.c_str(), true));
    EXPECT_EQ(log.count("was mode 0640 and is written 0600"), 1) << log.dump();

    const std::string dangling = dir + "/other.conf";
    std::filesystem::create_symlink(dir + "/other_real.conf", dangling);
    EXPECT_FALSE(open_application_settings(dangling).reset);
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_TRUE(MirnSettings::New::load((dir + "/other_real.conf").c_str()).hasValue());
}

TEST(MirnSettingsFile, CrashUploaderSwitchIsFoundWithoutSpaces) {
    MirnSettings s;
    s.enable_crash_uploader = false;
    std::string text = to_text(s, true);
    EXPECT_NE(text.find("    enable_crash_uploader : false;\n"), std::string::npos);
    std::erase(text, ' ');
    EXPECT_NE(text.find("enable_crash_uploader:false;"), std::string::npos);
}

TEST(MirnSettings, LogSetupFollowsTheLogRecord) {
    MirnSettingsLog log;
    log.level = LogLevel::warn;
    log.filename = "x.txt";
    log.use_stderr = false;
    log.retention_days = 7;
    log.filters = {FilterSetting{"a", LogLevel::trace}};
    const LogSetup setup = to_log_setup(log);
    EXPECT_EQ(setup.level, LogLevel::warn);
    EXPECT_EQ(setup.filename, "x.txt");
    EXPECT_FALSE(setup.use_stderr);
    EXPECT_EQ(setup.retention_days, 7);
    ASSERT_EQ(setup.filters.size(), 1u);
    EXPECT_EQ(setup.filters[0].module, "a");
    EXPECT_EQ(setup.filters[0].level, LogLevel::trace);
}

TEST(MirnSettings, DiffDrivesTheAutoSave) {
    MirnSettings live;
    const MirnSettings saved;
    std::vector<reflection::FieldChange> changes;
    live.diff(saved, &changes);
    EXPECT_TRUE(changes.empty());
    live.window.width = 1280;
    live.shortcut_settings.reset_view.alt_down = true;
    live.log.filters.pop_back();
    live.diff(saved, &changes);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_STREQ(changes[0].field->name, "filters");
    EXPECT_STREQ(changes[1].field->name, "width");
    EXPECT_STREQ(changes[2].field->name, "alt_down");
    EXPECT_EQ(changes[1].field, &MirnSettingsWindow::kFields[14]);
}

}  // namespace
}  // namespace Mirn::Config
