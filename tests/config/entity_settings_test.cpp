// The entity record: common fields, the kind selected by `type`, the children, the loaders that
// read "config" as optional, and the comparison behind undo and auto-save.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "config/settings_engine.h"
#include "generated_settings/entity_settings.h"
#include "log_capture.h"
#include "math/color.h"
#include "settings_test_support.h"
#include "settings_tree_compare.h"
#include "support/test_support.h"

namespace Mirn::Config {
namespace {

using TestUtil::changed_fields;
using TestUtil::ConfigDoc;
using TestUtil::from_text;
using TestUtil::member_names;
using TestUtil::LogCapture;
using TestUtil::to_text;

// A float as settings text that libconfig reads back as the same 32-bit float.
std::string float_text(float v) {
    // Large enough for the longest result: a sign, nine digits, the point and an exponent such as
    // e-38 come to 15 characters, plus the terminator.
    char buffer[32];
    // Nine significant digits are enough to tell any two 32-bit floats apart, so reading the text
    // back gives the same value.
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(v));
    std::string text = buffer;
    // The format prints 1.0 as "1", which libconfig parses as an integer, and float fields do not
    // read integers. So "1" becomes "1.0", while "0.98" and "1e-05" stay as they are.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Records are compared by their diff: the kinds that `type` does not select hold fresh random
// identifiers in every copy made from text, so the plain equality of two loads never holds.
void expect_same(const EntitySettings& a, const EntitySettings& b) {
    // A failure prints the first differing field alone; the message is built just on failure, when
    // the list has at least one entry.
    const std::vector<std::string> changes = changed_fields(a, b);
    EXPECT_TRUE(changes.empty()) << changes[0];
}

// The uuid is random per record, so both expected texts are assembled around that of e.
TEST(EntitySettings, DefaultEntityStoresExactlyUuidAndType) {
    const EntitySettings e;
    // Compares the exact characters, indentation and separators included, which fixes the layout
    // of saved files. The type is written although entity is the default kind, since a required
    // read fails without it.
    EXPECT_EQ(to_text(e, false), "config : {\n    uuid : \"" + e.uuid.toString() + "\";\n    type : \"entity\";\n};\n");

    // With every field: the common fields in order, the kind's `dummy`, an empty children list.
    const Vec4 accent = color_accent();
    // The components are first compared with a tolerance of 1e-5 and then go into the expected
    // text through float_text, which keeps their 32-bit values.
    EXPECT_NEAR(accent.x, 0.98f, 1e-5f);
    EXPECT_NEAR(accent.y, 0.66444f, 1e-5f);
    EXPECT_NEAR(accent.z, 0.3038f, 1e-5f);
    EXPECT_EQ(accent.w, 1.0f);
    const std::string expected = "config = { id = \"\"; uuid = \"" + e.uuid.toString() + "\"; entity_color = [ " +
                                 float_text(accent.x) + ", " + float_text(accent.y) + ", " + float_text(accent.z) +
                                 ", 1.0 ]; position = [ 0.0, 0.0, 0.0 ]; rotation = [ 1.0, 0.0, 0.0, 0.0 ]; "
                                 "rotation_order = \"x_y_z\"; pre_rotation = [ 1.0, 0.0, 0.0, 0.0 ]; "
                                 "pre_rotation_order = \"x_y_z\"; scale = [ 1.0, 1.0, 1.0 ]; lock_scale = true; "
                                 "eye = \"both\"; disabled = false; is_template = false; type = \"entity\"; dummy = 0; "
                                 "children = ( ); };";
    TestUtil::expect_same_settings(expected, to_text(e, true));
}

// Field order decides the key order in saved text, and the flags decide which changes merge and
// which count as whitelisted, so each is pinned by field name.
TEST(EntitySettings, DescriptorsAndFlags) {
    // The loop below indexes the names by field number, so it must not start unless the table has
    // just as many fields.
    ASSERT_EQ(EntitySettings::kFieldCount, 16);
    const char* const names[] = {"id",       "uuid",        "entity_color", "position",     "rotation",
                                 "rotation_order", "pre_rotation", "pre_rotation_order", "scale", "lock_scale",
                                 "eye",      "disabled",    "is_template",  "type",         "typeData",
                                 "children"};
    // Eleven of the sixteen fields. Left out are uuid, lock_scale, type, typeData and children, so
    // a change of identity, of kind or of the tree's shape is not a merged one.
    const std::vector<std::string> merged = {"id",           "entity_color",       "position", "rotation",
                                             "rotation_order", "pre_rotation",     "pre_rotation_order",
                                             "scale",        "eye",                "disabled", "is_template"};
    for (int32_t i = 0; i < EntitySettings::kFieldCount; ++i) {
        const reflection::FieldInfo& f = EntitySettings::kFields[i];
        SCOPED_TRACE(f.name);
        EXPECT_STREQ(f.name, names[i]);
        // The merge flag is a bool and the whitelist mark a bit in the flags: two separate
        // properties that must agree here, so a new field needs both or neither.
        EXPECT_EQ(f.merge_changes, std::find(merged.begin(), merged.end(), f.name) != merged.end());
        // The fields a peer may apply to a live entity are the same set.
        EXPECT_EQ((f.flags & reflection::kFieldWhitelisted) != 0,
                  std::find(merged.begin(), merged.end(), f.name) != merged.end());
        EXPECT_FALSE(f.skip_undo);
    }
    // One union member per kind, in kind order except that the cubemap follows the calibration
    // sphere.
    ASSERT_EQ(EntityUnion::kFieldCount, 28);
    EXPECT_STREQ(EntityUnion::kFields[10].name, "calibration_sphere");
    EXPECT_STREQ(EntityUnion::kFields[11].name, "cubemap");
    // Position 11 maps to the cubemap's code 18. Taking the position for a kind would select
    // scene_mirror, whose code is 11.
    EXPECT_EQ(EntityUnion::kUnionCodes[11], static_cast<int32_t>(EntityType::cubemap));
    EXPECT_STREQ(EntityUnion::kFields[27].name, "texture_export");
    for (int32_t i = 0; i < EntityUnion::kFieldCount; ++i) {
        const int32_t code = EntityUnion::kUnionCodes[i];
        // Member names and the names stored under type have to be the same strings, for each
        // member and not just for those checked above.
        EXPECT_STREQ(EntityUnion::kFields[i].name, detail::enum_name(code, detail::kEnumInfo_entity_type));
    }
    // The largest code. Kinds are numbered from 0, so it is one less than the 28 members, and 28
    // is the first code without a kind.
    EXPECT_EQ(static_cast<int32_t>(EntityType::texture_export), 27);
    EXPECT_EQ(static_cast<int32_t>(EntityType::realtime_audio_receiver), 19);
}

// Three inputs give no value, and the result alone does not tell them apart; the log does. A
// missing config passes without an entry, a config of the wrong type warns, and text that does not
// parse is an error.
TEST(EntitySettings, LoadersReadConfigAsOptional) {
    LogCapture log;
    EXPECT_FALSE(EntitySettings::New::loadFromMemory("other : { type : \"text\"; };").hasValue());
    EXPECT_TRUE(log.entries().empty()) << log.dump();

    const Option<EntitySettings> number = EntitySettings::New::loadFromMemory("config : 5;");
    EXPECT_FALSE(number.hasValue());
    EXPECT_TRUE(log.has("Setting config is not a group", "warn")) << log.dump();
    // The value inside an empty result can still be read and holds the default kind.
    EXPECT_EQ(number.value.type, EntityType::entity);

    log.clear();
    // The group is left open, so it is the parser that fails here and not a lookup in a parsed
    // tree.
    EXPECT_FALSE(EntitySettings::New::loadFromMemory("config : {").hasValue());
    EXPECT_TRUE(log.has("Failed to load config from memory", "error")) << log.dump();

    // Only a kind: a text entity with its defaults, a fresh uuid and no children.
    log.clear();
    const std::string text = "config : { type : \"text\"; };";
    // Two loads of one text, to show below that a missing uuid is drawn anew by each load: a file
    // without one gives the entity another identity every time it is read.
    const EntitySettings a = from_text<EntitySettings>(text);
    const EntitySettings b = from_text<EntitySettings>(text);
    EXPECT_TRUE(log.entries().empty()) << log.dump();
    EXPECT_EQ(a.type, EntityType::text);
    EXPECT_EQ(a.typeData.text(), TextSettings());
    EXPECT_EQ(a.typeData.text().text, "Some nice text!");
    EXPECT_TRUE(a.children.empty());
    EXPECT_FALSE(a.uuid.isNil());
    EXPECT_NE(a.uuid, b.uuid);

    // The file entry points give the same.
    const std::string dir = TestUtil::make_temp_dir("entity_settings");
    const std::string path = dir + "/entity.tscene";
    // Changed after loading, so the comparison at the end cannot be met by a file that lost the
    // id.
    EntitySettings saved = a;
    saved.id = "Saved";
    ASSERT_TRUE(saved.save(path.c_str(), false));
    const Option<EntitySettings> loaded = EntitySettings::New::load(path.c_str());
    ASSERT_TRUE(loaded.hasValue());
    expect_same(loaded.value, saved);
}

// Each row is read, checked, saved sparsely, read again and checked again, so the check must hold
// both for the input and for the text that the record itself produces.
TEST(EntitySettings, CommonFieldsAndEnumerationsRead) {
    struct Case {
        const char* members;
        std::function<void(const EntitySettings&)> check;
        const char* written;  // what a save without all writes besides uuid (nullptr: not checked)
    };
    // The name "last" is accepted on reading but saved under a real name: the kind becomes
    // texture_export and the eye becomes none. For the rotation order it ends at x_y_z, which
    // equals the default, so that key is not written.
    const Case cases[] = {
        {"type : \"last\";", [](const EntitySettings& e) { EXPECT_EQ(e.type, EntityType::texture_export); },
         "type : \"texture_export\";"},
        // A kind in another letter case matches nothing: the kind stays `entity` and the text
        // fields are not read.
        {"type : \"Text\"; text : \"hello\";",
         [](const EntitySettings& e) {
             // With the kind not matched, the text key is not looked up: the text record still
             // shows its default wording, and the next save no longer holds "hello".
             EXPECT_EQ(e.type, EntityType::entity);
             EXPECT_EQ(e.typeData.text().text, "Some nice text!");
         },
         "type : \"entity\";"},
        {"type : 3;", [](const EntitySettings& e) { EXPECT_EQ(e.type, EntityType::entity); }, "type : \"entity\";"},
        {"eye : \"last\";", [](const EntitySettings& e) { EXPECT_EQ(e.eye, StereoEye::none); },
         "eye : \"none\";\n    type : \"entity\";"},
        {"eye : \"Left\";", [](const EntitySettings& e) { EXPECT_EQ(e.eye, StereoEye::both); }, "type : \"entity\";"},
        {"rotation_order : \"z_y_x\"; pre_rotation_order : \"y_x_z\";",
         [](const EntitySettings& e) {
             EXPECT_EQ(e.rotation_order, RotationOrder::z_y_x);
             // The input y_x_z leaves the default in place, so of the two keys the sparse save
             // keeps rotation_order alone.
             EXPECT_EQ(e.pre_rotation_order, RotationOrder::x_y_z);
         },
         "rotation_order : \"z_y_x\";\n    type : \"entity\";"},
        {"rotation_order : \"last\";", [](const EntitySettings& e) { EXPECT_EQ(e.rotation_order, RotationOrder::x_y_z); },
         "type : \"entity\";"},
        {"id : \"Car\"; position : [ 1.0, 2.0, 3.0 ]; scale : [ 2.0, 2.0, 2.0 ]; lock_scale : false; disabled : true; "
         "is_template : true;",
         [](const EntitySettings& e) {
             EXPECT_EQ(e.id, "Car");
             EXPECT_EQ(e.position, (Vec3{1, 2, 3}));
             EXPECT_EQ(e.scale, (Vec3{2, 2, 2}));
             EXPECT_FALSE(e.lock_scale);
             EXPECT_TRUE(e.disabled);
             EXPECT_TRUE(e.is_template);
         },
         nullptr},
        // Rotations: three numbers are Euler degrees, four a quaternion (w first).
        {"rotation : [ 0.0, 90.0, 0.0 ]; pre_rotation : [ 0.0, 0.0, 1.0, 0.0 ];",
         [](const EntitySettings& e) {
             // The form is kept as read and not converted to a common one, so the save writes
             // three numbers for the first rotation and four for the second.
             EXPECT_EQ(e.rotation.kind, RotationKind::EulerDeg);
             EXPECT_EQ(e.rotation.values[1], 90.0f);
             EXPECT_EQ(e.pre_rotation.kind, RotationKind::Quat);
             EXPECT_EQ(e.pre_rotation.values[2], 1.0f);
         },
         "rotation : [ 0.0, 90.0, 0.0 ];\n    pre_rotation : [ 0.0, 0.0, 1.0, 0.0 ];\n    type : \"entity\";"},
        // Integers where floats belong are not read.
        {"position : [ 1, 2, 3 ];", [](const EntitySettings& e) { EXPECT_EQ(e.position, Vec3{}); }, "type : \"entity\";"},
        {"entity_color : [ 1.0, 0.0, 0.0, 1.0 ];",
         [](const EntitySettings& e) { EXPECT_EQ(e.entity_color, (Vec4{1, 0, 0, 1})); },
         "entity_color : [ 1.0, 0.0, 0.0, 1.0 ];\n    type : \"entity\";"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        const EntitySettings e = from_text<EntitySettings>(std::string("config : { ") + c.members + " };");
        c.check(e);
        const std::string text = to_text(e, false);
        // A null text skips the exact comparison; that row relies on the second check after the
        // reload instead.
        if (c.written) {
            EXPECT_EQ(text, "config : {\n    uuid : \"" + e.uuid.toString() + "\";\n    " + c.written + "\n};\n");
        }
        // The uuid drawn during the first load is part of the saved text, so the second load takes
        // it over and the two records can compare equal.
        const EntitySettings again = from_text<EntitySettings>(text);
        c.check(again);
        expect_same(again, e);
    }
}

// The last argument of the lookups decides how a missing field is treated: when required it gives
// false and an error, otherwise false without a log entry. A setting that is not a group warns
// even when it is optional.
TEST(EntitySettings, RequiredReadsReportAndStop) {
    LogCapture log;
    ConfigDoc doc("none_here = 1; no_type = { id = \"a\"; }; bad_type = { type = \"sprite\"; id = \"b\"; }; "
                  "number = 4;");
    EntitySettings e;
    EXPECT_FALSE(lookup_struct_entity_settings(doc.root(), "missing", &e, true));
    EXPECT_TRUE(log.has("Failed to find field missing of type Mirn::Config::EntitySettings", "error")) << log.dump();
    log.clear();
    EXPECT_FALSE(lookup_struct_entity_settings(doc.root(), "missing", &e, false));
    EXPECT_TRUE(log.entries().empty()) << log.dump();
    EXPECT_FALSE(lookup_struct_entity_settings(doc.root(), "number", &e, false));
    EXPECT_TRUE(log.has("Setting number is not a group", "warn")) << log.dump();

    log.clear();
    // The required read fails at the missing kind but has already filled in the id, so a record
    // passed to a failed read must not be taken as untouched.
    EXPECT_FALSE(lookup_struct_entity_settings(doc.root(), "no_type", &e, true));
    EXPECT_TRUE(log.has("Failed to find field type of type Mirn::Config::EntityType")) << log.dump();
    EXPECT_EQ(e.id, "a");  // the common fields come first

    log.clear();
    // The whole list of names is part of the expected message, so adding or renaming a kind
    // changes this text too.
    EXPECT_FALSE(lookup_struct_entity_settings(doc.root(), "bad_type", &e, true));
    EXPECT_TRUE(log.has("sprite did not match any value in enum Mirn::Config::EntityType possible values are entity, "
                        "panorama_video, model, gltf_model, model_light_source, image, text, equirectangular_image, "
                        "im_draw_test, encoder_test, calibration_sphere, scene_mirror, virtual_camera, "
                        "video_composition, output_alignment, plugin_entity, remote_streamer, streamer_configurator, "
                        "cubemap, realtime_audio_receiver, particle_system, follow_hmd, remote_stitched_video, flexbox, "
                        "flexbox_group, external_scene, persistence_map, texture_export, last",
                        "error"))
        << log.dump();
    // Not required: the same group loads, kind unchanged.
    log.clear();
    EXPECT_TRUE(lookup_struct_entity_settings(doc.root(), "bad_type", &e, false));
    EXPECT_EQ(e.id, "b");
    EXPECT_EQ(e.type, EntityType::entity);
    EXPECT_TRUE(log.entries().empty()) << log.dump();

    // The kind reader and writer on their own.
    log.clear();
    // The union functions take the kind as an argument; in an entity it comes from the type field.
    // Called on a number or on a null setting, the reader returns false.
    EXPECT_FALSE(lookup_struct_entity_union(doc.at("number"), EntityType::text, &e.typeData, false));
    EXPECT_TRUE(log.has("Got no valid setting", "warn")) << log.dump();
    EXPECT_FALSE(lookup_struct_entity_union(nullptr, EntityType::text, &e.typeData, false));
    log.clear();
    // The writers report an unsuitable target as an error, where the reader above warns, and
    // return false as well.
    EXPECT_FALSE(save_struct_entity_union(nullptr, EntityType::text, &e.typeData, EntityUnion(), 0));
    EXPECT_TRUE(log.has("Got null setting", "error")) << log.dump();
    log.clear();
    EXPECT_FALSE(save_struct_entity_settings(doc.at("number"), "", &e, EntitySettings(), 0));
    EXPECT_TRUE(log.has("Setting is not a group", "error")) << log.dump();
}

TEST(EntitySettings, EnumerationWriters) {
    ConfigDoc doc("g = { };");
    config_setting_t* g = doc.at("g");
    const EntityType text = EntityType::text;
    // The default is passed beside the value so that the writer can compare the two. With 1 as the
    // last argument an equal value is skipped, with 3 it is written all the same, and skipping
    // still returns true.
    EXPECT_TRUE(save_enum_entity_type(g, "type", &text, EntityType::entity, 1));
    const StereoEye left = StereoEye::left;
    EXPECT_TRUE(save_enum_stereo_eye(g, "eye", &left, StereoEye::left, 1));  // default: skipped
    EXPECT_TRUE(save_enum_stereo_eye(g, "eye2", &left, StereoEye::left, 3));  // all: written
    const RotationOrder order = RotationOrder::z_y_x;
    EXPECT_TRUE(save_enum_rotation_order(g, "order", &order, RotationOrder::x_y_z, 1));
    // The eye key is absent because its value equalled the default, while eye2 with the same value
    // and default stands in the group.
    EXPECT_EQ(member_names(g), (std::vector<std::string>{"type", "eye2", "order"}));
    EXPECT_STREQ(config_setting_get_string(config_setting_get_member(g, "order")), "z_y_x");
    EntityType read = EntityType::entity;
    EXPECT_TRUE(lookup_enum_entity_type(g, "type", &read, true));
    EXPECT_EQ(read, EntityType::text);
}

// A save has to write the name of the kind, and code 28, one past texture_export, has none. The
// process stops with a trap before any text with an unusable kind comes out.
TEST(EntitySettingsDeathTest, KindOutsideTheEnumerationIsFatal) {
    EntitySettings e;
    e.type = static_cast<EntityType>(28);
    EXPECT_EXIT(to_text(e, false), testing::KilledBySignal(SIGTRAP), "Invalid enum value");
}

// Unlike a save of the whole entity, the union functions do not trap on a code without a member:
// they touch nothing, and the reader and the writer report success.
TEST(EntitySettings, UnknownKindCodesReadWriteAndCompareNothing) {
    ConfigDoc doc("g = { dummy = 3; };");
    EntityUnion u;
    // True although the read is required and dummy stands in the group, because no member matches
    // code 40.
    EXPECT_TRUE(lookup_struct_entity_union(doc.at("g"), static_cast<EntityType>(40), &u, true));
    EXPECT_EQ(u.entity().dummy, 0);
    ConfigDoc out("g = { };");
    u.entity().dummy = 5;
    // For the kind entity this call would write dummy, as its value is 5 and all fields are asked
    // for. The group stays empty because the code selects no record.
    EXPECT_TRUE(save_struct_entity_union(out.at("g"), static_cast<EntityType>(40), &u, EntityUnion(), 3));
    EXPECT_EQ(config_setting_length(out.at("g")), 0);
    std::vector<reflection::FieldChange> changes;
    diff_struct_entity_union(u, EntityUnion(), static_cast<EntityType>(40), &changes);
    EXPECT_TRUE(changes.empty());
    // The same comparison with a valid kind: 5 against the default 0 is reported, so the empty
    // list before came from the code and not from equal records.
    diff_struct_entity_union(u, EntityUnion(), EntityType::entity, &changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_STREQ(changes[0].field->name, "dummy");
}

// Three levels, so that the recursion is tested past the first list: the root, two children and a
// grandchild under the second child.
TEST(EntitySettings, ChildrenRoundTripAsATree) {
    EntitySettings root;
    root.id = "root";
    root.children.resize(2);
    root.children[0].id = "a";
    root.children[0].type = EntityType::text;
    root.children[0].typeData.text().text = "label";
    root.children[1].children.resize(1);
    root.children[1].children[0].type = EntityType::model;
    root.children[1].children[0].typeData.model().mesh = "car.obj";
    const std::string text = to_text(root, false);
    // Every element carries its uuid and its kind; the rest only where it differs.
    ConfigDoc doc(text);
    ASSERT_TRUE(doc.parsed()) << text;
    EXPECT_EQ(member_names(doc.at("config")), (std::vector<std::string>{"id", "uuid", "type", "children"}));
    EXPECT_EQ(member_names(doc.at("config.children.[0]")), (std::vector<std::string>{"id", "uuid", "type", "text"}));
    // This child was given no id, so the key is absent, and its children key is present because
    // the list is not empty.
    EXPECT_EQ(member_names(doc.at("config.children.[1]")), (std::vector<std::string>{"uuid", "type", "children"}));
    EXPECT_EQ(member_names(doc.at("config.children.[1].children.[0]")),
              (std::vector<std::string>{"uuid", "type", "mesh"}));
    const EntitySettings back = from_text<EntitySettings>(text);
    expect_same(back, root);
    EXPECT_EQ(back.children[1].children[0].typeData.model().mesh, "car.obj");
    // Written with all: the same tree, every element in full.
    expect_same(from_text<EntitySettings>(to_text(root, true)), root);
}

// Tells an empty list from a missing or unsuitable one: an empty list removes the children that
// were there, while no key, or a value that is not a list, keeps them.
TEST(EntitySettings, ChildrenListRules) {
    struct Case {
        const char* children;
        int32_t count;  // children after reading into a record that had one child named "old"
        // An empty string means that the row checks no message.
        const char* message;
    };
    const Case cases[] = {
        {"", 1, ""},                                                  // missing: kept
        {"children : ( );", 0, ""},                                   // present: replaces
        {"children : ( { id : \"n\"; }, { type : \"text\"; } );", 2, ""},
        {"children : ( 5 );", 1, "Setting  is not a group"},          // element kept at its defaults
        {"children : [ 1, 2 ];", 1, "Setting children is not a vector"},
        {"children : { id : \"x\"; };", 1, "Setting children is not a vector"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        LogCapture log;
        EntitySettings e;
        // The existing child makes the difference between kept and replaced visible; a fresh
        // record would have no children to keep.
        e.children.resize(1);
        e.children[0].id = "old";
        ConfigDoc doc(std::string("g = { ") + c.children + " };");
        // True for each row: an unsuitable children value is logged but does not fail the read of
        // the entity around it.
        ASSERT_TRUE(lookup_struct_entity_settings(doc.root(), "g", &e, false));
        ASSERT_EQ(static_cast<int32_t>(e.children.size()), c.count);
        if (c.message[0]) {
            EXPECT_TRUE(log.has(c.message, "warn")) << log.dump();
        }
        if (std::string(c.children) == "children : ( 5 );") {
            // A count of 1 would fit a kept child as well. The empty id shows that "old" was
            // replaced by a new element, which stays at its defaults because 5 is not a group.
            EXPECT_EQ(e.children[0].id, "");
            EXPECT_EQ(e.children[0].type, EntityType::entity);
            EXPECT_FALSE(e.children[0].uuid.isNil());
        }
    }
}

TEST(EntitySettings, ExternalSceneNeverWritesItsChildren) {
    EntitySettings e;
    e.type = EntityType::external_scene;
    e.typeData.external_scene().scene_path = "parts.tscene";
    // The children have to be there for the sparse save to prove anything, as an empty list is
    // left out of it for other kinds too.
    e.children.resize(2);
    for (bool all : {false, true}) {
        SCOPED_TRACE(all);
        const std::string text = to_text(e, all);
        EXPECT_EQ(text.find("children"), std::string::npos) << text;
        EXPECT_NE(text.find("scene_path : \"parts.tscene\";"), std::string::npos) << text;
    }
    // Inside a tree too: the external scene's own children stay out, its siblings' do not.
    EntitySettings root;
    // Placed beside a plain sibling, so the rule is shown to depend on the kind of each element
    // and not on the list that holds it.
    root.children = {e, EntitySettings()};
    root.children[1].children.resize(1);
    const EntitySettings back = from_text<EntitySettings>(to_text(root, false));
    ASSERT_EQ(back.children.size(), 2u);
    EXPECT_TRUE(back.children[0].children.empty());
    EXPECT_EQ(back.children[1].children.size(), 1u);
    // Reading still takes a children list if a file has one.
    const EntitySettings read =
        from_text<EntitySettings>("config : { type : \"external_scene\"; children : ( { id : \"c\"; } ); };");
    // The rule is one-sided: the list is taken in on reading, but the next save of this record
    // leaves it out.
    ASSERT_EQ(read.children.size(), 1u);
    EXPECT_EQ(read.children[0].id, "c");
}

TEST(EntitySettings, PanoramaVideoNestsItsRecordUnderPv) {
    EntitySettings e;
    e.type = EntityType::panorama_video;
    e.typeData.panorama_video().pv.use_lut = true;
    const std::string text = to_text(e, false);
    ConfigDoc doc(text);
    EXPECT_EQ(member_names(doc.at("config")), (std::vector<std::string>{"uuid", "type", "pv"}));
    EXPECT_EQ(member_names(doc.at("config.pv")), (std::vector<std::string>{"use_lut"}));
    const EntitySettings back = from_text<EntitySettings>(text);
    expect_same(back, e);
    EXPECT_TRUE(back.typeData.panorama_video().pv.use_lut);
    // A default panorama video writes no `pv` group; with all it does.
    e.typeData.panorama_video() = PanoramaVideoEntitySettings();
    // The search cannot hit anything else: "panorama_video" does not contain "pv", and a uuid has
    // just hexadecimal digits and dashes.
    EXPECT_EQ(to_text(e, false).find("pv"), std::string::npos);
    ConfigDoc all(to_text(e, true));
    ASSERT_NE(all.at("config.pv"), nullptr);
    EXPECT_TRUE(config_setting_is_group(all.at("config.pv")));
    // The kind record on its own: its standalone file holds `pv`.
    EXPECT_EQ(PanoramaVideoEntitySettings::kFieldCount, 1);
    LogCapture log;
    // Loaded on its own, this record requires config: a missing group is an error here, whereas
    // the entity loader passes over it without a log entry.
    EXPECT_FALSE(PanoramaVideoEntitySettings::New::loadFromMemory("x : 1;").hasValue());
    EXPECT_TRUE(log.has("Failed to find field config of type Mirn::Config::PanoramaVideoEntitySettings", "error"))
        << log.dump();
    log.clear();
    EXPECT_FALSE(EntitySettingsSettings::New::loadFromMemory("x : 1;").hasValue());
    EXPECT_TRUE(log.has("Failed to find field config of type Mirn::Config::EntitySettingsSettings", "error"))
        << log.dump();
    // A record at its defaults still writes its group, if an empty one, so the loader that
    // requires config can read the text again.
    EXPECT_EQ(to_text(EntitySettingsSettings(), false), "config : {\n};\n");
    EXPECT_EQ(to_text(EntitySettingsSettings(), true), "config : {\n    dummy : 0;\n};\n");
}

TEST(EntitySettings, DiffReportsFieldsInOrder) {
    EntitySettings base;
    base.children.resize(2);
    base.children[0].id = "first";
    base.children[1].id = "second";
    // Each change is applied to a copy of the base, and the fields are the names that the diff
    // then has to give, in order and with repeats.
    struct Case {
        const char* what;
        std::function<void(EntitySettings&)> change;
        std::vector<std::string> fields;
    };
    // The tolerance for positions lies between 1e-7, which passes, and 1e-6, which is reported.
    // Children are paired by index and not by uuid, so swapping two gives an id and a uuid change
    // for each of the two places.
    const Case cases[] = {
        {"nothing", [](EntitySettings&) {}, {}},
        {"position within tolerance", [](EntitySettings& e) { e.position.x = 1e-7f; }, {}},
        {"position", [](EntitySettings& e) { e.position.x = 1e-6f; }, {"position"}},
        {"rotation by another form of the same turn",
         [](EntitySettings& e) { e.rotation = Rotation::fromEulerDegrees({0, 0, 0}); },
         {}},
        {"rotation", [](EntitySettings& e) { e.rotation = Rotation::fromEulerDegrees({0, 10, 0}); }, {"rotation"}},
        {"orders and eye",
         [](EntitySettings& e) {
             e.pre_rotation_order = RotationOrder::z_y_x;
             e.eye = StereoEye::left;
         },
         {"pre_rotation_order", "eye"}},
        {"children swapped",
         [](EntitySettings& e) { std::swap(e.children[0], e.children[1]); },
         {"id", "uuid", "id", "uuid"}},
        {"child added", [](EntitySettings& e) { e.children.emplace_back(); }, {"children"}},
        {"grandchild added", [](EntitySettings& e) { e.children[1].children.emplace_back(); }, {"children"}},
        // Another kind: the `type` change, then the kind record of this record's kind.
        {"kind", [](EntitySettings& e) {
             // The base shows its text record at the defaults, so the change of kind is followed
             // by the one text field that differs from them.
             e.type = EntityType::text;
             e.typeData.text().text = "changed";
         },
         {"type", "text"}},
        // The other kinds' records are not compared.
        {"record of an unselected kind", [](EntitySettings& e) { e.typeData.text().text = "changed"; }, {}},
        {"NaN on both sides", [](EntitySettings& e) { e.scale.y = std::numeric_limits<float>::quiet_NaN(); },
         {"scale"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copying keeps the uuids of the base and its children; a record built separately would
        // differ in uuid in each row.
        EntitySettings changed = base;
        c.change(changed);
        EXPECT_EQ(changed_fields(changed, base), c.fields);
    }
    // A child-count change carries no values and compares nothing inside.
    EntitySettings more = base;
    more.children.emplace_back();
    // This change has to stay hidden: with three children against two the diff reports the list
    // once and does not descend, so the new id is not among the changes.
    more.children[0].id = "x";
    std::vector<reflection::FieldChange> changes;
    EntitySettings::diff(more, base, &changes);
    ASSERT_EQ(changes.size(), 1u);
    // The change names the type of the field but its value bytes are zero, so the new list has to
    // be taken from the record and not from here.
    EXPECT_EQ(changes[0].new_value.type, reflection::FieldType::Vector);
    for (unsigned char byte : changes[0].new_value.payload) EXPECT_EQ(byte, 0);
    // NaN against NaN: no change, so a record holding a NaN equals its copy.
    EntitySettings nan = base;
    // NaN is unequal to itself under ==, so a plain comparison would report this field in each
    // diff, even between a record and its unchanged copy.
    nan.scale.y = std::numeric_limits<float>::quiet_NaN();
    nan.children[0].position.z = std::numeric_limits<float>::quiet_NaN();
    const EntitySettings copy = nan;
    EXPECT_TRUE(changed_fields(nan, copy).empty());
    // Two default records differ in their identity only.
    EXPECT_EQ(changed_fields(EntitySettings(), EntitySettings()), std::vector<std::string>{"uuid"});
    EntitySettings cam_a, cam_b;
    cam_a.type = cam_b.type = EntityType::cubemap;
    // Unmade, the kind's settings read as the shared defaults; made (as the entity built from the
    // record makes them), each draws its own capture identity.
    EXPECT_EQ(changed_fields(cam_a, cam_b), std::vector<std::string>{"uuid"});
    // Creates the record of the selected kind, which is not stored until then. From here on each
    // cubemap has a capture uuid of its own, so the second comparison reports one field more.
    reflection::make_selected_members(&cam_a);
    reflection::make_selected_members(&cam_b);
    EXPECT_EQ(changed_fields(cam_a, cam_b), (std::vector<std::string>{"uuid", "capture_uuid"}));
}

// The size bound works because sizeof counts the record itself and not what it owns on the heap.
// Holding a kind's settings by value again would add their full size to each entity, whatever its
// type.
TEST(EntitySettings, RecordHoldsOnlyTheSettingsOfItsKind) {
    // Every kind's settings held by value made each entity record about 10 KB.
    EXPECT_LT(sizeof(EntitySettings), 1024u);
    const EntitySettings e = from_text<EntitySettings>(
        "config : { type : \"text\"; text : \"hello\"; children : ( { type : \"cubemap\"; side_px : 64; } ); };");
    EXPECT_EQ(e.typeData.text().text, "hello");
    EXPECT_TRUE(e.typeData.text_.made());
    // Loading makes the record of the kind named by type. The others stay unmade, including that
    // of entity, although this is the kind a new record starts with.
    EXPECT_FALSE(e.typeData.entity_.made());
    EXPECT_FALSE(e.typeData.cubemap_.made());
    EXPECT_FALSE(e.typeData.remote_streamer_.made());
    ASSERT_EQ(e.children.size(), 1u);
    // Parent and child each hold the record of their own kind; the child's cubemap settings leave
    // the parent's cubemap unmade.
    EXPECT_EQ(e.children[0].typeData.cubemap().side_px, 64);
    EXPECT_TRUE(e.children[0].typeData.cubemap_.made());
    EXPECT_FALSE(e.children[0].typeData.text_.made());
    // A copy holds what the original holds, and saves the same text.
    const EntitySettings copy = e;
    // Copying must not create the unselected records, or each copy of a tree would grow by
    // settings that its kinds do not use.
    EXPECT_FALSE(copy.typeData.entity_.made());
    EXPECT_EQ(to_text(copy, false), to_text(e, false));
}

TEST(EntitySettings, EmptiedListWithADefaultStaysEmpty) {
    // The particle colours default to four entries; a user who removed them all keeps none
    // after saving and loading again.
    EntitySettings e;
    e.type = EntityType::particle_system;
    // An empty list differs from the default here and so has to be written. If the key were left
    // out, the load would find nothing and keep the default entries, four for the colours and five
    // for the sizes.
    e.typeData.particle_system().spawn_color.clear();
    e.typeData.particle_system().size_over_time.clear();
    for (bool all : {false, true}) {
        SCOPED_TRACE(all);
        const std::string text = to_text(e, all);
        // Colours are a list and keep their round brackets when empty; the sizes are an array of
        // numbers and keep the square ones.
        EXPECT_NE(text.find("spawn_color : ( );"), std::string::npos) << text;
        EXPECT_NE(text.find("size_over_time : [ ];"), std::string::npos) << text;
        const EntitySettings back = from_text<EntitySettings>(text);
        EXPECT_TRUE(back.typeData.particle_system().spawn_color.empty());
        EXPECT_TRUE(back.typeData.particle_system().size_over_time.empty());
        // Not cleared above, so its four defaults are still there: emptying one list does not
        // affect another.
        EXPECT_EQ(back.typeData.particle_system().lifetime_color.size(), 4u);
        expect_same(back, e);
    }
    // Lists whose default is empty are still left out when empty.
    EXPECT_EQ(to_text(e, false).find("attractors"), std::string::npos);
}

// Shortcut to the record two typeData levels down. The reference leads into e, so the rows below
// change the entity through it, and it is valid no longer than e.
PanoramaVideoPanoramaVideoConfig& stitched(EntitySettings& e) {
    return e.typeData.panorama_video().pv.typeData.panorama_video_config;
}

// One change outside the marked fields is enough for a false answer, whatever else changed, while
// a record without changes passes.
TEST(EntitySettings, OnlyWhitelistedChangesLookInsideMarkedFieldsNever) {
    EntitySettings base;
    base.type = EntityType::panorama_video;
    PanoramaVideoSettings& pv = base.typeData.panorama_video().pv;
    pv.streams.resize(2);
    // The second stream is the one the rows alter: a new name for it is allowed, a new id is not,
    // although both fields sit in the same list element.
    pv.streams[0].id = 1;
    pv.streams[1].id = 2;
    struct Case {
        const char* name;
        std::function<void(EntitySettings&)> change;
        bool whitelisted;
    };
    const Case cases[] = {
        {"nothing", [](EntitySettings&) {}, true},
        {"name and position",
         [](EntitySettings& e) {
             e.id = "renamed";
             e.position = {1, 2, 3};
         },
         true},
        {"blend distance", [](EntitySettings& e) { stitched(e).blend_distance = 2; }, true},
        // Inside a marked record: the whole record may change.
        {"manual adjustment inside",
         [](EntitySettings& e) {
             stitched(e).manual_adjustment.ground_plane_active = true;
         },
         true},
        {"stream name", [](EntitySettings& e) { e.typeData.panorama_video().pv.streams[1].name = "left"; }, true},
        {"stream id", [](EntitySettings& e) { e.typeData.panorama_video().pv.streams[1].id = 7; }, false},
        {"a stream more", [](EntitySettings& e) { e.typeData.panorama_video().pv.streams.emplace_back(); }, false},
        {"geometry", [](EntitySettings& e) { stitched(e).geometry = Mirn::GeometryType::model; }, false},
        {"name and a child",
         [](EntitySettings& e) {
             // The renaming alone would pass, as an earlier row shows; the added child turns the
             // answer to false.
             e.id = "x";
             e.children.emplace_back();
         },
         false},
        {"lock scale", [](EntitySettings& e) { e.lock_scale = false; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntitySettings changed = base;
        c.change(changed);
        EXPECT_EQ(reflection::only_whitelisted_changes(changed, base), c.whitelisted);
        // The full diff still reports every change, marked or not.
        std::vector<reflection::FieldChange> all;
        changed.diff(base, &all);
        // Guards against a pass for the wrong reason: if the diff missed a change, the whitelist
        // check might have nothing to object to, and a row that expects true would prove little.
        EXPECT_EQ(all.empty(), std::string(c.name) == "nothing");
    }
}

}  // namespace
}  // namespace Mirn::Config
