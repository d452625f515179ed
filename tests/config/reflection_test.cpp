// The walks over settings records through their descriptors: identifiers of a copy are renewed
// where they clash with a project's, and the copy's references follow.

#include "config/reflection.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "generated_settings/project_settings.h"
#include "generated_settings/test_records.h"

namespace Mirn::reflection {
namespace {

using Config::Test::Refs;

// The walks' lists as plain vectors, freed on the way.
template <typename T>
std::vector<T> take(PodVec<T>* list) {
    std::vector<T> out(list->begin(), list->end());
    list->free();
    return out;
}

TEST(Reflection, FieldTypeNames) {
    const char* names[] = {"Int",  "Long", "Float",    "Bool",     "String", "Vec2i",    "Vec4i",
                           "Vec2", "Vec3", "Vec4",     "EulerDeg", "EulerRad", "Quat",   "Rotation",
                           "Uuid", "Vector", "Enum",   "Struct",   "Option"};
    for (uint32_t code = 0; code < 19; ++code) EXPECT_STREQ(field_type_name(static_cast<FieldType>(code)), names[code]);
}

TEST(ReflectionDeathTest, UnknownTypeCodeIsFatal) {
    EXPECT_EXIT(field_type_name(static_cast<FieldType>(19)), testing::KilledBySignal(SIGTRAP), "Invalid enum value");
}

Refs sample(const Uuid& a, const Uuid& b, const Uuid& other) {
    Refs r;
    r.uuid = a;
    r.capture_uuid = b;
    r.clone_model = a;
    r.target = b;
    r.list = {a, other, Uuid()};
    r.maybe = Option<Uuid>::some(a);
    Refs child;
    child.uuid = b;
    child.target = a;
    r.children = {child};
    return r;
}

TEST(Reflection, CollectsOnlyIdentities) {
    const Uuid a = Uuid::generate(), b = Uuid::generate(), other = Uuid::generate();
    PodVec<Uuid> found;
    collect_uuids(sample(a, b, other), &found);
    // "uuid" and "capture_uuid" fields only, duplicates kept, nil skipped, in walk order.
    EXPECT_EQ(take(&found), (std::vector<Uuid>{a, b, b}));
    collect_uuids(Refs(), &found);
    EXPECT_TRUE(found.empty());
}

TEST(Reflection, PastingIntoTheSameProjectRenewsAndRemaps) {
    const Uuid a = Uuid::generate(), b = Uuid::generate(), other = Uuid::generate();
    Refs copy = sample(a, b, other);
    PodVec<Uuid> in_use;
    collect_uuids(sample(a, b, other), &in_use);
    PodVec<UuidPair> pair_list;
    regenerate_uuids(&copy, in_use, &pair_list);
    in_use.free();
    remap_uuids(&copy, pair_list);
    const std::vector<UuidPair> pairs = take(&pair_list);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].old_value, a);
    EXPECT_EQ(pairs[1].old_value, b);
    EXPECT_EQ(pairs[2].old_value, b);
    EXPECT_EQ(copy.uuid, pairs[0].new_value);
    EXPECT_EQ(copy.capture_uuid, pairs[1].new_value);
    EXPECT_EQ(copy.children[0].uuid, pairs[2].new_value);
    EXPECT_NE(copy.uuid, a);
    EXPECT_EQ(copy.clone_model, a);               // keeps naming the entity it was copied from
    EXPECT_EQ(copy.target, pairs[1].new_value);   // first pair with that old value wins
    EXPECT_EQ(copy.list, (std::vector<Uuid>{pairs[0].new_value, other, Uuid()}));
    EXPECT_EQ(copy.maybe.value, pairs[0].new_value);
    EXPECT_EQ(copy.children[0].target, pairs[0].new_value);
}

TEST(Reflection, PastingIntoAnotherProjectChangesNothing) {
    const Uuid a = Uuid::generate(), b = Uuid::generate(), other = Uuid::generate();
    Refs copy = sample(a, b, other);
    const Refs before = copy;
    PodVec<Uuid> in_use;
    in_use.push(other);
    PodVec<UuidPair> pairs;
    regenerate_uuids(&copy, in_use, &pairs);
    remap_uuids(&copy, pairs);
    EXPECT_TRUE(pairs.empty());
    EXPECT_EQ(copy, before);
    in_use.free();
}

TEST(Reflection, WalksTheProjectRecord) {
    Config::ProjectSettings project;
    project.scene_manager.scenes.resize(2);
    project.scene_manager.scenes[1].root_entity.children.resize(1);
    project.startup_scene = project.scene_manager.scenes[1].uuid;
    PodVec<Uuid> in_use;
    collect_uuids(project, &in_use);
    // Two scenes and three entities (two roots, one child; an entity carries its own uuid and the
    // identifiers of its kind records, such as capture uuids), then the default link of the
    // stream settings.
    PodVec<Uuid> one_entity;
    collect_uuids(Config::EntitySettings(), &one_entity);
    ASSERT_GE(one_entity.len, 1);
    const int32_t per_entity = one_entity.len;
    one_entity.free();
    ASSERT_EQ(in_use.len, 2 + 3 * per_entity + 1);
    EXPECT_EQ(in_use[0], project.scene_manager.scenes[0].uuid);
    EXPECT_TRUE(std::find(in_use.begin(), in_use.end(), project.scene_manager.scenes[1].root_entity.children[0].uuid) !=
                in_use.end());
    EXPECT_EQ(in_use[in_use.len - 1], project.stream_settings.typeData.realtime_nvenc_gstreamer.net_settings.links[0].uuid);
    PodVec<UuidPair> pairs;
    Config::ProjectSettings copy = project;
    regenerate_uuids(&copy, in_use, &pairs);
    remap_uuids(&copy, pairs);
    EXPECT_EQ(pairs.len, in_use.len);
    in_use.free();
    pairs.free();
    EXPECT_EQ(copy.startup_scene, copy.scene_manager.scenes[1].uuid);
}

TEST(Reflection, OnlyTheUnionMemberTheTagSelectsIsWalked) {
    // Every kind's record sits in the entity's union with its defaults (fresh capture uuids
    // among them once made); only the kind's own is ever saved, so only it counts.
    Config::EntitySettings entity;
    entity.type = Config::EntityType::text;
    PodVec<Uuid> found;
    collect_uuids(entity, &found);
    ASSERT_EQ(found.len, 1);
    EXPECT_EQ(found[0], entity.uuid);
    found.len = 0;
    entity.type = Config::EntityType::persistence_map;
    make_selected_members(&entity);  // as an entity built from the record does
    collect_uuids(entity, &found);
    ASSERT_EQ(found.len, 2);
    EXPECT_EQ(found[1], entity.typeData.persistence_map().capture_uuid);
    // Renewing leaves the other members as they were.
    const Uuid cubemapCapture = entity.typeData.cubemap().capture_uuid;
    PodVec<Uuid> in_use;
    in_use.push(entity.typeData.persistence_map().capture_uuid);
    in_use.push(cubemapCapture);
    PodVec<UuidPair> pairs;
    regenerate_uuids(&entity, in_use, &pairs);
    EXPECT_EQ(pairs.len, 1);
    EXPECT_EQ(entity.typeData.cubemap().capture_uuid, cubemapCapture);
    EXPECT_NE(entity.typeData.persistence_map().capture_uuid, in_use[0]);
    found.free();
    in_use.free();
    pairs.free();
}

}  // namespace
}  // namespace Mirn::reflection

namespace Mirn::reflection {
namespace {

TEST(Reflection, WalksReachTheSelectedBoxedMember) {
    Config::Test::BoxedTagged record;
    record.kind = Config::Test::Kind::b;
    PodVec<Uuid> found;
    collect_uuids(record, &found);
    EXPECT_EQ(found.len, 0);
    EXPECT_FALSE(record.data.b_.made());  // a walk for reading makes nothing
    PodVec<UuidPair> pairs;
    regenerate_uuids(&record, found, &pairs);
    EXPECT_TRUE(record.data.b_.made());  // a walk for writing makes the member in use, only it
    EXPECT_FALSE(record.data.a_.made());

    // A member whose defaults draw an identifier, made before use as the program does.
    record.kind = Config::Test::Kind::c;
    make_selected_members(&record);
    collect_uuids(record, &found);
    ASSERT_EQ(found.len, 1);
    EXPECT_EQ(found[0], record.data.c().capture_uuid);
    const Uuid old = found[0];
    regenerate_uuids(&record, found, &pairs);
    ASSERT_EQ(pairs.len, 1);
    EXPECT_EQ(pairs[0].old_value, old);
    EXPECT_EQ(record.data.c().capture_uuid, pairs[0].new_value);
    found.free();
    pairs.free();
}

}  // namespace
}  // namespace Mirn::reflection
