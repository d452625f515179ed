// The glTF model's drawing: lights gathered from the entity tree, one instanced draw per primitive
// for the model and its clones, per-node world and normal matrices in storage buffers, joint
// matrices of skinned nodes, material uniforms and blending, culling and winding per primitive.

#include <cmath>

#include "camera/camera.h"
#include "engine/engine.h"
#include "entity/entity_context.h"
#include "entity/gltf_model/gltf_model.h"
#include "entity/gltf_model/gltf_model_impl.h"
#include "entity/gltf_model/model_light_source.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/global.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// Sizes every array in LightArrays and the slices doDraw uploads. The warning in gather_lights
// spells the 10 out in its text, so a change here has to be repeated there.
constexpr int32_t kMaxLights = 10;

// The lights of one draw as parallel arrays, one per shader uniform array, so doDraw can hand each
// over without repacking. Slot i of every array belongs to the same light, and only the first
// `count` slots are filled.
struct LightArrays {
    int32_t count = 0;
    int32_t types[kMaxLights] = {};
    Vec3 positions[kMaxLights];
    Vec3 directions[kMaxLights];
    Vec3 colors[kMaxLights];
    float intensities[kMaxLights] = {};
    float ranges[kMaxLights] = {};
    float inner_cos[kMaxLights] = {};
    float outer_cos[kMaxLights] = {};

    // Lights beyond the tenth are dropped silently here, which is what lets gather_lights pass its
    // whole list without a bounds check. Spot angles are turned into cosines once per draw, since
    // the uniforms take cosines.
    void add(const ModelLight& l) {
        if (count >= kMaxLights) return;
        types[count] = l.type;
        positions[count] = l.position;
        directions[count] = l.direction;
        colors[count] = l.color;
        intensities[count] = l.intensity;
        ranges[count] = l.range;
        inner_cos[count] = std::cos(l.spot_inner_angle);
        outer_cos[count] = std::cos(l.spot_outer_angle);
        ++count;
    }
};

// The subtree's last child's list, then the earlier children's lists in reverse, then the root.
void collect_light_sources(const Entity& entity, std::vector<const ModelLightSource*>& out) {
    const auto& children = entity.getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) collect_light_sources(**it, out);
    if (auto* light = dynamic_cast<const ModelLightSource*>(&entity)) out.push_back(light);
}

// Builds a white light of type 0 whose direction is (0, 0, -1) turned by `rotation`. The position
// stays at ModelLight's default.
ModelLight default_light(Quat rotation, float intensity) {
    ModelLight l;
    l.type = 0;
    l.direction = quat_rotate(rotation, Vec3{0, 0, -1});
    l.color = Vec3{1, 1, 1};
    l.intensity = intensity;
    l.range = 25.0f;
    l.spot_inner_angle = std::acos(0.25f);
    l.spot_outer_angle = std::acos(0.5f);
    return l;
}

// Searches from the root of the tree, not from `self`, so a light anywhere in the tree reaches the
// model. The default lights are used only when the tree has no light source entity at all; a
// single one replaces all four.
LightArrays gather_lights(Entity* self) {
    LightArrays lights;
    std::vector<const ModelLightSource*> sources;
    collect_light_sources(*get_root_entity(self), sources);
    if (sources.empty()) {
        constexpr float kDeg = 3.14159265f / 180.0f;
        // Tilting (0, 0, -1) by -45 degrees about x gives about (0, -0.71, -0.71), a light shining
        // down and along -z. The second and third lights turn that result about y by 120 and -120
        // degrees; the tilt is the right-hand factor because it has to be applied first. The
        // second thus points to about (-0.61, -0.71, 0.35).
        const Quat tilt = quat_from_angle_axis(-45.0f * kDeg, Vec3{1, 0, 0});
        lights.add(default_light(tilt, 4.0f));
        lights.add(default_light(quat_multiply(quat_from_angle_axis(120.0f * kDeg, Vec3{0, 1, 0}), tilt), 2.0f));
        lights.add(default_light(quat_multiply(quat_from_angle_axis(-120.0f * kDeg, Vec3{0, 1, 0}), tilt), 1.0f));
        ModelLight up = default_light(quat_identity(), 0.3f);
        // Overwrites the direction made from the identity rotation: the weakest light points
        // straight up.
        up.direction = Vec3{0, 1, 0};
        lights.add(up);
        return lights;
    }
    // The excess is only reported here; add() discards it. Which lights survive follows from the
    // order of collect_light_sources: later siblings come first and the root last, so with 12
    // sources the two nearest the front of the tree are lost.
    if (sources.size() > static_cast<size_t>(kMaxLights)) {
        MIRN_LOG_WARN("Can only handle 10 lights (%i lights available)", static_cast<int>(sources.size()));
    }
    for (const ModelLightSource* s : sources) lights.add(s->getLight());
    return lights;
}

float det3(const float a[9]) {  // column-major 3x3
    return a[0] * (a[4] * a[8] - a[7] * a[5]) - a[3] * (a[1] * a[8] - a[7] * a[2]) + a[6] * (a[1] * a[5] - a[4] * a[2]);
}

// Expands along row 0: each minor leaves out row 0 and column c, is filled column by column as
// det3 expects, and enters with alternating sign. draw_node needs the result for two things,
// whether a matrix can be inverted (not zero) and whether it mirrors (its sign).
float det4(const Mat4& m) {
    float d = 0.0f;
    for (int c = 0; c < 4; ++c) {
        float minor[9];
        int k = 0;
        for (int cc = 0; cc < 4; ++cc) {
            if (cc == c) continue;
            for (int r = 1; r < 4; ++r) minor[k++] = m.at(r, cc);
        }
        d += ((c % 2) ? -1.0f : 1.0f) * m.at(0, c) * det3(minor);
    }
    return d;
}

// Applies, from right to left, the node's matrix, scale, rotation and translation. GltfNode's
// defaults make each factor the identity, so a node that sets only some of them needs no special
// case.
Mat4 local_matrix(const GltfNode& n) {
    Mat4 s = mat4_identity();
    s.at(0, 0) = n.scale.x;
    s.at(1, 1) = n.scale.y;
    s.at(2, 2) = n.scale.z;
    return mat4_mul(mat4_mul(mat4_mul(mat4_translation(n.translation), mat4_from_quat(n.rotation)), s), n.matrix);
}

// transpose(inverse(A)) with A the upper 3x3 of w, each row divided by its length.
Mat4 normal_matrix(const Mat4& w) {
    // Only the upper 3x3 is copied into an identity matrix, so the translation never reaches the
    // normals.
    Mat4 a = mat4_identity();
    for (int r = 0; r < 3; ++r) {
        float len = std::sqrt(w.at(r, 0) * w.at(r, 0) + w.at(r, 1) * w.at(r, 1) + w.at(r, 2) * w.at(r, 2));
        // A row of zeros stays zeros instead of becoming NaN through a division by zero.
        if (!(len > 0.0f)) len = 1.0f;
        for (int c = 0; c < 3; ++c) a.at(r, c) = w.at(r, c) / len;
    }
    const Mat4 inv = mat4_inverse(a);
    Mat4 t;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) t.at(r, c) = inv.at(c, r);
    }
    return t;
}

// What one doDraw passes down the node recursion. The pointers own nothing: `textures` points into
// the lock doDraw holds, so a DrawState must not outlive that call.
struct DrawState {
    GltfModel::Impl* m = nullptr;
    GltfModelData* data = nullptr;
    std::vector<Texture>* textures = nullptr;
    Mat4 view_projection;
    bool fog_blend = false;
    bool environment = false;
    int32_t draw_calls = 0;
};

// Falls back to the default texture when the primitive has no such texture, the index is out of
// range or the texture is not valid, so each sampler gets a binding. The has_* uniforms come from
// the primitive and not from this choice.
const Texture& texture_or(const DrawState& st, bool has, int32_t index) {
    if (has && index >= 0 && static_cast<size_t>(index) < st.textures->size() && (*st.textures)[static_cast<size_t>(index)].valid())
        return (*st.textures)[static_cast<size_t>(index)];
    return st.m->default_texture;
}

void set_transform(Shader& shader, const char* offset, const char* scale, const char* rotation,
                   const GltfTextureTransform& t) {
    shader.setVec2(offset, t.offset);
    shader.setVec2(scale, t.scale);
    shader.setFloat(rotation, t.rotation);
}

// Sets every material uniform for each primitive, even those of absent textures, because uniforms
// keep their value between draws and would otherwise carry over from the previous primitive.
void set_material(DrawState& st, const GltfPrimitive& p) {
    Shader& shader = st.m->shader;
    shader.setVec4("base_color_factor", p.base_color_factor);
    shader.setFloat("metallic_factor", p.metallic_factor);
    shader.setFloat("roughness_factor", p.roughness_factor);
    // Blend has no uniform of its own: it is the case where the mask and opaque flags are both 0.
    shader.setInt("material_alpha_mode_mask", p.alpha_mode == GltfAlphaMode::Mask);
    shader.setInt("material_alpha_mode_opaque", p.alpha_mode == GltfAlphaMode::Opaque);
    shader.setFloat("material_alpha_cutoff", p.alpha_cutoff);
    shader.setInt("material_unlit", p.unlit);
    shader.setInt("has_mesh_tangents", p.has_tangents);
    shader.setInt("has_normal_tex", p.has_normal_texture);
    shader.setTexture("normal_tex", texture_or(st, p.has_normal_texture, p.normal_texture));
    set_transform(shader, "normal_tex_offset", "normal_tex_scale", "normal_tex_rotation", p.normal_transform);
    shader.setInt("has_occlusion_tex", p.has_occlusion_texture);
    shader.setTexture("occlusion_tex", texture_or(st, p.has_occlusion_texture, p.occlusion_texture));
    shader.setFloat("occlusion_strength", p.occlusion_strength);
    shader.setInt("has_emissive_tex", p.has_emissive_texture);
    shader.setTexture("emissive_tex", texture_or(st, p.has_emissive_texture, p.emissive_texture));
    shader.setVec3("emissive_factor", p.emissive_factor);
    shader.setInt("has_base_color_tex", p.has_base_color_texture);
    shader.setTexture("base_color_tex", texture_or(st, p.has_base_color_texture, p.base_color_texture));
    set_transform(shader, "base_color_tex_offset", "base_color_tex_scale", "base_color_tex_rotation",
                  p.base_color_transform);
    shader.setInt("has_metallic_roughness_tex", p.has_metallic_roughness_texture);
    shader.setTexture("metallic_roughness_tex",
                      texture_or(st, p.has_metallic_roughness_texture, p.metallic_roughness_texture));
    set_transform(shader, "metallic_roughness_tex_offset", "metallic_roughness_tex_scale",
                  "metallic_roughness_tex_rotation", p.metallic_roughness_transform);
    // Needs both the setting and an existing probe. Otherwise default_cube fills the two cube
    // samplers.
    const bool env = st.environment && st.m->light_probe;
    shader.setInt("has_environment_lighting", env);
    shader.setTexture("diffuse_irradiance_cube_tex",
                      env ? LightProbe::irradianceTexture(st.m->light_probe.get()) : st.m->default_cube);
    shader.setTexture("environment_cube_tex",
                      env ? LightProbe::environmentTexture(st.m->light_probe.get()) : st.m->default_cube);
}

// Fills the skin's buffer with inverse(w0) * joint world * inverse bind matrix. `w0` is the node's
// world matrix for the first instance, and cached_matrix belongs to that instance too, so the
// product is relative to the node and one set of joints serves all instances. The skin needs an
// inverse bind matrix per joint, and node.skin must be in range, which the caller tests against
// joint_buffers.
void upload_joints(DrawState& st, GltfNode& node, const Mat4& w0) {
    GltfModel::Impl& m = *st.m;
    const GltfSkin& skin = st.data->skins[static_cast<size_t>(node.skin)];
    const Mat4 inverse = mat4_inverse(w0);
    std::vector<Mat4> joints;
    joints.reserve(skin.joints.size());
    for (size_t j = 0; j < skin.joints.size(); ++j) {
        const int32_t id = skin.joints[j];
        // The joint's matrix is the one draw_node last stored for that node; an id outside the
        // node list counts as the identity.
        const Mat4 c = id >= 0 && static_cast<size_t>(id) < st.data->nodes.size() ? st.data->nodes[static_cast<size_t>(id)].cached_matrix
                                                                                  : mat4_identity();
        joints.push_back(mat4_mul(mat4_mul(inverse, c), skin.inverse_bind_matrices[j]));
    }
    Ssbo& buffer = m.joint_buffers[static_cast<size_t>(node.skin)];
    if (!joints.empty()) buffer.uploadStatic(joints.data(), static_cast<int32_t>(joints.size() * sizeof(Mat4)));
    m.shader.setStorageBuffer(&buffer, 2);
}

// Draws one node for all instances, then its children. `parents` holds one world matrix per
// instance, the model's own first, and must not be empty because worlds[0] is read below.
void draw_node(DrawState& st, int32_t id, const std::vector<Mat4>& parents) {
    if (id < 0 || static_cast<size_t>(id) >= st.data->nodes.size()) return;
    GltfNode& node = st.data->nodes[static_cast<size_t>(id)];
    if (!node.enabled) return;
    GltfModel::Impl& m = *st.m;
    const Mat4 local = local_matrix(node);
    std::vector<Mat4> worlds;
    std::vector<Mat4> normals;
    worlds.reserve(parents.size());
    normals.reserve(parents.size());
    for (const Mat4& parent : parents) {
        const Mat4 w = mat4_mul(parent, local);
        // normal_matrix and upload_joints invert this matrix, and a zero determinant has no
        // inverse. One such instance is enough to end the node for all of them.
        if (det4(w) == 0.0f) return;  // a collapsed node hides its subtree
        worlds.push_back(w);
        normals.push_back(normal_matrix(w));
    }
    const int64_t bytes = static_cast<int64_t>(worlds.size() * sizeof(Mat4));
    // The two buffers are shared by all nodes and sized for the instance count, so they are
    // normally resized only when the number of clones changes.
    if (m.instance_matrices->size() != bytes || m.instance_normals->size() != bytes) {
        m.instance_matrices->resize(bytes);
        m.instance_normals->resize(bytes);
    }
    m.instance_matrices->uploadStream(worlds.data(), static_cast<int32_t>(bytes));
    m.instance_normals->uploadStream(normals.data(), static_cast<int32_t>(bytes));
    m.shader.setStorageBuffer(m.instance_matrices.get(), 0);
    m.shader.setStorageBuffer(m.instance_normals.get(), 1);
    node.cached_matrix = worlds[0];
    m.shader.setMat4("vp_mat", st.view_projection);
    // A mirroring transform, such as a scale of (-1, 1, 1), reverses the winding of triangles on
    // screen and the sign of its determinant. Multiplying both signs lets two mirrorings cancel
    // out. The first instance decides for the whole draw, as winding cannot change between
    // instances.
    const bool ccw = det4(st.view_projection) * det4(worlds[0]) > 0.0f;
    const bool skinned = node.has_skin && node.skin >= 0 && static_cast<size_t>(node.skin) < m.joint_buffers.size();
    const std::vector<Mesh>* meshes = static_cast<size_t>(id) < m.meshes.size() ? &m.meshes[static_cast<size_t>(id)] : nullptr;
    for (size_t i = 0; i < node.primitives.size(); ++i) {
        const GltfPrimitive& p = node.primitives[i];
        if (meshes == nullptr || i >= meshes->size() || !(*meshes)[i].valid()) continue;
        const bool blend = p.alpha_mode == GltfAlphaMode::Blend || st.fog_blend;
        // These factors expect colour already multiplied by alpha. With fog_blend set, opaque and
        // masked primitives blend as well.
        if (blend) set_blending(true, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
        if (!p.double_sided) set_face_culling(true);
        set_front_face(ccw);
        set_material(st, p);
        m.shader.setInt("has_skin", skinned);
        if (skinned) upload_joints(st, node, worlds[0]);
        (*meshes)[i].drawInstanced(m.shader, static_cast<int32_t>(worlds.size()));
        ++st.draw_calls;
        // Culling and blending are switched off again after each primitive, so the next one starts
        // from a known state and enables only what it needs.
        if (!p.double_sided) set_face_culling(false);
        if (blend) set_blending(false, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
    }
    set_front_face(true);
    // Must come after the primitive loop, since each child overwrites the shared matrix buffers.
    // The children get this node's world matrices as their parents.
    for (int32_t child : node.children) draw_node(st, child, worlds);
}

}  // namespace

void GltfModel::doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) {
    Impl& m = *impl_;
    m.last_draw_calls = 0;
    // Held until the function returns, because DrawState keeps a pointer to the locked list.
    auto textures = m.textures->lock();
    Config::GltfModelSettings* s = modelSettings();
    if (m.graphics && s != nullptr && s->clone_model.isNil() && m.missing.missing()) {
        m.missing.draw(m.engine, mat4_mul(viewProjection, model));  // in the model's place
        return;
    }
    // A clone leaves here without drawing, as its source draws it through `drawn`. The draw count
    // was already reset, so it reads 0 after this return.
    if (LightProbe::isUpdating(m.light_probe.get()) || s == nullptr || !s->clone_model.isNil() || !m.graphics ||
        !m.shader.valid()) {
        return;
    }
    const LightArrays lights = gather_lights(this);
    m.last_light_count = lights.count;
    Shader& shader = m.shader;
    shader.setInt("light_count", lights.count);
    // The full arrays are uploaded whatever the count; light_count tells how many slots are
    // filled.
    shader.setIntArray("light_types", Slice<const int32_t>(lights.types, kMaxLights));
    shader.setVec3Array("light_positions", Slice<const Vec3>(lights.positions, kMaxLights));
    shader.setVec3Array("light_directions", Slice<const Vec3>(lights.directions, kMaxLights));
    shader.setVec3Array("light_colors", Slice<const Vec3>(lights.colors, kMaxLights));
    shader.setFloatArray("light_intensities", Slice<const float>(lights.intensities, kMaxLights));
    shader.setFloatArray("light_ranges", Slice<const float>(lights.ranges, kMaxLights));
    shader.setFloatArray("light_spot_inner_cos", Slice<const float>(lights.inner_cos, kMaxLights));
    shader.setFloatArray("light_spot_outer_cos", Slice<const float>(lights.outer_cos, kMaxLights));
    Vec3 eye{};
    if (context != nullptr && context->camera != nullptr) {
        const Mat4& t = context->camera->getTransform();
        // Elements 12 to 14 are the translation column of the column-major camera transform.
        // Without a camera the eye stays at the origin.
        eye = Vec3{t[12], t[13], t[14]};
    }
    shader.setVec3("camera_position", eye);
    if (s->use_world_space_noise) {
        shader.setFloat("world_space_noise_strength_0", s->world_space_noise_strength_0);
        shader.setFloat("world_space_noise_strength_1", s->world_space_noise_strength_1);
        shader.setFloat("world_space_noise_strength_2", s->world_space_noise_strength_2);
        shader.setFloat("world_space_noise_scale_1", s->world_space_noise_scale_1);
        shader.setFloat("world_space_noise_scale_2", s->world_space_noise_scale_2);
    }
    bool fogBlend = false;
    if (m.engine != nullptr && *m.engine && m.engine->projectSettings().use_fog && m.fog_define) {
        const Config::ProjectSettings& project = m.engine->projectSettings();
        shader.setVec3("view_pos", eye);
        shader.setVec4("fog_color", project.fog_color);
        shader.setFloat("fog_start", project.fog_start);
        shader.setFloat("fog_end", project.fog_end);
        // A fog colour with alpha below 1 makes fogged surfaces partly transparent, so every
        // primitive then has to be blended.
        fogBlend = project.fog_color.w != 1.0f;
    }
    shader.setTexture("brdf_lut", m.brdf_lut.valid() ? m.brdf_lut : m.default_texture);

    // The model itself must stay first: cached matrices, joints and winding are taken from index
    // 0. With two clones there are three matrices, and each primitive is still one draw call, of
    // three instances.
    std::vector<Mat4> instances = {model};
    for (GltfModel* clone : m.drawn) instances.push_back(clone->getWorldMatrix());
    DrawState st;
    st.m = &m;
    st.data = m.data.get();
    st.textures = &*textures;
    st.view_projection = viewProjection;
    st.fog_blend = fogBlend;
    st.environment = s->use_environment_lighting;
    for (const GltfNode& node : m.data->nodes) {
        // Only roots start a walk; other nodes are reached through their parents, whose matrices
        // they need.
        if (node.is_root) draw_node(st, node.id, instances);
    }
    m.last_draw_calls = st.draw_calls;
}

}  // namespace Mirn
