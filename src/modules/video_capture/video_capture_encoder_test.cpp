#include "modules/video_capture/video_capture_encoder_test.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/engine.h"
#include "entity/update_context.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/gl/fbo.h"
#include "graphics/gl/global.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "math/quat.h"
#include "modules/video_capture/rendered_transfer.h"
#include "mirn_rs/shadertoy/shadertoy_download.h"
#include "modules/video_capture/shader_from_text.h"
#include "modules/video_capture/shader_probe.h"
#include "modules/video_capture/shadertoy_consent.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

using Config::GeneratorType;

namespace {

// Declarations a Shadertoy image pass expects; the site's main() calls mainImage, so does ours.
// The site's fragCoord has its origin at the bottom left; our pictures keep their top row at
// texture row 0, so main() turns the row round.
constexpr const char* kShadertoyHeader = R"(
in vec2 uv;                                 // 0..1 over the texture
uniform float mirn_picture_height;          // rows of the picture
layout(location = 0) out vec4 fragColor;    // the pixel's colour
uniform vec3 iResolution;                   // picture size in pixels (z unused)
uniform float iTime;                        // seconds since the generator was loaded
uniform float iTimeDelta;                   // seconds of this render frame
uniform int iFrame;                         // frames since the generator was loaded
uniform vec4 iMouse;                        // never set
uniform sampler2D iChannel0;                // never set
// Not provided: iChannelTime[4], iChannelResolution[4], iDate, iSampleRate.
)";
constexpr const char* kShadertoyFooter =
    "\nvoid main() { mainImage(fragColor, vec2(gl_FragCoord.x, mirn_picture_height - gl_FragCoord.y)); }\n";

constexpr float kMinSyncRate = 0.001f;  // frames per second; the pacing never divides by less

static_assert(kShadertoyGiveUpS == mirn_rs::shadertoy::kExchangeTimeoutS);

}  // namespace
namespace encoder_test_detail {
// One download's result, shared with its thread: the render thread may give up waiting while
// the thread still runs, and the thread writes into this record only.
struct DownloadJob {
    std::mutex mutex;
    bool done = false;
    bool ok = false;
    std::string code;
    ShaderTexts texts;  // as the probe drew them
    double startTime = 0.0;
    std::string shaderId;
};
}  // namespace encoder_test_detail
using encoder_test_detail::DownloadJob;
namespace {

// The site's download as the application settings name it, its exchange ending by `deadline`
// (time_now_s) at the latest. The code is the text up to its first zero byte.
ShadertoyDownload site_download(const Config::MirnSettings& settings, double deadline) {
    const mirn_rs::shadertoy::Site site{settings.shadertoy_api_host, settings.shadertoy_api_key,
                                        settings.shadertoy_ca_file};
    return [site, deadline](const std::string& shaderId, std::string& code) {
        mirn_rs::shadertoy::Timeouts timeouts;
        timeouts.exchange = std::min(timeouts.exchange, deadline - time_now_s());
        if (timeouts.exchange <= 0.0) return false;
        PodVec<uint8_t> bytes;
        const bool ok = mirn_rs::shadertoy::download_shader(shaderId.c_str(), &bytes, site, timeouts);
        if (ok) {
            const char* text = reinterpret_cast<const char*>(bytes.data);
            code.assign(text, strnlen(text, static_cast<size_t>(bytes.len)));
        }
        bytes.free();
        return ok;
    };
}

// Whether a line of the code is a preprocessor #include: the code is compiled as it is and
// names no file.
bool has_include_directive(const std::string& code) {
    size_t line = 0;
    while (line < code.size()) {
        size_t at = code.find_first_not_of(" \t", line);
        if (at != std::string::npos && code[at] == '#') {
            at = code.find_first_not_of(" \t", at + 1);
            if (at != std::string::npos && code.compare(at, 7, "include") == 0) return true;
        }
        const size_t end = code.find('\n', line);
        if (end == std::string::npos) break;
        line = end + 1;
    }
    return false;
}

// What a download thread does after the download: the checks, then the probe. False (logged)
// when the code must not run.
bool check_downloaded_code(const std::string& shaderId, const std::string& code, Vec2i size, const std::string& probePath,
                           double deadline, ShaderTexts& texts) {
    if (has_include_directive(code)) {
        MIRN_LOG_ERROR("Shadertoy shader \"%s\" is not run: it names a file to include", shaderId.c_str());
        return false;
    }
    // The code ends at its first zero byte, and may stop at its last brace without a newline:
    // the footer starts a line.
    texts = shader_texts_from("encoder_test_passthrough", std::string(kShadertoyHeader) + code.c_str() + kShadertoyFooter);
    const double left = deadline - time_now_s();
    if (left <= 0.0) return false;
    // The probe has what is left of the job's time: a slow probe is only slow, and one that hangs
    // reaches its CPU time (or, stopped, the job's give-up) first.
    const ShaderProbeVerdict verdict = probe_shader(probePath, texts, size, left);
    if (!verdict.passed) {
        MIRN_LOG_ERROR("Shadertoy shader \"%s\" is not run: %s", shaderId.c_str(), verdict.reason.c_str());
        return false;
    }
    return true;
}

}  // namespace

float wrap_yaw_degrees(float degrees) {
    if (!std::isfinite(degrees)) return 0.0f;
    float wrapped = std::fmod(degrees, 360.0f);
    if (wrapped < 0.0f) wrapped += 360.0f;
    return wrapped >= 360.0f ? 0.0f : wrapped;
}

struct VideoCaptureEncoderTest::Impl final : RenderedTransfer {
    explicit Impl(Engine* e) : RenderedTransfer("VideoCaptureEncoderTest::Impl::frameTimeHistory", "Encoder Test"), engine(e) {}

    Texture texture(const ImageTransferSettings&, int32_t kind) override { return kind == 0 ? output : Texture(); }
    NewFrameNotifier* newFrameNotifier() override { return &notifier; }
    int32_t takeNewFrameFlag() override { return notifier.exchange(0); }
    ImageTransferStatus status() override { return {0, 0, &history(), true}; }
    double lastFrameTime() const override { return const_cast<Impl*>(this)->newestHistoryTime(); }
    double lastUploadTime() const override { return RenderedTransfer::lastFrameTime(); }
    Vec2i currentSize() const override { return texture_size(output); }

    // `confirmed`: the user just asked for the shader (the button).
    void loadGenerator(GeneratorType type, const std::string& shadertoyId, Vec2i size, bool confirmed = false);
    void startDownload(const std::string& shadertoyId, Vec2i size);
    void finishDownload();
    void render(const Config::PanoramaVideoStreamCaptureVideoEncoderTest& s, double dt);
    void startPacing();
    void stopPacing();
    static void pacingLoop(void* self);

    Engine* engine = nullptr;
    VideoCaptureEncoderTest::Options options;
    GeneratorType loaded = GeneratorType::plasma;
    Mesh quad;
    Shader program;
    Fbo fbo;
    Texture output;
    int32_t frame = 0;
    double time = 0.0;
    float intervalEstimate = 0.0f;
    std::string shaderCode;
    std::shared_ptr<DownloadJob> download;
    bool awaitingConfirmation = false;
    NewFrameNotifier notifier;
    NamedThread pacing;
    std::atomic<bool> pacingRun{false};
    std::atomic<float> pacingRate{-1.0f};
};

void VideoCaptureEncoderTest::Impl::loadGenerator(GeneratorType type, const std::string& shadertoyId, Vec2i size,
                                                  bool confirmed) {
    time = 0.0;
    frame = 0;
    loaded = type;
    download.reset();
    awaitingConfirmation = false;
    switch (type) {
        case GeneratorType::plasma: program = engine->shaderFactory().instanceVertFrag("encoder_test_passthrough"); break;
        case GeneratorType::warehouse:
            program = engine->shaderFactory().createVertFrag("encoder_test_passthrough", "warehouse");
            break;
        case GeneratorType::shadertoy: {
            program = Shader();
            shaderCode.clear();
            if (shadertoyId.empty()) break;
            if (!confirmed && !shadertoy_id_confirmed(options.consentFile, shadertoyId)) {
                awaitingConfirmation = true;
                MIRN_LOG_INFO("Shadertoy shader \"%s\" is not confirmed on this machine: it is downloaded and run "
                              "once \"Load Shadertoy Shader\" is pressed",
                              shadertoyId.c_str());
                break;
            }
            startDownload(shadertoyId, size);
            break;
        }
    }
}

void VideoCaptureEncoderTest::Impl::startDownload(const std::string& shadertoyId, Vec2i size) {
    auto job = std::make_shared<DownloadJob>();
    job->startTime = time_now_s();
    job->shaderId = shadertoyId;
    download = job;
    const double deadline = job->startTime + options.downloadTimeoutS;
    ShadertoyDownload fetch = options.download ? options.download : site_download(engine->settings(), deadline);
    // The thread owns a reference to the job and copies of what it uses, so a download that
    // outlives its source (given up, or the source destroyed) stays safe; its own limits end it
    // by the deadline.
    std::thread([job, fetch = std::move(fetch), shadertoyId, size, probePath = options.probePath, deadline] {
        set_thread_info("Shadertoy download", kThreadWorker);
        std::string code;
        ShaderTexts texts;
        const bool ok = fetch && fetch(shadertoyId, code) && check_downloaded_code(shadertoyId, code, size, probePath, deadline, texts);
        std::lock_guard lock(job->mutex);
        job->ok = ok;
        job->code = std::move(code);
        job->texts = std::move(texts);
        job->done = true;
    }).detach();
}

void VideoCaptureEncoderTest::Impl::finishDownload() {
    if (!download) return;
    bool done = false;
    bool ok = false;
    std::string code;
    ShaderTexts texts;
    {
        std::lock_guard lock(download->mutex);
        done = download->done;
        ok = download->ok;
        if (done) {
            code = std::move(download->code);
            texts = std::move(download->texts);
        }
    }
    if (!done) {
        if (time_now_s() - download->startTime > options.downloadTimeoutS) {
            MIRN_LOG_ERROR("Failed to download Shadertoy shader: no answer within %.1f s (shader \"%s\")",
                           options.downloadTimeoutS, download->shaderId.c_str());
            download.reset();
        }
        return;
    }
    download.reset();
    if (!ok) return;
    shaderCode = std::move(code);
    program = build_shader_from_text(texts, "Shadertoy shader");
    time = 0.0;
    frame = 0;
}

void VideoCaptureEncoderTest::Impl::render(const Config::PanoramaVideoStreamCaptureVideoEncoderTest& s, double dt) {
    const float w = static_cast<float>(output.width());
    const float h = static_cast<float>(output.height());
    switch (loaded) {
        case GeneratorType::plasma:
            program.setVec2("offset", {0.0f, 0.0f});
            program.setFloat("scale", w / 1920.0f * s.plasma_scale);
            program.setVec2("imageSize", {1.0f, 1.0f});
            program.setVec2("screenSize", {w, h});
            program.setFloat("time", MIRN_CAST(float, time));
            program.setFloat("speed", s.speed * 0.01f);
            program.setFloat("noise_amount", s.noise);
            program.setFloat("noise_frequency", s.noise_frequency);
            break;
        case GeneratorType::warehouse: {
            const float kDeg = 3.14159265358979f / 180.0f;
            const Quat pitch = quat_from_angle_axis(s.warehouse_yaw_pitch_deg.y * kDeg, {1.0f, 0.0f, 0.0f});
            const Quat yaw = quat_from_angle_axis(s.warehouse_yaw_pitch_deg.x * kDeg, {0.0f, 1.0f, 0.0f});
            program.setVec3("iResolution", {w, h, 0.0f});
            program.setFloat("iTime", static_cast<float>(time));
            program.setVec3("look_dir", quat_rotate(yaw, quat_rotate(pitch, {0.0f, 0.0f, -1.0f})));
            program.setFloat("noise_amount", s.warehouse_noise);
            program.setVec3("position_in", s.warehouse_position);
            program.setFloat("speed", s.warehouse_speed);
            program.setFloat("fov_factor", s.warehouse_fov_factor);
            program.setInt("iFrame", frame);
            program.setInt("show_frame_number", s.warehouse_show_frame_number ? 1 : 0);
            break;
        }
        case GeneratorType::shadertoy:
            program.setFloat("mirn_picture_height", h);
            // Only what the code names: the compiler drops unused uniforms, and asking for one
            // it dropped would be reported as missing.
            if (shaderCode.find("iResolution") != std::string::npos) program.setVec3("iResolution", {w, h, 0.0f});
            if (shaderCode.find("iTime") != std::string::npos) program.setFloat("iTime", static_cast<float>(time));
            if (shaderCode.find("iTimeDelta") != std::string::npos) program.setFloat("iTimeDelta", static_cast<float>(dt));
            if (shaderCode.find("iFrame") != std::string::npos) program.setInt("iFrame", frame);
            break;
    }
    time += dt;
    frame += 1;

    const ViewportRect viewport = get_viewport();
    // A Shadertoy image pass may leave alpha below 1 and is laid over the last picture; the
    // plasma and the warehouse write alpha 1, which that blending would only read back to
    // multiply by zero (a read of the whole picture per frame on a software rasteriser).
    set_blending(loaded == GeneratorType::shadertoy, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
    set_viewport_size(output.size());
    fbo.attachTexture(TargetAttachment::Color, output, CubeFace::None, 0);
    fbo.bind(true);
    quad.draw(program);
    fbo.unbind();
    set_blending(false, BlendFactor::One, BlendFactor::Zero);
    set_viewport_rect(viewport);

    const double now = time_now_s();
    const double previous = pushHistory(now);
    intervalEstimate += 0.1f * (static_cast<float>(now - previous) - intervalEstimate);
    setInterval(intervalEstimate);
    setTimes(now, now);
}

void VideoCaptureEncoderTest::Impl::startPacing() {
    if (pacing.running()) return;
    pacingRun.store(true);
    pacing.start(&Impl::pacingLoop, this, "Encoder test pacing");
}

void VideoCaptureEncoderTest::Impl::stopPacing() {
    pacingRun.store(false);
    if (pacing.running()) pacing.join();
}

void VideoCaptureEncoderTest::Impl::pacingLoop(void* self) {
    auto* impl = static_cast<Impl*>(self);
    // A rate of 0 or below (not set yet, or typed in) counts as the slowest allowed.
    const auto period = [impl] { return 1.0 / std::max(impl->pacingRate.load(), kMinSyncRate); };
    double next = time_now_s() + period();
    while (impl->pacingRun.load()) {
        if (next - time_now_s() > 0.0011) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        impl->notifier.notify();
        next += period();
    }
}

std::unique_ptr<VideoCaptureBase> VideoCaptureEncoderTest::create(Engine* engine,
                                                                  const Config::PanoramaVideoStream& stream) {
    return create(engine, stream, Options{});
}

std::unique_ptr<VideoCaptureEncoderTest> VideoCaptureEncoderTest::create(Engine* engine,
                                                                         const Config::PanoramaVideoStream& stream,
                                                                         Options options) {
    MIRN_ASSERT(engine != nullptr);
    auto impl = std::make_unique<Impl>(engine);
    impl->options = std::move(options);
    if (impl->options.consentFile.empty()) impl->options.consentFile = default_shadertoy_consent_file();
    if (impl->options.probePath.empty()) impl->options.probePath = default_shader_probe_path();
    impl->quad = engine->meshFactory().instanceVertTex("full_render_quad");
    impl->output = Texture::create({1, 1}, TextureType::Tex2d, TextureFormat::RGB, TextureFilter::Linear,
                                   TextureWrap::ClampToEdge);
    const auto& s = stream.typeData.video.capture.implData.encoder_test();
    impl->loadGenerator(s.generator_type, s.shadertoy_id, s.size_px);
    return std::unique_ptr<VideoCaptureEncoderTest>(new VideoCaptureEncoderTest(stream, engine, std::move(impl)));
}

VideoCaptureEncoderTest::VideoCaptureEncoderTest(const Config::PanoramaVideoStream& stream, Engine* engine,
                                                 std::unique_ptr<Impl> impl)
    : VideoCaptureBase(stream.id, stream.uuid, &engine->entityRegister(), nullptr), impl_(std::move(impl)) {}

VideoCaptureEncoderTest::~VideoCaptureEncoderTest() { impl_->stopPacing(); }

ImageTransferApi* VideoCaptureEncoderTest::imageTransfer(const Config::PanoramaVideoStream&) { return impl_.get(); }

void VideoCaptureEncoderTest::update(const UpdateContext& context, Config::PanoramaVideoStream& stream) {
    auto& s = stream.typeData.video.capture.implData.encoder_test();
    Impl& impl = *impl_;
    if (!s.enable_sync) {
        impl.stopPacing();
    } else {
        impl.pacingRate.store(s.sync_framerate);
        impl.startPacing();
    }
    const Vec2i size{std::max(s.size_px.x, 1), std::max(s.size_px.y, 1)};
    if (texture_size(impl.output) != size) {
        impl.output = Texture::create(size, TextureType::Tex2d, TextureFormat::RGB, TextureFilter::Linear,
                                      TextureWrap::ClampToEdge);
    }
    if (s.generator_type != impl.loaded) impl.loadGenerator(s.generator_type, s.shadertoy_id, size);
    impl.finishDownload();
    if (impl.program.valid()) impl.render(s, context.deltaTime);
    stream.typeData.video.width = impl.output.width();
    stream.typeData.video.height = impl.output.height();
}

void VideoCaptureEncoderTest::reloadGenerator(const Config::PanoramaVideoStream& stream) {
    const auto& s = stream.typeData.video.capture.implData.encoder_test();
    impl_->loadGenerator(s.generator_type, s.shadertoy_id, s.size_px);
}

void VideoCaptureEncoderTest::loadShadertoyShader(const Config::PanoramaVideoStream& stream) {
    const auto& s = stream.typeData.video.capture.implData.encoder_test();
    if (s.generator_type != GeneratorType::shadertoy || s.shadertoy_id.empty()) return;
    // The press is the consent; a list that cannot be written only means asking again next time.
    if (!confirm_shadertoy_id(impl_->options.consentFile, s.shadertoy_id)) {
        MIRN_LOG_WARN("Shadertoy shader \"%s\" runs now but is not remembered as confirmed", s.shadertoy_id.c_str());
    }
    impl_->loadGenerator(s.generator_type, s.shadertoy_id, s.size_px, true);
}

bool VideoCaptureEncoderTest::generatorReady() const { return impl_->program.valid(); }
bool VideoCaptureEncoderTest::downloadPending() const { return impl_->download != nullptr; }
bool VideoCaptureEncoderTest::awaitingConfirmation() const { return impl_->awaitingConfirmation; }
int32_t VideoCaptureEncoderTest::frameCounter() const { return impl_->frame; }
double VideoCaptureEncoderTest::generatorTime() const { return impl_->time; }
bool VideoCaptureEncoderTest::pacingThreadRunning() const { return impl_->pacing.running(); }

}  // namespace Mirn
