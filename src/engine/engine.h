#pragma once
// Mirn::Engine: the root object of the main program. It owns one slot per long-lived service;
// other code reaches a service only through the engine's accessor of the same name, which
// returns the slot itself (assigning a new handle destroys the old service first).
// Render thread unless a service says otherwise.
//
// This is the engine's service table as far as the graphics foundation fills it; creation,
// start-up, the frame update and the settings join it with the application core.

#include <memory>

#include "common/application_type.h"

namespace Mirn {

class ConfiguratorServer;
class Window;
class MeshFactory;
class ShaderFactory;
class TextureFactory;
class GlAsyncWorker;
class EntityRegister;

class Engine {
public:
    struct Impl;

    Engine();
    explicit Engine(std::unique_ptr<Impl> impl);
    ~Engine();
    Engine(Engine&&) noexcept;
    Engine& operator=(Engine&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    ConfiguratorServer& configuratorServer();
    Window& window();
    MeshFactory& meshFactory();
    ShaderFactory& shaderFactory();
    TextureFactory& textureFactory();
    GlAsyncWorker& glAsyncWorker();
    EntityRegister& entityRegister();
    // Which program this engine runs (the operator station unless created otherwise).
    ApplicationType appKind() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
