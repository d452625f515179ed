#include "entity/panorama/video_cube.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_context.h"
#include "entity/entity_mixins.h"
#include "entity/panorama/matte_key.h"
#include "entity/panorama/stream_picture_check.h"
#include "entity/panorama/video_cube_footprint.h"
#include "entity/panorama/video_cube_horizon.h"
#include "entity/panorama_video_api.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/deferred_background.h"
#include "graphics/gl/sample_uniform_view.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/mesh/mesh_generator.h"
#include "graphics/shader/shader_factory.h"
#include "math/color.h"
#include "math/mat4.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "processing/calibration/calibration.h"
#include "processing/geometry/external_geometry.h"
#include "processing/geometry/gpu_auto.h"
#include "processing/geometry/model_geometry.h"
#include "processing/geometry/sphere_geometry.h"
#include "processing/manual_adjustment.h"
#include "services/plugin_manager/plugin_manager.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

enum ProgramSlot { kAll = 0, kLeft = 1, kRight = 2 };

Vec3 translation_of(const Mat4& m) { return Vec3{m[12], m[13], m[14]}; }

float distance(Vec3 a, Vec3 b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void collect_panorama_videos(Entity* entity, std::vector<PanoramaVideoApi*>& out) {
    if (entity == nullptr) return;
    if (auto* video = dynamic_cast<PanoramaVideoApi*>(entity)) out.push_back(video);
    for (const std::unique_ptr<Entity>& child : entity->getChildren()) collect_panorama_videos(child.get(), out);
}

}  // namespace

struct VideoCube::Impl {
    StreamPictureCheck pictureCheck;  // says once why a stream's picture would draw black
    Engine* engine = nullptr;
    Shader programs[3];
    // The same for the plain sphere seen from inside (SPHERE_RAYS 1 and 2), built on first use.
    Shader rayPrograms[2][3];
    std::shared_ptr<FrameCacheManager> frameCache;
    std::vector<int32_t> streamIds, leftIds, rightIds;
    Entity* owner = nullptr;
    std::vector<std::unique_ptr<GeometryProvider>> providers;
    std::unique_ptr<ManualAdjustment> manualAdjustment;
    int32_t selectedProvider = 0;
    ModelGeometry* modelGeometry = nullptr;  // owned by `providers`
    int32_t highlighted1 = -1, highlighted2 = -1;
    VideoColorStage color;
    int32_t sharingCount = 0;
    std::vector<SpaceSharingEntry> sharing;
    int32_t programBuilds = 0;
    std::unique_ptr<Calibration> calibration;
    // Drawing on the sphere by footprints: per stream list the camera groups of its triangles,
    // and the programs for the groups by camera count (built on first use, with the switch lines
    // of the last build of the three programs). Every camera of a group can see part of its
    // triangles, so these programs project through all of them instead of culling per point.
    VideoCubeFootprints footprints[3];
    std::vector<float> sphereTriangles;  // the sphere's mesh as a triangle list, mesh coordinates
    // The define lines the three programs were built with, and their seam and space-sharing
    // switches. The lines-of-sight and footprint programs are made from these lines too, so
    // every program of a build has the switches its draw is told (DrawInputs::built).
    std::vector<std::string> builtLines[3];
    ProgramSwitches builtSwitches;
    uint32_t roundTripOnly = 0;  // as the programs were built: roundTrips

    // Bit i: program i (all, left, right) leaves its gamma round trip out (gamma_round_trip_only).
    uint32_t roundTrips(const Config::PanoramaVideoSettings& settings) const {
        return (gamma_round_trip_only(settings, streamIds) ? 1u : 0u) | (gamma_round_trip_only(settings, leftIds) ? 2u : 0u) |
               (gamma_round_trip_only(settings, rightIds) ? 4u : 0u);
    }
    std::vector<Shader> groupPrograms;

    const std::vector<int32_t>& idsOf(ProgramSlot slot) const {
        return slot == kLeft ? leftIds : slot == kRight ? rightIds : streamIds;
    }

    void buildPrograms(const Config::PanoramaVideoSettings& settings) {
        const bool lutActive = settings.use_lut && color.lut() != nullptr;
        const bool matteActive = MatteKey::isActive(settings.matte_key);
        for (ProgramSlot slot : {kAll, kLeft, kRight}) {
            builtLines[slot] = programDefines(settings, idsOf(slot), sharingCount, lutActive, matteActive);
            programs[slot] = buildProgram(engine, builtLines[slot]);
        }
        programBuilds += 3;
        builtSwitches = ProgramSwitches::of(settings);
        roundTripOnly = roundTrips(settings);
        groupPrograms.clear();
        for (Shader (&rays)[3] : rayPrograms) {
            for (Shader& program : rays) program = Shader();
        }
    }

    // The lines of `slot`'s program of the last build with SPHERE_RAYS `sphereRays`.
    std::vector<std::string> linesWithRays(ProgramSlot slot, int32_t sphereRays) const {
        std::vector<std::string> lines = builtLines[slot];
        for (std::string& line : lines) {
            if (line == shader_define("SPHERE_RAYS", 0)) line = shader_define("SPHERE_RAYS", sphereRays);
        }
        return lines;
    }

    // The program of a stream list for a draw with `sphereRays` (DrawInputs).
    Shader& programOf(ProgramSlot slot, int32_t sphereRays) {
        if (sphereRays != 1 && sphereRays != 2) return programs[slot];
        Shader& program = rayPrograms[sphereRays - 1][slot];
        if (!program.valid() && engine != nullptr && !builtLines[slot].empty()) {
            program = buildProgram(engine, linesWithRays(slot, sphereRays));
            ++programBuilds;
        }
        return program;
    }

    // `placement`: some camera of the group writes placement ids; `sphereRays` as the draw's.
    Shader& programFor(size_t cameras, bool placement, int32_t sphereRays) {
        const size_t slot = 6 * cameras + 2 * static_cast<size_t>(std::clamp(sphereRays, 0, 2)) + (placement ? 1 : 0);
        if (groupPrograms.size() <= slot) groupPrograms.resize(slot + 1);
        Shader& program = groupPrograms[slot];
        if (!program.valid() && engine != nullptr && !builtLines[kAll].empty()) {
            std::vector<std::string> lines = linesWithRays(kAll, sphereRays);
            lines.front() = shader_define("VIDEO_NO", MIRN_CAST(int32_t, cameras));
            lines.push_back(shader_define("CAMERA_CULLING", 0));
            lines.push_back(shader_define("PLACEMENT_WRITES", placement ? 1 : 0));
            lines.push_back(shader_define("VIDEO_PLACEMENT_STRIPES", placement ? 1 : 0));
            program = buildProgram(engine, lines);
            ++programBuilds;
        }
        return program;
    }

    // One draw per group of the sphere's triangles, each by the program for the group's cameras;
    // the same picture as one draw of `in` with every camera.
    void drawFootprints(ProgramSlot slot, const DrawInputs& in) {
        const std::vector<int32_t>& ids = *in.ids;
        if (sphereTriangles.empty()) sphereTriangles = strip_triangles(generate_mesh(stitch_sphere_mesh()).positions);
        std::vector<Mat4> views;
        std::vector<float> cosLimits;
        camera_cones(*in.settings, ids, in.textures, &views, &cosLimits);
        const Mat4 transform = in.meshes.front().transform;
        for (const FootprintGroup& group : footprints[slot].groups(engine, sphereTriangles, transform, views, cosLimits)) {
            std::vector<int32_t> groupIds;
            DrawInputs part = in;
            part.textures.clear();
            part.placement.vpIds.clear();
            part.placement.pixelTextures.clear();
            part.placement.pixelTexturesAllocated.clear();
            for (size_t i = 0; i < ids.size(); ++i) {
                if ((group.cameras & (1u << i)) == 0u) continue;
                groupIds.push_back(ids[i]);
                part.textures.push_back(i < in.textures.size() ? in.textures[i] : Texture());
                part.placement.vpIds.push_back(i < in.placement.vpIds.size() ? in.placement.vpIds[i] : 0);
                const bool allocated = i < in.placement.pixelTexturesAllocated.size();
                part.placement.pixelTexturesAllocated.push_back(allocated ? in.placement.pixelTexturesAllocated[i] : 0);
                part.placement.pixelTextures.push_back(i < in.placement.pixelTextures.size() ? in.placement.pixelTextures[i]
                                                                                              : Texture());
                part.placementStripe.push_back(MIRN_CAST(int32_t, i));
            }
            part.placementStripes = MIRN_CAST(int32_t, ids.size());
            part.ids = &groupIds;
            part.meshes = {MeshWithTransform{group.mesh, transform}};
            part.everyCamera = true;
            // The groups' programs are built from the whole list's define lines.
            part.gammaRoundTripOnly = (roundTripOnly & 1u) != 0;
            bool placement = false;
            for (size_t i = 0; i < groupIds.size(); ++i) {
                placement = placement || part.placement.pixelTexturesAllocated[i] == 1 || part.placement.vpIds[i] > 0;
            }
            part.placementWrites = placement;
            setUniforms(programFor(groupIds.size(), placement, in.sphereRays), part);
        }
    }
};

VideoCube::VideoCube() = default;
VideoCube::~VideoCube() = default;
VideoCube::VideoCube(VideoCube&&) noexcept = default;
VideoCube& VideoCube::operator=(VideoCube&&) noexcept = default;

VideoCube VideoCube::create(Engine* engine, Config::PanoramaVideoSettings* settings, Entity* owner,
                            RawRecorderThreadedApi* recorder, bool layout) {
    VideoCube cube;
    if (settings == nullptr || !engine_has_graphics(engine)) return cube;
    const std::vector<Config::PanoramaVideoStream*> enabled = get_enabled_streams(settings);
    if (enabled.empty()) {
        MIRN_LOG_ERROR("Can't have a video cube when there are no streams");
        return cube;
    }
    Config::CameraRigSettings& rig = settings->typeData.panorama_video_config.camera_rig;
    bool appended = false;
    for (Config::PanoramaVideoStream* stream : enabled) {
        if (find_stream_entry(settings, stream->id) != nullptr) continue;
        rig.views.push_back(default_stream_entry(stream->id));
        appended = true;
    }
    if (appended && layout) arrange_stream_entries_in_ring(&rig, -1);

    auto impl = std::make_unique<Impl>();
    impl->engine = engine;
    impl->owner = owner;
    impl->frameCache = std::make_shared<FrameCacheManager>(FrameCacheManager::create(recorder, plugin_image_listener(engine)));
    impl->manualAdjustment = ManualAdjustment::create(engine);
    impl->color = VideoColorStage::create(engine, *settings);

    std::set<int32_t> seen;
    for (Config::PanoramaVideoStream* stream : enabled) {
        const int32_t id = stream->id;
        if (!seen.insert(id).second) {
            MIRN_LOG_ERROR("Got duplicate stream ids: %d", id);
            continue;
        }
        impl->streamIds.push_back(id);
        const StereoEye eye = stream->typeData.video.visible_in_eye;
        if (eye == StereoEye::both || eye == StereoEye::left) impl->leftIds.push_back(id);
        if (eye == StereoEye::both || eye == StereoEye::right) impl->rightIds.push_back(id);
        if (find_stream_entry(settings, id) == nullptr) {
            MIRN_LOG_WARN("Failed to find view for panorama video in camera file: %d, using defaults", id);
            rig.views.push_back(default_stream_entry(id));
        }
    }

    // One provider of each kind, in this order: sphere, GPU auto depth, model, external. The
    // selection takes the first of a type, so the order decides nothing else.
    impl->providers.push_back(std::make_unique<Sphere>(Sphere::New::create(engine, *settings)));
    // One camera per listed id (duplicates were dropped above), so the estimate's camera count
    // always matches the pictures it is handed.
    impl->providers.push_back(std::make_unique<GpuAuto>(GpuAuto::New::create(
        engine, MIRN_CAST(int32_t, impl->streamIds.size()), settings, &impl->streamIds, "GPU Auto")));
    auto model = std::make_unique<ModelGeometry>(ModelGeometry::New::create(engine, *settings));
    impl->modelGeometry = model.get();
    impl->providers.push_back(std::move(model));
    impl->providers.push_back(std::make_unique<ExternalGeometry>(ExternalGeometry::New::create(engine)));

    Config::PanoramaVideoPanoramaVideoConfig& stitched = settings->typeData.panorama_video_config;
    int32_t selected = -1;
    for (size_t i = 0; i < impl->providers.size(); ++i) {
        if (impl->providers[i]->getName().type == static_cast<int32_t>(stitched.geometry)) {
            selected = MIRN_CAST(int32_t, i);
        }
    }
    if (selected < 0) {
        if (impl->providers.empty()) dump_core_and_abort("Must have at least one GeometryProvider");
        selected = 0;
        const GeometryProviderName name = impl->providers[0]->getName();
        stitched.geometry = static_cast<GeometryType>(name.type);
        MIRN_LOG_WARN("Specified geometry not found, setting to %s", name.name);
    }
    impl->selectedProvider = selected;
    impl->buildPrograms(*settings);
    Calibration::create(impl->calibration, engine, *settings);
    cube.impl_ = std::move(impl);
    cube.horizon_ = VideoCubeHorizon::create(engine, *settings);
    return cube;
}

std::shared_ptr<FrameCacheManager> VideoCube::getFrameCacheManager() {
    if (!impl_ || !impl_->frameCache || !impl_->frameCache->isValid()) return nullptr;
    return impl_->frameCache;
}

GeometryProvider* VideoCube::getGeometryProvider(int32_t geometryType) {
    if (impl_) {
        for (const std::unique_ptr<GeometryProvider>& provider : impl_->providers) {
            if (provider->getName().type == geometryType) return provider.get();
        }
    }
    MIRN_LOG_ERROR("Unable to find specified geometry");
    return nullptr;
}

std::vector<GeometryProvider*> VideoCube::geometryProviders() {
    std::vector<GeometryProvider*> out;
    if (impl_) {
        for (const std::unique_ptr<GeometryProvider>& provider : impl_->providers) out.push_back(provider.get());
    }
    return out;
}

int32_t VideoCube::selectedProvider() const { return impl_ ? impl_->selectedProvider : 0; }

void VideoCube::setSelectedProvider(int32_t index) {
    if (impl_ && index >= 0 && index < MIRN_CAST(int32_t, impl_->providers.size())) impl_->selectedProvider = index;
}

const std::vector<Triangle>* VideoCube::getModelTriangles(const std::string& path) const {
    return impl_ && impl_->modelGeometry != nullptr ? impl_->modelGeometry->getTriangles(path) : nullptr;
}

bool set_external_geometry(PanoramaVideoApi* video, const float* floats, int64_t count) {
    if (video == nullptr || floats == nullptr) return false;
    auto* cube = dynamic_cast<VideoCube*>(video->getVideoRenderer());
    if (cube == nullptr) return false;
    auto* external = dynamic_cast<ExternalGeometry*>(cube->getGeometryProvider(4));
    return external != nullptr && external->setMesh(floats, count);
}

std::vector<Texture> VideoCube::collectStreamTextures(Engine* engine, const std::vector<int32_t>& ids,
                                                      const StreamPictures& pictures, StreamPictureCheck* check) {
    std::vector<Texture> out;
    out.reserve(ids.size());
    for (int32_t id : ids) {
        Texture texture;
        if (const StreamPicture* picture = find_stream_picture(pictures, id)) {
            texture = picture->texture;
            if (check != nullptr) check->check(*picture, "Video cube");
        }
        // One shared placeholder for every missing picture: nothing is made per frame.
        if (!texture.valid() && engine != nullptr) texture = engine->defaultTexture();
        out.push_back(texture);
    }
    return out;
}

void VideoCube::update(UpdateContext* context, const Mat4& world, Config::EntitySettings* entitySettings,
                       Config::PanoramaVideoSettings* settings, const StreamPictures& pictures) {
    if (!impl_ || settings == nullptr) return;
    Impl& m = *impl_;

    // The horizon and rig calibrations read their pictures straight from the owner's captures.
    HasVideoCaptures* source = dynamic_cast<HasVideoCaptures*>(m.owner);
    const std::vector<VideoCaptureBase*> captures =
        source != nullptr ? source->getVideoCaptures() : std::vector<VideoCaptureBase*>{};

    // 1. (The entity uploaded the new frames before this update.) 2, 3. Horizon drag and calibration.
    updateHorizon(context, world, settings, captures);

    // 4. Camera labels 5 cm from the viewer, in the direction each camera looks. The viewer sits
    // where the mouse ray starts.
    if (settings->typeData.panorama_video_config.show_camera_ids && context != nullptr && context->imDraw != nullptr &&
        context->imDraw->isValid()) {
        Mat4 transform = mat4_identity();
        for (int row = 0; row < 3; ++row) {
            const float len = std::sqrt(world.at(row, 0) * world.at(row, 0) + world.at(row, 1) * world.at(row, 1) +
                                        world.at(row, 2) * world.at(row, 2));
            for (int col = 0; col < 3; ++col) transform.at(row, col) = len > 0 ? world.at(row, col) / len : 0.0f;
        }
        const Vec3 viewer = context->mouseRay.origin;
        transform.at(0, 3) = viewer.x;
        transform.at(1, 3) = viewer.y;
        transform.at(2, 3) = viewer.z;
        context->imDraw->pushMatrix(transform);
        const Mat4 rig = rotation_matrix(settings->typeData.panorama_video_config.camera_rig.global_rotation);
        for (int32_t id : m.streamIds) {
            Vec3 position{0, 0, -0.05f};
            if (const Config::CameraRigSettingsView* view = find_stream_entry(settings, id)) {
                position = mat4_transform_dir(rig, mat4_transform_dir(rotation_matrix(view->rotation), position));
            }
            const Config::PanoramaVideoStream* stream = find_stream(settings->streams, id);
            const Vec4 colour = stream != nullptr ? stream->color : color_accent();
            const std::string text = std::to_string(id);
            context->imDraw->addTextFacing(text.c_str(), position, Vec3{-position.x, -position.y, -position.z}, 0.01f,
                                           colour);
        }
        context->imDraw->popMatrix();
    }

    // 5. The name plug-ins see with the frames.
    if (m.frameCache && m.frameCache->isValid() && entitySettings != nullptr) m.frameCache->setEntityId(entitySettings->id);
    if (m.calibration) m.calibration->update(context, world, *settings, captures);

    // 6. Compile-time switches of the colour stage, its tone curve and matte picture (9, 11).
    const bool flagsChanged = m.color.update(*settings);

    // 7. Space sharing: the other cubes of this tree, nearest first.
    m.sharing.clear();
    if (settings->typeData.panorama_video_config.use_space_sharing) {
        std::vector<PanoramaVideoApi*> videos;
        collect_panorama_videos(get_root_entity(m.owner), videos);
        const Vec3 own = translation_of(world);
        for (PanoramaVideoApi* video : videos) {
            auto* cube = dynamic_cast<VideoCube*>(video->getVideoRenderer());
            auto* entity = dynamic_cast<Entity*>(video);
            if (cube == nullptr || cube == this || entity == nullptr) continue;
            const Vec3 position = translation_of(entity->getWorldMatrix());
            m.sharing.push_back(SpaceSharingEntry{position, distance(position, own)});
        }
        std::stable_sort(m.sharing.begin(), m.sharing.end(),
                         [](const SpaceSharingEntry& a, const SpaceSharingEntry& b) { return a.distance < b.distance; });
    }

    // 8. Rebuild only on a switch or sharing-count change, or when one camera's gamma round trip
    // comes or goes (its vignetting compensation turned on or off).
    const int32_t count = MIRN_CAST(int32_t, m.sharing.size());
    const bool countChanged = count != m.sharingCount;
    m.sharingCount = count;
    const bool roundTripChanged = m.roundTrips(*settings) != m.roundTripOnly;
    if (countChanged || flagsChanged || roundTripChanged) m.buildPrograms(*settings);

    // 10. Geometry.
    const int32_t geometry = static_cast<int32_t>(settings->typeData.panorama_video_config.geometry);
    GeometryProvider* provider = nullptr;
    for (const std::unique_ptr<GeometryProvider>& p : m.providers) {
        if (p->getName().type == geometry) {
            provider = p.get();
            break;
        }
    }
    if (provider != nullptr) {
        provider->update(context, settings, world, collectStreamTextures(m.engine, m.streamIds, pictures), m.owner);
    }

    // 11. Hand-set distances.
    if (m.manualAdjustment) m.manualAdjustment->update(context, world, settings);

    // 12. The plane of the seam whose controls the pointer is over.
    if (context != nullptr && context->imDraw != nullptr && context->imDraw->isValid()) {
        for (const Config::StitchAdjustment& seam : settings->typeData.panorama_video_config.stitch_adjustments) {
            if (!seam.use_plane_adjustment || seam.cam_id_1 != m.highlighted1 || seam.cam_id_2 != m.highlighted2) continue;
            const Vec3 a = seam.plane_adjustment;
            context->imDraw->pushMatrix(mat4_mul(rotation_matrix(Rotation::fromEulerDegrees(Vec3{0, a.y, 0})),
                                                 rotation_matrix(Rotation::fromEulerDegrees(Vec3{a.x - 90.0f, 0, 0}))));
            context->imDraw->addRectangle(Vec3{0, 0, a.z}, Vec2{100, 100}, Vec4{0.4f, 0.1f, 0.1f, 0.4f});
            context->imDraw->popMatrix();
        }
    }
}

void VideoCube::draw(DrawContext* context, const Mat4& world, const Mat4& viewProjection,
                     Config::PanoramaVideoSettings* settings, const StreamPictures& pictures) {
    if (!impl_ || settings == nullptr || context == nullptr) return;
    Impl& m = *impl_;
    const int32_t geometry = static_cast<int32_t>(settings->typeData.panorama_video_config.geometry);
    GeometryProvider* provider = nullptr;
    for (const std::unique_ptr<GeometryProvider>& p : m.providers) {
        if (p->getName().type == geometry) {
            provider = p.get();
            break;
        }
    }
    // A geometry without provider (changed outside the editor): nothing to project onto.
    if (provider == nullptr) return;

    ProgramSlot slot = kAll;
    const std::vector<int32_t>* ids = &m.streamIds;
    if (context->stereoMode != StereoPass::everyEye) {
        if (context->eye == StereoEye::left) {
            slot = kLeft;
            ids = &m.leftIds;
        } else if (context->eye == StereoEye::right) {
            slot = kRight;
            ids = &m.rightIds;
        }
    }

    DrawInputs in;
    in.context = context;
    in.world = world;
    in.viewProjection = viewProjection;
    in.ids = ids;
    in.textures = collectStreamTextures(m.engine, *ids, pictures, &m.pictureCheck);
    in.settings = settings;
    in.depthTexture = provider->getDepthTexture();
    in.meshes = provider->getMeshWithTransforms(settings);
    in.manualAdjustment = m.manualAdjustment && ManualAdjustment::isActive(*settings);
    if (in.manualAdjustment) in.manualAdjustmentTexture = m.manualAdjustment->getTexture();
    in.highlighted1 = m.highlighted1;
    in.highlighted2 = m.highlighted2;
    in.curveTexture = m.color.curveTexture();
    in.lut = m.color.lut();
    in.matteTexture = m.color.matteTexture(settings->matte_key);
    in.sharing = m.sharing;
    in.flags = m.color.flags();
    in.sharingCount = m.sharingCount;
    in.automaticVideoPacking = m.engine != nullptr && m.engine->projectSettings().automatic_video_packing;
    in.gammaRoundTripOnly = (m.roundTripOnly & (1u << slot)) != 0;
    in.built = m.builtSwitches;

    // Placement inputs aligned with the program's list: the clone index of each id's stream and
    // the id texture of each id's capture (the engine's default id texture where none).
    const std::vector<int32_t> indices = clone_remote_streamer_indices(m.engine, settings, m.owner);
    in.placement.remoteStreamerId = remote_streamer_id(settings, m.engine, m.owner);
    const Texture defaultId = m.engine != nullptr ? m.engine->defaultIdTexture() : Texture();
    for (int32_t id : *ids) {
        int32_t vp = 0;
        for (size_t s = 0; s < settings->streams.size() && s < indices.size(); ++s) {
            if (settings->streams[s].id == id) {
                vp = indices[s];
                break;
            }
        }
        in.placement.vpIds.push_back(sanitize_placement_id(vp));
        const StreamPicture* picture = find_stream_picture(pictures, id);
        const Texture pixel = picture != nullptr ? picture->placementIds : Texture();
        in.placement.pixelTexturesAllocated.push_back(pixel.valid() ? 1 : 0);
        in.placement.pixelTextures.push_back(pixel.valid() ? pixel : defaultId);
    }
    // The plain sphere: no depth map, no hand-set distances, one mesh.
    const bool sphere = geometry == 0 && !in.depthTexture.valid() && !in.manualAdjustment && in.meshes.size() == 1;
    // On it every triangle is drawn only with the cameras that can see it.
    const bool footprints = sphere && in.meshes.front().mesh.valid() && ids->size() >= 2 && ids->size() <= 32;
    {
        // The plain sphere seen from inside by a perspective view is one layer without an edge in
        // it, each pixel shaded alike for whichever of two triangles meeting in it, and so kept
        // or left to the sky alike (findSphereRays: along its line of sight, or at the
        // interpolated point where that gives the same picture): a multisampled view of it is
        // the single-sampled one (sample_uniform_view.h).
        // Opaque as well (no blending), it may cover the view: the background behind it is
        // dropped when it did, sample for sample (CoveringLayer).
        std::optional<SampleUniformDraws> uniform;
        std::optional<CoveringLayer> covering;
        Vec3 eye;
        if (sphere && view_eye_position(*context, eye) &&
            seen_from_inside(mat4_mul(world, in.meshes.front().transform), eye)) {
            if (findSphereRays(in, eye)) uniform.emplace();
            if (!stitched_video_translucent(*settings, in.flags.matte)) covering.emplace();
        }
        if (footprints) {
            m.drawFootprints(slot, in);
        } else {
            setUniforms(m.programOf(slot, in.sphereRays), in);
        }
    }
    provider->drawDebugOverlay(mat4_mul(viewProjection, world), world);
    if (m.manualAdjustment) m.manualAdjustment->draw();
    if (m.calibration) m.calibration->drawOverlay(world, viewProjection, *settings);
}

Calibration* VideoCube::getCalibration() { return impl_ ? impl_->calibration.get() : nullptr; }

const std::vector<int32_t>& VideoCube::streamIds() const { return impl_->streamIds; }
const std::vector<int32_t>& VideoCube::leftIds() const { return impl_->leftIds; }
const std::vector<int32_t>& VideoCube::rightIds() const { return impl_->rightIds; }
const std::vector<VideoCube::SpaceSharingEntry>& VideoCube::sharing() const { return impl_->sharing; }
int32_t VideoCube::programBuilds() const { return impl_ ? impl_->programBuilds : 0; }
ManualAdjustment* VideoCube::manualAdjustment() { return impl_ ? impl_->manualAdjustment.get() : nullptr; }

VideoColorSlots VideoCube::colorSlots() { return impl_ ? impl_->color.slots() : VideoColorSlots{}; }

void VideoCube::setHighlighted(int32_t camId1, int32_t camId2) {
    if (!impl_) return;
    impl_->highlighted1 = camId1;
    impl_->highlighted2 = camId2;
}

void VideoCube::rebuildPrograms(Config::PanoramaVideoSettings* settings) {
    if (impl_ && settings != nullptr) impl_->buildPrograms(*settings);
}

Config::PanoramaVideoType VideoCube::getRendererType() const { return Config::PanoramaVideoType::panorama_video_config; }

}  // namespace Mirn
