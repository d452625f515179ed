#pragma once
// Mirn::Mesh, the value through which drawing code holds geometry, and Mirn::MeshFactory, the
// engine service that makes meshes: built-in models by base name, generated meshes by
// descriptor, and wrappers around caller arrays. Built-in and generated meshes are cached with
// weak references: every user of "cube" or of one grid shares one set of GPU buffers while any
// of them holds it, and the buffers go with the last user.
//
// Render thread only (GL objects; the caches have no lock).

#include <memory>
#include <string>

#include "graphics/mesh/mesh_generator.h"
#include "graphics/mesh/mesh_handle.h"

namespace Mirn {

class Shader;

class Mesh {
public:
    Mesh() = default;
    // Sets up the handle's attributes (every mesh made from a handle, cache hits included).
    explicit Mesh(std::shared_ptr<MeshHandleBase> handle);

    bool valid() const { return handle_ != nullptr; }
    const std::shared_ptr<MeshHandleBase>& handle() const { return handle_; }

    // Binds the shader (applying its stored values), draws, unbinds. An empty mesh draws
    // nothing and leaves the shader alone.
    void draw(Shader& shader) const;
    void drawInstanced(Shader& shader, int32_t instances) const;

private:
    std::shared_ptr<MeshHandleBase> handle_;
};

class MeshFactory {
public:
    struct New {
        static MeshFactory create();
    };
    static MeshFactory create() { return New::create(); }

    MeshFactory();
    ~MeshFactory();
    MeshFactory(MeshFactory&&) noexcept;
    MeshFactory& operator=(MeshFactory&&) noexcept;
    bool valid() const { return impl_ != nullptr; }
    explicit operator bool() const { return valid(); }
    // Meshes still held elsewhere stay alive.
    void destroy();

    // Built-in models: "<name>.vert" (triangles), ".vert" + ".tex", or ".line". A name the
    // program was not built with ends the process (our own callers ask only for built-in ones).
    Mesh instanceVert(const std::string& name);
    Mesh instanceVertTex(const std::string& name);
    Mesh instanceLines(const std::string& name);
    // Cached by mesh_generator_key. Parameters refused by mesh_generator_error give an empty
    // mesh and an error line; so does an unknown kind.
    Mesh instanceGenerated(const MeshGeneratorDesc& desc);

    // Uncached meshes around caller arrays (copied to the GPU at once). Arrays whose counts do
    // not describe the same vertices (geometry from files or plug-ins) are refused: an error
    // line and an empty mesh.
    Mesh createVert(FloatSlice positions, MeshPrimitive primitive);
    Mesh createVertTex(FloatSlice positions, FloatSlice texCoords, MeshPrimitive primitive);
    Mesh createVertTexNormTang(FloatSlice positions, FloatSlice texCoords, FloatSlice normals, FloatSlice tangents,
                               MeshPrimitive primitive);
    Mesh createVertTexNormTangJointsWeights(FloatSlice positions, FloatSlice texCoords, FloatSlice normals,
                                            FloatSlice tangents, FloatSlice joints, FloatSlice weights,
                                            MeshPrimitive primitive);

    // Meshes in use are not affected.
    void clearCaches();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
