#pragma once
// One request record of the scene parameter chains as the host reads it, the statuses of the
// walk and what one request answered; shared by the files that answer request kinds
// (plugin_host_scene_params.cpp, plugin_host_scene_requests.cpp) and the assembly's hook for the
// kinds on entities above the host (engine/assembly/plugin_scene_requests.cpp).
//
// Fields are read and written with memcpy at their byte offsets: the records come from C code
// with its own alignment, so no host type is laid over them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace Mirn {
class Engine;
class Entity;
namespace Config {
struct EntitySettings;
}
}

namespace Mirn::plugin_host {

// A plug-in's change of the record of `entity`, made in the live record and in every state the
// undo history keeps (see change_project_from_plugin in plugin_host_detail.h): no edit of the
// operator's. Implemented in plugin_host_project.cpp.
void change_entity_from_plugin(Entity& entity, const std::function<void(Config::EntitySettings&)>& write);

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

// The entity of any class the reference at byte 16 names (null for none or a null reference).
Entity* request_entity(const Request& r);

// A text by the size query of the text results: a null buffer receives length + 1 in `length`;
// otherwise min(length + 1, capacity) bytes, the last a NUL, and `length` becomes that count (a
// capacity below 1 is out of range). `length` must not be null.
int32_t request_text(const std::string& text, char* buf, int32_t* length);

// The kinds on project, output alignment, capture, streamer and window values
// (plugin_host_scene_requests.cpp); false when the kind is not one of them.
bool answer_more_get(Engine& engine, const Request& r, Answer* out);
bool answer_more_set(Engine& engine, const Request& r, Answer* out);

}  // namespace Mirn::plugin_host
