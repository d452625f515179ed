// Scene parameter request kinds on project, output alignment, capture, streamer and window values
// (the walk and the other kinds: plugin_host_scene_params.cpp). Reads answer from the live
// records and services; writes go into the live settings records, where the engine's settings
// diff picks them up, and into every state the undo history keeps (a plug-in's change is no edit
// of the operator's), or post a request the owning service acts on later in the frame.
//
// Arrays are the caller's: at most its capacity is written and the real count reported. Kinds
// of the streamer application answer "not available" (5) in the operator application.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/scene_events.h"
#include "configurator/configurator_server.h"
#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "entity/entity_context.h"
#include "entity/panorama_video_api.h"
#include "entity/plugin_entity/plugin_api_state.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "entity/plugin_entity/plugin_host_scene_request.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/texture/texture.h"
#include "math/mat4.h"
#include "math/vec_ops.h"
#include "modules/inference/tensorrt/tensorrt.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_remote_streamer.h"
#include "modules/video_decoder/image_transfer_hw_decoder.h"
#include "processing/raw_recorder/recording_manager.h"
#include "scene/entity_reference.h"
#include "scene/entity_register.h"
#include "scene/outside_changes.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/print_screen.h"
#include "services/statistics.h"
#include "services/video_packing_state.h"
#include "sync/image_transfer_api.h"
#include "utils/log.h"
#include "window/window.h"

namespace Mirn::plugin_host {

namespace {

// The scene event that keeps the scene-selection shortcuts still for a frame.
constexpr int32_t kInhibitSceneChangeEvent = 13;

// Gates the kinds that answer kNotAvailable outside the streamer application (3, 11 and 16, for
// reads and writes), and decides for kinds 4 and 38 whether the program's own stream settings are
// meant.
bool streamer_kind(Engine& engine) { return engine.appKind() == ApplicationType::Streamer; }

// Picks the realtime_nvenc_gstreamer member of the stream settings without looking at a type tag,
// so callers test streamer_kind() first. The reference goes into the live project record and is
// used here for reading; writes go through change_project_from_plugin so the undo history gets
// them too.
Config::RealtimeStreamerSettings& own_streamer(Engine& engine) {
    return engine.projectSettings().stream_settings.typeData.realtime_nvenc_gstreamer;
}


// The output alignment record of a flat video whose parent is an output alignment entity.
Config::OutputAlignmentData* alignment_of(const Request& r, Entity** entity = nullptr) {
    Entity* found = request_entity(r);
    // The entity is handed out before any check, so a caller that asks for it must still test the
    // returned record for null before using it.
    if (entity != nullptr) *entity = found;
    Config::EntitySettings* settings = found != nullptr ? found->getSettings() : nullptr;
    Entity* parent = found != nullptr ? found->getParent() : nullptr;
    const Config::EntitySettings* parentSettings = parent != nullptr ? parent->getSettings() : nullptr;
    // The type is tested before typeData.panorama_video() is touched, because that accessor is
    // valid for this entity type alone. The parent's type matters as well: a flat video elsewhere
    // in the tree has the record but no alignment that applies.
    if (settings == nullptr || parentSettings == nullptr || settings->type != Config::EntityType::panorama_video ||
        parentSettings->type != Config::EntityType::output_alignment) {
        return nullptr;
    }
    Config::PanoramaVideoSettings& pv = settings->typeData.panorama_video().pv;
    // A second tag guards the inner type data: stitched and equirectangular videos hold another
    // member there.
    if (pv.type != Config::PanoramaVideoType::flat_video_config) return nullptr;
    // Points into the live settings. The read kinds copy from it; the write kinds use it as a test
    // and write through write_from_plugin.
    return &pv.typeData.flat_video_config.output_alignment_data;
}

// The glTF model at the end of a clone chain among `models` (a loop or a missing model ends it
// where it is).
const Config::GltfModelSettings& model_source(const std::vector<Entity*>& models, const Config::EntitySettings& settings) {
    // The caller must pass settings of a glTF model. The entries of `models` need no such test
    // further down, since gltf_models() collects that type alone.
    const Config::GltfModelSettings* model = &settings.typeData.gltf_model();
    // The hop limit is what ends a loop. With A cloning B and B cloning A, the 64 hops alternate
    // and stop at A again; with A cloning B and B cloning nothing, one hop reaches B and the nil
    // reference ends it.
    for (int hops = 0; hops < 64 && !model->clone_model.isNil(); ++hops) {
        const auto next = std::find_if(models.begin(), models.end(),
                                       [&](Entity* e) { return e->getUuid() == model->clone_model; });
        // The clone names a model outside the list, so the last model reached supplies the values.
        if (next == models.end()) break;
        model = &(*next)->getSettings()->typeData.gltf_model();
    }
    return *model;
}

// Kinds 21 and 31: one record per glTF model entity {name, (uuid), 128 colliders, count, dynamic}.
Answer gltf_models(Engine& engine, const Request& r, bool withUuid) {
    // In and out value: the capacity in records on entry, the number of models found on return.
    // With a null buffer the entry value is not used and the call is a pure size query.
    auto* count = r.pointer<int32_t>(24);
    if (count == nullptr) return {kNullPointer};
    // The scenes' trees as they are now (the register is rebuilt only once per frame, after the
    // entities' updates), depth first, parents before children.
    std::vector<Entity*> models;
    // An explicit stack replaces recursion, so the depth of the entity tree does not load the call
    // stack.
    std::vector<Entity*> stack;
    if (engine.sceneManager()) {
        for (const std::unique_ptr<Scene>& scene : engine.sceneManager().getScenes()) stack.push_back(scene->getRootEntity());
    }
    // The last element is popped first, so the roots are reversed to visit the first scene first.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        Entity* entity = stack.back();
        stack.pop_back();
        // Covers a scene without a root entity as well as an empty child slot.
        if (entity == nullptr) continue;
        const Config::EntitySettings* settings = entity->getSettings();
        if (settings != nullptr && settings->type == Config::EntityType::gltf_model) models.push_back(entity);
        // Children are pushed last to first for the same reason as the roots: for a, b, c the
        // stack ends with a on top, and the whole subtree of a is visited before b.
        const auto& children = entity->getChildren();
        for (auto child = children.rbegin(); child != children.rend(); ++child) stack.push_back(child->get());
    }
    auto* out = r.pointer<uint8_t>(16);
    if (out != nullptr) {
        // The layout is name (256), optional uuid (16), 128 colliders of 52 bytes (6656), an int32
        // count and a flag byte. That makes 256 + 6656 + 5 = 6917 bytes, padded to 6920 for 4-byte
        // alignment; with the uuid 6933 becomes 6936.
        const size_t recordSize = withUuid ? 6936 : 6920;
        const size_t collidersAt = withUuid ? 272 : 256;
        // A negative capacity is raised to 0 before the cast; as a size_t it would turn into a
        // huge number and the loop would write past the caller's buffer.
        const size_t n = std::min(models.size(), static_cast<size_t>(std::max(*count, 0)));
        for (size_t i = 0; i < n; ++i) {
            uint8_t* record = out + recordSize * i;
            // Clearing the record first supplies the NUL after the name, the unused collider slots
            // and the padding. The name copy stops at 255 bytes, so byte 255 stays 0 even for a
            // longer name.
            std::memset(record, 0, recordSize);
            std::string name = models[i]->getName();
            // A nameless entity is reported by the text of its uuid, so the name field still
            // identifies it.
            if (name.empty()) name = models[i]->getUuid().toString();
            std::memcpy(record, name.data(), std::min<size_t>(name.size(), 255));
            if (withUuid) std::memcpy(record + 256, models[i]->getUuid().bytes.data(), 16);
            // Colliders and the dynamic flag come from the end of the clone chain, while name and
            // uuid stay those of the entity itself.
            const Config::GltfModelSettings& model = model_source(models, *models[i]->getSettings());
            const size_t colliders = std::min<size_t>(model.colliders.size(), 128);
            for (size_t c = 0; c < colliders; ++c) {
                const Config::GltfModelCollider& collider = model.colliders[c];
                // An entry is an int32 type and 12 floats, 4 + 48 = 52 bytes. Without the uuid,
                // collider 2 starts at 256 + 104 = 360.
                uint8_t* entry = record + collidersAt + 52 * c;
                const int32_t type = static_cast<int32_t>(collider.collider_type);
                // The order is part of the record layout: offset, rotation with w first, size,
                // density, friction.
                const float values[12] = {collider.offset.x,   collider.offset.y,   collider.offset.z,
                                          collider.rotation.w, collider.rotation.x, collider.rotation.y,
                                          collider.rotation.z, collider.size.x,     collider.size.y,
                                          collider.size.z,     collider.density,    collider.friction_coefficient};
                std::memcpy(entry, &type, 4);
                std::memcpy(entry + 4, values, sizeof values);
            }
            const int32_t colliderCount = static_cast<int32_t>(colliders);
            // The count sits behind all 128 slots, however many are filled: at byte 6912 without
            // the uuid, with the flag at 6916. It is the capped number, so it does not exceed the
            // slots.
            std::memcpy(record + collidersAt + 52 * 128, &colliderCount, 4);
            record[collidersAt + 52 * 128 + 4] = model.dynamic ? 1 : 0;
        }
    }
    *count = static_cast<int32_t>(std::min<size_t>(models.size(), INT32_MAX));
    return {kOk};
}

// Kind 27 on a flat video: the ray against the video's quad (x from -w/h to w/h, y from -1 to 1
// in the entity's space), one hit entry {hit, u, v, u * w, v * h, world position}.
Answer flat_ray_hit(Entity& entity, const Request& r, int32_t* capacity, uint8_t* hits) {
    // The first stream's texture gives the aspect ratio of the quad and the pixel scale of the
    // answer, so a video without a usable texture cannot be hit and answers kMissing.
    auto* videos = dynamic_cast<HasVideoCaptures*>(&entity);
    const std::vector<Config::PanoramaVideoStream*> streams =
        videos != nullptr ? videos->getStreams() : std::vector<Config::PanoramaVideoStream*>{};
    if (streams.empty() || streams.front() == nullptr) return {kMissing};
    VideoCaptureBase* capture = videos->getVideoCaptureByStreamId(streams.front()->id);
    ImageTransferApi* transfer = capture != nullptr ? capture->imageTransfer(*streams.front()) : nullptr;
    const Texture texture = transfer != nullptr ? transfer->texture(stream_transfer_settings(*streams.front()), 0) : Texture();
    // The size test also protects the divisions by h below.
    if (!texture.valid() || texture.width() <= 0 || texture.height() <= 0) return {kMissing};
    const float w = static_cast<float>(texture.width()), h = static_cast<float>(texture.height());
    const Mat4 world = entity.getWorldMatrix();
    // Three corners of the quad are taken to world space, and their differences are the edge
    // vectors there, so the entity's position, rotation and scale are already included. A 1920 x
    // 1080 texture spans x from about -1.78 to 1.78.
    const Vec3 corner = mat4_transform_point(world, Vec3{-w / h, -1, 0});
    const Vec3 xEdge = mat4_transform_point(world, Vec3{w / h, -1, 0}) - corner;
    const Vec3 yEdge = mat4_transform_point(world, Vec3{-w / h, 1, 0}) - corner;
    const Vec3 origin{r.get<float>(24), r.get<float>(28), r.get<float>(32)};
    const Vec3 direction{r.get<float>(36), r.get<float>(40), r.get<float>(44)};
    // Not normalised: its length appears in both the numerator and the denominator of t and
    // cancels out.
    const Vec3 normal = cross(xEdge, yEdge);
    const float facing = dot(normal, direction);
    // A ray parallel to the plane would divide by nearly zero below. It counts as a successful
    // request without a hit, and `hits` is not written; the same holds when there is no room for
    // an entry.
    if (*capacity < 1 || std::fabs(facing) < 1e-12f) return {kOk};
    const float t = dot(normal, corner - origin) / facing;
    // The plane lies behind the origin. Written as a negation, so that a NaN from the request's
    // floats ends here too.
    if (!(t >= 0)) return {kOk};
    const Vec3 hit = origin + direction * t;
    // Projecting onto an edge and dividing by its squared length gives the fraction along it, 0 at
    // the corner and 1 at the far end, whatever the entity's scale.
    const float u = dot(hit - corner, xEdge) / dot(xEdge, xEdge);
    // v runs against yEdge: 1 at y = -1 and 0 at y = 1. The centre of a 1920 x 1080 video gives u
    // = v = 0.5 and the pixel position 960, 540.
    const float v = 1.0f - dot(hit - corner, yEdge) / dot(yEdge, yEdge);
    // A flag byte, three bytes of padding and seven floats make the 32 bytes. Building the entry
    // in a zeroed local array keeps the padding defined.
    uint8_t entry[32] = {};
    entry[0] = 1;
    const float values[7] = {u, v, u * w, v * h, hit.x, hit.y, hit.z};
    std::memcpy(entry + 4, values, sizeof values);
    std::memcpy(hits, entry, sizeof entry);
    return {kOk};
}

// Checks run in a fixed order that decides the status when several things are wrong: null
// reference, unknown entity, null capacity. After that a null hit buffer turns the call into a
// size query, and otherwise the video's type chooses who answers.
Answer ray_video_intersection(Engine& engine, const Request& r) {
    if (r.text(16) == nullptr) return {kNullPointer};
    Entity* found = find_entity_by_reference(r.text(16), caller(),
                                             [](Entity* e) { return dynamic_cast<PanoramaVideoApi*>(e) != nullptr; });
    // dynamic_cast of a null pointer gives null, so a failed lookup needs no test of its own and
    // ends as kNoEntity below.
    auto* video = dynamic_cast<PanoramaVideoApi*>(found);
    Config::PanoramaVideoSettings* pv = video != nullptr ? video->getPanoramaVideoSettings() : nullptr;
    if (pv == nullptr) return {kNoEntity};
    auto* capacity = r.pointer<int32_t>(48);
    if (capacity == nullptr) return {kNullPointer};
    auto* hits = r.pointer<uint8_t>(56);
    // The size query answers one entry per stream of the video, before the type is looked at.
    if (hits == nullptr) {
        *capacity = static_cast<int32_t>(std::min<size_t>(pv->streams.size(), INT32_MAX));
        return {kOk};
    }
    switch (pv->type) {
    // `found` cannot be null here, since `pv` was obtained through it.
    case Config::PanoramaVideoType::flat_video_config: return flat_ray_hit(*found, r, capacity, hits);
    case Config::PanoramaVideoType::equirectangular_video_config:
        MIRN_LOG_WARN("Equirectangular Video is not supported for the ray to video intersect api function");
        return {kNoEntity};
    default: {
        // Stitched videos: the entity kinds above the host answer (the assembly's hook).
        const auto& hook = engine.pluginManager() ? engine.pluginManager().hostHooks().sceneRequest : nullptr;
        // The hook gets the raw record and its status is passed on unchanged. Without a plug-in
        // manager or an installed hook nobody can answer, which is reported as kNoEntity.
        return {hook ? hook(engine, caller(), 27, false, r.base) : kNoEntity};
    }
    }
}

// Kind 29: the newest frame timings in the plug-in order, then up to 8 networks of the inference
// service {model path (valid during the call), uuid, smoothed run time in seconds}.
Answer frame_statistics(Engine& engine, const Request& r) {
    // Without the statistics service the default-constructed timings are sent and the request
    // still succeeds.
    FrameTimings t;
    if (engine.statistics()) t = engine.statistics().lastTimings();
    const double values[6] = {t.frame, t.update, t.draw, t.gui, t.gpuDraw, t.encode};
    // Six doubles fill bytes 16 to 63, which is why the network entries start at 64.
    std::memcpy(r.base + 16, values, sizeof values);
    const std::vector<MirnPluginNetworkInfo> networks =
        engine.tensorRt() ? engine.tensorRt().networkList() : std::vector<MirnPluginNetworkInfo>{};
    // The record has a fixed place for eight entries; further networks are dropped without a sign
    // in the count.
    const size_t n = std::min<size_t>(networks.size(), 8);
    for (size_t i = 0; i < n; ++i) {
        // An entry takes 40 bytes: path at 0, uuid at 8, run time at 24. The bytes after the run
        // time are not written.
        uint8_t* entry = r.base + 64 + 40 * i;
        std::memcpy(entry, &networks[i].path, sizeof networks[i].path);
        std::memcpy(entry + 8, networks[i].uuid.bytes.data(), 16);
        std::memcpy(entry + 24, &networks[i].runtime, 4);
    }
    // 64 + 8 * 40 = 384, so the count follows directly after the last possible entry.
    r.put<uint8_t>(384, static_cast<uint8_t>(n));
    return {kOk};
}

// Kind 4 (set): the frame-synchronisation source from a capture uuid or an entity's stream.
Answer set_sync_source(Engine& engine, const Request& r) {
    // A null text is valid and means that no source is wanted, unlike in most other kinds with a
    // text.
    const char* text = r.text(16);
    Uuid source;
    // The text is first tried as the uuid of a known capture. If it does not parse, or parses but
    // names no capture, it is taken as an entity reference together with the stream id at byte 24.
    if (text != nullptr && !(Uuid::parse(text, &source) && engine.entityRegister().findVideoCapture(source) != nullptr)) {
        auto* videos = dynamic_cast<HasVideoCaptures*>(find_entity_by_reference(text, caller()));
        if (videos == nullptr) return {kNoEntity};
        VideoCaptureBase* capture = videos->getVideoCaptureByStreamId(r.get<int32_t>(24));
        if (capture == nullptr) return {kOutOfRange};
        // Replaces whatever the parse above may have left in `source`, so the settings receive the
        // id of the capture and not that of the entity.
        source = capture->captureId();
    }
    const bool player = engine.appKind() == ApplicationType::Player;
    // Other applications have no such setting and succeed without a change. The test comes after
    // the lookup, so a wrong reference is reported there as well.
    if (!player && !streamer_kind(engine)) return {kOk};
    const bool named = text != nullptr;
    change_project_from_plugin(engine, [&](Config::ProjectSettings& project) {
        if (player) {
            // The player has no separate switch: the nil uuid stands for no source.
            project.player_sync_source = named ? source : Uuid();
            return;
        }
        Config::RealtimeStreamerSettings& own = project.stream_settings.typeData.realtime_nvenc_gstreamer;
        // The streamer has a switch beside the id. A null text turns the switch off and leaves the
        // stored id as it was.
        own.sync_to_video_source = named;
        if (named) own.sync_video_source_id = source.toString();
    });
    return {kOk};
}

// Kind 5: the hardware decoder's per-frame values of the stream's last 64 frames.
Answer decoder_history(const Request& r) {
    Entity* found = request_entity(r);
    // Tells an entity that cannot have streams (kNoEntity) from a stream id it does not have
    // (kOutOfRange, below).
    if (dynamic_cast<HasVideoCaptures*>(found) == nullptr) return {kNoEntity};
    const StreamTransfer stream = stream_transfer(r.text(16), static_cast<uint32_t>(r.get<int32_t>(24)));
    if (stream.transfer == nullptr) return {kOutOfRange};
    // The stream exists but its images do not come through a hardware decoder, so there is no
    // history to give.
    auto* decoder = dynamic_cast<ImageTransferHwDecoder*>(stream.transfer);
    if (decoder == nullptr) return {kNoEntity};
    const auto history = decoder->decodeHistory();
    // The record has room for 64 entries of 8 bytes from byte 28: the frame number in four bytes,
    // then the picture flag. The last entry starts at 28 + 8 * 63 = 532. With a shorter history
    // the remaining entries keep what the caller put there.
    for (size_t i = 0; i < history.size() && i < 64; ++i) {
        const int32_t value = history[i].frameNumber;
        std::memcpy(r.base + 28 + 8 * i, &value, 4);
        r.base[28 + 8 * i + 4] = history[i].pictureFlag;
    }
    return {kOk};
}

// Kind 32: {stream id, texture width, texture height} of a remote streamer's remote videos.
Answer remote_streamer_video_sizes(const Request& r) {
    auto* count = r.pointer<int32_t>(32);
    if (r.text(16) == nullptr || count == nullptr) return {kNullPointer};
    Entity* found = request_entity(r);
    const Config::EntitySettings* settings = found != nullptr ? found->getSettings() : nullptr;
    auto* videos = dynamic_cast<HasVideoCaptures*>(found);
    if (settings == nullptr || videos == nullptr || settings->type != Config::EntityType::remote_streamer) return {kNoEntity};
    std::vector<VideoCaptureRemoteStreamer*> remote;
    // Captures of other classes on the same entity are passed over, so the count can be lower than
    // the entity's number of captures.
    for (VideoCaptureBase* capture : videos->getVideoCaptures()) {
        if (auto* video = dynamic_cast<VideoCaptureRemoteStreamer*>(capture)) remote.push_back(video);
    }
    auto* out = r.pointer<uint8_t>(24);
    // With a null buffer the call just reports how many entries there are.
    if (out == nullptr) {
        *count = static_cast<int32_t>(std::min<size_t>(remote.size(), INT32_MAX));
        return {kOk};
    }
    // As in gltf_models(), a negative capacity must become 0 before the cast to an unsigned type.
    const size_t n = std::min(remote.size(), static_cast<size_t>(std::max(*count, 0)));
    for (size_t i = 0; i < n; ++i) {
        const Vec2i size = remote[i]->textureSize();
        const int32_t entry[3] = {remote[i]->streamId(), size.x, size.y};
        std::memcpy(out + 12 * i, entry, sizeof entry);
    }
    return {kOk};
}

// Kind 38: the audio settings of a remote streamer, or (streamer application, no reference) the
// program's own; null when there are none.
Config::RealtimeAudioSettings* audio_settings(Engine& engine, const Request& r) {
    // A null reference has a meaning in the streamer application alone; elsewhere it yields null,
    // and kind 38 answers kFailed.
    if (r.text(16) == nullptr) return streamer_kind(engine) ? &own_streamer(engine).audio_streamer_settings : nullptr;
    Entity* found = request_entity(r);
    Config::EntitySettings* settings = found != nullptr ? found->getSettings() : nullptr;
    // The type test must come before typeData.remote_streamer(), which is valid for this entity
    // type alone.
    if (settings == nullptr || settings->type != Config::EntityType::remote_streamer) return nullptr;
    return &settings->typeData.remote_streamer().realtime_audio_settings;
}

// Kind 13 (set): the text is checked now and imported as a scene once every scene of the frame
// was updated. Only from the update call, which has the scene's list of deferred calls.
Answer import_entity_text(Engine& /*engine*/, const Request& r) {
    const char* text = r.text(16);
    if (text == nullptr) return {kNullPointer};
    PluginEntity* entity = caller();
    UpdateContext* update = plugin_call_context().updateContext;
    // The deferred list exists during the update call; from any other call there is nowhere to
    // queue the import, hence kNotAvailable.
    if (entity == nullptr || update == nullptr || update->deferredCalls == nullptr) return {kNotAvailable};
    // Parsed here for the status alone and the result thrown away, so the plug-in learns of a bad
    // text at once. The text is parsed again when the deferred call runs.
    if (!Config::EntitySettings::New::loadFromMemory(text)) return {kFailed};
    PluginApiState& state = entity->apiState();
    // One deferred call serves all texts queued before it runs. Three imports in one update push a
    // single call that adds three scenes; an empty list is the sign that no call is waiting, so
    // the push must come before the text is appended below.
    if (state.pendingSceneImports.empty()) {
        update->deferredCalls->push_back(DeferredCall{
            [](void* argument) {
                auto* pending = static_cast<PluginApiState*>(argument);
                // The texts are taken out before any scene is added, so the state is already empty
                // while the imports run and a later request queues a new call.
                std::vector<std::string> texts = std::move(pending->pendingSceneImports);
                // A moved-from vector has no guaranteed content, and the test for an empty list
                // above relies on it being empty.
                pending->pendingSceneImports.clear();
                if (pending->engine == nullptr) return;
                // The plug-in's scene, in every state the undo history keeps (no undo takes it back).
                for (const std::string& t : texts) {
                    Option<Config::EntitySettings> root = Config::EntitySettings::New::loadFromMemory(t.c_str());
                    if (root) add_scene_from_outside(*pending->engine, std::move(root.value), EntityCopyOptions());
                }
            },
            &state, entity});
    }
    // Stores a copy, because the caller's text need not outlive this call.
    state.pendingSceneImports.emplace_back(text);
    return {kOk};
}

}  // namespace

// Returns whether the kind belongs here, not whether it succeeded: a failed request still returns
// true with its status in `out`. The returns use the comma operator, which assigns the answer
// first and yields true. For a foreign kind `out` is left untouched.
bool answer_more_get(Engine& engine, const Request& r, Answer* out) {
    switch (r.kind()) {
    case 0: case 1: case 2: case 19: {  // output alignment of a flat video
        Config::OutputAlignmentData* alignment = alignment_of(r);
        if (alignment == nullptr) return *out = {kNoEntity}, true;
        if (r.kind() == 0) {
            r.put<int32_t>(24, alignment->position_px.x);
            r.put<int32_t>(28, alignment->position_px.y);
        } else if (r.kind() == 1) {
            r.put<float>(24, alignment->scale);
        } else if (r.kind() == 2) {
            // The stored value is checked before it is given out, so the plug-in sees 0 to 3 or an
            // error.
            const auto rot = static_cast<int32_t>(alignment->rot);
            if (rot < 0 || rot > 3) return *out = {kOutOfRange}, true;
            r.put<int32_t>(24, rot);
        } else {
            // Kind 19 writes through a pointer held in the record, whereas kinds 0 to 2 write
            // their values into the record itself.
            auto* id = r.pointer<int32_t>(24);
            if (id == nullptr) return *out = {kNullPointer}, true;
            *id = alignment->id;
        }
        return *out = {kOk}, true;
    }
    case 3:  // streamer_output_resolution
        if (!streamer_kind(engine)) return *out = {kNotAvailable}, true;
        // Without the packing state the size fields keep what the caller put there and the request
        // still succeeds.
        if (engine.videoPackingState()) {
            const Vec2i size = engine.videoPackingState().get();
            r.put<int32_t>(16, size.x);
            r.put<int32_t>(20, size.y);
        }
        return *out = {kOk}, true;
    case 5: return *out = decoder_history(r), true;
    case 7: {  // screenshot
        const uint8_t* pixels = nullptr;
        int32_t bytes = 0, width = 0, height = 0;
        // Without a finished picture none of the fields is written, and the status is still kOk.
        // The record receives a pointer to the pixels, not a copy.
        if (engine.printScreen() && engine.printScreen().pluginPixels(&pixels, &bytes, &width, &height)) {
            r.put<int32_t>(16, width);
            r.put<int32_t>(20, height);
            r.put<const uint8_t*>(24, pixels);
            r.put<int32_t>(32, bytes);
        }
        return *out = {kOk}, true;
    }
    case 11:  // bandwidth_control_enabled
        if (!streamer_kind(engine)) return *out = {kNotAvailable}, true;
        r.put<uint8_t>(16, engine.projectSettings().stream_settings.bandwidth_control.enable ? 1 : 0);
        return *out = {kOk}, true;
    case 16:  // streamer_bitrate_mbps
        if (!streamer_kind(engine)) return *out = {kNotAvailable}, true;
        // Stored in bits per second and given in megabits: 25000000 becomes 25.
        r.put<float>(16, static_cast<float>(own_streamer(engine).encoder_settings.bitrate) / 1e6f);
        return *out = {kOk}, true;
    case 20: {  // clone_source_entity
        int32_t status = kOk;
        Entity* found = request_entity(r);
        auto* video = dynamic_cast<PanoramaVideoApi*>(found);
        Config::PanoramaVideoSettings* pv = video != nullptr ? video->getPanoramaVideoSettings() : nullptr;
        if (pv == nullptr) return *out = {kNoEntity}, true;
        for (const Config::PanoramaVideoStream& stream : pv->streams) {
            const Config::PanoramaVideoStreamCaptureVideo& capture = stream.typeData.video.capture;
            // Both must hold: the id at byte 24 matches and the stream's capture is a clone. If no
            // stream fits, the loop ends without writing a uuid and the status stays kOk.
            if (stream.id != r.get<int32_t>(24) || capture.impl != Config::PanoramaVideoStreamCaptureVideoType::clone) continue;
            Uuid id;
            // A text that is no uuid and a uuid without an entity end alike, with a null source
            // and kNoEntity.
            Entity* source = Uuid::parse(capture.implData.clone().clone_stream, &id) ? engine.entityRegister().findEntity(id) : nullptr;
            auto* uuidOut = r.pointer<uint8_t>(32);
            // Tested before the output pointer, so a missing source is reported even when that
            // pointer is null too.
            if (source == nullptr) return *out = {kNoEntity}, true;
            if (uuidOut == nullptr) return *out = {kNullPointer}, true;
            std::memcpy(uuidOut, source->getUuid().bytes.data(), 16);
            break;
        }
        return *out = {status}, true;
    }
    case 21: return *out = gltf_models(engine, r, false), true;
    case 31: return *out = gltf_models(engine, r, true), true;
    case 23: {  // virtual_camera_resolution
        auto* downloader = dynamic_cast<HasDownloader*>(request_entity(r));
        if (downloader == nullptr) return *out = {kNoEntity}, true;
        const Texture texture = downloader->getDownloadTexture(DownloadTextureKind::picture);
        // The entity can deliver pictures but has no texture at the moment, which is kept apart
        // from kNoEntity.
        if (!texture.valid()) return *out = {kMissing}, true;
        r.put<int32_t>(24, texture.width());
        r.put<int32_t>(28, texture.height());
        return *out = {kOk}, true;
    }
    case 25: {  // recording_root, text result B
        auto* length = r.pointer<int32_t>(24);
        if (length == nullptr) return *out = {kNullPointer}, true;
        // A missing recording manager and an empty root are treated alike and answer kOutOfRange.
        const std::string root = engine.recordingManager() ? engine.recordingManager().recordingRoot() : std::string();
        if (root.empty()) return *out = {kOutOfRange}, true;
        return *out = {request_text(root, r.pointer<char>(16), length)}, true;
    }
    case 27: return *out = ray_video_intersection(engine, r), true;
    case 29: return *out = frame_statistics(engine, r), true;
    case 32: return *out = remote_streamer_video_sizes(r), true;
    case 37: {  // window_focused, or the configurator's remote interface in use
        const bool focused = engine.window().valid() && engine.window().isFocused();
        const bool remote = engine.configuratorServer() && engine.configuratorServer().isActive();
        // The condition groups as (focused || remote) ? 1 : 0, since || binds tighter than the
        // conditional operator.
        r.put<uint8_t>(16, focused || remote ? 1 : 0);
        return *out = {kOk}, true;
    }
    case 38: {  // audio_output_volume
        Config::RealtimeAudioSettings* audio = audio_settings(engine, r);
        if (audio == nullptr) return *out = {kFailed}, true;
        r.put<float>(24, audio->outputVolume);
        return *out = {kOk}, true;
    }
    default: return false;
    }
}

// Same contract as answer_more_get(): true means the kind was handled, with the outcome in `out`.
// Values are checked before anything is changed, so a rejected request leaves the settings as they
// were.
bool answer_more_set(Engine& engine, const Request& r, Answer* out) {
    switch (r.kind()) {
    case 0: case 1: case 2: {  // output alignment of a flat video
        Entity* video = nullptr;
        // The record is needed here just as proof that the alignment applies; the writing goes
        // through the entity returned in `video`.
        if (alignment_of(r, &video) == nullptr) return *out = {kNoEntity}, true;
        // Kinds 1 and 2 keep their value in the same four bytes, so these are read both ways and
        // each kind uses its own reading.
        const float scale = r.get<float>(24);
        const int32_t rot = r.get<int32_t>(24);
        // The negated form also rejects NaN, for which both comparisons are false. 0 and 1.05
        // themselves are accepted.
        if (r.kind() == 1 && !(scale >= 0.0f && scale <= 1.05f)) return *out = {kOutOfRange}, true;
        if (r.kind() == 2 && (rot < 0 || rot > 3)) return *out = {kOutOfRange}, true;
        const Vec2i position{r.get<int32_t>(24), r.get<int32_t>(28)};
        const int32_t kind = r.kind();
        write_from_plugin(video, [&](Config::PanoramaVideoSettings& pv) {
            // The type is tested again because the change also reaches states of the undo history,
            // in which this video may have had another type.
            if (pv.type != Config::PanoramaVideoType::flat_video_config) return;
            Config::OutputAlignmentData& alignment = pv.typeData.flat_video_config.output_alignment_data;
            if (kind == 0) alignment.position_px = position;
            if (kind == 1) alignment.scale = scale;
            if (kind == 2) alignment.rot = static_cast<Config::RotationSetting>(rot);
        });
        return *out = {kOk}, true;
    }
    case 3:  // streamer_output_resolution
        if (!streamer_kind(engine)) return *out = {kNotAvailable}, true;
        // Posts a request instead of changing the size here, so a read of kind 3 directly
        // afterwards need not show the new size.
        if (engine.videoPackingState()) engine.videoPackingState().setRequest(Vec2i{r.get<int32_t>(16), r.get<int32_t>(20)});
        return *out = {kOk}, true;
    case 4: return *out = set_sync_source(engine, r), true;
    case 13: return *out = import_entity_text(engine, r), true;
    case 7:
        // Asks for a picture; it is fetched with kind 7 of the reads once there is one.
        if (engine.printScreen()) engine.printScreen().request(0);
        return *out = {kOk}, true;
    case 11:
        if (!streamer_kind(engine)) return *out = {kNotAvailable}, true;
        // The flag is read from the record once, when the lambda is built, so every state changed
        // gets the same value.
        change_project_from_plugin(engine, [on = r.get<uint8_t>(16) != 0](Config::ProjectSettings& project) {
            project.stream_settings.bandwidth_control.enable = on;
        });
        return *out = {kOk}, true;
    case 16:
        if (!streamer_kind(engine)) return *out = {kNotAvailable}, true;
        // The range check lies in set_streamer_bitrate(), whose false becomes kOutOfRange.
        return *out = {set_streamer_bitrate(r.get<float>(16)) ? kOk : kOutOfRange}, true;
    case 23:
        set_virtual_camera_resolution(r.text(16), static_cast<uint32_t>(r.get<int32_t>(24)), r.get<int32_t>(28));
        return *out = {kOk}, true;
    case 25: {
        const char* text = r.text(16);
        if (text == nullptr) return *out = {kNullPointer}, true;
        // Changes the project's default path, while the read of kind 25 asks the recording manager
        // for its root; the two are separate values.
        change_project_from_plugin(engine, [text](Config::ProjectSettings& project) { project.default_recording_path = text; });
        return *out = {kOk}, true;
    }
    case 37:
        if (r.get<uint8_t>(16) != 0 && engine.window().valid()) engine.window().focusWindow();
        // The second member stops the walk after this request, so requests chained behind it are
        // not answered. That happens for a zero flag too, which otherwise does nothing.
        return *out = {kOk, true}, true;
    case 38: {
        // This test covers both branches below: in the first it proves the streamer application,
        // in the second that the reference names a remote streamer, so request_entity() can be
        // dereferenced there.
        if (audio_settings(engine, r) == nullptr) return *out = {kFailed}, true;
        const float volume = r.get<float>(24);
        if (r.text(16) == nullptr) {
            change_project_from_plugin(engine, [volume](Config::ProjectSettings& project) {
                project.stream_settings.typeData.realtime_nvenc_gstreamer.audio_streamer_settings.outputVolume = volume;
            });
        } else {
            change_entity_from_plugin(*request_entity(r), [volume](Config::EntitySettings& each) {
                // Tested for each state that is changed, since remote_streamer() is valid for this
                // type alone.
                if (each.type == Config::EntityType::remote_streamer) {
                    each.typeData.remote_streamer().realtime_audio_settings.outputVolume = volume;
                }
            });
        }
        return *out = {kOk}, true;
    }
    case 40:
        // Without a scene manager or an active scene there is nothing to hold still, and the
        // request still succeeds.
        if (Scene* scene = engine.sceneManager() ? engine.sceneManager().getActiveScene() : nullptr) {
            scene->getEvents().raise(kInhibitSceneChangeEvent);
        }
        return *out = {kOk}, true;
    default: return false;
    }
}

}  // namespace Mirn::plugin_host
