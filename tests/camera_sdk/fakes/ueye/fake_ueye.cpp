// A stand-in for the uEye library: every export the program resolves (built once more without
// is_Transfer and is_AutoParameter, as an older library lacks them). It lists the cameras a test
// scripts (fake_ueye_camera.cpp), none at first.

#include <cstdint>
#include <mutex>

#include "fake_sdk_events.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
struct State {
    std::mutex mutex;
    FakeSdkEventSink sink = nullptr;
};

State& state() {
    static State s;
    return s;
}

__attribute__((destructor)) void unloaded() {
    if (state().sink != nullptr) state().sink("ueye:unloaded");
}
}  // namespace

FAKE_EXPORT void fake_ueye_set_event_sink(FakeSdkEventSink sink) {
    std::lock_guard lock(state().mutex);
    state().sink = sink;
}

// The library's exports are the scripted cameras' (fake_ueye_camera.cpp).
