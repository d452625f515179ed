#include "graphics/texture_downloader/texture_downloader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "graphics/gl/fbo.h"
#include "graphics/gl/gl_context.h"
#include "graphics/gl/global.h"
#include "graphics/gl/pbo.h"
#include "graphics/gl/sync_fence.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "graphics/shader/shader_factory.h"
#include "types/frame/video_capture_format.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

constexpr int32_t kPboCount = 5;
// A published image needs this many downloads of the current kind.
constexpr uint64_t kDownloadsBeforePublishing = 5;

struct Conversion {
    int32_t shader;  // index into Impl::shaders
    TextureFormat output;  // Invalid: the input's format
};

enum ShaderIndex { kRgbaToRgba, kRgbToUyvy, kRgbaToBgra, kRgbaToArgb, kRgbToV210, kCopy, kShaderCount };

Conversion conversion_of(DownloadFormat format) {
    switch (format) {
        case DownloadFormat::same: return {kRgbaToRgba, TextureFormat::Invalid};
        case DownloadFormat::uyvy: return {kRgbToUyvy, TextureFormat::RGBA};
        case DownloadFormat::rgb: return {kRgbaToRgba, TextureFormat::RGB};
        case DownloadFormat::v210: return {kRgbToV210, TextureFormat::RGBA8UI};
        case DownloadFormat::rgba: return {kRgbaToRgba, TextureFormat::RGBA};
        case DownloadFormat::argb: return {kRgbaToArgb, TextureFormat::RGBA};
        case DownloadFormat::bgra: return {kRgbaToBgra, TextureFormat::RGBA};
        case DownloadFormat::rgb_unflipped: return {kCopy, TextureFormat::RGB};
        default: dump_core_and_abort("Invalid enum value");
    }
}

}  // namespace

Vec2i download_output_size(DownloadFormat format, Vec2i size) {
    switch (format) {
        case DownloadFormat::uyvy: return {size.x / 2, size.y};
        case DownloadFormat::v210: return {v210_row_bytes(size.x) / 4, size.y};
        default: conversion_of(format); return size;
    }
}

struct TextureDownloader::Impl {
    GlContext context;
    std::mutex mutex;  // the hand-over: held by the worker for a whole step
    std::condition_variable wake;
    std::atomic<bool> running{false};
    NamedThread worker;

    bool started = false;
    Vec2i outputSize;
    TextureFormat inputFormat = TextureFormat::Invalid;
    TextureFormat outputFormat = TextureFormat::Invalid;
    DownloadFormat format = DownloadFormat::same;
    Texture targets[2];
    SyncFence fence;
    Texture* handOver = nullptr;  // under the mutex
    const uint8_t* latest = nullptr;    // under the mutex
    const uint8_t* published = nullptr;
    std::atomic<uint64_t> downloads{0};
    int64_t frameBytes = 0;

    Fbo fbo;
    Shader shaders[kShaderCount];
    Mesh quad;
    int32_t targetIndex = 0;

    static void workerMain(void* self) { static_cast<Impl*>(self)->work(); }

    void work() {
        std::unique_lock lock(mutex);
        GlContext::Scope current = context.makeCurrent();
        std::optional<Pbo> pbos[kPboCount];
        bool mapped[kPboCount] = {};
        for (std::optional<Pbo>& pbo : pbos) pbo.emplace(PboType::Pack, frameBytes);
        int32_t c = 0;
        while (running.load()) {
            if (!wake.wait_for(lock, std::chrono::milliseconds(10), [&] { return handOver != nullptr || !running; }))
                continue;
            if (!running.load()) break;
            handOver->downloadToPbo(*pbos[(c + 4) % kPboCount]);
            handOver = nullptr;
            // Filled one step ago: mapping waits for that read-back only.
            const int32_t ready = (c + 3) % kPboCount;
            const void* image = pbos[ready]->map(PboAccess::Read);
            mapped[ready] = true;
            latest = downloads.load() < kDownloadsBeforePublishing ? nullptr : static_cast<const uint8_t*>(image);
            // Mapped three steps ago: the owner's image of two updates ago lives there.
            if (mapped[c]) {
                pbos[c]->unmap();
                mapped[c] = false;
            }
            context.swapBuffers();
            c = (c + 1) % kPboCount;
            downloads.fetch_add(1);
        }
        for (int32_t i = 0; i < kPboCount; ++i) {
            if (mapped[i]) pbos[i]->unmap();
            pbos[i].reset();
        }
        latest = nullptr;
    }

    void stop() {
        running = false;
        wake.notify_all();
        worker.join();
    }

    void restart(Vec2i size, TextureFormat input, DownloadFormat wanted) {
        stop();
        outputSize = size;
        inputFormat = input;
        format = wanted;
        const Conversion conversion = conversion_of(wanted);
        outputFormat = conversion.output == TextureFormat::Invalid ? input : conversion.output;
        for (Texture& target : targets) {
            target = Texture::create(size, TextureType::Tex2d, outputFormat, TextureFilter::Linear,
                                     TextureWrap::ClampToEdge);
        }
        {
            std::lock_guard lock(mutex);
            latest = nullptr;
            handOver = nullptr;
        }
        published = nullptr;
        downloads = 0;
        fence.reset();
        frameBytes = int64_t{size.x} * size.y * bytes_per_pixel(outputFormat);
        running = true;
        started = true;
        worker.start(&Impl::workerMain, this, "Texture download");
    }

    void draw(const Texture& input, ColorFormat colorFormat, const Texture& target) {
        Shader& shader = shaders[conversion_of(format).shader];
        shader.setTexture("tex", input);
        if (format == DownloadFormat::uyvy || format == DownloadFormat::v210) {
            shader.setInt("color_format", static_cast<int32_t>(colorFormat));
        }
        const ViewportRect viewport = get_viewport();
        fbo.attachTexture(TargetAttachment::Color, target, CubeFace::None, 0);
        set_viewport_size(target.size());
        set_blending(false, BlendFactor::One, BlendFactor::Zero);
        fbo.bind(true);
        quad.draw(shader);
        fbo.unbind();
        set_viewport_rect(viewport);
    }
};

TextureDownloader::TextureDownloader() = default;

TextureDownloader::~TextureDownloader() {
    if (impl_) impl_->stop();
}

TextureDownloader::TextureDownloader(TextureDownloader&&) noexcept = default;

TextureDownloader& TextureDownloader::operator=(TextureDownloader&& other) noexcept {
    if (this != &other) {
        if (impl_) impl_->stop();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

TextureDownloader TextureDownloader::create(Window& window, ShaderFactory& factory, MeshFactory& meshes) {
    TextureDownloader downloader;
    auto impl = std::make_unique<Impl>();
    impl->context = GlContext::New::create(&window);
    MIRN_ASSERT(impl->context.valid());
    impl->shaders[kRgbaToRgba] = factory.createVertFrag("quad_flip_v", "rgba_to_rgba");
    impl->shaders[kRgbToUyvy] = factory.createVertFrag("copy", "rgb_to_uyvy");
    impl->shaders[kRgbaToBgra] = factory.createVertFrag("quad_flip_v", "rgba_to_bgra");
    impl->shaders[kRgbaToArgb] = factory.createVertFrag("quad_flip_v", "rgba_to_argb");
    impl->shaders[kRgbToV210] = factory.createVertFrag("copy", "rgb_to_v210");
    impl->shaders[kCopy] = factory.instanceVertFrag("copy");
    impl->quad = meshes.instanceVertTex("full_render_quad");
    downloader.impl_ = std::move(impl);
    return downloader;
}

bool TextureDownloader::update(const Texture& input, DownloadFormat format, ColorFormat colorFormat) {
    if (!impl_ || !input.valid()) return false;
    Impl& d = *impl_;
    const Vec2i size = download_output_size(format, input.size());
    if (size.x <= 0 || size.y <= 0) return false;
    if (!d.started || size != d.outputSize || input.format() != d.inputFormat || format != d.format) {
        d.restart(size, input.format(), format);
    }
    // The previous conversion must be complete before the worker's context reads it.
    if (d.fence.isValid()) d.fence.wait();
    Texture* drawTarget = nullptr;
    {
        std::lock_guard lock(d.mutex);
        const int32_t i = d.targetIndex;
        d.handOver = &d.targets[i];
        d.published = d.latest;
        d.targetIndex = (i + 1) % 2;
        drawTarget = &d.targets[d.targetIndex];
    }
    d.draw(input, colorFormat, *drawTarget);
    d.fence = create_fence_sync();
    d.wake.notify_one();
    return d.published != nullptr;
}

DownloadedImage TextureDownloader::latestImage() const {
    if (!impl_ || impl_->published == nullptr) return {};
    const Impl& d = *impl_;
    return {d.published, static_cast<int32_t>(d.frameBytes)};
}

uint64_t TextureDownloader::size() const {
    if (!impl_) return 0;
    return static_cast<uint32_t>(impl_->outputSize.x) | (uint64_t{static_cast<uint32_t>(impl_->outputSize.y)} << 32);
}

void TextureDownloader::releaseImage() {
    if (!impl_) return;
    impl_->downloads = 0;
    std::lock_guard lock(impl_->mutex);
    impl_->latest = nullptr;
    impl_->published = nullptr;
}

}  // namespace Mirn
