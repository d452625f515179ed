#pragma once
// Keeping a clone's calibration right when its crop changes. A stitched video's camera view
// (lens centre `offset` in half picture heights from the picture centre, lens polynomial `k` in
// the same unit) holds for one picture: the camera frame of one size with one set of pixel
// margins cut away. When a streamer packs the camera at another size or cuts other margins,
// the same lens sits elsewhere in the clone's picture and spans another share of its height;
// the clone recomputes the view from the one that was made, instead of making the operator
// calibrate again.
//
// No threads of its own: render thread (the clone's render job and panel).

#include "generated_settings/camera_rig_settings.h"
#include "math/vec.h"

namespace Mirn {

class Engine;
class Entity;
class VideoCaptureBase;
struct CloneAutoCrop;
struct StreamReference;
namespace Config {
struct PanoramaVideoSettings;
struct PanoramaVideoStream;
}  // namespace Config

// The settings of an entity that is a panorama video; null for any other entity and for null.
Config::PanoramaVideoSettings* panorama_settings_of(Entity* entity);
// Panorama type 0 (stitched) and 2 (flat, "2D Video").
bool is_stitched_video(const Config::PanoramaVideoSettings* settings);
bool is_flat_video(const Config::PanoramaVideoSettings* settings);

// `base` as it holds for a camera frame of `oldSize` with the margins `oldCrop` (up, down,
// left, right pixels) cut away, recomputed into `result` for the same camera at `newSize` with
// `newCrop` cut away. The new picture's lower-left and upper-right corners are traced through
// the old lens to their rays (or, for a corner outside the lens's field, the edge of the field in
// that direction), and the lens scale and centre are fitted so that both rays land there again:
// the lens centre stays on the same point of the camera frame and the polynomial keeps its scale
// in frame pixels. Every other field is copied. A size or a remaining picture that is not
// positive leaves `result` a copy of `base`.
void adapt_view_to_crop(Config::CameraRigSettingsView& result, const Config::CameraRigSettingsView& base,
                        Vec2i oldSize, Vec4i oldCrop, Vec2i newSize, Vec4i newCrop);

// Offsets, positions, rotations (as matrices), max_theta and the five lens coefficients, each
// exactly equal.
bool calibration_views_equal(const Config::CameraRigSettingsView& a, const Config::CameraRigSettingsView& b);
// A view that was calibrated: a non-zero offset, position or lens coefficient k1 ... k4.
bool view_holds_calibration(const Config::CameraRigSettingsView& view);

// The margins an auto crop hands to the calibration: area minus content, each raised to the
// area pixels outside the packed frame on that side; an axis whose two margins exceed the
// area's span gets none.
Vec4i clone_calibration_margins(const CloneAutoCrop& found);

// What the clone remembers between syncs: the calibration as made for the stream's
// calibration_size and calibration_crop, and the view it last wrote.
struct CloneCalibrationMemory {
    CloneCalibrationMemory();
    Config::CameraRigSettingsView made;         // `no` -1: nothing remembered yet
    Config::CameraRigSettingsView lastWritten;
};

// One sync after an auto crop found the followed video with `areaSize` and `margins` (as
// clone_calibration_margins gives them). `entry` is the clone stream's camera view (null:
// nothing happens); `calibrationSize` and `calibrationCrop` are the stream's settings for the
// remembered calibration. An edited view (one that differs from the last one written) becomes
// the new calibration, made for the current crop.
void clone_sync_calibration(CloneCalibrationMemory& memory, Config::CameraRigSettingsView* entry,
                            Vec2i& calibrationSize, Vec4i& calibrationCrop, Vec2i areaSize, Vec4i margins);

// What picking `source` as the clone's new source does: a flat owner takes the source entity's
// name with the clone mark (or, following a streamer's names, drops its own and the stream's);
// a source of the owner itself switches calibration sync off, any other source's camera view is
// copied into the clone stream's view (which keeps its own stream number).
void clone_source_picked(Entity* owner, Config::PanoramaVideoStream& stream, const StreamReference& source);

// The owning panorama video's per-frame part of a clone's sync flags, after the capture's
// update: a stitched owner's stream takes the source entity's name (sync_stream_name_from_
// streamer); when owner and source are both stitched videos, the stream's camera view takes the
// source stream's (sync_calibration; the view keeps its own number) and its crop and vignetting
// the source stream's (sync_crop_and_vignetting). Captures other than clones are left alone.
void clone_follow_source(Engine& engine, Entity* owner, Config::PanoramaVideoSettings& settings,
                         const VideoCaptureBase& capture, Config::PanoramaVideoStream& stream);
// The same with the source already resolved. The crop is the source's report
// (Engine::changeStreamFromOutside), kept as it is by the operator's undo.
void clone_follow_reference(Engine& engine, Config::PanoramaVideoSettings& settings, const VideoCaptureBase& capture,
                            Config::PanoramaVideoStream& stream, const StreamReference& source);

}  // namespace Mirn
