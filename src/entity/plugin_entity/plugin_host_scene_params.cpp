// The scene parameter requests: plugin_get_scene_param and plugin_set_scene_param walk a chain of
// caller-owned request records {i32 kind at 0, next record at 8, the kind's fields from 16} and
// answer each in turn; the first failing request ends the walk with its status (earlier requests
// keep their results, later ones stay untouched). A few kinds end the chain on success.
//
// Fields are read and written with memcpy at their byte offsets: the records come from C code
// with its own alignment, so no host type is laid over them. Counts and arrays are the caller's:
// an array is written only up to the capacity the caller gave, and the real count is reported.
// Writes go into the live settings records, where the engine's settings diff picks them up, and
// into every state the undo history keeps: a plug-in's change is no edit of the operator's.

#include <algorithm>
#include <cstring>
#include <imgui.h>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/panorama_video_api.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "entity/plugin_entity/plugin_host_scene_request.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/network_manager_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "scene/entity_reference.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/plugin_manager/plugin_manager.h"

namespace Mirn::plugin_host {

namespace {


// Shared by the panorama video kinds: turns the reference at offset 16 into the settings of a
// panorama video. `status` is set on every path, so a caller can return it as it stands when the
// result is null.
Config::PanoramaVideoSettings* stitched_settings(const Request& r, int32_t* status, Entity** entity = nullptr) {
    const char* reference = r.text(16);
    if (reference == nullptr) {
        *status = kNullPointer;
        // This return comes before `entity` is written, so the caller's pointer keeps its old
        // value; callers start it at null.
        return nullptr;
    }
    // The predicate limits the search to entities that implement PanoramaVideoApi, so a reference
    // that fits another kind of entity ends as kNoEntity.
    Entity* found = find_entity_by_reference(reference, caller(),
                                             [](Entity* e) { return dynamic_cast<PanoramaVideoApi*>(e) != nullptr; });
    auto* video = dynamic_cast<PanoramaVideoApi*>(found);
    // A video can be found and still have no settings. That also gives kNoEntity, although
    // `entity` then receives the video.
    Config::PanoramaVideoSettings* pv = video != nullptr ? video->getPanoramaVideoSettings() : nullptr;
    *status = pv != nullptr ? kOk : kNoEntity;
    if (entity != nullptr) *entity = found;
    return pv;
}

// The crop record of stream `id` (the first stream of a flat video whatever its id); null when
// there is none.
Config::CropData* stream_crop_record(Config::PanoramaVideoSettings& pv, int32_t id) {
    if (pv.streams.empty()) return nullptr;
    if (pv.type == Config::PanoramaVideoType::flat_video_config) return &pv.streams.front().typeData.video.crop;
    // The loop runs to the end instead of stopping at a match, so with duplicate ids the last
    // stream wins: for ids 1, 2, 2 a request for 2 gets the third stream.
    Config::CropData* last = nullptr;
    for (Config::PanoramaVideoStream& stream : pv.streams) {
        if (stream.id == id) last = &stream.typeData.video.crop;
    }
    return last;
}

// Finds the clone capture record of stream `id`. Unlike the crop lookup it takes the first match,
// and it makes no exception for flat videos.
Config::PanoramaVideoStreamCaptureVideoClone* clone_record(Config::PanoramaVideoSettings& pv, int32_t id) {
    for (Config::PanoramaVideoStream& stream : pv.streams) {
        // The capture type has to be tested before implData.clone() is called, since implData
        // holds the data of whichever type is set. A stream with the right id but another capture
        // type is passed over.
        if (stream.id == id && stream.typeData.video.capture.impl == Config::PanoramaVideoStreamCaptureVideoType::clone) {
            return &stream.typeData.video.capture.implData.clone();
        }
    }
    return nullptr;
}

// Takes a position in the scene list, not a SceneId value; -1 stands for the active scene. Other
// negative numbers and positions past the end give null.
Scene* scene_at(Engine& engine, int32_t index) {
    if (index == -1) return engine.sceneManager().getActiveScene();
    const auto& scenes = engine.sceneManager().getScenes();
    return index >= 0 && static_cast<size_t>(index) < scenes.size() ? scenes[static_cast<size_t>(index)].get() : nullptr;
}

// Saves the settings of the scene's root entity as text and hands it over through request_text. A
// missing scene is kOutOfRange; a root without settings, a failed save, an empty text or a null
// `length` is kFailed.
int32_t scene_text(Engine& engine, Scene* scene, bool all, char* buf, int32_t* length) {
    if (scene == nullptr) return kOutOfRange;
    Entity* root = scene->getRootEntity();
    const Config::EntitySettings* settings = root != nullptr ? root->getSettings() : nullptr;
    std::string text;
    // The project-wide create_full_project_files setting overrides the request: when it is on, the
    // full form is written even if `all` is false.
    if (settings == nullptr || !settings->saveToMemory(&text, all || engine.settings().create_full_project_files)) {
        return kFailed;
    }
    // request_text dereferences `length` without a check, so null has to be caught here.
    if (length == nullptr || text.empty()) return kFailed;
    return request_text(text, buf, length);
}

// The link list of the request's (optional) entity, by the link functions' rules.
std::vector<Config::LinkSettings>* request_links(const Request& r, const char* function) {
    return target_links(function, r.text(16));
}

// A link index of the list; `error` is the MirnLinkError why not (2 no list, 4 empty, 3 index).
Config::LinkSettings* request_link(const Request& r, const char* function, int32_t index, int32_t* error) {
    std::vector<Config::LinkSettings>* links = request_links(r, function);
    if (links == nullptr) return *error = 2, nullptr;
    // Emptiness is tested before the index, so index 0 on an empty list reports 4 and not 3.
    if (links->empty()) return *error = 4, nullptr;
    if (index < 0 || static_cast<size_t>(index) >= links->size()) return *error = 3, nullptr;
    *error = 0;
    // The pointer leads into the vector itself, so it holds only while the list is neither resized
    // nor replaced.
    return &(*links)[static_cast<size_t>(index)];
}

// The kinds of plugin_host_scene_requests.cpp, then those on entity kinds above the host (the
// assembly's hook); a kind neither knows is unknown.
Answer more_or_upper(Engine& engine, const Request& r, bool write) {
    Answer answer{kUnknownKind};
    // True means the kind was recognised and `answer` filled in, even if that answer is a failure;
    // the hook is then not asked.
    if (write ? answer_more_set(engine, r, &answer) : answer_more_get(engine, r, &answer)) return answer;
    const auto& hook = engine.pluginManager() ? engine.pluginManager().hostHooks().sceneRequest : nullptr;
    if (!hook) return {kUnknownKind};
    // The hook gets the raw record and does its own reading and writing at the offsets. Its status
    // is passed on unchanged, so anything but kOk ends the walk.
    return {hook(engine, caller(), r.kind(), write, r.base)};
}

// Answers one record for the read function. Results go back into the record or through the
// pointers it holds; an Answer whose second value is true stops the walk even on success, so
// records chained behind such a kind are not reached.
Answer get_one(Engine& engine, const Request& r) {
    switch (r.kind()) {
    case 6:  // is_over_gui
        // The context test must come first, because ImGui::GetIO needs a current context. Without
        // one the answer is 0.
        r.put<uint8_t>(16, ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantCaptureMouse ? 1 : 0);
        return {kOk};
    case 8: {  // window_mode
        // The start value is what gets reported if the setting holds none of the four listed
        // modes.
        int32_t mode = 1;
        switch (engine.settings().window.window_mode) {
        case Config::WindowMode::windowed: mode = 0; break;
        case Config::WindowMode::windowed_fullscreen: mode = 1; break;
        case Config::WindowMode::spanning_fullscreen: mode = 2; break;
        case Config::WindowMode::fullscreen: mode = 3; break;
        }
        r.put<int32_t>(16, mode);
        return {kOk};
    }
    case 12:  // scene_settings_text
    case 18: {  // scene_settings_text_by_index
        Scene* scene = nullptr;
        if (r.kind() == 12) {
            const char* name = r.text(16);
            // A null name means the active scene. An unknown name leaves `scene` null, which
            // scene_text turns into kOutOfRange.
            scene = name == nullptr ? engine.sceneManager().getActiveScene() : engine.sceneManager().findSceneByName(name);
        } else {
            scene = scene_at(engine, r.get<int32_t>(16));
        }
        // The flag at 40 belongs to kind 18 only; for kind 12 that byte is not read.
        const bool all = r.kind() == 18 && r.get<uint8_t>(40) != 0;
        return {scene_text(engine, scene, all, r.pointer<char>(24), r.pointer<int32_t>(32))};
    }
    case 14: {  // scene_entity_uuids
        int32_t* count = r.pointer<int32_t>(32);
        if (count == nullptr) return {kNullPointer};
        Scene* scene = scene_at(engine, r.get<int32_t>(16));
        // scene_at would take -1 as the active scene, but this kind accepts real positions only,
        // so the sign is tested again here.
        if (scene == nullptr || r.get<int32_t>(16) < 0 || scene->getRootEntity() == nullptr) return {kOutOfRange};
        const std::vector<Uuid> uuids = scene->getRootEntity()->visitRecursive();
        if (uint8_t* out = r.pointer<uint8_t>(24)) {
            // `count` is the capacity on entry and the total on return. With 5 entities and a
            // count of 2, 32 bytes are written and the count becomes 5; a negative capacity counts
            // as 0, and a null array asks for the total alone.
            const size_t n = std::min(uuids.size(), static_cast<size_t>(std::max(*count, 0)));
            for (size_t i = 0; i < n; ++i) std::memcpy(out + 16 * i, uuids[i].bytes.data(), 16);
        }
        *count = static_cast<int32_t>(std::min<size_t>(uuids.size(), INT32_MAX));
        return {kOk};
    }
    case 17: {  // entity_enabled
        Entity* found = request_entity(r);
        // The entity is checked before the output pointer, so an unresolved reference gives
        // kNoEntity even when the output is null as well.
        if (found == nullptr) return {kNoEntity};
        uint8_t* out = r.pointer<uint8_t>(24);
        if (out == nullptr) return {kNullPointer};
        *out = found->isHiddenInTree() ? 0 : 1;
        return {kOk};
    }
    case 22: {  // gui_visible
        const auto& hook = engine.pluginManager() ? engine.pluginManager().hostHooks().guiVisible : nullptr;
        // Without a plug-in manager or a hook the GUI is reported as not visible.
        r.put<uint8_t>(16, hook && hook() ? 1 : 0);
        return {kOk};
    }
    case 26: {  // only_render_entities of a virtual camera, cubemap or persistence map
        int32_t* count = r.pointer<int32_t>(32);
        if (r.text(16) == nullptr || count == nullptr) return {kNullPointer};
        Entity* found = request_entity(r);
        const Config::EntitySettings* settings = found != nullptr ? found->getSettings() : nullptr;
        const std::vector<Uuid>* list = nullptr;
        // The type decides which member of typeData may be read, so each accessor is called only
        // after its own test.
        if (settings != nullptr && settings->type == Config::EntityType::virtual_camera) {
            list = &settings->typeData.virtual_camera().only_render_entities;
        } else if (settings != nullptr && settings->type == Config::EntityType::cubemap) {
            list = &settings->typeData.cubemap().only_render_entities;
        } else if (settings != nullptr && settings->type == Config::EntityType::persistence_map) {
            list = &settings->typeData.persistence_map().only_render_entities;
        }
        // Covers an unresolved reference, an entity without settings and one of any other type
        // alike.
        if (list == nullptr) return {kNoEntity};
        // At most the caller's capacity is written; the count is the real one.
        if (uint8_t* out = r.pointer<uint8_t>(24)) {
            const size_t n = std::min(list->size(), static_cast<size_t>(std::max(*count, 0)));
            for (size_t i = 0; i < n; ++i) std::memcpy(out + 16 * i, (*list)[i].bytes.data(), 16);
        }
        *count = static_cast<int32_t>(std::min<size_t>(list->size(), INT32_MAX));
        return {kOk};
    }
    case 34: r.put<uint8_t>(16, engine.projectSettings().automatic_video_packing ? 1 : 0); return {kOk};
    case 35: r.put<uint8_t>(16, engine.projectSettings().automatic_video_packing_apply_crop ? 1 : 0); return {kOk};
    // Succeeds without touching the record, and the walk goes on; the same kind in set_one ends
    // the chain.
    case 36: return {kOk};
    case 41: {  // stream_crop_values
        int32_t status = kOk;
        Config::PanoramaVideoSettings* pv = stitched_settings(r, &status);
        if (pv == nullptr) return {status, true};
        const Config::CropData* crop = stream_crop_record(*pv, r.get<int32_t>(24));
        if (crop == nullptr) return {kNoEntity, true};
        // Five floats fill bytes 28 to 47 in this order, the same layout set_one reads for this
        // kind.
        const float values[5] = {crop->left, crop->right, crop->up, crop->down, crop->circular};
        std::memcpy(r.base + 28, values, sizeof values);
        return {kOk, true};
    }
    case 42: {  // clone_hard_crop
        int32_t status = kOk;
        Entity* video = nullptr;
        Config::PanoramaVideoSettings* pv = stitched_settings(r, &status, &video);
        if (pv == nullptr) return {status, true};
        const int32_t id = r.get<int32_t>(24);
        const Config::PanoramaVideoStreamCaptureVideoClone* clone = clone_record(*pv, id);
        if (clone == nullptr) return {kMissing, true};
        // This read has a side effect: it switches use_texture on. The clone is looked up by id in
        // every record handed to the lambda, since a pointer into one settings record says nothing
        // about another.
        write_from_plugin(video, [id](Config::PanoramaVideoSettings& each) {
            if (Config::PanoramaVideoStreamCaptureVideoClone* c = clone_record(each, id)) c->use_texture = true;
        });
        const float values[4] = {clone->hard_crop.x, clone->hard_crop.y, clone->hard_crop.z, clone->hard_crop.w};
        std::memcpy(r.base + 28, values, sizeof values);
        return {kOk, true};
    }
    case 43: {  // entity_scale
        Entity* found = request_entity(r);
        if (found == nullptr) return {kNoEntity, true};
        const Config::EntitySettings* settings = found->getSettings();
        // An entity without settings has no stored scale: kFailed, as distinct from kNoEntity for
        // a reference that finds nothing.
        if (settings == nullptr) return {kFailed, true};
        const float values[3] = {settings->scale.x, settings->scale.y, settings->scale.z};
        std::memcpy(r.base + 24, values, sizeof values);
        return {kOk, true};
    }
    case 9: {  // link_index
        r.put<int32_t>(36, 1);
        std::vector<Config::LinkSettings>* links = request_links(r, "plugin_get_scene_param");
        int32_t error = links == nullptr ? 2 : links->empty() ? 4 : 0;
        const uint8_t* uuid = r.pointer<uint8_t>(24);
        if (error == 0 && uuid == nullptr) error = 8;
        if (error == 0) {
            // 13 stands until a link matches. The first match ends the search, so with duplicate
            // Uuids the lowest index is returned; on failure the index field at 32 is left alone.
            error = 13;
            for (size_t i = 0; i < links->size(); ++i) {
                if (std::memcmp((*links)[i].uuid.bytes.data(), uuid, 16) != 0) continue;
                r.put<int32_t>(32, static_cast<int32_t>(i));
                error = 0;
                break;
            }
        }
        r.put<int32_t>(36, error);
        // The status only says that the request failed; the reason is the link error stored at 36.
        return {error == 0 ? kOk : kFailed};
    }
    case 10: {  // link_uuid
        int32_t error = 0;
        const Config::LinkSettings* link = request_link(r, "plugin_get_scene_param", r.get<int32_t>(24), &error);
        // The Uuid takes bytes 28 to 43, which puts the error directly behind it at 44. On failure
        // the Uuid bytes stay as they were.
        if (link != nullptr) std::memcpy(r.base + 28, link->uuid.bytes.data(), 16);
        r.put<int32_t>(44, error);
        return {error == 0 ? kOk : kFailed};
    }
    case 30: {  // set_link_encryption_enabled, a write through the read function
        int32_t error = 0;
        const int32_t index = r.get<int32_t>(24);
        const bool enable = r.get<uint8_t>(28) != 0;
        // The link is looked up first only to validate the index and obtain the error code. The
        // change itself names the link by reference and index, so it can be applied to several
        // records.
        if (request_link(r, "plugin_get_scene_param", index, &error) != nullptr) {
            change_link_from_plugin("plugin_get_scene_param", r.text(16), index,
                                    [enable](Config::LinkSettings& each) { each.encryption_settings.enable = enable; });
        }
        r.put<int32_t>(32, error);
        return {error == 0 ? kOk : kFailed};
    }
    case 39: {  // link_bind_device, by the link text convention
        int32_t error = 0;
        const Config::LinkSettings* link = request_link(r, "plugin_get_scene_param", r.get<int32_t>(24), &error);
        if (link == nullptr) {
            // Error 4, an empty list, is folded into 3 here, so the caller sees only "no list" or
            // "bad index".
            r.put<int32_t>(48, error == 2 ? 2 : 3);
            return {error == 2 ? kNoEntity : kOutOfRange};
        }
        char* buf = r.pointer<char>(32);
        int32_t* length = r.pointer<int32_t>(40);
        if (buf == nullptr || length == nullptr) return r.put<int32_t>(48, 8), Answer{kNullPointer};
        const std::string& text = link->bind_device;
        // The capacity must hold the text and its terminator, and nothing is cut short: "eth0"
        // needs 5. On success the length becomes 4, without the terminator, where request_text
        // would count it. The 64-bit comparison keeps the added 1 from overflowing.
        if (static_cast<int64_t>(*length) < static_cast<int64_t>(text.size()) + 1) {
            r.put<int32_t>(48, 7);
            return {kFailed};
        }
        std::memcpy(buf, text.c_str(), text.size() + 1);
        *length = static_cast<int32_t>(text.size());
        r.put<int32_t>(48, 0);
        return {kOk};
    }
    // These kinds are refused outright and do not reach the fallback below.
    case 4: case 40: return {kCannotRead};
    default: return more_or_upper(engine, r, false);
    }
}

// The write counterpart of get_one, with the same record layout and chain rules. Targets are
// validated on the live settings first; the change then goes through a helper that runs a lambda
// on the records to be changed.
Answer set_one(Engine& engine, const Request& r) {
    switch (r.kind()) {
    case 22: {  // gui_visible
        const auto& hook = engine.pluginManager() ? engine.pluginManager().hostHooks().setGuiHidden : nullptr;
        // The record says visible while the hook takes hidden, hence the inversion: a byte of 0
        // passes true. Without a hook the request still succeeds and changes nothing.
        if (hook) hook(r.get<uint8_t>(16) == 0);
        return {kOk};
    }
    case 34: case 35: {  // automatic_video_packing, automatic_video_packing_apply_crop
        const bool on = r.get<uint8_t>(16) != 0;
        const bool crop = r.kind() == 35;
        // Both kinds share this lambda; `crop` selects which of the two project switches is
        // assigned.
        change_project_from_plugin(engine, [on, crop](Config::ProjectSettings& project) {
            (crop ? project.automatic_video_packing_apply_crop : project.automatic_video_packing) = on;
        });
        return {kOk};
    }
    case 36: return {kOk, true};
    case 41: {  // stream_crop_values, clamped so that opposite edges never overlap
        int32_t status = kOk;
        Entity* video = nullptr;
        Config::PanoramaVideoSettings* pv = stitched_settings(r, &status, &video);
        if (pv == nullptr) return {status, true};
        const int32_t id = r.get<int32_t>(24);
        if (stream_crop_record(*pv, id) == nullptr) return {kMissing, true};
        Config::CropData crop;
        crop.left = std::min(r.get<float>(28), 1.0f);
        // The first edge of a pair has priority and the opposite one gets what is left: left 0.7
        // with right 0.5 stores 0.7 and 0.3. Up and down follow the same rule. Only upper limits
        // are applied.
        crop.right = std::min(1.0f - crop.left, r.get<float>(32));
        crop.up = std::min(r.get<float>(36), 1.0f);
        crop.down = std::min(1.0f - crop.up, r.get<float>(40));
        crop.circular = std::min(r.get<float>(44), 1.0f);
        write_from_plugin(video, [&](Config::PanoramaVideoSettings& each) {
            Config::CropData* record = stream_crop_record(each, id);
            // The check above covered the live settings only. Another record passed to this lambda
            // may have no such stream, and is then left unchanged.
            if (record == nullptr) return;
            record->left = crop.left;
            record->right = crop.right;
            record->up = crop.up;
            record->down = crop.down;
            record->circular = crop.circular;
        });
        return {kOk, true};
    }
    case 42: {  // clone_hard_crop
        int32_t status = kOk;
        Entity* video = nullptr;
        Config::PanoramaVideoSettings* pv = stitched_settings(r, &status, &video);
        if (pv == nullptr) return {status, true};
        const int32_t id = r.get<int32_t>(24);
        if (clone_record(*pv, id) == nullptr) return {kMissing, true};
        Vec4 h;
        h.x = std::min(r.get<float>(36), 1.0f);
        h.y = std::min(1.0f - h.x, r.get<float>(40));
        h.z = std::min(r.get<float>(28), 1.0f);
        h.w = std::min(1.0f - h.z, r.get<float>(32));
        write_from_plugin(video, [&](Config::PanoramaVideoSettings& each) {
            Config::PanoramaVideoStreamCaptureVideoClone* clone = clone_record(each, id);
            // As with the crop, a record may lack the stream or hold it with another capture type;
            // it is then skipped.
            if (clone == nullptr) return;
            clone->use_texture = true;
            clone->hard_crop = h;
        });
        return {kOk, true};
    }
    case 43: {  // entity_scale
        Entity* found = request_entity(r);
        if (found == nullptr) return {kNoEntity, true};
        // Tested before the change so that the caller learns of the failure instead of getting kOk
        // for a scale that was stored nowhere.
        if (found->getSettings() == nullptr) return {kFailed, true};
        const Vec3 scale{r.get<float>(24), r.get<float>(28), r.get<float>(32)};
        change_entity_from_plugin(*found, [scale](Config::EntitySettings& each) { each.scale = scale; });
        return {kOk, true};
    }
    case 39: {  // link_bind_device
        int32_t error = 0;
        const int32_t index = r.get<int32_t>(24);
        // No list gives kNoEntity; an empty list and a bad index both give kOutOfRange. Unlike the
        // read of this kind, no error code is written into the record.
        if (request_link(r, "plugin_set_scene_param", index, &error) == nullptr) return {error == 2 ? kNoEntity : kOutOfRange};
        const char* text = r.text(32);
        if (text == nullptr) return {kNullPointer};
        change_link_from_plugin("plugin_set_scene_param", r.text(16), index,
                                [text](Config::LinkSettings& each) { each.bind_device = text; });
        return {kOk};
    }
    // This list and the next stop here, so the hook is never asked to write these kinds. Several
    // of them can be read, yet a write reports them as unknown rather than as not writable.
    case 9: case 10: case 12: case 14: case 17: case 18: case 19: case 20: case 24: return {kUnknownKind};
    case 5: case 6: case 8: case 21: case 26: case 27: case 28: case 29: case 30: case 31: case 32: case 33:
        return {kCannotWrite};
    default: return more_or_upper(engine, r, true);
    }
}

// Runs `one` on each record in turn until the chain ends, a record fails or an answer ends it. The
// engine is checked before the pointer, so a call made when no engine is available gives
// kNotAvailable even for a null chain.
int32_t walk(const char* function, void* first, Answer (*one)(Engine&, const Request&)) {
    Engine* engine = phase_engine(function);
    if (engine == nullptr) return kNotAvailable;
    if (first == nullptr) return kNullPointer;
    // A chain that loops back on itself would hold the render thread for ever: it is cut off.
    constexpr int32_t kMaxRecords = 65536;
    int32_t walked = 0;
    for (uint8_t* record = static_cast<uint8_t*>(first); record != nullptr;) {
        // The count rises before the test, so a chain of exactly 65536 records is answered in full
        // and the 65537th is refused. Results already written stay.
        if (++walked > kMaxRecords) return refuse(function, "request chain longer than 65536 records"), kOutOfRange;
        const Request request{record};
        const Answer answer = one(*engine, request);
        // Tested before next() is read, so the link of a failing or chain-ending record is not
        // followed.
        if (answer.status != kOk || answer.endsChain) return answer.status;
        record = request.next();
    }
    return kOk;
}

}  // namespace

// Copies text by the size query convention: a null `buf` asks for the size, otherwise as much as
// fits is copied. Sizes include the terminator in both directions. `length` must not be null.
int32_t request_text(const std::string& text, char* buf, int32_t* length) {
    // Capping at INT32_MAX - 1 before adding the terminator keeps the sum within int32_t.
    const int32_t size = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX - 1)) + 1;
    if (buf == nullptr) {
        *length = size;
        return kOk;
    }
    // Even an empty text needs one byte for its terminator, and n - 1 below would turn negative
    // for a capacity of 0.
    if (*length < 1) return kOutOfRange;
    // Too small a buffer truncates and still returns kOk: "abcdef" with a length of 4 gives "abc"
    // and a length of 4. To notice this, a caller has to query the size first.
    const int32_t n = std::min(size, *length);
    std::memcpy(buf, text.data(), static_cast<size_t>(n - 1));
    buf[n - 1] = '\0';
    *length = n;
    return kOk;
}

// Null stands for both a null reference and one that finds nothing. A kind that must tell them
// apart tests r.text(16) itself, as kind 26 does.
Entity* request_entity(const Request& r) {
    const char* reference = r.text(16);
    return reference != nullptr ? find_entity_by_reference(reference, caller()) : nullptr;
}

// Both entry points share walk and differ only in the function that answers a record, so chain
// limits and status rules are the same for reading and writing.
int32_t plugin_get_scene_param(void* first) { return walk("plugin_get_scene_param", first, get_one); }
int32_t plugin_set_scene_param(void* first) { return walk("plugin_set_scene_param", first, set_one); }

}  // namespace Mirn::plugin_host
