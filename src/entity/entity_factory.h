#pragma once
// instantiate_entity: turns a settings tree into an entity tree. The record's `type` is looked up
// in the engine's entity kinds (entity/entity_kind_info.h; a plug-in entity by its type_id first),
// whose record makes the entity; its children are made below it in order. Scene loading, pasting
// and the queued additions of plug-ins and external scenes make their entities here.
//
// Kinds whose classes this build does not have yet, and kinds nobody registered, get a
// PlaceholderEntity that keeps their record, so the entity tree keeps the settings tree's shape.
// The kinds without any entity class (realtime_audio_receiver, texture_export, values outside the
// enumeration) make nothing: their record, with its subtree, stays in the settings tree without
// entities.
//
// Render thread only (entity constructors may make GPU resources).

#include <memory>

#include "common/application_type.h"

namespace Mirn {

class Engine;
class Entity;
namespace Config {
struct EntitySettings;
}

// `settings` must outlive the entity (the entity points at it). Null when the record's kind
// makes no entity. An output alignment outside the streamer edition is made with the warning
// "The Output Alignment entity is for Streamer only".
std::unique_ptr<Entity> instantiate_entity(Engine* engine, Config::EntitySettings* settings, ApplicationType appKind);

}  // namespace Mirn
