#pragma once
// Mirn::TextureFactory: textures from image files and encoded image bytes, answered at once.
// A texture that is loaded and still in use is shared; otherwise the caller gets a 1 x 1
// transparent placeholder right away while the GL worker decodes, and update() (once per frame)
// swaps the real image into the placeholder's handle, so every holder shows it from then on.
// The caches hold weak references: a texture nobody uses any more is freed, and asking again
// loads it again. Keys ignore filter, wraps and flip: a live key answers with the first
// request's texture.
//
// Render thread only; the decode jobs run on the GL worker and hand their results back through
// two named, mutex-guarded lists.

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/texture/texture.h"
#include "utils/slice.h"

namespace Mirn {

class GlAsyncWorker;

enum class TextureDataType : int32_t {
    EncodedImage = 0,  // any format the image decoder reads; the only kind that is decoded
};

class TextureFactory {
public:
    TextureFactory();
    ~TextureFactory();
    TextureFactory(TextureFactory&&) noexcept;
    TextureFactory& operator=(TextureFactory&&) noexcept;

    // `worker` runs the decodes; it must outlive the factory and be started before the first
    // load finishes (a handle whose service is made later may be given).
    static TextureFactory create(GlAsyncWorker& worker);
    bool valid() const { return impl_ != nullptr; }

    // The cached texture of this exact path text, or a placeholder with a queued load; an
    // empty path gives an empty texture. "%20" in the path opens a file with a space there.
    Texture instanceFromPath(const std::string& path, TextureFilter filter, TextureWrap wrapS, TextureWrap wrapT,
                             bool flip);
    // The cached texture of these exact bytes, or a placeholder with a queued decode of a copy.
    // A cache hit compares the bytes, not only their hash.
    Texture instanceFromData(Slice<const uint8_t> bytes, TextureDataType type, TextureFilter filter,
                             TextureWrap wrapS, TextureWrap wrapT, bool flip);
    // Once per frame: finished loads take over their placeholders' handles.
    void update();
    void clearPathCache();
    void destroy();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
