#pragma once
// Sources that draw on the render thread, under test: a GL context, an engine with the mesh,
// shader and camera-request services, and read-back of textures as RGBA8 rows (row 0 is the
// texture's row 0, where the transfers keep a picture's first row).

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/engine_config.h"
#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/gl/fbo.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "scene/camera_requests.h"
#include "support/gl_test_context.h"
#include "sync/transfer_fixture.h"
#include "utils/chrono.h"

namespace Mirn::TestUtil {

inline std::vector<uint8_t> read_texture(const Texture& texture) {
    Fbo fbo;
    fbo.attachTexture(TargetAttachment::Color, texture, CubeFace::None, 0);
    fbo.bind(true);
    std::vector<uint8_t> pixels = GlTestContext::readPixels(0, 0, texture.width(), texture.height());
    fbo.unbind();
    return pixels;
}

// An RGBA8 texture whose texel (x, y) holds (x * 16 + 1, y * 16 + 2, x + y, 255).
inline Texture pattern_texture(int32_t width, int32_t height) {
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 16 + 1);
            p[1] = static_cast<uint8_t>(y * 16 + 2);
            p[2] = static_cast<uint8_t>(x + y);
            p[3] = 255;
        }
    }
    Texture texture = Texture::create({width, height}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                      TextureWrap::ClampToEdge);
    texture.upload({bytes.data(), static_cast<int32_t>(bytes.size())});
    return texture;
}

// The transfers' fixture plus what the sources reach besides: camera requests and the default
// texture.
class RenderedSourceTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        if (HasFatalFailure()) return;
        MeshFactory meshes = std::move(engine_.meshFactory());
        ShaderFactory shaders = std::move(engine_.shaderFactory());
        EngineConfig config;
        config.services.cameraRequests = true;
        config.placeholderTextures = true;
        engine_ = Engine::New::createWith(config);
        engine_.meshFactory() = std::move(meshes);
        engine_.shaderFactory() = std::move(shaders);
    }

    UpdateContext frame(double dt) {
        UpdateContext context;
        context.deltaTime = dt;
        context.time = time_now_s();
        return context;
    }
};

}  // namespace Mirn::TestUtil
