#pragma once
// The station's end of a web view's shared frame set: the two images, their lock objects with
// the robust process-shared mutexes they name, and the update counter, created in POSIX shared
// memory (mode 0600, names unique to this process and set) for one view size, and removed again
// when the set goes. The child only opens what the Setup names. The set holds a lock (flock) on
// its counter object for as long as it lives, so that what a station that was killed or crashed
// left behind is told from the sets of stations that run: the first set a process makes removes
// those (remove_frame_sets_of_ended_stations).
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
    // `lockedFd`: the descriptor is kept there, with the object's lock taken.
    static bool make(const std::string& name, size_t size, Object& out, std::string* error,
                     int* lockedFd = nullptr);

    Setup setup_;
    Object imageA_, imageB_, lockA_, lockB_, mutexA_, mutexB_, counter_;
    int counterFd_ = -1;  // holds the lock that says the set's station runs
    uint64_t taken_ = 0;
};

// Removes from /dev/shm the frame sets (their five objects and the two mutex objects their lock
// objects name) whose station ended without removing them: killed or crashed. A set counts as
// its station's while the lock on its counter object is held; one whose lock is free is left
// alone while the process its name gives runs and was started before the set was made (that
// station is making it this instant). Sets of other users are not touched. How many were removed.
size_t remove_frame_sets_of_ended_stations();

}  // namespace Mirn::Webview
