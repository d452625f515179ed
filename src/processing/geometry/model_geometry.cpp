/*
 * Turns the model entries of the panorama settings into meshes paired with transforms.
 * New::create() takes the box, sphere and quad from the engine's mesh factory and has loadMeshes()
 * read the OBJ files into a cache keyed by path. getMeshWithTransforms() only looks meshes up, so
 * a model path added to the settings later yields nothing until loadMeshes() has run with it.
 * Transforms are worked out again at each call, so a moved entry or entity needs no reload.
 */
#include "processing/geometry/model_geometry.h"

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/entity.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/mesh/obj_loader.h"
#include "math/mat4.h"
#include "processing/geometry/model_geometry_impl.h"
#include "scene/entity_reference.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "utils/log.h"
#include "utils/path.h"

namespace Mirn {

static_assert(sizeof(Triangle) == 9 * sizeof(float), "a triangle is nine floats: x, y, z of three vertices");

// Defined here because destroying Impl through its smart pointer needs the complete type, which
// model_geometry_impl.h provides.
ModelGeometry::ModelGeometry() = default;
ModelGeometry::~ModelGeometry() = default;
ModelGeometry::ModelGeometry(ModelGeometry&&) noexcept = default;
ModelGeometry& ModelGeometry::operator=(ModelGeometry&&) noexcept = default;

// Column-major, applied as scale, then rotation, then translation. With no rotation, scale (2, 1,
// 1) and position (5, 0, 0), the point (1, 0, 0) lands at (7, 0, 0).
Mat4 model_entry_matrix(const Config::ModelGeometryModelSettings& entry) {
    Mat4 m = rotation_matrix(entry.rotation);
    const float scale[3] = {entry.scale.x, entry.scale.y, entry.scale.z};
    for (int c = 0; c < 3; ++c) {
        // Scales whole columns, so the scale acts along the model's own axes before it is rotated;
        // scaling rows would stretch it along the outer axes instead.
        for (int r = 0; r < 3; ++r) m[c * 4 + r] *= scale[c];
    }
    m[12] = entry.position.x;
    m[13] = entry.position.y;
    m[14] = entry.position.z;
    return m;
}

// Null when there is no engine, active scene or reference; the caller then keeps the entry's own
// matrix.
Entity* ModelGeometry::Impl::findTransformEntity(const std::string& reference) const {
    if (engine == nullptr || !engine->sceneManager() || reference.empty()) return nullptr;
    Scene* scene = engine->sceneManager().getActiveScene();
    if (scene == nullptr) return nullptr;
    return find_entity_by_reference(reference.c_str(), scene->getRootEntity());
}

bool ModelGeometry::Impl::loadObj(const std::string& path, Mesh& mesh, std::vector<Triangle>* triangles) {
    // The loader reports an unreadable file as a success without a mesh: only a mesh counts.
    Mesh loaded;
    // Read into locals first, so a failed load leaves the caller's mesh and triangles untouched.
    std::vector<Triangle> read;
    if (!instance_obj(path, loaded, triangles != nullptr ? &read : nullptr) || !loaded.valid()) return false;
    mesh = std::move(loaded);
    if (triangles != nullptr) *triangles = std::move(read);
    return true;
}

ModelGeometry ModelGeometry::New::create(Engine* engine, const Config::PanoramaVideoSettings& settings) {
    ModelGeometry geometry;
    geometry.impl_ = std::make_unique<Impl>();
    Impl& m = *geometry.impl_;
    m.engine = engine;
    if (engine != nullptr && engine->meshFactory()) {
        m.box = engine->meshFactory().instanceVert("cube");
        m.sphere = engine->meshFactory().instanceVert("sphere");
        m.quad = engine->meshFactory().instanceVert("quad");
    }
    geometry.loadMeshes(settings.typeData.panorama_video_config.model_geometry_settings.models);
    return geometry;
}

// Only adds to the cache, so it can be called again with a changed list. A failed path is not
// stored and is tried again at the next call.
void ModelGeometry::loadMeshes(const std::vector<Config::ModelGeometryModelSettings>& models) {
    if (!impl_) return;
    Impl& m = *impl_;
    for (const Config::ModelGeometryModelSettings& entry : models) {
        if (entry.type != Config::ModelGeometryType::model) continue;
        if (entry.model_path.empty()) {
            MIRN_LOG_WARN("No model path specified");
            continue;
        }
        // Entries sharing a path load it once; a file changed on disk under a cached path is not
        // read again.
        if (m.meshes.count(entry.model_path) != 0) continue;
        const std::string projectFolder = m.engine != nullptr ? m.engine->projectDirectory() : std::string();
        const std::string full = path_resolve(entry.model_path, projectFolder);
        Mesh mesh;
        std::vector<Triangle> triangles;
        if (!Impl::loadObj(full, mesh, &triangles)) {
            MIRN_LOG_ERROR("Failed to load model \"%s\"", full.c_str());
            continue;
        }
        // The key is the path as written in the settings, not the resolved one, because both
        // lookups use that form.
        m.meshes[entry.model_path] = std::move(mesh);
        m.triangles[entry.model_path] = std::move(triangles);
    }
}

// The result points into the cache, which keeps ownership, so it must not outlive this geometry.
// Null means the path was not loaded.
const std::vector<Triangle>* ModelGeometry::getTriangles(const std::string& path) const {
    if (!impl_) return nullptr;
    const auto it = impl_->triangles.find(path);
    return it != impl_->triangles.end() ? &it->second : nullptr;
}

void ModelGeometry::update(UpdateContext* /*context*/, Config::PanoramaVideoSettings* /*settings*/,
                           const Mat4& /*world*/, std::vector<Texture> textures, Entity* /*owner*/) {
    textures.clear();
}

// Follows the settings' order but leaves out skipped entries: if the second of three is missing,
// out[1] is the third, so indices need not match.
std::vector<MeshWithTransform> ModelGeometry::getMeshWithTransforms(Config::PanoramaVideoSettings* settings) {
    std::vector<MeshWithTransform> out;
    if (!impl_ || settings == nullptr) return out;
    Impl& m = *impl_;
    for (const Config::ModelGeometryModelSettings& entry :
         settings->typeData.panorama_video_config.model_geometry_settings.models) {
        Mat4 transform = model_entry_matrix(entry);
        if (entry.use_entity_transform) {
            // The entity's own placement, not its parents'.
            if (const Entity* entity = m.findTransformEntity(entry.transform_entity_id)) {
                // Replaces the entry's position, rotation and scale rather than combining with
                // them.
                transform = entity->getLocalMatrix();
            }
        }
        Mesh mesh;
        switch (entry.type) {
            case Config::ModelGeometryType::box: mesh = m.box; break;
            case Config::ModelGeometryType::sphere: mesh = m.sphere; break;
            case Config::ModelGeometryType::quad: mesh = m.quad; break;
            case Config::ModelGeometryType::model: {
                const auto it = m.meshes.find(entry.model_path);
                if (it == m.meshes.end()) {
                    // Once per path: this runs every draw, and loading already said why. An
                    // empty path was reported by the load.
                    if (!entry.model_path.empty() && m.warnedMissing.insert(entry.model_path).second) {
                        MIRN_LOG_WARN("Model mesh not found (%s)", entry.model_path.c_str());
                    }
                    // Moves on to the next entry, so a missing model adds no pair with an empty
                    // mesh.
                    continue;
                }
                mesh = it->second;
                break;
            }
            default: continue;
        }
        out.push_back(MeshWithTransform{mesh, transform});
    }
    return out;
}

}  // namespace Mirn
