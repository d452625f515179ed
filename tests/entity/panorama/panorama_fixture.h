#pragma once
// Render tests of the panorama video renderers: a GL context on the test thread (which plays the
// render thread), an engine with the mesh and shader factories and the placeholder textures, a
// colour target with a video-placement id attachment, captures whose transfer shows a texture
// the test made, and a camera looking from the origin in a chosen direction.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/entity_settings.h"
#include "entity/panorama/stream_picture.h"
#include "generated_settings/panorama_video_settings.h"
#include <glad/gl.h>
#include "graphics/target/target.h"
#include "math/mat4.h"
#include "math/vec_ops.h"
#include "modules/video_capture/video_capture.h"
#include "support/gl_test_context.h"
#include "sync/image_transfer_api.h"
#include "utils/thread.h"

namespace Mirn::TestUtil {

// A transfer that shows a fixed texture and counts its updates.
class StillTransfer final : public ImageTransferApi {
public:
    explicit StillTransfer(Texture texture, Texture ids = Texture()) : texture_(std::move(texture)), ids_(std::move(ids)) {}
    bool update(const ImageTransferSettings&, double) override {
        ++updates;
        return true;
    }
    Texture texture(const ImageTransferSettings&, int32_t kind) override {
        return kind == 0 ? texture_ : kind == 1 ? ids_ : Texture();
    }
    int32_t width() const override { return texture_.valid() ? texture_.width() : 0; }
    int32_t height() const override { return texture_.valid() ? texture_.height() : 0; }
    uint64_t packedSize() const override { return pack_frame_size(width(), height()); }
    ImageTransferStatus status() override { return reported; }
    float frameInterval(double) const override { return interval; }
    double lastFrameTime() const override { return 0; }
    double lastUploadTime() const override { return uploadTime; }
    FrameMetadataOption lastUploadedMetadata() override { return {}; }
    NewFrameNotifier* newFrameNotifier() override { return &notifier_; }
    int32_t takeNewFrameFlag() override { return 0; }
    GpuDropDetector* gpuDropDetector() override { return nullptr; }
    const char* displayName() const override { return "Still"; }

    int32_t updates = 0;
    ImageTransferStatus reported{0, 0, nullptr, true};  // what status() reports
    float interval = 1.0f / 30.0f;                       // seconds per frame; -1 stalled
    double uploadTime = 1.0;  // its picture was there from the start; 0: nothing delivered yet

private:
    Texture texture_;
    Texture ids_;
    NewFrameNotifier notifier_;
};

// A capture whose transfer is a StillTransfer (not owned by the base: the test keeps a pointer).
class StillCapture final : public VideoCaptureBase {
public:
    StillCapture(Engine& engine, int32_t streamId, Texture texture, Texture ids = Texture())
        : VideoCaptureBase(streamId, Uuid::generate(), &engine.entityRegister(), nullptr),
          transfer_(std::move(texture), std::move(ids)) {}
    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream&) override { return &transfer_; }
    const char* name() const override { return "Still"; }
    StillTransfer& transfer() { return transfer_; }

private:
    StillTransfer transfer_;
};

// What a panorama video hands its renderer's update: the captures' transfers pumped once, then
// their pictures.
inline StreamPictures frame_pictures(const VideoCaptureList& captures, Config::PanoramaVideoSettings& settings,
                                     double now = 0.0) {
    pump_stream_transfers(captures, &settings, now);
    return collect_stream_pictures(captures, &settings);
}
// What it hands the renderer's draw and editor: the pictures, without an upload.
inline StreamPictures pictures_of(const VideoCaptureList& captures, Config::PanoramaVideoSettings& settings) {
    return collect_stream_pictures(captures, &settings);
}

// An RGBA8 texture w x h whose texel (x, y) (y = 0 the first row, the picture's top) is
// (256 u, 256 v) in red and green at its centre, blue `blue`: a linear sample at (u, v) reads
// back 256 u and 256 v, so a pixel tells where the renderer sampled.
inline Texture coordinate_texture(int32_t w, int32_t h, uint8_t blue = 0) {
    std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &bytes[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(std::min(255.0, 256.0 * (x + 0.5) / w));
            p[1] = static_cast<uint8_t>(std::min(255.0, 256.0 * (y + 0.5) / h));
            p[2] = blue;
            p[3] = 255;
        }
    }
    Texture t = Texture::create({w, h}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                TextureWrap::ClampToEdge);
    t.upload(bytes);
    return t;
}

inline Texture solid_texture(uint8_t r, uint8_t g, uint8_t b, int32_t w = 16, int32_t h = 16) {
    std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = r;
        bytes[i + 1] = g;
        bytes[i + 2] = b;
        bytes[i + 3] = 255;
    }
    Texture t = Texture::create({w, h}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                TextureWrap::ClampToEdge);
    t.upload(bytes);
    return t;
}

// Left half black, right half pure red (an rgb length of exactly 1): as a matte it keeps only the
// right half.
inline Texture half_red_texture(int32_t w, int32_t h) {
    std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4, 0);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = w / 2; x < w; ++x) {
            uint8_t* p = &bytes[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = p[3] = 255;
        }
    }
    Texture t = Texture::create({w, h}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                TextureWrap::ClampToEdge);
    t.upload(bytes);
    return t;
}

// Right-handed perspective into GL clip space (depth -1..1).
inline Mat4 perspective(float fovYRadians, float aspect, float nearZ, float farZ) {
    const float f = 1.0f / std::tan(fovYRadians / 2.0f);
    Mat4 m;
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (farZ + nearZ) / (nearZ - farZ);
    m[11] = -1.0f;
    m[14] = 2.0f * farZ * nearZ / (nearZ - farZ);
    return m;
}

// A camera at the origin looking along `direction`.
inline Mat4 view_projection_towards(Vec3 direction, float fovYRadians = 0.5f) {
    Vec3 up{0, 1, 0};
    if (std::fabs(dot(normalize(direction), up)) > 0.99f) up = Vec3{0, 0, -1};
    return mat4_mul(perspective(fovYRadians, 1.0f, 0.05f, 200.0f), mat4_look_at(Vec3{}, direction, up));
}

class PanoramaRenderTest : public testing::Test {
protected:
    static constexpr int32_t kSize = 65;  // odd: the centre pixel lies on the view axis

    void SetUp() override {
        if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
        gl_ = std::make_unique<GlTestContext>(kSize, kSize);
        // Without a display (or GL 4.5) there is nothing to render on: skipped with the reason, as
        // every window test is. Fixtures built on this one return from their SetUp when IsSkipped().
        if (!gl_->ok()) GTEST_SKIP() << gl_->error();
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        config.placeholderTextures = true;
        engine_ = Engine::New::createWith(config);

        color_ = Texture::create({kSize, kSize}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                 TextureWrap::ClampToEdge);
        ids_ = Texture::create({kSize, kSize}, TextureType::Tex2d, TextureFormat::RGBA16UI, TextureFilter::Nearest,
                               TextureWrap::ClampToEdge);
        target_ = Target::fromTexture(color_, CubeFace::None, TextureFormat::DepthStencil);
        target_.attachColor(ids_, 1);
        target_.bind();
        glViewport(0, 0, kSize, kSize);
        clear();
    }

    void TearDown() override {
        target_ = Target();
        color_ = Texture();
        ids_ = Texture();
        engine_ = Engine();
        gl_.reset();
    }

    // Colour cleared to (10, 20, 30, 255), ids to zero, depth to far; then the view draws into
    // attachment 0 alone, as views do while the renderers do not ask for the ids.
    void clear() {
        const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(2, both);
        const GLfloat colour[4] = {10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1.0f};
        glClearBufferfv(GL_COLOR, 0, colour);
        const GLuint zero[4] = {0, 0, 0, 0};
        glClearBufferuiv(GL_COLOR, 1, zero);
        glClear(GL_DEPTH_BUFFER_BIT);
        const GLenum first = GL_COLOR_ATTACHMENT0;
        glDrawBuffers(1, &first);
    }

    // RGBA8 of pixel (x, y), y counted from the bottom row as GL does.
    std::vector<uint8_t> pixel(int32_t x, int32_t y) {
        glFinish();
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        std::vector<uint8_t> out(4);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    std::vector<uint16_t> idPixel(int32_t x, int32_t y) {
        glFinish();
        glReadBuffer(GL_COLOR_ATTACHMENT1);
        std::vector<uint16_t> out(4);
        glReadPixels(x, y, 1, 1, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, out.data());
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        return out;
    }
    std::vector<uint8_t> centre() { return pixel(kSize / 2, kSize / 2); }
    bool isBackground(const std::vector<uint8_t>& p) { return p[0] == 10 && p[1] == 20 && p[2] == 30; }
    // A pixel that shows the colour (r, g, b) within 2 when `shown`, else the clear colour.
    void expectColourOrBackground(const std::vector<uint8_t>& p, bool shown, int r, int g, int b) {
        if (shown) {
            EXPECT_NEAR(p[0], r, 2);
            EXPECT_NEAR(p[1], g, 2);
            EXPECT_NEAR(p[2], b, 2);
        } else {
            EXPECT_TRUE(isBackground(p)) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
        }
    }

    std::unique_ptr<GlTestContext> gl_;
    Engine engine_;
    Texture color_;
    Texture ids_;
    Target target_;
};

// A stream record of the capture type (default settings otherwise).
inline Config::PanoramaVideoStream test_stream(int32_t id,
                                               Config::PanoramaVideoStreamCaptureVideoType type =
                                                   Config::PanoramaVideoStreamCaptureVideoType::image) {
    Config::PanoramaVideoStream stream;
    stream.id = id;
    stream.type = Config::PanoramaVideoStreamType::video;
    stream.typeData.video.capture.impl = type;
    return stream;
}

// The entity record of a panorama video named "Video" of that type and those streams.
inline Config::EntitySettings video_record(Config::PanoramaVideoType type, std::vector<Config::PanoramaVideoStream> streams) {
    Config::EntitySettings e;
    e.id = "Video";
    e.type = Config::EntityType::panorama_video;
    e.typeData.panorama_video().pv.type = type;
    e.typeData.panorama_video().pv.streams = std::move(streams);
    return e;
}

}  // namespace Mirn::TestUtil
