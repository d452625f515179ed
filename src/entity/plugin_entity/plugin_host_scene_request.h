#pragma once
// One request record of the scene parameter chains as the host reads it, the statuses of the
// walk and what one request answered; shared by the files that answer request kinds
// (plugin_host_scene_params.cpp, plugin_host_scene_requests.cpp). Not for use elsewhere.
//
// Fields are read and written with memcpy at their byte offsets: the records come from C code
// with its own alignment, so no host type is laid over them.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Mirn {
class Engine;
}

namespace Mirn::plugin_host {

enum SceneStatus : int32_t {
    kOk = 0,
    kFailed = 1,
    kUnknownKind = 2,
    kNoEntity = 3,
    kOutOfRange = 4,
    kNotAvailable = 5,
    kCannotRead = 6,
    kCannotWrite = 7,
    kNullPointer = 8,
    kMissing = 10,
};

struct Request {
    uint8_t* base;
    template <typename T>
    T get(size_t offset) const {
        T value;
        std::memcpy(&value, base + offset, sizeof value);
        return value;
    }
    template <typename T>
    void put(size_t offset, const T& value) const {
        std::memcpy(base + offset, &value, sizeof value);
    }
    int32_t kind() const { return get<int32_t>(0); }
    uint8_t* next() const { return get<uint8_t*>(8); }
    const char* text(size_t offset) const { return get<const char*>(offset); }
    template <typename T>
    T* pointer(size_t offset) const {
        return get<T*>(offset);
    }
};

// What one request did, and whether the walk stops after it even on success.
struct Answer {
    int32_t status;
    bool endsChain = false;
};

// The kinds on project, output alignment, capture, streamer and window values
// (plugin_host_scene_requests.cpp); false when the kind is not one of them.
bool answer_more_get(Engine& engine, const Request& r, Answer* out);
bool answer_more_set(Engine& engine, const Request& r, Answer* out);

}  // namespace Mirn::plugin_host
