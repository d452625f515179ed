// Host functions of the phase records for the calibration and a few settings of stitched videos:
// the rig's rotation, the stitch distance, a stream's lens calibration and crop, the flat video's
// dewarping, and the settings and rig as text.
//
// Every setter edits the entity's live panorama video settings in place, and the entity applies it
// like an edit in its panel; the project counts it as changed. It is no edit of the operator's:
// it is made in every state the undo history keeps as well, so the operator's Ctrl+Z neither
// takes it back nor finds a step of it. A reference that does not name a panorama video, or a
// null pointer, answers false and changes nothing.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/panorama_video_api.h"
#include "entity/plugin_entity/plugin_api_state.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "generated_settings/camera_rig_settings.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "scene/entity_reference.h"
#include "services/plugin_manager/plugin_manager.h"
#include "services/remote_calibration.h"
#include "services/undo_history.h"
#include "utils/log.h"
#include "utils/str.h"

namespace Mirn::plugin_host {

namespace {

using PvType = Config::PanoramaVideoType;

// The phase check comes first, so outside a phase call no search is made. The filter given to the
// search accepts only entities that implement PanoramaVideoApi. Null stands alike for no phase, a
// null reference and no match, so callers can only answer false, not tell the reasons apart.
Entity* panorama_video_entity(const char* function, const char* reference) {
    if (phase_caller(function) == nullptr || reference == nullptr) return nullptr;
    return find_entity_by_reference(reference, caller(),
                                    [](Entity* e) { return dynamic_cast<PanoramaVideoApi*>(e) != nullptr; });
}

// A null entity is allowed here: dynamic_cast of a null pointer gives null again, so the result of
// a failed lookup can be passed on without a test in between.
Config::PanoramaVideoSettings* settings_of(Entity* entity) {
    auto* video = dynamic_cast<PanoramaVideoApi*>(entity);
    return video != nullptr ? video->getPanoramaVideoSettings() : nullptr;
}

// For functions that only read. A setter needs the entity as well and goes through video_of
// instead.
Config::PanoramaVideoSettings* stitched_video(const char* function, const char* reference) {
    return settings_of(panorama_video_entity(function, reference));
}

// The stitched video that `reference` names, with its entity for write_from_plugin.
struct Video {
    // A non-null pv implies a non-null entity, because settings_of answers null for a null entity.
    // That is why the setters test pv alone before they hand the entity to write_from_plugin.
    Entity* entity = nullptr;
    Config::PanoramaVideoSettings* pv = nullptr;
};
Video video_of(const char* function, const char* reference) {
    Entity* entity = panorama_video_entity(function, reference);
    return {entity, settings_of(entity)};
}

// Picks the member without looking at pv.type; a caller for which the type matters compares it
// first.
Config::PanoramaVideoPanoramaVideoConfig& stitched(Config::PanoramaVideoSettings& pv) {
    return pv.typeData.panorama_video_config;
}
Config::PanoramaVideoFlatVideoConfig& flat(Config::PanoramaVideoSettings& pv) { return pv.typeData.flat_video_config; }

// The view that calibrates a stream: the rig view with its number for a stitched video, the
// dewarping view for a flat one, none for an equirectangular video.
Config::CameraRigSettingsView* stream_view(Config::PanoramaVideoSettings& pv, int32_t streamId) {
    // The pointer leads into the settings passed in, so it is good for that one state only and
    // must be looked up again for another. For a stitched video it can be null when no view
    // matches.
    if (pv.type == PvType::panorama_video_config) return find_stream_entry(&pv, streamId);
    // A flat video has a single view, so the number is ignored: streamId 0 and streamId 7 both
    // give dewarping_view.
    if (pv.type == PvType::flat_video_config) return &flat(pv).dewarping_view;
    return nullptr;
}

void write_quaternion(const Rotation& rotation, float* out) {
    // The plug-in's array holds w first, then x, y, z, so the identity rotation is written as 1,
    // 0, 0, 0. read_quaternion takes its array in this same order; the two have to change
    // together.
    const Quat q = rotation.toQuaternion(RotationOrder::z_y_x);
    out[0] = q.w;
    out[1] = q.x;
    out[2] = q.y;
    out[3] = q.z;
}

Rotation read_quaternion(const float* in) { return Rotation::fromQuaternion(Quat{in[0], in[1], in[2], in[3]}); }

// The calibration record of one rig view with its rig's pose; the five coefficients only when
// the view holds exactly five (otherwise those bytes stay as they were).
void fill_calibration(const Config::CameraRigSettingsView& view, const Config::CameraRigSettings& rig,
                      MirnPluginCameraCalibration* out) {
    // The size test protects the fixed array of the record: copying a longer vector would write
    // past out->k. Callers that promise coefficients check for five themselves before they call.
    if (view.k.size() == 5) std::copy(view.k.begin(), view.k.end(), out->k);
    out->offset[0] = view.offset.x;
    out->offset[1] = view.offset.y;
    out->position[0] = view.position.x;
    out->position[1] = view.position.y;
    out->position[2] = view.position.z;
    write_quaternion(view.rotation, out->rotation);
    out->max_theta = view.max_theta;
    out->rig_position[0] = rig.global_position.x;
    out->rig_position[1] = rig.global_position.y;
    out->rig_position[2] = rig.global_position.z;
    write_quaternion(rig.global_rotation, out->rig_rotation);
}

// Rejects NaN and both infinities. The values must lie next to each other in memory, since callers
// pass the address of a first member and a count that runs on over the members behind it.
bool all_finite(const float* values, size_t count) {
    return std::all_of(values, values + count, [](float v) { return std::isfinite(v); });
}

}  // namespace

// Makes the plug-in's change of the panorama video settings of `entity` from outside the
// operator's hand: in the project's record and in every state the undo history keeps of it
// (`write` is called with each state's settings and finds there what it changes). A video whose
// record is not the project's gets it as it stands.
void write_from_plugin(Entity* entity, const std::function<void(Config::PanoramaVideoSettings&)>& write) {
    // `write` can run several times in one call, so it should assign values that were computed
    // beforehand and not add to what it finds; otherwise the kept states would drift apart.
    Config::PanoramaVideoSettings* live = settings_of(entity);
    if (live == nullptr) return;
    Engine* engine = caller_engine();
    const auto each = [&](Config::EntitySettings& record, Config::ProjectSettings&) {
        // The record found for the entity may be of another type, and panorama_video() is read
        // only after the type is confirmed.
        if (record.type == Config::EntityType::panorama_video) write(record.typeData.panorama_video().pv);
    };
    // A true answer means that the records have been changed and nothing is left to do. Without an
    // engine, or on false, the change is made once, directly in the live settings.
    if (engine != nullptr && change_entity_from_outside(*engine, entity->getUuid(), each)) return;
    write(*live);
}

bool camera_rig_rotation(const char* entity, MirnPluginVec3* euler) {
    // This pattern recurs below: the phase check runs first, and the null pointer is given as the
    // reason only inside a phase call. The expression is false either way, because refuse always
    // returns false.
    if (euler == nullptr) return phase_caller("camera_rig_rotation") != nullptr && refuse("camera_rig_rotation", "null output");
    Config::PanoramaVideoSettings* pv = stitched_video("camera_rig_rotation", entity);
    if (pv == nullptr) return false;
    // The rig stores a Rotation; the plug-in sees Euler angles in degrees. Another set of angles
    // than the one that was set may come back, since several triples describe the same rotation.
    const Vec3 degrees = stitched(*pv).camera_rig.global_rotation.toEulerDeg();
    *euler = MirnPluginVec3{degrees.x, degrees.y, degrees.z};
    return true;
}

bool set_camera_rig_rotation(const char* entity, const MirnPluginVec3* euler) {
    if (euler == nullptr) {
        return phase_caller("set_camera_rig_rotation") != nullptr && refuse("set_camera_rig_rotation", "null input");
    }
    // The entity is resolved before the angles are checked, so a reference that names no video
    // answers false without the refusal about the angles.
    const Video video = video_of("set_camera_rig_rotation", entity);
    if (video.pv == nullptr) return false;
    // Reads x, y and z as three consecutive floats, which relies on the member order of
    // MirnPluginVec3.
    if (!all_finite(&euler->x, 3)) return refuse("set_camera_rig_rotation", "angle not finite");
    // Converted once, outside the lambda, so that all states receive the identical rotation.
    const Rotation rotation = Rotation::fromEulerDegrees(Vec3{euler->x, euler->y, euler->z});
    write_from_plugin(video.entity,
                      [&](Config::PanoramaVideoSettings& pv) { stitched(pv).camera_rig.global_rotation = rotation; });
    return true;
}

bool set_stitch_distance(const char* entity, float distance) {
    const Video video = video_of("set_stitch_distance", entity);
    if (video.pv == nullptr) return false;
    // A NaN passes no ordinary comparison and would stay in the project with the settings. Any
    // finite distance, zero and negative values included, is stored as given.
    if (!std::isfinite(distance)) return refuse("set_stitch_distance", "distance not finite");
    write_from_plugin(video.entity, [&](Config::PanoramaVideoSettings& pv) { stitched(pv).stitch_distance = distance; });
    return true;
}

bool stream_calibration(const char* entity, int32_t streamId, MirnPluginCameraCalibration* out) {
    if (out == nullptr) return phase_caller("stream_calibration") != nullptr && refuse("stream_calibration", "null output");
    Config::PanoramaVideoSettings* pv = stitched_video("stream_calibration", entity);
    if (pv == nullptr) return false;
    const Config::CameraRigSettingsView* view = stream_view(*pv, streamId);
    // Tested before anything is written, so on false the caller's record is untouched, and on true
    // its five coefficients are filled. A view with four or six coefficients is refused.
    if (view == nullptr || view->k.size() != 5) return false;
    fill_calibration(*view, stitched(*pv).camera_rig, out);
    return true;
}

bool set_stream_calibration(const char* entity, int32_t streamId, const MirnPluginCameraCalibration* in) {
    if (in == nullptr) return phase_caller("set_stream_calibration") != nullptr && refuse("set_stream_calibration", "null input");
    const Video video = video_of("set_stream_calibration", entity);
    if (video.pv == nullptr) return false;
    // This first look at the live settings decides the answer to the plug-in; the lambda repeats
    // the test, because a kept state can hold other lenses than the live one.
    const Config::CameraRigSettingsView* view = stream_view(*video.pv, streamId);
    if (view == nullptr || view->k.size() != 5) return false;
    // A NaN coefficient would reach the stitching shaders and blank the picture.
    if (!all_finite(in->k, sizeof *in / sizeof(float))) return refuse("set_stream_calibration", "value not finite");
    write_from_plugin(video.entity, [&](Config::PanoramaVideoSettings& pv) {
        // The view has to be found anew in the state at hand. Writing through the outer `view`
        // would change the live settings again and leave the kept state as it was.
        Config::CameraRigSettingsView* v = stream_view(pv, streamId);
        if (v == nullptr || v->k.size() != 5) return;  // a state without that lens
        Config::CameraRigSettings& rig = stitched(pv).camera_rig;
        // The record carries the rig's pose next to the lens, and both are written. Setting stream
        // 0 and then stream 1 with different rig positions leaves the rig, shared by both, at the
        // position given with stream 1.
        rig.global_position = Vec3{in->rig_position[0], in->rig_position[1], in->rig_position[2]};
        rig.global_rotation = read_quaternion(in->rig_rotation);
        // The vector is known to hold exactly five elements here, so the copy overwrites them in
        // place and needs no resize.
        std::copy(in->k, in->k + 5, v->k.begin());
        v->offset = Vec2{in->offset[0], in->offset[1]};
        v->position = Vec3{in->position[0], in->position[1], in->position[2]};
        v->rotation = read_quaternion(in->rotation);
        v->max_theta = in->max_theta;
    });
    return true;
}

// Each output pointer is optional, and a null one skips its value. The tests that can fail all
// come before the first write, so a false answer leaves every output as it was.
bool dewarping_calibration(const char* entity, uint8_t* dewarping, float* fovDeg, float* k, float* offset,
                           MirnPluginVec3* euler) {
    Config::PanoramaVideoSettings* pv = stitched_video("dewarping_calibration", entity);
    if (pv == nullptr || pv->type != PvType::flat_video_config) return false;
    const Config::PanoramaVideoFlatVideoConfig& f = flat(*pv);
    // Fewer than five coefficients: nothing is written (the caller's array stays as it was).
    if (k != nullptr && f.dewarping_view.k.size() < 5) return false;
    if (dewarping != nullptr) *dewarping = f.dewarping ? 1 : 0;
    if (fovDeg != nullptr) *fovDeg = f.dewarping_fov_deg;
    // Takes the first five coefficients; a view with more is read without its remainder, whereas
    // stream_calibration insists on exactly five.
    if (k != nullptr) std::copy(f.dewarping_view.k.begin(), f.dewarping_view.k.begin() + 5, k);
    if (offset != nullptr) {
        offset[0] = f.dewarping_view.offset.x;
        offset[1] = f.dewarping_view.offset.y;
    }
    if (euler != nullptr) {
        const Vec3 degrees = f.dewarping_view.rotation.toEulerDeg();
        *euler = MirnPluginVec3{degrees.x, degrees.y, degrees.z};
    }
    return true;
}

// The flag is always written, while a null pointer keeps the stored value of its setting. Passing
// dewarping 0 and four null pointers thus turns dewarping off and preserves the calibration for
// later.
bool set_dewarping_calibration(const char* entity, uint8_t dewarping, const float* fovDeg, const float* k,
                               const float* offset, const MirnPluginVec3* euler) {
    const Video video = video_of("set_dewarping_calibration", entity);
    if (video.pv == nullptr || video.pv->type != PvType::flat_video_config) return false;
    write_from_plugin(video.entity, [&](Config::PanoramaVideoSettings& pv) {
        // The live video is flat, but a state in the undo history may date from another type; such
        // a state is left alone.
        if (pv.type != PvType::flat_video_config) return;
        Config::PanoramaVideoFlatVideoConfig& f = flat(pv);
        f.dewarping = dewarping != 0;
        if (fovDeg != nullptr) f.dewarping_fov_deg = *fovDeg;
        // assign sets the length as well: whatever number of coefficients the view had, it holds
        // five afterwards, so that dewarping_calibration can read them back. The caller's array
        // must have at least five floats.
        if (k != nullptr) f.dewarping_view.k.assign(k, k + 5);
        if (offset != nullptr) f.dewarping_view.offset = Vec2{offset[0], offset[1]};
        if (euler != nullptr) f.dewarping_view.rotation = Rotation::fromEulerDegrees(Vec3{euler->x, euler->y, euler->z});
    });
    return true;
}

bool stream_crop(const char* entity, int32_t streamId, MirnPluginCrop* crop) {
    if (crop == nullptr) return phase_caller("stream_crop") != nullptr && refuse("stream_crop", "null output");
    Config::PanoramaVideoSettings* pv = stitched_video("stream_crop", entity);
    if (pv == nullptr) return false;
    const Config::PanoramaVideoStream* last = nullptr;
    for (const Config::PanoramaVideoStream& stream : pv->streams) {
        // The loop does not stop at a match, so among streams with the same id the last one
        // counts: with ids 1, 2, 1 a query for 1 gives the crop of the third stream.
        if (stream.id == streamId) last = &stream;
    }
    if (last == nullptr) return false;
    const Config::CropData& c = last->typeData.video.crop;
    *crop = MirnPluginCrop{c.left, c.right, c.up, c.down, c.circular};
    return true;
}

// Meant to be called twice: with a null buf to learn the size, then with a buffer of that size.
// The text is produced anew in each call, so a size asked for before a change of the settings may
// be too small, and the text is then cut.
bool panorama_video_settings_string(const char* entity, char* buf, int32_t* capacity) {
    if (capacity == nullptr) {
        return phase_caller("panorama_video_settings_string") != nullptr &&
               refuse("panorama_video_settings_string", "null capacity");
    }
    Config::PanoramaVideoSettings* pv = stitched_video("panorama_video_settings_string", entity);
    std::string text;
    if (pv == nullptr || !pv->saveToMemory(&text, false)) return false;
    return copy_size_query_text("panorama_video_settings_string", text, buf, capacity, false);
}

bool plugin_get_camera_rig_settings_string(const char* entity, char* buf, int32_t* capacity) {
    constexpr const char* kFunction = "plugin_get_camera_rig_settings_string";
    if (phase_caller(kFunction) == nullptr || capacity == nullptr) return false;
    // The search has no type filter here, unlike panorama_video_entity. An entity of another kind
    // is therefore not screened out by this call and is turned down by the cast below, with an
    // error in the log.
    Entity* found = entity != nullptr ? find_entity_by_reference(entity, caller()) : nullptr;
    auto* video = dynamic_cast<PanoramaVideoApi*>(found);
    if (video == nullptr) {
        MIRN_LOG_ERROR("%s: Entity '%s' must be of type Stitched video", kFunction, entity != nullptr ? entity : "");
        return false;
    }
    Config::PanoramaVideoSettings* pv = video->getPanoramaVideoSettings();
    if (pv == nullptr) {
        MIRN_LOG_ERROR("%s: Faild to get '%s' camera rig settings", kFunction, entity);
        return false;
    }
    std::string text;
    // Only a stitched video answers with its rig; for a flat or equirectangular one the result is
    // false without a log entry.
    if (pv->type != PvType::panorama_video_config || !stitched(*pv).camera_rig.saveToMemory(&text, false)) return false;
    return copy_size_query_text(kFunction, text, buf, capacity, false);
}

namespace {
// Declared ahead because plugin_set_camera_calibration_string uses it before its definition
// further down. Both unnamed namespace blocks are the same namespace within this source file.
const PluginHostHooks* upper_hooks();
}  // namespace

// The target selects one of two forms. With the prefix "double_sphere:" the data describes one
// lens, which replaces a single view; otherwise the target is a plain entity reference and the
// data is a whole camera rig as text.
bool plugin_set_camera_calibration_string(const char* target, const char* data) {
    constexpr const char* kFunction = "plugin_set_camera_calibration_string";
    if (phase_caller(kFunction) == nullptr) return false;
    if (target == nullptr || data == nullptr) return refuse(kFunction, "null argument");
    const std::string t = target;
    // rfind with position 0 can match only at the very start, which makes this a prefix test
    // without a search through the rest of the string.
    if (t.rfind("double_sphere:", 0) == 0) {
        const size_t first = t.find(':');
        const size_t second = t.find(':', first + 1);
        if (second == std::string::npos) {
            MIRN_LOG_ERROR("%s: Invalid double_sphere calibration format. Expected: double_sphere:stream_id:entity_id",
                           kFunction);
            return false;
        }
        int32_t streamId = 0;
        // For "double_sphere:3:cam" the colons are at 13 and 15, so the id is the one character
        // from 14, "3", and the reference starts at 16, "cam". Further colons stay part of the
        // reference, as only the first two are looked for.
        const std::string idText = t.substr(first + 1, second - first - 1);
        if (!parse_i32(idText, &streamId)) {
            MIRN_LOG_ERROR("%s: Invalid stream_id in double_sphere calibration: %s", kFunction, idText.c_str());
            return false;
        }
        const PluginHostHooks* hooks = upper_hooks();
        Config::CameraRigSettingsView view;
        // The hook itself may be unset, so it is tested before the call. Conversion comes before
        // the entity lookup: data that cannot be converted ends here, and nothing has been
        // changed.
        if (hooks == nullptr || !hooks->convertDoubleSphere || !hooks->convertDoubleSphere(data, view)) return false;
        // Set after the conversion so that the number from the target holds, whatever the hook
        // left in the view. A view appended below is found under this number by later calls.
        view.no = streamId;
        const std::string reference = t.substr(second + 1);
        Entity* found = find_entity_by_reference(reference.c_str(), caller(), [](Entity* e) {
            return dynamic_cast<PanoramaVideoApi*>(e) != nullptr;
        });
        if (dynamic_cast<PanoramaVideoApi*>(found) == nullptr) {
            MIRN_LOG_ERROR("%s: Target entity not found: %s (%s)", kFunction, reference.c_str(), target);
            return false;
        }
        Config::PanoramaVideoSettings* pv = settings_of(found);
        if (pv == nullptr) {
            MIRN_LOG_ERROR("%s: Failed to get target PV settings", kFunction);
            return false;
        }
        // Checked on the live settings so that an equirectangular video gets an error; the lambda
        // would pass over it silently and the call would answer true.
        if (pv->type != PvType::panorama_video_config && pv->type != PvType::flat_video_config) {
            MIRN_LOG_ERROR("%s: Unsupported panorama video type for target entity", kFunction);
            return false;
        }
        // The type is tested again for each state. A stitched state without a view of this number
        // gets a new one appended, so the rig grows by one lens; a flat state takes the view as
        // its dewarping view.
        write_from_plugin(found, [&](Config::PanoramaVideoSettings& each) {
            if (each.type == PvType::panorama_video_config) {
                // The whole view is replaced: pose and colour gain return to their defaults.
                if (Config::CameraRigSettingsView* existing = find_stream_entry(&each, streamId)) *existing = view;
                else stitched(each).camera_rig.views.push_back(view);
            } else if (each.type == PvType::flat_video_config) {
                flat(each).dewarping_view = view;
            }
        });
        return true;
    }
    const Video video = video_of(kFunction, target);
    if (video.pv == nullptr || video.pv->type == PvType::equirectangular_video_config) return false;
    // The text is parsed once, before any write. If it does not load, the call answers false with
    // all settings unchanged.
    Option<Config::CameraRigSettings> rig = Config::CameraRigSettings::New::loadFromMemory(data);
    if (!rig) return false;
    write_from_plugin(video.entity, [&](Config::PanoramaVideoSettings& pv) {
        if (pv.type == PvType::panorama_video_config) {
            stitched(pv).camera_rig = rig.value;
        } else if (pv.type == PvType::flat_video_config && !rig.value.views.empty()) {
            flat(pv).dewarping_view = rig.value.views.front();
        }
    });
    return true;
}

// Has no effect besides the warning, which is logged on each call and not just once as with
// refuse.
bool plugin_set_curtain() {
    MIRN_LOG_WARN("plugin_set_curtain: setCurtain is not available in this version of Mirn, please contact Tivrek if "
                  "you think this is an error");
    return false;
}

bool camera_rig_distance_to_floor(const char* entity, float* out) {
    if (out == nullptr) {
        return phase_caller("camera_rig_distance_to_floor") != nullptr &&
               refuse("camera_rig_distance_to_floor", "null output");
    }
    Config::PanoramaVideoSettings* pv = stitched_video("camera_rig_distance_to_floor", entity);
    // The distance belongs to the rig of a stitched video; for the other types the call answers
    // false and *out keeps its value.
    if (pv == nullptr || pv->type != PvType::panorama_video_config) return false;
    *out = stitched(*pv).camera_rig.distance_to_floor;
    return true;
}

// ---- Settings replaced from text, remote calibrations and external geometry -------------------

namespace {

// The hooks of the entity kinds above the host (empty without a plug-in manager).
const PluginHostHooks* upper_hooks() {
    // The pointer leads into the plug-in manager and is fetched for each call rather than stored.
    // A non-null result does not mean that a particular hook is set, so callers test the hook too.
    Engine* engine = caller_engine();
    return engine != nullptr && engine->pluginManager() ? &engine->pluginManager().hostHooks() : nullptr;
}

}  // namespace

bool set_panorama_video_settings_string(const char* entity, const char* text) {
    if (text == nullptr) {
        return phase_caller("set_panorama_video_settings_string") != nullptr &&
               refuse("set_panorama_video_settings_string", "null text");
    }
    Entity* found = panorama_video_entity("set_panorama_video_settings_string", entity);
    if (found == nullptr) return false;
    // The text has to load as complete settings before the hook is asked, so unreadable text never
    // reaches the entity.
    Option<Config::PanoramaVideoSettings> parsed = Config::PanoramaVideoSettings::New::loadFromMemory(text);
    if (!parsed) return false;
    const PluginHostHooks* hooks = upper_hooks();
    // The replacement is left to the hook and does not pass through write_from_plugin in this
    // function. The hook's own answer is returned; a missing hook gives false.
    return hooks != nullptr && hooks->replacePanoramaVideoSettings &&
           hooks->replacePanoramaVideoSettings(*found, parsed.value);
}

bool set_external_geometry_triangles(const char* entity, const float* vertices, int32_t count) {
    if (vertices == nullptr) {
        return phase_caller("set_external_geometry_triangles") != nullptr &&
               refuse("set_external_geometry_triangles", "null vertices");
    }
    Entity* found = panorama_video_entity("set_external_geometry_triangles", entity);
    if (found == nullptr) return false;
    const PluginHostHooks* hooks = upper_hooks();
    // The hook receives the entity found, not the reference text, together with the caller's
    // vertices and count.
    return hooks != nullptr && hooks->setExternalGeometry && hooks->setExternalGeometry(*found, vertices, count);
}

// True means that a calibration was delivered. The size query, with null views, answers false
// although it writes *count, so a caller must read the count and not the result.
bool remote_calibration_views(const void* streamer, const void* video, int32_t* count,
                              MirnPluginCameraCalibration* views, float* distanceToFloor) {
    PluginEntity* entity = phase_caller("remote_calibration_views");
    Engine* engine = caller_engine();
    if (entity == nullptr || engine == nullptr || count == nullptr) return false;
    if (streamer == nullptr || video == nullptr) return refuse("remote_calibration_views", "null uuid");
    Uuid streamerUuid, videoUuid;
    // The plug-in hands over each id as 16 raw bytes. memcpy makes no demand on the alignment of
    // the untyped pointers.
    std::memcpy(streamerUuid.bytes.data(), streamer, 16);
    std::memcpy(videoUuid.bytes.data(), video, 16);
    PluginRemoteCalibrationState& state = entity->apiState().remoteCalibration(*engine, streamerUuid, videoUuid);
    // newData is only ever set here, not cleared: an update that arrived with a size query stays
    // pending even if the source has nothing newer at the next call.
    if (state.source && state.source->update(&state.streamer, &state.video, state.rig.get())) state.newData = true;
    if (!state.newData) return false;
    const Config::CameraRigSettings& rig = *state.rig;
    if (views == nullptr) {
        *count = static_cast<int32_t>(std::min<size_t>(rig.views.size(), INT32_MAX));
        return false;  // the data stays new: the next call with an array takes it
    }
    // The calibration is handed out once; later calls answer false until the source reports
    // another update.
    state.newData = false;
    if (distanceToFloor != nullptr) *distanceToFloor = rig.distance_to_floor;
    // With six views and *count 4, four are written; with three views and *count 8, three. The
    // clamp to 0 comes before the cast because a negative count would turn into a huge size_t and
    // no longer limit the copy.
    const size_t n = std::min(rig.views.size(), static_cast<size_t>(std::max(*count, 0)));
    for (size_t j = 0; j < n; ++j) fill_calibration(rig.views[j], rig, &views[j]);
    return true;
}

}  // namespace Mirn::plugin_host
