// A stand-in for the Arena C library: every export the program resolves. The system opens
// (unless a control entry scripts a failure); it lists the cameras a test scripts
// (fake_arena_camera.cpp), none at first.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "fake_sdk_events.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr int32_t kNotAvailable = -1;

struct State {
    std::mutex mutex;
    int32_t openResult = 0;
    int32_t openSystems = 0;
    std::vector<std::pair<std::string, int32_t>> calls;
    FakeSdkEventSink sink = nullptr;
};

State& state() {
    static State s;
    return s;
}

void count(const char* function) {
    std::lock_guard lock(state().mutex);
    for (auto& entry : state().calls) {
        if (entry.first == function) {
            ++entry.second;
            return;
        }
    }
    state().calls.emplace_back(function, 1);
}

int system_marker;  // the address handed out as the open system

__attribute__((destructor)) void unloaded() {
    if (state().sink != nullptr) state().sink("arena:unloaded");
}
}  // namespace

// ---- control entries ----

// The result acOpenSystem gives from now on (0: it opens).
FAKE_EXPORT void fake_arena_set_open_result(int32_t result) {
    std::lock_guard lock(state().mutex);
    state().openResult = result;
}

FAKE_EXPORT int32_t fake_arena_calls(const char* function) {
    std::lock_guard lock(state().mutex);
    for (const auto& entry : state().calls) {
        if (entry.first == function) return entry.second;
    }
    return 0;
}

// Systems opened and not closed.
FAKE_EXPORT int32_t fake_arena_open_systems() {
    std::lock_guard lock(state().mutex);
    return state().openSystems;
}

FAKE_EXPORT void fake_arena_set_event_sink(FakeSdkEventSink sink) {
    std::lock_guard lock(state().mutex);
    state().sink = sink;
}

// ---- the library's exports ----

FAKE_EXPORT int32_t acOpenSystem(void** system) {
    count("acOpenSystem");
    std::lock_guard lock(state().mutex);
    if (state().openResult != 0) return state().openResult;
    ++state().openSystems;
    *system = &system_marker;
    return 0;
}

FAKE_EXPORT int32_t acCloseSystem(void* system) {
    count("acCloseSystem");
    FakeSdkEventSink sink;
    {
        std::lock_guard lock(state().mutex);
        if (system != &system_marker) return kNotAvailable;
        --state().openSystems;
        sink = state().sink;
    }
    if (sink != nullptr) sink("arena:acCloseSystem");
    return 0;
}

FAKE_EXPORT int32_t acGetLastErrorMessage(char* text, size_t* length) {
    count("acGetLastErrorMessage");
    static const char kText[] = "not available in the stand-in";
    if (*length == 0) return kNotAvailable;
    const size_t n = std::min(*length - 1, sizeof(kText) - 1);
    std::memcpy(text, kText, n);
    text[n] = '\0';
    *length = n + 1;
    return 0;
}

// The device, node-map, stream and buffer exports are the scripted cameras' (fake_arena_camera.cpp).
