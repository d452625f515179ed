// The points where the kind records go beyond the common pattern: enumerations with and
// without "last", collider and colour lists, optional values, Uuid lists, random identifiers,
// keys spelled as stored files have them, members kept in memory only.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "log_capture.h"
#include "settings_test_support.h"
#include "settings_tree_compare.h"

namespace Mirn::Config {
namespace {

using TestUtil::changed_fields;
using TestUtil::ConfigDoc;
using TestUtil::from_text;
using TestUtil::LogCapture;
using TestUtil::to_text;

// An entity of `kind` read from the given members of its group.
EntitySettings entity(const std::string& kind, const std::string& members) {
    // The members are pasted into the group as they stand, so each one must bring its own
    // semicolon; an empty string leaves a group holding the type alone. As the text gives no uuid,
    // two calls with the same arguments return entities with different uuids.
    return from_text<EntitySettings>("config : { type : \"" + kind + "\"; " + members + " };");
}

// The entity's group as written, without its uuid and type.
std::string kind_text(const EntitySettings& e, bool all = false) {
    // Cuts the saved text down to the members of the kind. The closing "};" and its newline stay
    // in the result, so an entity at its defaults, with no lists to write, gives "};\n" and not an
    // empty string.
    std::string text = to_text(e, all);
    // The uuid is random, so the expected head is built from the entity itself. It must match the
    // writer's spacing character for character.
    const std::string head = "config : {\n    uuid : \"" + e.uuid.toString() + "\";\n";
    // The checks here are EXPECT and not ASSERT because a fatal assertion returns without a value,
    // which does not compile in a function that returns a string.
    EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
    text.erase(0, head.size());
    // With the uuid line gone, the first ";\n" ends the type line. Adding 2 to its position
    // removes the semicolon and the newline too, so the result starts with the indentation of the
    // next member.
    const size_t type_end = text.find(";\n");
    EXPECT_EQ(text.compare(0, 11, "    type : "), 0) << text;
    text.erase(0, type_end + 2);
    return text;
}

// ---- models, lights, particles -----------------------------------------------------------

TEST(ParticleSystemSettings, DefaultsAndLists) {
    // The record is copied out by value because the entity is a temporary that ends with this
    // statement; a reference into it would dangle in the checks below.
    const ParticleSystemSettings p = entity("particle_system", "").typeData.particle_system();
    EXPECT_EQ(p.max_particle_count, 500);
    EXPECT_EQ(p.spawn_color.size(), 4u);
    EXPECT_EQ(p.lifetime_color.size(), 4u);
    EXPECT_EQ(p.size_over_time, (std::vector<float>{0, 0.3f, 0.3f, 0.7f, 1}));
    EXPECT_EQ(p.spawn_color[1], (Vec4{0.02f, 0.6f, 1, 0.7f}));
    EXPECT_EQ(p.lifetime_color[3], Vec4{});

    // At its defaults it still writes its three non-empty lists, and nothing else.
    EntitySettings e;
    // Setting the type is enough to choose which record gets written. The expected text below uses
    // "=" and a single line where the writer uses ":" and indentation, so the comparison has to be
    // by content and not by characters.
    e.type = EntityType::particle_system;
    TestUtil::expect_same_settings(
        "config = { uuid = \"" + e.uuid.toString() + "\"; type = \"particle_system\"; "
        "spawn_color = ( [ 0.02, 0.6, 1.0, 0.2 ], [ 0.02, 0.6, 1.0, 0.7 ], [ 0.25, 0.2, 1.0, 0.4 ], "
        "[ 0.4, 0.6, 0.4, 0.6 ] ); "
        "lifetime_color = ( [ 1.0, 1.0, 1.0, 0.7 ], [ 0.3, 0.3, 0.3, 0.3 ], [ 0.02, 0.02, 0.02, 0.15 ], "
        "[ 0.0, 0.0, 0.0, 0.0 ] ); size_over_time = [ 0.0, 0.3, 0.3, 0.7, 1.0 ]; };",
        to_text(e, false));

    // An empty message means that the read must log nothing. The check runs twice, on the record
    // as read and again after a save and a load, so it must hold for both.
    struct Case {
        const char* members;
        const char* message;
        std::function<void(const ParticleSystemSettings&)> check;
    };
    // The cases separate three outcomes: a faulty element in a good list is replaced by zero, a
    // value of the wrong shape leaves the member at its default, and a well-formed value replaces
    // the default list completely, even when it is empty.
    const Case cases[] = {
        {"spawn_color : ( [ 1.0, 0.0, 0.0, 1.0 ], [ 1.0, 0.0 ] );", "A Vec4 must contain exactly 4 elements",
         [](const ParticleSystemSettings& s) {
             // The short element becomes a zero Vec4, not { 1, 0, 0, 0 }: its two readable numbers
             // are dropped, but its place in the list is kept, so the size stays 2.
             EXPECT_EQ(s.spawn_color, (std::vector<Vec4>{{1, 0, 0, 1}, {0, 0, 0, 0}}));
         }},
        {"spawn_color : ( );", "", [](const ParticleSystemSettings& s) { EXPECT_TRUE(s.spawn_color.empty()); }},
        {"spawn_color : [ 1.0, 2.0 ];", "Setting spawn_color is not a vector",
         [](const ParticleSystemSettings& s) { EXPECT_EQ(s.spawn_color.size(), 4u); }},
        {"size_over_time : ( 0.5, 1.0 );", "",
         [](const ParticleSystemSettings& s) { EXPECT_EQ(s.size_over_time, (std::vector<float>{0.5f, 1})); }},
        {"size_over_time : [ 0.5, 1.0 ];", "",
         [](const ParticleSystemSettings& s) { EXPECT_EQ(s.size_over_time, (std::vector<float>{0.5f, 1})); }},
        {"size_over_time : ( 0.5, 1 );", "Field is not of type float",
         [](const ParticleSystemSettings& s) { EXPECT_EQ(s.size_over_time, (std::vector<float>{0.5f, 0})); }},
        {"attractors : ( [ 1.0, 2.0, 3.0, -4.0 ] );", "",
         [](const ParticleSystemSettings& s) { EXPECT_EQ(s.attractors, (std::vector<Vec4>{{1, 2, 3, -4}})); }},
        {"max_particle_count : 1.5;", "", [](const ParticleSystemSettings& s) { EXPECT_EQ(s.max_particle_count, 500); }},
        {"render_mode : \"last\"; quad_texture_type : \"last\";", "",
         [](const ParticleSystemSettings& s) {
             // The name "last" is taken as quads for one enumeration and fire for the other, and
             // no warning is expected. The values must also survive the save and load below.
             EXPECT_EQ(s.render_mode, ParticleRenderMode::quads);
             EXPECT_EQ(s.quad_texture_type, ParticleQuadTextureType::fire);
         }},
        {"render_mode : \"points\"; quad_texture_type : \"feathered_circle\"; src_blend_factor : 4;", "",
         [](const ParticleSystemSettings& s) {
             EXPECT_EQ(s.render_mode, ParticleRenderMode::points);
             EXPECT_EQ(s.quad_texture_type, ParticleQuadTextureType::feathered_circle);
             EXPECT_EQ(s.src_blend_factor, 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        // A new capture for each case keeps the messages of one case from satisfying, or breaking,
        // the log check of the next.
        LogCapture log;
        const EntitySettings read = entity("particle_system", c.members);
        c.check(read.typeData.particle_system());
        // The log is examined before the text is read a second time, so these expectations concern
        // the first read alone.
        if (c.message[0]) {
            EXPECT_TRUE(log.has(c.message, "warn")) << log.dump();
        } else {
            EXPECT_TRUE(log.entries().empty()) << log.dump();
        }
        // What was read is what a save and a load give again; size_over_time always as an array.
        const std::string text = to_text(read, false);
        EXPECT_EQ(text.find("size_over_time : ("), std::string::npos) << text;
        // The substituted values are what gets stored: ( 0.5, 1 ) was read as 0.5 and 0, and that
        // 0 comes back here. An emptied spawn_color has to be written out as well, since leaving
        // it out would bring back its four default colours.
        c.check(from_text<EntitySettings>(text).typeData.particle_system());
    }
}

// In these optional reads a name that matches nothing is silent: the member keeps its default and
// the log stays empty. Matching is case-sensitive, so "Spot" is not spot.
TEST(LightAndSphereSettings, EnumerationsReadWithAndWithoutLast) {
    // The check receives the whole union so that one table can serve both kinds; the accessor used
    // in a check has to fit the kind named in the same row.
    struct Case {
        const char* kind;
        const char* members;
        std::function<void(const EntityUnion&)> check;
    };
    const Case cases[] = {
        {"model_light_source", "light_characteristic : \"last\";",
         [](const EntityUnion& u) {
             // Here "last" yields spot, while the misspelt "Spot" in the next row yields
             // directional. The alias and the fallback for unknown names are thus different
             // values.
             EXPECT_EQ(u.model_light_source().light_characteristic, ModelLightSourceCharacteristic::spot);
         }},
        {"model_light_source", "light_characteristic : \"Spot\";",
         [](const EntityUnion& u) {
             EXPECT_EQ(u.model_light_source().light_characteristic, ModelLightSourceCharacteristic::directional);
         }},
        {"model_light_source", "light_characteristic : \"point\"; range : 40.0;",
         [](const EntityUnion& u) {
             EXPECT_EQ(u.model_light_source().light_characteristic, ModelLightSourceCharacteristic::point);
             EXPECT_EQ(u.model_light_source().range, 40.0f);
         }},
        {"calibration_sphere", "geometry_type : \"last\";",
         [](const EntityUnion& u) { EXPECT_EQ(u.calibration_sphere().geometry_type, CalibrationSphereType::sphere); }},
        {"calibration_sphere", "geometry_type : \"cylinder\"; vertical_segments : 12;",
         [](const EntityUnion& u) {
             EXPECT_EQ(u.calibration_sphere().geometry_type, CalibrationSphereType::cylinder);
             EXPECT_EQ(u.calibration_sphere().vertical_segments, 12);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        LogCapture log;
        const EntitySettings e = entity(c.kind, c.members);
        c.check(e.typeData);
        EXPECT_TRUE(log.entries().empty()) << log.dump();
        // Writing with all set to true puts the enumeration into the text even at its default, so
        // the search for "last" really looks at the written name. It shows that the alias is
        // replaced by a proper name on saving.
        const std::string text = to_text(e, true);
        EXPECT_EQ(text.find("\"last\""), std::string::npos);
        c.check(from_text<EntitySettings>(text).typeData);
    }
    // Only the sphere type lacks the alias, so its required read lists two names.
    LogCapture log;
    ConfigDoc doc("g = { geometry_type = \"last\"; };");
    CalibrationSphereType type = CalibrationSphereType::sphere;
    // The final true makes the member required. The same word passed without a message for
    // calibration_sphere in the table above; here the lookup returns false and logs an error with
    // the names it would have accepted.
    EXPECT_FALSE(lookup_enum_calibration_sphere_type(doc.at("g"), "geometry_type", &type, true));
    EXPECT_TRUE(log.has("last did not match any value in enum Mirn::Config::CalibrationSphereType possible values "
                        "are sphere, cylinder",
                        "error"))
        << log.dump();
}

// Elements are matched by position, so one that cannot be read must not shift those after it. The
// 5 in the middle becomes a default collider, and "wheel" is still found at index 2.
TEST(GltfModelSettings, CollidersKeepTheirPositions) {
    LogCapture log;
    const EntitySettings e =
        entity("gltf_model", "colliders : ( { collider_type : \"cylinder\"; }, 5, { id : \"wheel\"; } );");
    // The message has two spaces because a list element has no name, which leaves the place of the
    // setting's name empty.
    EXPECT_TRUE(log.has("Setting  is not a group", "warn")) << log.dump();
    const auto& colliders = e.typeData.gltf_model().colliders;
    ASSERT_EQ(colliders.size(), 3u);
    // Comparing with a default collider that differs in one field also proves that the remaining
    // fields were left at their defaults.
    GltfModelCollider cylinder;
    cylinder.collider_type = GltfModelColliderType::cylinder;
    EXPECT_EQ(colliders[0], cylinder);
    EXPECT_EQ(colliders[1], GltfModelCollider());
    EXPECT_EQ(colliders[2].id, "wheel");

    // A default collider is an empty group; a rotation within the tolerance is left out and
    // reads back as the identity.
    EntitySettings model;
    model.type = EntityType::gltf_model;
    model.typeData.gltf_model().colliders.resize(2);
    // The rotation is 0.0001 away from the identity in two components. The density is changed as
    // well, so the element has something to write and the missing rotation is clearly the work of
    // the tolerance.
    model.typeData.gltf_model().colliders[1].rotation = {1.0f - 1e-4f, 1e-4f, 0, 0};
    model.typeData.gltf_model().colliders[1].density = 500;
    EXPECT_EQ(kind_text(model), "    colliders : ( {\n        }, {\n            density : 500.0;\n        } );\n};\n");
    const EntitySettings back = from_text<EntitySettings>(to_text(model, false));
    ASSERT_EQ(back.typeData.gltf_model().colliders.size(), 2u);
    EXPECT_EQ(back.typeData.gltf_model().colliders[0], GltfModelCollider());
    // The reloaded rotation is exactly the identity: the small deviation is lost on saving, so a
    // model and its reloaded copy can differ in this field.
    EXPECT_EQ(back.typeData.gltf_model().colliders[1].rotation, (Quat{1, 0, 0, 0}));
    EXPECT_EQ(back.typeData.gltf_model().colliders[1].density, 500.0f);

    // Colliders compare field by field; a differing element names its own field.
    EntitySettings other = model;
    other.typeData.gltf_model().colliders[0].friction_coefficient = 0.8f;
    other.typeData.gltf_model().world_space_noise_strength_1 = 0.6f;
    // The order is that of the diff, not of the assignments: the noise strength was changed second
    // but is reported first. The collider's field appears by its bare name, without the list or
    // the index.
    EXPECT_EQ(changed_fields(other, model),
              (std::vector<std::string>{"world_space_noise_strength_1", "friction_coefficient"}));
}

// ---- images, text, cameras ---------------------------------------------------------------

TEST(VirtualCameraSettings, RenderImDrawIsAnOptionalBool) {
    // An optional value is stored as a list: no element means unset, and the first element is the
    // value. A bare true is not a list, so it is refused and the member stays unset.
    struct Case {
        const char* members;
        Option<bool> expected;
        const char* message;
    };
    // A wrong element type is treated differently from a wrong shape: [ 1 ] gives a set option
    // holding false, with a warning, whereas a bare true leaves the option unset. Further elements
    // are ignored without a message, as in [ true, false ].
    const Case cases[] = {
        {"", Option<bool>::none(), ""},
        {"draw_im_draw : [ ];", Option<bool>::none(), ""},
        {"draw_im_draw : [ true, false ];", Option<bool>::some(true), ""},
        {"draw_im_draw : ( false );", Option<bool>::some(false), ""},
        {"draw_im_draw : true;", Option<bool>::none(), "Setting draw_im_draw is not a option"},
        {"draw_im_draw : [ 1 ];", Option<bool>::some(false), "Field is not of type bool"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        LogCapture log;
        const EntitySettings e = entity("virtual_camera", c.members);
        EXPECT_EQ(e.typeData.virtual_camera().draw_im_draw, c.expected);
        if (c.message[0]) {
            EXPECT_TRUE(log.has(c.message, "warn")) << log.dump();
        } else {
            EXPECT_TRUE(log.entries().empty()) << log.dump();
        }
    }
    VirtualCameraSettings camera;
    // The capture uuid is drawn at random and written even for an untouched camera, so the
    // expected text has to take it from the object under test.
    const std::string capture = "    capture_uuid : \"" + camera.capture_uuid.toString() + "\";\n";
    EXPECT_EQ(to_text(camera, false), "config : {\n" + capture + "};\n");
    EXPECT_NE(to_text(camera, true).find("    draw_im_draw : [ ];\n"), std::string::npos);
    camera.draw_im_draw = Option<bool>::some(false);
    // An option set to false is written although false is what a plain bool starts with; leaving
    // it out would turn it back into an unset option on the next load.
    EXPECT_EQ(to_text(camera, false), "config : {\n    draw_im_draw : [ false ];\n" + capture + "};\n");
    // One side unset: a change without values; both set and different: a change with both.
    VirtualCameraSettings unset = camera;
    // The other side is made by copying camera so that both share one capture uuid. A freshly
    // built camera would have its own, and the diff would then report a second change.
    unset.draw_im_draw = Option<bool>::none();
    std::vector<reflection::FieldChange> changes;
    camera.diff(unset, &changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].new_value.type, reflection::FieldType::Option);
    EXPECT_EQ(changes[0].new_value.as<bool>(), false);
    VirtualCameraSettings set_true = camera;
    set_true.draw_im_draw = Option<bool>::some(true);
    changes.clear();
    // The object that diff is called on is the new side and the argument is the old one. The
    // camera holds false and set_true holds true, so the true shows up as the old value.
    camera.diff(set_true, &changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].old_value.as<bool>());
}

TEST(CameraSettings, EnumerationsAndTheirAliases) {
    struct Case {
        const char* members;
        std::function<void(const CubemapSettings&)> check;
    };
    // Names that match nothing leave view_mode at none and render_eye at both, without a message.
    // Each row is checked again after a full save and load.
    const Case cases[] = {
        {"view_mode : \"last\"; flat_projection : \"last\"; render_eye : \"last\";",
         [](const CubemapSettings& c) {
             EXPECT_EQ(c.view_mode, CubemapViewMode::cube);
             EXPECT_EQ(c.flat_projection, CubemapFlatProjection::cylindrical);
             // For the eye, "last" means none, while the unknown name "middle" in the next row
             // gives both. Replacing the alias by the default would therefore change what is read.
             EXPECT_EQ(c.render_eye, StereoEye::none);
         }},
        {"view_mode : \"Cube\"; render_eye : \"middle\";",
         [](const CubemapSettings& c) {
             EXPECT_EQ(c.view_mode, CubemapViewMode::none);
             EXPECT_EQ(c.render_eye, StereoEye::both);
         }},
        {"view_mode : 2; flat_projection : \"cubemap\";",
         [](const CubemapSettings& c) {
             // An enumeration is read from its name alone. The integer 2 is not used as an index;
             // it ends in none, just as the misspelt "Cube" does.
             EXPECT_EQ(c.view_mode, CubemapViewMode::none);
             EXPECT_EQ(c.flat_projection, CubemapFlatProjection::cubemap);
         }},
        {"view_mode : \"flat_projection\"; render_eye : \"right\"; cylindrical_extent : [ 360.0, 45.0 ];",
         [](const CubemapSettings& c) {
             EXPECT_EQ(c.view_mode, CubemapViewMode::flat_projection);
             EXPECT_EQ(c.render_eye, StereoEye::right);
             EXPECT_EQ(c.cylindrical_extent, (Vec2{360, 45}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        LogCapture log;
        const EntitySettings e = entity("cubemap", c.members);
        c.check(e.typeData.cubemap());
        EXPECT_TRUE(log.entries().empty()) << log.dump();
        const std::string text = to_text(e, true);
        EXPECT_EQ(text.find("\"last\""), std::string::npos) << text;
        c.check(from_text<EntitySettings>(text).typeData.cubemap());
    }
}

// These four kinds carry a random identifier besides the entity's own uuid. It must be in the
// saved text even when nothing else was changed, or the next load would draw another one.
TEST(CameraSettings, CaptureUuidsAreDrawnAnewAndAlwaysWritten) {
    for (const char* kind : {"cubemap", "virtual_camera", "persistence_map", "video_composition"}) {
        SCOPED_TRACE(kind);
        const EntitySettings a = entity(kind, "");
        const EntitySettings b = entity(kind, "");
        // Both entities come from the same empty group, so the two identifiers must be the sole
        // differences; another name in this list would mean that a default is not the same from
        // one load to the next.
        EXPECT_EQ(changed_fields(a, b), (std::vector<std::string>{"uuid", "capture_uuid"}));
        const std::string once = to_text(a, false);
        EXPECT_NE(once.find("capture_uuid"), std::string::npos) << once;
        const EntitySettings back = from_text<EntitySettings>(once);
        // Saving the reloaded entity must give the same text character by character, so that
        // repeated saves do not alter a file.
        EXPECT_EQ(to_text(back, false), once);
        EXPECT_TRUE(changed_fields(back, a).empty());
    }
}

// An unreadable uuid becomes nil but keeps its place, a list in square brackets is refused and the
// old content stays, and an empty list in parentheses replaces the old content.
TEST(CameraSettings, OnlyRenderListsHoldUuids) {
    const std::string good = "01234567-89ab-4def-8123-456789abcdef";
    struct Case {
        const char* kind;
        std::string members;
        size_t count;
        const char* message;
        const char* kind_of_message;
    };
    // The count tells the outcomes apart, since each list starts with one entry: 2 means the text
    // was taken, 1 that the old entry was kept, and 0 that the list was emptied.
    const Case cases[] = {
        {"cubemap", "only_render_entities : ( \"bad\", \"" + good + "\" );", 2, "Failed to parse uuid", "error"},
        {"virtual_camera", "only_render_entities : [ \"" + good + "\" ];", 1,
         "Setting only_render_entities is not a vector", "warn"},
        {"persistence_map", "only_render_entities : ( );", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        LogCapture log;
        EntitySettings start;
        // The lists are filled before the read so that a refused value differs from an empty one.
        // Starting from empty lists, both would end with a count of 0.
        start.typeData.cubemap().only_render_entities = {Uuid::generate()};
        start.typeData.virtual_camera().only_render_entities = {Uuid::generate()};
        start.typeData.persistence_map().only_render_entities = {Uuid::generate()};
        ConfigDoc doc("g = { type = \"" + std::string(c.kind) + "\"; " + c.members + " };");
        // This reads into an existing entity, unlike the helper entity(), which returns a new one.
        // That is how the test can see which previous values a read leaves alone.
        ASSERT_TRUE(lookup_struct_entity_settings(doc.root(), "g", &start, false));
        // The read has set the type by now, so it can be used to pick the list that belongs to the
        // kind in this row.
        const std::vector<Uuid>& list = start.type == EntityType::cubemap ? start.typeData.cubemap().only_render_entities
                                        : start.type == EntityType::virtual_camera
                                            ? start.typeData.virtual_camera().only_render_entities
                                            : start.typeData.persistence_map().only_render_entities;
        EXPECT_EQ(list.size(), c.count);
        if (c.count == 2) {
            EXPECT_TRUE(list[0].isNil());
            EXPECT_EQ(list[1].toString(), good);
        }
        if (c.message[0]) {
            EXPECT_TRUE(log.has(c.message, c.kind_of_message)) << log.dump();
        }
    }
    // Empty: left out, or an empty list when everything is written; elements always in full.
    PersistenceMapSettings map;
    EXPECT_EQ(to_text(map, false).find("only_render_entities"), std::string::npos);
    EXPECT_NE(to_text(map, true).find("only_render_entities : ( );"), std::string::npos);
    // A nil uuid is still an element: it is written in full and not skipped, so the list keeps its
    // length and order after a reload.
    map.only_render_entities = {Uuid()};
    EXPECT_NE(to_text(map, false).find("only_render_entities : ( \"00000000-0000-0000-0000-000000000000\" );"),
              std::string::npos);
    // Equal lengths compare element by element, each with its two values.
    PersistenceMapSettings other = map;
    other.only_render_entities[0] = Uuid::generate();
    std::vector<reflection::FieldChange> changes;
    other.diff(map, &changes);
    ASSERT_EQ(changes.size(), 1u);
    // The change carries the type of the list field, but its values are those of the one element
    // that differs, hence the reads as Uuid.
    EXPECT_EQ(changes[0].new_value.type, reflection::FieldType::Vector);
    EXPECT_EQ(changes[0].new_value.as<Uuid>(), other.only_render_entities[0]);
    EXPECT_TRUE(changes[0].old_value.as<Uuid>().isNil());
}

// A nested group is left out as a whole while its fields are at their defaults; once one differs,
// the group appears with that field alone.
TEST(ImageSettings, BorderIsANestedGroup) {
    ImageSettings image;
    EXPECT_EQ(to_text(image, false), "config : {\n};\n");
    image.border.width = 0.5f;
    EXPECT_EQ(to_text(image, false), "config : {\n    border : {\n        width : 0.5;\n    };\n};\n");
    EntitySettings e;
    e.type = EntityType::image;
    e.typeData.image() = image;
    const EntitySettings back = from_text<EntitySettings>(to_text(e, false));
    EXPECT_EQ(back.typeData.image().border.width, 0.5f);
    // The saved text holds only the width, so this value comes from the defaults and shows that
    // reading part of a border does not clear the rest of it.
    EXPECT_EQ(back.typeData.image().border.antialiasing, 30.0f);
    // A border change names the border's own field.
    e.typeData.image().border.round_corners = true;
    // The entity was loaded from the text of e and so shares its uuid. That leaves the border's
    // field as the single difference.
    EXPECT_EQ(changed_fields(e, back), std::vector<std::string>{"round_corners"});
    LogCapture log;
    // A number in place of the group is refused with a warning and the border stays at its
    // defaults, here a width of 0.02.
    EXPECT_EQ(entity("image", "border : 3;").typeData.image().border.width, 0.02f);
    EXPECT_TRUE(log.has("Setting border is not a group", "warn")) << log.dump();
}

// Plain members at their defaults are left out of a save. Changing one of the defaults checked
// here would therefore also change what files already saved without that member mean when they are
// loaded.
TEST(TextAndMirrorSettings, EmptyGroupsReadAsDefaults) {
    const TextSettings t = entity("text", "").typeData.text();
    EXPECT_EQ(t.text, "Some nice text!");
    EXPECT_EQ(t.resolution, 128.0f);
    EXPECT_EQ(t.font_size, 0.04f);
    EXPECT_EQ(t.color, (Vec4{1, 1, 1, 1}));
    EXPECT_EQ(t.glow_size, 1);
    EXPECT_EQ(t.glow_color, Vec4{});
    const SceneMirrorSettings m = entity("scene_mirror", "").typeData.scene_mirror();
    EXPECT_EQ(m.scene, -1);
    EXPECT_TRUE(m.master.isNil());
}

// The spout members are outside reading, writing and comparison alike. Their keys in a file are
// skipped without effect, so after a load they are back at false and "Mirn" whatever was set
// before.
TEST(CameraSettings, SpoutMembersLiveInMemoryOnly) {
    EntitySettings cube = entity("cubemap", "share_via_spout : true; spout_share_name : \"Out\";");
    EXPECT_FALSE(cube.typeData.cubemap().share_via_spout);
    EXPECT_EQ(cube.typeData.cubemap().spout_share_name, "Mirn");
    // The copy has the same identifiers as the original, so the empty diff below depends entirely
    // on the two spout members not being compared.
    const EntitySettings before = cube;
    cube.typeData.cubemap().share_via_spout = true;
    cube.typeData.cubemap().spout_share_name = "Out";
    EXPECT_TRUE(changed_fields(cube, before).empty());
    const std::string text = to_text(cube, true);
    // Both member names contain "spout", so one search covers them; writing everything makes sure
    // that they are absent by rule and not because they equal their defaults.
    EXPECT_EQ(text.find("spout"), std::string::npos) << text;
    const EntitySettings back = from_text<EntitySettings>(text);
    EXPECT_FALSE(back.typeData.cubemap().share_via_spout);
    EXPECT_EQ(back.typeData.cubemap().spout_share_name, "Mirn");
    // Copies carry them.
    const EntitySettings copy = cube;
    EXPECT_EQ(copy.typeData.cubemap().spout_share_name, "Out");

    VirtualCameraSettings camera;
    camera.share_via_spout = true;
    camera.spout_share_name = "Cam";
    // This camera is built separately and not copied, so it has its own capture uuid. That is the
    // one change expected below, although the spout members differ as well.
    const VirtualCameraSettings plain;
    std::vector<reflection::FieldChange> changes;
    camera.diff(plain, &changes);
    ASSERT_EQ(changes.size(), 1u);  // the capture uuid only
    EXPECT_STREQ(changes[0].field->name, "capture_uuid");
    EXPECT_EQ(to_text(camera, true).find("spout"), std::string::npos);
    // The field table must not list the member either, since code that walks the table would
    // otherwise meet it. Converting to std::string compares the characters and not the two
    // pointers.
    for (int32_t i = 0; i < VirtualCameraSettings::kFieldCount; ++i) {
        EXPECT_NE(std::string(VirtualCameraSettings::kFields[i].name), "share_via_spout");
    }
}

// ---- layout, composition, export, tests --------------------------------------------------

TEST(VideoCompositionSettings, SourcesList) {
    const std::string src = "0a1b2c3d-0000-4000-8000-00000000abcd";
    const EntitySettings one = entity("video_composition", "sources : ( { video_src_uuid : \"" + src + "\"; } );");
    const auto& sources = one.typeData.video_composition().sources;
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].video_src_uuid.toString(), src);
    // The element has a uuid of its own besides video_src_uuid. The text gives none for it, so it
    // must have been drawn during the load.
    EXPECT_FALSE(sources[0].uuid.isNil());
    EXPECT_EQ(sources[0].origin_px, Vec2i{});
    EXPECT_EQ(sources[0].size_px, (Vec2i{960, 540}));
    // Every load draws new element uuids; a save keeps them.
    const EntitySettings again = entity("video_composition", "sources : ( { video_src_uuid : \"" + src + "\"; } );");
    EXPECT_NE(again.typeData.video_composition().sources[0].uuid, sources[0].uuid);
    const std::string text = to_text(one, false);
    EXPECT_NE(text.find("uuid : \"" + sources[0].uuid.toString() + "\""), std::string::npos) << text;
    EXPECT_EQ(from_text<EntitySettings>(text).typeData.video_composition().sources[0].uuid, sources[0].uuid);

    struct Case {
        const char* members;
        size_t count;
        const char* message;
    };
    // The first two rows have the wrong shape for a list and leave it empty. In the third the 7
    // becomes a default source, so the readable group stays at index 1. The last row has integers
    // where floats are needed.
    const Case cases[] = {
        {"sources : [ 1, 2 ];", 0, "Setting sources is not a vector"},
        {"sources : { origin_px : [ 1, 2 ]; };", 0, "Setting sources is not a vector"},
        {"sources : ( 7, { origin_px : [ 10, 20 ]; } );", 2, "Setting  is not a group"},
        {"clear_color : [ 1, 0, 0, 1 ];", 0, "Failed to get float from element 0 in clear_color"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        LogCapture log;
        const EntitySettings e = entity("video_composition", c.members);
        const VideoCompositionSettings& v = e.typeData.video_composition();
        EXPECT_EQ(v.sources.size(), c.count);
        // This holds in each row, the last included: [ 1, 0, 0, 1 ] is refused at element 0, so
        // the default with a first component of 0 remains instead of red.
        EXPECT_EQ(v.clear_color, (Vec4{0, 0, 0, 1}));
        EXPECT_TRUE(log.has(c.message, "warn")) << log.dump();
        if (c.count == 2) {
            EXPECT_EQ(v.sources[0].size_px, (Vec2i{960, 540}));
            EXPECT_EQ(v.sources[1].origin_px, (Vec2i{10, 20}));
        }
    }
    // Empty: left out, or an empty list with all. An element equal to the defaults but for its
    // uuid writes only that uuid.
    VideoCompositionSettings v;
    EXPECT_EQ(to_text(v, false).find("sources"), std::string::npos);
    EXPECT_NE(to_text(v, true).find("sources : ( );"), std::string::npos);
    // Growing the list constructs the source in place, which gives it a random uuid; the expected
    // text below has to read that uuid from the element.
    v.sources.resize(1);
    EXPECT_NE(to_text(v, false).find("sources : ( {\n            uuid : \"" + v.sources[0].uuid.toString() +
                                     "\";\n        } );"),
              std::string::npos)
        << to_text(v, false);
    // Lengths differ: one change for the list; equal: the element's own fields.
    VideoCompositionSettings longer = v;
    // The copy shares the capture uuid and the first source with v, so the extra element is the
    // only difference. The diff reports it once, as the list, and not once per field of the new
    // source.
    longer.sources.emplace_back();
    std::vector<reflection::FieldChange> changes;
    longer.diff(v, &changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_STREQ(changes[0].field->name, "sources");
    VideoCompositionSettings moved = v;
    moved.sources[0].origin_px = {5, 5};
    changes.clear();
    moved.diff(v, &changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_STREQ(changes[0].field->name, "origin_px");
    // The change points to the field record of the element's own type, so properties set there,
    // such as merge_changes, are reachable through it.
    EXPECT_TRUE(changes[0].field->merge_changes);
}

// A member's name doubles as its key in stored files. Correcting the spelling of z_postion would
// make the values in existing files go unread.
TEST(LayoutSettings, KeysAreSpelledAsStored) {
    LogCapture log;
    // The correctly spelled key is unknown to the reader. It is passed over without a message, as
    // the log check at the end confirms, and the default of -5.0 stays.
    EXPECT_EQ(entity("output_alignment", "z_position : -2.0;").typeData.output_alignment().z_postion, -5.0f);
    const EntitySettings e = entity("output_alignment", "z_postion : -2.0; snapToOutputPixels : true;");
    EXPECT_EQ(e.typeData.output_alignment().z_postion, -2.0f);
    EXPECT_TRUE(e.typeData.output_alignment().snapToOutputPixels);
    // Members are written in the order of the record and not of the text that was read, which
    // named z_postion first.
    EXPECT_EQ(kind_text(e), "    snapToOutputPixels : true;\n    z_postion : -2.0;\n};\n");
    // Integer literals are not floats.
    EXPECT_EQ(entity("encoder_test", "speed : 20;").typeData.encoder_test().speed, 15.0f);
    EXPECT_EQ(entity("encoder_test", "speed : 20.0;").typeData.encoder_test().speed, 20.0f);
    EXPECT_TRUE(log.entries().empty()) << log.dump();
}

// The flex data is written as a group of its own, yet its changes are reported flat: the diff says
// "flex_grow" without naming flexbox_data.
TEST(LayoutSettings, FlexboxGroupNestsItsFlexData) {
    EntitySettings e;
    e.type = EntityType::flexbox_group;
    EXPECT_EQ(kind_text(e), "};\n");
    e.typeData.flexbox_group().flexbox_data.flex_grow = 2;
    e.typeData.flexbox_group().custom_aspect_ratio = {16, 9};
    EXPECT_EQ(kind_text(e), "    flexbox_data : {\n        flex_grow : 2.0;\n    };\n"
                            "    custom_aspect_ratio : [ 16, 9 ];\n};\n");
    const EntitySettings back = from_text<EntitySettings>(to_text(e, false));
    EXPECT_EQ(back.typeData.flexbox_group().flexbox_data.flex_grow, 2.0f);
    // Only flex_grow was in the saved group, so the height limit must have come from the defaults.
    EXPECT_EQ(back.typeData.flexbox_group().flexbox_data.max_height, 1.0f);
    // The flex data's own fields come first in the diff.
    EntitySettings other = back;
    other.typeData.flexbox_group().flexbox_data.flex_grow = 3;
    other.typeData.flexbox_group().follow_video_capture_aspect_ratio = Uuid::generate();
    EXPECT_EQ(changed_fields(other, back),
              (std::vector<std::string>{"flex_grow", "follow_video_capture_aspect_ratio"}));
}

TEST(LayoutSettings, TextureExportIsStoredOnly) {
    const EntitySettings e = entity("texture_export", "width : 1280; share_path : \"mirn_2\";");
    EXPECT_EQ(e.type, EntityType::texture_export);
    EXPECT_EQ(e.typeData.texture_export().width, 1280);
    // The height was not given, so it takes its default; for the same reason it is missing from
    // the text checked next.
    EXPECT_EQ(e.typeData.texture_export().height, 360);
    EXPECT_EQ(kind_text(e), "    width : 1280;\n    share_path : \"mirn_2\";\n};\n");
}

// ---- remote streamer and network ---------------------------------------------------------

TEST(RemoteStreamerSettings, ReadsWhatIsThereAndKeepsTheRest) {
    LogCapture log;
    // The faulty streamer_feedback stands between two good members to show that it costs no more
    // than its own group: the recording path before it and the webcam settings after it are both
    // read.
    const EntitySettings e = entity("remote_streamer", "recording_path : \"drive.traw\"; streamer_feedback : 4; "
                                                       "virtual_webcam_settings : { enable : true; };");
    EXPECT_TRUE(log.has("Setting streamer_feedback is not a group", "warn")) << log.dump();
    const RemoteStreamerSettings& r = e.typeData.remote_streamer();
    EXPECT_EQ(r.recording_path, "drive.traw");
    EXPECT_EQ(r.streamer_feedback.target_usage, 0.5f);
    EXPECT_EQ(r.streamer_feedback.streamer_stats_links_timeout_s, 1.0f);
    EXPECT_TRUE(r.virtual_webcam_settings.enable);
    EXPECT_FALSE(r.stream.uuid.isNil());
    // The second streamer is loaded from an empty group and must draw a different stream uuid; a
    // fixed default would be shared by all streamers.
    EXPECT_NE(r.stream.uuid, entity("remote_streamer", "").typeData.remote_streamer().stream.uuid);
    // The stream's uuid is always written, so a saved streamer keeps it.
    const std::string text = to_text(e, false);
    EXPECT_EQ(from_text<EntitySettings>(text).typeData.remote_streamer().stream.uuid, r.stream.uuid);
    // Nothing is reported, which covers the feedback group too: the refused value was not stored,
    // and the defaults kept in its place read back the same.
    EXPECT_TRUE(changed_fields(from_text<EntitySettings>(text), e).empty());
}

// By the rules of floating point a NaN is unequal to itself, so a plain comparison of the two
// members would report a change each time. The diff has to treat two NaNs as equal.
TEST(RemoteStreamerSettings, NaNFeedbackEqualsItself) {
    // Two records both holding a NaN compare equal: a NaN never keeps a project "unsaved".
    StreamerFeedbackSettings a, b;
    a.target_usage = b.target_usage = std::numeric_limits<float>::quiet_NaN();
    std::vector<reflection::FieldChange> changes;
    a.diff(b, &changes);
    EXPECT_TRUE(changes.empty());
    // A NaN against a number must still count as a change; a comparison that skipped the field
    // whenever one side is NaN would miss it.
    b.target_usage = 0.5f;
    a.diff(b, &changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_STREQ(changes[0].field->name, "target_usage");
}

// Same list form as draw_im_draw, but read over an option that is already set, so a value that was
// kept can be told from one that was cleared.
TEST(StreamerConfiguratorSettings, OptionalBitrate) {
    struct Case {
        const char* members;
        Option<float> expected;
        const char* message;
    };
    // An integer is accepted here: ( 3, 7.5 ) gives 3.0 without a warning, unlike a plain float
    // member such as speed, which ignores it. The second element is not used.
    const Case cases[] = {
        {"override_bitrate_mbps : [ ];", Option<float>::none(), ""},
        {"override_bitrate_mbps : ( 3, 7.5 );", Option<float>::some(3), ""},
        {"override_bitrate_mbps : [ 12.5 ];", Option<float>::some(12.5f), ""},
        {"override_bitrate_mbps : 4.0;", Option<float>::some(8), "Setting override_bitrate_mbps is not a option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        LogCapture log;
        EntitySettings e;
        // The starting value of 8 shows what a read leaves behind: [ ] replaces it with an unset
        // option, whereas the refused bare 4.0 keeps it.
        e.typeData.streamer_configurator().override_bitrate_mbps = Option<float>::some(8);
        ConfigDoc doc(std::string("g = { type = \"streamer_configurator\"; ") + c.members + " };");
        ASSERT_TRUE(lookup_struct_entity_settings(doc.root(), "g", &e, false));
        EXPECT_EQ(e.typeData.streamer_configurator().override_bitrate_mbps, c.expected);
        if (c.message[0]) {
            EXPECT_TRUE(log.has(c.message, "warn")) << log.dump();
        } else {
            EXPECT_TRUE(log.entries().empty()) << log.dump();
        }
    }
    StreamerConfiguratorSettings s;
    EXPECT_EQ(to_text(s, false), "config : {\n};\n");
    // This record has no random identifier, so its complete text can be compared literally. It
    // fixes the defaults, the spelling of the keys and the order in which they are written.
    EXPECT_EQ(to_text(s, true), "config : {\n    bind_address : \"0.0.0.0:0\";\n    server_address : "
                                "\"127.0.0.1:31000\";\n    max_resolution : [ 3840, 2160 ];\n    "
                                "override_bitrate_mbps : [ ];\n};\n");
    s.override_bitrate_mbps = Option<float>::some(4.5f);
    EXPECT_EQ(to_text(s, false), "config : {\n    override_bitrate_mbps : [ 4.5 ];\n};\n");
}

// As with the spout members, the key is skipped on reading, left out on writing and ignored by the
// diff. The group in the text therefore has no effect and causes no message.
TEST(RemoteStitchedVideoSettings, LastShownSettingsStayInMemory) {
    LogCapture log;
    const EntitySettings e =
        entity("remote_stitched_video", "last_fake_settings_for_recording : { use_lut : true; }; "
                                        "remote_stitched_video : \"0a1b2c3d-0000-4000-8000-00000000abcd\";");
    EXPECT_TRUE(log.entries().empty()) << log.dump();
    EXPECT_FALSE(e.typeData.remote_stitched_video().last_fake_settings_for_recording.use_lut);
    EXPECT_EQ(kind_text(e), "    remote_stitched_video : \"0a1b2c3d-0000-4000-8000-00000000abcd\";\n};\n");
    // Working on a copy keeps the uuid equal, so an empty list of changes shows that altering
    // these settings does not make the entity count as modified.
    EntitySettings shown = e;
    shown.typeData.remote_stitched_video().last_fake_settings_for_recording.use_lut = true;
    EXPECT_TRUE(changed_fields(shown, e).empty());
    EXPECT_EQ(to_text(shown, true).find("last_fake"), std::string::npos);
}

}  // namespace
}  // namespace Mirn::Config
