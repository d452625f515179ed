/*
 * Runs a glTF model entity: it parses the file, moves meshes and textures to the GPU, and advances
 * animation, light probe and collider drawing each frame. The path starts in create, which builds
 * the entity, then the shader, then calls reload, where parse_gltf fills the shared data that the
 * upload reads. A model whose settings name another model to clone loads no file at creation; on
 * update it registers itself with that source and stops. The source gathers these clones in one
 * set and a deferred call turns it into the drawn set. A static set of live models lets a
 * destructor clear its pointer from the others.
 */
#include "entity/gltf_model/gltf_model.h"

#include <cmath>
#include <unordered_set>

#include "engine/engine.h"
#include "entity/entity_context.h"
#include "entity/gltf_model/gltf_animation.h"
#include "entity/gltf_model/gltf_loader.h"
#include "entity/gltf_model/gltf_model_impl.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/texture/texture_factory.h"
#include "math/mat4.h"
#include "mirn_resources/embedded_files.h"
#include "scene/entity_register.h"
#include "services/uuid_string_map.h"
#include "utils/log.h"
#include "utils/path.h"

namespace Mirn {

namespace {

// Values without a case of their own become Repeat, so the switch always yields a usable wrap.
TextureWrap wrap_of(GltfTextureWrap w) {
    switch (w) {
    case GltfTextureWrap::MirroredRepeat: return TextureWrap::MirroredRepeat;
    case GltfTextureWrap::ClampToEdge: return TextureWrap::ClampToEdge;
    default: return TextureWrap::Repeat;
    }
}

TextureFilter filter_of(GltfTextureFilter f) {
    switch (f) {
    case GltfTextureFilter::Nearest: return TextureFilter::Nearest;
    case GltfTextureFilter::Linear: return TextureFilter::Linear;
    default: return TextureFilter::Mipmap;
    }
}

// The checks run left to right, so settings are read only from an engine that exists and tests
// true; otherwise fog counts as off.
bool project_fog(Engine* engine) { return engine != nullptr && *engine && engine->projectSettings().use_fog; }

// Every model entity alive (render thread only): a model leaving removes itself from all of them.
std::unordered_set<GltfModel*>& live_models() {
    static std::unordered_set<GltfModel*> models;
    return models;
}

// Drawn becomes what the clones collected this frame (run after every scene was updated).
void swap_instance_sets(void* argument) {
    // The argument is the Impl that doUpdate queued. Clearing after the copy makes clones register
    // anew each frame: if A and B register, both are drawn; if only A does next time, B drops out
    // at that swap.
    GltfModel::Impl& m = *static_cast<GltfModel::Impl*>(argument);
    m.drawn = m.collecting;
    m.collecting.clear();
}

}  // namespace

// Works without an engine too: the data is still parsed, but nothing that needs the GPU is made.
// The entity must exist before rebuildShader and reload, since both read its settings through it.
std::unique_ptr<Entity> GltfModel::create(Engine* engine, Config::EntitySettings* settings) {
    auto impl = std::make_unique<Impl>();
    Impl& m = *impl;
    m.engine = engine;
    m.data = std::make_shared<GltfModelData>();
    m.textures = std::make_shared<GltfTextureList>("GltfModel::textures");
    // Decided once here; the GPU work in this class checks this flag first.
    m.graphics = engine != nullptr && *engine && engine->meshFactory().valid() && engine->shaderFactory().valid();
    if (m.graphics) {
        m.default_texture =
            Texture::create(Vec2i{1, 1}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest, TextureWrap::Repeat);
        const uint8_t white[4] = {255, 255, 255, 255};
        m.default_texture.upload(Slice<const uint8_t>(white, 4));
        m.instance_matrices = std::make_unique<Ssbo>();
        m.instance_normals = std::make_unique<Ssbo>();
        m.default_cube = Texture::create(Vec2i{1, 1}, TextureType::CubeMap, TextureFormat::RGBA, TextureFilter::Nearest,
                                         TextureWrap::Repeat);
        // Clamped on both axes, because with linear filtering a repeating texture would blend
        // opposite edges into each other.
        if (engine->textureFactory().valid()) {
            m.brdf_lut = engine->textureFactory().instanceFromData(load_embedded_resource("brdf_lut.png"),
                                                                   TextureDataType::EncodedImage, TextureFilter::Linear,
                                                                   TextureWrap::ClampToEdge, TextureWrap::ClampToEdge, false);
        }
    }
    auto model = std::make_unique<GltfModel>(engine, settings, std::move(impl));
    model->rebuildShader();
    Config::GltfModelSettings* s = model->modelSettings();
    if (s != nullptr) {
        if (s->use_environment_lighting && model->impl_->graphics) model->impl_->light_probe = LightProbe::create(engine);
        // A clone skips loading even when its settings also name a file.
        if (!s->file.empty() && s->clone_model.isNil()) {
            const std::string base = engine != nullptr && *engine ? engine->projectDirectory() : std::string();
            model->reload(path_resolve(s->file, base));
        }
    }
    return model;
}

GltfModel::GltfModel(Engine* engine, Config::EntitySettings* settings, std::unique_ptr<Impl> impl)
    : Entity(engine, settings), impl_(std::move(impl)) {
    live_models().insert(this);
}

GltfModel::~GltfModel() {
    // No other model may keep this one in its instance sets (its clone link may have changed
    // since it registered, so every live model is asked).
    live_models().erase(this);
    // Sets hold raw pointers, so a pointer left behind would dangle. Asking a model that never
    // knew this one is harmless, as erasing an absent entry does nothing.
    for (GltfModel* other : live_models()) other->unregisterInstance(this);
}

// Gives a pointer into the entity's settings, or null when there are none, so callers must check
// it.
Config::GltfModelSettings* GltfModel::modelSettings() const {
    Config::EntitySettings* settings = getSettings();
    return settings != nullptr ? &settings->typeData.gltf_model() : nullptr;
}

const char* GltfModel::getTypeName() const { return "Model"; }
const char* GltfModel::getIcon() const { return "\xEF\x86\xB3"; }  // U+F1B3

void GltfModel::rebuildShader() {
    Impl& m = *impl_;
    Config::GltfModelSettings* s = modelSettings();
    // Both flags are stored before the graphics check. doUpdate compares them with the settings,
    // and without this a model lacking graphics would call here on every update.
    m.noise_define = s != nullptr && s->use_world_space_noise;
    m.fog_define = project_fog(m.engine);
    if (!m.graphics) return;
    const ShaderFactory::Defines defines = {std::string("#define USE_WORLD_SPACE_NOISE ") + (m.noise_define ? "1" : "0"),
                                            std::string("#define USE_DISTANCE_FOG ") + (m.fog_define ? "1" : "0")};
    m.shader = m.engine->shaderFactory().instanceVertFrag("gltf_model", defines, defines);
}

// Replaces the whole model. Everything is cleared first because parse_gltf appends and leaves its
// output alone on failure, so a failed load ends as an empty model with the reason in loadProblem.
// Without graphics the vertex arrays and encoded textures stay in the data.
void GltfModel::reload(const std::string& resolvedPath) {
    Impl& m = *impl_;
    m.data->clear();
    m.meshes.clear();
    m.joint_buffers.clear();
    m.textures->lock()->clear();
    m.loadProblem.clear();
    const Config::GltfModelSettings* s = modelSettings();
    m.missing.check(s != nullptr ? s->file : std::string(), resolvedPath);
    parse_gltf(resolvedPath, *m.data, nullptr, &m.loadProblem);
    if (!m.graphics) return;
    // Meshes and textures go to the GPU; the CPU arrays are dropped.
    MeshFactory& meshes = m.engine->meshFactory();
    m.meshes.resize(m.data->nodes.size());
    std::vector<float> zeros;  // the arrays of attributes a primitive lacks
    for (size_t n = 0; n < m.data->nodes.size(); ++n) {
        for (GltfPrimitive& p : m.data->nodes[n].primitives) {
            Mesh mesh;
            // A primitive without vertices still pushes an empty Mesh, so meshes[n][i] keeps
            // matching primitive i of node n.
            if (p.vertex_count > 0) {
                const GltfVertexArrays& v = p.vertices;
                const size_t count = v.vertexCount();
                // Sized for the widest attribute, four floats per vertex. With 300 vertices it
                // holds 1200 zeros: missing tangents use them all, missing texture coordinates the
                // first 600.
                zeros.assign(count * 4, 0.0f);
                auto slice = [](const GltfFloatArray& a) { return FloatSlice(a.data(), static_cast<int32_t>(a.size())); };
                // Here n is the number of floats per vertex and hides the node index of the outer
                // loop. The slice only points at the zeros, which must stay unchanged until the
                // mesh is created.
                auto or_zeros = [&](const GltfFloatArray& a, size_t n) {
                    return a.empty() ? FloatSlice(zeros.data(), static_cast<int32_t>(count * n)) : slice(a);
                };
                mesh = meshes.createVertTexNormTangJointsWeights(slice(v.positions), or_zeros(v.tex_coords, 2),
                                                                 slice(v.normals),
                                                                 or_zeros(v.tangents, 4), or_zeros(v.joints, 4),
                                                                 or_zeros(v.weights, 4), MeshPrimitive::Triangles);
            }
            m.meshes[n].push_back(std::move(mesh));
            p.vertices = GltfVertexArrays();
        }
    }
    for (const GltfSkin& skin : m.data->skins) {
        Ssbo buffer;
        // Sized at 64 per joint, so 20 joints give 1280; a skin without joints is counted as one,
        // which avoids an empty buffer.
        buffer.resize(static_cast<int64_t>(std::max<size_t>(skin.joints.size(), 1)) * 64);
        m.joint_buffers.push_back(std::move(buffer));
    }
    auto list = m.textures->lock();
    for (GltfTextureSource& source : m.data->texture_sources) {
        Texture texture;
        if (m.engine->textureFactory().valid() && !source.bytes.empty()) {
            texture = m.engine->textureFactory().instanceFromData(source.bytes, TextureDataType::EncodedImage,
                                                                  filter_of(source.filter), wrap_of(source.wrap_s),
                                                                  wrap_of(source.wrap_t), false);
        }
        // Pushed even when no texture was made, so positions in the list keep matching those of
        // the texture sources.
        list->push_back(std::move(texture));
    }
    m.data->texture_sources.clear();
}

// Points a settings record at a file, keeping the path as given rather than resolved. A wrong type
// or missing file returns false before the record changes. A record other than this entity's own
// is only edited; for its own, the model reloads and the result tells whether any node was stored,
// the new path staying either way.
bool GltfModel::loadFile(Config::EntitySettings& record, const std::string& path) {
    Config::GltfModelSettings* s = record.type == Config::EntityType::gltf_model ? &record.typeData.gltf_model() : nullptr;
    Engine* engine = getEngine();
    const std::string resolved = path_resolve(path, engine != nullptr && *engine ? engine->projectDirectory() : std::string());
    if (s == nullptr || !file_exists(resolved)) return false;
    s->file = path;
    if (&record != getSettings()) return true;
    reload(resolved);
    return !impl_->data->nodes.empty();
}

void GltfModel::doUpdate(UpdateContext* context, Mat4* world) {
    Config::GltfModelSettings* s = modelSettings();
    if (s == nullptr) return;
    Impl& m = *impl_;
    if (s->use_world_space_noise != m.noise_define || project_fog(m.engine) != m.fog_define) rebuildShader();
    if (!m.loadProblem.empty() && m.engine != nullptr && *m.engine) {
        if (UuidStringMap& messages = m.engine->uuidStringMap(); messages) {
            messages.addWarning(getSettings()->uuid, "Model not loaded: " + m.loadProblem);
        }
    }
    if (!s->clone_model.isNil()) {
        Engine* engine = getEngine();
        if (engine == nullptr || !*engine) return;
        // Looked up by id on every update, so a source that is gone or is no model just means no
        // registration. A model naming itself is skipped.
        if (auto* source = dynamic_cast<GltfModel*>(engine->entityRegister().findEntity(s->clone_model));
            source != nullptr && source != this) {
            source->registerInstance(this);
        }
        return;
    }
    // Only models that are not clones get this far. The swap is queued rather than run now because
    // clones may update after their source.
    if (context != nullptr && context->deferredCalls != nullptr) {
        context->deferredCalls->push_back(DeferredCall{swap_instance_sets, &m, this});
    }
    m.clock += context != nullptr ? context->deltaTime : 0.0;
    apply_animations(*m.data, m.clock);
    const Mat4 placed = world != nullptr ? *world : mat4_identity();
    if (s->use_environment_lighting && m.graphics) {
        if (!m.light_probe) m.light_probe = LightProbe::create(m.engine);
        // The probe receives the position alone: a model scaled by 3 at (2, 0, 5) passes a pure
        // translation to (2, 0, 5).
        if (m.light_probe) m.light_probe->update(get_root_entity(this), mat4_translation(Vec3{placed.at(0, 3), placed.at(1, 3), placed.at(2, 3)}));
    }
    if (m.show_colliders && context != nullptr && context->imDraw != nullptr) {
        ImDraw& draw = *context->imDraw;
        for (const Config::GltfModelCollider& c : s->colliders) {
            // Read right to left: the box turns about its own centre, moves by its offset, then
            // follows the model. The offset is therefore not turned by the collider's rotation.
            draw.pushMatrix(mat4_mul(mat4_mul(placed, mat4_translation(c.offset)), mat4_from_quat(c.rotation)));
            draw.addBox(Vec3{}, c.size, c.color);
            draw.popMatrix();
        }
    }
}

// Follows clone links to the model whose settings count: with A cloning B and B cloning C, A gets
// C. A broken link ends at the last model reached. The seen set stops loops, so A and B cloning
// each other return the one that asked. The result is never null.
const GltfModel* GltfModel::dataHolder() const {
    std::unordered_set<const GltfModel*> seen;
    const GltfModel* model = this;
    Engine* engine = getEngine();
    while (model != nullptr && seen.insert(model).second) {
        Config::GltfModelSettings* s = model->modelSettings();
        if (s == nullptr || s->clone_model.isNil() || engine == nullptr || !*engine) break;
        auto* next = dynamic_cast<const GltfModel*>(engine->entityRegister().findEntity(s->clone_model));
        if (next == nullptr) break;
        model = next;
    }
    return model;
}

// A clone reports its source's colliders, not its own. The pointer leads into the holder's
// settings, so it must not outlive them.
const std::vector<Config::GltfModelCollider>* GltfModel::getColliders() const {
    const GltfModel* holder = dataHolder();
    Config::GltfModelSettings* s = holder != nullptr ? holder->modelSettings() : nullptr;
    return s != nullptr ? &s->colliders : nullptr;
}

bool GltfModel::isDynamic() const {
    const GltfModel* holder = dataHolder();
    Config::GltfModelSettings* s = holder != nullptr ? holder->modelSettings() : nullptr;
    return s != nullptr && s->dynamic;
}

// Being a set, it counts a clone once however often it registers in a frame.
void GltfModel::registerInstance(GltfModel* clone) { impl_->collecting.insert(clone); }

// Both sets are cleared, since a clone can be drawn from the last swap and already collected for
// the next.
void GltfModel::unregisterInstance(GltfModel* clone) {
    impl_->collecting.erase(clone);
    impl_->drawn.erase(clone);
}

// The reference survives a reload, which refills the same object, but pointers to nodes or
// primitives inside it do not.
GltfModelData& GltfModel::modelData() { return *impl_->data; }
double GltfModel::clock() const { return impl_->clock; }
// Counts clones as of the last swap; those registered since are not included yet.
size_t GltfModel::drawnInstanceCount() const { return impl_->drawn.size(); }
int32_t GltfModel::lastDrawCalls() const { return impl_->last_draw_calls; }
int32_t GltfModel::lastLightCount() const { return impl_->last_light_count; }
bool GltfModel::showColliders() const { return impl_->show_colliders; }
void GltfModel::setShowColliders(bool show) { impl_->show_colliders = show; }

}  // namespace Mirn
