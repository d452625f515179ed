#pragma once
// A station for the sources that receive over peer links: an engine with scenes, camera
// requests, the mesh and shader factories, the network managers and the placeholder textures,
// on the GL context current on the calling thread (which plays the render thread), its settings
// in `dir`; and the plain entity that owns such a source, with one receiver link on a port of
// 127.0.0.1. (A remote streamer entity would make an LLTP source of its own.)

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "entity/entity_factory.h"
#include "generated_settings/entity_settings.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"

namespace Mirn::TestUtil {

inline void make_link_station_engine(Engine& engine, const std::string& dir) {
    EngineConfig config;
    config.applicationName = "MirnVR";
    config.settingsFilePath = dir + "mirn.conf";
    config.services.sceneManager = config.services.cameraRequests = true;
    config.services.meshFactory = config.services.shaderFactory = true;
    config.services.networkManagers = true;
    config.placeholderTextures = true;
    engine = Engine::New::createWith(config);
    engine.connectServices();
}

// One frame of the engine without a window: the project change requests, then the update.
inline void link_station_frame(Engine& engine) {
    engine.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
    engine.update(Ray(), Ray(), PointerButtons());
}

// A receiver link on `port` of 127.0.0.1, without peer-to-peer set-up.
inline Config::LinkSettings loopback_receiver_link(uint16_t port) {
    Config::LinkSettings link;
    link.mode = Config::LinkMode::receiver;
    link.receive_port = port;
    link.bind_ip = "127.0.0.1";
    link.p2p_settings.enable = false;
    return link;
}

// The owner entity under the active scene's root; its links, one receiver link on `port`, go
// into `net`. Null when the entity cannot be made. Registered at the next frame.
inline Entity* add_link_owner_entity(Engine& engine, uint16_t port, Config::NetworkManagerSettings& net) {
    Config::EntitySettings record;
    record.id = "Streamer";
    record.type = Config::EntityType::entity;
    net.links = {loopback_receiver_link(port)};
    Entity& root = *engine.sceneManager().getActiveScene()->getRootEntity();
    std::unique_ptr<Entity> made = instantiate_entity(&engine, &record, engine.appKind());
    if (!made) return nullptr;
    root.addChildWithSettings(std::move(made), std::move(record));
    return root.getChildren().back().get();
}

}  // namespace Mirn::TestUtil
