// The scripted cameras of the stand-in Arena library: devices a test adds through control
// entries, each with a node map of the GenICam nodes the program writes, a size it clamps to its
// sensor, and a stream that gives pattern frames (byte i of row y: seed + 7 x i + 13 x y, the seed
// counting frames, so a test can check every byte it receives). Failures are scripted per export.
// A program run by a test is scripted through its environment when the library loads:
// FAKE_ARENA_CAMERA="<serial>,<ip>,<width>,<height>" lists one camera, FAKE_ARENA_FRAMES_FILE
// names 8-bit pictures of that size, one after the other, that its 8-bit frames show in turn
// instead of the pattern, FAKE_ARENA_FRAME_INTERVAL_US sets the time between frames.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kFailed = -1;
constexpr int32_t kTimeout = -1011;

struct Camera;

struct Buffer {
    Camera* camera = nullptr;
    std::vector<uint8_t> bytes;
    size_t width = 0;
    size_t height = 0;
    size_t bits = 0;
    bool hasData = true;
};

struct Camera {
    std::string serial, model, ip;
    int64_t maxWidth = 0, maxHeight = 0;
    std::map<std::string, int64_t> integers;
    std::map<std::string, double> floats;
    std::map<std::string, bool> booleans;
    std::map<std::string, std::string> enumerations;
    std::map<std::string, bool> streamBooleans;
    std::map<std::string, std::string> streamEnumerations;
    bool open = false;
    bool streaming = false;
    bool connected = true;
    uint32_t seed = 0;
    int32_t frames = 0;  // delivered with image data
    int32_t outstanding = 0;  // buffers handed out and not requeued
    int32_t noDataBuffers = 0;  // scripted: the next buffers without image data
    int32_t invalidBuffers = 0;  // scripted: the next buffers of width 0
    int32_t wrongSizeBuffers = 0;  // scripted: the next buffers of another size
    Buffer buffer;
    int32_t nodeMapMarker = 0;
    int32_t streamNodeMapMarker = 0;
};

struct Cameras {
    std::mutex mutex;
    std::vector<std::unique_ptr<Camera>> list;
    std::map<std::string, int32_t> failures;  // export name -> result
    std::map<std::string, int32_t> calls;
    int32_t frameIntervalMs = 5;
    std::vector<uint8_t> pictures;  // FAKE_ARENA_FRAMES_FILE
};

Cameras& cameras() {
    static Cameras c;
    return c;
}

// The scripted result of an export (0 when not scripted); counts the call. Caller holds the lock.
int32_t scripted(const char* function) {
    Cameras& c = cameras();
    ++c.calls[function];
    auto it = c.failures.find(function);
    return it == c.failures.end() ? 0 : it->second;
}

Camera* device_of(void* handle) {
    for (auto& camera : cameras().list) {
        if (camera.get() == handle) return camera.get();
    }
    return nullptr;
}

// A node map handle points into its camera; the stream map is the second marker.
Camera* camera_of_map(void* map, bool* stream) {
    for (auto& camera : cameras().list) {
        if (map == &camera->nodeMapMarker) {
            *stream = false;
            return camera.get();
        }
        if (map == &camera->streamNodeMapMarker) {
            *stream = true;
            return camera.get();
        }
    }
    return nullptr;
}

size_t bits_of(const std::string& pixelFormat) {
    if (pixelFormat == "RGB8" || pixelFormat == "BGR8") return 24;
    if (pixelFormat == "YCbCr422_8_CbYCrY") return 16;
    if (pixelFormat == "YCbCr411_8_CbYYCrYY") return 12;
    return 8;
}

int32_t device_text(size_t index, std::string Camera::*field, char* text, size_t* length) {
    std::lock_guard lock(cameras().mutex);
    if (index >= cameras().list.size() || *length == 0) return kFailed;
    const std::string& value = cameras().list[index].get()->*field;
    const size_t n = std::min(value.size(), *length - 1);
    std::memcpy(text, value.data(), n);
    text[n] = '\0';
    *length = n + 1;
    return 0;
}

__attribute__((constructor)) void scripted_by_environment() {
    Cameras& c = cameras();
    if (const char* interval = std::getenv("FAKE_ARENA_FRAME_INTERVAL_US")) {
        c.frameIntervalMs = std::max(1, std::atoi(interval) / 1000);
    }
    if (const char* file = std::getenv("FAKE_ARENA_FRAMES_FILE")) {
        std::ifstream in(file, std::ios::binary);
        c.pictures.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const char* camera = std::getenv("FAKE_ARENA_CAMERA");
    char serial[64] = {}, ip[64] = {};
    long long width = 0, height = 0;
    if (camera == nullptr || std::sscanf(camera, "%63[^,],%63[^,],%lld,%lld", serial, ip, &width, &height) != 4) return;
    auto entry = std::make_unique<Camera>();
    entry->serial = serial;
    entry->model = "Stand-in";
    entry->ip = ip;
    entry->maxWidth = width;
    entry->maxHeight = height;
    entry->integers["Width"] = entry->integers["WidthMax"] = width;
    entry->integers["Height"] = entry->integers["HeightMax"] = height;
    entry->enumerations["PixelFormat"] = "BayerRG8";
    c.list.push_back(std::move(entry));
}

}  // namespace

// ---- control entries ----

// A camera with a sensor of maxWidth x maxHeight; returns its device index.
FAKE_EXPORT int32_t fake_arena_add_camera(const char* serial, const char* model, const char* ip, int64_t maxWidth,
                                          int64_t maxHeight) {
    std::lock_guard lock(cameras().mutex);
    auto camera = std::make_unique<Camera>();
    camera->serial = serial;
    camera->model = model;
    camera->ip = ip;
    camera->maxWidth = maxWidth;
    camera->maxHeight = maxHeight;
    camera->integers["Width"] = maxWidth;
    camera->integers["Height"] = maxHeight;
    camera->integers["WidthMax"] = maxWidth;
    camera->integers["HeightMax"] = maxHeight;
    camera->enumerations["PixelFormat"] = "BayerRG8";
    cameras().list.push_back(std::move(camera));
    return static_cast<int32_t>(cameras().list.size()) - 1;
}

// Removes every camera and scripted failure and resets the call counts.
FAKE_EXPORT void fake_arena_reset() {
    std::lock_guard lock(cameras().mutex);
    cameras().list.clear();
    cameras().failures.clear();
    cameras().calls.clear();
    cameras().frameIntervalMs = 5;
    cameras().pictures.clear();
}

// From now on the export `function` returns `result` (0: works again).
FAKE_EXPORT void fake_arena_fail(const char* function, int32_t result) {
    std::lock_guard lock(cameras().mutex);
    if (result == 0) {
        cameras().failures.erase(function);
    } else {
        cameras().failures[function] = result;
    }
}

FAKE_EXPORT int32_t fake_arena_camera_calls(const char* function) {
    std::lock_guard lock(cameras().mutex);
    auto it = cameras().calls.find(function);
    return it == cameras().calls.end() ? 0 : it->second;
}

// The camera goes off the network: buffer waits fail and it reports itself disconnected.
FAKE_EXPORT void fake_arena_set_connected(int32_t index, int32_t connected) {
    std::lock_guard lock(cameras().mutex);
    cameras().list.at(static_cast<size_t>(index))->connected = connected != 0;
}

// The next buffers the stream gives: without image data, with width 0, of another size (half).
FAKE_EXPORT void fake_arena_script_buffers(int32_t index, int32_t noData, int32_t invalid, int32_t wrongSize) {
    std::lock_guard lock(cameras().mutex);
    Camera& c = *cameras().list.at(static_cast<size_t>(index));
    c.noDataBuffers = noData;
    c.invalidBuffers = invalid;
    c.wrongSizeBuffers = wrongSize;
}

FAKE_EXPORT int64_t fake_arena_integer(int32_t index, const char* node) {
    std::lock_guard lock(cameras().mutex);
    const Camera& c = *cameras().list.at(static_cast<size_t>(index));
    auto it = c.integers.find(node);
    return it == c.integers.end() ? -1 : it->second;
}

FAKE_EXPORT double fake_arena_float(int32_t index, const char* node) {
    std::lock_guard lock(cameras().mutex);
    const Camera& c = *cameras().list.at(static_cast<size_t>(index));
    auto it = c.floats.find(node);
    return it == c.floats.end() ? -1.0 : it->second;
}

// An enumeration or boolean node's value as text ("" when never written); stream nodes with
// the prefix "Stream".
FAKE_EXPORT void fake_arena_text(int32_t index, const char* node, char* text, size_t size) {
    std::lock_guard lock(cameras().mutex);
    const Camera& c = *cameras().list.at(static_cast<size_t>(index));
    std::string value;
    const bool stream = std::strncmp(node, "Stream", 6) == 0;
    const auto& enums = stream ? c.streamEnumerations : c.enumerations;
    const auto& bools = stream ? c.streamBooleans : c.booleans;
    if (auto it = enums.find(node); it != enums.end()) value = it->second;
    if (auto it = bools.find(node); it != bools.end()) value = it->second ? "true" : "false";
    std::snprintf(text, size, "%s", value.c_str());
}

// Frames delivered with image data; whether the device is open and streaming; buffers out.
FAKE_EXPORT int32_t fake_arena_frames(int32_t index) {
    std::lock_guard lock(cameras().mutex);
    return cameras().list.at(static_cast<size_t>(index))->frames;
}
FAKE_EXPORT int32_t fake_arena_state(int32_t index, int32_t* open, int32_t* streaming, int32_t* outstanding) {
    std::lock_guard lock(cameras().mutex);
    const Camera& c = *cameras().list.at(static_cast<size_t>(index));
    *open = c.open;
    *streaming = c.streaming;
    *outstanding = c.outstanding;
    return 0;
}

// ---- the library's device, node-map, stream and buffer exports ----

FAKE_EXPORT int32_t acSystemUpdateDevices(void*, uint64_t) {
    std::lock_guard lock(cameras().mutex);
    return scripted("acSystemUpdateDevices");
}
FAKE_EXPORT int32_t acSystemGetNumDevices(void*, size_t* n) {
    std::lock_guard lock(cameras().mutex);
    if (int32_t r = scripted("acSystemGetNumDevices")) return r;
    *n = cameras().list.size();
    return 0;
}
FAKE_EXPORT int32_t acSystemGetDeviceModel(void*, size_t i, char* t, size_t* l) {
    return device_text(i, &Camera::model, t, l);
}
FAKE_EXPORT int32_t acSystemGetDeviceSerial(void*, size_t i, char* t, size_t* l) {
    return device_text(i, &Camera::serial, t, l);
}
FAKE_EXPORT int32_t acSystemGetDeviceIpAddressStr(void*, size_t i, char* t, size_t* l) {
    return device_text(i, &Camera::ip, t, l);
}
FAKE_EXPORT int32_t acSystemCreateDevice(void*, size_t index, void** device) {
    std::lock_guard lock(cameras().mutex);
    if (int32_t r = scripted("acSystemCreateDevice")) return r;
    if (index >= cameras().list.size()) return kFailed;
    Camera& c = *cameras().list[index];
    if (c.open) return kFailed;  // one owner at a time
    c.open = true;
    *device = &c;
    return 0;
}
FAKE_EXPORT int32_t acSystemDestroyDevice(void*, void* device) {
    std::lock_guard lock(cameras().mutex);
    Camera* c = device_of(device);
    if (c == nullptr || !c->open) return kFailed;
    c->open = false;
    c->streaming = false;
    return scripted("acSystemDestroyDevice");
}
FAKE_EXPORT int32_t acDeviceStartStream(void* device) {
    std::lock_guard lock(cameras().mutex);
    if (int32_t r = scripted("acDeviceStartStream")) return r;
    Camera* c = device_of(device);
    if (c == nullptr) return kFailed;
    c->streaming = true;
    return 0;
}
FAKE_EXPORT int32_t acDeviceStopStream(void* device) {
    std::lock_guard lock(cameras().mutex);
    Camera* c = device_of(device);
    if (c == nullptr || !c->streaming) return kFailed;
    c->streaming = false;
    return scripted("acDeviceStopStream");
}
FAKE_EXPORT int32_t acDeviceGetBuffer(void* device, uint64_t timeoutMs, void** buffer) {
    int32_t interval = 0;
    {
        std::lock_guard lock(cameras().mutex);
        interval = cameras().frameIntervalMs;
        Camera* c = device_of(device);
        if (c == nullptr || !c->streaming) return kFailed;
        if (!c->connected) interval = static_cast<int32_t>(std::min<uint64_t>(timeoutMs, 50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    std::lock_guard lock(cameras().mutex);
    if (int32_t r = scripted("acDeviceGetBuffer")) return r;
    Camera* c = device_of(device);
    if (c == nullptr || !c->streaming) return kFailed;
    if (!c->connected) return kTimeout;
    if (c->outstanding > 0) return kFailed;  // one buffer in flight, as NewestOnly with requeue
    Buffer& b = c->buffer;
    b.camera = c;
    b.width = static_cast<size_t>(c->integers["Width"]);
    b.height = static_cast<size_t>(c->integers["Height"]);
    b.bits = bits_of(c->enumerations["PixelFormat"]);
    b.hasData = true;
    if (c->noDataBuffers > 0) {
        --c->noDataBuffers;
        b.hasData = false;
    } else if (c->invalidBuffers > 0) {
        --c->invalidBuffers;
        b.width = 0;
    } else if (c->wrongSizeBuffers > 0) {
        --c->wrongSizeBuffers;
        b.width /= 2;
        b.height /= 2;
    }
    const size_t rowBytes = b.width * b.bits / 8;
    b.bytes.assign(rowBytes * b.height, 0);
    const uint32_t seed = c->seed++;
    const std::vector<uint8_t>& pictures = cameras().pictures;
    const size_t pictureBytes = b.bytes.size();
    if (b.bits == 8 && pictureBytes > 0 && pictures.size() >= pictureBytes) {
        const size_t count = pictures.size() / pictureBytes;
        std::memcpy(b.bytes.data(), pictures.data() + (seed % count) * pictureBytes, pictureBytes);
    } else {
        for (size_t y = 0; y < b.height; ++y) {
            for (size_t i = 0; i < rowBytes; ++i) b.bytes[y * rowBytes + i] = static_cast<uint8_t>(seed + 7 * i + 13 * y);
        }
    }
    if (b.hasData && b.width > 0) ++c->frames;
    ++c->outstanding;
    *buffer = &b;
    return 0;
}
FAKE_EXPORT int32_t acDeviceRequeueBuffer(void* device, void* buffer) {
    std::lock_guard lock(cameras().mutex);
    Camera* c = device_of(device);
    if (c == nullptr || buffer != &c->buffer || c->outstanding == 0) return kFailed;
    --c->outstanding;
    return 0;
}
FAKE_EXPORT int32_t acDeviceIsConnected(void* device, bool* connected) {
    std::lock_guard lock(cameras().mutex);
    Camera* c = device_of(device);
    if (c == nullptr) return kFailed;
    *connected = c->connected;
    return 0;
}
FAKE_EXPORT int32_t acDeviceGetNodeMap(void* device, void** map) {
    std::lock_guard lock(cameras().mutex);
    if (int32_t r = scripted("acDeviceGetNodeMap")) return r;
    Camera* c = device_of(device);
    if (c == nullptr) return kFailed;
    *map = &c->nodeMapMarker;
    return 0;
}
FAKE_EXPORT int32_t acDeviceGetTLStreamNodeMap(void* device, void** map) {
    std::lock_guard lock(cameras().mutex);
    if (int32_t r = scripted("acDeviceGetTLStreamNodeMap")) return r;
    Camera* c = device_of(device);
    if (c == nullptr) return kFailed;
    *map = &c->streamNodeMapMarker;
    return 0;
}
FAKE_EXPORT int32_t acNodeMapSetEnumerationValue(void* map, const char* node, const char* entry) {
    std::lock_guard lock(cameras().mutex);
    if (int32_t r = scripted((std::string("set ") + node).c_str())) return r;
    bool stream = false;
    Camera* c = camera_of_map(map, &stream);
    if (c == nullptr) return kFailed;
    (stream ? c->streamEnumerations : c->enumerations)[node] = entry;
    return 0;
}
FAKE_EXPORT int32_t acNodeMapSetIntegerValue(void* map, const char* node, int64_t value) {
    std::lock_guard lock(cameras().mutex);
    bool stream = false;
    Camera* c = camera_of_map(map, &stream);
    if (c == nullptr || stream) return kFailed;
    const std::string name = node;
    // The sensor bounds the size: the camera keeps the largest it can.
    if (name == "Width") value = std::min(value, c->maxWidth);
    if (name == "Height") value = std::min(value, c->maxHeight);
    c->integers[name] = value;
    return 0;
}
FAKE_EXPORT int32_t acNodeMapSetFloatValue(void* map, const char* node, double value) {
    std::lock_guard lock(cameras().mutex);
    bool stream = false;
    Camera* c = camera_of_map(map, &stream);
    if (c == nullptr || stream) return kFailed;
    c->floats[node] = value;
    return 0;
}
FAKE_EXPORT int32_t acNodeMapSetBooleanValue(void* map, const char* node, bool value) {
    std::lock_guard lock(cameras().mutex);
    bool stream = false;
    Camera* c = camera_of_map(map, &stream);
    if (c == nullptr) return kFailed;
    (stream ? c->streamBooleans : c->booleans)[node] = value;
    return 0;
}
FAKE_EXPORT int32_t acNodeMapGetIntegerValue(void* map, const char* node, int64_t* value) {
    std::lock_guard lock(cameras().mutex);
    bool stream = false;
    Camera* c = camera_of_map(map, &stream);
    if (c == nullptr || stream) return kFailed;
    auto it = c->integers.find(node);
    if (it == c->integers.end()) return kFailed;
    *value = it->second;
    return 0;
}
FAKE_EXPORT int32_t acNodeMapGetFloatValue(void*, const char*, double*) { return kFailed; }
FAKE_EXPORT int32_t acNodeMapGetBooleanValue(void*, const char*, bool*) { return kFailed; }
FAKE_EXPORT int32_t acNodeMapGetStringValue(void*, const char*, char*, size_t*) { return kFailed; }
FAKE_EXPORT int32_t acNodeMapGetEnumerationValue(void*, const char*, char*, size_t*) { return kFailed; }

namespace {
const Buffer* buffer_of(void* handle) {
    for (auto& camera : cameras().list) {
        if (handle == &camera->buffer) return &camera->buffer;
    }
    return nullptr;
}
template <typename Read>
int32_t read_buffer(void* handle, Read read) {
    std::lock_guard lock(cameras().mutex);
    const Buffer* b = buffer_of(handle);
    if (b == nullptr) return kFailed;
    read(*b);
    return 0;
}
}  // namespace

FAKE_EXPORT int32_t acImageGetWidth(void* b, size_t* v) { return read_buffer(b, [v](const Buffer& x) { *v = x.width; }); }
FAKE_EXPORT int32_t acImageGetHeight(void* b, size_t* v) { return read_buffer(b, [v](const Buffer& x) { *v = x.height; }); }
FAKE_EXPORT int32_t acImageGetData(void* b, uint8_t** v) {
    return read_buffer(b, [v](const Buffer& x) { *v = const_cast<uint8_t*>(x.bytes.data()); });
}
FAKE_EXPORT int32_t acImageGetTimestampNs(void*, uint64_t*) { return kFailed; }
FAKE_EXPORT int32_t acImageGetPixelFormat(void*, uint64_t*) { return kFailed; }
FAKE_EXPORT int32_t acImageGetBitsPerPixel(void* b, size_t* v) { return read_buffer(b, [v](const Buffer& x) { *v = x.bits; }); }
FAKE_EXPORT int32_t acImageGetPaddingX(void* b, size_t* v) { return read_buffer(b, [v](const Buffer&) { *v = 0; }); }
FAKE_EXPORT int32_t acBufferGetSizeFilled(void* b, size_t* v) {
    return read_buffer(b, [v](const Buffer& x) { *v = x.bytes.size(); });
}
FAKE_EXPORT int32_t acBufferIsIncomplete(void* b, bool* v) { return read_buffer(b, [v](const Buffer&) { *v = false; }); }
FAKE_EXPORT int32_t acBufferHasImageData(void* b, bool* v) {
    return read_buffer(b, [v](const Buffer& x) { *v = x.hasData; });
}
