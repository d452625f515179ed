#pragma once
// Mirn::IdsImage: one image buffer of a uEye camera, allocated through the uEye API and owned by
// this handle (freed when it goes). Move-only; a moved-from image is empty and frees nothing.
//
// Threads: the capture thread of the uEye source makes and uses it; its owner tears it down after
// joining that thread, while the camera is still open.

#include <cstdint>

namespace Mirn {

struct IdsInterface;

class IdsImage {
public:
    IdsImage() = default;
    // is_AllocImageMem with 8 bits per byte of a pixel; a failure is logged ("Failed to allocate
    // image memory") and gives an image without memory.
    static IdsImage allocate(const IdsInterface* ids, uint32_t camera, int32_t width, int32_t height,
                             int32_t bytesPerPixel);
    ~IdsImage();
    IdsImage(IdsImage&& other) noexcept;
    IdsImage& operator=(IdsImage&& other) noexcept;
    IdsImage(const IdsImage&) = delete;
    IdsImage& operator=(const IdsImage&) = delete;

    bool valid() const { return memory_ != nullptr; }
    char* memory() const { return memory_; }
    int32_t id() const { return id_; }

private:
    void free();

    const IdsInterface* ids_ = nullptr;
    uint32_t camera_ = 0;
    char* memory_ = nullptr;
    int32_t id_ = 0;
};

}  // namespace Mirn
