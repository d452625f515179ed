#pragma once
// Sources that draw on the render thread, under test: a GL context, an engine with the mesh,
// shader and camera-request services, and read-back of textures as RGBA8 rows (row 0 is the
// texture's row 0, where the transfers keep a picture's first row).

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_config.h"
#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/gl/fbo.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture.h"
#include "scene/camera_requests.h"
#include "support/gl_test_context.h"
#include "sync/image_transfer_api.h"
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

    // Updates the capture until its transfer's texture is width x height with `rgb` (within 12)
    // at the centre, for up to 30 s; `last` says what the centre showed.
    bool showsColour(VideoCaptureBase& capture, Config::PanoramaVideoStream& stream, int32_t width, int32_t height,
                     const int (&rgb)[3], std::string& last) {
        last = "no texture";
        const double end = time_now_s() + 30.0;
        while (time_now_s() < end) {
            capture.update(frame(0.01), stream);
            if (ImageTransferApi* transfer = capture.imageTransfer(stream)) {
                ImageTransferSettings settings = stream_transfer_settings(stream);
                settings.black_frame_timeout_ms = -1.0f;
                transfer->update(settings, time_now_s());
                const Texture texture = transfer->texture(settings, 0);
                if (texture.valid() && texture.width() == width && texture.height() == height) {
                    const std::vector<uint8_t> texels = read_texture(texture);
                    const size_t centre = (static_cast<size_t>(height / 2) * width + width / 2) * 4;
                    last = std::to_string(texels[centre]) + "," + std::to_string(texels[centre + 1]) + "," +
                           std::to_string(texels[centre + 2]);
                    if (std::abs(texels[centre] - rgb[0]) <= 12 && std::abs(texels[centre + 1] - rgb[1]) <= 12 &&
                        std::abs(texels[centre + 2] - rgb[2]) <= 12) {
                        return true;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

}  // namespace Mirn::TestUtil
