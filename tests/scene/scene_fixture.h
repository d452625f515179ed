#pragma once
// An engine without window (so without GL: scenes have no draw lists and no gizmo) with a scene
// manager and camera requests, brought up as the render thread brings them up, and helpers that
// build settings trees and check that the entity tree and the settings tree have one shape.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "entity/entity_factory.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "support/test_support.h"

namespace Mirn::TestUtil {

// A named record of a kind, with children.
inline Config::EntitySettings entity_record(const std::string& name,
                                            Config::EntityType type = Config::EntityType::entity,
                                            std::vector<Config::EntitySettings> children = {}) {
    Config::EntitySettings e;
    e.id = name;
    e.type = type;
    e.children = std::move(children);
    return e;
}

// Every entity of the subtree points at the record at its own place among its parent record's
// children, entities and records in the same order (records of kinds without entities may sit
// between them), and parents are right. Returns the number of entities checked.
inline int expect_trees_in_step(const Entity* entity) {
    int checked = 1;
    const Config::EntitySettings* record = entity->getSettings();
    size_t nextRecord = 0;
    for (const std::unique_ptr<Entity>& child : entity->getChildren()) {
        EXPECT_EQ(child->getParent(), entity);
        if (record != nullptr) {
            const std::vector<Config::EntitySettings>& records = record->children;
            bool found = false;
            for (size_t i = nextRecord; i < records.size(); ++i) {
                if (&records[i] == child->getSettings()) {
                    found = true;
                    nextRecord = i + 1;
                    break;
                }
            }
            EXPECT_TRUE(found) << "entity " << child->getName() << " does not point at its record in order";
        }
        checked += expect_trees_in_step(child.get());
    }
    return checked;
}

// Names of the children, in order, of an entity and of its record.
inline std::vector<std::string> child_names(const Entity* entity) {
    std::vector<std::string> out;
    for (const auto& c : entity->getChildren()) out.push_back(c->getName());
    return out;
}
inline std::vector<std::string> record_child_names(const Config::EntitySettings& record) {
    std::vector<std::string> out;
    for (const auto& c : record.children) out.push_back(c.id);
    return out;
}

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_render_thread();  // scenes and entities are updated and edited there only
        dir_ = make_temp_dir("scenes");
        if (dir_.back() != '/') dir_ += '/';
        EngineConfig config;
        config.applicationName = "MirnVR";
        config.settingsFilePath = dir_ + "mirn.conf";
        config.services.sceneManager = config.services.cameraRequests = true;
        configure(config);
        engine_ = Engine::New::createWith(config);
        engine_.connectServices();
    }
    void TearDown() override { engine_ = Engine(); }
    // Further services a suite needs, before the engine is made.
    virtual void configure(EngineConfig&) {}

    // One engine frame as the render loop runs it: project requests, then the update.
    void frame() {
        engine_.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
        engine_.update(Ray(), Ray(), PointerButtons());
    }
    SceneManager& scenes() { return engine_.sceneManager(); }
    Scene& activeScene() {
        Scene* s = scenes().getActiveScene();
        EXPECT_NE(s, nullptr);
        return *s;
    }
    Entity& root() { return *activeScene().getRootEntity(); }
    Entity* child(Entity& parent, size_t i) { return parent.getChildren().at(i).get(); }
    // Appends a record with its entity under the parent, as the add-entity menu does.
    Entity* add(Entity& parent, Config::EntitySettings record);

    std::string dir_;
    Engine engine_;
};

inline Entity* EngineFixture::add(Entity& parent, Config::EntitySettings record) {
    std::unique_ptr<Entity> made = instantiate_entity(&engine_, &record, engine_.appKind());
    EXPECT_NE(made, nullptr);
    if (!made) return nullptr;
    parent.addChildWithSettings(std::move(made), std::move(record));
    return parent.getChildren().back().get();
}

}  // namespace Mirn::TestUtil
