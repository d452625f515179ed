#include "graphics/texture_downloader/texture_downloader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include <glad/gl.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include "graphics/gl/fbo.h"
#include "graphics/gl/gl_context.h"
#include "graphics/gl/global.h"
#include "graphics/gl/sync_fence.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "graphics/shader/shader_factory.h"
#include "types/frame/video_capture_format.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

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

namespace {

// Byte reorders of an 8-bit RGB or RGBA picture (every format but the YCbCr ones) need no shader:
// the render thread copies the picture as it is and the worker reorders the bytes while it has
// them. A drawn conversion of a 720p picture costs llvmpipe more than the whole read-back.
bool reorders_on_worker(const Texture& input, DownloadFormat format) {
    if (format == DownloadFormat::uyvy || format == DownloadFormat::v210) return false;
    if (input.type() != TextureType::Tex2d) return false;
    if (input.format() != TextureFormat::RGBA && input.format() != TextureFormat::RGB) return false;
    return input.tex()->hasIdentitySwizzle();  // a copy keeps stored channels; a sample swizzles
}

// RGBA rows bottom first (as GL returns them; an RGB picture reads with alpha 1) into the layout
// of `format`, top row first except for rgb_unflipped (libyuv: a negative height reads upwards).
void reorder_rgba(const uint8_t* rgba, Vec2i size, DownloadFormat format, TextureFormat input, uint8_t* out) {
    const int32_t w = size.x;
    const int32_t flipped = format == DownloadFormat::rgb_unflipped ? size.y : -size.y;
    const bool threeBytes = format == DownloadFormat::rgb || format == DownloadFormat::rgb_unflipped ||
                            (format == DownloadFormat::same && input == TextureFormat::RGB);
    if (threeBytes) {
        libyuv::ARGBToRGB24(rgba, w * 4, out, w * 3, w, flipped);  // drops byte 3 of each pixel
    } else if (format == DownloadFormat::bgra) {
        libyuv::ARGBToABGR(rgba, w * 4, out, w * 4, w, flipped);  // swaps bytes 0 and 2
    } else if (format == DownloadFormat::argb) {
        libyuv::ARGBToRGBA(rgba, w * 4, out, w * 4, w, flipped);  // byte 3 first
    } else {
        libyuv::ARGBCopy(rgba, w * 4, out, w * 4, w, flipped);
    }
}

}  // namespace

struct TextureDownloader::Impl {
    // Three targets: one waiting for the worker, one it reads, one the render thread fills.
    static constexpr int32_t kTargetCount = 3;
    // Four images: the latest, the published, the one published before it (still the owner's
    // until the second-next update) and the one the worker writes.
    static constexpr int32_t kImageCount = 4;
    static constexpr int32_t kBandRows = 32;  // 160 KB of a 1280-pixel picture

    GlContext context;
    std::mutex mutex;  // the hand-over, held only for its bookkeeping
    std::condition_variable wake;
    std::atomic<bool> running{false};
    NamedThread worker;

    bool started = false;
    bool reorders = false;  // copied by the render thread, reordered by the worker
    Vec2i outputSize;
    TextureFormat inputFormat = TextureFormat::Invalid;
    TextureFormat outputFormat = TextureFormat::Invalid;
    DownloadFormat format = DownloadFormat::same;
    Texture targets[kTargetCount];
    std::vector<uint8_t> images[kImageCount];
    // Under the mutex: the target waiting for the worker and the fence after its filling, the
    // target the worker reads, and the indices of the images (-1: none).
    int32_t pending = -1;
    SyncFence pendingFence;
    int32_t reading = -1;
    int32_t latest = -1;
    int32_t published = -1;
    int32_t previous = -1;
    std::atomic<uint64_t> downloads{0};
    int64_t frameBytes = 0;

    Fbo fbo;
    Shader shaders[kShaderCount];
    Mesh quad;

    static void workerMain(void* self) { static_cast<Impl*>(self)->work(); }

    void work() {
        GlContext::Scope current = context.makeCurrent();
        std::vector<uint8_t> rgba;
        while (running.load()) {
            int32_t target = -1;
            int32_t image = -1;
            SyncFence fence;
            {
                std::unique_lock lock(mutex);
                if (!wake.wait_for(lock, std::chrono::milliseconds(10), [&] { return pending >= 0 || !running; }))
                    continue;
                if (!running.load()) break;
                target = std::exchange(pending, -1);
                fence = std::move(pendingFence);
                reading = target;
                for (int32_t i = 0; i < kImageCount && image < 0; ++i) {
                    if (i != latest && i != published && i != previous) image = i;
                }
            }
            // The render thread's copy or conversion must be complete before this context reads.
            fence.wait();
            fence.reset();
            uint8_t* out = images[image].data();
            const Texture& picture = targets[target];
            if (reorders) {
                // In bands that stay in the cache between the read and the reorder.
                const int32_t w = outputSize.x, h = outputSize.y;
                const int64_t rowBytes = frameBytes / h;
                const bool flips = format != DownloadFormat::rgb_unflipped;
                rgba.resize(static_cast<size_t>(w) * kBandRows * 4);
                for (int32_t y = 0; y < h; y += kBandRows) {
                    const int32_t rows = std::min(kBandRows, h - y);
                    glGetTextureSubImage(picture.id(), 0, 0, y, 0, w, rows, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                         MIRN_CAST(int32_t, rgba.size()), rgba.data());
                    const int64_t outRow = flips ? h - y - rows : y;
                    reorder_rgba(rgba.data(), {w, rows}, format, inputFormat, out + outRow * rowBytes);
                }
            } else {
                const_cast<Texture&>(picture).download(Slice<uint8_t>(out, MIRN_CAST(int32_t, frameBytes)));
            }
            std::lock_guard lock(mutex);
            reading = -1;
            const uint64_t done = downloads.fetch_add(1) + 1;
            latest = done > kDownloadsBeforePublishing ? image : -1;
        }
    }

    void stop() {
        running = false;
        wake.notify_all();
        worker.join();
        pending = -1;
        pendingFence.reset();
        reading = -1;
    }

    void restart(Vec2i size, const Texture& input, DownloadFormat wanted, bool reorder) {
        stop();
        outputSize = size;
        inputFormat = input.format();
        format = wanted;
        reorders = reorder;
        const Conversion conversion = conversion_of(wanted);
        outputFormat = conversion.output == TextureFormat::Invalid ? inputFormat : conversion.output;
        // Reordered pictures are copied as they are: the targets take the input's format.
        for (Texture& target : targets) {
            target = Texture::create(size, TextureType::Tex2d, reorders ? inputFormat : outputFormat,
                                     TextureFilter::Linear, TextureWrap::ClampToEdge);
        }
        frameBytes = int64_t{size.x} * size.y * bytes_per_pixel(outputFormat);
        for (std::vector<uint8_t>& image : images) image.assign(static_cast<size_t>(frameBytes), 0);
        latest = published = previous = -1;
        downloads = 0;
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
    const bool reorders = reorders_on_worker(input, format);
    if (!d.started || size != d.outputSize || input.format() != d.inputFormat || format != d.format ||
        reorders != d.reorders) {
        d.restart(size, input, format, reorders);
    }
    int32_t target = 0;
    {
        std::lock_guard lock(d.mutex);
        d.previous = d.published;
        d.published = d.latest;
        while (target == d.pending || target == d.reading) ++target;
    }
    if (d.reorders) {
        d.targets[target].copyFrom(input);
    } else {
        d.draw(input, colorFormat, d.targets[target]);
    }
    SyncFence fence = create_fence_sync();
    gl_flush();  // the worker's context waits for this fence: it must reach the GPU
    {
        std::lock_guard lock(d.mutex);
        // A picture the worker has not taken yet is dropped for the newer one: never wait for it.
        d.pending = target;
        d.pendingFence = std::move(fence);
    }
    d.wake.notify_one();
    return d.published >= 0;
}

DownloadedImage TextureDownloader::latestImage() const {
    if (!impl_ || impl_->published < 0) return {};
    const Impl& d = *impl_;
    return {d.images[d.published].data(), static_cast<int32_t>(d.frameBytes)};
}

uint64_t TextureDownloader::size() const {
    if (!impl_) return 0;
    return static_cast<uint32_t>(impl_->outputSize.x) | (uint64_t{static_cast<uint32_t>(impl_->outputSize.y)} << 32);
}

void TextureDownloader::releaseImage() {
    if (!impl_) return;
    std::lock_guard lock(impl_->mutex);
    impl_->downloads = 0;
    impl_->latest = -1;
    // The owner may still read the image it was given until the second-next update.
    if (impl_->published >= 0) impl_->previous = impl_->published;
    impl_->published = -1;
}

}  // namespace Mirn
