#pragma once
// Mirn::GlContext: an OpenGL context of its own for a thread other than the render thread,
// sharing textures and buffers with the window's context. It lives on a hidden 1 x 1 GLFW
// window; GLFW windows are made and destroyed on the main thread only, so a context asked for
// on another thread is made (and later destroyed) through the window's call queue while the
// main thread pumps.

#include <memory>

namespace Mirn {

class Window;

class GlContext {
public:
    struct Impl;

    // Makes the no-context-current call on the thread where it ends.
    class Scope {
    public:
        explicit Scope(Impl* impl) : impl_(impl) {}
        ~Scope();
        Scope(Scope&& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }
        Scope& operator=(Scope&&) = delete;
        Scope(const Scope&) = delete;

    private:
        Impl* impl_;
    };

    struct New {
        // A context sharing objects with the window's; empty when the window has none (headless)
        // or GLFW gives no hidden window, or when the main thread does not serve the request
        // within 5 s. Any thread; from a thread other than the main thread it waits for the pump.
        static GlContext create(Window* window);
    };

    GlContext();
    ~GlContext();
    GlContext(GlContext&&) noexcept;
    GlContext& operator=(GlContext&&) noexcept;

    bool valid() const { return impl_ != nullptr; }
    // Current on the calling thread with swap interval 0 until the Scope ends.
    Scope makeCurrent();
    void swapBuffers();
    // Destroys the hidden window (on the main thread); the context must not be current anywhere.
    void destroy();

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
