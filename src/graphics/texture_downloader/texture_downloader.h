#pragma once
// Mirn::TextureDownloader: reads a texture that the render thread produces every frame back
// into CPU memory without stalling the render thread. Each update converts the texture on the
// GPU into the wanted layout (RGBA, RGB, BGRA, ARGB, UYVY or v210) in one of two alternating
// targets; a worker thread "Texture download", with its own context sharing the window's,
// copies the previous conversion into one of five pixel buffers and maps an earlier one, so the
// latest complete image is a plain pointer into mapped memory, one frame behind.
//
// Render thread, every method. The worker touches only the hand-over slot, the latest image,
// the download counter and its own buffers and context.

#include <cstdint>
#include <memory>

#include "common/settings_enums.h"
#include "graphics/texture/texture.h"

namespace Mirn {

class MeshFactory;
class ShaderFactory;
class Window;

enum class DownloadFormat : int32_t {
    same = 0,           // the input's own format
    uyvy = 1,           // 4:2:2, half as many RGBA texels as pixels
    rgb = 2,
    v210 = 3,           // RGBA8UI texels: 10-bit 4:2:2 in 128 bytes per 48 pixels
    rgba = 4,
    argb = 5,
    bgra = 6,
    rgb_unflipped = 7,  // bottom row first, as OpenGL stores it
};

// The converted image's size for an input of `size` (the height never changes).
Vec2i download_output_size(DownloadFormat format, Vec2i size);

struct DownloadedImage {
    const uint8_t* data = nullptr;
    int32_t size = 0;  // bytes: width x height x bytes per pixel of the output
};

class TextureDownloader {
public:
    TextureDownloader();
    ~TextureDownloader();
    TextureDownloader(TextureDownloader&&) noexcept;
    TextureDownloader& operator=(TextureDownloader&&) noexcept;

    // A worker context shared with the window's; without one (no window, headless) the program
    // cannot read back at all: fatal. The conversion programs and quad come from the factories.
    // The worker starts at the first update.
    static TextureDownloader create(Window& window, ShaderFactory& shaders, MeshFactory& meshes);
    bool valid() const { return impl_ != nullptr; }

    // Once per frame while an image is wanted: converts `input` and hands the previous
    // conversion to the worker. True when an image is published. A change of size, input format
    // or download format restarts the worker; nothing is published until five downloads of the
    // new kind have completed. An input whose output would be empty does nothing.
    bool update(const Texture& input, DownloadFormat format, ColorFormat colorFormat);
    // The published image; valid until the second-next update. Empty when none.
    DownloadedImage latestImage() const;
    // Output width (low 32 bits) and height (high 32 bits); 0 for an empty downloader.
    uint64_t size() const;
    // Forget the images: the next one is published after five new downloads (a read-back that
    // starts after a pause must not return a stale picture).
    void releaseImage();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
