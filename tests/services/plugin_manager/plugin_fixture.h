#pragma once
// An engine without window with a scene manager, a file watcher and the plug-in manager, whose
// program folder is a fresh folder of the test; helpers that put the CMake-built test plug-ins
// into folders and read a loaded plug-in's counters.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "config/log_capture.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "entity/entity_factory.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "plugins/test_plugin.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/file_watcher.h"
#include "services/plugin_manager/plugin_manager.h"
#include "support/test_support.h"
#include "utils/path.h"

namespace Mirn::TestUtil {

// The library file CMake built for a test plug-in target ("test_full").
inline std::string built_plugin(const std::string& target) {
    return std::string(MIRN_TEST_PLUGIN_DIR) + "/" + target + "/lib" + target + ".so";
}

// Copies a built test plug-in into `folder` under `fileName` (default: its own name).
inline std::string place_plugin(const std::string& target, const std::string& folder, std::string fileName = "") {
    if (fileName.empty()) fileName = "lib" + target + ".so";
    const std::string path = folder + fileName;
    EXPECT_TRUE(copy_file(built_plugin(target), path)) << path;
    return path;
}

// Whether the library file is mapped in this process (dlopen without loading it).
inline bool library_mapped(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

inline TestPluginCounters* counters_of(const DynamicLibrary& library) {
    auto get = reinterpret_cast<TestPluginCountersFn>(library.getSymbol("test_plugin_counters"));
    return get != nullptr ? get() : nullptr;
}

class PluginEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_render_thread();
        dir_ = make_temp_dir("plugins");
        if (dir_.back() != '/') dir_ += '/';
        programDir_ = dir_ + "program/";
        ASSERT_TRUE(create_directories(programDir_));
        EngineConfig config;
        config.applicationName = "MirnVR";
        config.programDirectory = programDir_;
        config.settingsFilePath = dir_ + "mirn.conf";
        config.services.sceneManager = config.services.cameraRequests = config.services.pluginManager = true;
        configure(config);
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        engine_.fileWatcher() = FileWatcher::New::create();
        engine_.connectServices();
        // The probe that opens each plug-in file first, as the program's own beside it does.
        engine_.pluginManager().setProbeProgram(MIRN_PLUGIN_PROBE);
    }
    void TearDown() override { engine_ = Engine(); }
    // More services for a test that needs them.
    virtual void configure(EngineConfig& /*config*/) {}

    void frame() {
        engine_.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
        engine_.update(Ray(), Ray(), PointerButtons());
    }
    PluginManager& plugins() { return engine_.pluginManager(); }
    void loadProgramPlugins(bool hotReload = false) {
        plugins().loadProgramPlugins(engine_, &engine_.fileWatcher(), hotReload, engine_.settings());
    }
    // The loaded plug-in (program list, then project list) whose path ends in `fileName`.
    const RegisteredPlugin* plugin(const std::string& fileName) {
        for (const auto* list : {&plugins().programPlugins(), &plugins().projectPlugins()}) {
            for (const auto& p : *list) {
                if (path_file_name(p->path()) == fileName) return p.get();
            }
        }
        return nullptr;
    }
    // The report of a table plug-in (export "test_host_table_report") loaded from `fileName`.
    TestHostTableReport* tableReport(const std::string& fileName) {
        const RegisteredPlugin* p = plugin(fileName);
        auto get = p != nullptr ? reinterpret_cast<TestHostTableReportFn>(
                                      p->current().library.getSymbol("test_host_table_report"))
                                : nullptr;
        return get != nullptr ? get() : nullptr;
    }
    TestPluginCounters* counters(const std::string& fileName) {
        const RegisteredPlugin* p = plugin(fileName);
        return p != nullptr ? counters_of(p->current().library) : nullptr;
    }
    // A scene with one plug-in entity of the type, made as scene loading makes entities.
    Entity* addPluginEntity(const std::string& typeId, const std::string& name = "plug",
                            std::vector<Config::PluginEntitySettingsEntry> options = {}) {
        if (scenes().getScenes().empty()) {
            Config::ProjectSettings project;
            project.scene_manager.scenes.emplace_back();
            engine_.requestProjectSettingsChange(project);
            frame();
        }
        Scene* scene = scenes().getActiveScene();
        EXPECT_NE(scene, nullptr);
        if (scene == nullptr) return nullptr;
        Config::EntitySettings record;
        record.id = name;
        record.type = Config::EntityType::plugin_entity;
        record.typeData.plugin_entity().type_id = typeId;
        record.typeData.plugin_entity().options = std::move(options);
        std::unique_ptr<Entity> made = instantiate_entity(&engine_, &record, engine_.appKind());
        EXPECT_NE(made, nullptr);
        if (!made) return nullptr;
        Entity* root = scene->getRootEntity();
        root->addChildWithSettings(std::move(made), std::move(record));
        return root->getChildren().back().get();
    }
    SceneManager& scenes() { return engine_.sceneManager(); }

    std::string dir_;
    std::string programDir_;
    Engine engine_;
};

}  // namespace Mirn::TestUtil
