/*
 * Prepares copied entity settings by walking them twice over: a reflection walk driven by field
 * tables finds panorama streams at any depth, and typed recursions over the entity tree handle
 * clone references and glTF models. prepare_entity_copy ties them together around the renewal of
 * ids. The walks before the renewal read the source's ids, the one after it needs the list of old
 * and new pairs. All changes are made in place on the copy.
 */
#include "scene/stream_walks.h"

#include <cstring>

#include "engine/engine.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "scene/entity_register.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "utils/checked_cast.h"

namespace Mirn::reflection {

namespace {

using Config::PanoramaVideoStream;
using CaptureKind = Config::PanoramaVideoStreamCaptureVideoType;

// A "streams" member is only taken for streams when it really holds panorama-video streams:
// the name alone would let a future record's "streams" of another element type be written
// through the wrong layout.
bool is_stream_vector(const FieldInfo& field) {
    // The name is compared first, then the element's record by address, so a vector of another
    // record type is left to the generic walk.
    return field.type == FieldType::Vector && std::strcmp(field.name, "streams") == 0 &&
           field.element != nullptr && field.element->record == &PanoramaVideoStream::kInfo;
}

void clone_live_streams(void* base, const FieldInfo& field, const EntityRegister& entityRegister) {
    auto& streams = *reinterpret_cast<std::vector<PanoramaVideoStream>*>(static_cast<char*>(base) + field.offset);
    for (PanoramaVideoStream& stream : streams) {
        auto& capture = stream.typeData.video.capture;
        // An existing clone keeps the source it names, even if its own uuid has a live capture.
        if (capture.impl == CaptureKind::clone) continue;
        if (entityRegister.findVideoCapture(stream.uuid) == nullptr) continue;
        capture.impl = CaptureKind::clone;
        capture.implData.clone() = Config::PanoramaVideoStreamCaptureVideoClone();
        // The uuid is still the source's here, because prepare_entity_copy renews ids only later.
        capture.implData.clone().clone_stream = stream.uuid.toString();
    }
}
}  // namespace

void visit_streams(void* object, const FieldInfo* fields, int32_t count, const EntityRegister& entityRegister) {
    for (int32_t i = 0; i < count; ++i) {
        if (is_stream_vector(fields[i])) clone_live_streams(object, fields[i], entityRegister);
    }
    // Streams are walked again here as ordinary vectors, after their capture kind has been settled
    // above.
    for (int32_t i = 0; i < count; ++i) visit_stream_field(object, &fields[i], entityRegister);
}

void visit_stream_field(void* base, const FieldInfo* field, const EntityRegister& entityRegister) {
    char* p = static_cast<char*>(base) + field->offset;
    switch (field->type) {
    case FieldType::Struct:
        if (field->flags & reflection::kFieldUnion) {
            // The selection is read from the enclosing record (base), while the member's data lies
            // at the union itself (p). Without a selected member nothing is walked.
            const FieldInfo* member = selected_union_member(base, *field);
            if (member) {
                visit_streams(union_member_data(p, *field->record, *member), member->members, *member->member_count,
                              entityRegister);
            }
            return;
        }
        visit_streams(p, field->members, *field->member_count, entityRegister);
        return;
    case FieldType::Vector: {
        const TypeInfo& element = *field->element;
        const int32_t n = element.count(p);
        const uint64_t size = MIRN_CAST(uint64_t, element.size);
        // The element type is wrapped as a field so that the same function can visit it. With a
        // size of 48, the element at i = 2 is visited at first + 96.
        const FieldInfo anonymous = anonymous_field(element);
        char* first = static_cast<char*>(element.data(p));
        for (int32_t i = 0; i < n; ++i) visit_stream_field(first + i * size, &anonymous, entityRegister);
        return;
    }
    case FieldType::Option: {
        const TypeInfo& value = *field->option;
        // An option without a value has nothing to descend into.
        if (!value.count(p)) return;
        const FieldInfo anonymous = anonymous_field(value);
        visit_stream_field(value.data(p), &anonymous, entityRegister);
        return;
    }
    default:
        return;
    }
}

// Must run after the ids are renewed, as it compares with the streams' new uuids. Example: stream
// A became a clone of "A" and was renewed to B, giving the pair A to B; its reference stays "A"
// because B is its own uuid. A second stream of the copy that cloned "A" now names "B".
void remap_stream_references(Config::EntitySettings* entity, const PodVec<UuidPair>& pairs) {
    if (entity->type == Config::EntityType::panorama_video) {
        for (PanoramaVideoStream& stream : entity->typeData.panorama_video().pv.streams) {
            auto& capture = stream.typeData.video.capture;
            if (capture.impl != CaptureKind::clone) continue;
            Uuid source;
            // Text that is no uuid stays as it is.
            if (!Uuid::parse(capture.implData.clone().clone_stream, &source)) continue;
            for (const UuidPair& pair : pairs) {
                if (pair.old_value == source && pair.new_value != stream.uuid) {
                    capture.implData.clone().clone_stream = pair.new_value.toString();
                    break;
                }
            }
        }
    }
    // Children are visited whatever the parent's type is, so nested panorama videos are reached
    // too.
    for (Config::EntitySettings& child : entity->children) remap_stream_references(&child, pairs);
}

void fill_empty_clone_models(Config::EntitySettings* entity) {
    if (entity->type == Config::EntityType::gltf_model && entity->typeData.gltf_model().clone_model.isNil()) {
        entity->typeData.gltf_model().clone_model = entity->uuid;
    }
    for (Config::EntitySettings& child : entity->children) fill_empty_clone_models(&child);
}

}  // namespace Mirn::reflection

namespace Mirn {

void prepare_entity_copy(Engine& engine, Config::EntitySettings* copy, EntityCopyOptions options) {
    if (options.cloneLiveStreams) reflection::visit_streams(copy, engine.entityRegister());
    if (options.fillCloneModels) reflection::fill_empty_clone_models(copy);
    PodVec<Uuid> inUse;
    reflection::collect_uuids(engine.projectSettings(), &inUse);
    if (options.queuedEntitiesInUse && engine.sceneManager()) {
        for (const auto& scene : engine.sceneManager().getScenes()) scene->collectQueuedUuids(&inUse);
    }
    // The callback only gathers ids from each state it is handed.
    if (options.keptStatesInUse) {
        engine.changeProjectFromOutside([&inUse](Config::ProjectSettings& state) { reflection::collect_uuids(state, &inUse); });
    }
    PodVec<reflection::UuidPair> pairs;
    reflection::regenerate_uuids(copy, inUse, &pairs);
    // References held as uuids follow the pairs first; clone_stream is text and needs the walk
    // after it.
    reflection::remap_uuids(copy, pairs);
    reflection::remap_stream_references(copy, pairs);
    pairs.free();
    inUse.free();
}

}  // namespace Mirn
