#pragma once
// The engine's implementation object: its service slots, in the order the engine makes them
// (destroyed in reverse, so the GL worker goes before the texture factory whose lists its jobs
// fill, and the window goes last but for the configurator server it reads).

#include "configurator/configurator_server.h"
#include "engine/engine.h"
#include "engine/entity_register.h"
#include "graphics/gl/gl_async_worker.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/texture/texture_factory.h"
#include "window/window.h"

namespace Mirn {

struct Engine::Impl {
    ConfiguratorServer configuratorServer;
    Window window;
    MeshFactory meshFactory;
    ShaderFactory shaderFactory;
    TextureFactory textureFactory;
    GlAsyncWorker glAsyncWorker;
    EntityRegister entityRegister;
    ApplicationType appKind = ApplicationType::Player;
};

}  // namespace Mirn
