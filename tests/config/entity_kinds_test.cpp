// Every entity kind inside its entity: the kind's fields stand in the entity's own group (the
// panorama video alone nests under `pv`), round-trip through the text and compare equal; the
// kind records' defaults, merge flags and in-memory members.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "config/settings_engine.h"
#include "generated_settings/entity_settings.h"
#include "math/color.h"
#include "settings_test_support.h"
#include "settings_tree_compare.h"

namespace Mirn::Config {
namespace {

using TestUtil::changed_fields;
using TestUtil::ConfigDoc;
using TestUtil::from_text;
using TestUtil::member_names;
using TestUtil::to_text;

// A malformed literal is recorded as a failure, yet the function still returns u and the caller
// runs on: the ASSERT forms of googletest need a function that returns void.
Uuid uuid_of(const char* text) {
    Uuid u;
    EXPECT_TRUE(Uuid::parse(text, &u));
    return u;
}

// One row of the round-trip test. The type and the change must name the same kind: the test stores
// the type in the entity and applies the change to its union, and a save writes just the record
// that the type selects, so a mismatched pair would leave the expected key out of the text.
struct KindCase {
    EntityType type;
    // Gets the union alone, as the test sets the id and the kind itself. It has to move at least
    // one field off its default, because a save without all leaves out fields that still hold it.
    std::function<void(EntityUnion&)> change;
    // Compared as a vector, so order counts as much as presence. The order is that of the fields
    // in the kind's record, whatever order the change assigns them in.
    std::vector<std::string> keys;  // the entity group's members after uuid and type, in order
};

// One change per kind, written without all: the changed key (and what a kind always writes:
// fresh capture uuids, non-empty lists) next to `uuid` and `type`.
std::vector<KindCase> kind_cases() {
    // The mirror's master and the stitched video's remote_streamer default to the nil uuid, so
    // their rows need a non-nil one for the key to be written. The lambdas capture it by value
    // with [=], since they are called after this function has returned.
    const Uuid other = uuid_of("0a1b2c3d-0000-4000-8000-00000000abcd");
    // Some rows expect keys that their lambda does not touch. The virtual camera, video
    // composition, cubemap and persistence map draw a capture uuid per record, the remote
    // streamer's stream holds a uuid of that sort too, and the particle system has three lists
    // that are not empty by default.
    return {
        {EntityType::entity, [](EntityUnion& u) { u.entity().dummy = 3; }, {"dummy"}},
        {EntityType::panorama_video, [](EntityUnion& u) { u.panorama_video().pv.use_lut = true; }, {"pv"}},
        {EntityType::model, [](EntityUnion& u) { u.model().mesh = "car.obj"; }, {"mesh"}},
        {EntityType::gltf_model,
         [](EntityUnion& u) {
             // Two colliders with just the second changed: an element left at its defaults still
             // has to take its place in the list, so that the cylinder comes back at index 1 and
             // not at 0.
             u.gltf_model().colliders.resize(2);
             u.gltf_model().colliders[1].collider_type = GltfModelColliderType::cylinder;
             // Assigned after the colliders but expected before them, because the saved keys
             // follow the field order of the record, where the noise scales precede the colliders.
             // 0.7 differs from the default of 0.2, so the key is written.
             u.gltf_model().world_space_noise_scale_2 = 0.7f;
         },
         {"world_space_noise_scale_2", "colliders"}},
        {EntityType::model_light_source,
         [](EntityUnion& u) { u.model_light_source().light_characteristic = ModelLightSourceCharacteristic::spot; },
         {"light_characteristic"}},
        {EntityType::image, [](EntityUnion& u) { u.image().border.width = 0.05f; }, {"border"}},
        {EntityType::text, [](EntityUnion& u) { u.text().glow_color = {1, 0, 0, 1}; }, {"glow_color"}},
        {EntityType::equirectangular_image, [](EntityUnion& u) { u.equirectangular_image().texture = "pano.jpg"; },
         {"texture"}},
        {EntityType::im_draw_test, [](EntityUnion& u) { u.im_draw_test().dummy = 2; }, {"dummy"}},
        {EntityType::encoder_test, [](EntityUnion& u) { u.encoder_test().noise_frequency = 50; }, {"noise_frequency"}},
        {EntityType::calibration_sphere,
         [](EntityUnion& u) { u.calibration_sphere().geometry_type = CalibrationSphereType::cylinder; },
         {"geometry_type"}},
        {EntityType::scene_mirror, [=](EntityUnion& u) { u.scene_mirror().master = other; }, {"master"}},
        {EntityType::virtual_camera, [](EntityUnion& u) { u.virtual_camera().draw_im_draw = Option<bool>::some(false); },
         {"draw_im_draw", "capture_uuid"}},
        {EntityType::video_composition,
         [](EntityUnion& u) { u.video_composition().composition_size_px = {3840, 1080}; },
         {"composition_size_px", "capture_uuid"}},
        {EntityType::output_alignment, [](EntityUnion& u) { u.output_alignment().z_postion = -2; }, {"z_postion"}},
        {EntityType::plugin_entity,
         [](EntityUnion& u) {
             u.plugin_entity().type_id = "com.example.marker";
             // The option list is empty by default and would be left out of the text, so one
             // element is added to bring the options key in.
             u.plugin_entity().options.resize(1);
             u.plugin_entity().options[0].key = "size";
         },
         {"type_id", "options"}},
        {EntityType::remote_streamer, [](EntityUnion& u) { u.remote_streamer().recording_path = "drive.traw"; },
         {"stream", "recording_path"}},
        {EntityType::streamer_configurator,
         [](EntityUnion& u) { u.streamer_configurator().override_bitrate_mbps = Option<float>::some(4.5f); },
         {"override_bitrate_mbps"}},
        {EntityType::cubemap, [](EntityUnion& u) { u.cubemap().view_mode = CubemapViewMode::cube; },
         {"view_mode", "capture_uuid"}},
        {EntityType::realtime_audio_receiver, [](EntityUnion& u) { u.realtime_audio_receiver().buffer_limit_ms = 120; },
         {"buffer_limit_ms"}},
        {EntityType::particle_system, [](EntityUnion& u) { u.particle_system().max_particle_count = 100; },
         {"max_particle_count", "spawn_color", "lifetime_color", "size_over_time"}},
        {EntityType::follow_hmd, [](EntityUnion& u) { u.follow_hmd().follow_hmd_camera = true; }, {"follow_hmd_camera"}},
        {EntityType::remote_stitched_video, [=](EntityUnion& u) { u.remote_stitched_video().remote_streamer = other; },
         {"remote_streamer"}},
        {EntityType::flexbox, [](EntityUnion& u) { u.flexbox().highlight_border_thickness = 2; },
         {"highlight_border_thickness"}},
        {EntityType::flexbox_group, [](EntityUnion& u) { u.flexbox_group().custom_aspect_ratio = {16, 9}; },
         {"custom_aspect_ratio"}},
        {EntityType::external_scene, [](EntityUnion& u) { u.external_scene().auto_save = false; }, {"auto_save"}},
        {EntityType::persistence_map, [](EntityUnion& u) { u.persistence_map().size_x = 50; },
         {"size_x", "capture_uuid"}},
        {EntityType::texture_export, [](EntityUnion& u) { u.texture_export().share_path = "mirn_1"; }, {"share_path"}},
    };
}

// The set drops duplicates, so 28 distinct codes with 27 as the largest means one row for each
// code from 0 to 27, kinds being numbered from 0. A row pasted twice in place of another would
// bring the size down to 27. Adding a kind means a new row and both numbers raised by one.
TEST(EntityKindSettings, EveryKindIsCovered) {
    std::set<int32_t> covered;
    for (const KindCase& c : kind_cases()) covered.insert(static_cast<int32_t>(c.type));
    EXPECT_EQ(covered.size(), 28u);
    // std::set keeps its elements in ascending order, so rbegin gives the largest code.
    EXPECT_EQ(*covered.rbegin(), 27);
}

// Each row passes four stages: the sparse save has exactly the expected keys, loading it gives a
// record without differences, saving that again gives identical text, and a copy placed as a child
// survives a full save. The last stage exercises the list of children and the fields written at
// their defaults.
TEST(EntityKindSettings, FieldsStandInTheEntitysGroupAndRoundTrip) {
    for (const KindCase& c : kind_cases()) {
        const char* kind = detail::enum_name(static_cast<int32_t>(c.type), detail::kEnumInfo_entity_type);
        SCOPED_TRACE(kind);
        EntitySettings e;
        // A non-empty id differs from the default, so it appears in the sparse text and heads the
        // expected list below.
        e.id = "thing";
        e.type = c.type;
        c.change(e.typeData);
        const std::string text = to_text(e, false);
        ConfigDoc doc(text);
        // The lookups below need a parsed tree, so the test stops here if there is none.
        ASSERT_TRUE(doc.parsed()) << text;
        // For the virtual camera this grows to id, uuid, type, draw_im_draw, capture_uuid. The
        // kind's keys follow type directly, with no group of their own around them.
        std::vector<std::string> expected = {"id", "uuid", "type"};
        expected.insert(expected.end(), c.keys.begin(), c.keys.end());
        EXPECT_EQ(member_names(doc.at("config")), expected) << text;
        // The kind is stored as its name, not as its number, so a change to the enumeration's
        // names changes what saved files contain.
        EXPECT_STREQ(config_setting_get_string(config_setting_get_member(doc.at("config"), "type")), kind);

        const EntitySettings back = from_text<EntitySettings>(text);
        // Checked on its own because the kind decides which record of the union the diff compares.
        EXPECT_EQ(back.type, c.type);
        std::vector<reflection::FieldChange> changes;
        back.diff(e, &changes);
        // Googletest evaluates the streamed message just when the check fails, so changes[0] is
        // not read from an empty vector.
        EXPECT_TRUE(changes.empty()) << changes[0].field->name;
        // Equal text also covers the random identifiers: a capture uuid drawn afresh during the
        // load, instead of being read, would change the text even if the other fields agreed.
        EXPECT_EQ(to_text(back, false), text);

        // As a child, and with every field written, the same.
        EntitySettings parent;
        // The braces copy e, uuid included, so the diff of the reloaded child against e can come
        // out empty.
        parent.children = {e};
        const EntitySettings parent_back = from_text<EntitySettings>(to_text(parent, true));
        ASSERT_EQ(parent_back.children.size(), 1u);
        // The list served the first diff and is emptied, so that whatever it reports next comes
        // from the child.
        changes.clear();
        parent_back.children[0].diff(e, &changes);
        EXPECT_TRUE(changes.empty()) << changes[0].field->name;
    }
}

// Builds the expected keys from the reflection tables: the entity's fields in order, with typeData
// replaced by the fields of the selected kind. For a text entity that is 15 common keys plus 8 of
// the kind, 23 in all, and no key named typeData.
TEST(EntityKindSettings, WrittenInFullEveryKindKeyIsAMemberOfTheEntityGroup) {
    std::set<std::string> common;
    for (int32_t i = 0; i < EntitySettings::kFieldCount; ++i) common.insert(EntitySettings::kFields[i].name);
    for (int32_t m = 0; m < EntityUnion::kFieldCount; ++m) {
        const reflection::FieldInfo& member = EntityUnion::kFields[m];
        SCOPED_TRACE(member.name);
        EntitySettings e;
        // The position of a union member is not the code of its kind: cubemap is member 11 but has
        // code 18. The code therefore comes from the table and not from m.
        e.type = static_cast<EntityType>(EntityUnion::kUnionCodes[m]);
        ConfigDoc doc(to_text(e, true));
        config_setting_t* group = doc.at("config");
        ASSERT_NE(group, nullptr);
        // Constructed at a size and cleared at once: clearing keeps the storage, so the appends
        // below have their room. The size is at least one more than needed, since typeData is
        // counted in the common names but gets no key of its own.
        std::vector<std::string> expected(common.size() + *member.member_count);
        expected.clear();
        for (int32_t i = 0; i < EntitySettings::kFieldCount; ++i) {
            const std::string name = EntitySettings::kFields[i].name;
            // The kind's fields go in where typeData stands in the table, between type and
            // children, which is also where a save puts them.
            if (name == "typeData") {
                for (int32_t k = 0; k < *member.member_count; ++k) expected.emplace_back(member.members[k].name);
            } else if (name != "children" || e.type != EntityType::external_scene) {
                // An external scene has no children key even in a full save, so its text ends with
                // scene_path and auto_save; the other kinds show an empty children list at the
                // end.
                expected.push_back(name);
            }
        }
        EXPECT_EQ(member_names(group), expected);
        // No kind key repeats a common key.
        for (int32_t k = 0; k < *member.member_count; ++k) EXPECT_EQ(common.count(member.members[k].name), 0u);
        // The only kind stored as a nested group of its own is the panorama video.
        if (e.type == EntityType::panorama_video) {
            // The kind adds the single key pv and its settings lie one group deeper, which makes
            // 15 common keys and one more for this kind.
            EXPECT_EQ(*member.member_count, 1);
            EXPECT_STREQ(member.members[0].name, "pv");
        }
    }
}

// ---- defaults of the kind records --------------------------------------------------------

// The record written with all, minus the nested records that other schemas own (their own
// tests check them), against the defaults of the tables.
template <typename T>
void expect_defaults(const T& record, const std::string& expected_members, std::vector<const char*> foreign = {}) {
    // A full save makes each default show up in the text. Callers pass a freshly constructed
    // record, and where it draws random uuids they quote those of the same instance in the
    // expected members.
    ConfigDoc written(to_text(record, true));
    // An ASSERT in a helper leaves just the helper; the calling test goes on with its next record.
    ASSERT_TRUE(written.parsed());
    for (const char* name : foreign) {
        SCOPED_TRACE(name);
        // Proves that the nested record is in the text before it is taken out. Otherwise a renamed
        // record would slip past the removal and show up later as a difference that is harder to
        // place.
        ASSERT_NE(config_setting_get_member(written.at("config"), name), nullptr);
        // The removal changes the parsed tree, so it has to come before the text is taken from it
        // for the comparison.
        config_setting_remove(written.at("config"), name);
    }
    // The wrapper supplies the config group; callers pass bare members, each with its closing
    // semicolon.
    TestUtil::expect_same_settings("config = { " + expected_members + " };", written.text());
}

// The quotes are part of the string, so it can be pasted into settings text as the value of a uuid
// left at nil.
constexpr const char* kNil = "\"00000000-0000-0000-0000-000000000000\"";
// Complete with name and closing semicolon, so the image and virtual camera texts append it
// without a separator. Sharing it also states that both records start with the same border.
constexpr const char* kBorder =
    "border = { active = false; width = 0.02; antialiasing = 30.0; round_corners = false; "
    "color = [ 0.8, 0.8, 0.8, 0.8 ]; };";

// Counterpart of kNil for uuids known only at run time.
std::string quoted(const Uuid& u) { return "\"" + u.toString() + "\""; }

// Defaults matter beyond new records: a sparse save leaves out a field equal to its default, so a
// changed default changes what files already saved mean when they are loaded.
TEST(EntityKindDefaults, ModelsLightsParticlesCalibrationSphere) {
    expect_defaults(ObjModelSettings(), "mesh = \"\"; texture = \"\";");
    expect_defaults(GltfModelCollider(),
                    "collider_type = \"box\"; id = \"\"; offset = [ 0.0, 0.0, 0.0 ]; rotation = [ 1.0, 0.0, 0.0, 0.0 ]; "
                    "size = [ 1.0, 1.0, 1.0 ]; color = [ 0.5, 0.5, 0.5, 0.5 ]; density = 1000.0; "
                    "friction_coefficient = 0.5;");
    // The std::string around the first literals is needed: kNil is a plain pointer, and two
    // pointers cannot be added.
    expect_defaults(GltfModelSettings(),
                    std::string("file = \"\"; use_environment_lighting = false; use_world_space_noise = false; "
                                "world_space_noise_strength_0 = 0.4; world_space_noise_strength_1 = 0.5; "
                                "world_space_noise_strength_2 = 0.5; world_space_noise_scale_1 = 0.1; "
                                "world_space_noise_scale_2 = 0.2; clone_model = ") +
                        kNil + "; colliders = ( ); dynamic = true;");
    expect_defaults(ModelLightSourceSettings(),
                    "light_characteristic = \"directional\"; color = [ 1.0, 1.0, 1.0 ]; intensity = 1.0; range = 25.0; "
                    "spot_inner_cone_angle_rad = 0.2; spot_outer_cone_angle_rad = 0.5;");
    // The spelling follows the type of the field: fine_grid_angle = 1 is an integer, aspect = 1.0
    // a float. The distinction matters in this format, where a float field does not take an
    // integer.
    expect_defaults(CalibrationSphereSettings(),
                    "geometry_type = \"sphere\"; show_fine_grid = true; show_coarse_grid = true; "
                    "show_center_lines = true; fine_grid_angle = 1; coarse_grid_angle = 10; "
                    "fine_line_color = [ 0.3, 0.3, 0.3, 0.8 ]; coarse_line_color = [ 0.7, 0.7, 0.7, 1.0 ]; "
                    "vertical_segments = 30; horizontal_segments = 15; aspect = 1.0; "
                    "line_color = [ 0.2, 0.7, 0.9, 1.0 ];");
    // Round brackets hold libconfig lists and square ones arrays of plain numbers, so each colour
    // set is a list of four arrays, while size_over_time is one array of five floats.
    expect_defaults(ParticleSystemSettings(),
                    "max_particle_count = 500; spawn_point = [ 0.0, 0.0, -1.0 ]; spawn_radius_min = 0.03; "
                    "spawn_radius_max = 0.03; initial_speed = [ 0.0, 0.0, 0.0 ]; initial_speed_random_average = 0.05; "
                    "initial_speed_random_variance = 0.5; lifetime_average = 4.0; lifetime_variance = 1.0; "
                    "drag = 0.3; gravity = -0.1; attractor_gravity_factor = 1.0; attractors = ( ); "
                    "render_mode = \"quads\"; point_rendering_point_size_enable = false; point_size = 60.0; "
                    "src_blend_factor = 1; dst_blend_factor = 5; quad_texture_type = \"fire\"; "
                    "texture_feathering = 1.0; spawn_color_cycle_time_s = 3.3; "
                    "spawn_color = ( [ 0.02, 0.6, 1.0, 0.2 ], [ 0.02, 0.6, 1.0, 0.7 ], [ 0.25, 0.2, 1.0, 0.4 ], "
                    "[ 0.4, 0.6, 0.4, 0.6 ] ); "
                    "lifetime_color = ( [ 1.0, 1.0, 1.0, 0.7 ], [ 0.3, 0.3, 0.3, 0.3 ], [ 0.02, 0.02, 0.02, 0.15 ], "
                    "[ 0.0, 0.0, 0.0, 0.0 ] ); size_over_time = [ 0.0, 0.3, 0.3, 0.7, 1.0 ];");
}

TEST(EntityKindDefaults, ImagesTextCamerasMirror) {
    expect_defaults(ImageSettings(), std::string("texture = \"\"; ") + kBorder);
    expect_defaults(TextSettings(),
                    "text = \"Some nice text!\"; resolution = 128.0; font_size = 0.04; font_name = \"\"; "
                    "font_variant = 0; color = [ 1.0, 1.0, 1.0, 1.0 ]; glow_size = 1; "
                    "glow_color = [ 0.0, 0.0, 0.0, 0.0 ];");
    expect_defaults(EquirectangularImageSettings(), "texture = \"\";");
    // A named object, because the capture uuid is drawn per record: the expected text must quote
    // the uuid of the very instance that is written, and a second temporary would have another.
    const CubemapSettings cubemap;
    expect_defaults(cubemap, "camera_position = [ 0.0, 0.0, 0.0 ]; camera_rotation = [ 1.0, 0.0, 0.0, 0.0 ]; "
                             "view_mode = \"none\"; side_px = 256; only_render_entity = \"\"; "
                             "only_render_entities = ( ); flat_projection = \"equirect\"; "
                             "cylindrical_texture_size = [ 640, 320 ]; cylindrical_extent = [ 180.0, 90.0 ]; "
                             "capture_uuid = " + quoted(cubemap.capture_uuid) + "; render_eye = \"both\";");
    expect_defaults(SceneMirrorSettings(), std::string("scene = -1; master = ") + kNil + ";");
    const VirtualCameraSettings camera;
    // draw_im_draw is an Option and shows as an empty array while it holds no value. That keeps
    // "no value" apart from a stored false, which the round-trip case for this kind sets and
    // expects in the text.
    expect_defaults(camera, std::string("width = 1280; height = 720; keep_aspect_ratio = false; "
                                        "set_resolution = false; fov = 90.0; circular_crop = 1.0; "
                                        "clear_color = [ 0.0, 0.0, 0.0, 0.0 ]; only_render_entity = \"\"; "
                                        "only_render_entities = ( ); render_global_entity_im_draw = true; "
                                        "draw_im_draw = [ ]; camera_position = [ 0.0, 0.0, 0.0 ]; "
                                        "camera_rotation = [ 1.0, 0.0, 0.0, 0.0 ]; ") +
                                kBorder + " capture_uuid = " + quoted(camera.capture_uuid) +
                                "; show_screen = false; camera_model_color = [ 0.0, 1.0, 0.0, 1.0 ]; "
                                "orthographic_projection = false; ortho_near_far = [ 0.0, 1000.0 ]; "
                                "ortho_size = 0.0046875;");
    expect_defaults(FollowHmdSettings(), "follow_hmd_camera = false;");
    const PersistenceMapSettings map;
    expect_defaults(map, "width = 1024; height = 1024; size_x = 100; size_z = 100; only_render_entities = ( ); "
                         "capture_uuid = " + quoted(map.capture_uuid) + ";");
}

TEST(EntityKindDefaults, LayoutCompositionExportTests) {
    expect_defaults(ImDrawTestSettings(), "dummy = 0;");
    expect_defaults(EncoderTestSettings(), "speed = 15.0; noise = 0.0; noise_frequency = 0.0;");
    // Two uuids with different defaults: the source's own is drawn per record and has to be quoted
    // from this instance, while video_src_uuid starts nil.
    const VideoCompositionSource source;
    expect_defaults(source, "uuid = " + quoted(source.uuid) + "; video_src_uuid = " + kNil +
                                "; origin_px = [ 0, 0 ]; size_px = [ 960, 540 ];");
    const VideoCompositionSettings composition;
    expect_defaults(composition, "composition_size_px = [ 1920, 1080 ]; sources = ( ); "
                                 "clear_color = [ 0.0, 0.0, 0.0, 1.0 ]; capture_uuid = " +
                                     quoted(composition.capture_uuid) + ";");
    expect_defaults(OutputAlignmentSettings(), "snapToOutputPixels = false; z_postion = -5.0;");
    // The long fractions are byte values scaled to the range 0 to 1: 200 / 255 = 0.78431374 and 50
    // / 255 = 0.19607843, rounded to 32-bit floats.
    expect_defaults(FlexboxSettings(),
                    "padding = [ 0.0, 0.0, 0.0, 0.0 ]; "
                    "highlight_color = [ 0.78431374, 0.78431374, 0.78431374, 0.19607843 ]; "
                    "highlight_border_color = [ 0.0, 0.0, 0.0, 0.19607843 ]; highlight_border_thickness = 1.0; "
                    "highlight_text_color = [ 0.0, 0.0, 0.0, 1.0 ];");
    expect_defaults(FlexboxGroupSettings(),
                    std::string("follow_video_capture_aspect_ratio = ") + kNil + "; custom_aspect_ratio = [ 0, 0 ];",
                    {"flexbox_data"});
    expect_defaults(ExternalSceneSettings(), "scene_path = \"\"; auto_save = true;");
    expect_defaults(TextureExportSettings(),
                    std::string("source_uuid = ") + kNil + "; width = 640; height = 360; share_path = \"mirn_0\";");
}

TEST(EntityKindDefaults, RemoteStreamerNetworkPlugin) {
    expect_defaults(StreamerFeedbackSettings(),
                    "show_graph = false; target_usage = 0.5; streamer_stats_links_timeout_s = 1.0;");
    expect_defaults(VirtualWebcamSettings(), "enable = false; double_buffering = false;");
    // The two small records checked just above are spelled out again here, to show that the
    // streamer holds them at their own defaults. The four named as foreign are removed before the
    // comparison, and the checks on a further down look at some of their fields.
    expect_defaults(RemoteStreamerSettings(),
                    "streamer_feedback = { show_graph = false; target_usage = 0.5; "
                    "streamer_stats_links_timeout_s = 1.0; }; recording_path = \"\"; audio_recording_path = \"\"; "
                    "extended_stats_recording_path = \"\"; "
                    "virtual_webcam_settings = { enable = false; double_buffering = false; };",
                    {"stream", "raw_recorder_settings", "realtime_audio_settings", "net_settings"});
    expect_defaults(StreamerConfiguratorSettings(),
                    "bind_address = \"0.0.0.0:0\"; server_address = \"127.0.0.1:31000\"; "
                    "max_resolution = [ 3840, 2160 ]; override_bitrate_mbps = [ ];");
    expect_defaults(RemoteStitchedVideoSettings(),
                    std::string("remote_streamer = ") + kNil + "; remote_stitched_video = " + kNil + ";",
                    {"raw_recorder_settings"});
    expect_defaults(PluginEntitySettings(), "type_id = \"\"; type_name = \"\"; options = ( ); recording_path = \"\";",
                    {"raw_recorder_settings"});

    // The remote streamer's stream: the accent colour and a fresh uuid per default record.
    const RemoteStreamerSettings a, b;
    // Compared with the function rather than with fixed numbers, so the check follows the accent
    // colour if that changes.
    EXPECT_EQ(a.stream.color, color_accent());
    // Needed beside the inequality below, which would still hold if one of the two uuids were nil.
    EXPECT_FALSE(a.stream.uuid.isNil());
    EXPECT_NE(a.stream.uuid, b.stream.uuid);
    EXPECT_TRUE(a.net_settings.links.empty());
    // The nested records of the streaming schema at their own defaults, as the entity relies on.
    const PluginEntitySettings plugin;
    const RemoteStitchedVideoSettings stitched;
    // Three kinds hold this record, and each could give it other defaults. Going over pointers
    // applies one set of checks to all three without copying the records.
    for (const RawRecorderSettings* r :
         {&a.raw_recorder_settings, &plugin.raw_recorder_settings, &stitched.raw_recorder_settings}) {
        EXPECT_EQ(r->headroom_mb, 2048);
        EXPECT_EQ(r->size_limit_mb, -1);
        EXPECT_EQ(r->time_limit_sec, -1);
        EXPECT_TRUE(r->size_based_ring_buffer);
        EXPECT_FALSE(r->use_ring_buffer);
    }
    EXPECT_EQ(a.realtime_audio_settings.buffer_limit_ms, 90);
    EXPECT_EQ(a.realtime_audio_settings.outputVolume, 1.0f);
}

// Pins merge_changes in both directions: a listed field must have the flag and an unlisted one
// must lack it. Giving the flag to a further field therefore means adding its name to the row of
// its record.
TEST(EntityKindDefaults, MergeFlagsFollowTheTables) {
    struct Case {
        const char* record;
        // Each record type has its own static table, so the pointer is stored with its count,
        // which bounds the loop below.
        const reflection::FieldInfo* fields;
        int32_t count;
        // An empty list states that no field of the record merges.
        std::vector<std::string> merged;  // "*": every field
    };
    const Case cases[] = {
        {"GltfModelSettings", GltfModelSettings::kFields, GltfModelSettings::kFieldCount,
         {"use_world_space_noise", "world_space_noise_strength_0", "world_space_noise_strength_1",
          "world_space_noise_strength_2", "world_space_noise_scale_1", "world_space_noise_scale_2"}},
        {"GltfModelCollider", GltfModelCollider::kFields, GltfModelCollider::kFieldCount, {}},
        {"ParticleSystemSettings", ParticleSystemSettings::kFields, ParticleSystemSettings::kFieldCount, {}},
        {"CalibrationSphereSettings", CalibrationSphereSettings::kFields, CalibrationSphereSettings::kFieldCount, {}},
        {"CubemapSettings", CubemapSettings::kFields, CubemapSettings::kFieldCount, {"cylindrical_extent"}},
        {"SceneMirrorSettings", SceneMirrorSettings::kFields, SceneMirrorSettings::kFieldCount, {"master"}},
        {"VirtualCameraSettings", VirtualCameraSettings::kFields, VirtualCameraSettings::kFieldCount,
         {"width", "height", "keep_aspect_ratio", "set_resolution", "fov", "circular_crop", "clear_color",
          "only_render_entity", "only_render_entities", "render_global_entity_im_draw", "draw_im_draw",
          "camera_position", "camera_rotation", "border", "show_screen", "camera_model_color"}},
        {"ImageSettings", ImageSettings::kFields, ImageSettings::kFieldCount, {}},
        {"TextSettings", TextSettings::kFields, TextSettings::kFieldCount, {}},
        {"PersistenceMapSettings", PersistenceMapSettings::kFields, PersistenceMapSettings::kFieldCount, {}},
        {"EncoderTestSettings", EncoderTestSettings::kFields, EncoderTestSettings::kFieldCount, {"*"}},
        {"VideoCompositionSource", VideoCompositionSource::kFields, VideoCompositionSource::kFieldCount, {"*"}},
        {"VideoCompositionSettings", VideoCompositionSettings::kFields, VideoCompositionSettings::kFieldCount, {"*"}},
        {"TextureExportSettings", TextureExportSettings::kFields, TextureExportSettings::kFieldCount,
         {"source_uuid", "width", "height"}},
        {"OutputAlignmentSettings", OutputAlignmentSettings::kFields, OutputAlignmentSettings::kFieldCount, {}},
        {"FlexboxSettings", FlexboxSettings::kFields, FlexboxSettings::kFieldCount, {}},
        {"FlexboxGroupSettings", FlexboxGroupSettings::kFields, FlexboxGroupSettings::kFieldCount, {}},
        {"RemoteStreamerSettings", RemoteStreamerSettings::kFields, RemoteStreamerSettings::kFieldCount, {}},
        {"StreamerConfiguratorSettings", StreamerConfiguratorSettings::kFields,
         StreamerConfiguratorSettings::kFieldCount, {}},
        {"RemoteStitchedVideoSettings", RemoteStitchedVideoSettings::kFields, RemoteStitchedVideoSettings::kFieldCount,
         {}},
        {"PluginEntitySettings", PluginEntitySettings::kFields, PluginEntitySettings::kFieldCount, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        // The star works as a wildcard when it is the sole entry; beside other names it would be
        // compared like an ordinary field name.
        const bool every = c.merged.size() == 1 && c.merged[0] == "*";
        for (int32_t i = 0; i < c.count; ++i) {
            SCOPED_TRACE(c.fields[i].name);
            // The name is a C string, but comparing it with std::string elements goes by content,
            // not by address. For SceneMirrorSettings the search finds master and misses scene, so
            // just master may have the flag.
            const bool listed = std::find(c.merged.begin(), c.merged.end(), c.fields[i].name) != c.merged.end();
            EXPECT_EQ(c.fields[i].merge_changes, every || listed);
            // There is no list of exceptions for this flag: each field of the records above must
            // leave it unset.
            EXPECT_FALSE(c.fields[i].skip_undo);
        }
    }
}

}  // namespace
}  // namespace Mirn::Config
