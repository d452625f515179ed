#pragma once
// The walks that prepare a copy of entity settings (a pasted entity, a plug-in's entity, the
// tree of an external scene file) for a project that already runs the entities it was copied
// from: streams of live captures become clones of them instead of opening the same device a
// second time, clone references follow renewed stream ids, and glTF models without a clone
// source show the model of the entity they were copied from. They sit beside the identifier
// walks of config/reflection.h and need the engine's entity register to see the live captures.
//
// Render thread (the register is a render-thread object); they touch only the settings given.

#include <cstdint>

#include "config/reflection.h"

namespace Mirn {
class Engine;
class EntityRegister;
namespace Config {
struct EntitySettings;
}
}  // namespace Mirn

namespace Mirn::reflection {

// At every record level, each member "streams" (a vector of panorama-video streams) is visited
// first: a stream whose uuid names a live video capture of the register, and that is not a
// clone already, becomes a clone whose clone_stream is that uuid's text (the clone record is
// reset to its defaults). Then every member is walked as usual.
void visit_streams(void* object, const FieldInfo* fields, int32_t count, const EntityRegister& entityRegister);
void visit_stream_field(void* base, const FieldInfo* field, const EntityRegister& entityRegister);

// In every panorama video of the tree, a clone stream whose clone_stream parses as a renewed id
// (a pair's old value) follows it to the new value, unless the new value is the stream's own
// uuid: a stream made a clone by visit_streams keeps naming the source entity's capture.
void remap_stream_references(Config::EntitySettings* entity, const PodVec<UuidPair>& pairs);

// Every glTF model of the tree with a nil clone_model shows the model of its own uuid (call it
// before the ids are renewed: the copy then reuses the source entity's model).
void fill_empty_clone_models(Config::EntitySettings* entity);

template <typename T>
void visit_streams(T* record, const EntityRegister& entityRegister) {
    visit_streams(record, T::kFields, T::kFieldCount, entityRegister);
}

}  // namespace Mirn::reflection

namespace Mirn {

// How a copy of entity settings enters the project, in the order the walks must run: optionally
// streams of live captures become clones and glTF models reuse their source's model; then every
// uuid / capture_uuid the project uses already is renewed and the copy's references follow.
struct EntityCopyOptions {
    bool cloneLiveStreams = false;  // visit_streams with the engine's entity register
    bool fillCloneModels = false;   // fill_empty_clone_models
    // The records queued in every scene count as in use too (copies made in the same frame).
    bool queuedEntitiesInUse = false;
    // So do those of every state the undo history keeps (a copy from outside the operator's hand
    // joins them all: scene/outside_changes.h).
    bool keptStatesInUse = false;
};
void prepare_entity_copy(Engine& engine, Config::EntitySettings* copy, EntityCopyOptions options);

}  // namespace Mirn
