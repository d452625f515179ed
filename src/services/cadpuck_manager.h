#pragma once
// CadPuckManager: the six-axis 3D mouse, through the spacenavd daemon (libspnav). When the
// daemon answers, a thread of its own ("3D Mouse") waits on the daemon's socket and turns its
// motion events into six floats (translation x, y, z, rotation x, y, z, the daemon's integers
// unchanged); button events change nothing. The values live in one process-wide record under the
// mutex "CadPuckManager::SharedData"; they hold until the next motion event, with no decay.
//
// The engine creates the manager and keeps it even when it is empty (no daemon, no device):
// readers test the handle. getMotion answers whether or not the handle is empty (zeros before
// the first event), and keeps the last values after the manager is gone.
//
// The trap: libspnav has one connection per process, so one manager may be open at a time; a
// second creation while one is open is a programming error.

#include <memory>
#include <string>

#include "gui/gizmo/cadpuck_motion.h"

namespace Mirn {

class CadPuckManager : public CadPuckMotionSource {
public:
    struct New {
        // Empty without a daemon (or without a device on a daemon that reports its devices).
        // Main thread (engine creation).
        static CadPuckManager create(const std::string& applicationName);
    };
    CadPuckManager();
    ~CadPuckManager() override;  // stops the thread and closes the connection
    CadPuckManager(CadPuckManager&&) noexcept;
    CadPuckManager& operator=(CadPuckManager&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // Any thread: a copy of the process-wide record's motion.
    void getMotion(float motion[6]) const override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
