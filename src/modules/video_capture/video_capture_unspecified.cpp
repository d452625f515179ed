/*
 * Gives the base class a linearly filtered transfer at construction and adds no behaviour of its
 * own, so updates, panel and transfer access are those of VideoCaptureBase.
 */
#include "modules/video_capture/video_capture_unspecified.h"

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "sync/image_transfer.h"

namespace Mirn {

VideoCaptureUnspecified::VideoCaptureUnspecified(Engine& engine, const Config::PanoramaVideoStream& stream)
    : VideoCaptureBase(stream.id, stream.uuid, &engine.entityRegister(),
                       instance_image_transfer(engine.transferServices(), VideoCaptureFormat::rgb,
                                               pack_frame_size(1, 1), TextureFilter::Linear)) {}

VideoCaptureUnspecified::~VideoCaptureUnspecified() = default;

}  // namespace Mirn
