#include "engine/engine.h"

#include "engine/engine_impl.h"

namespace Mirn {

Engine::Engine() = default;
Engine::Engine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Engine::~Engine() = default;
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;

ConfiguratorServer& Engine::configuratorServer() { return impl_->configuratorServer; }
Window& Engine::window() { return impl_->window; }
MeshFactory& Engine::meshFactory() { return impl_->meshFactory; }
ShaderFactory& Engine::shaderFactory() { return impl_->shaderFactory; }
TextureFactory& Engine::textureFactory() { return impl_->textureFactory; }
GlAsyncWorker& Engine::glAsyncWorker() { return impl_->glAsyncWorker; }
EntityRegister& Engine::entityRegister() { return impl_->entityRegister; }
ApplicationType Engine::appKind() const { return impl_->appKind; }

}  // namespace Mirn
