/*
 * Copies pose and lens of virtual camera entities into the rig views whose streams clone them.
 * Both public functions walk the rig's views and resolve each through virtual_camera_of, which
 * goes from view number to stream to clone reference to entity and gives null where a link is
 * missing. The search only reads and stops at the first hit; the calculation writes to the views
 * of the settings passed in.
 */
#include "processing/calibration/virtual_camera_rig.h"

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "math/rotation.h"
#include "modules/video_capture/stream_selector.h"
#include "processing/calibration/coefficient_converter.h"

namespace Mirn {

namespace {

// With duplicate ids the earlier stream in the list decides. The result points into
// settings.streams, so it must not be kept across a change to that list.
const Config::PanoramaVideoStream* first_stream(const Config::PanoramaVideoSettings& settings, int32_t id) {
    for (const Config::PanoramaVideoStream& stream : settings.streams) {
        if (stream.id == id) return &stream;
    }
    return nullptr;
}

// The virtual camera entity the view's stream clones, or null.
Entity* virtual_camera_of(Engine* engine, const Config::PanoramaVideoSettings& settings, int32_t no) {
    const Config::PanoramaVideoStream* stream = first_stream(settings, no);
    // The type tests come before the reads they guard: typeData.video is used for a video stream
    // only, implData.clone() for a clone capture only.
    if (!stream || stream->type != Config::PanoramaVideoStreamType::video) return nullptr;
    const Config::PanoramaVideoStreamCaptureVideo& capture = stream->typeData.video.capture;
    if (capture.impl != Config::PanoramaVideoStreamCaptureVideoType::clone) return nullptr;
    HasVideoCaptures* source = StreamSelector::findEntity(&engine->entityRegister(), &engine->sceneManager(), nullptr,
                                                          capture.implData.clone().clone_stream.c_str());
    // The cast crosses from the capture interface to the Entity side of the same object. A null
    // source, or one that is no Entity, gives null here.
    Entity* entity = dynamic_cast<Entity*>(source);
    if (!entity || !entity->getSettings() || entity->getSettings()->type != Config::EntityType::virtual_camera) {
        return nullptr;
    }
    return entity;
}

}  // namespace

Entity* find_virtual_camera_stream(Engine* engine, const Config::PanoramaVideoSettings& settings) {
    if (!engine) return nullptr;
    for (const Config::CameraRigSettingsView& view : settings.typeData.panorama_video_config.camera_rig.views) {
        if (Entity* entity = virtual_camera_of(engine, settings, view.no)) return entity;
    }
    return nullptr;
}

void calculate_rig_from_virtual_cameras(Engine* engine, Config::PanoramaVideoSettings& settings) {
    if (!engine) return;
    for (Config::CameraRigSettingsView& view : settings.typeData.panorama_video_config.camera_rig.views) {
        Entity* entity = virtual_camera_of(engine, settings, view.no);
        if (!entity) continue;
        const Config::EntitySettings& record = *entity->getSettings();
        const Config::VirtualCameraSettings& camera = record.typeData.virtual_camera();
        view.position = record.position;
        // The angles are combined in the entity's own rotation order; the same angles in another
        // order would give a different pose.
        view.rotation = Rotation::fromQuaternion(record.pre_rotation.toQuaternion(record.pre_rotation_order));
        view.offset = {0.0f, 0.0f};
        view.max_theta = 3.0f;
        view.color_gain = {1.0f, 1.0f, 1.0f};
        view.color_gain_drag_lock = false;
        // The casts come before the division to keep the fraction: 1920 by 1080 gives 1.78, where
        // whole numbers would give 1.
        const float aspect = static_cast<float>(camera.width) / static_cast<float>(camera.height);
        const std::array<float, 5> k = convert_fov_to_coefficients(camera.fov, aspect);
        view.k.assign(k.begin(), k.end());
    }
}

}  // namespace Mirn
