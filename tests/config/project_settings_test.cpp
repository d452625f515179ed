// Project files, templates and camera rigs: records, defaults and the points where they go
// beyond the common pattern (random identifiers, required fields, lists, the rig presets).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "generated_settings/camera_rig_settings.h"
#include "generated_settings/project_settings.h"
#include "generated_settings/template_settings.h"
#include "log_capture.h"
#include "settings_test_support.h"
#include "settings_tree_compare.h"

namespace Mirn::Config {
namespace {

using TestUtil::from_text;
using TestUtil::LogCapture;
using TestUtil::to_text;

// The project's own fields at their defaults, written with all true (the nested records of other
// schemas are compared by their own tests).
constexpr const char* kDefaultProjectScalars = R"(
stereo_mode = "mono"; left_eye_pos = [-0.0325, 0.0, 0.0]; right_eye_pos = [0.0325, 0.0, 0.0];
stereo_convergence_distance = 7.0; equirect_supersampling = 1.2; equirect_fxaa = false;
scene_manager = { next_scene_id = 0; scenes = (); };
com_manager = { max_packet_size = 1400; max_thread_queue_size = 512; limit_send_rate = true;
                max_async_send_rate_hz = 120; max_invalid_packets_in_a_row = 25; };
default_recording_path = ""; raw_rec_create_new_folder = true; raw_rec_frameskip = 0;
raw_rec_use_ring_buffer = false; raw_rec_time_based = false; raw_rec_size_based = true;
raw_rec_ring_buffer_size_mb = 1024; raw_rec_ring_buffer_limit_sec = 300;
raw_rec_extraction_settings = { extraction_interval = 3.0; extraction_wait_time = 2.0; extraction_frame_amount = 200;
    extraction_path = ""; extraction_entity_selection = "00000000-0000-0000-0000-000000000000"; };
raw_rec_loop_settings = { start_time_s = 0.0; stop_time_s = 0.0; };
plugin_dll_path = ""; plugin_dll_paths = [];
unix_epoc_anchor_time_sec = 0L; unix_epoc_anchor_time_relative_nsec = 0;
saved_camera_states = ();
default_camera_state = { startupCamera = "equirect"; state = { position = [0.0, 0.0, 0.0]; yaw = 0.0; pitch = 0.0;
    fov = 100.0; focus_point = [0.0, 0.0]; theta = 0.785; phi = -0.628; r = 2.0; orbit_fov = 100.0;
    camera_speed = 1.0; }; };
per_scene_camera_states = true; grid_behaviour = "only_for_orbit"; background_behaviour = "show_for_both";
background_color = [0.12, 0.12, 0.12]; grid_y = 0.0; is_recorded = false; direct_output_mode = true;
camera_eye = "all"; player_sync_source = "00000000-0000-0000-0000-000000000000"; player_min_fps = 10.0;
use_idle_framerate_cap = false; idle_framerate_cap = 60.0; extra_delay_after_sync_ms = 0.0;
force_feedback = { enabled = false; device_uuid = "00000000-0000-0000-0000-000000000000"; angle_scale = 1.0;
    proportional = 5.0; min = 0.0; max = 0.5; deadband = 0.1; proportional_towards_center = 1.0; };
startup_scene = "00000000-0000-0000-0000-000000000000";
key_mapping = { remapping_active = false; remapped_buttons = (); remapped_axes = (); };
automatic_video_packing = false; automatic_video_packing_apply_crop = false;
automatic_video_packing_use_fixed_streamer_resolution = false;
automatic_video_packing_fixed_streamer_resolution = [1760, 640];
use_fog = false; fog_color = [0.5, 0.5, 0.5, 1.0]; fog_start = 20.0; fog_end = 1000.0;
inference_settings = { neural_network_settings = (); };
recorded_plugin_dll_paths = [];
)";

TEST(ProjectSettings, DefaultsMatchTheTables) {
    // The text above has 50 fields and stream_settings is the 51st. A new project field therefore
    // needs this count and the default text changed together, and the index below as well if the
    // field comes before stream_settings.
    ASSERT_EQ(ProjectSettings::kFieldCount, 51);
    // The written project without its stream settings (a record of the streaming schema).
    TestUtil::ConfigDoc written(to_text(ProjectSettings(), true));
    ASSERT_TRUE(written.parsed());
    config_setting_t* config = written.at("config");
    // Elements count from 0: the 20 fields from stereo_mode to plugin_dll_paths take 0 to 19, so
    // stream_settings is at 20, just ahead of unix_epoc_anchor_time_sec. This fixes its place in
    // the written order and has to happen before the next line removes it.
    EXPECT_EQ(std::string(config_setting_name(config_setting_get_elem(config, 20))), "stream_settings");
    config_setting_remove(config, "stream_settings");
    // The expected text uses "=" and its own line breaks while the writer uses " : " and one
    // member per line, so the two are compared as parsed settings and not as strings.
    TestUtil::expect_same_settings(std::string("config = {") + kDefaultProjectScalars + "};", written.text());

    // Only the fog fields carry the merge flag; nothing skips undo.
    for (int32_t i = 0; i < ProjectSettings::kFieldCount; ++i) {
        const reflection::FieldInfo& f = ProjectSettings::kFields[i];
        const std::string name = f.name;
        // rfind with start 0 can match only at the beginning, which makes it a prefix test: true
        // for fog_color, fog_start and fog_end. use_fog does not begin with "fog" and has to be
        // named separately.
        EXPECT_EQ(f.merge_changes, name.rfind("fog", 0) == 0 || name == "use_fog") << name;
        EXPECT_FALSE(f.skip_undo) << name;
    }
    // Default stream settings: realtime_nvenc_gstreamer, int8 output.
    const ProjectSettings p;
    // These lines cover part of what was cut out of the comparison above. The type is checked
    // first because it says which member of typeData counts; streamer_max_fps is then read from
    // that member.
    EXPECT_EQ(p.stream_settings.type, StreamType::realtime_nvenc_gstreamer);
    EXPECT_EQ(p.stream_settings.render_pixel_format, RenderPixelFormat::int8);
    EXPECT_EQ(p.stream_settings.typeData.realtime_nvenc_gstreamer.streamer_max_fps, 70.0f);
    EXPECT_TRUE(p.stream_settings.bandwidth_control.enable);
    EXPECT_FALSE(p.stream_settings.bandwidth_control.enable_auto_mode_switch);
}

// The project text without its stream settings, which always carry their default link (a UUID
// drawn per project; the stream settings tests cover them).
std::string without_stream_settings(const std::string& text) {
    TestUtil::ConfigDoc doc(text);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns a string.
    EXPECT_TRUE(doc.parsed()) << text;
    // Makes sure that the part about to be removed is there with its link. Without this check, a
    // project saved with no stream settings would look the same after the removal as a correct
    // one.
    EXPECT_NE(doc.at("config.stream_settings.net_settings.links.[0].uuid"), nullptr) << text;
    config_setting_remove(doc.at("config"), "stream_settings");
    // The text is printed again from the parsed document, so the expected strings in the cases
    // follow the layout of that printer.
    return doc.text();
}

TEST(ProjectSettings, ChangedFieldsOnlyAndEnumerations) {
    EXPECT_EQ(without_stream_settings(to_text(ProjectSettings(), false)), "config : {\n};\n");
    struct Case {
        const char* member;
        // Applied to the project as loaded and again after a save and a load, so a wrong value
        // that was replaced by its default must still give that default the second time.
        std::function<bool(const ProjectSettings&)> check;
        // Where this is "", the saved text itself is not compared; only the second load is
        // checked. That suits texts which cannot be spelled out beforehand, such as those with a
        // freshly drawn uuid.
        const char* written;  // what a save without all writes back ("" when it is the member itself)
    };
    const Case cases[] = {
        {"stereo_mode : \"stereo\";", [](const ProjectSettings& p) { return p.stereo_mode == OutputStereoMode::mono; },
         "config : {\n};\n"},
        {"camera_eye : \"Left\";", [](const ProjectSettings& p) { return p.camera_eye == CameraEye::all; },
         "config : {\n};\n"},
        {"camera_eye : \"left\";", [](const ProjectSettings& p) { return p.camera_eye == CameraEye::left; }, ""},
        {"direct_output_mode : false;", [](const ProjectSettings& p) { return !p.direct_output_mode; }, ""},
        {"direct_output_mode : true;", [](const ProjectSettings& p) { return p.direct_output_mode; },
         "config : {\n};\n"},
        {"com_manager : { max_packet_size : 2000; };",
         [](const ProjectSettings& p) {
             // Giving one member of a nested record leaves the other four at their defaults
             // instead of clearing them. The save works the same way inside the record and writes
             // max_packet_size alone.
             return p.com_manager.max_packet_size == 2000 && p.com_manager.max_thread_queue_size == 512 &&
                    p.com_manager.limit_send_rate && p.com_manager.max_async_send_rate_hz == 120 &&
                    p.com_manager.max_invalid_packets_in_a_row == 25;
         },
         "config : {\n    com_manager : {\n        max_packet_size : 2000;\n    };\n};\n"},
        {"force_feedback : { max : 0.8; };",
         [](const ProjectSettings& p) {
             // Exact comparison of floats works because 0.8 from the file and the literal 0.8f
             // round to the same float.
             const ForceFeedbackSettings& f = p.force_feedback;
             return !f.enabled && f.device_uuid.isNil() && f.angle_scale == 1.0f && f.proportional == 5.0f &&
                    f.min == 0.0f && f.max == 0.8f && f.deadband == 0.1f && f.proportional_towards_center == 1.0f;
         },
         ""},
        {"raw_rec_loop_settings : { stop_time_s : 12.5; };",
         [](const ProjectSettings& p) {
             return p.raw_rec_loop_settings.start_time_s == 0 && p.raw_rec_loop_settings.stop_time_s == 12.5f;
         },
         "config : {\n    raw_rec_loop_settings : {\n        stop_time_s : 12.5;\n    };\n};\n"},
        {"raw_rec_extraction_settings : { extraction_frame_amount : 50.0; };",
         [](const ProjectSettings& p) { return p.raw_rec_extraction_settings.extraction_frame_amount == 200; },
         "config : {\n};\n"},
        {"default_camera_state : { startupCamera : \"orbit\"; };",
         [](const ProjectSettings& p) {
             // The state group is missing from the text, so the camera has to keep its non-zero
             // defaults, such as fov 100 and r 2. A reader that started from an empty state would
             // give zeros here.
             const CameraState& s = p.default_camera_state.state;
             return p.default_camera_state.startupCamera == StartupCameraType::orbit && s.fov == 100.0f &&
                    s.theta == 0.785f && s.phi == -0.628f && s.r == 2.0f && s.orbit_fov == 100.0f &&
                    s.camera_speed == 1.0f;
         },
         ""},
        {"default_camera_state : { startup_camera : \"orbit\"; };",
         [](const ProjectSettings& p) {
             // The key is spelled startupCamera, unlike the other snake_case keys, and is matched
             // exactly. startup_camera is an unknown key: it is ignored on loading and gone after
             // the next save.
             return p.default_camera_state.startupCamera == StartupCameraType::equirect;
         },
         "config : {\n};\n"},
        {"saved_camera_states : ( { position : [ 1, 2, 3 ]; }, { } );",
         [](const ProjectSettings& p) {
             // 1, 2 and 3 are integer literals, which a vector of floats does not take, so the
             // position stays at zero. Both states keep their places in the list, including the
             // empty one, and are saved as two empty groups.
             return p.saved_camera_states.size() == 2 && p.saved_camera_states[0].position == Vec3{};
         },
         "config : {\n    saved_camera_states : ( {\n        }, {\n        } );\n};\n"},
        {"key_mapping : { remapped_buttons : ( { new_index : 3; } ); };",
         [](const ProjectSettings& p) {
             // Read as part of a project, a button without index is accepted and gets index 0. It
             // is saved with both keys, although 0 is the default, so that the record can also be
             // read where its fields are required.
             return p.key_mapping.remapped_buttons.size() == 1 && p.key_mapping.remapped_buttons[0].index == 0 &&
                    p.key_mapping.remapped_buttons[0].new_index == 3;
         },
         "config : {\n    key_mapping : {\n        remapped_buttons : ( {\n                index : 0;\n"
         "                new_index : 3;\n            } );\n    };\n};\n"},
        {"key_mapping : { remapping_active : false; remapped_buttons : ( ); remapped_axes : ( ); };",
         [](const ProjectSettings& p) { return p.key_mapping.remapped_axes.empty(); }, "config : {\n};\n"},
        {"inference_settings : { neural_network_settings : ( { dla_core : 1.0; inputs : ( { input_name : \"x\"; } ); "
         "} ); };",
         [](const ProjectSettings& p) {
             // 1.0 is a float literal and dla_core an integer, so it stays 0. The network has no
             // uuid in the text and gets a new one, whereas the missing video_stream_uuid stays
             // nil: one is an identity, the other a reference to something else.
             const auto& n = p.inference_settings.neural_network_settings;
             return n.size() == 1 && n[0].dla_core == 0 && !n[0].uuid.isNil() && n[0].inputs.size() == 1 &&
                    n[0].inputs[0].input_name == "x" && n[0].inputs[0].video_stream_uuid.isNil();
         },
         ""},
        {"scenes_are_elsewhere : 1; scene_manager : { scenes : 3; };",
         [](const ProjectSettings& p) { return p.scene_manager.scenes.empty(); }, "config : {\n};\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const ProjectSettings p = from_text<ProjectSettings>(std::string("config : { ") + c.member + " };");
        EXPECT_TRUE(c.check(p));
        const std::string text = to_text(p, false);
        if (c.written[0]) {
            EXPECT_EQ(without_stream_settings(text), c.written);
        }
        // Checks the loss-free part of the trip: whatever the first load made of the text, valid
        // or replaced by a default, must be what the saved file gives again.
        EXPECT_TRUE(c.check(from_text<ProjectSettings>(text))) << text;
    }
}

TEST(ProjectSettings, NetworksAndInputsKeepTheirFieldsWhenWritten) {
    const ProjectSettings p = from_text<ProjectSettings>(
        "config : { inference_settings : { neural_network_settings : ( { network_path : \"n.onnx\"; "
        "inputs : ( { input_name : \"x\"; } ); } ); }; };");
    const std::string text = to_text(p, false);
    // The text above gives no uuid, so this one was drawn during the load. It has to be taken from
    // the loaded project to build the expected line; no literal could match it.
    const std::string uuid = p.inference_settings.neural_network_settings[0].uuid.toString();
    // A network always carries its uuid; an input always both keys.
    EXPECT_NE(text.find("uuid : \"" + uuid + "\";\n                network_path : \"n.onnx\";"), std::string::npos)
        << text;
    EXPECT_NE(text.find("input_name : \"x\";\n                        video_stream_uuid : "
                        "\"00000000-0000-0000-0000-000000000000\";"),
              std::string::npos)
        << text;
    // The uuid written is the one read back from then on.
    EXPECT_EQ(from_text<ProjectSettings>(text).inference_settings.neural_network_settings[0].uuid.toString(), uuid);
}

TEST(ProjectSettings, RequiredFieldRecordsStandAlone) {
    LogCapture log;
    TestUtil::ConfigDoc doc("a : { new_index = 1; }; b : { input_name = \"x\"; };");
    RemapItem item;
    // The group exists but lacks index. Asked for as required, the record fails as a whole; the
    // same group is accepted by the optional read two lines below, which still takes new_index.
    EXPECT_FALSE(lookup_struct_remap_item(doc.root(), "a", &item, true));
    EXPECT_TRUE(log.has("Failed to find field index of type int", "error")) << log.dump();
    EXPECT_TRUE(lookup_struct_remap_item(doc.root(), "a", &item, false));
    EXPECT_EQ(item.new_index, 1);
    NeuralNetworkInput input;
    log.clear();
    EXPECT_FALSE(lookup_struct_neural_network_input(doc.root(), "b", &input, true));
    // Missing uuid fields have a message of their own, without the "of type" part that the other
    // missing fields get.
    EXPECT_TRUE(log.has("Failed to find uuid field video_stream_uuid", "error")) << log.dump();
    // Their standalone files: root optional and silent, every field written.
    log.clear();
    EXPECT_FALSE(RemapItem::New::loadFromMemory("x : 1;").hasValue());
    EXPECT_TRUE(log.entries().empty()) << log.dump();
    EXPECT_EQ(to_text(RemapItem(), false), "config : {\n    index : 0;\n    new_index : 0;\n};\n");
    // A missing record asked as required names its type.
    log.clear();
    // Only supplies targets of the right types for the two failing reads; its content is not
    // looked at afterwards.
    ProjectSettings p;
    EXPECT_FALSE(lookup_struct_scene_manager_settings(doc.root(), "none", &p.scene_manager, true));
    EXPECT_TRUE(log.has("Failed to find field none of type Mirn::Config::SceneManagerSettings", "error"))
        << log.dump();
    log.clear();
    // For a list, the error names the whole vector type and not just the type of its elements.
    EXPECT_FALSE(lookup_vector_struct_scene_settings(doc.root(), "none", &p.scene_manager.scenes, true));
    EXPECT_TRUE(log.has("Failed to find field none of type std::vector<Mirn::Config::SceneSettings>", "error"))
        << log.dump();
}

TEST(ProjectSettings, ScenesHaveTheirOwnIdentity) {
    // A scene with only its number gets a new random uuid at each load; a save makes it stable.
    const std::string text = "config : { scene_manager : { scenes : ( { scene_id : 3; }, { scene_id : -1; } ); }; };";
    const ProjectSettings a = from_text<ProjectSettings>(text);
    const ProjectSettings b = from_text<ProjectSettings>(text);
    ASSERT_EQ(a.scene_manager.scenes.size(), 2u);
    // The same text loaded twice gives different identities, so anything that refers to a scene by
    // uuid holds only once the project has been saved with it.
    EXPECT_NE(a.scene_manager.scenes[0].uuid, b.scene_manager.scenes[0].uuid);
    EXPECT_NE(a.scene_manager.scenes[0].uuid, a.scene_manager.scenes[1].uuid);
    // The uuid takes part in the comparison, so two default scenes are unequal. To find out
    // whether a scene is at its defaults, compare its fields and not the whole record with
    // SceneSettings().
    EXPECT_NE(SceneSettings(), SceneSettings());
    const std::string saved = to_text(a, false);
    EXPECT_EQ(from_text<ProjectSettings>(saved).scene_manager.scenes[0].uuid, a.scene_manager.scenes[0].uuid);
    // Every scene is written with at least its uuid (and the root entity's); -1 is left out.
    EXPECT_NE(saved.find("scene_id : 3;"), std::string::npos) << saved;
    // -1 is the default scene number. It is left out of the file and comes back as -1 below, which
    // shows that nothing is lost by omitting it.
    EXPECT_EQ(saved.find("scene_id : -1;"), std::string::npos) << saved;
    EXPECT_NE(saved.find("uuid : \"" + a.scene_manager.scenes[1].uuid.toString() + "\""), std::string::npos);
    EXPECT_EQ(from_text<ProjectSettings>(saved).scene_manager.scenes[1].scene_id, -1);

    // Three scenes against two: one change for the list.
    ProjectSettings three = a;
    three.scene_manager.scenes.push_back(SceneSettings());
    std::vector<reflection::FieldChange> changes;
    // The newer project is the first argument and the older one the second, as in the member form
    // used below, where the object itself is the newer one.
    ProjectSettings::diff(three, a, &changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_STREQ(changes[0].field->name, "scenes");
    EXPECT_EQ(changes[0].old_value.type, reflection::FieldType::Vector);
    // A fog change carries the merge flag; a grid change does not.
    ProjectSettings fog = a;
    fog.fog_start = 30;
    // Set after fog_start but expected before it in the result: changes are reported in field
    // table order, where grid_y comes ahead of the fog fields, and not in the order of assignment.
    fog.grid_y = 1;
    // The list is used again, so it has to be emptied for the count of 2 to speak about this
    // comparison alone.
    changes.clear();
    fog.diff(a, &changes);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_STREQ(changes[0].field->name, "grid_y");
    EXPECT_FALSE(changes[0].field->merge_changes);
    EXPECT_STREQ(changes[1].field->name, "fog_start");
    EXPECT_TRUE(changes[1].field->merge_changes);
}

TEST(ProjectSettings, SceneOptionsAreWrittenInFull) {
    SceneSettings scene;
    PluginEntitySettingsEntry speed;
    speed.key = "speed";
    speed.type = PluginEntitySettingsValueType::float32;
    speed.typeData.float32.data = 1.5f;
    PluginEntitySettingsEntry label;
    // The type is left alone and is string by default, which is why the expected text has type
    // "string" and empty data for this entry.
    label.key = "label";
    scene.options = {speed, label};
    const std::string text = to_text(scene, false);
    EXPECT_NE(text.find("    options : ( {\n            key : \"speed\";\n            type : \"float32\";\n"
                        "            data : 1.5;\n        }, {\n            key : \"label\";\n"
                        "            type : \"string\";\n            data : \"\";\n        } );\n"),
              std::string::npos)
        << text;
    const SceneSettings back = from_text<SceneSettings>(text);
    // Whole entries can be compared because only the member selected by each type was set. A value
    // in an unselected member would not be written and so would not come back.
    EXPECT_EQ(back.options, scene.options);
    // An integer for a float entry is taken; a value without a type stays a string entry.
    const SceneSettings ints = from_text<SceneSettings>(
        "config : { options : ( { key : \"a\"; type : \"float32\"; data : 3; }, { key : \"gain\"; data : 3; }, "
        "{ key : \"c\"; type : \"Int32\"; data : 4; } ); };");
    ASSERT_EQ(ints.options.size(), 3u);
    EXPECT_EQ(ints.options[0].typeData.float32.data, 3.0f);
    EXPECT_EQ(ints.options[1].type, PluginEntitySettingsValueType::string);
    EXPECT_EQ(ints.options[1].typeData.string.data, "");
    // "Int32" does not match in case, so the third entry falls back to string just like the
    // second, which has no type at all.
    EXPECT_EQ(ints.options[2].type, PluginEntitySettingsValueType::string);
}

TEST(ProjectSettings, RootEntityFollowsTheEntitySchema) {
    // A default entity of kind `entity` stores exactly its uuid and type.
    EntitySettings e;
    const std::string text = to_text(e, false);
    // uuid and type are written even in a save of changed fields only, although the kind is the
    // default. The uuid is taken from the same object, since it differs between entities.
    EXPECT_EQ(text, "config : {\n    uuid : \"" + e.uuid.toString() + "\";\n    type : \"entity\";\n};\n");
    EntitySettings child;
    child.id = "child";
    child.rotation = Rotation::fromEulerDegrees({0, 45, 0});
    // A copy goes into the tree; child itself stays unchanged and serves as the expected value
    // below.
    e.children = {child};
    const EntitySettings back = from_text<EntitySettings>(to_text(e, false));
    ASSERT_EQ(back.children.size(), 1u);
    EXPECT_EQ(back.children[0].id, "child");
    EXPECT_EQ(back.children[0].uuid, child.uuid);
    EXPECT_EQ(back.children[0].rotation, child.rotation);
    LogCapture log;
    // No "config" group: nothing, silently (the entity's root is optional).
    EXPECT_FALSE(EntitySettings::New::loadFromMemory("x : 1;").hasValue());
    EXPECT_TRUE(log.entries().empty()) << log.dump();
    const EntitySettings last = from_text<EntitySettings>("config : { type : \"last\"; eye : \"last\"; };");
    // The default kind is entity, so getting texture_export shows that "last" is accepted as a
    // name and is not treated as an unknown word.
    EXPECT_EQ(last.type, EntityType::texture_export);
    EXPECT_EQ(last.eye, StereoEye::none);
}

// ---- templates ------------------------------------------------------------------------------

TEST(TemplateSettings, RecordsDefaultsAndLists) {
    const TemplateEntitySettings e;
    EXPECT_EQ(e.name, "");
    EXPECT_EQ(e.position, (Vec3{0, 0, 0}));
    EXPECT_EQ(e.rotation, Rotation::identity());
    // Checked besides equality because a rotation also remembers how it is expressed, and that
    // decides how it is saved: four numbers for a quaternion, three for Euler degrees.
    EXPECT_EQ(e.rotation.kind, RotationKind::Quat);
    EXPECT_EQ(e.rotation_order, RotationOrder::x_y_z);
    EXPECT_EQ(e.pre_rotation, Rotation::identity());
    EXPECT_EQ(e.pre_rotation_order, RotationOrder::x_y_z);
    EXPECT_EQ(e.scale, (Vec3{1, 1, 1}));
    EXPECT_TRUE(e.lock_scale);
    EXPECT_FALSE(e.disabled);
    // In the order of the field table, since the loop below compares by position. Moving a field
    // in the schema means moving its row here too.
    const std::pair<const char*, reflection::FieldType> codes[] = {
        {"name", reflection::FieldType::String},       {"position", reflection::FieldType::Vec3},
        {"rotation", reflection::FieldType::Rotation}, {"rotation_order", reflection::FieldType::Enum},
        {"pre_rotation", reflection::FieldType::Rotation}, {"pre_rotation_order", reflection::FieldType::Enum},
        {"scale", reflection::FieldType::Vec3},        {"lock_scale", reflection::FieldType::Bool},
        {"disabled", reflection::FieldType::Bool}};
    // Has to stop the test on a mismatch: the loop indexes both the field table and codes up to 8.
    ASSERT_EQ(TemplateEntitySettings::kFieldCount, 9);
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_STREQ(TemplateEntitySettings::kFields[i].name, codes[i].first);
        EXPECT_EQ(TemplateEntitySettings::kFields[i].type, codes[i].second);
    }
    EXPECT_EQ(TemplateProjectSettings::kFields[0].element->type, reflection::FieldType::Struct);
    // Compares addresses and not contents: the list's element description must point at the very
    // table of the scene record, so that generic code walking the fields reaches the same entries.
    EXPECT_EQ(TemplateProjectSettings::kFields[0].element->members, TemplateSceneSettings::kFields);

    struct Case {
        // A complete file, unlike the member snippets of the project cases, because the group
        // around the scenes is part of what is tried.
        const char* text;
        size_t scenes;
        const char* message;
    };
    const Case cases[] = {
        {"config : { };", 0, ""},
        {"config : { scenes : [ 1 ]; };", 0, "Setting scenes is not a vector"},
        {"config : { scenes : { name : \"a\"; }; };", 0, "Setting scenes is not a vector"},
        {"config : { scenes : ( 5, { name : \"b\"; } ); };", 2, "Setting  is not a group"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        const Option<TemplateProjectSettings> t = TemplateProjectSettings::New::loadFromMemory(c.text);
        // A malformed list does not make the load fail: it ends up empty or with default scenes,
        // plus a warning. With the bare 5, the scene count is still 2, since the bad element keeps
        // its place.
        ASSERT_TRUE(t.hasValue());
        EXPECT_EQ(t.value.scenes.size(), c.scenes);
        if (c.message[0]) EXPECT_TRUE(log.has(c.message, "warn")) << log.dump();
        else EXPECT_TRUE(log.entries().empty()) << log.dump();
    }
    LogCapture log;
    // In a template file the root is required, so its absence is an error; an entity file without
    // "config", by contrast, is passed over in silence.
    EXPECT_FALSE(TemplateProjectSettings::New::loadFromMemory("x : 1;").hasValue());
    EXPECT_TRUE(log.has("Failed to find field config of type Mirn::Config::TemplateProjectSettings", "error"))
        << log.dump();

    const TemplateProjectSettings only_name = from_text<TemplateProjectSettings>(
        "config : { scenes : ( { name : \"s\"; entities : ( { name : \"e\"; rotation_order : \"Z_Y_X\"; } ); } ); };");
    // "Z_Y_X" differs in case from z_y_x and is ignored, so the entity must equal one with nothing
    // but its name set. The lambda builds that expected entity in place.
    EXPECT_EQ(only_name.scenes[0].entities[0], [] {
        TemplateEntitySettings e;
        e.name = "e";
        return e;
    }());
}

TEST(TemplateSettings, Writing) {
    TemplateProjectSettings t;
    EXPECT_EQ(to_text(t, false), "config : {\n};\n");
    // With all fields asked for, the empty list is written as "( )"; in the save above it equals
    // the default and is left out.
    EXPECT_EQ(to_text(t, true), "config : {\n    scenes : ( );\n};\n");
    t.scenes.resize(1);
    t.scenes[0].name = "scene";
    t.scenes[0].entities.resize(2);
    // Entities at their defaults are still listed, one empty group each.
    EXPECT_EQ(to_text(t, false), "config : {\n    scenes : ( {\n            name : \"scene\";\n"
                                 "            entities : ( {\n                }, {\n                } );\n"
                                 "        } );\n};\n");
    t.scenes[0].entities[0].rotation_order = RotationOrder::z_y_x;
    // Given in Euler degrees on purpose: it must appear below as the three numbers 0, 90, 0, while
    // the untouched pre_rotation is written as the four numbers of the identity quaternion.
    t.scenes[0].entities[0].rotation = Rotation::fromEulerDegrees({0, 90, 0});
    const std::string all = to_text(t, true);
    for (const char* line : {"rotation : [ 0.0, 90.0, 0.0 ];", "rotation_order : \"z_y_x\";",
                             "pre_rotation : [ 1.0, 0.0, 0.0, 0.0 ];", "pre_rotation_order : \"x_y_z\";",
                             "scale : [ 1.0, 1.0, 1.0 ];", "lock_scale : true;", "disabled : false;"}) {
        // The search covers the whole text, so a line may come from either entity. The default
        // lines are there only because everything was asked for.
        EXPECT_NE(all.find(line), std::string::npos) << line << all;
    }
    EXPECT_EQ(from_text<TemplateProjectSettings>(all), t);
}

// ---- camera rigs ----------------------------------------------------------------------------

constexpr const char* kPreset =
    "config:{global_position:[0.0,0.0,0.0];global_rotation:[1.0,0.0,0.0,0.0];views:({no:1;k:[1.517306,0.030432,"
    "-0.11934,0.17827,-0.085357];offset:[0.002902,-0.012152];position:[-0.0,-0.0,0.0];rotation:[1.0,0.0,0.0,0.0];"
    "max_theta:1.84;color_gain:[1.0,1.0,1.0];color_gain_drag_lock:false;});};";

TEST(CameraRig, ViewDefaultsAndPreset) {
    const CameraRigSettingsView v;
    EXPECT_EQ(v.no, 0);
    // The default has five coefficients with a leading 1, not five zeros. That difference is what
    // lets the integer case further down tell a failed read from an untouched default.
    EXPECT_EQ(v.k, (std::vector<float>{1, 0, 0, 0, 0}));
    EXPECT_EQ(v.offset, (Vec2{0, 0}));
    EXPECT_EQ(v.position, (Vec3{0, 0, 0}));
    EXPECT_EQ(v.rotation, Rotation::identity());
    EXPECT_EQ(v.max_theta, 3.0f);
    EXPECT_EQ(v.color_gain, (Vec3{1, 1, 1}));
    EXPECT_FALSE(v.color_gain_drag_lock);
    // merge_changes on every field except "no" and "views".
    for (const reflection::RecordInfo* info : {&CameraRigSettingsView::kInfo, &CameraRigSettings::kInfo}) {
        // field_count is a pointer in the record description, hence the dereference. Going through
        // kInfo lets one loop handle both records, whose tables differ in length.
        for (int32_t i = 0; i < *info->field_count; ++i) {
            const std::string name = info->fields[i].name;
            EXPECT_EQ(info->fields[i].merge_changes, name != "no" && name != "views") << name;
        }
    }

    // The preset is a single line without spaces. Layout has no meaning to the parser, so it loads
    // like any indented file.
    const CameraRigSettings rig = from_text<CameraRigSettings>(kPreset);
    ASSERT_EQ(rig.views.size(), 1u);
    EXPECT_EQ(rig.views[0].no, 1);
    EXPECT_EQ(rig.views[0].max_theta, 1.84f);
    EXPECT_EQ(rig.views[0].k[0], 1.517306f);
    // Equality after the trip needs each float to be written with enough digits to give the same
    // float again, such as 1.517306 for the first coefficient.
    EXPECT_EQ(from_text<CameraRigSettings>(to_text(rig, true)), rig);
    // A view with only max_theta keeps every other default.
    const CameraRigSettings one = from_text<CameraRigSettings>("config : { views : ( { max_theta : 1.0; } ); };");
    CameraRigSettingsView expected;
    expected.max_theta = 1.0f;
    // Comparing the whole view also covers the fields that the text leaves out, above all k, which
    // must stay at 1, 0, 0, 0, 0.
    EXPECT_EQ(one.views[0], expected);
    EXPECT_EQ(to_text(CameraRigSettings(), false), "config : {\n};\n");
}

TEST(CameraRig, CoefficientsAndViews) {
    LogCapture log;
    // Integer literals are not floats: five zeros, a warning per element.
    const CameraRigSettings ints = from_text<CameraRigSettings>("config : { views : ( { k : [ 1, 0, 0, 0, 0 ]; } ); };");
    // Once k is present its default is replaced, not kept: each integer is refused on its own and
    // leaves 0 in its slot, so even the leading 1 becomes 0. Hand-written rigs need 1.0.
    EXPECT_EQ(ints.views[0].k, (std::vector<float>{0, 0, 0, 0, 0}));
    EXPECT_EQ(log.count("Field is not of type float", "warn"), 5) << log.dump();
    // Any number of coefficients is kept.
    const CameraRigSettings six =
        from_text<CameraRigSettings>("config : { views : ( { k : ( 1.0, 2.0, 3.0, 4.0, 5.0, 6.0 ); }, { no : 1; }, "
                                     "{ no : 1; } ); };");
    // k is accepted in list form with round brackets as well as in the array form used above, and
    // its length is neither cut nor padded to five.
    EXPECT_EQ(six.views[0].k.size(), 6u);
    EXPECT_EQ(six.views.size(), 3u);  // two views with the same number are both kept
    log.clear();
    // For views the bracket matters: square brackets make an array, which holds plain values only,
    // so it is refused as a whole and no view is created.
    const CameraRigSettings arrays = from_text<CameraRigSettings>("config : { views : [ 1 ]; };");
    EXPECT_TRUE(arrays.views.empty());
    EXPECT_TRUE(log.has("Setting views is not a vector", "warn")) << log.dump();
    // k is written whole, also when equal to the default.
    CameraRigSettings rig;
    rig.views.resize(1);
    rig.views[0].no = 2;
    // no differs from its default and k is always written, while the other fields of the view are
    // left out. A k that was omitted when unchanged would make this text differ.
    EXPECT_EQ(to_text(rig, false), "config : {\n    views : ( {\n            no : 2;\n            k : [ 1.0, 0.0, 0.0, "
                                   "0.0, 0.0 ];\n        } );\n};\n");
    // Diff: a count change of the views is one change; six coefficients against five one of "k".
    CameraRigSettings more = rig;
    // The number of views changes from one to two, which is reported once for the list; the views
    // themselves are not compared one by one.
    more.views.push_back(CameraRigSettingsView());
    std::vector<reflection::FieldChange> changes;
    CameraRigSettings::diff(more, rig, &changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_STREQ(changes[0].field->name, "views");
    CameraRigSettings longer = rig;
    // The added coefficient is 0, yet the longer list still counts as changed, so a missing
    // coefficient is not treated as a zero. With one view on each side, the comparison goes into
    // the view and names "k" instead of "views".
    longer.views[0].k.push_back(0);
    changes.clear();
    CameraRigSettings::diff(longer, rig, &changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_STREQ(changes[0].field->name, "k");
    EXPECT_EQ(changes[0].new_value.type, reflection::FieldType::Vector);
}

}  // namespace
}  // namespace Mirn::Config
