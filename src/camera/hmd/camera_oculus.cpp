/*
 * Drives an Oculus headset as a camera: it opens a session, draws the scene once per eye into one
 * shared off-screen target and hands the picture to the runtime's compositor. create() builds the
 * session, the swap chain and the targets, and gives null if the headset or the chain can't be
 * had. Each frame drawToScreen() works out the eye poses, calls renderEyes(), copies the result
 * into the current swap chain image and submits it. The runtime's frame calls must run in the
 * order wait, begin, end with the same frame index, so the wait for the next frame closes the
 * current one. A failed wait, begin or end sets a lost flag that nothing here clears, and from
 * then on nothing is drawn.
 */
#include "camera/hmd/camera_oculus.h"

#include <imgui.h>

#include "camera/hmd/hmd_alignment_pattern.h"
#include "camera/hmd/hmd_view.h"
#include "camera/hmd/oculus_api.h"
#include "camera/hmd/oculus_runtime.h"
#include "common/scene_events.h"
#include "entity/entity_context.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/gl/fbo.h"
#include "graphics/gl/global.h"
#include "graphics/gl/rbo.h"
#include "graphics/gl/tex.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "gui/gui_scale.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec_ops.h"
#include "services/fault_handler.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

// Geometry closer to the eye than 10 cm is cut off.
constexpr float kOculusNearPlane = 0.1f;        // metres
constexpr float kFrameBudget = 0.0111111f;  // seconds of one frame at 90 Hz

// The runtime's quaternion stores w last and Quat takes it first, so the members are reordered
// here and put back in compose().
Vec3 to_vec3(const OvrVector3f& v) { return Vec3{v.x, v.y, v.z}; }
Quat to_quat(const OvrQuatf& q) { return Quat{q.w, q.x, q.y, q.z}; }

// The pose `local` given in the frame of `base`, in the frame `base` is given in.
OvrPosef compose(const OvrPosef& base, const OvrPosef& local) {
    // The local position is turned by the base before it is added. With a head at (0, 1.7, 0)
    // turned 90 degrees about +y, an eye offset of (0.032, 0, 0) becomes (0, 0, -0.032), which
    // puts the eye at (0, 1.7, -0.032).
    const Quat b = to_quat(base.orientation);
    const Quat q = quat_multiply(b, to_quat(local.orientation));
    const Vec3 p = to_vec3(base.position) + quat_rotate(b, to_vec3(local.position));
    return OvrPosef{OvrQuatf{q.x, q.y, q.z, q.w}, OvrVector3f{p.x, p.y, p.z}};
}

// Allocates a ring the first time it is seen (capacity 0) and overwrites the values with zeros on
// every call, so the same function serves creation and the Reset button.
void reset_rings(OculusStatistics& s) {
    for (PodRingbuf<float>* ring : {&s.appMotionToPhotonLatency, &s.appCpuTime, &s.appGpuTime, &s.headroom,
                                    &s.compositorLatency, &s.compositorCpuTime, &s.compositorGpuTime}) {
        if (ring->capacity == 0) *ring = PodRingbuf<float>(OculusStatistics::kHistory);
        ring->fill(0.0f);
    }
}

// Must name the same seven rings as reset_rings(): a ring added there and left out here would not
// be freed by ~Impl.
void free_rings(OculusStatistics& s) {
    for (PodRingbuf<float>* ring : {&s.appMotionToPhotonLatency, &s.appCpuTime, &s.appGpuTime, &s.headroom,
                                    &s.compositorLatency, &s.compositorCpuTime, &s.compositorGpuTime}) {
        ring->free();
    }
}

// Has the signature ImGui's plot callback asks for; the ring comes in as the untyped data pointer.
float ring_value(void* data, int index) { return static_cast<const PodRingbuf<float>*>(data)->at(index); }

// The cast drops const only to fit ImGui's void pointer; ring_value() puts it back and just reads.
void plot(const char* id, const PodRingbuf<float>& ring) {
    ImGui::PlotLines(id, ring_value, const_cast<PodRingbuf<float>*>(&ring), ring.count);
}

// Gives 0 for an empty ring, so the panel has a number to show before the first sample.
float newest(const PodRingbuf<float>& ring) { return ring.empty() ? 0.0f : ring.last(); }

}  // namespace

// Owns the session, the swap chain and the GL targets. It can't be copied, since a copy would
// release the same handles twice.
struct CameraOculus::Impl {
    Engine* engine = nullptr;
    const OculusApi* api = nullptr;
    OvrSession session = nullptr;
    // Read once in create(); its default eye fields of view stay the input for every later
    // getRenderDesc call.
    OvrHmdDesc hmdDesc{};
    OvrEyeRenderDesc eyeRenderDesc[2]{};
    OvrTextureSwapChain chain = nullptr;
    Vec2i eyeSize{};
    // Size of the whole target with both eyes side by side; eyeSize is one half of its width at
    // full height.
    Vec2i textureSize{};
    Rbo colour, depth;
    Tex depthTexture;
    Fbo renderFramebuffer, outputFramebuffer;
    // Kept between frames, but drawToScreen() refills the header, textures, viewports, fields of
    // view and poses each time before it submits the layer.
    OvrLayerEyeFov layer{};
    // Starts true so that the first update() recentres the tracking origin once.
    bool recenterPending = true;
    bool lost = false;
    float fovFactor = 1.0f;
    bool alignmentPattern = false;
    // Counts the frames that were submitted successfully. It goes up only after endFrame succeeds,
    // and the value 0 also marks that the first wait is still to be done.
    int64_t frameIndex = 0;
    OculusStatistics statistics;
    OvrSessionStatus status{};
    Mat4 headPose = mat4_identity();

    Impl(Engine* e, const OculusApi* a, OvrSession s) : engine(e), api(a), session(s) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // Also runs when create() gives up after the session was opened, so it has to cope with a null
    // chain. The chain goes before the session because destroying it needs the session. The GL
    // objects need their context to be current.
    ~Impl() {
        free_rings(statistics);
        outputFramebuffer.destroy();
        renderFramebuffer.destroy();
        depthTexture = Tex();
        depth.destroy();
        colour.destroy();
        if (chain != nullptr) api->destroyTextureSwapChain(session, chain);
        if (session != nullptr) api->destroy(session);
    }

    void disconnected() {
        MIRN_LOG_ERROR("Oculus Rift disconnected");
        lost = true;
    }
    // Both eyes share one colour and one depth buffer of the full texture size. With msaa both get
    // 4 samples, since a framebuffer is complete only when its attachments agree in sample count.
    void prepareTargets(bool msaa);
    void readStatistics();
    void renderEyes(CameraOculus& camera, ImDrawContext& imDraw, Scene& scene, Vec4 clearColour,
                    const OvrPosef (&eyeOffsets)[2]);
};

void CameraOculus::Impl::prepareTargets(bool msaa) {
    const int32_t w = textureSize.x, h = textureSize.y;
    if (msaa) {
        colour.storageMultisample(w, h, 4, TextureFormat::SRGBA);
        depth.storageMultisample(w, h, 4, TextureFormat::Depth);
    } else {
        colour.storage(w, h, TextureFormat::SRGBA);
        depth.storage(w, h, TextureFormat::Depth);
    }
    // Single-sampled whatever msaa says: it is the depth attachment of the output framebuffer,
    // next to the single-sampled swap chain image.
    depthTexture.create2d(w, h, TextureFormat::Depth, TextureFilter::Nearest, TextureWrap::ClampToEdge,
                          TextureWrap::ClampToEdge);
    renderFramebuffer.attachRbo(TargetAttachment::Color, colour);
    renderFramebuffer.attachRbo(TargetAttachment::Depth, depth);
    MIRN_ASSERT(renderFramebuffer.isComplete());
}

std::unique_ptr<Camera> CameraOculus::create(Engine* engine) {
    // Without a started runtime there is no headset to ask for.
    const OculusApi* api = oculus_api();
    if (api == nullptr) return nullptr;
    // Asking with a null session tells whether a headset is there before one is opened.
    if (api->getHmdDesc(nullptr).type == kOvrHmdNone) return nullptr;

    OvrSession session = nullptr;
    OvrGraphicsLuid luid{};
    if (api->create(&session, &luid) < 0) {
        const OvrErrorInfo error = oculus_last_error();
        MIRN_LOG_WARN("Failed to connect to Oculus Rift: (%d) %s", error.result, error.errorString);
        return nullptr;
    }
    // From here on impl owns the session, so each later return closes it through ~Impl.
    auto impl = std::make_unique<Impl>(engine, api, session);
    Impl& m = *impl;
    m.hmdDesc = api->getHmdDesc(session);
    for (const int32_t eye : {kOvrEyeLeft, kOvrEyeRight}) {
        m.eyeRenderDesc[eye] = api->getRenderDesc(session, eye, m.hmdDesc.defaultEyeFov[eye]);
    }

    // A null engine is allowed: the scale is then 1 and msaa is off.
    const float scale = engine != nullptr ? engine->settings().window.oculus_scale : 1.0f;
    const OvrSizei left = api->getFovTextureSize(session, kOvrEyeLeft, m.hmdDesc.defaultEyeFov[0], scale);
    const OvrSizei right = api->getFovTextureSize(session, kOvrEyeRight, m.hmdDesc.defaultEyeFov[1], scale);
    OvrTextureSwapChainDesc desc{};
    desc.type = kOvrTexture2d;
    desc.format = kOvrFormatR8G8B8A8Srgb;
    desc.arraySize = 1;
    // The eyes lie side by side at the larger of the two heights. Left 1300x1600 and right
    // 1320x1580 give a 2620x1600 texture and eyes of 1310x1600, with the right eye's viewport
    // starting at x = 1310.
    desc.width = left.w + right.w;
    desc.height = left.h > right.h ? left.h : right.h;
    desc.mipLevels = 1;
    desc.sampleCount = 1;
    desc.staticImage = 0;
    if (desc.width <= 0 || desc.height <= 0 || api->createTextureSwapChainGl(session, &desc, &m.chain) < 0) {
        // Cleared so that ~Impl does not try to destroy a chain that was not made.
        m.chain = nullptr;
        MIRN_LOG_ERROR("Failed to create swap texture set");
        MIRN_LOG_ERROR("Try updating graphics drivers");
        return nullptr;
    }
    m.textureSize = Vec2i{desc.width, desc.height};
    m.eyeSize = Vec2i{desc.width / 2, desc.height};

    m.prepareTargets(engine != nullptr && engine->settings().window.msaa);
    m.statistics = OculusStatistics();
    reset_rings(m.statistics);
    api->resetPerfStats(session);
    // Ends the name within its array whatever the runtime wrote, because the log line prints it
    // with %s.
    m.hmdDesc.productName[sizeof(m.hmdDesc.productName) - 1] = '\0';
    MIRN_LOG_INFO("Oculus headset opened: %s, eye textures %dx%d", m.hmdDesc.productName, m.eyeSize.x, m.eyeSize.y);
    return std::unique_ptr<Camera>(new CameraOculus(engine, std::move(impl)));
}

CameraOculus::CameraOculus(Engine* engine, std::unique_ptr<Impl> impl) : Camera(engine), impl_(std::move(impl)) {}

// Defined here, where Impl is a complete type, as the unique_ptr needs to delete it.
CameraOculus::~CameraOculus() = default;

bool CameraOculus::isLost() const { return impl_->lost; }
void CameraOculus::setFovFactor(float factor) { impl_->fovFactor = factor; }
void CameraOculus::setShowAlignmentPattern(bool show) { impl_->alignmentPattern = show; }
Mat4 CameraOculus::getHeadPose() const { return impl_->headPose; }
const OculusStatistics& CameraOculus::statistics() const { return impl_->statistics; }

// Clears the runtime's own counters as well as the local history, so neither carries old samples
// on.
void CameraOculus::resetStatistics() {
    impl_->api->resetPerfStats(impl_->session);
    reset_rings(impl_->statistics);
}

void CameraOculus::update(const CameraUpdateArgs& args) {
    Impl& m = *impl_;
    // Scene event 0 recentres the tracking origin on request, apart from the one-time recentring
    // below.
    if (args.events != nullptr && args.events->has(0)) m.api->recenterTrackingOrigin(m.session);
    if (m.recenterPending) {
        m.api->recenterTrackingOrigin(m.session);
        m.recenterPending = false;
    }
    // Zeroed first so that no flags from the previous frame survive a failed call.
    m.status = OvrSessionStatus{};
    const OvrResult result = m.api->getSessionStatus(m.session, &m.status);
    // In use means that all of it holds at once: visible, worn, with input focus and no overlay on
    // top. A success code other than kOvrSuccess counts as not in use.
    const bool inUse = result == kOvrSuccess && m.status.isVisible && m.status.hmdMounted && m.status.hasInputFocus &&
                       !m.status.overlayPresent;
    Engine* engine = getEngine();
    // Raised again on every update for as long as the headset stays out of use, not just when it
    // changes.
    if (!inUse && engine != nullptr && engine->faultHandler()) engine->faultHandler().raise(kFaultHmdInactive);
}

void CameraOculus::Impl::readStatistics() {
    OvrPerfStats stats{};
    // With no new compositor frame nothing is pushed. Otherwise all seven rings get one sample
    // each, so their plots stay in step.
    if (api->getPerfStats(session, &stats) < 0 || stats.frameStatsCount <= 0) return;
    const OvrPerfStatsPerCompositorFrame& f = stats.frameStats[0];  // the newest
    OculusStatistics& s = statistics;
    s.appDroppedFrames = f.appDroppedFrameCount;
    s.compositorDroppedFrames = f.compositorDroppedFrameCount;
    // The runtime reports seconds and the panel shows milliseconds: 0.0042 becomes 4.2.
    s.appMotionToPhotonLatency.push_back(f.appMotionToPhotonLatency * 1000.0f);
    s.appCpuTime.push_back(f.appCpuElapsedTime * 1000.0f);
    s.appGpuTime.push_back(f.appGpuElapsedTime * 1000.0f);
    // Share of the 11.1 ms frame left over after CPU and GPU time. 4 ms + 3 ms leave about 37 %;
    // 10 ms + 5 ms give about -35 %, so a negative value means the two together exceed one frame.
    s.headroom.push_back((1.0f - (f.appCpuElapsedTime + f.appGpuElapsedTime) / kFrameBudget) * 100.0f);
    s.compositorLatency.push_back(f.compositorLatency * 1000.0f);
    s.compositorCpuTime.push_back(f.compositorCpuElapsedTime * 1000.0f);
    s.compositorGpuTime.push_back(f.compositorGpuElapsedTime * 1000.0f);
}

void CameraOculus::Impl::renderEyes(CameraOculus& camera, ImDrawContext& imDraw, Scene& scene, Vec4 clearColour,
                                    const OvrPosef (&eyeOffsets)[2]) {
    const Config::MirnSettingsWindow* ws = engine != nullptr ? &engine->settings().window : nullptr;
    // With a fixed position the head's translation is dropped and just the eye offset remains,
    // while the head still turns the view. This is also the choice without an engine.
    const bool fixedPosition = ws == nullptr || ws->hmd_fixed_position;
    renderFramebuffer.bind(true);
    // One clear covers both eyes, so it stays outside the loop; clearing inside it could wipe the
    // left eye's picture.
    renderFramebuffer.clear(clearColour);
    for (const int32_t eye : {kOvrEyeLeft, kOvrEyeRight}) {
        // The runtime is told the unscaled view; the picture is drawn with the scaled one.
        const OvrFovPort& fov = layer.fov[eye];
        const Mat4 projection = hmd_projection(fov.leftTan * fovFactor, fov.rightTan * fovFactor,
                                               fov.upTan * fovFactor, fov.downTan * fovFactor, kOculusNearPlane);
        const OvrPosef& pose = layer.renderPose[eye];
        const Vec3 p = to_vec3(fixedPosition ? eyeOffsets[eye].position : pose.position);
        const Mat4 e = mat4_mul(mat4_translation(p), mat4_from_quat(to_quat(pose.orientation)));
        // Stored without the hmd_offset that goes into the camera transform. The right eye is
        // drawn last, so its pose is the one getHeadPose() returns after a frame.
        headPose = e;
        const Mat4 world = mat4_mul(hmd_offset(engine), e);
        camera.setTransform(world);

        const OvrRecti& v = layer.viewport[eye];
        set_viewport(v.pos.x, v.pos.y, v.size.w, v.size.h);
        DrawContext context;
        context.targetSize = eyeSize;
        context.viewport = Vec4i{v.pos.x, v.pos.y, v.size.w, v.size.h};
        context.stereoMode = StereoPass::oneEye;
        context.eye = eye == kOvrEyeLeft ? StereoEye::left : StereoEye::right;
        context.camera = &camera;
        context.offscreenView = false;
        if (alignmentPattern) {
            if (imDraw.valid()) {
                ImDraw list = ImDraw::create(imDraw, Ray());
                if (list.isValid()) {
                    add_alignment_pattern(list, AlignmentPatternLines{});
                    // The view undoes the eye's offset alone and leaves out the head pose, which
                    // keeps the pattern fixed to the head. An eye at x = 0.032 sees it shifted by
                    // -0.032.
                    const Mat4 eyeLocked = mat4_inverse(mat4_translation(to_vec3(eyeOffsets[eye].position)));
                    list.draw(imDraw, mat4_mul(projection, eyeLocked),
                              ImDrawViewport{0, v.pos.x, v.pos.y, v.size.w, v.size.h});
                }
                list.destroy();
            }
        } else {
            set_view_and_projection(context, mat4_inverse(world), projection);
            camera.drawScene(imDraw, scene, context, mat4_mul(projection, mat4_inverse(world)));
        }
    }
    renderFramebuffer.unbind();
}

void CameraOculus::drawToScreen(ImDrawContext& imDraw, Scene& scene, Vec4 clearColour) {
    Impl& m = *impl_;
    const OculusApi& api = *m.api;
    if (m.lost) return;
    Engine* engine = getEngine();
    const Config::MirnSettingsWindow* ws = engine != nullptr ? &engine->settings().window : nullptr;
    if (ws == nullptr || !ws->hmd_draw_while_inactive) {
        OvrSessionStatus status{};
        // Skips the frame if the headset is known to be off the head. If the status can't be read,
        // drawing goes on.
        if (api.getSessionStatus(m.session, &status) == kOvrSuccess && !status.hmdMounted) return;
    }
    for (const int32_t eye : {kOvrEyeLeft, kOvrEyeRight}) {
        // Asked for again each frame, so a change of the eye distance during the session reaches
        // the offsets below.
        m.eyeRenderDesc[eye] = api.getRenderDesc(m.session, eye, m.hmdDesc.defaultEyeFov[eye]);
    }
    // Without eye separation both eyes see from the point between them.
    OvrPosef eyeOffsets[2] = {m.eyeRenderDesc[0].hmdToEyePose, m.eyeRenderDesc[1].hmdToEyePose};
    // The orientation is reset along with the position. Offsets of -0.032 and 0.032 in x give a
    // middle of 0 for both eyes, so both draw the same viewpoint.
    if (ws == nullptr || !ws->oculus_use_eye_separation) {
        const Vec3 middle = (to_vec3(eyeOffsets[0].position) + to_vec3(eyeOffsets[1].position)) * 0.5f;
        for (OvrPosef& offset : eyeOffsets) offset = OvrPosef{OvrQuatf{0, 0, 0, 1}, OvrVector3f{middle.x, middle.y, middle.z}};
    }

    OvrLayerEyeFov& layer = m.layer;
    layer.header.type = kOvrLayerTypeEyeFov;
    layer.header.flags = kOvrLayerFlagTextureOriginAtBottomLeft;
    const int32_t w = m.eyeSize.x, h = m.eyeSize.y;
    for (const int32_t eye : {kOvrEyeLeft, kOvrEyeRight}) {
        layer.colorTexture[eye] = m.chain;
        layer.viewport[eye] = OvrRecti{OvrVector2i{eye == kOvrEyeLeft ? 0 : w, 0}, OvrSizei{w, h}};
        layer.fov[eye] = m.eyeRenderDesc[eye].fov;
    }

    // Needed for the first frame alone; each later frame was already waited for at the end of the
    // one before it.
    if (m.frameIndex == 0 && api.waitToBeginFrame(m.session, 0) < 0) {
        m.disconnected();
        return;
    }
    uint32_t texture = 0;
    // Index -1 asks for the chain's current image, the one that the commit below hands over.
    if (api.getTextureSwapChainBufferGl(m.session, m.chain, -1, &texture) < 0) {
        const OvrErrorInfo error = oculus_last_error();
        MIRN_LOG_WARN("Failed to get texture swap chain: (%d) %s", error.result, error.errorString);
        return;
    }
    // The eye poses the runtime predicts for this frame (with the latency marker).
    const double displayTime = api.getPredictedDisplayTime(m.session, m.frameIndex);
    const OvrTrackingState tracking = api.getTrackingState(m.session, displayTime, 1);
    for (const int32_t eye : {kOvrEyeLeft, kOvrEyeRight}) {
        layer.renderPose[eye] = compose(tracking.headPose.thePose, eyeOffsets[eye]);
    }
    if (api.beginFrame(m.session, m.frameIndex) < 0) {
        m.disconnected();
        return;
    }

    m.renderEyes(*this, imDraw, scene, clearColour, eyeOffsets);

    // Attached anew each frame because the chain moves on to another image after a commit.
    m.outputFramebuffer.attachTextureName(TargetAttachment::Color, texture, 0);
    m.outputFramebuffer.attachTex(TargetAttachment::Depth, m.depthTexture, CubeFace::None, 0);
    MIRN_ASSERT(m.outputFramebuffer.isComplete());
    // Resolves the samples when msaa is on. It has to come before the commit, which gives the
    // image to the compositor.
    m.renderFramebuffer.blitTo(m.outputFramebuffer, m.textureSize, m.textureSize);

    if (api.commitTextureSwapChain(m.session, m.chain) < 0) {
        const OvrErrorInfo error = oculus_last_error();
        MIRN_LOG_WARN("Failed to commit texture swap chain: (%d) %s", error.result, error.errorString);
        return;
    }
    const OvrLayerHeader* layers[] = {&layer.header};
    if (api.endFrame(m.session, m.frameIndex, nullptr, layers, 1) < 0) {
        m.disconnected();
        return;
    }
    // Has to come before the wait, which must name the next frame: after frame 0 is submitted the
    // wait is for frame 1.
    ++m.frameIndex;
    // Samples are taken only while the panel is open, so the plots stand still while it is folded.
    if (m.statistics.visible) m.readStatistics();
    if (api.waitToBeginFrame(m.session, m.frameIndex) < 0) m.disconnected();
}

void CameraOculus::drawBackground(ImDrawContext&, Scene&, const DrawContext& context, const Mat4& viewProjection) {
    draw_hmd_background(*this, context, viewProjection);
}

void CameraOculus::drawGui() {
    Impl& m = *impl_;
    OculusStatistics& s = m.statistics;
    // Equal bounds of 0 mean no limits in ImGui, so the factor can be dragged to any value.
    ImGui::DragFloat("FoV Factor", &m.fovFactor, 0.001f, 0.0f, 0.0f, "%.3f");
    // The tree node's open state doubles as the switch for readStatistics() in drawToScreen().
    s.visible = ImGui::TreeNode("Oculus Stats");
    if (!s.visible) return;
    const float column = gui_scaled(140);
    auto dropped = [column](int32_t count) {
        ImGui::TextUnformatted("Dropped");
        ImGui::SameLine(column);
        ImGui::Text("%d", count);
    };
    auto latency = [](const PodRingbuf<float>& ring, const char* id) {
        ImGui::Text("Latency: %0.1f ms", newest(ring));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Motion-to-Photon Latency");
        plot(id, ring);
    };
    // The format is handed on to ImGui at run time, so each caller must pass one with exactly one
    // floating-point conversion.
    auto time = [](const char* format, const PodRingbuf<float>& ring, const char* id) {
        ImGui::Text(format, newest(ring));
        plot(id, ring);
    };
    if (ImGui::TreeNodeEx("App", ImGuiTreeNodeFlags_DefaultOpen)) {
        dropped(s.appDroppedFrames);
        // The part after ## is not shown; it gives each plot its own ID, so they don't clash.
        latency(s.appMotionToPhotonLatency, "##appMotionToPhotonLatency");
        time("CPU: %0.2f ms", s.appCpuTime, "##appCpuTime");
        time("GPU: %0.2f ms", s.appGpuTime, "##appGpuTime");
        time("Headroom: %0.0f%%", s.headroom, "##headRoom");
        ImGui::TreePop();
    }
    if (ImGui::TreeNodeEx("Compositor", ImGuiTreeNodeFlags_DefaultOpen)) {
        dropped(s.compositorDroppedFrames);
        latency(s.compositorLatency, "##compositorLatency");
        time("CPU: %0.2f ms", s.compositorCpuTime, "##compositorCpuTime");
        time("GPU: %0.2f ms", s.compositorGpuTime, "##compositorGpuTime");
        ImGui::TreePop();
    }
    if (ImGui::Button("Reset")) resetStatistics();
    // Pairs with the TreeNode above; a closed node has returned before this point, as ImGui wants
    // a pop for open nodes only.
    ImGui::TreePop();
}

}  // namespace Mirn
