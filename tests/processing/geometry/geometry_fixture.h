#pragma once
// Geometry provider tests: a GL context on the test thread (which plays the render thread), an
// engine with the mesh factory and a scene manager (one active scene), and a project file path
// in a temp folder against which relative model paths resolve.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/panorama_video_settings.h"
#include "scene/camera_requests.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "utils/thread.h"

namespace Mirn::TestUtil {

class GeometryTest : public testing::Test {
protected:
    void SetUp() override {
        if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
        gl_ = std::make_unique<GlTestContext>(16, 16);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        dir_ = make_temp_dir("geometry");
        if (dir_.back() != '/') dir_ += '/';
        EngineConfig config;
        config.settingsFilePath = dir_ + "mirn.conf";
        config.projectPath = dir_ + "project.mirn";
        config.services.meshFactory = config.services.sceneManager = config.services.cameraRequests = true;
        engine_ = Engine::New::createWith(config);
        engine_.connectServices();
    }
    void TearDown() override {
        engine_ = Engine();
        gl_.reset();
    }

    std::unique_ptr<GlTestContext> gl_;
    std::string dir_;  // ends in '/'
    Engine engine_;
};

// One triangle per line of three points: an OBJ text with "v" lines and 1-based "f" faces.
inline std::string obj_text(const std::vector<std::array<Vec3, 3>>& triangles) {
    std::string text = "# test model\n";
    for (const auto& t : triangles) {
        for (const Vec3& p : t) text += "v " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
    }
    for (size_t i = 0; i < triangles.size(); ++i) {
        const size_t b = 3 * i + 1;
        text += "f " + std::to_string(b) + " " + std::to_string(b + 1) + " " + std::to_string(b + 2) + "\n";
    }
    return text;
}

}  // namespace Mirn::TestUtil
