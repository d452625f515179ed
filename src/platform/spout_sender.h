#pragma once
// Mirn::SpoutSender: publishing an OpenGL texture to other programs on the same machine under a
// sender name (Spout, a Windows library of shared DirectX textures). The virtual and cubemap
// cameras share their pictures through it. This platform has no Spout library: open() gives
// null: the program says once that sharing is not available, and a camera whose share switch is
// turned on turns it off again with "Failed to init Spout".
//
// Threads: the render thread (the sender sends from its GL context).

#include <cstdint>
#include <memory>
#include <string>

namespace Mirn {

class SpoutSender {
public:
    virtual ~SpoutSender() = default;
    // The library's sender interface, or null where there is none (always here).
    static std::unique_ptr<SpoutSender> open();

    virtual bool isInitialized() = 0;
    virtual void releaseSender(uint32_t delayMs) = 0;
    virtual bool createSender(const std::string& name, uint32_t width, uint32_t height, uint32_t format) = 0;
    virtual bool sendTexture(uint32_t textureId, uint32_t textureTarget, uint32_t width, uint32_t height,
                             bool invert, uint32_t hostFramebuffer) = 0;
};

}  // namespace Mirn
