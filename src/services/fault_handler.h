#pragma once
// Mirn::FaultHandler: fault codes that parts of the program raise during a frame (states of the
// installation that plug-ins driving a vehicle must react to, such as a missing headset),
// published once per frame as the list of active faults. A code is active for the frame after
// the one it was raised in; a lasting condition is raised again every frame.
// Render thread only; not guarded.

#include <cstdint>
#include <memory>

#include "utils/slice.h"

namespace Mirn {

enum FaultCode : int32_t {
    kFaultHmdMissing = 0,   // the selected headset's camera is missing or not ready
    kFaultHmdInactive = 1,  // the headset is not in active use
};

class FaultHandler {
public:
    struct New {
        static FaultHandler create();
    };
    FaultHandler();
    ~FaultHandler();
    FaultHandler(FaultHandler&&) noexcept;
    FaultHandler& operator=(FaultHandler&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    void raise(int32_t code);  // raising a code twice keeps one entry
    // Active := the codes raised since the last update; the raised set is emptied.
    void update();
    int32_t count() const;
    // The active codes, valid until the next update.
    Slice<const int32_t> list() const;
    // What the plug-in host hands on: with a null array, *count := the number of active codes;
    // with an array, copies at most *count codes in list order and stores how many it copied.
    // A null count does nothing.
    void copyActive(int32_t* count, int32_t* codes) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
