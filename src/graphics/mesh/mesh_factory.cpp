/*
 * Hands out Mesh values along two paths. Named models and generated shapes go through cached(),
 * which shares a live handle or builds one from embedded or computed floats; arrays from callers
 * go through outside_error() and are wrapped in a new handle, or refused with a logged error and
 * an empty Mesh. Drawing brackets the handle's draw call with the shader's bind and unbind. The
 * instance methods and clearCaches() use impl_, so they need a factory from create() that has not
 * been destroyed or moved from; the create methods for caller arrays do not touch it.
 */
#include "graphics/mesh/mesh_factory.h"

#include <unordered_map>

#include "graphics/shader/shader.h"
#include "mirn_resources/embedded_files.h"
#include "utils/log.h"

namespace Mirn {

Mesh::Mesh(std::shared_ptr<MeshHandleBase> handle) : handle_(std::move(handle)) {
    // Tests the member, because the parameter has been moved from and is null by now.
    if (handle_) handle_->setupAttributes();
}

void Mesh::draw(Shader& shader) const {
    if (!handle_) return;
    shader.bind();
    handle_->draw();
    shader.unbind();
}

void Mesh::drawInstanced(Shader& shader, int32_t instances) const {
    if (!handle_) return;
    shader.bind();
    handle_->drawInstanced(instances);
    shader.unbind();
}

namespace {

using Cache = std::unordered_map<std::string, std::weak_ptr<MeshHandleBase>>;

// The cached request: a live handle is shared; an expired entry is replaced by a new build.
template <typename Build>
Mesh cached(Cache& cache, const std::string& key, Build build) {
    const auto it = cache.find(key);
    if (it != cache.end()) {
        if (std::shared_ptr<MeshHandleBase> live = it->second.lock()) return Mesh(std::move(live));
        // emplace below does not overwrite an existing key, so the expired entry has to go first;
        // left in place, it would make every later request build again.
        cache.erase(it);
    }
    // This local is the only owner until the Mesh takes over, as the cache keeps just a weak
    // reference; it must therefore be moved out after emplace, not before.
    std::shared_ptr<MeshHandleBase> handle = build();
    cache.emplace(key, handle);
    return Mesh(std::move(handle));
}


Mesh refuse(const std::string& why) {
    MIRN_LOG_ERROR("Refusing mesh: %s", why.c_str());
    return Mesh();
}

// Geometry from outside: counts that describe different vertex numbers, or a primitive that
// cannot be drawn, are refused instead of ending the program in the handle's checks.
std::string outside_error(MeshPrimitive primitive, FloatSlice positions, const FloatSlice* texCoords,
                          const FloatSlice* normals, const FloatSlice* tangents, const FloatSlice* joints,
                          const FloatSlice* weights) {
    if (primitive != MeshPrimitive::Triangles && primitive != MeshPrimitive::TriangleStrip)
        return "primitive " + std::to_string(static_cast<int32_t>(primitive)) + " cannot be drawn";
    // mesh_layout_error would pass a negative count when there are no other arrays to compare, as
    // in createVert.
    if (positions.len < 0) return "negative position count";
    return mesh_layout_error(positions, texCoords, normals, tangents, joints, weights);
}

}  // namespace

// One map per layout, so a name can be cached as positions, textured and lines at once. Model
// names and generator keys share the last two maps, so a model must not be named like a generator
// key.
struct MeshFactory::Impl {
    Cache positions;  // MeshHandleVert
    Cache textured;   // MeshHandleVertTex, generated equirectangular spheres
    Cache lines;      // MeshHandleLines, the other generated kinds
};

MeshFactory MeshFactory::New::create() {
    MeshFactory factory;
    factory.impl_ = std::make_unique<Impl>();
    return factory;
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
MeshFactory::MeshFactory() = default;
MeshFactory::~MeshFactory() = default;
MeshFactory::MeshFactory(MeshFactory&&) noexcept = default;
MeshFactory& MeshFactory::operator=(MeshFactory&&) noexcept = default;

void MeshFactory::destroy() { impl_.reset(); }

Mesh MeshFactory::instanceVert(const std::string& name) {
    return cached(impl_->positions, name, [&] {
        const FloatSlice positions = load_embedded_model((name + ".vert").c_str());
        return std::make_shared<MeshHandleVert>(positions, MeshPrimitive::Triangles);
    });
}

Mesh MeshFactory::instanceVertTex(const std::string& name) {
    return cached(impl_->textured, name, [&] {
        const FloatSlice texCoords = load_embedded_model((name + ".tex").c_str());
        const FloatSlice positions = load_embedded_model((name + ".vert").c_str());
        return std::make_shared<MeshHandleVertTex>(positions, texCoords, MeshPrimitive::Triangles);
    });
}

Mesh MeshFactory::instanceLines(const std::string& name) {
    return cached(impl_->lines, name, [&] {
        return std::make_shared<MeshHandleLines>(load_embedded_model((name + ".line").c_str()));
    });
}

Mesh MeshFactory::instanceGenerated(const MeshGeneratorDesc& desc) {
    // Checked first: generate_mesh relies on accepted parameters, and an unknown kind has an empty
    // key.
    const std::string error = mesh_generator_error(desc);
    if (!error.empty()) return refuse(error);
    const std::string key = mesh_generator_key(desc);
    if (desc.kind == static_cast<int32_t>(MeshGeneratorKind::EquirectangularSphere)) {
        return cached(impl_->textured, key, [&] {
            // A named local keeps both vectors alive while the constructor uploads from the
            // slices.
            const GeneratedMesh mesh = generate_mesh(desc);
            return std::make_shared<MeshHandleVertTex>(slice_of(mesh.positions), slice_of(mesh.texCoords),
                                                       MeshPrimitive::TriangleStrip);
        });
    }
    return cached(impl_->lines, key, [&] {
        // The temporary mesh lives until the end of the full expression, past the upload in the
        // constructor.
        return std::make_shared<MeshHandleLines>(slice_of(generate_mesh(desc).positions));
    });
}

Mesh MeshFactory::createVert(FloatSlice positions, MeshPrimitive primitive) {
    const std::string error = outside_error(primitive, positions, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!error.empty()) return refuse(error);
    return Mesh(std::make_shared<MeshHandleVert>(positions, primitive));
}

Mesh MeshFactory::createVertTex(FloatSlice positions, FloatSlice texCoords, MeshPrimitive primitive) {
    const std::string error = outside_error(primitive, positions, &texCoords, nullptr, nullptr, nullptr, nullptr);
    if (!error.empty()) return refuse(error);
    return Mesh(std::make_shared<MeshHandleVertTex>(positions, texCoords, primitive));
}

Mesh MeshFactory::createVertTexNormTang(FloatSlice positions, FloatSlice texCoords, FloatSlice normals,
                                        FloatSlice tangents, MeshPrimitive primitive) {
    const std::string error = outside_error(primitive, positions, &texCoords, &normals, &tangents, nullptr, nullptr);
    if (!error.empty()) return refuse(error);
    return Mesh(std::make_shared<MeshHandleVertTexNormTang>(positions, texCoords, normals, tangents, primitive));
}

Mesh MeshFactory::createVertTexNormTangJointsWeights(FloatSlice positions, FloatSlice texCoords, FloatSlice normals,
                                                     FloatSlice tangents, FloatSlice joints, FloatSlice weights,
                                                     MeshPrimitive primitive) {
    const std::string error = outside_error(primitive, positions, &texCoords, &normals, &tangents, &joints, &weights);
    if (!error.empty()) return refuse(error);
    return Mesh(std::make_shared<MeshHandleVertTexNormTangJointsWeights>(positions, texCoords, normals, tangents,
                                                                         joints, weights, primitive));
}

// Forgets weak references only: a handle still in use lives on, but the next request for its name
// builds a second one.
void MeshFactory::clearCaches() {
    impl_->positions.clear();
    impl_->textured.clear();
    impl_->lines.clear();
}

}  // namespace Mirn
