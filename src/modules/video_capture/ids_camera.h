#pragma once
// Mirn::IdsCamera: one uEye camera opened through the uEye library, found by its serial number;
// the handle owns the camera and closes it when it goes. A camera another program holds is not
// opened: the handle then only says so (inUse), and the uEye source tries again later.
//
// Threads: fromSerial runs on the capture threads of the uEye sources, one at a time in the whole
// process (listing and opening cameras concurrently confuses the driver); the handle belongs to
// one source.

#include <cstdint>
#include <string>

namespace Mirn {

struct IdsInterface;

class IdsCamera {
public:
    IdsCamera() = default;
    explicit IdsCamera(const IdsInterface* ids) : ids_(ids) {}
    // Logs why a camera cannot be opened ("Can't find camera with serial no: %s", ...); a first
    // failed open is retried once with the firmware-update bit ("Updating camera firmware").
    static IdsCamera fromSerial(const IdsInterface* ids, const std::string& serial);
    ~IdsCamera();
    IdsCamera(IdsCamera&& other) noexcept;
    IdsCamera& operator=(IdsCamera&& other) noexcept;
    IdsCamera(const IdsCamera&) = delete;
    IdsCamera& operator=(const IdsCamera&) = delete;

    bool valid() const { return handle_ != 0; }
    uint32_t handle() const { return handle_; }
    bool inUse() const { return inUse_; }

private:
    void close();

    const IdsInterface* ids_ = nullptr;
    uint32_t handle_ = 0;
    bool inUse_ = false;
};

}  // namespace Mirn
