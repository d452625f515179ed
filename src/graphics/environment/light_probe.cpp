/*
 * Each update runs two passes over one face index: the entity's subtree is drawn into that face of
 * the environment cube, then a quad drawn with the irradiance shader reads the whole environment
 * texture and fills the same face of the second cube. The scene pass has to come first, since the
 * quad samples what it has just written. Targets, shader and quad are set up once in create and
 * reused by each update.
 */
#include "graphics/environment/light_probe.h"

#include <array>

#include "engine/engine.h"
#include "graphics/environment/environment_cube.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/target/target.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

struct LightProbe::Impl {
    Engine* engine = nullptr;
    std::unique_ptr<EnvironmentCube> environment;
    Texture irradiance;
    // Entry k renders into cube face k + 1 of `irradiance`, the same numbering as the
    // environment's targets.
    std::array<Target, EnvironmentCube::kFaces> irradianceTargets;
    Shader shader;
    Mesh quad;
    uint64_t faceCounter = 0;
    bool updating = false;
};

LightProbe::LightProbe() : impl_(std::make_unique<Impl>()) {}

LightProbe::~LightProbe() {
    for (Target& target : impl_->irradianceTargets) target.destroy();
}

std::unique_ptr<LightProbe> LightProbe::create(Engine* engine) {
    // This call also vets the engine: a null one, or one without valid factories, returns here
    // before engine is dereferenced below.
    std::unique_ptr<EnvironmentCube> environment = EnvironmentCube::create(engine, kSize);
    if (!environment) {
        MIRN_LOG_ERROR("Failed to create the light probe's environment cube");
        return nullptr;
    }
    std::unique_ptr<LightProbe> probe(new LightProbe());
    Impl& m = *probe->impl_;
    m.engine = engine;
    m.environment = std::move(environment);
    m.irradiance = Texture::create({kSize, kSize}, TextureType::CubeMap, TextureFormat::RGBA, TextureFilter::Linear,
                                   TextureWrap::ClampToEdge);
    for (int32_t k = 0; k < EnvironmentCube::kFaces; ++k) {
        m.irradianceTargets[k] =
            Target::fromTexture(m.irradiance, static_cast<CubeFace>(k + 1), TextureFormat::DepthStencil);
        m.irradianceTargets[k].bind();
        m.irradianceTargets[k].clear({0, 0, 0, 1});
        m.irradianceTargets[k].unbind();
    }
    m.shader = engine->shaderFactory().instanceVertFrag("light_probe_diffuse_irradiance");
    m.quad = engine->meshFactory().instanceVertTex("full_render_quad");
    return probe;
}

uint64_t LightProbe::faceCounter() const { return impl_->faceCounter; }

void LightProbe::update(Entity* entity, const Mat4& transform) {
    MIRN_ASSERT_THREAD(kThreadRender);
    if (entity == nullptr) return;
    Impl& m = *impl_;
    // Advancing before use leaves the counter naming the face just refreshed: from 5, (5 + 1) % 6
    // gives 0.
    m.faceCounter = (m.faceCounter + 1) % EnvironmentCube::kFaces;
    const int32_t face = static_cast<int32_t>(m.faceCounter);
    // Raised before the scene pass because renderFaces draws the entity's subtree, where the
    // probe's owner may query isUpdating.
    m.updating = true;

    Entity* const list[1] = {entity};
    m.environment->renderFaces(Slice<Entity* const>(list, 1), transform, StereoEye::both, face);

    Target& target = m.irradianceTargets[face];
    target.bind();
    target.clear({0, 0, 0, 1});
    m.shader.setTexture("environment_cube_tex", m.environment->texture());
    // The capture transform is left out: renderFaces already applied its inverse, so both cubes
    // share the capture point's axes.
    m.shader.setMat4("vp_mat", environment_face_matrix(face));
    m.quad.draw(m.shader);
    target.unbind();

    m.updating = false;
}

bool LightProbe::isUpdating(const LightProbe* probe) { return probe != nullptr && probe->impl_->updating; }

Texture LightProbe::irradianceTexture(const LightProbe* probe) {
    return probe != nullptr ? probe->impl_->irradiance : Texture();
}

Texture LightProbe::environmentTexture(const LightProbe* probe) {
    return probe != nullptr ? probe->impl_->environment->texture() : Texture();
}

}  // namespace Mirn
