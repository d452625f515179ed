// The scripted cameras of the stand-in uEye library: cameras a test adds through control entries,
// with the records the program reads (the 112-byte camera list entry, the 80-byte sensor
// information, the 640-byte device information, the 1088-byte capture status), image memory the
// library hands out and takes back, and an image queue that fills the sequence's buffers with
// pattern images (byte i of row y: seed + 7 x i + 13 x y, the seed counting images). Failures and
// image-wait results are scripted per export; the calls that set values are recorded.
// A program run by a test is scripted through its environment when the library loads:
// FAKE_UEYE_CAMERA="<serial>,<device id>,<width>,<height>" lists one camera, FAKE_UEYE_FRAMES_FILE
// names 8-bit grey pictures of that size, one after the other, that its images show in turn
// (each byte three times in colour mode), FAKE_UEYE_FRAME_INTERVAL_US sets the time between images.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Plays a camera library from one mutex-guarded State that control entries or the environment
// fill. Camera exports run through FAKE_CAMERA, which locks, counts the call, applies a scripted
// failure and turns the handle into an open Camera. An image needs is_InitCamera, memory from
// is_AllocImageMem put in the sequence, a started queue and is_CaptureVideo; is_WaitForNextImage
// then fills the sequence's buffers in rotation. Setters append their arguments to State::values,
// where a test reads them back by name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kNoSuccess = -1;
constexpr int32_t kInvalidHandle = 1;
constexpr int32_t kTimedOut = 122;

// Set with result 125, skip 2 and times 1, a function succeeds twice, returns 125 on the third
// call and succeeds from the fourth.
struct Failure {
    int32_t result = 0;
    int32_t skip = 0;   // calls that still succeed first
    int32_t times = 0;  // failures left; -1: for good
};

// A buffer's place in a camera's sequence. It doesn't own the memory: State::memory tracks the
// block until is_FreeImageMem releases it.
struct Image {
    char* memory = nullptr;
    int32_t id = 0;
    size_t bytes = 0;
};

// Its position in State::cameras plus one is the handle the program gets. The entry outlives open
// and close, so settings and counters carry over to the next open.
struct Camera {
    std::string serial;
    uint32_t deviceId = 0;
    uint32_t maxWidth = 0, maxHeight = 0;
    // Stands for use by another program: the camera is listed as taken and can't be opened.
    bool inUse = false;
    bool open = false;
    int32_t colorMode = 0;
    int32_t width = 0, height = 0;  // the area of interest
    std::vector<Image> sequence;
    bool queue = false;
    bool capturing = false;
    // Runs on without wrapping; the wait reduces it modulo the sequence's length, so buffers may
    // be added or removed between images.
    size_t next = 0;
    uint32_t seed = 0;
    int32_t images = 0;
    uint16_t temperatureWord = 0;
    // Indexed by the low byte of a status code, and copied whole into the capture status record.
    uint32_t counters[256] = {};
};

struct State {
    std::mutex mutex;
    std::vector<Camera> cameras;
    std::map<std::string, Failure> failures;
    std::map<std::string, int32_t> calls;
    std::map<std::string, std::vector<double>> values;  // recorded arguments, by name
    std::vector<int32_t> waitResults;  // the next image waits' results
    // Maps each block to its size in bytes. It serves to refuse unknown pointers and to tell a
    // test how many blocks are still out.
    std::map<char*, size_t> memory;    // handed out, not freed
    int32_t nextImageId = 1;
    int32_t frameIntervalMs = 5;
    std::vector<uint8_t> pictures;  // FAKE_UEYE_FRAMES_FILE
};

State& state() {
    static State s;
    return s;
}

// Counts the call and gives its scripted result (0: go on). Caller holds the lock.
int32_t scripted(const char* function) {
    State& s = state();
    // Counts first, so calls that fail by script are included.
    ++s.calls[function];
    auto it = s.failures.find(function);
    if (it == s.failures.end()) return 0;
    Failure& f = it->second;
    // Skipped calls are used up before times is looked at.
    if (f.skip > 0) {
        --f.skip;
        return 0;
    }
    if (f.times == 0) return 0;
    // A negative count isn't lowered, which makes the failure permanent.
    if (f.times > 0) --f.times;
    return f.result;
}

void record(const char* name, double value) { state().values[name].push_back(value); }

Camera* camera_of(uint32_t handle) {
    // Handles start at 1, so 0 is never valid, and one beyond the list is refused before it is
    // used as an index.
    if (handle == 0 || handle > state().cameras.size()) return nullptr;
    Camera& c = state().cameras[handle - 1];
    // A closed camera gives null like an unknown handle. The pointer goes into a vector that can
    // grow or be cleared, so it may be used only while the caller holds the lock.
    return c.open ? &c : nullptr;
}

// Declares the lock in the calling function's own scope, so it is held until that function
// returns. A function using this must not lock the mutex again.
#define FAKE_BEGIN(function)                             \
    std::lock_guard lock(state().mutex);                 \
    if (int32_t scriptedResult = scripted(function)) return scriptedResult

// Expects a parameter named camera and declares c for the rest of the function. The scripted
// result comes before the handle check, so a call with a bad handle is still counted and can still
// return a scripted failure.
#define FAKE_CAMERA(function)                            \
    FAKE_BEGIN(function);                                \
    Camera* c = camera_of(camera);                       \
    if (c == nullptr) return kInvalidHandle

__attribute__((constructor)) void scripted_by_environment() {
    State& s = state();
    if (const char* interval = std::getenv("FAKE_UEYE_FRAME_INTERVAL_US")) {
        // Microseconds become whole milliseconds, rounded down but at least 1: 16667 gives 16 and
        // 500 gives 1.
        s.frameIntervalMs = std::max(1, std::atoi(interval) / 1000);
    }
    if (const char* file = std::getenv("FAKE_UEYE_FRAMES_FILE")) {
        std::ifstream in(file, std::ios::binary);
        // Kept as one run of bytes. Where a picture begins is worked out at each wait from the
        // current area of interest.
        s.pictures.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const char* camera = std::getenv("FAKE_UEYE_CAMERA");
    char serial[17] = {};
    unsigned deviceId = 0, width = 0, height = 0;
    // All four parts must convert or no camera is listed. This comes last because it returns
    // early; the interval and the pictures apply either way.
    if (camera == nullptr || std::sscanf(camera, "%16[^,],%u,%u,%u", serial, &deviceId, &width, &height) != 4) return;
    Camera c;
    c.serial = serial;
    c.deviceId = deviceId;
    c.maxWidth = width;
    c.maxHeight = height;
    s.cameras.push_back(c);
}

}  // namespace

// ---- control entries ----

FAKE_EXPORT int32_t fake_ueye_add_camera(const char* serial, uint32_t deviceId, uint32_t maxWidth, uint32_t maxHeight) {
    std::lock_guard lock(state().mutex);
    Camera c;
    c.serial = serial;
    c.deviceId = deviceId;
    c.maxWidth = maxWidth;
    c.maxHeight = maxHeight;
    state().cameras.push_back(c);
    // Returns the zero-based index the other control entries take. The handle for the same camera
    // is one higher.
    return static_cast<int32_t>(state().cameras.size()) - 1;
}

// Forgets cameras, scripts, counts and records (memory still handed out stays counted).
FAKE_EXPORT void fake_ueye_reset() {
    std::lock_guard lock(state().mutex);
    // Drops open cameras too, so handles from before the reset are refused until cameras are added
    // and opened again.
    state().cameras.clear();
    state().failures.clear();
    state().calls.clear();
    state().values.clear();
    state().waitResults.clear();
    state().frameIntervalMs = 5;
    state().pictures.clear();
}

// `function` succeeds `skip` more times, then returns `result` `times` times (-1: for good).
FAKE_EXPORT void fake_ueye_fail(const char* function, int32_t result, int32_t skip, int32_t times) {
    std::lock_guard lock(state().mutex);
    // Replaces an earlier script for the same function, along with what was left of its skip and
    // times.
    state().failures[function] = Failure{result, skip, times};
}

FAKE_EXPORT int32_t fake_ueye_calls(const char* function) {
    std::lock_guard lock(state().mutex);
    // Uses find, so asking about a function never called returns 0 without adding an entry.
    auto it = state().calls.find(function);
    return it == state().calls.end() ? 0 : it->second;
}

// The recorded values of `name` (up to `capacity`, oldest first); returns how many there are.
// Names: "frame_rate", "trigger", "flash", "pwm_frequency", "timeout", "exposure", "gain",
// "gamma", "color_temperature", "auto:<parameter in decimal>", "init_handle".
FAKE_EXPORT int32_t fake_ueye_values(const char* name, double* out, int32_t capacity) {
    std::lock_guard lock(state().mutex);
    const std::vector<double>& v = state().values[name];
    // Copies no more than capacity values but returns the full number, so a caller can pass
    // capacity 0 to learn the size first.
    for (int32_t i = 0; i < capacity && i < static_cast<int32_t>(v.size()); ++i) out[i] = v[static_cast<size_t>(i)];
    return static_cast<int32_t>(v.size());
}

FAKE_EXPORT void fake_ueye_set_in_use(int32_t index, int32_t inUse) {
    std::lock_guard lock(state().mutex);
    // An index outside the list makes at() throw instead of touching other memory.
    state().cameras.at(static_cast<size_t>(index)).inUse = inUse != 0;
}

// The results of the next image waits (0 delivers an image).
FAKE_EXPORT void fake_ueye_script_waits(const int32_t* results, int32_t count) {
    std::lock_guard lock(state().mutex);
    // Replaces results not yet used. Each wait on an open camera takes one, and once they run out
    // the waits deliver images as usual.
    state().waitResults.assign(results, results + count);
}

FAKE_EXPORT void fake_ueye_set_temperature_word(int32_t index, uint16_t word) {
    std::lock_guard lock(state().mutex);
    state().cameras.at(static_cast<size_t>(index)).temperatureWord = word;
}

FAKE_EXPORT void fake_ueye_set_status_counter(int32_t index, int32_t code, uint32_t value) {
    std::lock_guard lock(state().mutex);
    // The mask keeps the index within the 256 counters: code 0x1A2 lands in counter 0xA2.
    state().cameras.at(static_cast<size_t>(index)).counters[code & 0xFF] = value;
}

// Images delivered; whether the camera is open and its queue started; buffers in its sequence.
FAKE_EXPORT int32_t fake_ueye_state(int32_t index, int32_t* open, int32_t* queue, int32_t* sequence) {
    std::lock_guard lock(state().mutex);
    const Camera& c = state().cameras.at(static_cast<size_t>(index));
    *open = c.open;
    *queue = c.queue;
    *sequence = static_cast<int32_t>(c.sequence.size());
    return c.images;
}

FAKE_EXPORT int32_t fake_ueye_memory_out() {
    std::lock_guard lock(state().mutex);
    // Counts blocks over all cameras, including those handed out before a reset.
    return static_cast<int32_t>(state().memory.size());
}

// ---- the library's exports ----

using Cam = uint32_t;

FAKE_EXPORT int32_t is_GetNumberOfCameras(int32_t* count) {
    FAKE_BEGIN("is_GetNumberOfCameras");
    *count = static_cast<int32_t>(state().cameras.size());
    return 0;
}

FAKE_EXPORT int32_t is_GetCameraList(void* list) {
    FAKE_BEGIN("is_GetCameraList");
    uint8_t* bytes = static_cast<uint8_t*>(list);
    uint32_t count = 0;
    // The caller puts the number of entries it has room for in the first four bytes. Fewer cameras
    // than that leave the remaining entries untouched, and the number isn't rewritten.
    std::memcpy(&count, bytes, 4);
    for (uint32_t i = 0; i < count && i < state().cameras.size(); ++i) {
        const Camera& c = state().cameras[i];
        // Entries follow the four-byte count, 112 bytes each, so the second begins at byte 116.
        // The memcpy calls avoid depending on the buffer's alignment.
        uint8_t* entry = bytes + 4 + 112 * i;
        // A camera this program opened is reported as in use, just like one a test marked so.
        const uint32_t inUse = (c.inUse || c.open) ? 1 : 0;
        std::memcpy(entry + 4, &c.deviceId, 4);
        std::memcpy(entry + 12, &inUse, 4);
        std::memset(entry + 16, 0, 16);
        // The field is zeroed first, so shorter serials are padded; one of 16 characters fills it
        // with no terminator.
        std::memcpy(entry + 16, c.serial.data(), std::min<size_t>(c.serial.size(), 16));
    }
    return 0;
}

FAKE_EXPORT int32_t is_InitCamera(Cam* handle, void*) {
    std::lock_guard lock(state().mutex);
    // Recorded before the scripted failure and before the handle is overwritten, so a test sees
    // the value of each attempt. That is why FAKE_BEGIN isn't used here.
    record("init_handle", *handle);
    if (int32_t r = scripted("is_InitCamera")) return r;
    // Bit 0x8000 says that the low 15 bits are a device id: 0x8005 opens the camera with id 5.
    // Without that bit the call returns -1.
    const uint32_t deviceId = *handle & 0x7FFF;
    if ((*handle & 0x8000) == 0) return kNoSuccess;
    for (size_t i = 0; i < state().cameras.size(); ++i) {
        Camera& c = state().cameras[i];
        if (c.deviceId != deviceId) continue;
        if (c.open || c.inUse) return 3;  // the SDK's "cannot open device"
        c.open = true;
        // Each open starts with the full sensor as the area of interest, whatever an earlier
        // session had set.
        c.width = static_cast<int32_t>(c.maxWidth);
        c.height = static_cast<int32_t>(c.maxHeight);
        *handle = static_cast<Cam>(i + 1);
        return 0;
    }
    return kNoSuccess;
}

FAKE_EXPORT int32_t is_ExitCamera(Cam camera) {
    FAKE_CAMERA("is_ExitCamera");
    // The sequence, the queue flag and the image memory stay as they are. The handle is refused
    // from here on, so they have to be released before this call.
    c->open = false;
    c->capturing = false;
    return 0;
}

FAKE_EXPORT int32_t is_Configuration(uint32_t, void*, uint32_t) {
    FAKE_BEGIN("is_Configuration");
    return 0;
}
FAKE_EXPORT int32_t is_ResetToDefault(Cam camera) {
    FAKE_CAMERA("is_ResetToDefault");
    return 0;
}
FAKE_EXPORT int32_t is_SetDisplayMode(Cam camera, int32_t) {
    FAKE_CAMERA("is_SetDisplayMode");
    return 0;
}
FAKE_EXPORT int32_t is_SetColorMode(Cam camera, int32_t mode) {
    FAKE_CAMERA("is_SetColorMode");
    // Mode 11 makes images one byte per pixel; any other value gives three.
    c->colorMode = mode;
    return 0;
}
FAKE_EXPORT int32_t is_GetSensorInfo(Cam camera, void* info) {
    FAKE_CAMERA("is_GetSensorInfo");
    // Writes just the sensor's width and height, at bytes 36 and 40; the rest of the record keeps
    // what the caller put there.
    std::memcpy(static_cast<uint8_t*>(info) + 36, &c->maxWidth, 4);
    std::memcpy(static_cast<uint8_t*>(info) + 40, &c->maxHeight, 4);
    return 0;
}
FAKE_EXPORT int32_t is_AOI(Cam camera, uint32_t command, void* param, uint32_t size) {
    FAKE_CAMERA("is_AOI");
    if (size != 16) return kNoSuccess;
    int32_t rect[4];
    std::memcpy(rect, param, 16);
    if (command == 1) {
        // The area must lie within the sensor: on a width of 1280, x 640 with width 800 ends at
        // 1440 and is refused. The earlier area then stays in force.
        if (rect[2] < 1 || rect[3] < 1 || static_cast<uint32_t>(rect[0] + rect[2]) > c->maxWidth ||
            static_cast<uint32_t>(rect[1] + rect[3]) > c->maxHeight) {
            return 125;  // invalid parameter
        }
        // Only the size is kept, since the generated images don't depend on the position. Commands
        // other than 1 succeed without writing to param.
        c->width = rect[2];
        c->height = rect[3];
    }
    return 0;
}
FAKE_EXPORT int32_t is_AllocImageMem(Cam camera, int32_t width, int32_t height, int32_t bits, char** memory,
                                     int32_t* id) {
    FAKE_CAMERA("is_AllocImageMem");
    // 640 x 480 at 24 bits gives 921600 bytes. The request is taken as given, not compared with
    // the sensor or the area of interest.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bits / 8);
    *memory = static_cast<char*>(std::calloc(std::max<size_t>(bytes, 1), 1));
    *id = state().nextImageId++;
    // The size is kept with the address, because is_AddToSequence receives only the pointer and
    // needs it to limit later writes.
    state().memory[*memory] = bytes;
    return 0;
}
FAKE_EXPORT int32_t is_FreeImageMem(Cam camera, char* memory, int32_t) {
    FAKE_CAMERA("is_FreeImageMem");
    auto it = state().memory.find(memory);
    // A pointer that isn't on record, such as one already freed, gives -1 and never reaches
    // free().
    if (it == state().memory.end()) return kNoSuccess;
    state().memory.erase(it);
    // Takes the buffer out of this camera's sequence before the memory goes, or a later wait would
    // write into a freed block.
    for (auto i = c->sequence.begin(); i != c->sequence.end(); ++i) {
        if (i->memory == memory) {
            c->sequence.erase(i);
            break;
        }
    }
    std::free(memory);
    return 0;
}
FAKE_EXPORT int32_t is_AddToSequence(Cam camera, char* memory, int32_t id) {
    FAKE_CAMERA("is_AddToSequence");
    auto it = state().memory.find(memory);
    if (it == state().memory.end()) return kNoSuccess;
    c->sequence.push_back({memory, id, it->second});
    return 0;
}
FAKE_EXPORT int32_t is_ClearSequence(Cam camera) {
    FAKE_CAMERA("is_ClearSequence");
    // Forgets the order of the buffers only; each block still has to be freed by is_FreeImageMem.
    c->sequence.clear();
    return 0;
}
FAKE_EXPORT int32_t is_InitImageQueue(Cam camera, int32_t) {
    FAKE_CAMERA("is_InitImageQueue");
    // Waits time out until this flag and capturing are both set; the two may be set in either
    // order.
    c->queue = true;
    return 0;
}
FAKE_EXPORT int32_t is_ExitImageQueue(Cam camera) {
    FAKE_CAMERA("is_ExitImageQueue");
    c->queue = false;
    return 0;
}
FAKE_EXPORT int32_t is_PixelClock(Cam camera, uint32_t command, void* param, uint32_t) {
    FAKE_CAMERA("is_PixelClock");
    // Writes three 32-bit values, so param needs 12 bytes. Other commands succeed and leave it
    // alone.
    if (command == 3) {
        const uint32_t range[3] = {5, 86, 1};
        std::memcpy(param, range, 12);
    }
    return 0;
}
FAKE_EXPORT int32_t is_GetFrameTimeRange(Cam camera, double* minimum, double* maximum, double* interval) {
    FAKE_CAMERA("is_GetFrameTimeRange");
    *minimum = 1.0 / 60.0;
    *maximum = 1.0;
    *interval = 0.0001;
    return 0;
}
FAKE_EXPORT int32_t is_SetAutoParameter(Cam camera, int32_t parameter, double* value, double*) {
    FAKE_CAMERA("is_SetAutoParameter");
    // Each parameter has its own list: parameter 5 is recorded under "auto:5". A null value is
    // recorded as 0, so the call still leaves a trace.
    record(("auto:" + std::to_string(parameter)).c_str(), value != nullptr ? *value : 0.0);
    return 0;
}
FAKE_EXPORT int32_t is_Exposure(Cam camera, uint32_t command, void* param, uint32_t) {
    FAKE_CAMERA("is_Exposure");
    double value = 0.0;
    if (command == 12) {
        std::memcpy(&value, param, 8);
        record("exposure", value);
    } else if (command == 7) {
        // A fixed answer that doesn't follow what command 12 set, so a test can tell a value read
        // back from the one it wrote.
        value = 12.5;  // what the camera's auto exposure chose
        std::memcpy(param, &value, 8);
    }
    return 0;
}
FAKE_EXPORT int32_t is_SetHardwareGain(Cam camera, int32_t master, int32_t, int32_t, int32_t) {
    FAKE_CAMERA("is_SetHardwareGain");
    // The value 0x8000 is a query, and the gain comes back as the return value, so a non-zero
    // result isn't an error here. Queries aren't recorded.
    if (master == 0x8000) return 42;  // the current master gain
    record("gain", master);
    return 0;
}
FAKE_EXPORT int32_t is_Gamma(Cam camera, uint32_t, void* param, uint32_t) {
    FAKE_CAMERA("is_Gamma");
    int32_t gamma = 0;
    std::memcpy(&gamma, param, 4);
    record("gamma", gamma);
    return 0;
}
FAKE_EXPORT int32_t is_ColorTemperature(Cam camera, uint32_t command, void* param, uint32_t) {
    FAKE_CAMERA("is_ColorTemperature");
    uint32_t value = 0;
    // Commands 5 and 6 read the limits 3000 and 9000 into param. All others are taken as setters
    // and recorded, command 0 under its own name.
    if (command == 5 || command == 6) {
        value = command == 5 ? 3000 : 9000;
        std::memcpy(param, &value, 4);
    } else {
        std::memcpy(&value, param, 4);
        record(command == 0 ? "color_temperature" : "color_model", value);
    }
    return 0;
}
FAKE_EXPORT int32_t is_IO(Cam camera, uint32_t command, void* param, uint32_t) {
    FAKE_CAMERA("is_IO");
    if (command == 28) {
        uint32_t mode = 0;
        std::memcpy(&mode, param, 4);
        record("flash", mode);
    } else if (command == 26) {
        double pwm[2];
        std::memcpy(pwm, param, 16);
        // The record holds two doubles (16 bytes), of which the first is kept.
        record("pwm_frequency", pwm[0]);
    }
    return 0;
}
FAKE_EXPORT int32_t is_SetExternalTrigger(Cam camera, int32_t mode) {
    FAKE_CAMERA("is_SetExternalTrigger");
    record("trigger", mode);
    return 0;
}
FAKE_EXPORT int32_t is_SetTriggerDelay(Cam camera, int32_t delay) {
    FAKE_CAMERA("is_SetTriggerDelay");
    return delay == 0x8001 ? 0 : 0;
}
FAKE_EXPORT int32_t is_TriggerDebounce(Cam camera, uint32_t, void*, uint32_t) {
    FAKE_CAMERA("is_TriggerDebounce");
    return 0;
}
FAKE_EXPORT int32_t is_SetTimeout(Cam camera, uint32_t, uint32_t timeout) {
    FAKE_CAMERA("is_SetTimeout");
    record("timeout", timeout);
    return 0;
}
FAKE_EXPORT int32_t is_SetFrameRate(Cam camera, double fps, double* newFps) {
    FAKE_CAMERA("is_SetFrameRate");
    record("frame_rate", fps);
    *newFps = fps;
    return 0;
}
FAKE_EXPORT int32_t is_CaptureVideo(Cam camera, int32_t) {
    FAKE_CAMERA("is_CaptureVideo");
    // A second start without closing the camera is an error. No export but is_ExitCamera clears
    // the flag, so capture can start again after a reopen.
    if (c->capturing) return 140;  // already capturing
    c->capturing = true;
    return 0;
}
FAKE_EXPORT int32_t is_WaitForNextImage(Cam camera, uint32_t timeoutMs, char** memory, int32_t* id) {
    int32_t interval = 0;
    {
        // Locked only to choose the pause, because sleeping with the mutex held would stall the
        // other exports and the control entries.
        std::lock_guard lock(state().mutex);
        interval = state().frameIntervalMs;
        Camera* c = camera_of(camera);
        // When no image can come, the pause stands in for the timeout but is cut to 20 ms to keep
        // tests quick: a timeout of 1000 waits 20, one of 5 waits 5.
        if (c == nullptr || !c->queue || !c->capturing) interval = static_cast<int32_t>(std::min<uint32_t>(timeoutMs, 20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    // The camera is looked up again because it may have been closed or removed during the sleep;
    // the pointer found before it is no longer valid.
    FAKE_CAMERA("is_WaitForNextImage");
    *memory = nullptr;
    if (!state().waitResults.empty()) {
        const int32_t result = state().waitResults.front();
        state().waitResults.erase(state().waitResults.begin());
        // A non-zero result ends the wait with memory set to null. A 0 is used up as well and goes
        // on to deliver an image.
        if (result != 0) return result;
    }
    if (!c->queue || !c->capturing || c->sequence.empty()) return kTimedOut;
    // With three buffers the images go to 0, 1, 2, 0 and so on.
    Image& image = c->sequence[c->next++ % c->sequence.size()];
    const size_t rowBytes = static_cast<size_t>(c->width) * (c->colorMode == 11 ? 1 : 3);
    // Rows are limited to what the buffer holds, as the area or colour mode may have changed since
    // it was allocated: 307200 bytes at 1920 per row take 160 rows, even if the height is 480.
    const size_t rows = std::min(static_cast<size_t>(c->height), rowBytes > 0 ? image.bytes / rowBytes : 0);
    // Advances only when an image is delivered, so timeouts and scripted errors leave no gap in
    // the series of patterns or pictures.
    const uint32_t seed = c->seed++;
    const std::vector<uint8_t>& pictures = state().pictures;
    const size_t pixels = static_cast<size_t>(c->width) * rows;
    const size_t channels = c->colorMode == 11 ? 1 : 3;
    if (pixels > 0 && pictures.size() >= pixels) {
        // Cycles through the whole pictures in the file: with four of them, seed 5 shows the
        // second. Bytes left over at the end are not used.
        const uint8_t* picture = pictures.data() + (seed % (pictures.size() / pixels)) * pixels;
        for (size_t p = 0; p < pixels; ++p) {
            // A grey byte is repeated for each channel, so a colour image shows the same picture
            // in grey.
            for (size_t k = 0; k < channels; ++k) image.memory[p * channels + k] = static_cast<char>(picture[p]);
        }
    } else {
        for (size_t y = 0; y < rows; ++y) {
            // The cast keeps the low 8 bits. Seed 2, byte 3 of row 1 gives 2 + 21 + 13 = 36.
            for (size_t i = 0; i < rowBytes; ++i) image.memory[y * rowBytes + i] = static_cast<char>(seed + 7 * i + 13 * y);
        }
    }
    ++c->images;
    *memory = image.memory;
    *id = image.id;
    return 0;
}
FAKE_EXPORT int32_t is_UnlockSeqBuf(Cam camera, int32_t, char*) {
    // Buffers aren't tracked as locked, so this checks the handle and counts the call; the
    // rotation doesn't depend on it.
    FAKE_CAMERA("is_UnlockSeqBuf");
    return 0;
}
FAKE_EXPORT int32_t is_DeviceInfo(Cam camera, uint32_t command, void* param, uint32_t size) {
    FAKE_CAMERA("is_DeviceInfo");
    // The size stands for the record's layout, so a caller built with a different one gets -1 and
    // its memory isn't written.
    if (command != 0x2010001 || size != 640) return kNoSuccess;
    std::memcpy(static_cast<uint8_t*>(param) + 36, &c->temperatureWord, 2);
    return 0;
}
FAKE_EXPORT int32_t is_CaptureStatus(Cam camera, uint32_t command, void* param, uint32_t size) {
    FAKE_CAMERA("is_CaptureStatus");
    if (command != 2 || size != 1088) return kNoSuccess;
    // 64 bytes of header plus 256 counters of 4 bytes make up the 1088 checked above. The header
    // is left as the caller had it.
    std::memcpy(static_cast<uint8_t*>(param) + 64, c->counters, sizeof(c->counters));
    return 0;
}
#ifndef FAKE_UEYE_WITHOUT_NEWER_CALLS
FAKE_EXPORT int32_t is_Transfer(Cam camera, uint32_t command, void* param, uint32_t) {
    FAKE_CAMERA("is_Transfer");
    uint32_t value = 0;
    std::memcpy(&value, param, 4);
    // Command 1000 is recorded as "image_delay" and any other as "packet_interval", both readable
    // through fake_ueye_values.
    record(command == 1000 ? "image_delay" : "packet_interval", value);
    return 0;
}
// Counted and open to scripted failures, but its arguments aren't recorded, unlike those of
// is_SetAutoParameter.
FAKE_EXPORT int32_t is_AutoParameter(Cam camera, uint32_t, void*, uint32_t) {
    FAKE_CAMERA("is_AutoParameter");
    return 0;
}
#endif
