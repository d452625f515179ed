/*
 * Supplies a sphere as one fixed mesh plus a scale matrix, so a change of radius never regenerates
 * vertices. The mesh is fetched once in create, while update rebuilds the matrix from the
 * settings. getMeshWithTransforms returns the stored pair and ignores the settings it is given, so
 * a new radius needs an update before it shows.
 */
#include "processing/geometry/sphere_geometry.h"

#include "engine/engine.h"
#include "graphics/mesh/mesh_generator.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"

namespace Mirn {

struct Sphere::Impl {
    Mesh mesh;
    Mat4 transform;
};

Sphere::Sphere() = default;
Sphere::~Sphere() = default;
Sphere::Sphere(Sphere&&) noexcept = default;
Sphere& Sphere::operator=(Sphere&&) noexcept = default;

// Entries 0, 5, 10 and 15 are the diagonal in row-major and column-major order alike.
Mat4 stitch_sphere_transform(float radius) {
    Mat4 m;
    m[0] = radius;
    m[5] = radius;
    m[10] = radius;
    m[15] = 1.0f;
    return m;
}

MeshGeneratorDesc stitch_sphere_mesh() { return MeshGeneratorDesc::equirectangularSphere(20, 40); }

Sphere Sphere::New::create(Engine* engine, const Config::PanoramaVideoSettings& settings) {
    Sphere sphere;
    sphere.impl_ = std::make_unique<Impl>();
    if (engine != nullptr && engine->meshFactory()) {
        sphere.impl_->mesh = engine->meshFactory().instanceGenerated(stitch_sphere_mesh());
    }
    // Set here too, so the sphere has its proper size before the first update.
    sphere.impl_->transform = stitch_sphere_transform(settings.typeData.panorama_video_config.stitch_distance);
    return sphere;
}

// Null settings leave the last transform in place.
void Sphere::update(UpdateContext* /*context*/, Config::PanoramaVideoSettings* settings, const Mat4& /*world*/,
                    std::vector<Texture> textures, Entity* /*owner*/) {
    textures.clear();
    if (impl_ && settings != nullptr) {
        impl_->transform = stitch_sphere_transform(settings->typeData.panorama_video_config.stitch_distance);
    }
}

// Without `impl_` the list is empty; without an engine it still holds one element, whose mesh is
// empty.
std::vector<MeshWithTransform> Sphere::getMeshWithTransforms(Config::PanoramaVideoSettings* /*settings*/) {
    if (!impl_) return {};
    return {MeshWithTransform{impl_->mesh, impl_->transform}};
}

// The range spans four decades (0.1 to 1000), hence the logarithmic scale. NoRoundToFormat keeps
// digits beyond the three shown.
void Sphere::drawGui(Config::PanoramaVideoSettings* settings) {
    if (settings == nullptr) return;
    MirnSliderFloat("Radius", &settings->typeData.panorama_video_config.stitch_distance, 0.1f, 1000.0f, "%.3f m",
                    ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_NoRoundToFormat);
}

}  // namespace Mirn
