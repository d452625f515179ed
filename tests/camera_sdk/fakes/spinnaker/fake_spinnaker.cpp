// A stand-in for the Spinnaker wrapper library: the 14 exports with the records they exchange,
// over a scripted list of cameras. An opened camera streams pattern frames (see
// fake_spinnaker_pixel) at a fixed interval; the control entries script failures, the reported
// Bayer code and throughput, and read back what the program passed.
//
// A program that loads it by itself (mirn_ui in the end-to-end tests) scripts it through its
// environment when the library loads: FAKE_SPINNAKER_CAMERA="<serial>,<width>,<height>" lists one
// camera, FAKE_SPINNAKER_FRAMES_FILE names a file of whole frames that the camera then streams in
// a loop instead of the pattern, FAKE_SPINNAKER_FRAME_INTERVAL_US sets the frame interval.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_sdk_events.h"

// Scripts a camera library in memory: the control entries and the environment fill one shared
// State, and the wrapper's exports answer from it. Exports that touch State take its mutex, then
// count the call and usually consult the scripted failures through scripted(). A camera goes
// through init, configure, get_next_frame and deinit; init hands out a heap Camera as the opaque
// handle, configure stores the pixel format in it, and each delivered frame advances its counter.
// The last settings, exposure, gain and error text belong to State, so all opened cameras share
// them.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Crosses the library boundary as raw memory, so field order and sizes must match the caller's
// record: three 48-byte names (144 bytes), then 8 + 4 + 4, which makes 160.
struct CameraInfo {
    char serialNumber[48];
    char vendorName[48];
    char modelName[48];
    int64_t linkSpeedMbps;
    int32_t sensorWidth;
    int32_t sensorHeight;
};
// A changed field stops the build here instead of shifting what the caller reads. The offset check
// catches a changed name length even if the total size stayed the same.
static_assert(sizeof(CameraInfo) == 160 && offsetof(CameraInfo, linkSpeedMbps) == 144);

// The bools are followed by padding: centerImage sits at 8 and offsetX at 12, so each bool takes
// four bytes in effect. Fields can't be regrouped without moving everything behind them.
struct CameraSettings {
    uint32_t width, height;
    bool centerImage;
    uint32_t offsetX, offsetY, binningX, binningY, pixelFormat;
    bool useAutoFrameRate;
    float frameRate;
    bool useAutoExposure;
    float exposureTime, gain;
    bool useAutoWhiteBalance;
    float redBalance, blueBalance;
    uint32_t spare, bufferCount;
    bool setAutoExposureTimeLimits;
    float lowerLimit, upperLimit;
};
static_assert(sizeof(CameraSettings) == 84 && offsetof(CameraSettings, bufferCount) == 68);

// Filled in by the caller except for stride, which get_next_frame writes. The buffer belongs to
// the caller, and bufferSize is in bytes.
struct FrameRequest {
    int32_t width;
    int32_t height;
    uint64_t stride;
    void* buffer;
    uint32_t bufferSize;
};
static_assert(offsetof(FrameRequest, buffer) == 16 && offsetof(FrameRequest, bufferSize) == 24);

// One opened camera, created by init_camera and deleted by deinit_camera. Frame size is taken from
// each request, so width and height merely keep what configure was given.
struct Camera {
    std::string serial;
    std::vector<uint8_t> file;  // frames from FAKE_SPINNAKER_FRAMES_FILE, empty: the pattern
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int64_t frames = 0;
};

struct State {
    std::mutex mutex;
    std::vector<CameraInfo> cameras;
    // An entry with result 0 stays in the list and means success, so a failure can be switched off
    // without erasing it.
    std::vector<std::pair<std::string, int32_t>> failures;  // function -> result
    std::vector<std::pair<std::string, int32_t>> calls;     // function -> count
    int32_t bayerCode = 0;
    int64_t throughput = 5000;
    int32_t frameIntervalUs = 2000;
    // Counts down with each fetch that gets past the scripted failure; 0 means lost, and it stays
    // 0 until a test sets it again.
    int64_t framesBeforeLoss = -1;  // -1: never lost
    bool throwOnDestroy = false;
    CameraSettings lastSettings{};
    double exposureUs = 1000.0;
    double gain = 0.0;
    double lastExposureAsked = 0.0;
    double lastGainAsked = 0.0;
    std::string lastError = "no error";
    FakeSdkEventSink sink = nullptr;
    std::string framesFile;
};

// A function-local static is built on first use, so the load-time constructor below finds a ready
// State whatever the order of static initialisation.
State& state() {
    static State s;
    return s;
}

// The caller holds the mutex. It isn't recursive, so this function must not lock it again.
void count(const char* function) {
    for (auto& entry : state().calls) {
        if (entry.first == function) {
            ++entry.second;
            return;
        }
    }
    state().calls.emplace_back(function, 1);
}

// The scripted result of a call (0 unless a failure was set), counted.
int32_t scripted(const char* function) {
    // Counted before the failure is looked up, so failed calls show in fake_spinnaker_calls too.
    count(function);
    for (const auto& entry : state().failures) {
        if (entry.first == function && entry.second != 0) {
            // Replaces the text that get_last_error_description returns. A later success doesn't
            // clear it.
            state().lastError = std::string(function) + " failed";
            return entry.second;
        }
    }
    return 0;
}

// Gives the row length for a pixel format: 640 pixels take 1920 bytes with code 7 or 8, 1280 with
// code 5 and 640 with any other code, including the 0 of a camera not yet configured.
uint32_t bytes_per_pixel(uint32_t code) {
    switch (code) {
        case 7:
        case 8: return 3;
        case 5: return 2;
        default: return 1;
    }
}

// Runs as the library loads, before the program can call an export, so it works on State without
// the lock.
__attribute__((constructor)) void loaded() {
    State& s = state();
    if (const char* camera = std::getenv("FAKE_SPINNAKER_CAMERA")) {
        char serial[48] = {};
        int width = 0, height = 0;
        // The limit of 47 leaves room for the terminator in serial[48]. All three parts must
        // convert, so "A1,640,480" lists a camera while "A1,640" or an empty serial lists none.
        if (std::sscanf(camera, "%47[^,],%d,%d", serial, &width, &height) == 3) {
            CameraInfo info{};
            std::snprintf(info.serialNumber, sizeof(info.serialNumber), "%s", serial);
            std::strncpy(info.vendorName, "FLIR", sizeof(info.vendorName) - 1);
            std::strncpy(info.modelName, "Stand-in", sizeof(info.modelName) - 1);
            info.linkSpeedMbps = 5000;
            info.sensorWidth = width;
            info.sensorHeight = height;
            s.cameras.push_back(info);
        }
    }
    if (const char* file = std::getenv("FAKE_SPINNAKER_FRAMES_FILE")) s.framesFile = file;
    // The value is in microseconds; atoi turns text that isn't a number into 0, which means no
    // pause between frames.
    if (const char* interval = std::getenv("FAKE_SPINNAKER_FRAME_INTERVAL_US")) s.frameIntervalUs = std::atoi(interval);
}

// Runs when the library is unloaded or the process exits. With no sink set, nothing is reported.
__attribute__((destructor)) void unloaded() {
    if (state().sink != nullptr) state().sink("spinnaker:unloaded");
}

}  // namespace

// ---- control entries (not part of the wrapper) ----

// The pixel value of byte `x` of row `y` of the `frame`-th frame (0-based) of a camera.
FAKE_EXPORT uint8_t fake_spinnaker_pixel(int64_t frame, int32_t x, int32_t y) {
    // The cast keeps the low 8 bits. Frame 2, x 10, y 5 gives 14 + 10 + 15 = 39; frame 40 at x 0,
    // y 0 gives 280, which wraps to 24. It takes no lock, so get_next_frame can call it while
    // holding the mutex.
    return static_cast<uint8_t>(frame * 7 + x + y * 3);
}

FAKE_EXPORT void fake_spinnaker_add_camera(const char* serial, const char* vendor, const char* model, int64_t linkSpeed,
                                           int32_t width, int32_t height) {
    std::lock_guard lock(state().mutex);
    // Zeroed first: strncpy copies at most 47 characters and the last byte stays 0, so a longer
    // name is cut but still terminated.
    CameraInfo info{};
    std::strncpy(info.serialNumber, serial, sizeof(info.serialNumber) - 1);
    std::strncpy(info.vendorName, vendor, sizeof(info.vendorName) - 1);
    std::strncpy(info.modelName, model, sizeof(info.modelName) - 1);
    info.linkSpeedMbps = linkSpeed;
    info.sensorWidth = width;
    info.sensorHeight = height;
    state().cameras.push_back(info);
}

// Makes `function` (its export name) return `result` from now on; 0 makes it succeed again.
FAKE_EXPORT void fake_spinnaker_fail(const char* function, int32_t result) {
    // The name is compared by content and not checked against the exports, so a misspelt one is
    // stored and never matches a call.
    std::lock_guard lock(state().mutex);
    for (auto& entry : state().failures) {
        if (entry.first == function) {
            entry.second = result;
            return;
        }
    }
    state().failures.emplace_back(function, result);
}

FAKE_EXPORT int32_t fake_spinnaker_calls(const char* function) {
    std::lock_guard lock(state().mutex);
    for (const auto& entry : state().calls) {
        if (entry.first == function) return entry.second;
    }
    // A function that was never called has no entry, which reads as 0.
    return 0;
}

FAKE_EXPORT void fake_spinnaker_set_bayer_code(int32_t code) {
    std::lock_guard lock(state().mutex);
    state().bayerCode = code;
}

FAKE_EXPORT void fake_spinnaker_set_throughput(int64_t mbps) {
    std::lock_guard lock(state().mutex);
    state().throughput = mbps;
}

FAKE_EXPORT void fake_spinnaker_set_frame_interval_us(int32_t us) {
    std::lock_guard lock(state().mutex);
    state().frameIntervalUs = us;
}

// After `frames` more frames every frame fetch fails (the camera was unplugged); -1: never.
FAKE_EXPORT void fake_spinnaker_lose_camera_after(int64_t frames) {
    std::lock_guard lock(state().mutex);
    state().framesBeforeLoss = frames;
}

FAKE_EXPORT void fake_spinnaker_throw_on_destroy(bool enable) {
    std::lock_guard lock(state().mutex);
    state().throwOnDestroy = enable;
}

// The 84-byte settings record of the last configure call.
FAKE_EXPORT void fake_spinnaker_last_settings(void* record) {
    std::lock_guard lock(state().mutex);
    // The caller's buffer must hold 84 bytes. Before the first configure call the record is all
    // zeros.
    std::memcpy(record, &state().lastSettings, sizeof(CameraSettings));
}

// The exposure (us) and gain the last set_exposure_gain call asked for.
FAKE_EXPORT void fake_spinnaker_last_exposure_gain(double* exposureUs, double* gain) {
    std::lock_guard lock(state().mutex);
    *exposureUs = state().lastExposureAsked;
    *gain = state().lastGainAsked;
}

FAKE_EXPORT void fake_spinnaker_set_event_sink(FakeSdkEventSink sink) {
    std::lock_guard lock(state().mutex);
    state().sink = sink;
}

// ---- the wrapper's exports ----

FAKE_EXPORT int32_t spinnaker_wrapper_init_library() {
    std::lock_guard lock(state().mutex);
    return scripted("spinnaker_wrapper_init_library");
}

FAKE_EXPORT int32_t spinnaker_wrapper_destroy_library() {
    FakeSdkEventSink sink;
    bool fail;
    {
        // The sink and the flag are copied inside this block and used after it, so the sink runs
        // without the mutex and may call the control entries itself.
        std::lock_guard lock(state().mutex);
        // Uses count and not scripted, so a result set through fake_spinnaker_fail has no effect
        // on this export; throwOnDestroy is its failure switch.
        count("spinnaker_wrapper_destroy_library");
        sink = state().sink;
        fail = state().throwOnDestroy;
    }
    if (sink != nullptr) sink("spinnaker:destroy_library");
    // The event has already gone out, so a test sees the call in its order even when it ends in an
    // exception.
    if (fail) throw std::runtime_error("system still in use");
    return 0;
}

FAKE_EXPORT int32_t spinnaker_wrapper_get_last_error_description(void* /*camera*/, char* text, int32_t size) {
    std::lock_guard lock(state().mutex);
    count("spinnaker_wrapper_get_last_error_description");
    // With no room for even the terminator, text is left untouched.
    if (size <= 0) return 1;
    std::strncpy(text, state().lastError.c_str(), static_cast<size_t>(size) - 1);
    // strncpy adds no terminator when the text fills the space. With size 5, "no error" becomes
    // "no e" and this zero.
    text[size - 1] = '\0';
    return 0;
}

FAKE_EXPORT int32_t spinnaker_wrapper_get_cameras(CameraInfo* cameras, int32_t capacity, int32_t* found,
                                                  bool /*rescanInterfaces*/) {
    std::lock_guard lock(state().mutex);
    // On a scripted failure neither cameras nor found is written.
    if (int32_t r = scripted("spinnaker_wrapper_get_cameras")) return r;
    int32_t n = 0;
    for (const CameraInfo& info : state().cameras) {
        // Stops at the caller's capacity: with three cameras and room for two, the first two are
        // copied and found is 2.
        if (n == capacity) break;
        cameras[n++] = info;
    }
    *found = n;
    return 0;
}

FAKE_EXPORT int32_t spinnaker_wrapper_init_camera(void** camera, const CameraInfo* serial) {
    std::lock_guard lock(state().mutex);
    const int32_t r = scripted("spinnaker_wrapper_init_camera");
    bool listed = false;
    // Matches by serial number alone; the other fields of the caller's record are ignored.
    for (const CameraInfo& info : state().cameras) listed = listed || std::strcmp(info.serialNumber, serial->serialNumber) == 0;
    // Allocated whatever the outcome, so the caller has to pass the handle to deinit_camera after
    // a failed init as well.
    auto* opened = new Camera;
    opened->serial = serial->serialNumber;
    if (!state().framesFile.empty()) {
        // The whole file is read at each open. If it can't be opened, file stays empty and the
        // camera streams the pattern.
        if (FILE* f = std::fopen(state().framesFile.c_str(), "rb")) {
            uint8_t chunk[4096];
            for (size_t got; (got = std::fread(chunk, 1, sizeof(chunk), f)) > 0;) {
                opened->file.insert(opened->file.end(), chunk, chunk + got);
            }
            std::fclose(f);
        }
    }
    *camera = opened;  // also on failure: the program asks it for the error text
    // A scripted result takes precedence over the check for an unlisted serial.
    if (r != 0) return r;
    if (!listed) {
        state().lastError = "no camera with that serial";
        return 2;
    }
    return 0;
}

FAKE_EXPORT int32_t spinnaker_wrapper_deinit_camera(void* camera) {
    std::lock_guard lock(state().mutex);
    count("spinnaker_wrapper_deinit_camera");
    delete static_cast<Camera*>(camera);
    return 0;
}

FAKE_EXPORT int32_t spinnaker_wrapper_configure_camera(void* camera, const CameraSettings* settings,
                                                       int32_t* bayerPattern) {
    std::lock_guard lock(state().mutex);
    // Settings and Bayer code are handed over before the scripted failure is checked, so a test
    // can read what a failed configure asked for. The camera itself keeps its former format then.
    state().lastSettings = *settings;
    *bayerPattern = state().bayerCode;
    if (int32_t r = scripted("spinnaker_wrapper_configure_camera")) return r;
    auto* c = static_cast<Camera*>(camera);
    c->format = settings->pixelFormat;
    c->width = settings->width;
    c->height = settings->height;
    return 0;
}

FAKE_EXPORT int32_t spinnaker_wrapper_begin_acquisition(void* /*camera*/) {
    std::lock_guard lock(state().mutex);
    return scripted("spinnaker_wrapper_begin_acquisition");
}

FAKE_EXPORT int32_t spinnaker_wrapper_end_acquisition(void* /*camera*/) {
    std::lock_guard lock(state().mutex);
    return scripted("spinnaker_wrapper_end_acquisition");
}

FAKE_EXPORT int32_t spinnaker_wrapper_get_throughput(void* /*camera*/, int64_t* mbps) {
    std::lock_guard lock(state().mutex);
    *mbps = state().throughput;
    return scripted("spinnaker_wrapper_get_throughput");
}

FAKE_EXPORT int32_t spinnaker_wrapper_get_next_frame(void* camera, FrameRequest* frame) {
    int32_t interval;
    {
        // Held just long enough to read the interval. Sleeping with the mutex held would block
        // every other export and control entry for the length of a frame.
        std::lock_guard lock(state().mutex);
        interval = state().frameIntervalUs;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(interval));
    std::lock_guard lock(state().mutex);
    // Checked after the sleep, so scripted failures arrive at the frame rate too and a retrying
    // caller doesn't spin.
    if (int32_t r = scripted("spinnaker_wrapper_get_next_frame")) return r;
    // Tested before the countdown: set to 2, two fetches pass and the third returns 3, as do those
    // after it. The default of -1 skips both steps.
    if (state().framesBeforeLoss == 0) {
        state().lastError = "camera lost";
        return 3;
    }
    if (state().framesBeforeLoss > 0) --state().framesBeforeLoss;
    auto* c = static_cast<Camera*>(camera);
    const uint64_t row = static_cast<uint64_t>(frame->width) * bytes_per_pixel(c->format);
    // Non-positive sizes are refused first, so the product is used with positive values alone. At
    // 640 x 480 with code 7, 921600 bytes are needed.
    if (frame->width <= 0 || frame->height <= 0 || row * static_cast<uint64_t>(frame->height) > frame->bufferSize) {
        state().lastError = "buffer too small";
        return 4;
    }
    auto* bytes = static_cast<uint8_t*>(frame->buffer);
    const uint64_t frameBytes = row * static_cast<uint64_t>(frame->height);
    if (!c->file.empty() && c->file.size() >= frameBytes) {
        // Counts whole frames; leftover bytes at the end of the file are not used. With three
        // frames in the file, the fourth fetch (c->frames is 3) shows the first again. A file
        // shorter than one frame falls back to the pattern.
        const uint64_t frames = c->file.size() / frameBytes;
        std::memcpy(bytes, c->file.data() + (static_cast<uint64_t>(c->frames) % frames) * frameBytes, frameBytes);
    } else {
        for (int32_t y = 0; y < frame->height; ++y) {
            for (uint64_t x = 0; x < row; ++x) {
                bytes[y * row + x] = fake_spinnaker_pixel(c->frames, static_cast<int32_t>(x), y);
            }
        }
    }
    // Rows are packed without padding, so the stride equals the row length in bytes.
    frame->stride = row;
    ++c->frames;
    return 0;
}

FAKE_EXPORT int32_t spinnaker_wrapper_set_exposure_gain(void* /*camera*/, double* exposureUs, double* gain) {
    std::lock_guard lock(state().mutex);
    // Recorded before the scripted failure and before the values are overwritten below, so the
    // test sees what was asked and not what was answered.
    state().lastExposureAsked = *exposureUs;
    state().lastGainAsked = *gain;
    if (int32_t r = scripted("spinnaker_wrapper_set_exposure_gain")) return r;
    // The pair -1, -1 is a query: nothing is stored and the current values go back through the
    // same pointers. After a call with 2000 and 3, a query returns 2000 and 3. Both must be -1 to
    // count as one.
    if (!(*exposureUs == -1.0 && *gain == -1.0)) {
        state().exposureUs = *exposureUs;
        state().gain = *gain;
    }
    *exposureUs = state().exposureUs;
    *gain = state().gain;
    return 0;
}

FAKE_EXPORT int32_t spinnaker_wrapper_set_user_buffer(void* /*camera*/, void* /*buffer*/, uint64_t /*size*/) {
    std::lock_guard lock(state().mutex);
    return scripted("spinnaker_wrapper_set_user_buffer");
}

FAKE_EXPORT int32_t spinnaker_reset_camera(const CameraInfo* /*camera*/) {
    std::lock_guard lock(state().mutex);
    return scripted("spinnaker_reset_camera");
}
