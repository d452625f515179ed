/*
 * Loads one hand's controller model from the OpenVR runtime piece by piece and draws it at its
 * tracked pose. Repeated update calls drive the loading: the components are listed first, then
 * each one's mesh and texture are polled until the runtime has them, and only then is the input
 * state refreshed. Drawing needs the ready state and asks the runtime for the pose again instead
 * of reusing the one from update. Both share the Impl, whose load state decides what either may
 * do. Failure is final, since no step leads out of it.
 */
#include "camera/hmd/hmd_controller_openvr.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "camera/hmd/openvr_interfaces.h"
#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/gl/ssbo.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/texture/texture.h"
#include "math/mat4.h"
#include "math/vec_ops.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

constexpr uint32_t kNameSize = 32768;  // the runtime's largest property string

}  // namespace
namespace hmd_controller_openvr_detail {
// 0 load model, 1 load texture, 2 ready, 3 failed.
struct Component {
    int32_t state = 0;
    std::string componentName;
    std::string componentModelName;
    // Valid only once the mesh stage is done; a negative id means the model has no texture.
    int32_t diffuseTextureId = 0;
    Mesh mesh;
    Texture texture;
};
}  // namespace hmd_controller_openvr_detail
using hmd_controller_openvr_detail::Component;
namespace {

int32_t role_of(HmdControllerHand hand) {
    switch (hand) {
        case HmdControllerHand::left: return kOpenVrRoleLeftHand;
        case HmdControllerHand::right: return kOpenVrRoleRightHand;
    }
    // Reached only by a value outside the enum, for instance from a bad cast, because both cases
    // return.
    dump_core_and_abort("Illegal enum value");
}

const char* error_name(const OpenVrRenderModelsTable& models, int32_t error) {
    // The table entry itself is checked as well as its result, so a log call with %s always gets a
    // real string.
    const char* name = models.getRenderModelErrorNameFromEnum != nullptr ? models.getRenderModelErrorNameFromEnum(error)
                                                                         : nullptr;
    return name != nullptr ? name : "unknown error";
}

Texture placeholder(TextureType type) {
    // One texel is enough: these textures only keep the shader's samplers bound, and the matching
    // flags are set to 0 in draw.
    Texture t = Texture::create({1, 1}, type, TextureFormat::RGBA, TextureFilter::Nearest, TextureWrap::Repeat);
    return t;
}

// transpose(inverse(A)) for the upper 3x3 A of m with each column scaled to unit length.
Mat4 normal_matrix(const Mat4& m) {
    // Scaling the columns first takes the model's size out of the result. With a rotation scaled
    // by 2, each column has length 2, is divided back to 1, and the function returns the plain
    // rotation. Translation is not copied, as normals are directions.
    Mat4 a = mat4_identity();
    for (int c = 0; c < 3; ++c) {
        float length = std::sqrt(m.at(0, c) * m.at(0, c) + m.at(1, c) * m.at(1, c) + m.at(2, c) * m.at(2, c));
        // A zero column would divide by zero, and the negated test also catches NaN, which a plain
        // comparison with <= would let through.
        if (!(length > 0.0f)) length = 1.0f;
        for (int r = 0; r < 3; ++r) a.at(r, c) = m.at(r, c) / length;
    }
    const Mat4 inverse = mat4_inverse(a);
    Mat4 t = mat4_identity();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) t.at(r, c) = inverse.at(c, r);
    }
    return t;
}

}  // namespace

struct HmdControllerOpenVr::Impl {
    Engine* engine = nullptr;
    HmdControllerHand hand = HmdControllerHand::left;
    Shader shader;
    Texture placeholder2d;
    Texture placeholderCube;
    Ssbo instanceMatrix;
    Ssbo instanceNormal;
    std::string renderModelName;
    HmdControllerLoadState loadState = HmdControllerLoadState::enumerate;
    std::vector<Component> components;
    // Keeps its default until loading has finished; after that update overwrites it on each call
    // that reaches the query.
    HmdControllerInputState inputState;
    // An entry stays 0 unless the runtime reports a type from 0 to 3 for that axis.
    int32_t axisType[5] = {};
    int32_t drawn = 0;

    // Leaves loadState at enumerate when the controller has no model name yet, otherwise moves it
    // to loading or failed.
    void enumerate(const OpenVrSystemTable& system, const OpenVrRenderModelsTable& models);
    // 0 while loading, 1 ready, 2 failed.
    int32_t loadComponent(const OpenVrRenderModelsTable& models, Component& c);
    // The controller's state and pose when it is connected and tracked.
    bool query(const OpenVrSystemTable& system, OpenVrControllerState& state, OpenVrTrackedDevicePose& pose) const;
};

std::unique_ptr<HmdControllerOpenVr> HmdControllerOpenVr::create(Engine* engine, HmdControllerHand hand) {
    auto impl = std::make_unique<Impl>();
    impl->engine = engine;
    impl->hand = hand;
    role_of(hand);  // an illegal hand ends here
    // Without an engine or shader factory the shader stays invalid, which draw checks; loading and
    // input still work.
    if (engine != nullptr && engine->shaderFactory()) impl->shader = engine->shaderFactory().instanceVertFrag("gltf_model");
    impl->placeholder2d = placeholder(TextureType::Tex2d);
    impl->placeholderCube = placeholder(TextureType::CubeMap);
    return std::unique_ptr<HmdControllerOpenVr>(new HmdControllerOpenVr(std::move(impl)));
}

HmdControllerOpenVr::HmdControllerOpenVr(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HmdControllerOpenVr::~HmdControllerOpenVr() = default;

void HmdControllerOpenVr::Impl::enumerate(const OpenVrSystemTable& system, const OpenVrRenderModelsTable& models) {
    const uint32_t index = system.getTrackedDeviceIndexForControllerRole(role_of(hand));
    for (int32_t k = 0; k < 5; ++k) {
        int32_t error = 0;
        // The axis type properties are numbered consecutively, so axis 3 is read from the first
        // one plus 3. The error is not looked at; the range test below filters the value instead.
        const int32_t type = system.getInt32TrackedDeviceProperty(index, kOpenVrPropAxis0Type + k, &error);
        if (type >= 0 && type <= 3) axisType[k] = type;
    }
    // Allocated on the heap because 32 KiB per buffer is a lot for the stack.
    std::vector<char> name(kNameSize, '\0');
    int32_t error = 0;
    // No name yet: the controller is not there; asked again next frame.
    if (system.getStringTrackedDeviceProperty(index, kOpenVrPropRenderModelName, name.data(), kNameSize, &error) == 0) {
        return;
    }
    renderModelName = name.data();
    const uint32_t count = models.getComponentCount(renderModelName.c_str());
    if (count == 0) {
        loadState = HmdControllerLoadState::failed;
        return;
    }
    std::vector<char> componentName(kNameSize, '\0');
    std::vector<char> componentModel(kNameSize, '\0');
    for (uint32_t i = 0; i < count; ++i) {
        // A component lacking a name or a render model has nothing to draw, so it is left out and
        // does not hold up or fail the rest.
        if (models.getComponentName(renderModelName.c_str(), i, componentName.data(), kNameSize) == 0) continue;
        if (models.getComponentRenderModelName(renderModelName.c_str(), componentName.data(), componentModel.data(),
                                               kNameSize) == 0) {
            continue;
        }
        Component c;
        c.componentName = componentName.data();
        c.componentModelName = componentModel.data();
        components.push_back(std::move(c));
    }
    // If every component was skipped there is nothing to wait for, and an empty list would
    // otherwise count as ready at once.
    loadState = components.empty() ? HmdControllerLoadState::failed : HmdControllerLoadState::loading;
}

// Advances a component by at most one stage per call and reports the outcome on the following
// call. A textured part needs at least three calls: mesh loaded (returns 0), texture loaded
// (returns 0), then 1. A failure likewise returns 0 first and 2 on the next call.
int32_t HmdControllerOpenVr::Impl::loadComponent(const OpenVrRenderModelsTable& models, Component& c) {
    if (c.state == 0) {
        OpenVrRenderModel* model = nullptr;
        const int32_t error = models.loadRenderModelAsync(c.componentModelName.c_str(), &model);
        // The state is unchanged, so the next update repeats the same request; the runtime loads
        // in the background.
        if (error == kOpenVrRenderModelLoading) return 0;
        if (error != 0) {
            MIRN_LOG_WARN("Failed to load hmd controller component render model (%s)", error_name(models, error));
            c.state = 3;
            return 0;
        }
        MIRN_ASSERT(model != nullptr);
        // A plain triangle list: every index gives a vertex of its own.
        const size_t triangles = model->triangleCount;
        std::vector<float> positions, texCoords, normals, tangents;
        // Three vertices per triangle with 3, 2, 3 and 4 floats each. Two triangles thus reserve
        // 18 position, 12 texture coordinate, 18 normal and 24 tangent floats.
        positions.reserve(triangles * 9);
        texCoords.reserve(triangles * 6);
        normals.reserve(triangles * 9);
        tangents.reserve(triangles * 12);
        for (size_t i = 0; i < triangles * 3; ++i) {
            const uint16_t index = model->indices[i];
            if (index >= model->vertexCount) continue;
            const OpenVrRenderModelVertex& v = model->vertices[index];
            positions.insert(positions.end(), v.position, v.position + 3);
            texCoords.insert(texCoords.end(), v.textureCoord, v.textureCoord + 2);
            normals.insert(normals.end(), v.normal, v.normal + 3);
            // The mesh layout takes tangents but the runtime's vertices supply none, so zeros fill
            // the slot and draw sets has_mesh_tangents to 0.
            tangents.insert(tangents.end(), {0.0f, 0.0f, 0.0f, 0.0f});
        }
        // Tangents are the longest of the four arrays, so checking this one covers the others.
        MIRN_ASSERT(tangents.size() <= static_cast<size_t>(std::numeric_limits<int32_t>::max()));
        if (engine != nullptr && engine->meshFactory()) {
            c.mesh = engine->meshFactory().createVertTexNormTang(FloatSlice(positions), FloatSlice(texCoords),
                                                                 FloatSlice(normals), FloatSlice(tangents),
                                                                 MeshPrimitive::Triangles);
        }
        c.diffuseTextureId = model->diffuseTextureId;
        // Parts without a texture skip the texture stage and are finished here.
        c.state = c.diffuseTextureId < 0 ? 2 : 1;
        // The model belongs to the runtime, so this must come after the last read from it,
        // including the texture id above.
        models.freeRenderModel(model);
        return 0;
    }
    if (c.state == 1) {
        OpenVrRenderModelTextureMap* map = nullptr;
        const int32_t error = models.loadTextureAsync(c.diffuseTextureId, &map);
        if (error == kOpenVrRenderModelLoading) return 0;
        if (error != 0) {
            MIRN_LOG_WARN("Failed to load hmd controller texture (%s)", error_name(models, error));
            c.state = 3;
            return 0;
        }
        MIRN_ASSERT(map != nullptr);
        // With another format or an empty image the texture stays invalid, and the part still
        // becomes ready and is drawn without a base colour texture.
        if (map->format == kOpenVrTextureFormatRgba8Srgb && map->width > 0 && map->height > 0) {
            // The runtime's rows run top to bottom, a GL texture's bottom to top.
            const size_t row = static_cast<size_t>(map->width) * 4;
            std::vector<uint8_t> flipped(row * map->height);
            for (size_t r = 0; r < map->height; ++r) {
                // For a height of 4, r = 0 copies source row 3 and r = 3 copies source row 0.
                const uint8_t* source = map->data + (map->height - 1 - r) * row;
                std::copy(source, source + row, flipped.begin() + static_cast<std::ptrdiff_t>(r * row));
            }
            c.texture = Texture::create({map->width, map->height}, TextureType::Tex2d, TextureFormat::RGBA,
                                        TextureFilter::Linear, TextureWrap::Repeat);
            c.texture.upload(Slice<const uint8_t>(flipped));
        }
        c.state = 2;
        models.freeTexture(map);
        return 0;
    }
    // Only states 2 and 3 get here: 2 reports ready, 3 reports failed.
    return c.state == 2 ? 1 : 2;
}

bool HmdControllerOpenVr::Impl::query(const OpenVrSystemTable& system, OpenVrControllerState& state,
                                      OpenVrTrackedDevicePose& pose) const {
    // Looked up on every call, because the runtime can give the role to another device while
    // running.
    const uint32_t index = system.getTrackedDeviceIndexForControllerRole(role_of(hand));
    const int32_t origin =
        openvr_universe_origin(engine != nullptr ? engine->settings().window.hmd_tracking_universe_origin
                                                 : Config::HmdTrackingUniverseOrigin::standing);
    const bool ok = system.getControllerStateWithPose(origin, index, &state, sizeof(state), &pose);
    // Being connected is not enough: the pose must also be valid and tracking must be running
    // normally, or callers treat the controller as untracked.
    return ok && pose.deviceIsConnected && pose.poseIsValid && pose.trackingResult == kOpenVrTrackingRunningOk;
}

void HmdControllerOpenVr::update() {
    Impl& m = *impl_;
    OpenVrInterfaces& vr = openvr_interfaces();
    const OpenVrSystemTable* system = vr.system();
    if (system == nullptr) return;
    const OpenVrRenderModelsTable* models = vr.renderModels();
    if (m.loadState == HmdControllerLoadState::enumerate) {
        if (models == nullptr) return;  // a runtime without render models: nothing to load yet
        m.enumerate(*system, *models);
    }
    // Tested separately from the block above, so a successful enumeration starts loading in the
    // same update.
    if (m.loadState == HmdControllerLoadState::loading && models != nullptr) {
        bool failed = false, ready = true;
        // The loop does not stop at the first failure or pending part, so the runtime gets
        // requests for several components at once.
        for (Component& c : m.components) {
            const int32_t result = m.loadComponent(*models, c);
            failed = failed || result == 2;
            ready = ready && result == 1;
        }
        if (failed) {
            m.loadState = HmdControllerLoadState::failed;
        } else if (ready) {
            m.loadState = HmdControllerLoadState::ready;
        }
    }
    if (m.loadState != HmdControllerLoadState::ready) return;
    OpenVrControllerState state;
    OpenVrTrackedDevicePose pose;
    const bool tracked = m.query(*system, state, pose);
    // Also called when untracked, so the stored state is replaced instead of keeping the last
    // tracked values.
    m.inputState = hmd_controller_input_state(tracked, state, pose, m.axisType);
}

HmdControllerInputState HmdControllerOpenVr::inputState() const { return impl_->inputState; }

void HmdControllerOpenVr::drawGui() {}

void HmdControllerOpenVr::draw(const Mat4& viewProjection, Vec3 offset) {
    Impl& m = *impl_;
    // Reset before the early returns, so drawnComponents reports 0 for a call that drew nothing.
    m.drawn = 0;
    if (m.loadState != HmdControllerLoadState::ready || !m.shader.valid()) return;
    OpenVrInterfaces& vr = openvr_interfaces();
    const OpenVrSystemTable* system = vr.system();
    const OpenVrRenderModelsTable* models = vr.renderModels();
    const OpenVrInputTable* input = vr.input();
    if (system == nullptr || models == nullptr || input == nullptr) return;
    uint64_t devicePath = 0;
    if (input->getInputSourceHandle(m.hand == HmdControllerHand::left ? "/user/hand/left" : "/user/hand/right",
                                    &devicePath) != 0) {
        return;
    }
    OpenVrControllerState state;
    OpenVrTrackedDevicePose pose;
    if (!m.query(*system, state, pose)) return;
    const Mat4 device = openvr_matrix(pose.deviceToAbsoluteTracking);
    // The world is shifted by minus the offset before projection: with an offset of (1, 0, 0), a
    // controller at x = 3 is drawn at x = 2.
    const Mat4 vp = mat4_mul(viewProjection, mat4_translation(offset * -1.0f));
    Shader& s = m.shader;
    s.setMat4("vp_mat", vp);
    s.setInt("has_skin", 0);
    s.setTexture("brdf_lut", m.placeholder2d);
    s.setVec4("base_color_factor", Vec4{1, 1, 1, 1});
    s.setFloat("metallic_factor", 1.0f);
    s.setFloat("roughness_factor", 1.0f);
    s.setInt("material_alpha_mode_mask", 0);
    s.setFloat("material_alpha_cutoff", 1.0f);
    s.setInt("material_alpha_mode_opaque", 1);
    // The part shows its base colour without lighting, so the light and environment inputs below
    // are only given placeholders.
    s.setInt("material_unlit", 1);
    s.setInt("has_mesh_tangents", 0);
    for (const char* name : {"normal_tex", "occlusion_tex", "emissive_tex", "metallic_roughness_tex"}) {
        s.setTexture(name, m.placeholder2d);
    }
    for (const char* flag : {"has_normal_tex", "has_occlusion_tex", "has_emissive_tex", "has_metallic_roughness_tex",
                             "has_environment_lighting"}) {
        s.setInt(flag, 0);
    }
    s.setTexture("diffuse_irradiance_cube_tex", m.placeholderCube);
    s.setTexture("environment_cube_tex", m.placeholderCube);
    s.setVec2("base_color_tex_offset", Vec2{0, 0});
    s.setVec2("base_color_tex_scale", Vec2{1, 1});
    s.setFloat("base_color_tex_rotation", 0.0f);
    for (Component& c : m.components) {
        // Holds because ready requires a result of 1 from every component, which only state 2
        // gives, and nothing changes the state afterwards.
        MIRN_ASSERT(c.state == 2);
        OpenVrControllerModeState mode;
        OpenVrComponentState componentState;
        // Asked for each draw because the component's matrix follows the current input, such as a
        // pulled trigger; a refusal skips just this part.
        if (!models->getComponentStateForDevicePath(m.renderModelName.c_str(), c.componentName.c_str(), devicePath,
                                                    &mode, &componentState)) {
            continue;
        }
        // The component's matrix applies first, placing the part on the controller, then the
        // device pose takes it into tracking space.
        const Mat4 world = mat4_mul(device, openvr_matrix(componentState.trackingToComponentRenderModel));
        const Mat4 normals = normal_matrix(world);
        // Both buffers hold a single instance and are refilled per component, so they must be
        // uploaded and bound before this component's draw call.
        m.instanceMatrix.uploadStream(&world, MIRN_CAST(int32_t, sizeof(Mat4)));
        m.instanceNormal.uploadStream(&normals, MIRN_CAST(int32_t, sizeof(Mat4)));
        s.setStorageBuffer(&m.instanceMatrix, 0);
        s.setStorageBuffer(&m.instanceNormal, 1);
        s.setInt("has_base_color_tex", c.texture.valid() ? 1 : 0);
        s.setTexture("base_color_tex", c.texture.valid() ? c.texture : m.placeholder2d);
        if (!c.mesh.valid()) continue;
        c.mesh.draw(s);
        ++m.drawn;
    }
}

HmdControllerLoadState HmdControllerOpenVr::loadState() const { return impl_->loadState; }
// Counts the components kept by the enumeration, so it is 0 until the controller has been found.
int32_t HmdControllerOpenVr::componentCount() const { return MIRN_CAST(int32_t, impl_->components.size()); }
int32_t HmdControllerOpenVr::drawnComponents() const { return impl_->drawn; }

}  // namespace Mirn
