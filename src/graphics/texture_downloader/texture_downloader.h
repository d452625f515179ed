#pragma once
// Mirn::TextureDownloader: reads a texture that the render thread produces every frame back
// into CPU memory without stalling the render thread. Each update puts the picture into one of
// three targets and hands it to a worker thread "Texture download", with its own context sharing
// the window's, which reads it into one of four images and publishes it for the next update: the
// owner sees each picture one update after it was drawn, as a plain pointer.
// 8-bit RGB or RGBA pictures without a channel swizzle are copied as they are and the worker
// reorders the bytes into the wanted layout (RGBA, RGB, BGRA, ARGB, flipped or not) on the CPU;
// the YCbCr layouts (UYVY, v210) and other inputs are converted by a drawn pass on the render
// thread. A drawn pass costs llvmpipe more than the whole read-back of a 720p picture.
//
// Render thread, every method. The worker takes the waiting target under the hand-over lock and
// holds the lock only for that bookkeeping: the render thread never waits for a download (a
// picture the worker has not taken yet is replaced by the newer one).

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

    // Once per frame while an image is wanted: copies or converts `input` and hands it to the
    // worker. True when an image is published (the newest one the worker completed). A change of size, input format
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
