// The tests' OpenVR client library: the seven flat entry points of openvr_api and the function
// tables of the interfaces the program uses, serving one headset (device 0) and two hand
// controllers (devices 1 left and 2 right) at fixed poses. The compositor reads back the pixels of
// every eye texture submitted (from the GL textures the application made in its own context); the
// render models answer "loading" once before handing out a one-piece controller model (a square
// with a magenta texture); the tracked camera streams a cyan GL texture of its own. Every record
// size the application passes is checked against the runtime's layout.
//
// Environment: MIRN_TEST_VR_REPORT (a file that receives the report after every frame, for an
// application in another process). Single-threaded, like the render thread that calls it.

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "camera/hmd/openvr_front_facing_camera.h"
#include "camera/hmd/openvr_interfaces.h"
#include "camera/hmd/openvr_runtime.h"
#include "test_vr_runtime.h"

using namespace Mirn;

namespace {

// Serves every runtime call from one shared Runtime object behind rt(): test commands change its
// switches or queue events, the table functions read them, and what the application does is
// tallied in its report. The application initialises first, then asks for tables by versioned
// name, because VR_GetGenericInterface hands out nothing before that. A frame runs through
// wait_get_poses, one submit per eye and post_present_handoff, which counts it. Texture work needs
// the application's GL context current on the calling thread. Calls judged as misuse go through
// refuse, while failures ordered by a command return an error code without raising the error
// count.
constexpr uint32_t kWidth = 64, kHeight = 48;
constexpr uint32_t kCameraWidth = 32, kCameraHeight = 24;
// Must not be 0, because Runtime::stream uses 0 for "no stream open".
constexpr uint64_t kStream = 77;
constexpr int32_t kDiffuseTexture = 7;
constexpr const char* kControllerModel = "mirn_test_controller";

// All state that mirn_test_vr_reset puts back by assigning a fresh object. A new member therefore
// returns to its initialiser at each reset, unless the reset saves it the way it saves initialised
// and token.
struct Runtime {
    bool initialised = false;
    // Goes up by one at each accepted initialisation, so a second session gets a different number
    // from the first.
    uint32_t token = 0;
    MirnTestVrReport report{};
    std::deque<OpenVrEvent> events;
    // Answer for the headset's activity level: 0 after command 7, 1 while worn.
    int32_t activity = 1;
    bool disconnected = false;
    bool waitFails = false;
    bool dropping = false;
    // Total handed out by cumulative_stats. It grows only while dropping is set and keeps its
    // value when dropping ends.
    uint32_t dropped = 0;
    bool rightTrigger = false;
    float rightShift = 0.0f;  // metres along x the right controller moved
    bool refuseEye[2] = {};   // Submit answers "invalid texture" for that eye
    // Shared by both controllers and raised at every successful state read, so the packet number
    // changes even when the controller's state does not.
    uint32_t packet = 0;
    // Count the requests for the controller's piece and for its texture. The first request of each
    // kind after a reset is answered with "loading".
    int32_t modelAsks = 0, textureAsks = 0;
    uint64_t stream = 0;
    // 0 until stream_texture first needs it, then reused for every later camera frame.
    GLuint cameraTexture = 0;
    // Storage behind the pointers that load_model and load_texture give out. The application
    // borrows it, and the free functions compare addresses against it.
    OpenVrRenderModel model;
    OpenVrRenderModelTextureMap texture;
};

// The object is built on the first call, so it is ready whichever entry point comes first.
Runtime& rt() {
    static Runtime r;
    return r;
}

// Only records the misuse; the caller decides whether to fail the call or go on. errors adds up,
// while lastError keeps just the latest message, cut to fit its buffer.
void refuse(const char* what) {
    Runtime& r = rt();
    ++r.report.errors;
    std::snprintf(r.report.lastError, sizeof(r.report.lastError), "%s", what);
}

OpenVrMatrix34 translation(float x, float y, float z) {
    OpenVrMatrix34 m;
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

// Gives the pose at the moment of the call, so a command shows up in the next query. Ten
// centimetres of rightShift put device 2 at x = 0.15 + 0.1 = 0.25, while the other devices stay
// put.
OpenVrTrackedDevicePose device_pose(uint32_t device) {
    Runtime& r = rt();
    OpenVrTrackedDevicePose p;
    // wait_get_poses asks for every slot of the application's array, so indices without a device
    // must be answered too; they get the record as default-constructed.
    if (device > 2) return p;
    static const float positions[3][3] = {{0.0f, 1.6f, 0.0f}, {-0.15f, 1.45f, -0.5f}, {0.15f, 1.45f, -0.5f}};
    const float shift = device == 2 ? r.rightShift : 0.0f;
    p.deviceToAbsoluteTracking =
        translation(positions[device][0] + shift, positions[device][1], positions[device][2]);
    p.trackingResult = kOpenVrTrackingRunningOk;
    p.poseIsValid = true;
    // Disconnection affects only the headset and only this flag: its pose stays valid and at the
    // same place.
    p.deviceIsConnected = !(device == 0 && r.disconnected);
    return p;
}

// ---- IVRSystem ---------------------------------------------------------------------------------

void recommended_size(uint32_t* w, uint32_t* h) {
    *w = kWidth;
    *h = kHeight;
}
// The same frustum for both eyes, given as tangents. It is 2 wide and 1.5 high, a ratio of 4:3
// like the 64 x 48 target, so pixels come out square.
void projection_raw(int32_t, float* l, float* r, float* t, float* b) {
    *l = -1.0f;
    *r = 1.0f;
    *t = -0.75f;
    *b = 0.75f;
}
// The eyes sit 0.032 m to either side of the head's origin, 0.064 m apart.
OpenVrMatrix34 eye_to_head(int32_t eye) { return translation(eye == 0 ? -0.032f : 0.032f, 0.0f, 0.0f); }
int32_t activity_level(uint32_t device) { return device == 0 ? rt().activity : 1; }
uint32_t device_for_role(int32_t role) { return role == kOpenVrRoleLeftHand ? 1 : role == kOpenVrRoleRightHand ? 2 : kOpenVrInvalidDevice; }
// The display frequency of device 0 is the one float property served; every other request gets an
// error and 0.
float float_property(uint32_t device, int32_t property, int32_t* error) {
    *error = device == 0 && property == kOpenVrPropDisplayFrequency ? 0 : 7;
    return *error == 0 ? 90.0f : 0.0f;
}
// Unlike the float and string queries, an unlisted property is answered here with 0 and no error.
int32_t int_property(uint32_t device, int32_t property, int32_t* error) {
    *error = 0;
    // These axis types match what controller_state fills in: axis 0 carries the trackpad position
    // and axis 1 the trigger pull.
    if ((device == 1 || device == 2) && property == kOpenVrPropAxis0Type) return 1;  // trackpad
    if ((device == 1 || device == 2) && property == kOpenVrPropAxis0Type + 1) return 3;  // trigger
    return 0;
}
// Collects the answer in text first; an empty text stands for an unknown device or property and
// becomes the error. The returned length includes the terminator, so "MTH-0001" gives 9 and needs
// a buffer of at least 9 bytes. A smaller buffer is left untouched and the result is 0.
uint32_t string_property(uint32_t device, int32_t property, char* value, uint32_t size, int32_t* error) {
    std::string text;
    if (property == kOpenVrPropRenderModelName) {
        text = device == 0 ? "mirn_test_hmd" : device <= 2 ? kControllerModel : "";
    } else if (device == 0 && property == kOpenVrPropTrackingSystemName) {
        text = "mirn_test";
    } else if (device == 0 && property == kOpenVrPropModelNumber) {
        text = "Mirn Test HMD";
    } else if (device == 0 && property == kOpenVrPropSerialNumber) {
        text = "MTH-0001";
    }
    *error = text.empty() ? 7 : 0;
    if (text.empty() || size < text.size() + 1) return 0;
    std::memcpy(value, text.c_str(), text.size() + 1);
    return static_cast<uint32_t>(text.size() + 1);
}
// Hands out one event per call, oldest first, and false once the queue is empty. The size is
// checked before anything is written or removed, so a refused call loses no event.
bool poll_event(OpenVrEvent* event, uint32_t size) {
    Runtime& r = rt();
    if (size != sizeof(OpenVrEvent)) {
        refuse("event record size");
        return false;
    }
    if (r.events.empty()) return false;
    *event = r.events.front();
    r.events.pop_front();
    return true;
}
bool controller_state(int32_t, uint32_t device, OpenVrControllerState* state, uint32_t size,
                      OpenVrTrackedDevicePose* pose) {
    Runtime& r = rt();
    if (size != sizeof(OpenVrControllerState)) {
        refuse("controller state size");
        return false;
    }
    if (device != 1 && device != 2) return false;
    *state = OpenVrControllerState{};
    state->packetNum = ++r.packet;
    if (device == 2 && r.rightTrigger) {
        state->buttonPressed = uint64_t{1} << kOpenVrButtonTrigger;
        state->axis[1].x = 1.0f;
    }
    state->axis[0].x = device == 1 ? -0.5f : 0.5f;
    *pose = device_pose(device);
    return true;
}

// ---- IVRCompositor -----------------------------------------------------------------------------

void set_tracking_space(int32_t origin) { rt().report.trackingSpace = origin; }
int32_t wait_get_poses(OpenVrTrackedDevicePose* poses, uint32_t count, OpenVrTrackedDevicePose*, uint32_t) {
    Runtime& r = rt();
    if (count != kOpenVrMaxDevices) refuse("pose count");
    // Leaves before the array is filled, so a failed wait gives the application no new poses.
    if (r.waitFails) return 101;
    for (uint32_t i = 0; i < count; ++i) poses[i] = device_pose(i);
    return 0;
}

// Copies level 0 of the texture to memory and keeps the sampled pixels in the report, overwriting
// those of the eye's previous frame. It waits for the GL to finish drawing into the texture, so
// the values are those of the completed image.
void read_back(int32_t eye, GLuint name) {
    MirnTestVrReport& report = rt().report;
    GLint previous = 0, w = 0, h = 0;
    // The call runs in the middle of the application's own GL work, so its 2D texture binding is
    // remembered here and put back below.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!pixels.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    report.size[eye][0] = w;
    report.size[eye][1] = h;
    // A texture without storage has its size recorded as 0 x 0; the colours and the magenta count
    // stay as they were.
    if (pixels.empty()) return;
    // GL returns rows from the bottom up, four bytes a pixel. For 64 x 48 this is (24 * 64 + 32) *
    // 4 = 6272, and offset 0 is the lower left corner.
    const size_t centre = (static_cast<size_t>(h / 2) * static_cast<size_t>(w) + static_cast<size_t>(w / 2)) * 4;
    std::memcpy(report.centre[eye], &pixels[centre], 4);
    std::memcpy(report.corner[eye], &pixels[0], 4);
    int32_t magenta = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        // Thresholds rather than equality leave room for filtering and blending at the model's
        // edges: (230, 30, 230) counts, (200, 0, 200) does not.
        if (pixels[i] > 200 && pixels[i + 1] < 60 && pixels[i + 2] > 200) ++magenta;
    }
    report.magenta[eye] = magenta;
}

// Checks the eye index first, since it is used to index the arrays. Only a submission that passes
// every test is read back and counted.
int32_t submit(int32_t eye, const OpenVrTexture* texture, const void* bounds, int32_t flags) {
    Runtime& r = rt();
    if (eye != 0 && eye != 1) return 100;
    // Comes before the description checks, so a refusal ordered by a command leaves report.errors
    // alone.
    if (r.refuseEye[eye]) return 104;
    if (texture == nullptr || texture->type != kOpenVrTextureOpenGl || texture->colourSpace != kOpenVrColourSpaceGamma ||
        bounds != nullptr || flags != 0) {
        refuse("submitted texture description");
        return 104;
    }
    // For the OpenGL type the handle field carries the texture's name as an integer, not an
    // address to follow.
    const GLuint name = static_cast<GLuint>(reinterpret_cast<uintptr_t>(texture->handle));
    if (glIsTexture(name) != GL_TRUE) {
        refuse("submitted handle is not a texture");
        return 104;
    }
    read_back(eye, name);
    ++r.report.submitted[eye];
    return 0;
}

// For an application in another process: MIRN_TEST_VR_REPORT names a file that gets the report as
// one line of text after every frame.
void write_report_file() {
    const char* path = std::getenv("MIRN_TEST_VR_REPORT");
    if (path == nullptr) return;
    const MirnTestVrReport& r = rt().report;
    // Written beside the target and renamed over it at the end, so a process polling the path
    // finds a whole line and not a half-written one.
    const std::string temporary = std::string(path) + ".part";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (f == nullptr) return;
    // The size printed is that of eye 1, the right one; the left eye's is not in the line.
    std::fprintf(f, "inits=%d frames=%d left=%d right=%d errors=%d size=%dx%d magenta0=%d magenta1=%d\n", r.inits,
                 r.frames, r.submitted[0], r.submitted[1], r.errors, r.size[1][0], r.size[1][1], r.magenta[0],
                 r.magenta[1]);
    std::fclose(f);
    std::rename(temporary.c_str(), path);
}

// Counts before writing, so the file already includes the frame just handed off.
void post_present_handoff() {
    ++rt().report.frames;
    write_report_file();
}
void cumulative_stats(OpenVrCumulativeStats* stats, uint32_t size) {
    Runtime& r = rt();
    if (size != sizeof(OpenVrCumulativeStats)) {
        refuse("statistics size");
        return;
    }
    // The count follows queries, not frames: three queries while dropping report 1, 2 and 3 more
    // than before, even if no frame was presented in between.
    if (r.dropping) ++r.dropped;
    *stats = OpenVrCumulativeStats{};
    stats->numFramePresents = static_cast<uint32_t>(r.report.frames);
    stats->numDroppedFrames = r.dropped;
}

// ---- IVRChaperone, IVRInput --------------------------------------------------------------------

void reset_zero_pose(int32_t) { ++rt().report.recentres; }
// An unknown or null path gives handle 0 and an error. component_state rejects that 0, so the
// handle obtained here is what unlocks the controller's pieces.
int32_t input_source(const char* path, uint64_t* handle) {
    const std::string p = path != nullptr ? path : "";
    *handle = p == "/user/hand/left" ? 1 : p == "/user/hand/right" ? 2 : 0;
    return *handle != 0 ? 0 : 3;
}

// ---- IVRRenderModels ---------------------------------------------------------------------------

// A 0.2 m square facing the viewer, in two triangles.
const OpenVrRenderModelVertex kVertices[4] = {{{-0.1f, -0.1f, 0}, {0, 0, 1}, {0, 1}},
                                              {{0.1f, -0.1f, 0}, {0, 0, 1}, {1, 1}},
                                              {{0.1f, 0.1f, 0}, {0, 0, 1}, {1, 0}},
                                              {{-0.1f, 0.1f, 0}, {0, 0, 1}, {0, 0}}};
// Both triangles share the diagonal from vertex 0 to 2 and run counter-clockwise seen from +z, in
// agreement with the vertices' normals.
const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
const uint8_t kMagenta[2 * 2 * 4] = {255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255};

// The whole-model names are answered with "loading" for ever, so a caller must not wait for them
// to finish. The piece's name succeeds from the second request on, and any other name fails with
// 300, which model_error_name can put into words.
int32_t load_model(const char* name, OpenVrRenderModel** model) {
    Runtime& r = rt();
    const std::string n = name != nullptr ? name : "";
    // The device enumeration's head start asks for the whole controller; the pieces come after.
    if (n == kControllerModel || n == "mirn_test_hmd") return kOpenVrRenderModelLoading;
    if (n != std::string(kControllerModel) + "_body") return 300;
    if (r.modelAsks++ == 0) return kOpenVrRenderModelLoading;
    // The second 4-byte count is in triangles, 2 for the six indices. The last value is the id the
    // application must pass to load_texture.
    r.model = OpenVrRenderModel{kVertices, 4, kIndices, 2, kDiffuseTexture};
    *model = &r.model;
    ++r.report.modelsLoaded;
    return 0;
}
// Nothing is released, since the model lives inside Runtime; the address check catches a pointer
// that came from elsewhere.
void free_model(OpenVrRenderModel* model) {
    if (model != &rt().model) refuse("freed a model the runtime did not hand out");
}
// Follows the same pattern as load_model: an unknown id fails at once without using up the
// "loading" answer, and later requests all return the same record.
int32_t load_texture(int32_t id, OpenVrRenderModelTextureMap** texture) {
    Runtime& r = rt();
    if (id != kDiffuseTexture) return 400;
    if (r.textureAsks++ == 0) return kOpenVrRenderModelLoading;
    r.texture = OpenVrRenderModelTextureMap{2, 2, kMagenta, kOpenVrTextureFormatRgba8Srgb, 1};
    *texture = &r.texture;
    ++r.report.texturesLoaded;
    return 0;
}
void free_texture(OpenVrRenderModelTextureMap* texture) {
    if (texture != &rt().texture) refuse("freed a texture the runtime did not hand out");
}
uint32_t component_count(const char* name) { return std::string(name) == kControllerModel ? 1 : 0; }
// Returns the length with its terminator, so "body" gives 5. A buffer that is too small gets
// nothing and the result is 0.
uint32_t copy_name(const std::string& text, char* out, uint32_t size) {
    if (size < text.size() + 1) return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<uint32_t>(text.size() + 1);
}
uint32_t component_name(const char* name, uint32_t index, char* out, uint32_t size) {
    return std::string(name) == kControllerModel && index == 0 ? copy_name("body", out, size) : 0;
}
// Turns the piece "body" into "mirn_test_controller_body", the one name load_model hands a model
// out for. The two functions build that name separately and have to stay in step.
uint32_t component_model(const char* name, const char* component, char* out, uint32_t size) {
    if (std::string(name) != kControllerModel || std::string(component) != "body") return 0;
    return copy_name(std::string(kControllerModel) + "_body", out, size);
}
bool component_state(const char* name, const char* component, uint64_t devicePath, const OpenVrControllerModeState*,
                     OpenVrComponentState* state) {
    if (std::string(name) != kControllerModel || std::string(component) != "body" || devicePath == 0) return false;
    *state = OpenVrComponentState{};
    // Both transforms carry no offset, so the piece sits exactly at the controller's pose.
    state->trackingToComponentRenderModel = translation(0, 0, 0);
    state->trackingToComponentLocal = translation(0, 0, 0);
    return true;
}
const char* model_error_name(int32_t error) { return error == 300 ? "VRRenderModelError_InvalidArg" : "VRRenderModelError"; }

// ---- IVRTrackedCamera --------------------------------------------------------------------------

int32_t has_camera(uint32_t device, bool* has) {
    *has = device == 0;
    return 0;
}
// Only the distorted frame type is offered, as in stream_texture. The size in bytes is 32 * 24 * 4
// = 3072.
int32_t camera_frame_size(uint32_t, int32_t type, uint32_t* w, uint32_t* h, uint32_t* bytes) {
    if (type != kOpenVrCameraFrameDistorted) return 100;
    *w = kCameraWidth;
    *h = kCameraHeight;
    *bytes = kCameraWidth * kCameraHeight * 4;
    return 0;
}
// The handle is the same each time and acquisitions are not nested: one release ends the stream
// however often it was acquired.
int32_t acquire_stream(uint32_t device, uint64_t* handle) {
    Runtime& r = rt();
    if (device != 0) return 100;
    r.stream = kStream;
    *handle = kStream;
    ++r.report.cameraStreams;
    return 0;
}
int32_t release_stream(uint64_t handle) {
    Runtime& r = rt();
    // The test for 0 is needed because r.stream is 0 when nothing is open, and a handle of 0 would
    // then match.
    if (handle != r.stream || handle == 0) return 100;
    r.stream = 0;
    return 0;
}
// Requires an open stream from acquire_stream. The same texture is handed out each time; what
// tells frames apart is the sequence number in the header, which starts at 1 after a reset.
int32_t stream_texture(uint64_t handle, int32_t type, uint32_t* texture, OpenVrCameraFrameHeader* header,
                       uint32_t headerSize) {
    Runtime& r = rt();
    if (headerSize != sizeof(OpenVrCameraFrameHeader)) {
        refuse("frame header size");
        return 100;
    }
    if (handle != r.stream || handle == 0 || type != kOpenVrCameraFrameDistorted) return 100;
    // Created here and not when the stream is acquired, because making a texture needs a current
    // GL context.
    if (r.cameraTexture == 0) {
        std::vector<uint8_t> cyan(kCameraWidth * kCameraHeight * 4);
        for (size_t i = 0; i < cyan.size(); i += 4) {
            cyan[i] = 0;
            cyan[i + 1] = cyan[i + 2] = cyan[i + 3] = 255;
        }
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glGenTextures(1, &r.cameraTexture);
        glBindTexture(GL_TEXTURE_2D, r.cameraTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kCameraWidth, kCameraHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, cyan.data());
        // Only level 0 is uploaded. GL's default minifying filter expects mipmaps, and without
        // this line the texture would be incomplete and could not be sampled properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    }
    *texture = r.cameraTexture;
    *header = OpenVrCameraFrameHeader{};
    header->frameType = type;
    header->width = kCameraWidth;
    header->height = kCameraHeight;
    header->bytesPerPixel = 4;
    header->frameSequence = static_cast<uint32_t>(++r.report.cameraFrames);
    header->trackedDevicePose = device_pose(0);
    return 0;
}
// Counts the return and keeps the texture for the next frame. It must come before release_stream,
// after which the handle no longer matches.
int32_t release_stream_texture(uint64_t handle, uint32_t texture) {
    Runtime& r = rt();
    if (handle != r.stream || texture != r.cameraTexture) return 100;
    ++r.report.cameraReleases;
    return 0;
}

// ---- tables ------------------------------------------------------------------------------------

OpenVrSystemTable make_system() {
    OpenVrSystemTable t{};
    t.getRecommendedRenderTargetSize = recommended_size;
    t.getProjectionRaw = projection_raw;
    t.getEyeToHeadTransform = eye_to_head;
    t.getTrackedDeviceActivityLevel = activity_level;
    t.getTrackedDeviceIndexForControllerRole = device_for_role;
    t.getFloatTrackedDeviceProperty = float_property;
    t.getInt32TrackedDeviceProperty = int_property;
    t.getStringTrackedDeviceProperty = string_property;
    t.pollNextEvent = poll_event;
    t.getControllerStateWithPose = controller_state;
    return t;
}
OpenVrCompositorTable make_compositor() {
    OpenVrCompositorTable t{};
    t.setTrackingSpace = set_tracking_space;
    t.waitGetPoses = wait_get_poses;
    t.submit = submit;
    t.postPresentHandoff = post_present_handoff;
    t.getCumulativeStats = cumulative_stats;
    return t;
}
OpenVrChaperoneTable make_chaperone() {
    OpenVrChaperoneTable t{};
    t.resetZeroPose = reset_zero_pose;
    return t;
}
OpenVrRenderModelsTable make_render_models() {
    OpenVrRenderModelsTable t{};
    t.loadRenderModelAsync = load_model;
    t.freeRenderModel = free_model;
    t.loadTextureAsync = load_texture;
    t.freeTexture = free_texture;
    t.getComponentCount = component_count;
    t.getComponentName = component_name;
    t.getComponentRenderModelName = component_model;
    t.getComponentStateForDevicePath = component_state;
    t.getRenderModelErrorNameFromEnum = model_error_name;
    return t;
}
OpenVrInputTable make_input() {
    OpenVrInputTable t{};
    t.getInputSourceHandle = input_source;
    return t;
}
OpenVrTrackedCameraTable make_tracked_camera() {
    OpenVrTrackedCameraTable t{};
    t.hasCamera = has_camera;
    t.getCameraFrameSize = camera_frame_size;
    t.acquireVideoStreamingService = acquire_stream;
    t.releaseVideoStreamingService = release_stream;
    t.getVideoStreamTextureGl = stream_texture;
    t.releaseVideoStreamTextureGl = release_stream_texture;
    return t;
}

// The application keeps pointers to these tables, so they are objects that last as long as the
// library is loaded rather than copies made per request.
const OpenVrSystemTable kSystem = make_system();
const OpenVrCompositorTable kCompositor = make_compositor();
const OpenVrChaperoneTable kChaperone = make_chaperone();
const OpenVrRenderModelsTable kRenderModels = make_render_models();
const OpenVrInputTable kInput = make_input();
const OpenVrTrackedCameraTable kTrackedCamera = make_tracked_camera();

// The table's type is erased here, so the version string is all that tells the application which
// layout to read. A change of layout needs the matching string.
struct Interface {
    const char* version;
    const void* table;
};
const Interface kInterfaces[] = {{"IVRSystem_022", &kSystem},         {"IVRCompositor_027", &kCompositor},
                                 {"IVRChaperone_004", &kChaperone},   {"IVRRenderModels_006", &kRenderModels},
                                 {"IVRInput_010", &kInput},           {"IVRTrackedCamera_006", &kTrackedCamera}};

// Only queues; the application sees the event at its next poll_event, after those already waiting.
void push_event(uint32_t type, uint32_t device, uint32_t button) {
    OpenVrEvent e;
    e.eventType = type;
    e.trackedDeviceIndex = device;
    e.data.button = button;
    rt().events.push_back(e);
}

}  // namespace

extern "C" {

// The attribute keeps the entry points below visible to dlsym even when the library is built with
// hidden symbols.
__attribute__((visibility("default"))) bool VR_IsRuntimeInstalled() { return true; }
__attribute__((visibility("default"))) bool VR_IsHmdPresent() { return true; }

// A rejected call gives token 0 and leaves a running session as it was. After a shutdown the call
// is accepted again, with the next token.
__attribute__((visibility("default"))) uint32_t VR_InitInternal2(int32_t* error, int32_t type, const char*) {
    Runtime& r = rt();
    if (type != kOpenVrApplicationScene || r.initialised) {
        refuse(r.initialised ? "initialised twice" : "not a scene application");
        *error = 108;
        return 0;
    }
    r.initialised = true;
    ++r.token;
    ++r.report.inits;
    *error = 0;
    return r.token;
}

// The two checks only record an error: the session ends and the shutdown is counted either way. A
// camera stream has to be released before this call.
__attribute__((visibility("default"))) void VR_ShutdownInternal() {
    Runtime& r = rt();
    if (!r.initialised) refuse("shut down without initialisation");
    r.initialised = false;
    if (r.stream != 0) refuse("shut down with the camera still streaming");
    ++r.report.shutdowns;
}

__attribute__((visibility("default"))) bool VR_IsInterfaceVersionValid(const char* version) {
    for (const Interface& i : kInterfaces) {
        if (std::strcmp(i.version, version) == 0) return true;
    }
    return false;
}

// Expects the function-table form of the name: "FnTable:IVRSystem_022" is compared from its ninth
// character on, so the rest must match a listed version exactly. Without a session the error is
// 110; a missing prefix or unknown version gives 105.
__attribute__((visibility("default"))) void* VR_GetGenericInterface(const char* name, int32_t* error) {
    Runtime& r = rt();
    const char* prefix = "FnTable:";
    if (!r.initialised || std::strncmp(name, prefix, std::strlen(prefix)) != 0) {
        *error = r.initialised ? 105 : 110;
        return nullptr;
    }
    for (const Interface& i : kInterfaces) {
        if (std::strcmp(i.version, name + std::strlen(prefix)) == 0) {
            *error = 0;
            // The cast only fits the entry point's signature. The tables are const objects and
            // must not be written through this pointer.
            return const_cast<void*>(i.table);
        }
    }
    *error = 105;
    return nullptr;
}

__attribute__((visibility("default"))) uint32_t VR_GetInitToken() { return rt().token; }

// Most commands set a switch that holds until its opposite or a reset, so they act on later calls
// and not on results already returned. Unknown numbers are ignored.
__attribute__((visibility("default"))) void mirn_test_vr_command(int32_t command) {
    Runtime& r = rt();
    switch (command) {
        case 1:
            // Set together with the event, so an application that polls events and one that reads
            // the controller state both see the press.
            r.rightTrigger = true;
            push_event(kOpenVrEventButtonPress, 2, kOpenVrButtonTrigger);
            break;
        case 2:
            r.rightTrigger = false;
            push_event(kOpenVrEventButtonUnpress, 2, kOpenVrButtonTrigger);
            break;
        case 3: r.dropping = true; break;
        case 4: r.dropping = false; break;
        case 5: r.disconnected = true; break;
        case 6: push_event(kOpenVrEventDriverRequestedQuit, 0, 0); break;
        case 7: r.activity = 0; break;
        case 8: r.activity = 1; break;
        case 9: r.waitFails = true; break;
        // Adds up: sent three times, it moves the controller by 0.3 m, from x = 0.15 to 0.45.
        case 10: r.rightShift += 0.1f; break;
        // Leaves the right eye's switch alone, so after command 12 both eyes are still refused.
        case 11: r.refuseEye[0] = true; break;
        case 12: r.refuseEye[0] = r.refuseEye[1] = true; break;
        case 13: r.refuseEye[0] = r.refuseEye[1] = false; break;
        // Ends commands 5 and 9 together; dropped frames, refused eyes and the controller's shift
        // are not affected.
        case 14: r.disconnected = r.waitFails = false; break;
        default: break;
    }
}

// Copies the report as it stands, so the caller's record does not follow later frames.
__attribute__((visibility("default"))) void mirn_test_vr_report(MirnTestVrReport* report) { *report = rt().report; }

__attribute__((visibility("default"))) void mirn_test_vr_reset() {
    Runtime& r = rt();
    const bool initialised = r.initialised;
    const uint32_t token = r.token;
    // Clears the report, the queued events, every command's effect and the "loading" counters, so
    // the next model and texture requests are answered with "loading" again.
    r = Runtime{};
    // A test's reset does not end the application's session, and the token keeps counting. The
    // camera's texture belonged to the previous test's GL context.
    r.initialised = initialised;
    r.token = token;
}
}
