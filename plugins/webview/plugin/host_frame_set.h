#pragma once
// The station's end of a web view's shared frame set: the two images, their lock objects with
// the robust process-shared mutexes they name, and the update counter, created in POSIX shared
// memory (mode 0600, names unique to this process and set) for one view size, and removed again
// when the set goes. The child only opens what the Setup names.
//
// readNewest() hands the image that the counter names to the caller, while holding its mutex,
// when the counter moved since the last take (takeNewest() copies it); rows stay bottom-up, as an
// image drawn in the view's pixel space (y up) shows them upright. Render thread of the plug-in (one owner); the child writes
// concurrently.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "plugins/webview/ipc_message/messages.h"

namespace Mirn::Webview {

class HostFrameSet {
public:
    struct New {
        // Empty (reason in `error`) when an object cannot be made; sides must be positive.
        static std::unique_ptr<HostFrameSet> create(int32_t width, int32_t height, std::string* error);
    };
    ~HostFrameSet();
    HostFrameSet(const HostFrameSet&) = delete;
    HostFrameSet& operator=(const HostFrameSet&) = delete;

    const Setup& setup() const { return setup_; }
    int32_t width() const { return setup_.width; }
    int32_t height() const { return setup_.height; }
    uint64_t counter() const;
    // The newest frame as RGBA rows bottom-up (width x height x 4 bytes) into `rgba`, when one
    // was written since the last take; false otherwise.
    bool takeNewest(std::vector<uint8_t>& rgba);
    // The same without the copy: `read` gets the shared image itself (width x height x 4 bytes),
    // under its mutex, so the child writes the other one meanwhile and waits for this one only
    // if it finishes that first. Keep `read` short.
    bool readNewest(const std::function<void(const uint8_t* rgba, size_t bytes)>& read);
    // Waits, at most `limit`, until a frame was written since the last take; whether one was.
    bool waitForNew(std::chrono::microseconds limit) const;

private:
    struct Object {
        std::string name;  // with its leading "/"
        void* address = nullptr;
        size_t size = 0;
    };
    HostFrameSet() = default;
    static bool make(const std::string& name, size_t size, Object& out, std::string* error);

    Setup setup_;
    Object imageA_, imageB_, lockA_, lockB_, mutexA_, mutexB_, counter_;
    uint64_t taken_ = 0;
};

}  // namespace Mirn::Webview
