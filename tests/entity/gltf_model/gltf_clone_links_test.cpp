// Clone links of glTF models in an engine with a scene (no GL): clones register with their source
// during the scene's update and the source's deferred call hands them to the draw; the colliders
// and body kind that physics plug-ins read follow the links, a loop ends the walk, and a link to
// an entity that is no model ends it at the model holding the link.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "entity/gltf_model/gltf_model.h"
#include "entity/gltf_model/gltf_test_files.h"
#include "services/uuid_string_map.h"
#include "generated_settings/entity_settings.h"
#include "scene/scene_fixture.h"

namespace Mirn {
namespace {

using Config::EntityType;
using TestUtil::entity_record;
using TestUtil::GltfWriter;

class GltfCloneLinks : public TestUtil::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        scenes().addScene();
        frame();
    }
    GltfModel& addModel(const std::string& name, const Uuid& source = Uuid()) {
        Config::EntitySettings record = entity_record(name, EntityType::gltf_model);
        record.typeData.gltf_model().clone_model = source;
        auto* model = dynamic_cast<GltfModel*>(add(root(), std::move(record)));
        EXPECT_NE(model, nullptr);
        return *model;
    }
};

TEST_F(GltfCloneLinks, ClonesRegisterAndFollowTheirSourceLoopsEndTheWalk) {
    GltfModel& source = addModel("Source");
    Config::GltfModelSettings& s = source.getSettings()->typeData.gltf_model();
    s.colliders.resize(1);
    s.colliders[0].id = "hull";
    s.dynamic = false;
    GltfModel& first = addModel("First", source.getUuid());
    GltfModel& second = addModel("Second", source.getUuid());
    frame();
    frame();
    EXPECT_EQ(source.drawnInstanceCount(), 2u);
    ASSERT_NE(first.getColliders(), nullptr);
    EXPECT_EQ(first.getColliders()->at(0).id, "hull");  // read through the link
    EXPECT_FALSE(first.isDynamic());

    // A loop (source -> first -> source) ends the walk instead of running forever.
    s.clone_model = first.getUuid();
    EXPECT_NE(first.getColliders(), nullptr);
    EXPECT_NE(source.getColliders(), nullptr);

    // A link to an entity that is no model ends at the model holding it.
    Entity* plain = add(root(), entity_record("Plain"));
    frame();
    second.getSettings()->typeData.gltf_model().clone_model = plain->getUuid();
    EXPECT_EQ(second.getColliders(), &second.getSettings()->typeData.gltf_model().colliders);
    EXPECT_TRUE(second.isDynamic());
}

// A model whose file does not load shows why on the entity, as a warning the entity tree lists.
TEST_F(GltfCloneLinks, AModelThatDidNotLoadShowsWhyOnTheEntity) {
    engine_.uuidStringMap() = UuidStringMap::New::create();  // the entity tree's messages
    const std::string dir = TestUtil::make_temp_dir("gltf_entity_warning");
    GltfWriter w;
    TestUtil::add_cube_mesh(w, "{}");
    w.set("nodes", "[{\"mesh\":0}]");
    const std::string gltf = w.writeWithBin(dir, "parts");
    ASSERT_TRUE(std::filesystem::remove(dir + "/parts.bin"));
    Config::EntitySettings record = entity_record("Broken", EntityType::gltf_model);
    record.typeData.gltf_model().file = gltf;
    auto* model = dynamic_cast<GltfModel*>(add(root(), std::move(record)));
    ASSERT_NE(model, nullptr);
    frame();
    std::vector<const char*> warnings;
    EXPECT_TRUE(engine_.uuidStringMap().collectWarnings(model->getUuid(), &warnings, false));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(std::string(warnings[0]).rfind("Model not loaded: the file \"parts.bin\" is missing from the model's folder ", 0),
              0u)
        << warnings[0];

    // A model that loads shows nothing.
    TestUtil::write_bytes(dir + "/parts.bin", w.bin());
    GltfModel& good = addModel("Good");
    good.getSettings()->typeData.gltf_model().file = gltf;
    ASSERT_TRUE(good.loadFile(*good.getSettings(), gltf));
    frame();
    warnings.clear();
    EXPECT_FALSE(engine_.uuidStringMap().collectWarnings(good.getUuid(), &warnings, false));
}

}  // namespace
}  // namespace Mirn
